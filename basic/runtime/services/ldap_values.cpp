// The pieces every directory operation uses: the session of a call, searches and new entries,
// values escaped for DNs, filters and postal addresses, cuts that keep UTF-8 characters whole,
// cleaned telephone numbers, the composed address and attribute values read from files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "gdata.h"
#include "ldap_internal.h"
#include "libldap_calls.h"
#include "mem_mgt.h"
#include "message.h"
#include "net_resolve.h"
#include "net_wait.h"
#include "shared_files.h"
#include "utf8_cut.h"

// ---- Sessions, searches and new entries ---------------------------------------------------------

namespace {

// The session of the running call whose server let an operation time out, or nullptr.
const LDAP *unanswering = nullptr;

// Unbinds ld (which the library frees), forgetting what was known of its server.
int unbind(LDAP *ld)
{
    // Clear the mark first: once ld is freed its address can be reused by a new session, which
    // ldap_unanswered would otherwise report as unanswered.
    if (unanswering == ld) unanswering = nullptr;
    return libldap().ldap_unbind_ext_s(ld, nullptr, nullptr);
}

}  // namespace

LdapSession::~LdapSession()
{
    // The destructor unbinds without looking at the result; close is the path that reports a
    // failed unbind.
    if (ld_) unbind(ld_);
}

void LdapSession::close(const char *unbind_message)
{
    // Taking ld_ out first means the destructor will not unbind it again, and a second close
    // returns at once.
    LDAP *ld = std::exchange(ld_, nullptr);
    if (!ld) return;
    // With no session passed, a time-out on unbind still becomes LDAP_SERVER_DOWN but marks
    // nothing, since ld is already freed.
    const int rc = ldap_answer(nullptr, unbind(ld));
    if (rc != LDAP_SUCCESS) Abort("%s %s", unbind_message, ldap_text(rc));
}

LdapSearch::LdapSearch(LDAP *ld, const std::string &base, int scope, const std::string &filter,
                       std::initializer_list<const char *> attrs)
    : ld_(ld)
{
    // The library wants a null-terminated array of non-const pointers. An empty attrs asks for
    // LDAP_NO_ATTRS, so entries come back without values, which is enough for count().
    std::vector<char *> names;
    for (const char *a : attrs) names.push_back(const_cast<char *>(a));
    if (names.empty()) names.push_back(const_cast<char *>(LDAP_NO_ATTRS));
    names.push_back(nullptr);
    // Whatever code_ is, the destructor frees answer_ whenever the search left one.
    code_ = ldap_call(ld, [&] {
        return libldap().ldap_search_ext_s(ld, base.c_str(), scope, filter.c_str(), names.data(), 0, nullptr, nullptr,
                                           nullptr, LDAP_NO_LIMIT, &answer_);
    });
}

LdapSearch::~LdapSearch()
{
    if (answer_) libldap().ldap_msgfree(answer_);
}

int LdapSearch::count() const
{
    const int n = answer_ ? libldap().ldap_count_entries(ld_, answer_) : 0;
    // A negative count from the library is reported as 0, as is a search with no answer.
    return n > 0 ? n : 0;
}

std::vector<std::vector<std::string>> LdapSearch::values(const char *attr) const
{
    std::vector<std::vector<std::string>> all;
    if (!answer_) return all;
    // Each entry yields one inner vector, in the answer's order, so index i matches the i-th
    // entry. An entry without attr gives an empty vector rather than being skipped.
    for (LDAPMessage *e = libldap().ldap_first_entry(ld_, answer_); e; e = libldap().ldap_next_entry(ld_, e)) {
        std::vector<std::string> these;
        if (berval **v = libldap().ldap_get_values_len(ld_, e, attr)) {
            // Built from pointer and length, so binary values and embedded NULs are kept.
            for (berval **p = v; *p; ++p) these.emplace_back((*p)->bv_val, (*p)->bv_len);
            libldap().ldap_value_free_len(v);
        }
        all.push_back(std::move(these));
    }
    return all;
}

LdapEntry &LdapEntry::add(const char *attr, std::vector<std::string> values)
{
    // Empty strings are dropped. An attribute left with no values is not added at all. Adding the
    // same name twice gives two separate additions.
    std::erase(values, std::string());
    if (!values.empty()) attrs_.emplace_back(attr, std::move(values));
    return *this;
}

int LdapEntry::send(LDAP *ld, const std::string &dn) const
{
    // All four vectors are sized before any address is taken, and bvals[i] is filled before
    // pointers[i] points into it. A later push_back would move the elements and leave the pointers
    // dangling. The bervals point into attrs_, so nothing is copied.
    std::vector<std::vector<berval>> bvals(attrs_.size());
    std::vector<std::vector<berval *>> pointers(attrs_.size());
    std::vector<LDAPMod> mods(attrs_.size());
    std::vector<LDAPMod *> list;
    for (std::size_t i = 0; i < attrs_.size(); ++i) {
        for (const std::string &v : attrs_[i].second)
            bvals[i].push_back({static_cast<ber_len_t>(v.size()), const_cast<char *>(v.data())});
        for (berval &b : bvals[i]) pointers[i].push_back(&b);
        pointers[i].push_back(nullptr);
        mods[i].mod_op = LDAP_MOD_ADD | LDAP_MOD_BVALUES;
        mods[i].mod_type = const_cast<char *>(attrs_[i].first);
        mods[i].mod_bvalues = pointers[i].data();
        list.push_back(&mods[i]);
    }
    list.push_back(nullptr);
    return ldap_call(ld, [&] { return libldap().ldap_add_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr); });
}

std::string LdapEntry::value(const char *attr, std::size_t index) const
{
    // The first attribute with that name wins, compared case-sensitively. An unknown name or an
    // index past the end gives "".
    for (const auto &[name, values] : attrs_)
        if (std::strcmp(name, attr) == 0) return index < values.size() ? values[index] : "";
    return "";
}

const char *ldap_text(int code) { return libldap().ldap_err2string(code); }

int ldap_answer(LDAP *ld, int rc)
{
    // The server took the connection and stopped answering, as a hung or overloaded one does: for
    // the program it is as far as one that cannot be reached.
    if (rc == LDAP_TIMEOUT) {
        // A null ld converts the code but leaves the mark as it was.
        if (ld) unanswering = ld;
        rc = LDAP_SERVER_DOWN;
    }
    // Every failure, after conversion, goes through after_library_failure.
    if (rc != LDAP_SUCCESS) after_library_failure();
    return rc;
}

// A null session never matches, even before any time-out has been marked.
bool ldap_unanswered(const LDAP *ld) { return ld && ld == unanswering; }

namespace {

// Addresses tried for one name: a name with more is unusual, and each costs a connect time-out.
constexpr int MAX_LDAP_ADDRESSES = 8;

// The directory's own bounds, or the shorter network time-outs a test set.
int network_timeout_ms() { return std::min(net_timeouts().connect_ms, LDAP_NETWORK_TIMEOUT_MS); }

// For example, 1500 ms gives {1 s, 500000 µs}.
timeval timeval_of(int ms) { return {ms / 1000, (ms % 1000) * 1000}; }

}  // namespace

std::string ldap_address_uri(const char *uri)
{
    const std::string text = uri ? uri : "", scheme = "ldap://";
    if (text.compare(0, scheme.size(), scheme) != 0 || text.size() == scheme.size() || text.back() != '/') return text;
    const std::string hostport = text.substr(scheme.size(), text.size() - scheme.size() - 1);
    std::string host = hostport, port = "389";
    if (!hostport.empty() && hostport[0] == '[') return text;  // an address already
    if (const auto colon = hostport.find(':'); colon != std::string::npos) {
        // A second colon means a bare IPv6 literal, which is left as it is.
        if (hostport.find(':', colon + 1) != std::string::npos) return text;
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
    }
    if (host.empty()) return text;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfoList found;
    // The lookup is bounded by the same network time-out as connecting.
    if (net_getaddrinfo(host.c_str(), nullptr, hints, found, NetDeadline(network_timeout_ms())) != 0) {
        mlog(0, "ldap: no address for %s", host.c_str());
        // Failure gives "", not the original text.
        return "";
    }
    std::string uris;
    int count = 0;
    // count also counts addresses getnameinfo rejects, so at most eight are tried. If every one
    // fails, the result is "".
    for (const addrinfo *a = found.get(); a && count < MAX_LDAP_ADDRESSES; a = a->ai_next, ++count) {
        char address[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, address, sizeof address, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        const bool v6 = a->ai_family == AF_INET6;
        if (!uris.empty()) uris += ' ';
        uris += scheme + (v6 ? "[" : "") + address + (v6 ? "]" : "") + ":" + port + "/";
    }
    return uris;
}

void ldap_limit_waits(LDAP *ld)
{
    // Connecting is bounded by the network time-out, each operation by the reply time-out. Each is
    // the smaller of the run's setting and the directory's own bound.
    const timeval connect = timeval_of(network_timeout_ms()), reply = ldap_reply_timeout();
    libldap().ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connect);
    libldap().ldap_set_option(ld, LDAP_OPT_TIMEOUT, &reply);
}

timeval ldap_reply_timeout() { return timeval_of(std::min(net_timeouts().reply_ms, LDAP_OPERATION_TIMEOUT_MS)); }

int modify_value(LDAP *ld, const char *dn, const char *attr, int operation, const berval &value)
{
    // The copy gives a non-const berval for the array. Its bytes are not copied, so value.bv_val
    // must stay valid through the synchronous call.
    berval copy = value;
    berval *values[] = {&copy, nullptr};
    LDAPMod mod{};
    mod.mod_op = operation | LDAP_MOD_BVALUES;
    mod.mod_type = const_cast<char *>(attr);
    mod.mod_bvalues = values;
    LDAPMod *mods[] = {&mod, nullptr};
    return ldap_call(ld, [&] { return libldap().ldap_modify_ext_s(ld, dn, mods, nullptr, nullptr); });
}

// ---- Values --------------------------------------------------------------------------------------

std::string dn_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\0') {
            out += "\\00";
            continue;
        }
        const bool special = std::strchr("\"+,;<>\\", c) != nullptr;
        const bool at_edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
        if (special || at_edge) out += '\\';
        out += c;
    }
    return out;
}

std::string filter_value(std::string_view value)
{
    berval in{static_cast<ber_len_t>(value.size()), const_cast<char *>(value.data())}, out{0, nullptr};
    // The library allocates out. Any failure is treated as lack of memory and ends the run.
    if (libldap().ldap_bv2escaped_filter_value(&in, &out) != 0) Abort("filter_value: no memory");
    std::string escaped(out.bv_val ? out.bv_val : "", out.bv_len);
    // The copy is taken by length before the library's buffer is freed with its own allocator.
    libldap().ber_memfree(out.bv_val);
    return escaped;
}

std::string cut_utf8(std::string_view text, std::size_t max)
{
    return std::string(text.substr(0, utf8_cut_length(text, max)));
}

bool same_ignoring_case(const std::string &a, const std::string &b)
{
    // Only ASCII letters are folded, and the comparison stops at the first NUL.
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

char *phone_validation(const char *text)
{
    // A null text gives "". Only characters are dropped, so n + 1 bytes always suffice. For
    // example, "(01) 23-45.67" gives "01234567". The caller frees the result with sfree.
    const std::size_t n = text ? std::strlen(text) : 0;
    auto *out = static_cast<char *>(salloc(n + 1));
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::strchr(" ()-.:", text[i])) out[k++] = text[i];
    out[k] = '\0';
    return out;
}

std::string cleaned_phone(const char *text)
{
    char *c = phone_validation(text);
    std::string s = c;
    sfree(c);
    return s;
}

void replace_value(LDAP *ld, const std::string &dn, const char *attr, const std::string &value)
{
    oska_ldap_setattr(ld, dn.c_str(), attr, LDAP_MOD_REPLACE, value.c_str());
}

void replace_given(LDAP *ld, const std::string &dn, const char *attr, const char *argument, bool phone)
{
    // An empty argument leaves the attribute untouched. phone strips separators first.
    if (!empty_arg(argument)) replace_value(ld, dn, attr, phone ? cleaned_phone(argument) : argument);
}

// unit goes in as it is, unlike the value in entry_dn.
std::string unit_dn(const char *unit) { return std::string("ou=") + unit + "," + arg_text(base_dn); }

std::string entry_dn(const char *attr, std::string_view value, const char *unit)
{
    // For example, ("cn", "Smith, J", "people") gives "cn=Smith\, J,ou=people," followed by the
    // base DN.
    return std::string(attr) + "=" + dn_value(value) + "," + unit_dn(unit);
}

namespace {

// The postal-address syntax separates lines by "$" and escapes "$" and "\" inside a line.
std::string postal_value(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // The escapes are hex codes, so "a$b" becomes "a\24b". No "$" separator is ever added, so
        // the value is a single line.
        if (c == '$')
            out += "\\24";
        else if (c == '\\')
            out += "\\5C";
        else
            out += c;
    }
    return out;
}

}  // namespace

ComposedAddress compose_address(const char *line1, const char *line2, const char *locality, const char *state,
                                const char *postal_code, const char *final_line, std::size_t street_max)
{
    const std::string gap = empty_arg(line2) ? "" : " ";
    const std::string lines = arg_text(line1) + gap + arg_text(line2);
    // For example, "1 Main St", no line2, "Town", "ST", "12345", no final line gives "1 Main St,
    // Town ST, 12345". The ", " after the lines and the space before state are always present.
    std::string registered = lines + ", " + arg_text(locality) + " " + arg_text(state) +
                             (empty_arg(postal_code) ? "" : ", ") + arg_text(postal_code) +
                             (empty_arg(final_line) ? "" : ", ") + arg_text(final_line);
    // Cutting happens before escaping, so each "$" or "\" can make the stored value longer than
    // COMPOSED_VALUE_MAX. The street part is returned unescaped.
    return {cut_utf8(lines, street_max), postal_value(cut_utf8(registered, COMPOSED_VALUE_MAX))};
}

// ---- Values read from files ----------------------------------------------------------------------

void store_file_value(LDAP *ld, const std::string &dn, const char *path, const char *attr, const FileValueMessages &m)
{
    // A path that starts with a space is treated like no path.
    if (empty_arg(path) || path[0] == ' ') return;
    // Not blocking on a FIFO, and only regular files: anything else is a file that does not open;
    // so is, below a shared directory, a link or a file of another user's.
    const int fd = open_to_read(path, O_NONBLOCK);
    // A file that cannot be opened is skipped without a message.
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // The size comes from seeking to the end, which then requires a rewind before reading.
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        Abort("%s: error reading %s file", m.operation, m.file_kind);
    }
    const std::size_t size = static_cast<std::size_t>(end);
    // One byte is asked for an empty file, so null means only lack of memory; an empty file stores
    // an empty value.
    auto *bytes = static_cast<char *>(std::malloc(size ? size : 1));
    if (!bytes) {
        ::close(fd);
        Abort("%s: can't allocate %ld bytes for %s", m.operation, static_cast<long>(size), m.what);
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        // Reads repeat over short reads. An end before size bytes, or an error, falls through to
        // the check below.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != size) {
        std::free(bytes);
        Abort("%s: error reading %s file", m.operation, m.file_kind);
    }
    // The whole file becomes the attribute's single binary value, replacing any earlier ones.
    const int rc = modify_value(ld, dn.c_str(), attr, LDAP_MOD_REPLACE, {static_cast<ber_len_t>(size), bytes});
    std::free(bytes);
    // A failed update is mailed to support, not fatal, and the run goes on.
    if (rc != LDAP_SUCCESS)
        Email(SUPPORT_ADDRESS, "%s (dn:%s, %s): %d -- %s", m.mail_operation, dn.c_str(), m.what, rc, ldap_text(rc));
}
