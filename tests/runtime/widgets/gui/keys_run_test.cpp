// Keys through the real lumba_run on a private X server: a program opens a form of three input
// fields in change mode and hands control to IGTK_MAIN; a user (xdotool) types, goes forward with
// Tab and Enter, back with shift+Tab and F8, and leaves with Escape, answering the discard question
// with keys; the routines log what they are given, in order, and the run ends with status 0 when
// the form's window (the last) has closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "gui_child.h"
#include "intrinsics.h"
#include "log_wait.h"
#include "program_text.h"
#include "site_tree.h"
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

// main's numerics: CM 0, W 1, Y 2, D 3, R 4, IP 5; its text IP$ (40) at 0.
enum { CM, W, Y, D, R, IP };
// A routine's parameter k by value; a text parameter without trailing blanks.
using lumba_test::param;
std::string text_param(int k)
{
    return "loadsvi I:" + std::to_string(k) + " I:0 I:1 I:0 I:0 I:0\n" + call("ifcalls", in_STRIP, 1);
}
std::string number_text(const std::string &push) { return push + call("ifcalls", in_STR, 1); }
std::string log_line(const std::string &pieces, int n)
{
    return num(0) + pieces + "scat I:" + std::to_string(n) + "\n" + call("ipcall", in_IMLOG, 2);
}

// An input field named name of at most max characters, made by IGINPUT_NEW with the input type
// and what follows it (type_args, their count nargs), packed into the box and added with its prompt
// and Tab Sequence Type.
std::string typed_field(int index, const char *name, int tab, const std::string &type_args, int nargs, int max = 10)
{
    return ref(CM) + num(index) + num(0) + num(max) + num("0.5") + num(0) + type_args +
           call("ifcallr", in_IGINPUT_NEW, nargs) + store(D) + load(Y) + load(D) + num(0) + num(0) + num(0) + num(0) +
           num(0) + num(0) + num(0) + call("ipcall", in_IGHBOX_PACK, 9) + load(CM) + num(-1) + str(name) + num(index) +
           num(0) + load(D) + num(0) + num(tab) + num(1) + num(1) + num(0) + call("ifcallr", in_ICADD, 11) + store(R);
}

// An input field of type s; with a mask, of type p with that mask and its message.
std::string field(int index, const char *name, int tab, const char *mask = nullptr, const char *message = nullptr)
{
    return mask ? typed_field(index, name, tab, str("p") + str(mask) + str(message), 9)
                : typed_field(index, name, tab, str("s"), 7);
}

// ICATTACH_FUN(code, routine, CM, index, IP, IP$): routine for field index, or with index 0 for
// every field of the window that has none of its own.
std::string attach(const char *code, int routine, int index = 0)
{
    return str(code) + num(routine) + ref(CM) + num(index) + ref(IP) + ref_str(0, 40) +
           call("ipcall", in_ICATTACH_FUN, 6);
}

// Routines 1 post, 2 pre, 3 escape (cm, ind, IP, IP$): each counts itself in COMMON cell 0 and logs
// "<count> post <ind> [<IP$>]", "<count> pre <ind>" or "<count> escape"; post also marks the form
// modified; all answer 1.
std::string routine(const char *name, const std::string &work, const std::string &logged, int pieces)
{
    return std::string(".nfunc r:") + name + " I:0 I:0 I:0 I:0 I:0 I:4\n" + lumba_test::from_cell(0) + num(1) +
           "add\n" + lumba_test::to_cell(0) + work +
           log_line(number_text(lumba_test::from_cell(0)) + str(" ") + str(name) + logged, pieces + 3) + num(1) +
           "exitv\n";
}

std::string symbols(const char *name)
{
    return std::string("symtab\n__ROUTINE__ ") + name +
           " 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\nIP$ 40 0 0x8014 0 4 -\n"
           "__END_ROUTINE__\n.end\n";
}

// A date field (four-digit years) named name, packed into the box and added as field index.
std::string date_field(int index, const char *name, int tab)
{
    return ref(CM) + num(index) + num(1) + call("ifcallr", in_IGDATE_NEW, 3) + store(D) + load(Y) + load(D) + num(0) +
           num(0) + num(0) + num(0) + num(0) + num(0) + num(0) + call("ipcall", in_IGHBOX_PACK, 9) + load(CM) +
           num(-1) + str(name) + num(index) + num(0) + load(D) + num(0) + num(tab) + num(1) + num(7) + num(0) +
           call("ifcallr", in_ICADD, 11) + store(R);
}

const std::string three_inputs = field(1, "Code", 1) + field(2, "Name", 3) + field(3, "Town", 3);

// The form's main program: the fields (by default three input fields), the window's routines
// attached by code (Post_Focus, Pre_Focus and Escape, by default routines 1 to 3), the focus on
// field focus, then IGTK_MAIN.
std::string form_main(int post = 1, int pre = 2, int escape = 3, const std::string &fields = three_inputs,
                      int focus = 1)
{
    return ".proc r:main I:0 I:0 I:6 I:40 I:0 I:0\n.common I:2 I:0\nsrcline I:3 I:0\n" + str("a") +
           call("ifcallr", in_IGWIN_NEW, 1) + store(W) + load(W) + str("Keys form") +
           call("ipcall", in_IGPRINT_TITLE, 2) + ref(CM) + load(W) + call("ipcall", in_ICATTACH_WINDOW, 2) + load(W) +
           call("ifcallr", in_IGVBOX_NEW, 1) + store(Y) + fields + attach("Post_Focus", post) +
           attach("Pre_Focus", pre) + attach("Escape", escape) + load(CM) + num(2) +
           call("ipcall", in_ICSET_PROGRAM_MODE, 2) + load(W) + call("ipcall", in_IGSHOW, 1) + load(CM) + num(focus) +
           call("ipcall", in_ICSET_FOCUS, 2) + log_line(str("form up"), 1) + call("ipcall", in_IGTK_MAIN, 0) +
           log_line(str("main loop done"), 1) + "exit\n";
}

const std::string main_symbols =
    "symtab\n__ROUTINE__ main 7\nCM 0 0 0x12 0 1 -\nW 0 0 0x12 1 2 -\nY 0 0 0x12 2 3 -\n"
    "D 0 0 0x12 3 4 -\nR 0 0 0x12 4 5 -\nIP 0 0 0x12 5 6 -\nIP$ 40 0 0x14 0 7 -\n__END_ROUTINE__\n.end\n";

std::string program()
{
    const std::string post = routine("post", param(0) + num(1) + call("ipcall", in_ICSET_MODIFIED, 2),
                                     str(" ") + number_text(param(1)) + str(" [") + text_param(3) + str("]"), 5);
    const std::string pre = routine("pre", "", str(" ") + number_text(param(1)), 2);
    const std::string escape = routine("escape", "", "", 0);
    return form_main() + post + pre + escape + main_symbols + symbols("post") + symbols("pre") + symbols("escape");
}

// Installs text as the site's program name.
void install(const std::string &name, const std::string &text)
{
    lumba_test::zasm(text, "/usr/local/oska/apps/unit0/" + name);
}

std::string fresh(const std::string &path)
{
    std::remove(path.c_str());
    return path;
}

std::vector<std::string> run_argv(const std::string &name, std::vector<std::string> options)
{
    options.insert(options.begin(), LUMBA_RUN);
    options.insert(options.end(), {"-v", "0", name, "0"});
    return options;
}

// lumba_run running the installed program name (with options before "-v 0": by default its own
// debug level, -w 0) on an X server of its own, its output in the site's <name>.out; the user has
// found the form's window.
struct FormRun {
    explicit FormRun(const std::string &name, const std::vector<std::string> &options = {"-w", "0"})
        : out(fresh(site_root() + "/" + name + ".out")), run(run_argv(name, options), x.gui_env(), out),
          user(x.display()), form(user.search("^Keys form$"))
    {}
    // Until the program has logged "form up": its form shown, the focus set.
    bool up() const { return lumba_test::wait_for_log_line(out, "B form up"); }
    std::string log() const { return read_all(out); }

    lumba_test::Xvfb x;
    const std::string out;
    lumba_test::GuiChild run;
    const lumba_test::Xdotool user;
    const std::string form;
};

// Routines 1 post (logging its field and IP$), 2 pre and 3 escape, with main's symbols and theirs.
std::string logging_routines()
{
    return routine("post", "", str(" ") + number_text(param(1)) + str(" [") + text_param(3) + str("]"), 5) +
           routine("pre", "", str(" ") + number_text(param(1)), 2) + routine("escape", "", "", 0) + main_symbols +
           symbols("post") + symbols("pre") + symbols("escape");
}

// A code field masked to four digits, a dash and two capitals, then a name field, with those
// routines; the focus on the code.
std::string masked_form()
{
    const std::string fields =
        field(1, "Code", 3, "^[0-9]{4}-[A-Z]{2}$", "Four digits, a dash, two capitals") + field(2, "Name", 3);
    return form_main(1, 2, 3, fields, 1) + logging_routines();
}

// The user types a code the mask refuses, and Return: the mask's message.
std::string refused_code(const FormRun &f)
{
    f.user.focus(f.form);
    f.user.type("AB");
    f.user.key({"Return"});
    return f.user.search("main");
}

}  // namespace

TEST(KeysRun, AUserGoesThroughAFormWithKeysAndLeavesIt)
{
    install("keys", program());
    FormRun f("keys", {});
    ASSERT_TRUE(f.up()) << f.log();
    // Each step: keys on the form, then the log line its last routine writes.
    auto step = [&](const std::vector<std::string> &keys, const std::string &line) {
        f.user.focus(f.form);
        f.user.key(keys);
        ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, "B " + line)) << f.log();
    };
    f.user.focus(f.form);
    f.user.type("abc");
    step({"Tab"}, "3 pre 2");
    // Back onto the key field in change mode: the discard question, "_No" (the second button)
    // keeps the focus on field 2 and reruns its Pre_Focus.
    f.user.focus(f.form);
    f.user.key({"shift+Tab"});
    std::string question = f.user.search("[0-9]-main:");
    f.user.focus(question);
    f.user.key({"Tab", "Return"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, "B 5 pre 2")) << f.log();
    step({"Return"}, "7 pre 3");
    step({"F8"}, "9 pre 2");
    // Escape on the modified form asks again; "_Yes" (the first) lets the Escape routine close it.
    f.user.focus(f.form);
    f.user.key({"Escape"});
    question = f.user.search("[0-9]-main:");
    f.user.focus(question);
    f.user.key({"Return"});
    EXPECT_EQ(f.run.wait(), 0) << f.log();
    // ICSET_FOCUS ran the first field's Pre_Focus before the form was up.
    const std::vector<std::string> expected = {
        "1 pre 1",     "form up", "2 post 1 [abc]", "3 pre 2", "4 post 2 []", "5 pre 2",
        "6 post 2 []", "7 pre 3", "8 pre 3",        "9 pre 2", "10 escape",   "main loop done",
    };
    EXPECT_EQ(program_lines(f.log()), expected) << f.log();
}

// The window's close button while a routine that turns the main loop runs on the form: from
// ICSET_FOCUS before the main loop (its Pre_Focus), and inside an event (Tab's Post_Focus). The
// close waits until the routine has returned, then takes the Escape road, and the run ends
// cleanly (no freed form under the routine).
TEST(KeysRun, TheCloseButtonWaitsForTheRoutineThatRunsOnTheForm)
{
    // waits (cm, ind, IP, IP$): logs "waiting", then turns the main loop (IGTK_MAIN_ITERATION, SLEEP
    // 1) until the test's file go-on exists, and logs "<count> waits <ind>"; answers 1.
    const std::string go_on = site_root() + "/go-on";
    const std::string wait = log_line(str("waiting"), 1) + "waittop:\n" + call("ipcall", in_IGTK_MAIN_ITERATION, 0) +
                             str(go_on) + num(1) + call("ifcallr", in_IFEXISTS, 2) + "jumpz l:waitmore\n" +
                             "jump l:waitdone\nwaitmore:\n" + num(1) + call("ipcall", in_SLEEP, 1) +
                             "jump l:waittop\nwaitdone:\n";
    const std::string routines = routine("post", "", str(" ") + number_text(param(1)), 2) +
                                 routine("pre", "", str(" ") + number_text(param(1)), 2) +
                                 routine("escape", "", "", 0) +
                                 routine("waits", wait, str(" ") + number_text(param(1)), 2) + main_symbols +
                                 symbols("post") + symbols("pre") + symbols("escape") + symbols("waits");
    struct Case {
        const char *what;
        int post, pre;                  // the routines attached for Post_Focus and Pre_Focus
        std::vector<std::string> keys;  // what the user presses before the routine runs
        std::vector<std::string> lines;
    } cases[] = {
        {"Pre_Focus from ICSET_FOCUS", 1, 4, {}, {"waiting", "1 waits 1", "form up", "2 escape", "main loop done"}},
        {"Post_Focus from Tab",
         4,
         2,
         {"a", "Tab"},
         {"1 pre 1", "form up", "waiting", "2 waits 1", "3 pre 2", "4 escape", "main loop done"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        install("closer", form_main(c.post, c.pre) + routines);
        std::remove(go_on.c_str());
        FormRun f("closer");
        if (!c.keys.empty()) {
            ASSERT_TRUE(f.up()) << f.log();
            f.user.focus(f.form);
            f.user.key(c.keys);
        }
        ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, "B waiting")) << f.log();
        f.user.close_window(f.form);
        // The close came while the routine ran; then the routine may end.
        EXPECT_TRUE(lumba_test::wait_for_log_line(f.out, "Close request of Control Matrix")) << f.log();
        std::ofstream(go_on) << "go on\n";
        EXPECT_EQ(f.run.wait(), 0) << f.log();
        const std::string all = f.log();
        EXPECT_EQ(all.find("AddressSanitizer"), std::string::npos) << all;
        EXPECT_EQ(program_lines(all), c.lines) << all;
    }
}

// Another X client destroys the form's window (a window manager, or `xdotool windowclose`): the
// run takes it as the window's close, so the program's Escape routine runs and the run ends
// through its own exit (its COMMON object removed), where GDK would have aborted on its own
// assertion or ended the process at the next X error about the window. An error about the window
// that GDK meets inside a wait of its own before the destruction is known still ends the run, but
// through its exit, with the line of a lost display.
TEST(KeysRun, AWindowAnotherClientDestroysTakesTheEscapeRoad)
{
    const std::string routines = routine("post", "", str(" ") + number_text(param(1)), 2) +
                                 routine("pre", "", str(" ") + number_text(param(1)), 2) +
                                 routine("escape", "", "", 0) + main_symbols + symbols("post") + symbols("pre") +
                                 symbols("escape");
    install("destroyed", form_main() + routines);
    FormRun f("destroyed");
    ASSERT_TRUE(f.up()) << f.log();
    const std::string common =
        "/dev/shm/oska_" + std::string(getpwuid(geteuid())->pw_name) + "_" + std::to_string(f.run.pid());
    EXPECT_TRUE(std::ifstream(common).good()) << common;
    f.user.run({"windowclose", f.form});
    const int status = f.run.wait();
    const std::string all = f.log();
    for (const char *fault :
         {"assertion", "Bail out", "Caught signal", "E R R O R", "X Window System error", "display connection lost"})
        EXPECT_EQ(all.find(fault), std::string::npos) << fault << "\n" << all;
    EXPECT_FALSE(std::ifstream(common).good()) << common;
    EXPECT_EQ(status, 0) << all;
    EXPECT_EQ(program_lines(all), (std::vector<std::string>{"1 pre 1", "form up", "2 escape", "main loop done"}))
        << all;
}

// The same with an Escape routine that answers false: it cannot keep a window the X server has
// destroyed, which is closed as a forced close, so the run ends through its own exit instead of
// living on with no window and its COMMON held until a signal.
TEST(KeysRun, AFalseEscapeAnswerKeepsNoWindowTheServerDestroyed)
{
    std::string escape = routine("escape", "", "", 0);
    escape.replace(escape.rfind(num(1) + "exitv\n"), num(1).size() + 6, num(0) + "exitv\n");
    const std::string routines = routine("post", "", str(" ") + number_text(param(1)), 2) +
                                 routine("pre", "", str(" ") + number_text(param(1)), 2) + escape + main_symbols +
                                 symbols("post") + symbols("pre") + symbols("escape");
    install("kept", form_main() + routines);
    FormRun f("kept");
    ASSERT_TRUE(f.up()) << f.log();
    const std::string common =
        "/dev/shm/oska_" + std::string(getpwuid(geteuid())->pw_name) + "_" + std::to_string(f.run.pid());
    f.user.run({"windowclose", f.form});
    const int status = f.run.wait(lumba_test::WAIT_MS);
    const std::string all = f.log();
    EXPECT_NE(all.find("destroyed by the X server: closed though the Escape routine kept it"), std::string::npos)
        << all;
    EXPECT_EQ(all.find("X Window System error"), std::string::npos) << all;
    EXPECT_EQ(status, 0) << all;
    EXPECT_EQ(program_lines(all), (std::vector<std::string>{"1 pre 1", "form up", "2 escape", "main loop done"}))
        << all;
    EXPECT_FALSE(std::ifstream(common).good()) << common;
}

// A date typed digit by digit through the X server, as a user types (a quarter of a second apart):
// each digit goes where the cursor stands and moves it on, over the slashes, and the field's
// routine gets the whole date.
TEST(KeysRun, ADateTypedDigitByDigitFillsTheMask)
{
    install("dater", form_main(1, 2, 3, field(1, "Code", 3) + date_field(2, "When", 3), 2) + logging_routines());
    FormRun f("dater");
    ASSERT_TRUE(f.up()) << f.log();
    f.user.focus(f.form);
    f.user.run({"type", "--delay", "250", "01022024"});
    // The screen as the user sees it, for a look (ImageMagick's import of the X server's root).
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"))
        std::system(("import -display " + f.x.display() + " -window root " + dir + "/date_typed.png").c_str());
    f.user.key({"Tab"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, " post 2 [")) << f.log();
    const std::string all = f.log();
    const std::vector<std::string> lines = program_lines(all);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 post 2 [2024-02-01]"), lines.end()) << all;
    EXPECT_EQ(all.find("Year must be greater"), std::string::npos) << all;
}

// A value the field's mask refuses leaves the whole text selected: what the user types next
// replaces it (not goes in front of it).
TEST(KeysRun, AfterARefusedMaskTheNextTypingReplacesTheText)
{
    install("masked", masked_form());
    FormRun f("masked");
    ASSERT_TRUE(f.up()) << f.log();
    const std::string warning = refused_code(f);
    f.user.focus(warning);
    f.user.key({"Return"});
    f.user.focus(f.form);
    f.user.type("1212-AB");
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"))
        std::system(("import -display " + f.x.display() + " -window root " + dir + "/mask_retyped.png").c_str());
    f.user.key({"Return"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, " post 1 [")) << f.log();
    const std::string all = f.log();
    const std::vector<std::string> lines = program_lines(all);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 post 1 [1212-AB]"), lines.end()) << all;
}

// A Post_Focus routine that CHAINs: the routine returns to the event and the program below it goes
// on, so its program cannot be replaced; the run stops at once with a message naming the routine
// (it went on in the chained program inside the event, and the next event stopped it with "Routine
// chainer is being recursively called!").
TEST(KeysRun, ChainInAFormRoutineStopsTheRunNamingTheRoutine)
{
    const std::string chainer = routine("chainer", str("second") + call("ipcall", in_CHAIN, 1), "", 0);
    const std::string routines = chainer + routine("pre", "", str(" ") + number_text(param(1)), 2) +
                                 routine("escape", "", "", 0) + main_symbols + symbols("chainer") + symbols("pre") +
                                 symbols("escape");
    install("chainer", form_main() + routines);
    install("second", ".proc r:main I:0 I:0 I:0 I:0 I:0 I:0\nsrcline I:1 I:0\n" + log_line(str("second runs"), 1) +
                          "exit\nsymtab\n__ROUTINE__ main 0\n__END_ROUTINE__\n.end\n");
    FormRun f("chainer");
    ASSERT_TRUE(f.up()) << f.log();
    f.user.focus(f.form);
    f.user.type("a");
    f.user.key({"Tab"});
    EXPECT_TRUE(lumba_test::wait_for_log_line(
        f.out, "CHAIN to second not permitted in routine chainer, which runs from a window event"))
        << f.log();
    // The fatal report's message, answered.
    const std::string report = f.user.search("^chainer:");
    f.user.focus(report);
    f.user.key({"Return"});
    EXPECT_EQ(f.run.wait(), 1) << f.log();
    const std::string all = f.log();
    EXPECT_EQ(all.find("second runs"), std::string::npos) << all;
    EXPECT_EQ(all.find("recursively"), std::string::npos) << all;
}

// A clerk typing on when the mask's message comes up (the window manager's part, giving the
// message the keyboard, done by the test): the blank does not answer the message, which waits for
// Return (or keypad Enter, or Escape); then the keyboard goes back to the form by itself, with no
// window manager to hand it back, and the retyped text replaces the refused one.
TEST(KeysRun, AMessageIsNotAnsweredBySpaceAndTheKeyboardComesBack)
{
    install("spaced", masked_form());
    for (const char *answer : {"Return", "KP_Enter", "Escape"}) {
        SCOPED_TRACE(answer);
        FormRun f("spaced");
        ASSERT_TRUE(f.up()) << f.log();
        const std::string warning = refused_code(f);
        f.user.focus(warning);
        f.user.run({"type", "--delay", "5", " 12"});
        // Still up after the blank: the answer's key closes it.
        EXPECT_EQ(f.user.search("main"), warning);
        f.user.run({"key", answer});
        // The keyboard is back on the form's window once the message has gone.
        bool back = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lumba_test::WAIT_MS);
             !back && std::chrono::steady_clock::now() < until;)
            back = f.user.run({"getwindowfocus"}) == f.form + "\n";
        ASSERT_TRUE(back) << f.log();
        if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"))
            std::system(
                ("import -display " + f.x.display() + " -window root " + dir + "/message_answered.png").c_str());
        f.user.run({"type", "--delay", "5", "1212-AB"});
        f.user.key({"Return"});
        ASSERT_TRUE(lumba_test::wait_for_log_line(f.out, " post 1 [")) << f.log();
        const std::vector<std::string> lines = program_lines(f.log());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "2 post 1 [1212-AB]"), lines.end()) << f.log();
        f.user.focus(f.form);
        f.user.key({"Escape"});
        EXPECT_EQ(f.run.wait(), 0) << f.log();
    }
}

// ---- An amount typed over the one a number field holds ---------------------------------------------

// A clerk types an amount 20 ms after the key that enters its field, going back to it (Shift+Tab)
// and on to it (Tab) in turn, eight times each way. The field, between two text fields, holds the
// amount of the visit before, or one a routine printed into it (IGPRINT, from the Post_Focus of
// the field left): entering it selects its whole text, so the clerk's amount replaces it. Each of
// the field's Post_Focus runs gets the amount just typed, never that amount in front of the old.
struct Retyping {
    const char *type;  // of the amount
    bool printed;      // 1234.5 printed into it before each visit, else the clerk's amount left
};

void PrintTo(const Retyping &r, std::ostream *os) { *os << r.type << (r.printed ? " printed" : " typed"); }

class RetypedAmount : public testing::TestWithParam<Retyping> {};

TEST_P(RetypedAmount, ReplacesTheAmountTheFieldHolds)
{
    const Retyping c = GetParam();
    enum { CODE = 1, AMOUNT, TOWN };
    const int standard = 3;  // Tab Sequence Type
    // refill (cm, ind, IP, IP$): counts and logs as pre does, then prints 1234.5 into the amount.
    const std::string refill =
        routine("refill", param(0) + str("entry") + num(AMOUNT) + num("1234.5") + call("ipcall", in_IGPRINT, 4),
                str(" ") + number_text(param(1)), 2);
    const std::string routines =
        routine("post", "", str(" ") + number_text(param(1)) + str(" [") + text_param(3) + str("]"), 5) +
        routine("pre", "", str(" ") + number_text(param(1)), 2) + routine("escape", "", "", 0) + refill + main_symbols +
        symbols("post") + symbols("pre") + symbols("escape") + symbols("refill");
    std::string fields = field(CODE, "Code", standard) + typed_field(AMOUNT, "Amount", standard, str(c.type), 7, 12) +
                         field(TOWN, "Town", standard);
    if (c.printed)
        for (int beside : {CODE, TOWN}) fields += attach("Post_Focus", 4, beside) + attach("Pre_Focus", 2, beside);
    install("amounts", form_main(1, 2, 3, fields, TOWN) + routines);
    FormRun f("amounts");
    ASSERT_TRUE(f.up()) << f.log();
    f.user.focus(f.form);

    // Each visit starts on the town: back to the amount, or on through the code to it, eight times
    // each way. Where the field keeps the clerk's amounts they alternate, so that it always holds
    // the other one.
    struct Visit {
        bool back;
        std::string amount;
    };
    std::vector<Visit> visits;
    for (int round = 0; round < (c.printed ? 8 : 4); ++round)
        for (bool back : {true, false})
            for (const char *amount : {"1234.50", "15"})
                if (!c.printed || amount == std::string("15")) visits.push_back({back, amount});
    const std::string picture = std::string("/amount_retyped_") + (c.printed ? "printed_" : "typed_") +
                                (c.type[1] == ',' ? "commas" : "plain") + ".png";
    const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR");
    for (std::size_t i = 0; i < visits.size(); ++i) {
        std::vector<std::string> keys = {"key", "--delay", "20"};
        keys.insert(keys.end(), visits[i].back ? 1 : 2, visits[i].back ? "shift+Tab" : "Tab");
        for (char ch : visits[i].amount) keys.push_back(ch == '.' ? "period" : std::string(1, ch));
        // The form as the clerk sees it before leaving the amount, once.
        const bool look = dir && i == 1;
        if (!look) keys.push_back("Tab");
        f.user.run(keys);
        if (look) {
            std::system(("import -display " + f.x.display() + " -window " + f.form + " " + dir + picture).c_str());
            f.user.key({"Tab"});
        }
        ASSERT_TRUE(lumba_test::wait_for_log_lines(f.out, " post 2 [", static_cast<int>(i + 1))) << f.log();
    }
    f.user.key({"Escape"});
    EXPECT_EQ(f.run.wait(), 0) << f.log();

    std::vector<std::string> posted, expected;
    for (const std::string &line : program_lines(f.log()))
        if (const std::size_t at = line.find(" post 2 ["); at != std::string::npos)
            posted.push_back(line.substr(at + 9, line.size() - at - 10));
    for (const Visit &v : visits) expected.push_back(v.amount == "15" ? "15.00" : v.amount);
    EXPECT_EQ(posted, expected) << f.log();
}

INSTANTIATE_TEST_SUITE_P(Amounts, RetypedAmount,
                         testing::Values(Retyping{"n2", false}, Retyping{"n,2", false}, Retyping{"n2", true},
                                         Retyping{"n,2", true}),
                         [](const testing::TestParamInfo<Retyping> &i) {
                             return std::string(i.param.type[1] == ',' ? "Commas" : "Plain") +
                                    (i.param.printed ? "Printed" : "Typed");
                         });
