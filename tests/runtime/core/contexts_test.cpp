// Interpreter contexts in-process: EXECUTE of child programs and CHAIN into another program.
#include <string>
#include <vector>

#include "common_block.h"
#include "contexts_fixture.h"
#include "heap.h"

using namespace contexts_test;

TEST_F(ContextTest, ExecuteRunsAChildAndReturnsZero)
{
    install("unit0/hello", counting_child);
    Outcome o =
        run(routine("main") + COMMON + num("5") + to_cell(0) + num("5") + to_cell(2) + execute_call("hello", "0") +
            to_cell(0) + execute_call("hello", "0") + to_cell(2) + add_to_cell(3, "1") + "exit\n");
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(same(cell(0), "0")) << text_of(cell(0));
    EXPECT_TRUE(same(cell(2), "0")) << text_of(cell(2));
    EXPECT_TRUE(same(cell(1), "2")) << text_of(cell(1));  // the child ran twice
    EXPECT_TRUE(same(cell(3), "1")) << text_of(cell(3));  // the parent went on once
    // Each run is an application of its own, in a context of its own made by "execute"; each
    // goes when it ends, so the second run takes the first one's name again.
    ASSERT_EQ(child_views.size(), 2u);
    for (const ChildView &child : child_views) {
        EXPECT_NE(child.context, context);
        EXPECT_EQ(child.origin, "execute");
        EXPECT_EQ(child.program, "hello__A");
        EXPECT_EQ(child.previous, context);
        EXPECT_EQ(child.keyset, default_keyset());
        EXPECT_EQ(child.argc, 0);
        EXPECT_EQ(child.argv, "(none)");
    }
    EXPECT_EQ(FindApplication("hello__A"), nullptr);
    ASSERT_NE(applications, nullptr);
    EXPECT_EQ(applications->next, nullptr);  // the parent's alone
    EXPECT_EQ(Minterp, nullptr);
    EXPECT_EQ(depth, 0);
}

TEST_F(ContextTest, ChildEndingWithAnUntrappedErrorGivesMinusOne)
{
    install("unit0/bad", routine("main") + COMMON + test_error + UNREACHABLE);
    install("unit0/hello", counting_child);
    // The parent goes on after each call, and a routine it calls afterwards finds its frame.
    Outcome o =
        run(routine("main") + COMMON + execute_call("bad", "0") + to_cell(0) + execute_call("hello", "0") + to_cell(2) +
            num("4") + "fcallr r:twice I:1\n" + to_cell(3) + "exit\n" + routine("twice", 1, ".nfunc") +
            "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" + num("2") + "mul\nexitv\n" + parameters("twice", "n"));
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_TRUE(same(cell(0), "-1")) << text_of(cell(0));
    EXPECT_TRUE(same(cell(2), "0")) << text_of(cell(2));
    EXPECT_TRUE(same(cell(3), "8")) << text_of(cell(3));
    EXPECT_EQ(o.status, 0);  // the parent's own status
    EXPECT_NE(o.err.find("test error"), std::string::npos) << o.err;
    // Both children went when they ended, the failed one too.
    EXPECT_NE(o.err.find("DELETING application bad__A"), std::string::npos) << o.err;
    EXPECT_EQ(FindApplication("bad__A"), nullptr);
    EXPECT_EQ(FindApplication("hello__A"), nullptr);
}

TEST_F(ContextTest, ExecuteWithArgumentCountAndArguments)
{
    const std::string kid = assemble(counting_child, "kid");
    // A$ (two elements of five characters) = "ab", "cde"; EXECUTE kid by its path (unit -1).
    auto parent = [&](const std::string &argc) {
        return routine("main", 0, ".proc", 12) + COMMON + str("ab") + num("1") + num("1") +
               "storsd I:0 I:1 I:5 I:2 I:2 I:0 I:0 I:0\n" + str("cde") + num("1") + num("2") +
               "storsd I:0 I:1 I:5 I:2 I:2 I:0 I:0 I:0\n" + str(kid) + num("-1") + num(argc) +
               "loadsad I:0 I:1 I:5 I:2 I:0 I:0 I:0 I:0\nifcallr I:" + std::to_string(in_EXECUTE) + " I:4\n" +
               to_cell(0) + "exit\n";
    };
    struct {
        const char *argc;
        const char *message;
    } cases[] = {
        {"2", ""},
        {"0", ""},
        {"3", "EXECUTE: ARGC/ARGV conflict"},
        {"-1", "EXECUTE: ARGC/ARGV conflict"},
    };
    for (const auto &c : cases) {
        Outcome o = run(parent(c.argc));
        ASSERT_EQ(o.abort, c.message) << c.argc;
        if (*c.message) {
            delete_all_applications();
            continue;
        }
        EXPECT_TRUE(same(cell(0), "0")) << text_of(cell(0));
        ASSERT_EQ(child_views.size(), 1u);
        const ChildView &child = child_views.back();
        EXPECT_EQ(child.argc, std::atoi(c.argc));
        EXPECT_EQ(child.dims[0], 5u);
        EXPECT_EQ(child.dims[1], 2u);
        EXPECT_EQ(child.length, 10u);
        EXPECT_EQ(child.argv, "ab   cde  ");  // the child's own copy, freed with it
        EXPECT_EQ(FindApplication("kid__A"), nullptr);
        child_views.clear();
        delete_all_applications();
    }
}

TEST_F(ContextTest, ArgumentsAndPathsThatAreRefused)
{
    const std::string long_name(600, 'x');
    struct {
        std::string body;
        std::string message;  // the start of the fatal message
    } cases[] = {
        {str("hello") + num("0") + num("0") + "ifcallr I:" + std::to_string(in_EXECUTE) + " I:3\n",
         "EXECUTE: wrong number of arguments (3)"},
        {num("1") + num("0") + "ifcallr I:" + std::to_string(in_EXECUTE) + " I:2\n", "EXECUTE: program name expected"},
        {execute_call(long_name, "0"), "EXECUTE: program path longer than 511 characters: " + dir + "/unit0/xxx"},
        {execute_call(long_name, "-1"), "EXECUTE: program path longer than 511 characters: xxx"},
        {execute_call("nosuch", "0"), "Cannot load " + dir + "/unit0/nosuch: No such file or directory"},
        {str("a") + str("b") + num("0") + "ipcall I:" + std::to_string(in_CHAIN) + " I:3\n",
         "CHAIN: wrong number of arguments (3)"},
        {chain(long_name, true), "CHAIN: program path longer than 511 characters: " + dir + "/unit0/xxx"},
        {chain("nosuch", true), "Cannot load " + dir + "/unit0/nosuch: No such file or directory"},
    };
    for (const auto &c : cases) {
        Outcome o = run(routine("main") + COMMON + c.body + "exit\n");
        EXPECT_EQ(o.abort.substr(0, c.message.size()), c.message) << o.abort;
        // A refused or failed load leaves no application behind (nor a context: the sanitizer
        // build checks).
        ASSERT_NE(applications, nullptr);
        EXPECT_EQ(applications->next, nullptr);
        delete_all_applications();
    }
}

TEST_F(ContextTest, ChainRunsTheNamedProgramInTheSameContext)
{
    install("unit0/b", routine("main") + COMMON + num("2") + to_cell(1) + "exit\n");
    // The name is an owned text with trailing blanks; nothing after CHAIN runs.
    Outcome o = run(routine("main") + COMMON + num("1") + to_cell(0) + chain("b   ") + UNREACHABLE);
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(same(cell(0), "1"));
    EXPECT_TRUE(same(cell(1), "2")) << text_of(cell(1));
    // The context now belongs to b alone: deleting both applications frees it once.
    EXPECT_EQ(context_of("prog__A"), nullptr);
    EXPECT_EQ(context_of("b__A"), context);
    EXPECT_STREQ(context->program_name, "b__A");
    EXPECT_STREQ(MANUAL_NAME, "001");
    EXPECT_STREQ(MANUAL_SECTION, "b");
    EXPECT_EQ(depth, 0);
}

// A program that chains to itself over and over runs in the memory of one program: each one
// replaced goes with its application, and the names begin again once the suffixes run out.
TEST_F(ContextTest, SelfChainsRunInFlatMemory)
{
    auto self_chaining = [](int times) {
        return routine("main") + COMMON + add_to_cell(0, "1") + from_cell(0) + num(std::to_string(times)) +
               "lt\njumpz l:done\n" + chain("self", true) + "done:\nexit\n";
    };
    auto in_use = [] { return static_cast<long>(lumba_test::heap_in_use()); };
    // A first run goes past the last suffix, so that the trace ring has kept a copy of every
    // application name there is (their number is bounded); from then on nothing may grow.
    install("unit0/self", self_chaining(20000));
    Outcome o = run(routine("main") + COMMON + chain("self", true) + "exit\n");
    ASSERT_EQ(o.abort, "") << o.err.substr(0, 2000);
    ASSERT_TRUE(same(cell(0), "20000")) << text_of(cell(0));
    // What the runs wrote on standard error (a line a program replaced) is the test's, not the
    // run-time's: it is let go before each count.
    std::string().swap(o.err);
    const long after_the_first = in_use();
    release_common_block();
    delete_all_applications();

    // Once more through every suffix: four bytes kept per chain would pass the bound (a name kept
    // is more than that).
    install("unit0/self", self_chaining(20000));
    o = run(routine("main") + COMMON + chain("self", true) + "exit\n");
    ASSERT_EQ(o.abort, "") << o.err.substr(0, 2000);
    EXPECT_TRUE(same(cell(0), "20000")) << text_of(cell(0));
    ASSERT_NE(applications, nullptr);
    EXPECT_EQ(applications->next, nullptr);  // only the last program is left
    EXPECT_EQ(std::string(applications->name).rfind("self__", 0), 0u) << applications->name;
    std::string().swap(o.err);
    EXPECT_LT(in_use() - after_the_first, 64 * 1024);
}

TEST_F(ContextTest, ChainWithAUnitFromInsideARoutine)
{
    install("unit1/c", routine("main") + COMMON + num("3") + to_cell(1) + "gosub l:g\nexit\ng:\nreturn\n");
    // main calls f with an owned text; f arms a trap, opens a gosub and chains: the stack with
    // the owned texts, the call depth, the gosubs and the traps all go with the old program.
    Outcome o = run(routine("main") + COMMON + str("arg", false) + "pcall r:f I:1\n" + UNREACHABLE + routine("f", 1) +
                    "tsterr l:go\n" + UNREACHABLE + "go:\ngosub l:sub\n" + UNREACHABLE + "sub:\n" + str("txt", false) +
                    str("c", false) + num("1") + "ipcall I:" + std::to_string(in_CHAIN) + " I:2\n" + UNREACHABLE +
                    parameters("f", "s"));
    ASSERT_EQ(o.abort, "") << o.err;
    EXPECT_TRUE(same(cell(1), "3")) << text_of(cell(1));
    EXPECT_EQ(context_of("c__A"), context);
    EXPECT_STREQ(MANUAL_NAME, "011");
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(gosub_ptr, 0);
    for (const TrapVector &t : context->TRAP_VECTORS) EXPECT_EQ(t.handler, nullptr);
}

TEST_F(ContextTest, ChainToADamagedProgramKeepsTheOldOne)
{
    install("unit0/bad", ".proc r:main I:0 I:0 I:2 I:0 I:0 I:0\n.bytes 0x1E 0x78 0x0A\nend\n");
    Outcome o = run(routine("main") + COMMON + chain("bad", true) + "exit\n");
    EXPECT_EQ(o.abort, "Binary corrupted: bad operand type - 0x78 (x)");
    // The half-loaded application does not hold the context; the old one still does, unchanged.
    EXPECT_EQ(context_of("bad__A"), nullptr);
    EXPECT_EQ(context_of("prog__A"), context);
    EXPECT_STREQ(context->program_name, "prog__A");
    EXPECT_EQ(context->current_application, FindApplication("prog__A"));
    EXPECT_EQ(context->routines, FindApplication("prog__A")->app->routines);
}
