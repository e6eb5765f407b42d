// The note operations on note text, called by small programs run in-process through the real
// dispatchers: each case is the note variable before, the call, its result and the note variable
// after (or the stop it made, with the variable as it was).
#include <cstring>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "gdata.h"
#include "intrinsics.h"
#include "maths.h"
#include "program_text.h"
#include "run_time.h"

namespace {

using lumba_test::fn;
using lumba_test::num;
using lumba_test::st;
using lumba_test::to_cell;

// Main's character area: N$ (4000 bytes) at 0, the note variable.
constexpr int WIDTH = 4000;
// The symbol table passed to every program: one routine, main, whose only character variable is
// N$, sized to WIDTH at offset 0, so local_chars of routine 0 is the note variable.
const std::string symbols = "symtab\n__ROUTINE__ main 1\nN$ 4000 0 0x14 0 1 -\n__END_ROUTINE__\n.end\n";
// Every call helper puts this line first, so the note variable is always argument one and each
// nargs count includes it: append_block_tag with T1, S, E and Hello passes 5.
const std::string n_ref = "loadsad I:0 I:1 I:4000 I:0 I:0 I:0 I:0 I:0\n";
// Used once per run, right after the before text, so that N$ holds that text when the call under
// test runs.
const std::string n_store = "storsd I:0 I:1 I:4000 I:0 I:0 I:0 I:0 I:0\n";

// A text constant, quoted for zasm.
std::string s(const std::string &text)
{
    // Escapes the text so it survives as one zasm string constant: a"b followed by a newline
    // becomes a\"b\n, with the newline written as the two characters backslash and n.
    std::string q;
    for (char c : text) {
        // The backslash is added first, and the character itself is still added by the final else
        // branch, so a backslash becomes two backslashes.
        if (c == '\\' || c == '"') q += '\\';
        if (c == '\n')
            q += "\\n";
        else if (c == '\r')
            q += "\\x0D";
        else
            q += c;
    }
    // The text reaches lumba_test::str already escaped; str does no quoting of its own here.
    return lumba_test::str(q);
}

// Note strings.
std::string P(const std::string &text) { return "<p datatype=\"P\" position=\"0\"><![CDATA[" + text + "]]></p>"; }
// Built like P except for datatype H; the cases below treat it as a hidden comment paragraph.
std::string H(const std::string &text) { return "<p datatype=\"H\" position=\"0\"><![CDATA[" + text + "]]></p>"; }
std::string A(const std::string &value)
{
    // The cases always pass the amount as the operations write it back, with two decimals, so
    // num("5") is expected as A("5.00").
    return "<am required=\"false\" next=\"false\" protect=\"false\" orsec=\"0\" orsecvalue=\"0\">" + value + "</am>";
}
// The default texts S and E match the start and end texts most cases pass, so Ts("T1") and
// Te("T1") equal what append_block_tag writes for those arguments.
std::string Ts(const std::string &name, const std::string &text = "S")
{
    return "<tag name=\"" + name + "\" start=\"true\">" + text + "</tag>";
}
std::string Te(const std::string &name, const std::string &text = "E")
{
    return "<tag name=\"" + name + "\" start=\"false\">" + text + "</tag>";
}
std::string NOTE(const std::string &elements) { return "<note ver=\"1\">" + elements + "</note>"; }
// A note holding one empty paragraph: what insert and remove write back when the note was empty or
// became empty.
const std::string EMPTY = NOTE(P(""));

// Calls: the note variable first, then the other arguments.
std::string append_block_tag(const std::string &args, int nargs)
{
    // Statements go through st and leave no value; the function helpers below use fn and then
    // to_cell(0), which puts the result in cell 0, where run_case reads it.
    return n_ref + args + st(in_INOTE_APPEND_BLOCK_TAG, nargs);
}
std::string append_text(const std::string &args, int nargs) { return n_ref + args + st(in_INOTE_APPEND_TEXT, nargs); }
std::string check(const std::string &args, int nargs)
{
    return n_ref + args + fn(in_INOTE_CHECK_BLOCK_TAG, nargs) + to_cell(0);
}
std::string remove(const std::string &args, int nargs)
{
    return n_ref + args + fn(in_INOTE_DELETE, nargs) + to_cell(0);
}
std::string insert(const std::string &args, int nargs)
{
    return n_ref + args + fn(in_INOTE_INSERT_TEXT, nargs) + to_cell(0);
}

// One table row for check_case. The before text is stored into N$ as it stands, so it may be bare
// text, such as "x", rather than a note.
struct Case {
    std::string before, call;
    std::string result;  // the function's value, "" for a statement
    std::string after;   // the note variable after, or "stop: <message prefix>" with the variable unchanged
};

// Each run builds a fresh program around one call, runs it, reads N$ back and deletes the
// application before the next run.
class NoteOperations : public ExecTest {
protected:
    // The value is the function result as text, the note is N$ after the run, and abort is the
    // stop message, which is empty when the program ran through.
    struct Result {
        std::string value, note, abort;
    };

    // Runs the call with N$ = before; windows mode for the statements, which need it.
    Result run_case(const std::string &before, const std::string &call)
    {
        // Calls whose text holds "ipcall" (the statements, per the comment above) run with
        // Back_ground 0. Function calls run with 1, and AppendingNeedsWindows shows that 1 means
        // not in windows mode.
        Back_ground = call.find("ipcall") == std::string::npos ? 1 : 0;
        // The program pushes the before text, stores it into N$, makes the call and exits, so the
        // call always sees N$ equal to before.
        Outcome o = run(program(".common I:4 I:0\n" + s(before) + n_store + call + "exit\n", 4, WIDTH, symbols));
        Result r;
        r.abort = o.abort;
        // strnlen caps the read at WIDTH, so a note filling all 4000 bytes with no terminating
        // zero is still read without running past N$.
        r.note.assign(context->routines[0].local_chars, strnlen(context->routines[0].local_chars, WIDTH));
        // The value is read only for function calls that did not stop; statements and stops leave
        // it "", matching a Case whose result is "".
        if (o.abort.empty() && call.find("ifcallr") != std::string::npos) r.value = Convert_BCD(&cell(0));
        // Called after every run so that the next run_case in the same test starts without the
        // previous program.
        delete_all_applications();
        return r;
    }

    void check_case(const Case &c)
    {
        // Each failure report carries the before note and the call text, because many cases share
        // one test.
        SCOPED_TRACE(c.before + " | " + c.call);
        const Result r = run_case(c.before, c.call);
        // "stop: " is 6 characters, so substr(6) keeps only the expected message prefix. For
        // example, "stop: Invalid value 2 provided..." must begin the abort text.
        if (c.after.starts_with("stop: ")) {
            EXPECT_TRUE(r.abort.starts_with(c.after.substr(6))) << r.abort;
            // A stopped call must leave N$ exactly as stored, byte for byte.
            EXPECT_EQ(r.note, c.before) << "nothing is written back";
            return;
        }
        EXPECT_EQ(r.abort, "");
        EXPECT_EQ(r.value, c.result);
        EXPECT_EQ(r.note, c.after);
    }
};

// The steps are chained: each step's after note is the next step's before note, starting from an
// empty N$. The sequence builds a block, inserts into it, checks it, unwraps it and then appends
// escaped text.
TEST_F(NoteOperations, ASectionIsBuiltFilledTestedAndUnwrapped)
{
    struct Step {
        std::string call, result, after;
    } steps[] = {
        {append_block_tag(s("T1") + s("Start") + s("End") + s("Hello"), 5), "",
         NOTE(P("") + Ts("T1", "Start") + P("Hello") + Te("T1", "End") + P(""))},
        {insert(s("T1") + s("World") + num(0), 4), "1",
         NOTE(Ts("T1", "Start") + P("Hello") + P("World") + Te("T1", "End"))},
        {check(s("T2"), 2), "0", NOTE(Ts("T1", "Start") + P("Hello") + P("World") + Te("T1", "End"))},
        {check(s("T1"), 2), "1", NOTE(Ts("T1", "Start") + P("Hello") + P("World") + Te("T1", "End"))},
        {remove(s("T1") + num(1) + num(0), 4), "1", NOTE(P("Hello") + P("World"))},
        {append_text(s("a<b & c/d"), 2), "", NOTE(P("Hello") + P("World") + P("a&lt;b &amp; c/d"))},
    };
    // Empty at first, so the first append_block_tag works on an empty note variable.
    std::string note;
    for (const Step &step : steps) {
        check_case({note, step.call, step.result, step.after});
        // Set from the expected note rather than from what was read back, so a single wrong step
        // shows up as its own failure instead of carrying into the later steps.
        note = step.after;
    }
}

TEST_F(NoteOperations, EdgeCases)
{
    // A block with one paragraph, reused by the delete cases, which expect it unchanged when
    // nothing matches.
    const std::string block = NOTE(Ts("T1") + P("a") + Te("T1"));
    const Case cases[] = {
        // A block without text; a second call of the same name adds nothing and drops the
        // empty paragraphs; an empty text is no text.
        {"", append_block_tag(s("T1") + s("S") + s("E"), 4), "", NOTE(P("") + Ts("T1") + P("") + Te("T1") + P(""))},
        {NOTE(P("") + Ts("T1") + P("") + Te("T1") + P("")), append_block_tag(s("T1") + s("X") + s("Y") + s("t"), 5), "",
         NOTE(Ts("T1") + Te("T1"))},
        {"", append_block_tag(s("T1") + s("S") + s("E") + s(""), 5), "",
         NOTE(P("") + Ts("T1") + P("") + Te("T1") + P(""))},
        {"x", append_block_tag(s("T1") + s("S") + s("E") + s("<b>t</b>") + num("5"), 6), "",
         NOTE(P("x") + Ts("T1") + P("<b>t</b>") + A("5.00") + P("") + Te("T1") + P(""))},
        // Trailing white space of every string is cut.
        {"x  ", append_block_tag(s("T1 ") + s("S ") + s("E\n") + s("t  "), 5), "",
         NOTE(P("x") + Ts("T1") + P("t") + Te("T1") + P(""))},
        // Appending text: into the last paragraph when it is empty, literally, cut at blank lines.
        {"", append_text(s("one\n\ntwo <b>"), 2), "", NOTE(P("one") + P("two &lt;b&gt;"))},
        {"plain", append_text(s("text") + num("12.5"), 3), "", NOTE(P("plain") + P("text") + A("12.50") + P(""))},
        {"plain", append_text(s("a\rb"), 2), "", NOTE(P("plain") + P("a\nb"))},
        // Inserting: at the end fills an empty last paragraph; at the beginning after the start
        // tag and the tags that follow it directly.
        {NOTE(Ts("T1") + P("Hello\n\n") + Te("T1")), insert(s("T1") + s("World") + num(0), 4), "1",
         NOTE(Ts("T1") + P("Hello") + P("World") + Te("T1"))},
        {NOTE(Ts("T1") + Ts("T2") + P("x") + Te("T2") + Te("T1")), insert(s("T1") + s("W"), 3), "1",
         NOTE(Ts("T1") + Ts("T2") + P("W") + P("x") + Te("T2") + Te("T1"))},
        {block, insert(s("T1") + s("<i>b</i>\n\nc") + num(0) + num("-3"), 5), "1",
         NOTE(Ts("T1") + P("a") + P("<i>b</i>") + P("c") + A("-3.00") + P("") + Te("T1"))},
        // A block that holds nothing receives the text between its tags.
        {NOTE(Ts("T1") + Te("T1") + P("z")), insert(s("T1") + s("y") + num(0), 4), "1",
         NOTE(Ts("T1") + P("y") + Te("T1") + P("z"))},
        {NOTE(Ts("T1") + Te("T1") + P("z")), insert(s("T1") + s("y"), 3), "1",
         NOTE(Ts("T1") + P("y") + Te("T1") + P("z"))},
        {NOTE(P("a") + Ts("T1") + Te("T1")), insert(s("T1") + s("y") + num(0), 4), "1",
         NOTE(P("a") + Ts("T1") + P("y") + Te("T1"))},
        {NOTE(P("a") + Ts("T1") + Te("T1") + Ts("T2") + Te("T2")), insert(s("T2") + s("y") + num(1), 4), "1",
         NOTE(P("a") + Ts("T1") + Te("T1") + Ts("T2") + P("y") + Te("T2"))},
        {"abc", insert(s("T9") + s("x"), 3), "0", NOTE(P("abc"))},
        // Deleting.
        {block, remove(s("T1") + num(1) + num(0), 4), "1", NOTE(P("a"))},
        {NOTE(P("o") + Ts("T1") + P("a") + A("1.00") + P("") + A("2.00") + Te("T1")),
         remove(s("T1") + num(0) + num(1), 4), "1", NOTE(P("o") + Ts("T1") + Te("T1"))},
        {block, remove(s("T1") + num(0) + num(0), 4), "0", block},
        {block, remove(s("T9") + num(1) + num(1), 4), "0", block},
        {NOTE(Ts("T1") + P("a") + Ts("T2") + P("b") + Te("T2") + P("c") + Te("T1") + P("out")),
         remove(s("T1") + num(1) + num(1), 4), "1", NOTE(P("out"))},
        {NOTE(Ts("T1") + Ts("T2") + P("b") + Te("T1") + Te("T2")), remove(s("T1") + num(1) + num(1), 4), "1",
         NOTE(Ts("T2") + Te("T2"))},
        {NOTE(P("p") + Ts("T1") + P("a") + Te("T1") + P("m") + Ts("T1") + P("b") + Te("T1")),
         remove(s("T1") + num(0) + num(1), 4), "1", NOTE(P("p") + Ts("T1") + Te("T1") + P("m") + Ts("T1") + Te("T1"))},
        {NOTE(H("h") + Ts("T1") + P("a") + Te("T1")), remove(s("T1") + num(1) + num(1), 4), "1", NOTE(H("h"))},
        // A hidden comment inside the block is text of the block: it goes with the text only.
        {NOTE(Ts("T1") + H("h") + P("a") + Te("T1") + P("z")), remove(s("T1") + num(1) + num(0), 4), "1",
         NOTE(H("h") + P("a") + P("z"))},
        {NOTE(Ts("T1") + H("h") + P("a") + Te("T1") + P("z")), remove(s("T1") + num(0) + num(1), 4), "1",
         NOTE(Ts("T1") + Te("T1") + P("z"))},
        {NOTE(Ts("T1") + H("h") + P("a") + Te("T1") + P("z")), remove(s("T1") + num(1) + num(1), 4), "1", NOTE(P("z"))},
        // Checking: an end tag alone names the block.
        {NOTE(P("a") + Te("T1")), check(s("T1"), 2), "1", NOTE(P("a") + Te("T1"))},
        {"T1", check(s("T1"), 2), "0", "T1"},
    };
    // Each case runs in a fresh program, so no case depends on the one before it.
    for (const Case &c : cases) check_case(c);
}

// Each row expects a stop and, through check_case, an N$ identical to its before note.
TEST_F(NoteOperations, RefusalsWriteNothingBack)
{
    const std::string block = NOTE(Ts("T1") + P("a") + Te("T1"));
    const Case cases[] = {
        {block, append_block_tag(s("T1") + s("S"), 3), "",
         "stop: inote_append_block_tag may have four, five, or six parameters"},
        {block, append_block_tag(s("T1") + s("S") + s("E") + s("t") + num(1) + num(2), 7), "",
         "stop: inote_append_block_tag may have four, five, or six parameters"},
        {block, n_ref + st(in_INOTE_APPEND_TEXT, 1), "", "stop: inote_append_text must have two or three parameters"},
        {block, append_text(s("a") + num(1) + num(2), 4), "",
         "stop: inote_append_text must have two or three parameters"},
        {block, check(s("T1") + s("x"), 3), "", "stop: inote_check_block_tag must have two parameters"},
        {block, insert(s("T1"), 2), "", "stop: inote_insert_text may have three, four, or five parameters"},
        {block, insert(s("T1") + s("x") + num(1) + num(1) + num(1), 6), "",
         "stop: inote_insert_text may have three, four, or five parameters"},
        {block, insert(s("T1") + s("x") + num(2), 4), "",
         "stop: Invalid value 2 provided for the Insertion Position Flag"},
        {block, remove(s("T1") + num(1), 3), "", "stop: inote_delete must have four parameters"},
        {block, remove(s("T1") + num(3) + num(0), 4), "", "stop: Invalid value 3 provided for the Tag Deletion Flag"},
        {block, remove(s("T1") + num(1) + num(-1), 4), "",
         "stop: Invalid value -1 provided for the Text Deletion Flag"},
        // Mark-up decoded from the text, a malformed note, a hidden paragraph in a deleted block.
        {block, insert(s("T1") + s("a & b"), 3), "", "stop: Unexpected ampersand"},
        {block, append_block_tag(s("T2") + s("S") + s("E") + s("<x>"), 5), "",
         "stop: Unexpected paragraph open format tag"},
        {NOTE("<p datatype=\"X\" position=\"0\"><![CDATA[]]></p>"), check(s("T1"), 2), "",
         "stop: gnote_parse_xml: Unexpected value 'X' for the datatype attribute"},
        // A note that begins with an amount is refused before any operation starts; so is a list
        // a deletion would leave beginning with one.
        {NOTE(A("1.00") + P("a")), check(s("T1"), 2), "", "stop: Expecting a Note to commence with a paragraph"},
        {NOTE(A("1.00") + P("a")), append_text(s("x"), 2), "", "stop: Expecting a Note to commence with a paragraph"},
        {NOTE(A("1.00") + Ts("T1") + P("a") + Te("T1")), append_block_tag(s("T2") + s("S") + s("E"), 4), "",
         "stop: Expecting a Note to commence with a paragraph"},
        {NOTE(A("1.00") + Ts("T1") + P("a") + Te("T1")), insert(s("T1") + s("x"), 3), "",
         "stop: Expecting a Note to commence with a paragraph"},
        {NOTE(A("1.00") + Ts("T1") + P("a") + Te("T1")), remove(s("T1") + num(1) + num(1), 4), "",
         "stop: Expecting a Note to commence with a paragraph"},
        {NOTE(Ts("T1") + P("a") + Te("T1") + A("1.00") + P("b")), remove(s("T1") + num(1) + num(1), 4), "",
         "stop: Expecting a Note to commence with a paragraph"},
        // A tag the note string could not hold is refused before anything changes.
        {block, append_block_tag(s("a\"b") + s("S") + s("E"), 4), "", "stop: Block tag name 'a\"b' holds '\"' or '>'"},
        {block, append_block_tag(s("T2") + s("S") + s("x</tag>"), 4), "",
         "stop: Text of block tag 'T2' holds '</tag>'"},
        {block, append_block_tag(s(std::string(256, 'n')) + s("S") + s("E"), 4), "",
         "stop: Block tag name longer than 255 bytes"},
    };
    // The parameter counts in these rows include the note variable, so check with T1 and x passes
    // 3 and is refused.
    for (const Case &c : cases) check_case(c);
}

// An empty N$ ("") and a bare note with no elements are both accepted. check leaves them as they
// were, while insert and remove write EMPTY back even when they return 0.
TEST_F(NoteOperations, EmptyNotesNeverStop)
{
    const std::string bare = NOTE("");
    const Case cases[] = {
        {"", check(s("T1"), 2), "0", ""},
        {bare, check(s("T1"), 2), "0", bare},
        {bare, append_text(s("x"), 2), "", NOTE(P("x"))},
        {bare, append_text(s("") + num(1), 3), "", NOTE(P("") + A("1.00") + P(""))},
        {bare, append_block_tag(s("T1") + s("S") + s("E"), 4), "", NOTE(Ts("T1") + P("") + Te("T1") + P(""))},
        {bare, insert(s("T1") + s("x"), 3), "0", EMPTY},
        {"", insert(s("T1") + s("x"), 3), "0", EMPTY},
        {bare, remove(s("T1") + num(0) + num(0), 4), "0", EMPTY},
        {bare, remove(s("T1") + num(1) + num(1), 4), "0", EMPTY},
        {NOTE(Ts("T1") + P("a") + Te("T1")), remove(s("T1") + num(1) + num(1), 4), "1", EMPTY},
        {EMPTY, append_text(s("y"), 2), "", NOTE(P("y"))},
    };
    for (const Case &c : cases) check_case(c);
}

// Back_ground is forced to 1 even though both calls are statements, so neither may run, and N$
// must keep x.
TEST_F(NoteOperations, AppendingNeedsWindows)
{
    // Both calls pass only two arguments, which is too few for append_block_tag. Expecting the
    // windows message there means the windows check comes before the parameter count check.
    for (int code : {in_INOTE_APPEND_BLOCK_TAG, in_INOTE_APPEND_TEXT}) {
        Back_ground = 1;
        Outcome o = run(program(".common I:4 I:0\n" + s("x") + n_store + n_ref + s("a") + st(code, 2) + "exit\n", 4,
                                WIDTH, symbols));
        const std::string name = inbuilt[code].F_name;
        // The message is searched in abort and err together, so the test passes whichever of the
        // two carries it.
        EXPECT_NE((o.abort + o.err).find(name + ": not in windows mode"), std::string::npos) << o.abort << o.err;
        // Read with std::string and not strnlen; this relies on the short x keeping its
        // terminating zero in N$.
        EXPECT_EQ(std::string(context->routines[0].local_chars), "x");
        delete_all_applications();
    }
}

// The same call is run at log level 2 and at level 3, and its "Do" line must appear in err only at
// level 3.
TEST_F(NoteOperations, EachCallIsLoggedAboveLevelTwo)
{
    struct {
        std::string call, logged;
    } cases[] = {
        {append_block_tag(s("T1") + s("S") + s("E"), 4), "Do inote_append_block_tag"},
        {append_text(s("a"), 2), "Do inote_append_text"},
        {check(s("T1"), 2), "Do inote_check_block_tag"},
        {insert(s("T1") + s("x"), 3), "Do inote_insert_text"},
        {remove(s("T1") + num(1) + num(1), 4), "Do inote_delete"},
    };
    // A reference to whichever level variable is in use: the one in global_data when it exists,
    // otherwise Lumba_Log_Level. Writing through it changes the level the calls read.
    int &level = global_data ? global_data->log_level_lumbas : Lumba_Log_Level;
    const int saved = level;
    for (const auto &c : cases)
        for (int at : {2, 3}) {
            level = at;
            Back_ground = c.call.find("ipcall") == std::string::npos ? 1 : 0;
            Outcome o = run(program(".common I:4 I:0\n" + c.call + "exit\n", 4, WIDTH, symbols));
            EXPECT_EQ(o.abort, "");
            // The comparison is a bool against at == 3, so logging at level 2 fails just as
            // missing logging at level 3 does.
            EXPECT_EQ(o.err.find(c.logged) != std::string::npos, at == 3) << c.logged << " at level " << at << o.err;
            delete_all_applications();
        }
    // Reached even when an expectation fails, because EXPECT does not leave the loop, so later
    // tests see the saved level.
    level = saved;
}

}  // namespace
