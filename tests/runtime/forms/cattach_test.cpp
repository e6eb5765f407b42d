// Attached routines in-process: action-code texts and names, ICATTACH_FUN's checks of the
// routine's parameters and of local variables under the `stack` option, replacing and detaching,
// the index-0 fallback, per-call copies, records kept while a routine runs, active soft keys, and
// the helpers cutil_sprintf and cutil_conv_eventkey_to_char.
#include <functional>

#include "cevents.h"
#include "cfunctionkey.h"
#include "cutil.h"
#include "forms_fixture.h"

using namespace forms_test;
using lumba_test::abort_text;

namespace {

// Each test builds a small forms program as instruction text from the fixture's builders, runs it
// with form(), and checks either the captured stop text or the records the attach left on the
// control matrix. new_cm creates the window that most bodies start from, attach and att emit
// ICATTACH_FUN calls, and the load strings below feed att's third and fourth arguments. The tests
// share the fixture's context, messages and oska_do_cp_check. Each one calls
// delete_all_applications (and sometimes cmat_free_all) between runs, so every form starts without
// applications left over from the previous one.
const std::string new_cm = ref(CM) + num(0L) + st(in_ICATTACH_WINDOW, 2);
// Routine numbers of the standard programs (main is 0).
constexpr int POST = 1, PLAIN = 2, TEXTS = 3;

// Emits the code text, the routine number, CM's value and the field index, then any extra
// arguments, then ICATTACH_FUN with 4 + nmore stack entries. nmore must count the entries in more.
// Example: attach("Post", 1) gives str("Post") num(2) val(CM) num(1) and an ICATTACH_FUN with 4
// entries.
std::string attach(const std::string &code, int index, int routine = PLAIN, const std::string &more = "", int nmore = 0)
{
    return str(code) + num(routine) + val(CM) + num(index) + more + st(in_ICATTACH_FUN, 4 + nmore);
}

// A routine `att` (number 1, called first by main with CM, T$, X and INDEXZ) that attaches `texts`
// (number 4) from inside itself: (cm, 1, arg3, arg4). Its locals: LN, IP, the array LA(3); LS$, IP$.
std::string att(const std::string &arg3, const std::string &arg4,
                const std::string &cm = "loadrai I:0 I:0 I:1 I:0 I:0 I:0\n")
{
    // Inside att, the attach pushes "Post", routine 4, the cm load, index 1, arg3 and arg4, and
    // calls ICATTACH_FUN with 6 entries. The symtab lists the four parameters CMP, TP$, XP and ZP
    // ahead of the locals, matching the four references that call_att pushes.
    return ".proc r:att I:0 I:0 I:5 I:40 I:0 I:4\n" + str("Post") + num(4) + cm + num(1) + arg3 + arg4 +
           st(in_ICATTACH_FUN, 6) + "exit\n" + standard_routines() +
           "symtab\n__ROUTINE__ att 9\nCMP 0 0 0x8012 0 1 -\nTP$ 40 0 0x8014 0 2 -\nXP 0 0 0x8012 0 3 -\n"
           "ZP 0 0 0x8012 0 4 -\nLN 0 0 0x12 0 5 -\nIP 0 0 0x12 1 6 -\nLA 3 0 0x12 2 7 -\nLS$ 20 0 0x14 0 8 -\n"
           "IP$ 20 0 0x14 20 9 -\n__END_ROUTINE__\n.end\n";
}
// Pushes references to main's CM, T$, X and Z in the order of att's four parameters, then calls
// att with 4 entries.
const std::string call_att = ref(CM) + sref(TS) + ref(X) + ref(Z) + "pcall r:att I:4\n";
// Operand loads for att's arg3 and arg4. With the stack option on, the table in
// LocalVariablesAndLiteralsUnderTheStackOption accepts the global loads and the local IP and IP$
// loads. It refuses LN, LS$ and the array LA. As a cm argument, global_number is reported as 'X'
// and global_index as 'INDEXZ'.
const std::string global_text = "loadsai I:1 I:0 I:1 I:0 I:40 I:0\n";
const std::string global_number = "loadrai I:2 I:0 I:1 I:0 I:0 I:0\n";
const std::string global_index = "loadrai I:3 I:0 I:1 I:0 I:0 I:0\n";
const std::string local_number = "loadrad I:0 I:1 I:0 I:0 I:0\n";
const std::string local_ip = "loadrad I:1 I:1 I:0 I:0 I:0\n";
const std::string local_array = "loadrad I:2 I:1 I:3 I:0 I:0\n";
const std::string local_text = "loadsad I:0 I:1 I:20 I:0 I:0 I:0 I:0 I:0\n";
const std::string local_ip_text = "loadsad I:20 I:1 I:20 I:0 I:0 I:0 I:0 I:0\n";

}  // namespace

TEST_F(FormsTest, ActionCodeTexts)
{
    struct {
        const char *text;
        int code;             // 0: refused
        const char *message;  // the refusal, when not "Invalid Action Code <text>"
    } cases[] = {
        {"Post", 1, nullptr},
        {"Post_Focus", 1, nullptr},
        {"Pre", 20, nullptr},
        {"Pre_Focus", 20, nullptr},
        {"Escape", 2, nullptr},
        {"Exit", 4, nullptr},
        {"Zoom_Post", 25, nullptr},
        {"Screen_Capture", 34, nullptr},
        {"Menu_Refresh", 26, nullptr},
        {"F1", 51, nullptr},
        {"F2", 52, nullptr},
        {"F2x", 52, nullptr},
        {"F9_anything", 59, nullptr},
        {"F10", 60, nullptr},
        {"F11", 61, nullptr},
        {"F12", 62, nullptr},
        {"F12345", 62, nullptr},
        {"F3", 53, nullptr},
        {"F3_Post", 0, "F3_Post is now invalid"},
        {"F3x", 0, nullptr},
        {"F13", 0, nullptr},
        {"F1x", 0, nullptr},
        {"F4", 0, nullptr},
        {"F0", 0, nullptr},
        {"F", 0, nullptr},
        {"post", 0, nullptr},
        {"Post_Focus ", 0, nullptr},
        {"", 0, nullptr},
        {"Posting", 0, nullptr},
    };
    // Each text runs through cattach_fun_get_ac inside abort_text, which returns the stop text. An
    // accepted text must not stop, and a refused one must stop with either its own message or the
    // generic one. The table shows that a few F-key texts keep their code with trailing characters
    // ("F2x", "F12345"), while "F3x", "F1x" and a trailing blank are refused.
    for (const auto &c : cases) {
        const std::string t = c.text;
        int code = 0;
        // The length is passed explicitly, so the empty case gives a size of 0 rather than relying
        // on a terminator.
        const std::string stop = abort_text([&] { code = cattach_fun_get_ac(t.data(), t.size()); });
        if (c.code) {
            EXPECT_EQ(stop, "") << t;
            EXPECT_EQ(code, c.code) << t;
        } else {
            EXPECT_EQ(stop, c.message ? c.message : "Invalid Action Code " + t) << t;
        }
    }
    struct {
        int code;
        const char *name;
    } names[] = {{1, "Post_Focus"}, {7, "Change_Content"}, {34, "Screen_Capture"},
                 {51, "F1"},        {62, "F12"},           {54, "Internal 54"},
                 {8, "Internal 8"}, {121, "Internal 121"}, {999999999, "Internal 999999999"}};
    // Codes without a name come back as "Internal N". The 999999999 case checks that the longest
    // such text, 18 characters plus the terminator, fits the 24-byte buffer.
    for (const auto &n : names) {
        char buffer[24];
        EXPECT_STREQ(cgetac(buffer, n.code), n.name);
    }
}

TEST_F(FormsTest, LocalVariablesAndLiteralsUnderTheStackOption)
{
    // The window is created once only to learn its handle, so that a case can pass that handle as
    // a literal cm. The application is then deleted so the first case starts clean.
    ASSERT_EQ(form(new_cm).abort, "");
    const std::string number_of_cm = num(handle(CM));
    delete_all_applications();
    struct {
        std::string arg3, arg4, cm;
        const char *checked;  // the stop with the stack option, "" when attached
        // True when the case attaches without error while the stack option is off. Only the type
        // mismatch stops in both passes.
        bool unchecked_attaches;
    } cases[] = {
        {global_text, global_number, "", "", true},
        {local_text, global_number, "", "Localised string not permitted in parameter 5", true},
        {local_ip_text, global_number, "", "", true},
        {global_text, local_number, "", "Localised numeric not permitted in parameter 6", true},
        {global_text, local_ip, "", "", true},
        {global_text, local_array, "", "Localised real array not permitted in parameter 6", true},
        {str("lit"), num(3), "", "", true},
        {global_text, global_index, "", "Unexpected parameter 6 encountered 'INDEXZ'", true},
        {global_text, global_number, number_of_cm, "Unexpected literal encountered in parameter 3", true},
        {global_text, global_number, global_number, "Unexpected third parameter encountered 'X'", true},
        {global_number, global_number, "",
         "Expecting parameter 3 of function texts to be defined as numeric; or inconsistent parameter 5 to "
         "icattach_fun",
         false},
    };
    // oska_do_cp_check switches the stack option. The whole table runs once with it off, then once
    // with it on.
    for (int checked = 0; checked <= 1; ++checked)
        for (const auto &c : cases) {
            oska_do_cp_check = checked;
            // main's CM and X both hold the CM's number.
            const std::string body = number_of_cm + set(CM) + number_of_cm + set(X) + call_att;
            Outcome o = form(body, c.cm.empty() ? att(c.arg3, c.arg4) : att(c.arg3, c.arg4, c.cm));
            // With checked 0, a case whose unchecked_attaches is true expects "". For example,
            // local_text expects "" in the first pass and "Localised string not permitted in
            // parameter 5" in the second.
            const std::string expected = checked || !c.unchecked_attaches ? c.checked : "";
            EXPECT_EQ(o.abort, expected) << "checked " << checked << ": " << c.arg3 + c.arg4 + c.cm;
            delete_all_applications();
        }
}

TEST_F(FormsTest, RoutineParametersAreCheckedAgainstTheArguments)
{
    struct {
        std::string body;
        std::string message;
    } cases[] = {
        {attach("Post", 1, 99), "Routine 99 not found! Program_name "},
        {attach("Post", 1, PLAIN, num(1), 1), "Premature end of symbols in cattach_fun_val_parms"},
        {attach("Post", 1, POST, num(1) + num(2), 2), "Expecting parameter 4 of function post to be defined as "
                                                      "numeric; or inconsistent parameter 6 to icattach_fun"},
        {attach("Post", 1, POST, str("a") + str("b"), 2),
         "Expecting parameter 3 of function post to be defined as string; or inconsistent parameter 5 to icattach_fun"},
        {attach("Post", 1, TEXTS, "loadsad I:0 I:1 I:20 I:2 I:0 I:0 I:0 I:0\n" + num(1), 2),
         "Unknown type of data passed to icattach_fun; parameter 5 type 3"},
        {attach("Exit", 1), "May only attach a function with the Exit Action Code to the Window (index zero)"},
        {attach("Exit", 0) + attach("Post", 1, POST, num(1) + sref(IPS), 2), ""},
    };
    for (const auto &c : cases) {
        // Only a prefix is compared, because some stops continue past the expected text, for
        // example the program name after "Program_name ".
        const std::string stop = form(new_cm + c.body).abort;
        EXPECT_EQ(stop.substr(0, c.message.size()), c.message) << c.body;
        if (!c.message.empty()) {
            EXPECT_FALSE(stop.empty());
        }
        // Both resets run after every case, so each body starts from a fresh new_cm.
        cmat_free_all();
        delete_all_applications();
    }
    // A routine without a name.
    const std::string nameless = ".proc r:\"\" I:0 I:0 I:0 I:0 I:0 I:0\nexit\n";
    // The run's standard output is captured and discarded, so only the stop text is checked.
    testing::internal::CaptureStdout();
    const std::string stop = form(new_cm + attach("Post", 1, 1), nameless + standard_routines()).abort;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop.substr(0, 27), "Routine 1 is nameless! Prog");
}

TEST_F(FormsTest, ArgumentsAreKeptByReferenceOrCopied)
{
    // Post is attached with references to T$ and X, and Pre with the literals "lit" and 7, both to
    // index 2 of TEXTS. This allows references and literals to be compared record by record.
    Outcome o = form(new_cm + str("abc") + sset(TS) + num(5) + set(X) + attach("Post", 2, TEXTS, sref(TS) + ref(X), 2) +
                     attach("Pre", 2, TEXTS, str("lit") + num(7), 2));
    ASSERT_EQ(o.abort, "");
    ControlMatrix_t *cm = cm_of(CM);
    SubControlMatrix_t *post = cmat_get_scm(cm, 2, AC_POST_FOCUS), *pre = cmat_get_scm(cm, 2, AC_PRE_FOCUS);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(post->routine, &context->routines[TEXTS]);
    ASSERT_EQ(post->nparams, 4);
    Stack params[4];
    const char *names[4];
    cattach_params(post, params, names);
    // The CM and the index are values; the text and the number refer to the variables.
    EXPECT_FALSE(params[0].flags & stk_ref);
    long handle_value = 0;
    // The CM argument carries the matrix's address as a number. Its numeric points at the entry's
    // own num, so it is held inline.
    NumericToLONG(params[0].s_c.C_N, &handle_value);
    EXPECT_EQ(handle_value, reinterpret_cast<long>(cm));
    EXPECT_EQ(params[0].s_c.C_N, &params[0].num);
    double index = 0;
    NumericToDBL(params[1].s_c.C_N, &index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(names[0], nullptr);
    EXPECT_STREQ(names[2], "T$");
    EXPECT_STREQ(names[3], "X");
    // Named references point straight into main's (routine 0) locals, so later changes to X and T$
    // are seen through the record.
    EXPECT_EQ(params[3].s_c.C_N, &context->routines[0].local_numerics[X]);
    EXPECT_EQ(params[2].s_c.C_S, context->routines[0].local_chars + TS);
    // A text variable is kept blank-padded to its declared length.
    EXPECT_EQ(text(TS), std::string("abc") + std::string(37, ' '));
    EXPECT_EQ(params[2].length, 40u);
    // A literal text is the record's own.
    Stack literal[4];
    cattach_params(pre, literal, names);
    EXPECT_FALSE(literal[2].flags & stk_ref);
    // The literal keeps its own length of 3, without the padding that T$ gets.
    EXPECT_EQ(std::string(literal[2].s_c.C_S, literal[2].length), "lit");
    EXPECT_EQ(names[2], nullptr);

    // Per call: references with a name stay references, everything else is copied.
    NumericCvINT(9, &context->routines[0].local_numerics[X]);
    char **strings = nullptr;
    int nstrings = 0;
    // strings and nstrings collect the texts the copy allocates, for cutil_free_stk to release. A
    // named reference allocates none, so nstrings stays 0.
    Stack *copy = cutil_cp_scm(post, &strings, &nstrings);
    double x = 0;
    NumericToDBL(copy[3].s_c.C_N, &x);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(copy[3].s_c.C_N, &context->routines[0].local_numerics[X]);
    EXPECT_EQ(copy[0].s_c.C_N, &copy[0].num);
    EXPECT_EQ(nstrings, 0);
    cutil_free_stk(copy, strings, nstrings);
    const char *no_names[4] = {};
    // With every name null, each reference is copied. The number moves inline, and the text gets a
    // new buffer with the same 40 characters, so nstrings is 1.
    copy = cutil_cp_stk(params, 4, &strings, &nstrings, no_names);
    EXPECT_EQ(copy[3].s_c.C_N, &copy[3].num);
    EXPECT_EQ(nstrings, 1);
    EXPECT_NE(copy[2].s_c.C_S, params[2].s_c.C_S);
    EXPECT_EQ(std::string(copy[2].s_c.C_S, copy[2].length), text(TS));
    cutil_free_stk(copy, strings, nstrings);
    // Pre's literal text is copied into a fresh buffer on each call, leaving the record's own
    // literal untouched.
    copy = cutil_cp_scm(pre, &strings, &nstrings);
    ASSERT_EQ(nstrings, 1);
    EXPECT_NE(copy[2].s_c.C_S, literal[2].s_c.C_S);
    EXPECT_EQ(std::string(copy[2].s_c.C_S, copy[2].length), "lit");
    cutil_free_stk(copy, strings, nstrings);
    // Every reference stays one when no names are given.
    copy = cutil_cp_stk(params, 4, &strings, &nstrings, nullptr);
    EXPECT_EQ(copy[3].s_c.C_N, params[3].s_c.C_N);
    EXPECT_EQ(nstrings, 0);
    cutil_free_stk(copy, strings, nstrings);
}

TEST_F(FormsTest, ReattachingReplacesAndDetachingRemovesExactlyThePair)
{
    // Index 1 gets Post, then Pre, and then Post again with another routine. This checks that only
    // the matching (code, index) pair is replaced, while Post at 0 and 3 stays.
    Outcome o = form(new_cm + attach("Post", 1) + attach("Pre", 1) + attach("Post", 0) + attach("Post", 3) +
                     attach("Post", 1, POST, num(1) + sref(IPS), 2));
    ASSERT_EQ(o.abort, "");
    // Only the second Post on index 1 produces this message. The Pre attach to the same index does
    // not.
    EXPECT_EQ(messages, std::vector<std::string>{"iginput_setup is being rerun for index = 1"});
    ControlMatrix_t *cm = cm_of(CM);
    // The old head is gone; the new record is last.
    std::vector<std::pair<int, int>> list;
    for (SubControlMatrix_t *s = cm->scm_list; s; s = s->next) list.emplace_back(s->action_code, s->ind);
    // The first Post,1 record, which was the head, is unlinked. The survivors keep their order and
    // the replacement is appended.
    EXPECT_EQ(list, (std::vector<std::pair<int, int>>{{20, 1}, {1, 0}, {1, 3}, {1, 1}}));
    EXPECT_EQ(cm->scm_list->prior, nullptr);
    EXPECT_EQ(cm->scm_last->ind, 1);
    EXPECT_EQ(cm->scm_last->routine, &context->routines[POST]);
    // Lookups: a field's own record, else the window's.
    EXPECT_EQ(cmat_get_fn_ptr(cm, 3, AC_POST_FOCUS)->ind, 3);
    // Index 5 has no record of its own, so the lookup falls back to the window's record at index
    // 0. No Pre exists at either, hence null below.
    EXPECT_EQ(cmat_get_fn_ptr(cm, 5, AC_POST_FOCUS)->ind, 0);
    EXPECT_EQ(cmat_get_fn_ptr(cm, 5, AC_PRE_FOCUS), nullptr);
    delete_all_applications();
    // CM no longer exists after delete_all_applications, so the matrix's address is passed as a
    // numeric literal. The matrix itself is still used afterwards.
    const std::string c = lumba_test::num(std::to_string(reinterpret_cast<long>(cm)));
    ASSERT_EQ(
        form(str("Post") + c + num(3) + st(in_ICDETACH_FUN, 3) + str("F7") + c + num(3) + st(in_ICDETACH_FUN, 3)).abort,
        "");
    EXPECT_EQ(cmat_get_fn_ptr(cm, 3, AC_POST_FOCUS)->ind, 0);  // the window's stays
    delete_all_applications();
    // Detaching at index 0 removes only the window's Post. Index 1's record stays.
    ASSERT_EQ(form(str("Post") + c + num(0L) + st(in_ICDETACH_FUN, 3)).abort, "");
    EXPECT_EQ(cmat_get_fn_ptr(cm, 3, AC_POST_FOCUS), nullptr);
    EXPECT_EQ(cmat_get_fn_ptr(cm, 1, AC_POST_FOCUS)->ind, 1);
    delete_all_applications();
    EXPECT_EQ(form(str("Bogus") + c + num(0L) + st(in_ICDETACH_FUN, 3)).abort, "Invalid Action Code Bogus");
}

TEST_F(FormsTest, RecordsRemovedWhileARoutineRunsWaitForIt)
{
    Add row;
    // Index 1 gets Post and Pre and index 2 gets F2, after two rows are added.
    ASSERT_EQ(form(new_cm + row.text() + row.text() + attach("Post", 1) + attach("Pre", 1) + attach("F2", 2)).abort,
              "");
    ControlMatrix_t *cm = cm_of(CM);
    SubControlMatrix_t *post = cmat_get_scm(cm, 1, AC_POST_FOCUS);
    // A nonzero ac_stack entry marks a routine as running on this matrix, which makes removal park
    // records instead of freeing them.
    cm->ac_stack[0] = AC_POST_FOCUS;  // Post_Focus runs on this CM
    cremove_scm(cm, post);
    cremove_ind(cm, 2, 2);
    int parked = 0;
    for (SubControlMatrix_t *s = cm->scm_free_list; s; s = s->next) ++parked;
    // The removed Post record and the F2 record from index 2 are both on scm_free_list.
    EXPECT_EQ(parked, 2);
    EXPECT_EQ(post->routine, &context->routines[PLAIN]);  // still readable
    EXPECT_EQ(cmat_get_fn_ptr(cm, 1, AC_POST_FOCUS), nullptr);
    // Finishing an event, or deleting the applications, leaves the parked records in place while
    // ac_stack still shows the routine.
    ccallbacks_finish_event(0, 0);
    EXPECT_NE(cm->scm_free_list, nullptr);  // the routine still runs
    delete_all_applications();
    EXPECT_NE(cm->scm_free_list, nullptr);
    cm->ac_stack[0] = 0;
    // Once ac_stack is cleared, finishing the event empties the free list.
    ccallbacks_finish_event(0, 0);
    EXPECT_EQ(cm->scm_free_list, nullptr);
}

TEST_F(FormsTest, ActiveSoftKeys)
{
    ASSERT_EQ(form(new_cm + attach("F1", 2) + attach("F10", 0) + attach("Escape", 2) + attach("Screen_Capture", 0) +
                   attach("F5", 3))
                  .abort,
              "");
    ControlMatrix_t *cm = cm_of(CM);
    // These calls add three more action codes without arguments, two on index 2 and one on the
    // window. They take part in the flags checked below.
    cutil_cp_stack(cm, nullptr, 0, 2, AC_ZOOM_SEARCH_FIELD, nullptr, nullptr, 1);
    cutil_cp_stack(cm, nullptr, 0, 2, AC_DATE_SETUP, nullptr, nullptr, 1);
    cutil_cp_stack(cm, nullptr, 0, 0, AC_NOTE_WINDOW, nullptr, nullptr, 1);
    int flags[CM_SOFT_KEYS];
    cutil_get_active_function_keys(cm, 2, flags);
    // Indexes 2 and 3 differ only in entry 1, which is set only where F1 is attached. The bare
    // matrix below sets only entries 0 and 8, the ones its comment calls Escape and F8.
    EXPECT_EQ(std::vector<int>(flags, flags + CM_SOFT_KEYS), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
    cutil_get_active_function_keys(cm, 3, flags);
    EXPECT_EQ(std::vector<int>(flags, flags + CM_SOFT_KEYS), (std::vector<int>{1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
    // A field with nothing attached, on a CM with nothing attached: Escape and F8 only.
    ControlMatrix_t *bare = cset_new(&record, nullptr, 0);
    cutil_get_active_function_keys(bare, 1, flags);
    EXPECT_EQ(std::vector<int>(flags, flags + CM_SOFT_KEYS), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // The soft-key bar follows.
    GtkWidget *f1 = gtk_button_new(), *f2 = gtk_button_new();
    // The buttons are sunk and later unreffed so that the test owns them, independent of the
    // soft-key bar.
    g_object_ref_sink(f1);
    g_object_ref_sink(f2);
    cfunctionkey_add(cm, f1, 51);
    cfunctionkey_add(cm, f2, 52);
    // At index 2, F1 (51) is attached and F2 (52) is not, so only the first button stays
    // sensitive.
    cutil_set_active_function_keys(cm, 2);
    EXPECT_TRUE(gtk_widget_get_sensitive(f1));
    EXPECT_FALSE(gtk_widget_get_sensitive(f2));
    g_object_unref(f1);
    g_object_unref(f2);
}

TEST(FormsHelpers, BoundedFormatting)
{
    struct {
        int size;
        const char *text;
        const char *message;
    } cases[] = {
        {20, "0123456789012345678", nullptr},
        {20, "01234567890123456789", "cutil_sprintf buffer overflow"},
        {1, "", nullptr},
        {0, "", "cutil_sprintf buffer overflow"},
        {-5, "x", "cutil_sprintf buffer overflow"},
    };
    for (const auto &c : cases) {
        // The buffer is prefilled, so a case that fits must overwrite it completely, terminator
        // included.
        char buffer[32] = "untouched";
        int n = -1;
        const std::string stop = abort_text([&] { n = cutil_sprintf(buffer, c.size, "%s", c.text); });
        if (c.message) {
            EXPECT_EQ(stop, c.message) << c.size;
        } else {
            EXPECT_EQ(stop, "");
            EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
            EXPECT_STREQ(buffer, c.text);
        }
    }
    // The value-list form has its own text.
    const auto v = [](char *buffer, int size, const char *format, ...) {
        std::va_list ap;
        va_start(ap, format);
        const int n = cutil_vpsprintf(buffer, size, format, ap);
        va_end(ap);
        return n;
    };
    char small[4];
    // "1234" needs 5 bytes, which is one more than 4. The va_list form stops with its own text,
    // which ends in "(2)". "123" fits and returns 3.
    EXPECT_EQ(abort_text([&] { v(small, 4, "%d", 1234); }), "cutil_sprintf buffer overflow(2)");
    EXPECT_EQ(v(small, 4, "%d", 123), 3);
}

TEST(FormsHelpers, KeyToCharacter)
{
    // Two state bits without a GDK mask name here. The cases show that both are ignored like
    // Shift, Lock and Super.
    constexpr unsigned num_lock = 1u << 4, unnamed = 1u << 13;
    struct {
        unsigned key, state;
        int character;
    } cases[] = {
        {'a', 0, 'a'},
        {'A', GDK_SHIFT_MASK, 'A'},
        {'a', GDK_LOCK_MASK, 'a'},
        {'a', num_lock, 'a'},
        {'a', unnamed, 'a'},
        {'a', GDK_SUPER_MASK, 'a'},
        {' ', 0, ' '},
        {'~', 0, '~'},
        {'a', GDK_CONTROL_MASK, 10},
        {'a', GDK_ALT_MASK | num_lock, 10},
        {'a', GDK_META_MASK, 10},
        {'a', GDK_HYPER_MASK, 10},
        {GDK_KEY_KP_Multiply, 0, '*'},
        {GDK_KEY_KP_Add, num_lock, '+'},
        {GDK_KEY_KP_Subtract, 0, '-'},
        {GDK_KEY_KP_Decimal, 0, '.'},
        {GDK_KEY_KP_Divide, 0, '/'},
        {GDK_KEY_KP_0, num_lock, '0'},
        {GDK_KEY_KP_9, 0, '9'},
        {GDK_KEY_KP_Separator, 0, 10},
        {GDK_KEY_Return, 0, 10},
        {GDK_KEY_eacute, 0, 10},
        {31, 0, 10},
        {127, 0, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cutil_conv_eventkey_to_char(c.key, c.state), c.character) << c.key << " " << c.state;
}
