// Which ends of the real lumba_run may leave a core file. Start-up lifts the core limits; a fatal
// report after a caught signal ends by raising SIGTRAP. A user's keyboard signals (INT, TSTP,
// QUIT) and a plain fatal stop are no fault of the run: the soft core limit is 0 from before their
// report is shown and mailed (the site's mail script reads it from /proc/$PPID/limits), and where
// the kernel's core_pattern is a plain file name no core file is left in the run's working
// directory. A program assertion keeps the core, as a fault does. Each still ends as before, with
// its report and the status it had.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui_child.h"
#include "intrinsics.h"
#include "log_wait.h"
#include "program_text.h"
#include "signal_end.h"
#include "site_tree.h"
#include "stall.h"
#include "zasm_run.h"

namespace {

namespace fs = std::filesystem;
using lumba_test::num;
using lumba_test::read_all;
using lumba_test::site_root;
using lumba_test::st;
using lumba_test::str;

// The site's mail script as the stand-in has it, recording besides the core limit of the process
// that mails (its parent) while it mails.
const char *const mail_script = "#!/bin/sh\n"
                                "dir=\"${LUMBA_SITE:?}/mail\"\n"
                                "n=0\n"
                                "for f in \"$dir\"/*.args; do [ -e \"$f\" ] && n=$((n + 1)); done\n"
                                "printf '%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" > \"$dir/$n.args\"\n"
                                "grep '^Max core file size' /proc/$PPID/limits > \"$dir/$n.limits\"\n"
                                "exit 0\n";

// The soft core limit recorded with the first mail: "0", "unlimited" or a number.
std::string soft_limit_mailed()
{
    std::istringstream line(read_all(site_root() + "/mail/0.limits"));
    std::string word, soft;
    for (int i = 0; i < 5 && line >> word; ++i)
        if (i == 4) soft = word;
    return soft;
}

// Where the kernel writes a core file: true when core_pattern names a file in the working
// directory (not a program to pipe it to, nor a path elsewhere).
bool cores_land_in_working_directory()
{
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

std::vector<std::string> cores_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("core")) names.push_back(e.path().filename());
    return names;
}

}  // namespace

TEST(CoreLimitRun, OnlyAFaultOrAnAssertionLeavesACoreFile)
{
    const std::string waiting = num(0) + str("waiting") + st(in_IMLOG, 2);
    const struct {
        const char *name;
        std::string body;
        int sig;  // sent once the run sleeps; 0: none
        int status;
        const char *message;  // the fatal report's
        const char *soft;     // the soft core limit while the report is mailed
    } cases[] = {
        {"interrupt", waiting + num(lumba_test::STALL_S) + st(in_SLEEP, 1), SIGINT, 128 + SIGTRAP,
         "Program interrupted by user", "0"},
        {"stop", waiting + num(lumba_test::STALL_S) + st(in_SLEEP, 1), SIGTSTP, 128 + SIGTRAP, "Caught signal 20", "0"},
        {"quit", waiting + num(lumba_test::STALL_S) + st(in_SLEEP, 1), SIGQUIT, 128 + SIGTRAP, "Caught signal 3", "0"},
        {"abort", waiting + str("stopped here") + st(in_ABORT, 1), 0, 1, "stopped here", "0"},
        // IPSPRINT of no print handle fails the replay's assertion.
        {"assertion", waiting + num(0) + lumba_test::ref(0) + st(in_IPSPRINT, 2), 0, 128 + SIGTRAP,
         "Program assertion failed in apostscript@", "unlimited"},
    };
    std::ofstream(site_root() + "/oska/scripts/mailit-mutt-noatt.sh", std::ios::trunc) << mail_script;
    const std::string previous = fs::current_path();
    for (const auto &c : cases) {
        const std::string what = c.name;
        // The run's working directory: where a core file of a plain core_pattern goes.
        const std::string work = site_root() + "/work-" + c.name;
        fs::create_directory(work);
        fs::current_path(work);
        fs::remove_all(site_root() + "/mail");
        fs::create_directory(site_root() + "/mail");
        lumba_test::zasm(".proc r:main I:0 I:0 I:8 I:64 I:0 I:0\nsrcline I:3 I:0\n" + c.body + "exit\n",
                         "/usr/local/oska/apps/unit0/" + what);
        const std::string out = site_root() + "/" + what + ".out";
        lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", what, "0"}, {}, out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "waiting")) << what << read_all(out);
        if (c.sig) {
            ASSERT_TRUE(lumba_test::wait_asleep(run.pid())) << what << read_all(out);
            kill(run.pid(), c.sig);
        }
        EXPECT_EQ(run.wait(), c.status) << what << read_all(out);
        fs::current_path(previous);
        EXPECT_NE(read_all(out).find(std::string("Message:  ") + c.message), std::string::npos)
            << what << read_all(out);
        EXPECT_EQ(soft_limit_mailed(), c.soft) << what << read_all(site_root() + "/mail/0.limits");
        // The assertion's core shows that one would be seen.
        if (cores_land_in_working_directory()) {
            EXPECT_EQ(cores_in(work).empty(), c.soft == std::string("0")) << what;
        }
        fs::remove_all(work);
    }
}
