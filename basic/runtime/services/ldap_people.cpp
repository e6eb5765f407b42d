// Persons (login accounts under ou=People) and responsible persons (address-book entries under
// ou=Rpcs): check, number look-up, IMAP rights and e-mail, add and modify, password reset,
// disabling, deletion and password verification.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/random.h>

#include "gdata.h"
#include "ldap_internal.h"
#include "libldap_calls.h"
#include "message.h"

namespace {

// Login persons are posixAccount entries. Responsible persons use rpcobj_values, without
// posixAccount.
const std::vector<std::string> obj_values{"top", "posixAccount", "inetOrgPerson"};
const std::vector<std::string> rpcobj_values{"top", "inetOrgPerson"};
// The loginShell that every login person gets.
const std::vector<std::string> sh_values{"/usr/local/oska/scripts/dump_shell"};

// The people a check or number look-up finds: by uid or by uidNumber.
std::string person_filter(const char *name)
{
    // name is matched against both uid and uidNumber. For example, "1005" finds the account
    // numbered 1005 and also any account whose uid is "1005".
    const std::string v = filter_value(arg_text(name));
    return "(&(objectClass=posixAccount)(|(uid=" + v + ")(uidNumber=" + v + ")))";
}

// A null or empty name returns nullptr without asking getpwnam. The pointer refers to getpwnam's
// own storage and is valid only until the next lookup.
const struct passwd *local_account(const char *name) { return empty_arg(name) ? nullptr : getpwnam(name); }

// A number as atoi reads it: leading blanks, a sign and digits; 0 for none.
long long leading_number(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

// n kept within the int range of the intrinsic's answer.
int as_int(long long n) { return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n); }

// The group DN is built from x2go_group_name and base_dn.
std::string group_dn() { return std::string("cn=") + x2go_group_name + ",ou=Groups," + arg_text(base_dn); }

// The next free uid number: one above the greatest of ou=People, and never below 10001.
long long next_uid_number(LDAP *ld)
{
    const std::string people = unit_dn("People");
    // Any search failure ends the run, including an ou=People that does not exist.
    LdapSearch found(ld, people, LDAP_SCOPE_SUBTREE, "(objectClass=posixAccount)", {"uidNumber"});
    if (found.code() != LDAP_SUCCESS)
        Abort("oska_ldap_useradd: ldap_search for dn:%s: %d -- %s", people.c_str(), found.code(),
              ldap_text(found.code()));
    // Only the first uidNumber of each entry counts. With no entries the answer is 10001; if the
    // greatest number is 10500, the answer is 10501.
    long long greatest = 10000;
    for (const auto &values : found.values("uidNumber"))
        if (!values.empty()) greatest = std::max(greatest, leading_number(values[0]));
    return greatest + 1;
}

// The values an add and a modify both set after their own first steps, in this order; a modify
// that gives no part of the address keeps the registered one.
void replace_person_values(LDAP *ld, const std::string &dn, const LdapPerson &p, const ComposedAddress &address,
                           bool modify)
{
    // As for organisations: empty arguments are skipped, and the three telephone values are
    // cleaned first.
    replace_given(ld, dn, "gn", p.given_name);
    replace_given(ld, dn, "title", p.title);
    replace_given(ld, dn, "telephoneNumber", p.telephone, true);
    replace_given(ld, dn, "mobile", p.mobile, true);
    replace_given(ld, dn, "mail", p.email);
    replace_given(ld, dn, "facsimileTelephoneNumber", p.fax, true);
    replace_given(ld, dn, "l", p.locality);
    replace_given(ld, dn, "st", p.state);
    replace_given(ld, dn, "postalCode", p.postal_code);
    // An empty street keeps the stored one. registeredAddress follows the same add/modify rule as
    // replace_org_values.
    if (!address.street.empty()) replace_value(ld, dn, "street", address.street);
    if (!modify || address_given({p.address1, p.address2, p.locality, p.state, p.postal_code, p.final_line}))
        replace_value(ld, dn, "registeredAddress", address.registered);
}

// A person is a member of the remote-desktop group exactly once; a responsible person never.
void set_membership(LDAP *ld, int rpc, const char *uid)
{
    const std::string group = group_dn();
    // Deleting first means a person who is already a member ends with a single memberUid value
    // rather than a refused duplicate. A responsible person is only removed. The results of both
    // calls are not checked.
    oska_ldap_setattr(ld, group.c_str(), "memberUid", LDAP_MOD_DELETE, uid);
    if (!rpc) oska_ldap_setattr(ld, group.c_str(), "memberUid", LDAP_MOD_ADD, uid);
}

// The reason a refused add is mailed with: what was sent.
std::string add_detail(int rpc, const LdapEntry &e)
{
    // Index 1 is the second objectClass value: posixAccount for a person and inetOrgPerson for a
    // responsible person. Absent values read as "", and the detail is cut to 4095 bytes.
    std::string detail = "class=" + e.value("objectClass", 1);
    if (rpc) {
        detail += " -- uid=" + e.value("uid") + " -- cn=" + e.value("cn") + " cn=" + e.value("cn", 1) +
                  " -- sn=" + e.value("sn");
    } else {
        detail += "--uid=" + e.value("uid") + "--cn=" + e.value("cn") + " cn=" + e.value("cn", 1) +
                  "--sn=" + e.value("sn") + "--gecos=" + e.value("gecos") + "--gid=" + e.value("gidNumber") +
                  "--uid=" + e.value("uidNumber") + "--shell=" + e.value("loginShell") +
                  "--home=" + e.value("homeDirectory");
    }
    return cut_utf8(detail, 4095);
}

// Sends the password-modify extended operation for dn; true when the server changed the password.
bool modify_password(LDAP *ld, const std::string &dn, const std::string &password)
{
    // The encoder is freed with ber_free(b, 1) on every path. If it cannot be allocated, the run
    // ends.
    std::unique_ptr<BerElement, void (*)(BerElement *)> ber(libldap().ber_alloc_t(LBER_USE_DER),
                                                            [](BerElement *b) { libldap().ber_free(b, 1); });
    if (!ber) Abort("oska_ldap_resetpasswd: no memory");
    // These bervals point into dn and password without copying. They are only read while the
    // request is encoded at 519.
    berval id{static_cast<ber_len_t>(dn.size()), const_cast<char *>(dn.data())};
    berval secret{static_cast<ber_len_t>(password.size()), const_cast<char *>(password.data())};
    berval *flat = nullptr;
    // Encodes the request as a sequence of two tagged octet strings, the user's DN and the new
    // password. ber_flatten puts the result in a newly allocated berval.
    if (libldap().ber_printf(ber.get(), "{tOtO}", LDAP_TAG_EXOP_MODIFY_PASSWD_ID, &id, LDAP_TAG_EXOP_MODIFY_PASSWD_NEW,
                             &secret) < 0 ||
        libldap().ber_flatten(ber.get(), &flat) < 0)
        Abort("oska_ldap_resetpasswd: encoding error");
    std::unique_ptr<berval, void (*)(berval *)> request(flat, libldap().ber_bvfree);
    // The encoder is no longer needed once the request is flattened, so it is freed here.
    ber.reset();

    int msgid = 0;
    // The operation is only sent here. Its answer is awaited separately through msgid.
    int rc = ldap_call(ld, [&] {
        return libldap().ldap_extended_operation(ld, LDAP_EXOP_MODIFY_PASSWD, request.get(), nullptr, nullptr, &msgid);
    });
    // If the request cannot be sent, the run ends.
    if (rc != LDAP_SUCCESS) Abort("oska_ldap_resetpasswd.%d: (%d) -- %s", 1282, rc, ldap_text(rc));
    LDAPMessage *answer = nullptr;
    timeval reply = ldap_reply_timeout();
    // A timeout (0) or an error (-1) is passed through ldap_answer as LDAP_OTHER, so a pending
    // signal ends the run through the signal path before this Abort.
    if (libldap().ldap_result(ld, msgid, LDAP_MSG_ALL, &reply, &answer) <= 0 || !answer) {
        if (answer) libldap().ldap_msgfree(answer);
        ldap_answer(ld, LDAP_OTHER);
        Abort("oska_ldap_resetpasswd.%d: error result receiving", 1286);
    }
    int code = LDAP_OTHER;
    // The last argument 1 makes the parse free the answer. The password counts as changed only
    // when both the parse and the server's result code are LDAP_SUCCESS.
    rc = libldap().ldap_parse_result(ld, answer, &code, nullptr, nullptr, nullptr, nullptr, 1);
    return rc == LDAP_SUCCESS && code == LDAP_SUCCESS;
}

int reset_password(const char *ldapinfo, const char *uid, const std::string &password)
{
    set_ldapinfo(ldapinfo);
    LdapSession session;
    connect(session);
    // The DN is always under ou=People, so only login persons can have their password reset or be
    // disabled.
    const bool changed = modify_password(session.get(), entry_dn("uid", arg_text(uid), "People"), password);
    session.close("oska_ldap_resetpasswd: ldap_unbind_s:");
    return changed ? 1 : 0;
}

// The values of attr of each login person whose uid or uid number is name; operation names the
// failures that end the run.
std::vector<std::vector<std::string>> find_people(const char *ldapinfo, const char *name, const char *attr,
                                                  const char *operation)
{
    set_ldapinfo(ldapinfo);
    LdapSession session;
    connect(session);
    std::vector<std::vector<std::string>> found;
    {
        LdapSearch search(session.get(), unit_dn("People"), LDAP_SCOPE_SUBTREE, person_filter(name), {attr});
        if (search.code() != LDAP_SUCCESS)
            Abort("%s: ldap_search: %d -- %s", operation, search.code(), ldap_text(search.code()));
        // There is one element per entry found, so the size is the number of people matched.
        found = search.values(attr);
    }
    session.close((std::string(operation) + ": ldap_unbind_s:").c_str());
    return found;
}

int replace_person_attribute(const char *ldapinfo, const char *uid, const char *attr, const char *value,
                             const char *unbind_message)
{
    set_ldapinfo(ldapinfo);
    const std::string dn = entry_dn("uid", arg_text(uid), "People");
    LdapSession session;
    connect(session);
    // A null value is replaced by "". The result of oska_ldap_setattr is returned as it is.
    const int done = oska_ldap_setattr(session.get(), dn.c_str(), attr, LDAP_MOD_REPLACE, arg_text(value).c_str());
    session.close(unbind_message);
    return done;
}

}  // namespace

int oska_ldap_checkuser(const char *ldapinfo, const char *name)
{
    // A local account counts as found without asking the directory.
    if (local_account(name)) return 1;
    mlog(0, "oska_ldap_checkuser: ldapinfo:%s", ldapinfo_for_log(arg_text(ldapinfo)).c_str());
    mlog(0, "oska_ldap_checkuser: rpc:%s", arg_text(name).c_str());
    // The answer is the number of entries matched. It can be 2 when one account matches by uid and
    // another by uidNumber.
    return static_cast<int>(find_people(ldapinfo, name, "uid", "oska_ldap_checkuser").size());
}

int oska_ldap_userid(const char *ldapinfo, const char *name)
{
    // For a local account, its system uid is returned without asking the directory.
    if (const struct passwd *pw = local_account(name)) return static_cast<int>(pw->pw_uid);
    const auto found = find_people(ldapinfo, name, "uidNumber", "oska_dap_userid");
    // Uses the first uidNumber of the first entry found, read the way leading_number reads it and
    // clamped to int range. 0 means none was found.
    return found.empty() || found[0].empty() ? 0 : as_int(leading_number(found[0][0]));
}

int oska_ldap_imapacl(const char *ldapinfo, const char *uid, const char *value)
{
    return replace_person_attribute(ldapinfo, uid, "employeeType", value, "oska_ldap_imapacl: ldap_unbind_s:");
}

int oska_ldap_setemail(const char *ldapinfo, const char *uid, const char *value)
{
    return replace_person_attribute(ldapinfo, uid, "mail", value, "oska_ldap_setemail: ldap_unbind_s:");
}

int oska_ldap_useradd(int rpc, const LdapPerson &p)
{
    const char *unit = rpc ? "Rpcs" : "People";
    const std::string uid = arg_text(p.uid), full_name = arg_text(p.full_name);
    const ComposedAddress address =
        compose_address(p.address1, p.address2, p.locality, p.state, p.postal_code, p.final_line, 83);
    set_ldapinfo(p.ldapinfo);

    // A person's group id is the local group's: without it nothing is added.
    std::string gid;
    // A login person needs the gid of the local group "oska". Without it, support is mailed and 0
    // is returned before any session is opened.
    if (!rpc) {
        const struct group *local = getgrnam("oska");
        if (!local) {
            Email(SUPPORT_ADDRESS, "oska_ldap_useradd: local group oska not found, uid %s not added", uid.c_str());
            return 0;
        }
        gid = std::to_string(local->gr_gid);
    }

    LdapSession session;
    connect(session);
    LDAP *ld = session.get();
    mlog(0, "oska_ldap_useradd (%d) for dn:%s in group:%s", rpc, unit_dn(unit).c_str(), group_dn().c_str());
    // A responsible person gets no uidNumber attribute, so the fixed 10001 only appears in the log
    // line below.
    const long long uid_number = rpc ? 10001 : next_uid_number(ld);
    const std::string dn = entry_dn("uid", uid, unit);
    mlog(0, "oska_ldap_useradd for dn:%s (uid: %lld)", dn.c_str(), uid_number);

    LdapEntry entry;
    // cn holds the uid and the full name, or only the full name when the two match ignoring case.
    // For example, "jdoe" and "JDoe" give just "JDoe".
    entry.add("objectClass", rpc ? rpcobj_values : obj_values)
        .add("uid", {uid})
        .add("cn", same_ignoring_case(uid, full_name) ? std::vector{full_name} : std::vector{uid, full_name})
        .add("sn", {arg_text(p.surname)});
    if (!rpc) {
        entry.add("gecos", {uid})
            .add("gidNumber", {gid})
            .add("uidNumber", {std::to_string(uid_number)})
            .add("loginShell", sh_values)
            .add("homeDirectory", {"/home/" + uid});
    }
    // On refusal the server's result code is returned as it is. LDAP_ALREADY_EXISTS is returned
    // without mailing support.
    const int rc = entry.send(ld, dn);
    if (rc != LDAP_SUCCESS) {
        // Already there is the program's answer; any other refusal is also reported to support.
        if (rc != LDAP_ALREADY_EXISTS)
            Email(SUPPORT_ADDRESS, "oska_ldap_useradd for %s: %d -- %s -- %s", dn.c_str(), rc, ldap_text(rc),
                  add_detail(rpc, entry).c_str());
        session.close("oska_ldap_useradd: ldap_unbind_s:");
        return rc;
    }

    replace_given(ld, dn, "displayName", p.full_name);
    replace_person_values(ld, dn, p, address, false);
    store_file_value(ld, dn, p.photo, "jpegPhoto", {"oska_ldap_useradd", "oska_ldap_useradd", "jpegPhoto", "photo"});
    // Membership is set last, once the entry and its values are in place.
    set_membership(ld, rpc, uid.c_str());
    session.close("oska_ldap_useradd: ldap_unbind_s:");
    return 1;
}

int oska_ldap_usermodify(int rpc, const LdapPerson &p)
{
    const char *unit = rpc ? "Rpcs" : "People";
    const std::string uid = arg_text(p.uid), full_name = arg_text(p.full_name);
    set_ldapinfo(p.ldapinfo);
    const std::string dn = entry_dn("uid", uid, unit);
    LdapSession session;
    connect(session);
    LDAP *ld = session.get();
    {
        // Only the entry's existence matters here, so no attributes are asked for.
        LdapSearch found(ld, dn, LDAP_SCOPE_BASE, "(objectclass=*)", {});
        if (found.code() == LDAP_NO_SUCH_OBJECT) {
            session.close("oska_ldap_usermodify: ldap_unbind_s:");
            // A missing entry is added instead. The session is closed first because
            // oska_ldap_useradd opens its own.
            return oska_ldap_useradd(rpc, p);
        }
        if (found.code() != LDAP_SUCCESS)
            Abort("oska_ldap_usermodify: ldap_search for %s: %d -- %s", dn.c_str(), found.code(),
                  ldap_text(found.code()));
    }
    mlog(0, "oska_ldap_usermodify (%d) for dn:%s in group:%s", rpc, dn.c_str(), group_dn().c_str());

    // Replacing cn and then adding the uid leaves cn as the add builds it: the full name plus the
    // uid when they differ ignoring case.
    if (!full_name.empty()) {
        replace_value(ld, dn, "cn", full_name);
        replace_value(ld, dn, "displayName", full_name);
    }
    if (!uid.empty() && !same_ignoring_case(uid, full_name))
        oska_ldap_setattr(ld, dn.c_str(), "cn", LDAP_MOD_ADD, uid.c_str());
    replace_given(ld, dn, "sn", p.surname);
    // Here the street keeps up to 155 bytes. With modify true, a modify that gives no address
    // keeps registeredAddress.
    replace_person_values(
        ld, dn, p, compose_address(p.address1, p.address2, p.locality, p.state, p.postal_code, p.final_line, 155),
        true);
    // Membership is applied again on every modify, so a responsible person's memberUid is removed.
    set_membership(ld, rpc, uid.c_str());
    store_file_value(ld, dn, p.photo, "jpegPhoto",
                     {"oska_ldap_usermodify", "oska_ldap_usermodify", "jpegPhoto", "photo"});
    session.close("oska_ldap_usermodify: ldap_unbind_s:");
    return 1;
}

int oska_ldap_resetpasswd(const char *ldapinfo, const char *uid, const char *password)
{
    // A null password is sent as an empty one.
    return reset_password(ldapinfo, uid, arg_text(password));
}

std::string disabled_password()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop keeps filling until it has all 16.
    // It retries on EINTR and ends the run on any other error.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Abort("oska_ldap_userdisable: no random bytes: %s", std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string password;
    // Each byte becomes 'A' plus its low five bits, which is one of 32 characters from 'A' to '`'.
    // For example, 0x25 gives 'F'.
    for (const unsigned char b : bytes) password += static_cast<char>('A' + (b & 0x1F));
    return password;
}

int oska_ldap_userdisable(const char *ldapinfo, const char *uid)
{
    // The entry stays in place. Its password is replaced by a random one that is never returned or
    // logged.
    return reset_password(ldapinfo, uid, disabled_password());
}

int oska_ldap_userdel(const char *ldapinfo, const char *uid)
{
    set_ldapinfo(ldapinfo);
    const std::string dn = entry_dn("uid", arg_text(uid), "People");
    LdapSession session;
    connect(session);
    LDAP *ld = session.get();
    const int rc = ldap_call(ld, [&] { return libldap().ldap_delete_ext_s(ld, dn.c_str(), nullptr, nullptr); });
    // memberUid is removed only after the entry is deleted. A failed delete returns 0 and logs
    // nothing.
    if (rc == LDAP_SUCCESS)
        oska_ldap_setattr(session.get(), group_dn().c_str(), "memberUid", LDAP_MOD_DELETE, arg_text(uid).c_str());
    session.close("ldap_unbind_s:");
    return rc == LDAP_SUCCESS ? 1 : 0;
}

int oska_ldap_verifypasswd(const char *ldapinfo, const char *uid, const char *password)
{
    mlog(0, "oska_ldap_verifypasswd: ldapinfo:%s", ldapinfo_for_log(arg_text(ldapinfo)).c_str());
    set_ldapinfo(ldapinfo);
    const std::string dn = entry_dn("uid", arg_text(uid), "People");
    // An empty simple bind is an unauthenticated one, which some servers accept: it proves nothing.
    if (empty_arg(password)) return 0;

    LdapSession session;
    // If the host name has no address, the address URI is empty: the session is still initialised
    // on ldap_host, but no bind is tried and the result is LDAP_SERVER_DOWN.
    const std::string address = ldap_address_uri(ldap_host);
    // This session is opened here and bound as the person, not through the administrative connect.
    int rc = libldap().ldap_initialize(session.handle(), address.empty() ? ldap_host : address.c_str());
    if (rc != LDAP_SUCCESS) Abort("oska_ldap_verifypasswd: ldap_init failed: %d -- %s", rc, ldap_text(rc));
    int version = desired_version;
    rc = libldap().ldap_set_option(session.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
    if (rc != LDAP_OPT_SUCCESS) Abort("oska_ldap_verifypasswd: ldap_set_option failed: %d -- %s", rc, ldap_text(rc));
    // Limits the connect and bind waits, so a silent server makes the bind fail instead of holding
    // the run.
    ldap_limit_waits(session.get());
    berval secret{static_cast<ber_len_t>(std::strlen(password)), const_cast<char *>(password)};
    LDAP *ld = session.get();
    rc = address.empty() ? LDAP_SERVER_DOWN : ldap_call(ld, [&] {
        return libldap().ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &secret, nullptr, nullptr, nullptr);
    });
    // The session is closed before the result is logged. A failed unbind ends the run.
    session.close("oska_ldap_verifypasswd: ldap_unbind_s");
    // The answer is 0 for a wrong password and for a directory that could not be asked alike: the
    // log tells them apart, and a directory that failed goes to the error log.
    if (rc != LDAP_SUCCESS)
        _mlog(1, rc == LDAP_INVALID_CREDENTIALS ? 0 : -1, "oska_ldap_verifypasswd: bind as %s at %s: %d -- %s",
              dn.c_str(), ldap_host, rc, ldap_text(rc));
    return rc == LDAP_SUCCESS ? 1 : 0;
}
