// The test intrinsics of the interpreter context tests (contexts_fixture.h).
#include "contexts_fixture.h"

#include <algorithm>

#include "test_intrinsics.h"

namespace contexts_test {

namespace {

// Holds the function value of the last callback the test main loop delivered.
Stack last_result;

// Raised as a trappable error, so an untrapped one ends only the callback's run, and its text
// shows in the error output.
void test_abort(int, int) { Xerror(TRAPPABLE_ERROR, "test error"); }

// IMLOG_PUSH_STATS: notes what it sees of the running context.
void view_child(int, int)
{
    const Interp_t *c = Minterp;
    // ARGV's text spans both dimensions: for example, 3 entries of 8 characters read as 24. The
    // product is widened before multiplying.
    const std::size_t argv_size = std::size_t{c->ARGV.s_dims[0]} * c->ARGV.s_dims[1];
    child_views.push_back({Minterp,
                           c->origin_name,
                           c->program_name,
                           c->ARGV.s_c.C_S ? std::string(c->ARGV.s_c.C_S, argv_size) : std::string("(none)"),
                           c->previous,
                           c->keyset,
                           c->ARGC,
                           {c->ARGV.s_dims[0], c->ARGV.s_dims[1]},
                           c->ARGV.length,
                           c->current_application});
}

// ICCALL_FUN(name, args...): the main loop delivering one event.
void test_main_loop(int nargs, int last)
{
    // The first argument names the routine, so a call with no arguments has nothing to call back.
    if (nargs < 1) throw lumba_test::AbortError("unexpected statement intrinsic");
    // The arguments are the top nargs entries, with the last on top. For example, with nargs 3 and
    // last 9, the name is Stk[7] and the routine gets Stk[8] and Stk[9].
    const Stack &n = Stk[last - nargs + 1];
    const std::string name(n.s_c.C_S, n.length);
    std::vector<Stack> args(Stk + last - nargs + 2, Stk + last + 1);
    // ib_callback_depth counts the callbacks already running, so a first-level callback records 1
    // and a nested one records 2.
    deepest_callback = std::max(deepest_callback, ib_callback_depth + 1);
    invoke_basic_callback_routine(name.c_str(), args.data(), nargs - 1, current_application, Minterp);
    last_result = fn_value;
}

// IMLOG_POP_STATS(name): the destroy handler of a window the named program made.
void unload(int nargs, int last)
{
    if (nargs != 1) throw lumba_test::AbortError("unexpected statement intrinsic");
    const Stack &n = Stk[last];
    DelApplication(std::string(n.s_c.C_S, n.length).c_str(), nullptr);
    std::string names;
    // Records the applications still loaded, space-separated in list order, such as "prog__A
    // mid__A kid__A".
    for (Application_t *ap = applications; ap; ap = ap->next) names += std::string(names.empty() ? "" : " ") + ap->name;
    left_after_unloads.push_back(names);
}

// Registered at static initialisation, in place of the run-time's handlers for these four
// statement intrinsics.
const auto *test_intrinsics = lumba_test::add_test_intrinsics({.statement = {{in_ABORT, test_abort},
                                                                             {in_ICCALL_FUN, test_main_loop},
                                                                             {in_IMLOG_PUSH_STATS, view_child},
                                                                             {in_IMLOG_POP_STATS, unload}}});

}  // namespace

}  // namespace contexts_test
