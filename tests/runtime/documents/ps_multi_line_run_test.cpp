// A report of one line whose multi-line field holds ten megabytes of words, printed by a batch
// program in the real lumba_run: SIGTERM while the text is cut into print lines and flushed ends
// the run promptly and quietly, with the report left unfinished.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aside_leftovers.h"
#include "gui_child.h"
#include "intrinsics.h"
#include "log_wait.h"
#include "program_text.h"
#include "signal_end.h"
#include "site_tree.h"
#include "test_time.h"
#include "zasm_run.h"

namespace {

using lumba_test::call;
using lumba_test::load;
using lumba_test::num;
using lumba_test::read_all;
using lumba_test::ref;
using lumba_test::site_root;
using lumba_test::str;

// main's numerics: the control matrix CM 0, the handle H 1 and the result R 2; its strings IP$ (40
// bytes) and the text T$ after it.
enum Numeric { CM, H, R };

constexpr int TEXT_BYTES = 10 << 20;
const std::string text_load = "loadsvd I:40 I:1 I:" + std::to_string(TEXT_BYTES) + " I:0 I:0 I:0 I:0 I:0\n";
const std::string text_store = "storsd I:40 I:1 I:" + std::to_string(TEXT_BYTES) + " I:0 I:0 I:0 I:0 I:0\n";

// main doubles "lorem ipsum " in T$ until the variable's width cuts it, writes it as the one line
// of a report in a multi-line field that asks for completion, logs "printing" and replays the
// report: from that line on the program meets no safe point of its own until the replay returns.
// A long sleep follows.
std::string program()
{
    std::string code = ".proc r:main I:0 I:0 I:3 I:" + std::to_string(40 + TEXT_BYTES) + " I:0 I:0\nsrcline I:3 I:0\n" +
                       str("lorem ipsum ") + text_store;
    for (int i = 0; i < 20; ++i) code += text_load + text_load + "scat I:2\n" + text_store;
    code += ref(CM) + num("0") + call("ipcall", in_ICATTACH_WINDOW, 2) + load(CM) + ref(H) +
            call("ipcall", in_IPSCREATE, 2) + str("/usr/local/oska/temp/remark.ps") + str("A4") + str("") + str("") +
            str("C") + str("N") + load(H) + ref(R) + call("ipcall", in_IPSOPEN, 8) + load(H) + text_load +
            str("1,,4,,mtag_wrapdone") + str("") + ref(R) + call("ipcall", in_IPSWRITE, 5) + load(H) + ref(R) +
            call("ipcall", in_IPSCLOSE, 2) + num(0) + str("printing") + call("ipcall", in_IMLOG, 2) + load(H) + ref(R) +
            call("ipcall", in_IPSPRINT, 2) + num(lumba_test::STALL_S) + call("ipcall", in_SLEEP, 1);
    return code +
           "exit\nsymtab\n__ROUTINE__ main 5\nCM 0 0 0x12 0 1 -\nH 0 0 0x12 1 2 -\nR 0 0 0x12 2 3 -\n"
           "IP$ 40 0 0x14 0 4 -\nT$ " +
           std::to_string(TEXT_BYTES) + " 0 0x14 40 5 -\n__END_ROUTINE__\n.end\n";
}

}  // namespace

// Cutting the text and flushing its hundreds of thousands of lines reach the signal safe point, so
// the run ends promptly and no report is put in place; what follows the replay (a sleep of
// STALL_S) is woken by the signal too, so a replay that never looks at the signal ends the run
// a few seconds later, but with the report in place.
TEST(PsMultiLineRun, TermEndsTheReportOfATenMegabyteMultiLineText)
{
    std::ofstream(site_root() + "/oska/conf/tags")
        << "mtag_wrapdone { multi-line-wrap-width: 4cm; multi-line-completion: true; }\n";
    lumba_test::zasm(program(), "/usr/local/oska/apps/unit0/remark");
    const std::string out = site_root() + "/remark.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-b", "-v", "0", "remark", "0"}, {}, out);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "printing")) << read_all(out);
    // Twice the usual bound: the end gives back the text's hundreds of thousands of lines and the
    // sanitizer checks them for leaks, which took 5.46 s under a busy CI.
    lumba_test::expect_prompt_end(lumba_test::end_by_signal(run, SIGTERM, out), "", 2 * lumba_test::PROMPT_MS);
    // The report is written aside and put in place only when whole: the signal leaves none, and
    // nothing beside its name.
    const std::string temp = site_root() + "/oska/temp";
    EXPECT_FALSE(std::filesystem::exists(temp + "/remark.ps"));
    EXPECT_EQ(lumba_test::aside_names(temp, "remark.ps"), std::vector<std::string>{});
}
