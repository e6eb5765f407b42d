// The callback runner in-process, driven as the forms engine drives it: directly from C++, and
// from inside a running program through a test intrinsic standing in for a GUI main loop.
#include <cstring>
#include <string>
#include <vector>

#include "common_block.h"
#include "contexts_fixture.h"

using namespace contexts_test;

namespace {

// The state a callback must leave as it found it.
struct Snapshot {
    Interp_t *minterp;
    Stack *stk;
    int sp, depth, cur_routine, gosub_ptr, new_routine, argcount, exit_stat, line, yylineno;
    const char *rname;
    Application_t *application;
    Routine *routines;
    TrapVector *error_trap;
    std::string exit_string;

    static Snapshot take()
    {
        return {::Minterp,
                ::Stk,
                ::sp,
                ::depth,
                ::cur_routine,
                ::gosub_ptr,
                ::new_routine,
                ::argcount,
                ::EXIT_STAT,
                ::src_line_number,
                ::yylineno,
                ::Rname,
                ::current_application,
                ::routines,
                ::ERROR_TRAP,
                ::EXIT_STRING};
    }
    void expect_same() const
    {
        Snapshot now = take();
        EXPECT_EQ(now.minterp, minterp);
        EXPECT_EQ(now.stk, stk);
        EXPECT_EQ(now.sp, sp);
        EXPECT_EQ(now.depth, depth);
        EXPECT_EQ(now.cur_routine, cur_routine);
        EXPECT_EQ(now.gosub_ptr, gosub_ptr);
        EXPECT_EQ(now.new_routine, new_routine);
        EXPECT_EQ(now.argcount, argcount);
        EXPECT_EQ(now.exit_stat, exit_stat);
        EXPECT_EQ(now.exit_string, exit_string);
        EXPECT_EQ(now.line, line);
        EXPECT_EQ(now.yylineno, yylineno);
        EXPECT_EQ(now.rname, rname);
        EXPECT_EQ(now.application, application);
        EXPECT_EQ(now.routines, routines);
        EXPECT_EQ(now.error_trap, error_trap);
        EXPECT_EQ(ib_callback_depth, 0);
    }
};

}  // namespace

TEST_F(CallbackTest, FunctionResultInFnValueAndStateUnchanged)
{
    dec_t two = dec("2"), three = dec("3");
    const Snapshot before = Snapshot::take();
    ASSERT_EQ(call("add", {number_entry(&two), number_entry(&three)}), "");
    EXPECT_EQ(fn_value.s_t, real);
    EXPECT_TRUE(same(*fn_value.s_c.C_N, "5")) << text_of(*fn_value.s_c.C_N);
    before.expect_same();

    // A function that calls another routine, twice over: the routines' flags were cleared.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(call("twice", {number_entry(&three)}), "");
        EXPECT_TRUE(same(*fn_value.s_c.C_N, "6")) << text_of(*fn_value.s_c.C_N);
        before.expect_same();
    }
}

TEST_F(CallbackTest, StringArgumentsStayTheCallers)
{
    // An owned text, as the forms engine's per-call copy holds: the routine reads it, the nested
    // run never frees it, and the result text is handed over in fn_value.
    Stack s{};
    s.s_t = string;
    s.s_c.C_S = Strcpy("Bob");
    s.length = s.s_dims[0] = 3;
    const Snapshot before = Snapshot::take();
    ASSERT_EQ(call("greet", {s}), "");
    ASSERT_EQ(fn_value.s_t, string);
    EXPECT_EQ(std::string(fn_value.s_c.C_S, fn_value.length), "hi Bob");
    EXPECT_STREQ(s.s_c.C_S, "Bob");
    before.expect_same();
    DPS_FREE(fn_value.s_c.C_S);

    // A string parameter stored into changes the caller's text in place.
    char field[8] = "abcdef";
    Stack v{};
    v.s_t = string;
    v.s_c.C_S = field;
    v.flags = stk_ref;
    v.length = 6;
    v.s_dims[0] = 6;
    ASSERT_EQ(call("name", {v}), "");
    EXPECT_STREQ(field, "Zed");
    before.expect_same();
    sfree(s.s_c.C_S);
}

TEST_F(CallbackTest, ProcedureLeavingByExitReturnsToTheCaller)
{
    dec_t x = dec("1");
    const Snapshot before = Snapshot::take();
    ASSERT_EQ(call("set", {number_entry(&x)}), "");
    EXPECT_TRUE(same(x, "42")) << text_of(x);
    // exit gives the procedure's function value 0, and nothing of the interrupted run moved:
    // the context was not left, the depth and gosubs are as they were.
    EXPECT_EQ(fn_value.s_t, real);
    EXPECT_TRUE(same(*fn_value.s_c.C_N, "0"));
    before.expect_same();
    EXPECT_EQ(context->previous, nullptr);
    EXPECT_EQ(context->Stk, Stk);
    EXPECT_EQ(last_ap_delete_ok, 0);
}

TEST_F(CallbackTest, RefusedCalls)
{
    dec_t one = dec("1");
    const Snapshot before = Snapshot::take();
    EXPECT_EQ(call("nosuch", {}), "callback nosuch not found");
    before.expect_same();
    EXPECT_EQ(call("add", {number_entry(&one)}), "Routine add called with wrong number of arguments");
    before.expect_same();
    // The routine the interrupted run is in is still running.
    context->routines[0].executing = 1;
    EXPECT_EQ(call("main", {}), "Routine main is being recursively called!");
    context->routines[0].executing = 0;
    before.expect_same();
    std::string assertion =
        lumba_test::abort_text([&] { invoke_basic_callback_routine("add", nullptr, 0, nullptr, context); });
    EXPECT_NE(assertion.find(": ap != NULL"), std::string::npos) << assertion;
    has_signal = 0;
    before.expect_same();
}

TEST_F(CallbackTest, CallbackInAnExecuteChildNeverRunsTheParent)
{
    // The callbacks' context is made a child of a parent whose code, continued, would declare
    // COMMON.
    Interp_t *parent = nullptr;
    ASSERT_EQ(load_object(assemble(routine("main") + COMMON + "exit\n", "parent.obj"), &parent), "");
    context->previous = parent;
    parent->npc = parent->code[0] + 8;  // the COMMON declaration after the routine start
    dec_t x = dec("1");
    const Snapshot before = Snapshot::take();
    ASSERT_EQ(call("set", {number_entry(&x)}), "");
    EXPECT_TRUE(same(x, "42"));
    before.expect_same();
    EXPECT_EQ(context->previous, parent);
    EXPECT_EQ(Common_variables, nullptr);  // the parent's code never ran
}

// ---- Callbacks from a running program ---------------------------------------------------------

TEST_F(ContextTest, NestedCallbacksFromARunningProgram)
{
    // main: X = 3; the main loop calls cb1(X); cell 2 = twice(X) afterwards.
    // cb1(x): cell 1 = x * 10, then the main loop (nested) calls cb2, then x = x + 1.
    // cb2: cell 3 = 7; leaves by exit.
    Outcome o =
        run(routine("main") + COMMON + num("3") + "storrd I:0 I:1 I:0 I:0 I:0\n" +
            event("cb1", "loadrad I:0 I:1 I:0 I:0 I:0\n", 1) + "loadrad I:0 I:1 I:0 I:0 I:0\n" +
            "fcallr r:twice I:1\n" + to_cell(2) + "exit\n" + routine("cb1", 1) + "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" +
            num("10") + "mul\n" + to_cell(1) + event("cb2") + "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" + num("1") + "add\n" +
            "storri I:0 I:0 I:1 I:0 I:0 I:0\nexit\n" + parameters("cb1", "n") + routine("cb2") + num("7") + to_cell(3) +
            "exit\n" + routine("twice", 1, ".nfunc") + "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" + num("2") + "mul\nexitv\n" +
            parameters("twice", "n"));
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(same(cell(1), "30")) << text_of(cell(1));
    EXPECT_TRUE(same(cell(3), "7")) << text_of(cell(3));
    EXPECT_TRUE(same(cell(2), "8")) << text_of(cell(2));  // X became 4 through the callback
    EXPECT_EQ(deepest_callback, 2);
    EXPECT_EQ(ib_callback_depth, 0);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(sp, -1);
}

TEST_F(ContextTest, CallbackEndingInAnUntrappedErrorReturnsToTheProgram)
{
    // The error ends the callback's run only; the program goes on and ends with status 1.
    Outcome o = run(routine("main") + COMMON + event("cb") + num("1") + to_cell(0) + "exit\n" + routine("cb") +
                    test_error + UNREACHABLE);
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_TRUE(same(cell(0), "1"));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("test error"), std::string::npos);
}

TEST_F(ContextTest, CallbackInAnExecuteChild)
{
    // The child's main loop calls back its own routine, which leaves by exit: the child goes on
    // after the event, and the parent after EXECUTE, each once.
    install("unit0/kid", routine("main") + COMMON + event("cb") + add_to_cell(2, "1") + "exit\n" + routine("cb") +
                             add_to_cell(1, "1") + "exit\n");
    Outcome o = run(routine("main") + COMMON + num("5") + to_cell(0) + execute_call("kid", "0") + to_cell(0) +
                    add_to_cell(3, "1") + "exit\n");
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_TRUE(same(cell(0), "0")) << text_of(cell(0));
    EXPECT_TRUE(same(cell(1), "1")) << text_of(cell(1));
    EXPECT_TRUE(same(cell(2), "1")) << text_of(cell(2));
    EXPECT_TRUE(same(cell(3), "1")) << text_of(cell(3));
    EXPECT_EQ(o.status, 0);
}

// A program still in use is never unloaded by name (as the destroy handler of a window it made
// unloads it): not while its code runs, nor while it waits for a program it executed, nor while a
// callback has interrupted its run or one it waits for. prog executes mid, mid executes kid, and
// kid (or a routine of kid's that its main loop calls back) unloads one of them; each goes on,
// and goes once it has ended.
TEST_F(ContextTest, AProgramInUseIsNotUnloaded)
{
    const std::string mid =
        routine("main") + COMMON + execute_call("kid", "0") + to_cell(0) + add_to_cell(2, "1") + "exit\n";
    struct Case {
        const char *what;
        std::string kid;
    } cases[] = {
        {"the program that runs", unload_call("kid__A") + add_to_cell(1, "1") + "exit\n"},
        {"a program waiting for the one it executed", unload_call("mid__A") + add_to_cell(1, "1") + "exit\n"},
        {"a program waiting, from a callback of the one it executed",
         event("cb") + add_to_cell(1, "1") + "exit\n" + routine("cb") + unload_call("mid__A") + "exit\n"},
    };
    install("unit0/mid", mid);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        left_after_unloads.clear();
        install("unit0/kid", routine("main") + COMMON + c.kid);
        Outcome o =
            run(routine("main") + COMMON + num("5") + to_cell(0) + execute_call("mid", "0") + to_cell(0) + "exit\n");
        ASSERT_EQ(o.abort, "") << o.err;
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(left_after_unloads, std::vector<std::string>{"prog__A mid__A kid__A"});
        EXPECT_TRUE(same(cell(0), "0")) << text_of(cell(0));
        EXPECT_TRUE(same(cell(1), "1")) << text_of(cell(1));  // kid went on
        EXPECT_TRUE(same(cell(2), "1")) << text_of(cell(2));  // and mid after it
        // Both went when they ended.
        EXPECT_EQ(FindApplication("mid__A"), nullptr);
        EXPECT_EQ(FindApplication("kid__A"), nullptr);
        release_common_block();
        delete_all_applications();
    }
}

// A routine's program stays while the routine runs, even when it follows a program unloaded by
// name meanwhile (a successor busy only with an external program goes along). The routine runs in
// the context of the first program, as a form's routine runs in the context it was attached in.
TEST_F(ContextTest, AProgramRunningARoutineStaysWhenTheOneBeforeItGoes)
{
    Interp_t *first = nullptr;
    ASSERT_EQ(load_object(assemble(routine("main") + "exit\n", "first.obj"), &first), "");
    ASSERT_EQ(load_object(assemble(routine("main") + "exit\n", "before.obj")), "");
    const std::string own_text = routine("main") + "exit\n" + routine("cb") + unload_call("before__A") + "exit\n";
    ASSERT_EQ(load_object(assemble(own_text, "own.obj")), "");
    Application_t *own = FindApplication("own__A");
    ASSERT_NE(own, nullptr);
    ++own->busy;  // an external program it started runs too
    testing::internal::CaptureStderr();
    const std::string stop =
        lumba_test::abort_text([&] { invoke_basic_callback_routine("cb", nullptr, 0, own, first); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop, "");
    EXPECT_EQ(left_after_unloads, std::vector<std::string>{"first__A own__A"});
    ASSERT_EQ(FindApplication("own__A"), own);
    EXPECT_EQ(own->running, 0);
    EXPECT_EQ(Minterp, nullptr);
    --own->busy;
}

TEST_F(ContextTest, RoutineNamesOfTheRunningProgram)
{
    EXPECT_STREQ(CurrentRoutineName(), "UNK");
    src_line_number = 12;
    EXPECT_STREQ(ProgramPoint(), "12-UNK:");
    EXPECT_EQ(copy_cur_routine_aname(), nullptr);

    Interp_t *c = nullptr;
    ASSERT_EQ(load_text(routine("main") + "exit\n" + routine("f") + "exit\n", &c), "");
    push_interpreter(c, nullptr, "");
    cur_routine = 1;
    EXPECT_STREQ(CurrentRoutineName(), "f");
    EXPECT_STREQ(ProgramPoint(), "12-f:");
    char *name = copy_cur_routine_aname();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "f@prog__A");
    sfree(name);
    // set_application_context makes an application current by itself.
    routines = nullptr;
    current_application = nullptr;
    set_application_context(FindApplication("prog__A"));
    EXPECT_STREQ(Program_name, "prog__A");
    EXPECT_EQ(loaded_routines, 1);
    EXPECT_STREQ(Rname, "f");
    EXPECT_EQ(code[1], c->code[1]);
    current_application = nullptr;
    cur_routine = 0;
    routines = nullptr;
    name = copy_cur_routine_aname();
    EXPECT_EQ(name, nullptr);
    Minterp = nullptr;
}
