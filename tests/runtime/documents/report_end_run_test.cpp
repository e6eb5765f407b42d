// A report ended half way in the real lumba_run: the replay is held in the middle by the note
// routine, which sleeps for STALL_S, and the run is ended there by SIGTERM, SIGINT or SIGKILL. The
// report is written beside the old one and put in its place only when whole, so the old report
// stays byte for byte; SIGTERM and SIGINT leave nothing beside it and remove the buffer, and what
// SIGKILL leaves is removed by the next report written under the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "aside_leftovers.h"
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
using lumba_test::call;
using lumba_test::load;
using lumba_test::num;
using lumba_test::read_all;
using lumba_test::ref;
using lumba_test::ref_str;
using lumba_test::site_root;
using lumba_test::str;

std::string temp() { return site_root() + "/oska/temp"; }

constexpr const char *REPORT = "stock.ps";
const std::string OLD = "%!PS-Adobe-3.0\n% last month's stock list\n";
constexpr fs::perms OLD_MODE = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// main's numerics: the control matrix CM 0, the handle H 1, the result R 2 and IP 3.
enum Numeric { CM, H, R, IP };
std::string write_line(const std::string &text, const std::string &format)
{
    return load(H) + str(text) + str(format) + str("") + ref(R) + call("ipcall", in_IPSWRITE, 5);
}

// A report of a hundred lines, a line with a note field and ten more lines into temp/stock.ps.
// The note routine logs "noting", then sleeps for STALL_S when stall is set.
std::string program(bool stall)
{
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += write_line("Bolts " + std::to_string(i), "");
    lines += write_line("See N1", "1,4,2;5,,6,,mtag_note");
    for (int i = 0; i < 10; ++i) lines += write_line("Nuts " + std::to_string(i), "");
    const std::string report =
        ref(CM) + num("0") + call("ipcall", in_ICATTACH_WINDOW, 2) + str("Get_Note") + num(1L) + ref(CM) + num(0L) +
        ref(IP) + ref_str(0, 40) + call("ipcall", in_ICATTACH_FUN, 6) + load(CM) + ref(H) +
        call("ipcall", in_IPSCREATE, 2) + str("/usr/local/oska/temp/" + std::string(REPORT)) + str("A4") + str("") +
        str("") + str("C") + str("N") + load(H) + ref(R) + call("ipcall", in_IPSOPEN, 8) + lines + load(H) + ref(R) +
        call("ipcall", in_IPSCLOSE, 2) + load(H) + ref(R) + call("ipcall", in_IPSPRINT, 2);
    const std::string sleep = stall ? num(lumba_test::STALL_S) + call("ipcall", in_SLEEP, 1) : "";
    return ".proc r:main I:0 I:0 I:4 I:40 I:0 I:0\nsrcline I:3 I:0\n" + report + "exit\n" +
           ".sfunc r:getnote I:0 I:0 I:0 I:0 I:0 I:4\n" + num(0) + str("noting") + call("ipcall", in_IMLOG, 2) + sleep +
           str("Remark") + "exitv\n" +
           "symtab\n__ROUTINE__ main 5\nCM 0 0 0x12 0 1 -\nH 0 0 0x12 1 2 -\nR 0 0 0x12 2 3 -\nIP 0 0 0x12 3 4 -\n"
           "IP$ 40 0 0x14 0 5 -\n__END_ROUTINE__\n.end\n"
           "symtab\n__ROUTINE__ getnote 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\n"
           "IP$ 40 0 0x8014 0 4 -\n__END_ROUTINE__\n.end\n";
}

// A program that opens HANDLES print handles at once, each with a line in its buffer
// temp/many<i>.ps.buf, logs "opened" and sleeps for STALL_S.
constexpr int HANDLES = 70;
std::string many_handles()
{
    std::string opened = ref(CM) + num("0") + call("ipcall", in_ICATTACH_WINDOW, 2);
    for (int i = 0; i < HANDLES; ++i)
        opened += load(CM) + ref(H) + call("ipcall", in_IPSCREATE, 2) +
                  str("/usr/local/oska/temp/many" + std::to_string(i) + ".ps") + str("A4") + str("") + str("") +
                  str("C") + str("N") + load(H) + ref(R) + call("ipcall", in_IPSOPEN, 8) +
                  write_line("Line of report " + std::to_string(i), "");
    return ".proc r:main I:0 I:0 I:4 I:40 I:0 I:0\nsrcline I:3 I:0\n" + opened + num(0) + str("opened") +
           call("ipcall", in_IMLOG, 2) + num(lumba_test::STALL_S) + call("ipcall", in_SLEEP, 1) + "exit\n" +
           "symtab\n__ROUTINE__ main 5\nCM 0 0 0x12 0 1 -\nH 0 0 0x12 1 2 -\nR 0 0 0x12 2 3 -\nIP 0 0 0x12 3 4 -\n"
           "IP$ 40 0 0x14 0 5 -\n__END_ROUTINE__\n.end\n";
}

class ReportEndRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(site_root() + "/oska/conf/tags") << "mtag_note { note-type: extended; }\n";
        std::ofstream(report, std::ios::binary | std::ios::trunc) << OLD;
        fs::permissions(report, OLD_MODE);
        lumba_test::zasm(program(true), "/usr/local/oska/apps/unit0/stalled");
        lumba_test::zasm(program(false), "/usr/local/oska/apps/unit0/whole");
    }

    // Runs the stalled report and sends sig once the replay sleeps in the note routine.
    lumba_test::SignalEnd end_stalled_replay(int sig)
    {
        const std::string out = site_root() + "/stalled.out";
        fs::remove(out);
        lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "stalled", "0"}, {}, out);
        EXPECT_TRUE(lumba_test::wait_for_log_line(out, "noting")) << read_all(out);
        EXPECT_TRUE(lumba_test::wait_asleep(run.pid())) << read_all(out);
        return lumba_test::end_by_signal(run, sig, out);
    }

    // The old report is there as it was.
    void expect_old_report() const
    {
        std::ifstream in(report, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), OLD);
        EXPECT_EQ(fs::status(report).permissions(), OLD_MODE);
    }

    const std::string report = temp() + "/" + REPORT;
};

}  // namespace

// SIGTERM ends the run quietly, SIGINT with the interrupt's fatal report; both remove the run's
// buffer as they remove the new report.
TEST_F(ReportEndRun, ASignalLeavesTheOldReportAndNothingBesideIt)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string what = strsignal(sig);
        lumba_test::expect_prompt_end(end_stalled_replay(sig), what);
        expect_old_report();
        EXPECT_EQ(lumba_test::aside_names(temp(), REPORT), std::vector<std::string>{}) << what;
        EXPECT_FALSE(fs::exists(report + ".buf")) << what;
        EXPECT_EQ(lumba_test::aside_names(temp(), std::string(REPORT) + ".buf"), std::vector<std::string>{}) << what;
    }
}

TEST_F(ReportEndRun, KillLeavesTheOldReportAndTheNextReportRemovesWhatItLeft)
{
    EXPECT_EQ(end_stalled_replay(SIGKILL).status, 128 + SIGKILL);
    expect_old_report();
    EXPECT_EQ(lumba_test::aside_names(temp(), REPORT).size(), 1u) << "the killed replay's report";
    EXPECT_TRUE(fs::exists(report + ".buf")) << "the killed run's buffer";

    const std::string out = site_root() + "/whole.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "whole", "0"}, {}, out);
    EXPECT_EQ(run.wait(), 0) << read_all(out);
    std::ifstream in(report, std::ios::binary);
    const std::string made(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(made.find("(Nuts 9)"), std::string::npos) << made.substr(0, 200);
    EXPECT_EQ(fs::status(report).permissions(), OLD_MODE);
    EXPECT_EQ(lumba_test::aside_names(temp(), REPORT), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(report + ".buf"));
    EXPECT_EQ(lumba_test::aside_names(temp(), std::string(REPORT) + ".buf"), std::vector<std::string>{});
}

// Every print handle has a buffer file, and a signal removes them all, however many are open: the
// files noted for the run's end had 64 places, and SIGINT's fatal report left the buffers of the
// 65th and later handles in temp, each with the report's lines.
TEST_F(ReportEndRun, ASignalRemovesTheBufferOfEveryHandle)
{
    lumba_test::zasm(many_handles(), "/usr/local/oska/apps/unit0/many");
    const auto buffers = [&] {
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(temp()))
            if (e.path().filename().string().find("many") != std::string::npos) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        return left;
    };
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = strsignal(sig), out = site_root() + "/many.out";
        fs::remove(out);
        lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "many", "0"}, {}, out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "opened")) << read_all(out);
        ASSERT_TRUE(lumba_test::wait_asleep(run.pid())) << read_all(out);
        EXPECT_EQ(buffers().size(), static_cast<std::size_t>(HANDLES)) << what;
        lumba_test::expect_prompt_end(lumba_test::end_by_signal(run, sig, out), what);
        EXPECT_EQ(buffers(), std::vector<std::string>{}) << what;
    }
}
