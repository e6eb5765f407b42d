// What the interpreter context tests share (contexts_test.cpp: EXECUTE and CHAIN;
// callbacks_test.cpp: the callback runner; context_globals_test.cpp: the context globals): the
// test intrinsics that stand in for the run-time's and what they saw (contexts_fixture.cpp), the
// test programs' pieces, and the fixtures.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gstdio.h>

#include "contexts.h"
#include "exec_fixture.h"
#include "intrinsics.h"
#include "program_text.h"
#include "softkeys.h"

namespace contexts_test {

// Test intrinsics in place of the run-time's (contexts_fixture.cpp): ABORT raises the trappable
// error; ICCALL_FUN stands for a GUI main loop that delivers one event: its first argument names
// the routine to call back, the others are copied as the routine's arguments, as the forms engine
// copies an attached routine's parameters. The deepest callback it made:
inline int deepest_callback;

// What IMLOG_PUSH_STATS saw of the running context: ended children are freed, so a test looks at
// a child while it runs.
struct ChildView {
    Interp_t *context;
    std::string origin, program, argv;
    Interp_t *previous;
    KeySet_t *keyset;
    int argc;
    std::uint32_t dims[2], length;
    Application_t *application;
};
inline std::vector<ChildView> child_views;

// IMLOG_POP_STATS(name) stands for the destroy handler of a window the named program made: it
// unloads that application by name, and notes the applications left.
inline std::vector<std::string> left_after_unloads;

using lumba_test::dec;
using lumba_test::from_cell;
using lumba_test::num;
using lumba_test::str;
using lumba_test::to_cell;
inline std::string add_to_cell(int i, const std::string &v) { return from_cell(i) + num(v) + "add\n" + to_cell(i); }
inline constexpr const char *COMMON = ".common I:8 I:0\n";

inline std::string routine(const std::string &name, int params = 0, const char *kind = ".proc", int chars = 0)
{
    return std::string(kind) + " r:" + name + " I:0 I:0 I:2 I:" + std::to_string(chars) +
           " I:0 I:" + std::to_string(params) + "\n";
}

// Symbols of a routine's parameters: 'n' numeric, 's' string, in order.
inline std::string parameters(const std::string &name, const std::string &kinds)
{
    std::string t = "symtab\n__ROUTINE__ " + name + " " + std::to_string(kinds.size()) + "\n";
    for (std::size_t i = 0; i < kinds.size(); ++i)
        // A char first: GCC 12 at -O3 warns, wrongly, of an oversized copy in "x" + a temporary string.
        t += 'P' + std::to_string(i) + " 0 0 " + (kinds[i] == 's' ? "0x8014" : "0x8012") + " 0 " +
             std::to_string(i + 1) + " -\n";
    return t + "__END_ROUTINE__\n.end\n";
}

inline std::string execute_call(const std::string &name, const std::string &unit)
{
    return str(name) + num(unit) + "ifcallr I:" + std::to_string(in_EXECUTE) + " I:2\n";
}
inline std::string chain(const std::string &name, bool shared = false)
{
    return str(name, shared) + "ipcall I:" + std::to_string(in_CHAIN) + " I:1\n";
}
// The test main loop calling back routine name with the pushes as its arguments.
inline std::string event(const std::string &name, const std::string &pushes = "", int count = 0)
{
    return str(name) + pushes + "ipcall I:" + std::to_string(in_ICCALL_FUN) + " I:" + std::to_string(count + 1) + "\n";
}
inline const std::string test_error = str("x") + "ipcall I:" + std::to_string(in_ABORT) + " I:1\n";
inline std::string unload_call(const std::string &name)
{
    return str(name) + "ipcall I:" + std::to_string(in_IMLOG_POP_STATS) + " I:1\n";
}
// Reached only when control flow goes wrong: a fatal stop.
inline constexpr const char *UNREACHABLE = "return\n";

// A child that counts its runs in cell 1 and shows its context to the test.
inline const std::string counting_child =
    routine("main") + COMMON + add_to_cell(1, "1") + "ipcall I:" + std::to_string(in_IMLOG_PUSH_STATS) + " I:0\nexit\n";

// Routines a GUI would call back: add(a, b) = a + b; greet(s$) = "hi " + s$; set(x) stores 42
// into x and leaves by exit; name(s$) stores "Zed" into s$; twice(x) calls add(x, x).
inline const std::string callbacks =
    routine("main") + COMMON + "exit\n" + routine("add", 2, ".nfunc") +
    "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\nloadrvi I:1 I:0 I:1 I:0 I:0 I:0\nadd\nexitv\n" + parameters("add", "nn") +
    routine("greet", 1, ".sfunc") + str("hi ") + "loadsvi I:0 I:0 I:1 I:0 I:0 I:0\nscat I:2\nexitv\n" +
    parameters("greet", "s") + routine("set", 1) + num("42") + "storri I:0 I:0 I:1 I:0 I:0 I:0\nexit\n" +
    parameters("set", "n") + routine("name", 1) + str("Zed") + "storsi I:0 I:0 I:1 I:0 I:0 I:0 I:0 I:0\nexit\n" +
    parameters("name", "s") + routine("twice", 1, ".nfunc") +
    "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\nloadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" + "fcallr r:add I:2\nexitv\n" +
    parameters("twice", "n");

inline Stack number_entry(dec_t *value)
{
    Stack e{};
    e.s_t = real;
    e.s_c.C_N = value;
    e.flags = stk_ref;
    return e;
}

// Programs run from an applications directory of the test's own, with the units unit0 and unit1.
class ContextTest : public ExecTest {
protected:
    void SetUp() override
    {
        ExecTest::SetUp();
        apps = dir;
        apps_PATH = apps.data();
        for (const char *unit : {"/unit0", "/unit1"}) g_mkdir((dir + unit).c_str(), 0700);
        deepest_callback = 0;
        ib_callback_depth = 0;
        child_views.clear();
        left_after_unloads.clear();
    }

    void TearDown() override
    {
        for (const auto &f : files) g_unlink(f.c_str());
        for (const char *unit : {"/unit0", "/unit1"}) g_rmdir((dir + unit).c_str());
        ExecTest::TearDown();
        apps_PATH = nullptr;
    }

    // Assembles text as the program at relative (to the applications directory).
    void install(const std::string &relative, const std::string &text) { assemble(text, relative); }

    static Interp_t *context_of(const char *application)
    {
        Application_t *ap = FindApplication(application);
        return ap && ap->app ? ap->app->interp : nullptr;
    }

    std::string apps;
};

class CallbackTest : public ContextTest {
protected:
    // Loads the callback routines and makes their context current as a running program's, with
    // an interrupted run's state around: entries on the stack, a depth, gosubs, a line, an exit
    // status and text.
    void SetUp() override
    {
        ContextTest::SetUp();
        ASSERT_EQ(load_text(callbacks, &context), "");
        push_interpreter(context, nullptr, "");
        ap = current_application;
        Stk[0] = number_entry(&outer);
        Stk[1] = number_entry(&outer);
        sp = 1;
        depth = 3;
        gosub_ptr = 2;
        src_line_number = 77;
        yylineno = 12345;
        EXIT_STAT = 5;
        std::strcpy(EXIT_STRING, "before");
        new_routine = -1;
        argcount = 7;
    }

    void TearDown() override
    {
        Minterp = nullptr;
        ContextTest::TearDown();
    }

    std::string call(const char *name, std::vector<Stack> args)
    {
        return lumba_test::abort_text(
            [&] { invoke_basic_callback_routine(name, args.data(), static_cast<int>(args.size()), ap, context); });
    }

    Application_t *ap = nullptr;
    dec_t outer{};
};

}  // namespace contexts_test
