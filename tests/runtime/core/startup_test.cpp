// lumba_run start-up: options, user switch, application version, environment numbers, soft keys.
#include <gtest/gtest.h>

#include <string>

#include "shell_time.h"
#include "site.h"

using lumba_test::Site;

namespace {}  // namespace

// An unknown option stops start-up with status 1 and a single line on standard error that ends in
// a blank before the newline; nothing reaches standard output.
TEST(Options, UnknownOptionIsGlibErrorAndStatus1)
{
    Site site;
    auto r = site.lumba({"--bogus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unknown option --bogus \n");
    EXPECT_EQ(r.out, "");
}

TEST(Options, MissingArgumentIsAnError)
{
    Site site;
    // -w is given "many" where its level goes; the error must name the option and, like the
    // unknown-option line, end in a blank and a newline.
    auto r = site.lumba({"-w", "many"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-w"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), " \n");
}

TEST(Options, HelpAllShowsGroupsAndTexts)
{
    Site site;
    // --help-all prints every option group; each text is searched for on its own, so neither their
    // order nor the layout around them is checked.
    auto r = site.lumba({"--help-all"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char *expected[] = {
        "] [path_to_app|appname unit# [arg1 arg2 ... to app]]",
        "Oska Application options",
        "Console Logging Debug Verbosity options",
        "GTK related options",
        "-b, --background",
        "Run in background mode",
        "-C, --originname=some_string",
        "Set interpreter origin name",
        "-i, --issue",
        "Print Issue and exit",
        "-d, --dump",
        "Ask to make a core dump if needed",
        "-s, --stack",
        "Evaluate stack items before copy (for developers)",
        "-t, --test",
        "Alter gmessage title for automatic tests",
        "-u, --user",
        "user to execute under (requires be run under sudo to be able to switch)",
        "-e, --version",
        "-G, --geometry=[WWWxHHH]",
        "device window geometry in pixels; WWW - width; HHH - height",
        "-a, --app_option=[wxyz]",
        "Oska Application Options",
        "Fourth Character 'z' represents Internet connection",
        "-x, --x2go_sid=[assigned automatically]",
        "x2go session id from Oska x2go client",
        "-v, --basic-verbose",
        "-w, --lumba-verbose",
        "Run with this level of basic debug enabled",
        "--g-fatal-warnings",
        "Make all warnings fatal",
        "--help-oska",
        "--help-verbosity",
        "--help-gtk",
    };
    for (const char *text : expected) EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(Options, UserSwitch)
{
    // One site serves both cases: the unknown user stops the run with status 1, while -i makes the
    // switched run print its issue line and exit with status 0.
    Site site;
    struct {
        const char *user;
        int status;
        const char *err;
        const char *out;
    } cases[] = {
        {"nosuchuser", 1, "No user record found for 'nosuchuser' specified in -u switch\n", ""},
        {"nobody", 0, "Switched to 'nobody' user\n", "OSKA Run-time system:   ISSUE V15 (Revision 70)\n"},
    };
    for (const auto &c : cases) {
        auto r = site.lumba({"-u", c.user, "-i"});
        EXPECT_EQ(r.status, c.status) << c.user << r.err;
        EXPECT_EQ(r.err, c.err) << c.user;
        EXPECT_EQ(r.out, c.out) << c.user;
    }
}

TEST(Options, UserSwitchDropsGroupsToo)
{
    // The script opens the site, log, temp and home directories to others so the switched run can
    // use them. It then polls /proc every 10 ms, at most $1/10 times, until the Uid line shows
    // 65534, and prints the id lines.
    Site site;
    // The soft-key file is a FIFO, so start-up waits there after the switch and the process's ids
    // can be read; then the file is fed and the run goes on to its end.
    auto r = site.run(
        {"sh", "-c",
         "chmod 755 \"$LUMBA_SITE\"; chmod 777 /usr/local/oska/log /usr/local/oska/temp \"$HOME\" "
         "\"$HOME/.oska\"; rm -f /usr/local/oska/conf/softkeys; "
         "mkfifo -m 666 /usr/local/oska/conf/softkeys; "
         "\"$0\" -u nobody -b prog 2>/dev/null & p=$!; "
         "i=0; while [ $i -lt $(( $1 / 10 )) ] && ! grep -q '^Uid:.*65534' /proc/$p/status 2>/dev/null; "
         "do sleep 0.01; i=$((i+1)); done; "
         "grep -E '^(Uid|Gid|Groups):' /proc/$p/status; "
         "timeout $(( ($1 + 999) / 1000 )) sh -c 'echo \"default : 1 \\\"Help\\\"\" > /usr/local/oska/conf/softkeys'; "
         "wait $p; echo status=$?",
         LUMBA_RUN, lumba_test::scaled_ms_text(lumba_test::WAIT_MS)});
    // Real, effective, saved and file-system user ids all become 65534.
    EXPECT_NE(r.out.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Gid:\t65534\t65534\t65534\t65534"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Groups:\t65534"), std::string::npos) << r.out;  // root's groups are gone
    // The feed runs under timeout, with $1 ms rounded up to whole seconds (2500 gives 3), so it
    // cannot block for ever if nothing opens the FIFO for reading.
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out;
}

// Each setting is added to the run's environment in turn. A bad number stops start-up with its
// message and status 1; a good one lets hello run to its end with status 0 and no report.
TEST(Startup, EnvironmentNumbers)
{
    struct {
        const char *setting;
        const char *message;
    } cases[] = {
        {"F=513", "F environment variable exceeds 512"},
        {"F=12x", "Environment variable F ill-formed"},
        {"F=", "Environment variable F ill-formed"},
        {"F=-3", "Environment variable F ill-formed"},
        {"F=99999999999", "Environment variable F ill-formed"},
        {"M=abc", "Environment variable M ill-formed"},
        {"T=1 2", "Environment variable T ill-formed"},
        // Good numbers let start-up go on to load and run the program.
        {"F=0", nullptr},
        {"F=512", nullptr},
        {"S=-4", nullptr},
    };
    // F=512 passing while F=513 fails makes 512 the inclusive upper bound; S=-4 passing while F=-3
    // fails shows that a negative value is accepted for S only.
    Site site;
    site.install_example("hello");
    for (const auto &c : cases) {
        auto r = site.lumba({"-b", "hello", "0"}, {c.setting});
        EXPECT_EQ(r.status, c.message ? 1 : 0) << c.setting << "\n" << r.err;
        EXPECT_EQ(lumba_test::report_message(r.err), c.message ? c.message : "") << c.setting << "\n" << r.err;
    }
}

TEST(Startup, SoftKeyFileMissingOrEmpty)
{
    Site site;
    // A file of only a comment and an empty line loads no set. That gives a different message from
    // a file that is not there at all.
    site.write_file("oska/conf/softkeys", "# no sets here\n\n");
    auto r = site.lumba({"-b", "prog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lumba_test::report_message(r.err), "Unable to load softkey labels - fn /usr/local/oska/conf/softkeys")
        << r.err;

    site.run({"rm", "/usr/local/oska/conf/softkeys"});
    r = site.lumba({"-b", "prog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lumba_test::report_message(r.err),
              "SOFTKEY: could not find label configuration '/usr/local/oska/conf/softkeys'")
        << r.err;
}

TEST(Startup, ApplicationVersionInReports)
{
    struct {
        const char *tag;
        const char *revno;
        const char *version;
    } cases[] = {
        {"1.2.3-beta\nsecond line\n", nullptr, "App:v.1.2.3;"},
        {"7.1 extra\n", "99\n", "App:v.7.1;"},
        {nullptr, "4711\n", "App:v.r.4711;"},
        {nullptr, nullptr, "App:v.;"},
    };
    // Each case gets a fresh site, so one case's files never reach the next. Traced: 1.2.3-beta
    // gives 1.2.3 and "7.1 extra" gives 7.1, both from the tag's first line. A tag wins over
    // revno, revno alone gives "r." before its number, and neither file gives an empty version.
    for (const auto &c : cases) {
        Site site;
        if (c.tag) site.write_file("oska/apps/tag.txt", c.tag);
        if (c.revno) site.write_file("oska/apps/revno.txt", c.revno);
        auto r = site.lumba({"-b", "prog"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.version), std::string::npos) << c.version << "\n" << r.err;
    }
}

TEST(Startup, OverlongProgramPathStops)
{
    Site site;
    // A path of 100 characters is over the 95-character limit and is echoed whole in the message.
    auto r = site.lumba({"-b", std::string(100, 'p')});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lumba_test::report_message(r.err), "Program path longer than 95 characters: " + std::string(100, 'p'));
    // A short program name with a 90-character second argument fails on the directory instead;
    // rfind at 0 checks only the start of the message.
    r = site.lumba({"-b", "prog", std::string(90, '7')});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lumba_test::report_message(r.err).rfind("Program directory longer than 95 characters", 0), 0u) << r.err;
}

TEST(Startup, LogLevelZeroLogsPpath)
{
    Site site;
    // -w 0 makes start-up log PPATH, the site root; without -w no PPATH line appears.
    auto r = site.lumba({"-b", "-w", "0", "prog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("  PPATH = /usr/local/oska\n"), std::string::npos) << r.err;
    r = site.lumba({"-b", "prog"});
    EXPECT_EQ(r.err.find("PPATH = "), std::string::npos) << r.err;
}
