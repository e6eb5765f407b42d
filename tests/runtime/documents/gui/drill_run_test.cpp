// The drill window through the real lumba_run on a private X server: a program writes a report
// through a print handle of its form, opens it in a drill window whose Post routine it attached
// beforehand, and hands control to IGTK_MAIN; a user (xdotool) moves down a row and presses
// Return. The drill's Post gets the row's value, answers true, the drill closes and the form's
// Drill_Post gets the value; closing the form (its Escape routine) ends the main loop. The
// routines log what they are given. The program runs first, or is executed by another one. A run
// opening a large report ends promptly on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "gui_child.h"
#include "intrinsics.h"
#include "log_wait.h"
#include "program_text.h"
#include "signal_end.h"
#include "site_tree.h"
#include "stall.h"
#include "xdotool.h"
#include "xvfb.h"
#include "zasm_run.h"

using lumba_test::call;
using lumba_test::load;
using lumba_test::num;
using lumba_test::ref;
using lumba_test::ref_str;
using lumba_test::site_root;
using lumba_test::store;
using lumba_test::str;

namespace {

using lumba_test::program_lines;
using lumba_test::read_all;

// main's numerics: CM 0, W 1, H 2, R 3, IP 4, CM2 5; its text IP$ (40) at 0.
enum { CM, W, H, R, IP, CM2 };
std::string log_line(const std::string &pieces, int n)
{
    return num(0) + pieces + "scat I:" + std::to_string(n) + "\n" + call("ipcall", in_IMLOG, 2);
}

// ICATTACH_FUN(code, routine, cm, 0, IP, IP$).
std::string attach(const char *code, int routine, int cm)
{
    return str(code) + num(routine) + ref(cm) + num(0) + ref(IP) + ref_str(0, 40) + call("ipcall", in_ICATTACH_FUN, 6);
}

// A routine (cm, ind, IP, IP$) that logs "<name> [<IP$>]" and answers 1.
std::string routine(const char *name)
{
    const std::string ips = "loadsvi I:3 I:0 I:1 I:0 I:0 I:0\n" + call("ifcalls", in_STRIP, 1);
    return std::string(".nfunc r:") + name + " I:0 I:0 I:0 I:0 I:0 I:4\n" +
           log_line(str(std::string(name) + " [") + ips + str("]"), 3) + num(1) + "exitv\n";
}

std::string symbols(const char *name)
{
    return std::string("symtab\n__ROUTINE__ ") + name +
           " 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\nIP$ 40 0 0x8014 0 4 -\n"
           "__END_ROUTINE__\n.end\n";
}

std::string write(const char *text, const char *format, const char *value)
{
    return load(H) + str(text) + str(format) + str(value) + ref(R) + call("ipcall", in_IPSWRITE, 5);
}

std::string program()
{
    std::string main = ".proc r:main I:0 I:0 I:6 I:40 I:0 I:0\nsrcline I:3 I:0\n" + str("a") +
                       call("ifcallr", in_IGWIN_NEW, 1) + store(W) + load(W) + str("Parent form") +
                       call("ipcall", in_IGPRINT_TITLE, 2) + ref(CM) + load(W) + call("ipcall", in_ICATTACH_WINDOW, 2) +
                       attach("Drill_Post", 2, CM) + attach("Escape", 3, CM) + load(CM) + ref(H) +
                       call("ipcall", in_IPSCREATE, 2) + str("/usr/local/oska/temp/drill") + str("A4") + str("") +
                       str("mtag_base") + str("C") + str("N") + load(H) + ref(R) + call("ipcall", in_IPSOPEN, 8);
    main += write("Bolts     12.50", "1,5,2.0,,mtag_base", "B1") + write("Nuts      7.25", "1,4,2.0,,mtag_base", "N1") +
            write("Washers   1.00", "1,7,2.0,,mtag_base", "W1");
    main += load(H) + ref(R) + call("ipcall", in_IPSCLOSE, 2) + ref(CM2) + num(0) +
            call("ipcall", in_ICATTACH_WINDOW, 2) + attach("Post_Focus", 1, CM2) + load(H) + load(CM2) +
            str("Stock drill") + str("") + str("B1") + str("FKZ") + str("") + num(0) + num(0) +
            call("ipcall", in_IGDRILL_SETUP, 9) + log_line(str("drill up"), 1) + call("ipcall", in_IGTK_MAIN, 0) +
            log_line(str("main loop done"), 1) + "exit\n";
    return main + routine("post") + routine("drillpost") + routine("escape") +
           "symtab\n__ROUTINE__ main 7\nCM 0 0 0x12 0 1 -\nW 0 0 0x12 1 2 -\nH 0 0 0x12 2 3 -\n"
           "R 0 0 0x12 3 4 -\nIP 0 0 0x12 4 5 -\nCM2 0 0 0x12 5 6 -\nIP$ 40 0 0x14 0 7 -\n__END_ROUTINE__\n.end\n" +
           symbols("post") + symbols("drillpost") + symbols("escape");
}

// A drill of LONG_LINES lines with the values L1, L2, ..., in groups of three under level-2
// headings (rows without a value), whose Post logs "post [<IP$>]" and answers 0: the window stays
// open for the next choice.
constexpr int LONG_LINES = 60;
std::string long_program()
{
    std::string main = ".proc r:main I:0 I:0 I:6 I:40 I:0 I:0\nsrcline I:3 I:0\n" + str("a") +
                       call("ifcallr", in_IGWIN_NEW, 1) + store(W) + load(W) + str("Parent form") +
                       call("ipcall", in_IGPRINT_TITLE, 2) + ref(CM) + load(W) + call("ipcall", in_ICATTACH_WINDOW, 2) +
                       attach("Escape", 3, CM) + load(CM) + ref(H) + call("ipcall", in_IPSCREATE, 2) +
                       str("/usr/local/oska/temp/long") + str("A4") + str("") + str("mtag_base") + str("C") + str("N") +
                       load(H) + ref(R) + call("ipcall", in_IPSOPEN, 8);
    for (int l = 1; l <= LONG_LINES; ++l) {
        const std::string value = "L" + std::to_string(l);
        if (l % 3 == 1)
            main += load(H) + str("Group " + std::to_string(l / 3 + 1)) + str("1,,1.5,,mtag_base") + num(2) + num(0) +
                    num(0) + num(0) + num(0) + ref(R) + call("ipcall", in_IPSHEADER, 9);
        main += write(("Line " + value).c_str(), "1,,2.0,,mtag_base", value.c_str());
    }
    main += load(H) + ref(R) + call("ipcall", in_IPSCLOSE, 2) + ref(CM2) + num(0) +
            call("ipcall", in_ICATTACH_WINDOW, 2) + attach("Post_Focus", 1, CM2) + load(H) + load(CM2) +
            str("Long drill") + str("") + str("") + str("FKZ") + str("") + num(0) + num(0) +
            call("ipcall", in_IGDRILL_SETUP, 9) + log_line(str("drill up"), 1) + call("ipcall", in_IGTK_MAIN, 0) +
            log_line(str("main loop done"), 1) + "exit\n";
    const std::string ips = "loadsvi I:3 I:0 I:1 I:0 I:0 I:0\n" + call("ifcalls", in_STRIP, 1);
    const std::string post =
        ".nfunc r:post I:0 I:0 I:0 I:0 I:0 I:4\n" + log_line(str("post [") + ips + str("]"), 3) + num(0) + "exitv\n";
    return main + post + routine("unused") + routine("escape") +
           "symtab\n__ROUTINE__ main 7\nCM 0 0 0x12 0 1 -\nW 0 0 0x12 1 2 -\nH 0 0 0x12 2 3 -\n"
           "R 0 0 0x12 3 4 -\nIP 0 0 0x12 4 5 -\nCM2 0 0 0x12 5 6 -\nIP$ 40 0 0x14 0 7 -\n__END_ROUTINE__\n.end\n" +
           symbols("post") + symbols("unused") + symbols("escape");
}

// A program that executes the drill program and logs its result once it has ended.
std::string outer()
{
    return ".proc r:main I:0 I:0 I:1 I:0 I:0 I:0\nsrcline I:3 I:0\n" + str("drill") + num(0) +
           call("ifcallr", in_EXECUTE, 2) + store(0) +
           log_line(str("drill ended ") + load(0) + call("ifcalls", in_STR, 1), 2) + "exit\n";
}

}  // namespace

// Run by another program, the drill program is not the first of the run: the drill's window,
// which its main made, closing must not unload it while its main still runs (its form and its
// Escape routine are still to come), and it goes on to its end.
TEST(DrillRun, ReturnOnARowRunsTheDrillsPostAndTheParentsDrillPost)
{
    lumba_test::Xvfb x;
    std::ofstream("/usr/local/oska/conf/tags", std::ios::trunc)
        << "mtag_base { print-family: Helvetica; print-size: 10pt; screen-size: 10pt; }\n";
    lumba_test::zasm(program(), "/usr/local/oska/apps/unit0/drill");
    lumba_test::zasm(outer(), "/usr/local/oska/apps/unit0/outer");
    const std::vector<std::string> drill_lines = {"drill up", "post [N1]", "drillpost [N1]", "escape []",
                                                  "main loop done"};
    struct Case {
        const char *what;
        const char *program;
        std::vector<std::string> after;  // what the run logs after the drill program's lines
    } cases[] = {
        {"the drill program runs first", "drill", {}},
        {"another program executes it", "outer", {"drill ended 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = site_root() + "/" + c.program + ".out";
        lumba_test::GuiChild run({LUMBA_RUN, "-v", "0", c.program, "0"}, x.gui_env(), out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B drill up")) << read_all(out);
        const lumba_test::Xdotool user(x.display());
        const std::string drill = user.search("^Stock drill$");
        user.focus(drill);
        // The window has settled: its first row has the keyboard focus.
        ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << read_all(out);
        user.key({"Down", "Return"});
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B drillpost [N1]")) << read_all(out);
        // Closing the form (its Escape road) closes the last window: the main loop ends.
        user.close_window(user.search("^Parent form$"));
        EXPECT_EQ(run.wait(), 0) << read_all(out);
        std::vector<std::string> expected = drill_lines;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(program_lines(read_all(out)), expected) << read_all(out);
    }
}

// Keys typed faster than the run takes them: Return acts on the row Down chose, though the list's
// keyboard focus follows the chosen row only later. The run is held stopped while both keys are
// typed, so that it meets them together.
TEST(DrillRun, ReturnTypedAheadActsOnTheRowTheKeysChose)
{
    lumba_test::Xvfb x;
    std::ofstream("/usr/local/oska/conf/tags", std::ios::trunc)
        << "mtag_base { print-family: Helvetica; print-size: 10pt; screen-size: 10pt; }\n";
    lumba_test::zasm(program(), "/usr/local/oska/apps/unit0/drill");
    const std::string out = site_root() + "/drill.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-v", "0", "drill", "0"}, x.gui_env(), out);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B drill up")) << read_all(out);
    const lumba_test::Xdotool user(x.display());
    user.focus(user.search("^Stock drill$"));
    ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << read_all(out);
    {
        const lumba_test::Stopped held(run.pid());
        user.key({"Down", "Return"});
    }
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B drillpost [N1]")) << read_all(out);
    user.close_window(user.search("^Parent form$"));
    EXPECT_EQ(run.wait(), 0) << read_all(out);
    EXPECT_EQ(program_lines(read_all(out)),
              (std::vector<std::string>{"drill up", "post [N1]", "drillpost [N1]", "escape []", "main loop done"}))
        << read_all(out);
}

// Return typed 5 ms after forty and more Downs, in a list of level-2 groups: the Downs move the
// selection far below the rows in sight, GTK's keyboard focus follows it only from idles, and
// between them it may rest on a row the list has made but not yet shown, where GTK drops the
// Return. Return acts on the selected row all the same: eight tries, each from the top (Home) and
// on another row, each waited for before the next; the last ones a little slower, where a slower
// build meets the same gap.
TEST(DrillRun, ReturnAfterFastDownsActsOnTheSelectedRow)
{
    lumba_test::Xvfb x;
    std::ofstream("/usr/local/oska/conf/tags", std::ios::trunc)
        << "mtag_base { print-family: Helvetica; print-size: 10pt; screen-size: 10pt; }\n";
    lumba_test::zasm(long_program(), "/usr/local/oska/apps/unit0/long");
    const std::string out = site_root() + "/long.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-v", "0", "long", "0"}, x.gui_env(), out);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B drill up")) << read_all(out);
    const lumba_test::Xdotool user(x.display());
    const std::string drill = user.search("^Long drill$");
    user.focus(drill);
    struct Try {
        int downs, delay_ms;
    } tries[] = {{40, 5},  {41, 5},  {42, 5},  {43, 5},  {44, 5},  {45, 5},
                 {40, 10}, {41, 15}, {42, 20}, {43, 20}, {44, 25}, {45, 30}};
    std::vector<std::string> expected = {"drill up"};
    for (const Try &t : tries) {
        SCOPED_TRACE(std::to_string(t.downs) + " Downs at " + std::to_string(t.delay_ms) + " ms");
        // The window has settled: the keyboard focus is on the selected row.
        ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << read_all(out);
        std::vector<std::string> keys = {"key", "--delay", std::to_string(t.delay_ms), "Home"};
        keys.insert(keys.end(), static_cast<std::size_t>(t.downs), "Down");
        keys.push_back("Return");
        user.run(keys);
        const std::string chosen = "post [L" + std::to_string(t.downs + 1) + "]";
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B " + chosen)) << read_all(out);
        expected.push_back(chosen);
    }
    // Closing the drill, then the form (its Escape road), ends the main loop; each once the run
    // waits for the user again (a close that comes while the last Post still runs is not taken).
    ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << read_all(out);
    user.close_window(drill);
    ASSERT_TRUE(lumba_test::wait_blocked(run.pid())) << read_all(out);
    user.close_window(user.search("^Parent form$"));
    EXPECT_EQ(run.wait(), 0) << read_all(out);
    expected.insert(expected.end(), {"escape []", "main loop done"});
    EXPECT_EQ(program_lines(read_all(out)), expected) << read_all(out);
}

namespace {

// A line of COLUMNS columns of ten characters each, every one placed by its own item of the format.
constexpr int COLUMNS = 8;
std::string line_text()
{
    std::string text;
    for (int c = 0; c < COLUMNS; ++c) text += "Column " + std::to_string(c) + "  ";
    return text;
}
std::string line_format()
{
    std::string format;
    for (int c = 0; c < COLUMNS; ++c)
        format += (c ? ";" : "") + std::to_string(1 + 10 * c) + ",10," + std::to_string(2 + 2 * c) + ".0,,mtag_base";
    return format;
}

// A remark of REMARK_LINES lines, each a row of its own under its line in the window.
constexpr int REMARK_LINES = 50;
std::string remark()
{
    std::string text;
    for (int l = 0; l < REMARK_LINES; ++l) text += (l ? "\\n" : "") + std::string("remark line ") + std::to_string(l);
    return text;
}

// main's numerics for a large report: CM 0, H 1, R 2, I 3, IP 4; its text IP$ (40) at 0.
enum { LCM, LH, LR, LI, LIP };

// Writes count lines of text, format and value through the handle (I counts).
std::string write_lines(int count, const std::string &text, const std::string &format, const std::string &label)
{
    return num(0) + store(LI) + label + ":\n" + load(LI) + num(count) + "lt\njumpz l:" + label + "_done\n" + load(LH) +
           str(text) + str(format) + str("B1") + ref(LR) + call("ipcall", in_IPSWRITE, 5) + load(LI) + num(1) +
           "add\n" + store(LI) + "jump l:" + label + "\n" + label + "_done:\n";
}

// A report of a line with a note, then lines of COLUMNS columns and remarks lines with a remark of
// their own, on a control matrix without a window whose Get_Note routine logs "rows" (the first
// row built asks for the note); "opening" logged and the drill window opened over it. Nothing of
// the program runs between that line and IGDRILL_SETUP, nor between the note's line and the window
// being up; then "drill up" and a sleep of STALL_S.
std::string large_program(int lines, int remarks)
{
    std::string main = ".proc r:main I:0 I:0 I:5 I:40 I:0 I:0\nsrcline I:3 I:0\n" + ref(LCM) + num(0) +
                       call("ipcall", in_ICATTACH_WINDOW, 2) + str("Get_Note") + num(1) + ref(LCM) + num(0) + ref(LIP) +
                       ref_str(0, 40) + call("ipcall", in_ICATTACH_FUN, 6) + load(LCM) + ref(LH) +
                       call("ipcall", in_IPSCREATE, 2) + str("/usr/local/oska/temp/large") + str("A4") + str("") +
                       str("mtag_base") + str("C") + str("N") + load(LH) + ref(LR) + call("ipcall", in_IPSOPEN, 8) +
                       load(LH) + str("See N1") + str("1,4,2;5,,6,,mtag_note") + str("N1") + ref(LR) +
                       call("ipcall", in_IPSWRITE, 5);
    main += write_lines(lines, line_text(), line_format(), "columns") +
            write_lines(remarks, "R1 " + remark(), "1,3,2.0,,mtag_base;4,,5.0,,mtag_remark", "remarks");
    main += load(LH) + ref(LR) + call("ipcall", in_IPSCLOSE, 2) + log_line(str("opening"), 1) + load(LH) + num(0) +
            str("Large drill") + str("") + str("") + str("FKZ") + str("") + num(0) + num(0) +
            call("ipcall", in_IGDRILL_SETUP, 9) + log_line(str("drill up"), 1) + num(lumba_test::STALL_S) +
            call("ipcall", in_SLEEP, 1) + "exit\n";
    const std::string get_note =
        ".sfunc r:getnote I:0 I:0 I:0 I:0 I:0 I:4\n" + log_line(str("rows"), 1) + str("A remark") + "exitv\n";
    return main + get_note +
           "symtab\n__ROUTINE__ main 6\nCM 0 0 0x12 0 1 -\nH 0 0 0x12 1 2 -\nR 0 0 0x12 2 3 -\n"
           "I 0 0 0x12 3 4 -\nIP 0 0 0x12 4 5 -\nIP$ 40 0 0x14 0 6 -\n__END_ROUTINE__\n.end\n" +
           symbols("getnote");
}

}  // namespace

// SIGTERM while the viewer opens a large report: while it reads 60,000 records, and while it builds
// 300,000 rows from 6,000 lines with a remark of 50 lines each (read in a moment). Both loops reach
// the signal safe point, so the run ends within twice PROMPT_MS through the signal path (status 1, no
// fatal report, no GTK critical). A loop that never looks at the signal runs on for tens of seconds in
// the sanitizer build, and the sleep of STALL_S after it is woken at once.
struct TermCase {
    const char *what;
    int lines, remarks;           // the report: lines of columns, lines with a remark
    const char *signalled_after;  // the program's last line before the signal
};

class DrillRunTerm : public testing::TestWithParam<TermCase> {};

TEST_P(DrillRunTerm, TermEndsAViewerOpeningALargeReport)
{
    const TermCase &c = GetParam();
    lumba_test::Xvfb x;
    std::ofstream("/usr/local/oska/conf/tags", std::ios::trunc)
        << "mtag_base { print-family: Helvetica; print-size: 10pt; screen-size: 10pt; }\n"
           "mtag_note { note-type: extended; }\n"
           "mtag_remark { multi-line-wrap-width: 8cm; multi-line-completion: true; }\n";
    lumba_test::zasm(large_program(c.lines, c.remarks), "/usr/local/oska/apps/unit0/large");
    const std::string out = site_root() + "/large.out";
    lumba_test::GuiChild run({LUMBA_RUN, "-v", "0", "large", "0"}, x.gui_env(), out);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, std::string("B ") + c.signalled_after)) << read_all(out);
    const lumba_test::SignalEnd end = lumba_test::end_by_signal(run, SIGTERM, out);
    // Twice the usual bound: the end gives back a large viewer's memory and the sanitizer checks
    // it for leaks, which took 5.06 s under CI's own load; a loop that ignores the signal takes
    // tens of seconds.
    lumba_test::expect_prompt_end(end, "", 2 * lumba_test::PROMPT_MS);
    // Nothing after the line the signal followed: the window never came up.
    const std::vector<std::string> lines = program_lines(end.output);
    ASSERT_FALSE(lines.empty()) << end.output;
    EXPECT_EQ(lines.back(), c.signalled_after) << end.output;
}

INSTANTIATE_TEST_SUITE_P(Phases, DrillRunTerm,
                         testing::Values(TermCase{"ReadingTheRecords", 60000, 0, "opening"},
                                         TermCase{"BuildingTheRows", 0, 6000, "rows"}),
                         [](const testing::TestParamInfo<TermCase> &info) { return std::string(info.param.what); });
