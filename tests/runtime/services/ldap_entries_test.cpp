// Organisations, project aliases, phone links and certificate entries against the private slapd.
#include <functional>
#include <ldap.h>
#include <unistd.h>

#include "ldap_fixture.h"

namespace {

using namespace std::string_literals;

// LdapEntries adds nothing to LdapTest. It only gives these tests their own suite name while they
// share the fixture's SetUp and TearDown: a fresh group file, cleared mail records, and temporary
// files removed afterwards.
class LdapEntries : public LdapTest {};

// Builds the DN an organisation add is expected to produce under ou=Orgs. The name is spliced in
// without escaping, so it matches only names free of DN special characters, which is why the
// special-character test writes its DN out in full.
std::string org_dn(const std::string &name) { return "cn=" + name + ",ou=Orgs," + BASE; }
// Builds the DN for project aliases under ou=Aliases. For example, alias_dn("p.123-acme.pm") gives
// "cn=p.123-acme.pm,ou=Aliases,dc=example,dc=test".
std::string alias_dn(const std::string &name) { return "cn=" + name + ",ou=Aliases," + BASE; }

// Returns the local host name, which the project alias test expects after the "@" in
// mailLocalAddress.
std::string host_name()
{
    // The buffer is zero-filled and one byte longer than the length handed to gethostname, so its
    // last byte stays NUL even if the name fills all 128 bytes.
    char name[129] = {};
    gethostname(name, 128);
    return name;
}

}  // namespace

// Each case maps a name and display text to cn, sn, displayName and description. From the table:
// "Acme" shown as "ACME" keeps a single cn, since the two differ only in case. "Beta Corp" adds
// the name as a second cn. An empty display puts "No data" in cn and sn and leaves displayName
// out. A web site adds a third description line only when it is non-empty.
TEST_F(LdapEntries, OrganisationNamesAndDescriptions)
{
    // cn, sn and display_name are full value lists in the server's order. An empty list means the
    // attribute must be absent.
    struct {
        const char *name, *display, *web;
        Values cn, sn, display_name;
        const char *description;
    } cases[] = {
        {"Acme", "ACME", "", {"ACME"}, {"ACME"}, {"ACME"}, "Oska organisation\nEmail:info@acme.test"},
        {"Beta",
         "Beta Corp",
         "https://beta.test",
         {"Beta Corp", "Beta"},
         {"Beta Corp"},
         {"Beta Corp"},
         "Oska organisation\nEmail:info@acme.test\nWeb site: https://beta.test"},
        {"Gamma", "", "", {"No data", "Gamma"}, {"No data"}, {}, "Oska organisation\nEmail:info@acme.test"},
    };
    // All three cases run against one server in one test, so their distinct names keep each add
    // from colliding with an earlier one.
    for (const auto &c : cases) {
        Organisation o = organisation(c.name, c.display);
        o[WEB] = c.web;
        // ASSERT ends the loop at a failed add, because the reads that follow would only report
        // absent attributes.
        ASSERT_EQ(ldap(in_ILDAP_ORGADD, o), 1) << c.name;
        const std::string dn = org_dn(c.name);
        // Organisations get the inetOrgPerson class alone, without posixAccount.
        EXPECT_EQ(values(dn, "objectClass"), (Values{"top", "inetOrgPerson"})) << c.name;
        EXPECT_EQ(values(dn, "cn"), c.cn) << c.name;
        EXPECT_EQ(values(dn, "sn"), c.sn) << c.name;
        EXPECT_EQ(values(dn, "displayName"), c.display_name) << c.name;
        EXPECT_EQ(values(dn, "description"), Values{c.description}) << c.name;
    }
    EXPECT_EQ(support_mails(), Values{});
}

// One add carries every organisation field, so this test checks both how the values are normalised
// and that a repeated add leaves the entry untouched.
TEST_F(LdapEntries, OrganisationAddWritesItsValues)
{
    // The logo holds NUL and high bytes. The s suffix keeps its full length, so the jpegPhoto
    // check proves byte-for-byte storage rather than C-string copying.
    const std::string logo = "\x89PNG\r\n\x1A\n\0\0\0\x0D"s;

    Organisation o = organisation("Acme", "Acme Ltd");
    o[OTEL] = "+44 (20) 7946-0000";
    o[OFAX] = "020.7946.0001";
    o[OMOBILE] = "07700 900000";
    o[WEB] = "https://acme.test";
    o[OLINE1] = "1 High St";
    o[OLOCALITY] = "London";
    o[OSTATE] = "LDN";
    o[OPOSTCODE] = "EC1";
    o[OPHOTO] = file_with(logo);
    ASSERT_EQ(ldap(in_ILDAP_ORGADD, o), 1);
    const std::string dn = org_dn("Acme");
    struct {
        const char *attr;
        Values values;
    } expected[] = {
        {"telephoneNumber", {"+442079460000"}},
        {"facsimileTelephoneNumber", {"02079460001"}},
        {"mobile", {"07700900000"}},
        {"mail", {"info@acme.test"}},
        {"labeledURI", {"https://acme.test"}},
        {"l", {"London"}},
        {"st", {"LDN"}},
        {"postalCode", {"EC1"}},
        {"street", {"1 High St"}},
        {"registeredAddress", {"1 High St, London LDN, EC1"}},
        {"jpegPhoto", {logo}},
    };
    // Each failure message names the attribute that did not match.
    for (const auto &e : expected) EXPECT_EQ(values(dn, e.attr), e.values) << e.attr;
    // Once more: the server's code of the refused add, and nothing changed.
    o[OTEL] = "1";
    // A repeated add answers with the server's own result code, 68 (entry already exists), rather
    // than 1 or 0. The changed telephone number must not reach the entry.
    EXPECT_EQ(ldap(in_ILDAP_ORGADD, o), 68);
    EXPECT_EQ(values(dn, "telephoneNumber"), Values{"+442079460000"});
    // Neither the successful add nor the refused repeat sends a support mail.
    EXPECT_EQ(support_mails(), Values{});
}

// One organisation goes through add, modify and delete. A missing name and an empty name are also
// tried against modify.
TEST_F(LdapEntries, OrganisationModifyAndDelete)
{
    ASSERT_EQ(ldap(in_ILDAP_ORGADD, organisation("Acme", "Acme Ltd")), 1);
    // The modify keeps the same name but changes the display text, the mail and the first address
    // line.
    Organisation o = organisation("Acme", "Acme Limited");
    o[OMAIL] = "sales@acme.test";
    o[OLINE1] = "2 Low St";
    EXPECT_EQ(ldap(in_ILDAP_ORGMODIFY, o), 1);
    const std::string dn = org_dn("Acme");
    EXPECT_EQ(values(dn, "cn"), Values{"Acme"});  // the name alone, though the add stored two values
    // The modify writes the new display text to sn, while displayName keeps what the add stored.
    EXPECT_EQ(values(dn, "sn"), Values{"Acme Limited"});
    EXPECT_EQ(values(dn, "displayName"), Values{"Acme Ltd"});  // not touched by a modify
    EXPECT_EQ(values(dn, "mail"), Values{"sales@acme.test"});
    EXPECT_EQ(values(dn, "street"), Values{"2 Low St"});
    // The description is rebuilt from the mail given to the modify.
    EXPECT_EQ(values(dn, "description"), Values{"Oska organisation\nEmail:sales@acme.test"});
    EXPECT_EQ(support_mails(), Values{});

    // A missing organisation is an answer, not a mail per attribute.
    EXPECT_EQ(ldap(in_ILDAP_ORGMODIFY, organisation("Nowhere", "N")), 0);
    // An empty name is a missing organisation too, and also answers 0.
    EXPECT_EQ(ldap(in_ILDAP_ORGMODIFY, organisation("", "N")), 0);
    // The failed modify creates no entry. This differs from a person modify, which adds a missing
    // person.
    EXPECT_FALSE(server().exists(org_dn("Nowhere")));
    EXPECT_EQ(support_mails(), Values{});

    // Delete takes only the name. It answers 1 when the entry went and 0 on a second try, once
    // nothing is left to delete.
    EXPECT_EQ(ldap(in_ILDAP_ORGDEL, {"Acme"}), 1);
    EXPECT_FALSE(server().exists(dn));
    EXPECT_EQ(ldap(in_ILDAP_ORGDEL, {"Acme"}), 0);
}

TEST_F(LdapEntries, AModifyWithoutAnAddressKeepsTheRegisteredOne)
{
    Organisation o = organisation("Acme", "Acme Ltd");
    o[OLINE1] = "Bahnhofstr. 1";
    o[OLINE2] = "Postfach";
    o[OLOCALITY] = "Zürich";
    o[OSTATE] = "ZH";
    o[OPOSTCODE] = "8001";
    o[OFINAL] = "Schweiz";
    ASSERT_EQ(ldap(in_ILDAP_ORGADD, o), 1);
    const std::string dn = org_dn("Acme");
    const Values address{"Bahnhofstr. 1 Postfach, Zürich ZH, 8001, Schweiz"};
    ASSERT_EQ(values(dn, "registeredAddress"), address);

    // The program changes the mail address and gives no part of the address.
    Organisation change = organisation("Acme", "Acme Ltd");
    change[OMAIL] = "sales@acme.test";
    EXPECT_EQ(ldap(in_ILDAP_ORGMODIFY, change), 1);
    EXPECT_EQ(values(dn, "mail"), Values{"sales@acme.test"});
    // With every address part empty, the modify leaves registeredAddress and street exactly as the
    // add stored them.
    EXPECT_EQ(values(dn, "registeredAddress"), address);
    EXPECT_EQ(values(dn, "street"), Values{"Bahnhofstr. 1 Postfach"});

    // An address given replaces it.
    change[OLOCALITY] = "Bern";
    EXPECT_EQ(ldap(in_ILDAP_ORGMODIFY, change), 1);
    // One non-empty part is enough to rewrite the address. Empty lines and an empty state keep
    // their separators, while an empty postcode and final add nothing, giving ", Bern ".
    EXPECT_EQ(values(dn, "registeredAddress"), Values{", Bern "});
    EXPECT_EQ(support_mails(), Values{});
}

// A name full of DN special characters must become one escaped RDN, so it neither splits into
// extra RDNs nor lands outside ou=Orgs.
TEST_F(LdapEntries, NamesWithSpecialCharactersStayInTheirUnit)
{
    const std::string name = "Smith, Jones & Co+ <Ltd>";
    ASSERT_EQ(ldap(in_ILDAP_ORGADD, organisation(name, name)), 1);
    // The expected DN escapes ",", "+", "<" and ">" with a backslash, while "&" stays as it is.
    // The cn read back is the raw name.
    EXPECT_EQ(values("cn=Smith\\, Jones & Co\\+ \\<Ltd\\>,ou=Orgs,dc=example,dc=test", "cn"), Values{name});
    // Exactly one child under ou=Orgs shows that the whole name went into a single entry.
    EXPECT_EQ(server().children(unit("Orgs")).size(), 1u);
    // Delete must escape the name the same way to find the entry.
    EXPECT_EQ(ldap(in_ILDAP_ORGDEL, {name}), 1);
    EXPECT_EQ(server().children(unit("Orgs")).size(), 0u);
}

TEST_F(LdapEntries, ProjectAliases)
{
    // The alias name joins the first four parts as first.second-third.fourth, here
    // "p.123-acme.pm". The fifth part is the mail domain, and the display text is "fourth of third
    // (second)".
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"p", "123", "acme", "pm", "d"}), 1);
    const std::string dn = alias_dn("p.123-acme.pm");
    struct {
        const char *attr;
        Values values;
    } expected[] = {
        {"objectClass", {"top", "inetOrgPerson", "inetLocalMailRecipient"}},
        {"cn", {"pm of acme (123)", "p.123-acme.pm"}},
        {"sn", {"acme"}},
        {"givenName", {"pm"}},
        {"mail", {"p.123-acme.pm@d"}},
        {"mailLocalAddress", {"p.123-acme.pm@" + host_name()}},
        {"mailRoutingAddress", {"nobody"}},
        {"displayName", {"pm of acme (123)"}},
    };
    // Each failure message names the attribute that did not match.
    for (const auto &e : expected) EXPECT_EQ(values(dn, e.attr), e.values) << e.attr;

    // Without part 3: the alias name alone, the project as surname; without part 4: "No data".
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"q", "123", "", "", "d"}), 1);
    // Empty third and fourth parts still keep their "-" and "." separators, so the alias is named
    // "q.123-.".
    EXPECT_EQ(values(alias_dn("q.123-."), "cn"), Values{"q.123-."});
    EXPECT_EQ(values(alias_dn("q.123-."), "sn"), Values{"123"});
    EXPECT_EQ(values(alias_dn("q.123-."), "givenName"), Values{"No data"});
    // Once more: refused by the server, 0.
    EXPECT_EQ(ldap(in_ILDAP_PROJALIASADD, {"p", "123", "acme", "pm", "d"}), 0);
    // A refused alias add answers 0 and mails nothing.
    EXPECT_EQ(support_mails(), Values{});
}

TEST_F(LdapEntries, ProjectAliasDeleteTakesOnlyThatProject)
{
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"p", "123", "acme", "pm", "d"}), 1);
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"s", "123", "acme", "sales", "d"}), 1);
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"p", "1234", "acme", "pm", "d"}), 1);
    // "x*" is a project name with a literal asterisk. If it were used as a filter pattern it would
    // also match every other project.
    ASSERT_EQ(ldap(in_ILDAP_PROJALIASADD, {"p", "x*", "acme", "pm", "d"}), 1);

    EXPECT_EQ(ldap(in_ILDAP_PROJALIASDEL, {"", ""}), 0);  // an empty project deletes nothing
    // The empty delete left all four aliases in place.
    EXPECT_EQ(server().children(unit("Aliases")).size(), 4u);
    EXPECT_EQ(ldap(in_ILDAP_PROJALIASDEL, {"", "x*"}), 1);  // "*" is a character, not a pattern
    EXPECT_EQ(server().children(unit("Aliases")).size(), 3u);
    // The first argument plays no part. Project "123" removes p.123-acme.pm and s.123-acme.sales
    // but not p.1234-acme.pm, so the match is on the whole project, not a prefix.
    EXPECT_EQ(ldap(in_ILDAP_PROJALIASDEL, {"ignored", "123"}), 1);
    EXPECT_EQ(server().children(unit("Aliases")), Values{alias_dn("p.1234-acme.pm")});
    // Unlike the other deletes, which answer 0 for a missing entry, this one answers 1 even when
    // no alias for the project is left.
    EXPECT_EQ(ldap(in_ILDAP_PROJALIASDEL, {"", "123"}), 1);  // nothing left to try
}

TEST_F(LdapEntries, PhoneLinks)
{
    EXPECT_EQ(ldap(in_ILDAP_PHLINKADD, {"+4930123456", "Alice"}), 1);
    // The leading "+" is escaped in the DN. The number becomes cn and telephoneNumber, and the
    // name becomes sn and displayName.
    const std::string dn = "cn=\\+4930123456,ou=Phlinks,dc=example,dc=test";
    EXPECT_EQ(values(dn, "cn"), Values{"+4930123456"});
    EXPECT_EQ(values(dn, "sn"), Values{"Alice"});
    EXPECT_EQ(values(dn, "displayName"), Values{"Alice"});
    EXPECT_EQ(values(dn, "telephoneNumber"), Values{"+4930123456"});
    // Each argument counts up to its first blank.
    EXPECT_EQ(ldap(in_ILDAP_PHLINKADD, {"030 999 11", "Bob Builder"}), 1);
    // Worked: "030 999 11" is cut to "030" and "Bob Builder" to "Bob".
    EXPECT_EQ(values("cn=030,ou=Phlinks,dc=example,dc=test", "sn"), Values{"Bob"});
    EXPECT_EQ(values("cn=030,ou=Phlinks,dc=example,dc=test", "telephoneNumber"), Values{"030"});
    // A second link for a number already present answers 0, not the server's code as a repeated
    // organisation add does.
    EXPECT_EQ(ldap(in_ILDAP_PHLINKADD, {"+4930123456", "Again"}), 0);

    EXPECT_EQ(ldap(in_ILDAP_PHLINKDEL, {"+4930123456"}), 1);
    EXPECT_FALSE(server().exists(dn));
    // After cutting at the blank, "+4930123456 x" targets the entry just deleted. The answer is 0,
    // and the log line gives the DN, the server's code in decimal and hex, and its text.
    std::vector<std::string> log = log_of([&] { EXPECT_EQ(ldap(in_ILDAP_PHLINKDEL, {"+4930123456 x"}), 0); });
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "LDAP phlink deleting for: cn=\\+4930123456,ou=Phlinks,dc=example,dc=test (32, x20) No such object"),
        log.end());
    // Phone link failures are logged, not mailed.
    EXPECT_EQ(support_mails(), Values{});
}

TEST_F(LdapEntries, CertificateEntries)
{
    // The s suffix keeps the NUL bytes and the trailing 0xFF byte.
    const std::string wav = "RIFF\x04\0\0\0WAVE\xFF"s;
    // Here success answers 0, not 1 as for the other adds. The third argument shows up in none of
    // the attributes checked below.
    EXPECT_EQ(ldap(in_ILDAP_CERTADD, {"fp-123", "alice", "unused", "Doe", "", file_with(wav)}), 0);
    const std::string dn = "cn=fp-123,ou=Certinfo,dc=example,dc=test";
    // cn holds the first argument and then the uid.
    EXPECT_EQ(values(dn, "cn"), (Values{"fp-123", "alice"}));
    EXPECT_EQ(values(dn, "uid"), Values{"alice"});
    EXPECT_EQ(values(dn, "sn"), Values{"Doe"});
    // departmentNumber is the fixed text "browser_fingerprint_in", whatever the arguments.
    EXPECT_EQ(values(dn, "departmentNumber"), Values{"browser_fingerprint_in"});
    // The file's bytes go to audio, and jpegPhoto stays absent.
    EXPECT_EQ(values(dn, "audio"), Values{wav});
    EXPECT_EQ(values(dn, "jpegPhoto"), Values{});
    EXPECT_EQ(support_mails(), Values{});

    // A name equal to the uid sends one value twice: the server refuses, the answer is its code.
    const long code = ldap(in_ILDAP_CERTADD, {"bob", "bob", "", "Doe", "", ""});
    EXPECT_NE(code, 0);
    // The expected mail is built from the returned code and ldap_err2string's text for it, so the
    // check holds for whichever refusal code the server picks.
    EXPECT_EQ(support_mails(), Values{"ldap_certadd (dn:cn=bob,ou=Certinfo,dc=example,dc=test, attrs): " +
                                      std::to_string(code) + " -- " + ldap_err2string(static_cast<int>(code))});
    EXPECT_FALSE(server().exists("cn=bob,ou=Certinfo,dc=example,dc=test"));

    // Delete answers 1 while the entry exists and 0 once it is gone.
    EXPECT_EQ(ldap(in_ILDAP_CERTDEL, {"fp-123"}), 1);
    EXPECT_EQ(ldap(in_ILDAP_CERTDEL, {"fp-123"}), 0);
}

TEST_F(LdapEntries, LogLinesAtTheirLevels)
{
    // The connection information as the log must show it: the password is replaced by "***".
    const std::string shown = "admin:***@127.0.0.1:389?dc=example,dc=test";
    struct {
        std::function<void(LdapEntries &)> call;
        Values lines;  // each must be in the log, in this order (level 1 is indented by two blanks)
    } cases[] = {
        {[](LdapEntries &t) { t.ldap(in_ILDAP_ORGADD, organisation("Acme", "Acme")); },
         {"  ldapinfo: " + shown, "  ldap_orgadd for cn:cn=Acme,ou=Orgs,dc=example,dc=test"}},
        {[](LdapEntries &t) { t.ldap(in_ILDAP_ORGMODIFY, organisation("Acme", "Acme")); },
         {"  oska_ldap_orgmodify: for cn:cn=Acme,ou=Orgs,dc=example,dc=test"}},
        {[](LdapEntries &t) {
             t.ldap(in_ILDAP_CERTADD, {"fp", "u", "", "Doe", "", ""});
         },
         {"  oska_ldap_certadd: ldapinfo: " + shown,
          "  oska_ldap_certadd for dn:cn=fp,ou=Certinfo,dc=example,dc=test"}},
    };
    for (const auto &c : cases) {
        // log_of raises the log level to 3 only while the call runs, and strips each line's time
        // prefix before the comparison.
        const Values log = log_of([&] { c.call(*this); });
        auto at = log.begin();
        for (const auto &line : c.lines) {
            // Each search starts at the previous match, so the lines must appear in the listed
            // order. After one miss, "at" stays at the end, and every later line of that case also
            // fails.
            at = std::find(at, log.end(), line);
            EXPECT_NE(at, log.end()) << line;
        }
    }
}
