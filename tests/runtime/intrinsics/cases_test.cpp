// The intrinsics the dispatchers work out themselves, called by small programs run in-process:
// numbers, strings, statements and program lists, with their edge cases and refusals.
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "exec_fixture.h"
#include "intrinsic_dispatch.h"
#include "intrinsics.h"
#include "maths.h"
#include "mem_mgt.h"
#include "program_text.h"
#include "run_time.h"

namespace {

using lumba_test::call;
using lumba_test::cell_ref;
using lumba_test::fn;
using lumba_test::from_cell;
using lumba_test::num;
using lumba_test::ref_str;
using lumba_test::sfn;
using lumba_test::st;
using lumba_test::store_str;
using lumba_test::str;
using lumba_test::to_cell;
// Stores a numeric result into COMMON cell 3, which no case reads, so that a list call's return
// value leaves the stack without touching cell 0 or the list handle in cell 1.
std::string drop() { return to_cell(3); }  // a numeric result not looked at

// Main's character area: S$ (300 bytes) at 0, P$ (a pointer variable) at 300.
const std::string symbols = "symtab\n__ROUTINE__ main 2\nS$ 300 0 0x14 0 1 -\nP$ 8 0 0x80014 300 2 -\n"
                            "__END_ROUTINE__\n.end\n";
// Pushes t and stores it through P$, the 8-byte variable at offset 300, so that P$ then refers to
// t; the Strings cases show SHOWTEXT$ of p_ref() giving t back, e.g. "hello".
std::string set_p(const std::string &t) { return str(t) + "storsd I:300 I:1 I:8 I:0 I:0 I:0 I:1 I:0\n"; }
// Pushes P$ at the same offset 300 that set_p writes, for the intrinsics that take a text
// reference rather than a text: SHOWTEXT$, SHOWBYTEA$, ILIST_EXTEXT and ILIST_TOTEXT.
std::string p_ref() { return "loadsad I:300 I:1 I:8 I:0 I:0 I:1 I:0 I:0\n"; }

// Wraps a fragment as main: a COMMON block of 4 cells, the fragment, then exit; 308 is the
// character area the symbol table needs, S$'s 300 bytes plus P$'s 8 at offset 300.
std::string prog(const std::string &body) { return program(".common I:4 I:0\n" + body + "exit\n", 4, 308, symbols); }

// Runs each fragment as its own program through ExecTest's run, then reads the answer from COMMON
// (numeric) or from S$ in main's character area (text).
class Intrinsics : public ExecTest {
protected:
    // The value the fragment leaves, stored into COMMON cell 0; or the stop it made.
    std::string numeric(const std::string &fragment)
    {
        // to_cell(0) takes the value the fragment left on the stack and stores it in cell 0, where
        // value(0) reads it.
        Outcome o = run(prog(fragment + to_cell(0)));
        // A stop is turned into "stop: " plus its message, so a case table can hold values and
        // refusals in one column.
        std::string r = o.abort.empty() ? value(0) : "stop: " + o.abort;
        // The answer is read first, then the programs are deleted, so the next case starts from a
        // newly loaded program.
        delete_all_applications();
        return r;
    }

    // The text the fragment leaves, stored into S$; or the stop it made.
    std::string text(const std::string &fragment)
    {
        Outcome o = run(prog(fragment + store_str(0, 300)));
        // The read is bounded at 300 because S$ is exactly 300 bytes; a shorter text ends at its
        // first NUL, e.g. "ab" gives 2 bytes.
        std::string r = o.abort.empty() ? std::string(chars(), strnlen(chars(), 300)) : "stop: " + o.abort;
        delete_all_applications();
        return r;
    }

    // Main is routine 0; S$ lives at offset 0 of its character area and P$ at offset 300.
    const char *chars() const { return context->routines[0].local_chars; }
    // Convert_BCD writes the decimal cell as text, e.g. the result of INT(-3.7) becomes "-3".
    std::string value(int i) const { return Convert_BCD(&cell(i)); }
};

}  // namespace

// Each fragment pushes its arguments, then calls the function with their count. For example INT
// truncates towards zero (-3.7 gives -3), FLEN ignores trailing blanks ("ab  " gives 2), RPOS
// gives the 1-based start of the last match ("abcabc", "bc" gives 5), and VAL gives 0 for any text
// that is not a whole number ("12a", "1,5").
TEST_F(Intrinsics, Numeric)
{
    struct {
        std::string fragment, result;
    } cases[] = {
        {num("-2.5") + fn(in_ABS, 1), "2.5"},
        {num("0") + fn(in_ABS, 1), "0"},
        {num("-3.7") + fn(in_INT, 1), "-3"},
        {num("3.7") + fn(in_INT, 1), "3"},
        {num("7") + fn(in_INT, 1), "7"},
        {num("3") + num("7") + num("7") + num("-1") + fn(in_MAXIMUM, 4), "7"},
        {num("3") + num("-7") + num("2") + fn(in_MINIMUM, 3), "-7"},
        {num("4.5") + fn(in_MINIMUM, 1), "4.5"},
        {str("ab ") + fn(in_LEN, 1), "3"},
        {str("ab  ") + fn(in_FLEN, 1), "2"},
        {str("") + fn(in_FLEN, 1), "0"},
        {str("   ") + fn(in_FLEN, 1), "0"},
        {str("  ab") + fn(in_LLEN, 1), "2"},
        {str("   ") + fn(in_LLEN, 1), "0"},
        {str("A") + fn(in_ASC, 1), "65"},
        {str("\\xE9") + fn(in_ASC, 1), "233"},
        {str("") + fn(in_ASC, 1), "0"},
        {str("abcabc") + str("bc") + fn(in_POS, 2), "2"},
        {str("abcabc") + str("bc") + fn(in_RPOS, 2), "5"},
        {str("abc") + str("c") + fn(in_RPOS, 2), "3"},
        {str("ab") + str("abc") + fn(in_POS, 2), "0"},
        {str("ab") + str("abc") + fn(in_RPOS, 2), "0"},
        {str("ab") + str("") + fn(in_POS, 2), "1"},
        {str("") + str("") + fn(in_POS, 2), "0"},
        {str("abc") + str("abc   ") + fn(in_ISAME, 2), "1"},
        {str("abc") + str("abd") + fn(in_ISAME, 2), "0"},
        {str("abc") + str("abcd") + fn(in_ISAME, 2), "0"},
        {str("  12.5  ") + fn(in_VAL, 1), "12.5"},
        {str("-1e2") + fn(in_VAL, 1), "-100"},
        {str("12 3") + fn(in_VAL, 1), "0"},
        {str("12a") + fn(in_VAL, 1), "0"},
        {str("") + fn(in_VAL, 1), "0"},
        {str("    ") + fn(in_VAL, 1), "0"},
        {str("1,5") + fn(in_VAL, 1), "0"},
        {fn(in_ISGTK2, 0), "0"},
        {fn(in_ISGTK3, 0), "0"},
        {fn(in_IS_FG, 0), "0"},  // the fixture runs in background mode
        {fn(in_ARGC, 0), "0"},
        {fn(in_GETPID, 0), std::to_string(getpid())},
        {str("x") + fn(in_LSTKEY, 1), "stop: LSTKEY: No DISAM available"},
        {num("1") + fn(in_NKEYS, 1), "stop: NKEYS: No DISAM available"},
        {num("1") + fn(in_NRECORDS, 1), "stop: NRECORDS: No DISAM available"},
        {str("x") + fn(in_ABS, 1), "stop: ABS: numeric argument expected"},
        {num("1") + fn(in_LEN, 1), "stop: LEN: string argument expected"},
    };
    // Streaming the fragment names the failing case, because one test holds all the cases.
    for (const auto &c : cases) EXPECT_EQ(numeric(c.fragment), c.result) << c.fragment;
}

// A count a handler gives is the decimal the library's integer conversion writes, byte for byte,
// below 100 (taken from a table) as above: LEN of texts of 0 to 150 bytes, each stored into a
// COMMON cell of its own.
TEST_F(Intrinsics, CountsAreTheLibrarysDecimals)
{
    constexpr int longest = 150;
    // One COMMON cell for each length from 0 to 150, so 151 cells, and every count is kept for the
    // byte comparison below.
    std::string body = ".common I:" + std::to_string(longest + 1) + " I:0\n";
    for (int n = 0; n <= longest; ++n)
        body += str(std::string(static_cast<std::size_t>(n), 'x')) + fn(in_LEN, 1) + to_cell(n);
    // Only numeric cells are written, so no symbol table is passed.
    ASSERT_EQ(run(program(body + "exit\n", 4, 0)).abort, "");
    for (int n = 0; n <= longest; ++n) {
        // Zero-initialised, so the whole struct, padding included, starts out defined before
        // NumericCvLONG fills it; memcmp can then demand byte equality.
        dec_t expected{};
        NumericCvLONG(n, &expected);
        // Comparing bytes rather than the printed value catches a count that prints correctly but
        // is stored differently from the library's own conversion.
        EXPECT_EQ(std::memcmp(&cell(n), &expected, sizeof expected), 0) << n << ": " << value(n);
    }
    delete_all_applications();
}

// The first text is 2046 zeros, then "1", then "x": 2048 bytes, so the "x" is the 2048th byte and
// is never read, and the value is 1.
TEST_F(Intrinsics, ValReadsAtMost2047Bytes)
{
    // The bytes past the 2047th are not looked at, so a letter there does not spoil the number.
    EXPECT_EQ(numeric(str(std::string(2046, '0') + "1x") + fn(in_VAL, 1)), "1");
    // With 2045 zeros the "x" is byte 2047, inside the part that is read, so the text is not a
    // number and VAL gives 0.
    EXPECT_EQ(numeric(str(std::string(2045, '0') + "1x") + fn(in_VAL, 1)), "0");
}

namespace {
// A statement standing in for an error report: it sets the registers ERR and IOERR read.
void set_registers(int, int)
{
    // Non-zero values, so that a first read giving them can be told apart from the 0 a cleared
    // register gives.
    ERR_REG = 110;
    IOERR_REG = 9;
}
}  // namespace

TEST_F(Intrinsics, ReadingErrorRegistersClearsThem)
{
    StatementIntrinsic saved = register_statement_intrinsic(in_ITIMER_RESET, set_registers);
    // Each register is read twice into cells of its own: the first read gets the set value and the
    // second gets 0, which shows that the read cleared it.
    Outcome o = run(prog(st(in_ITIMER_RESET, 0) + fn(in_ERR, 0) + to_cell(0) + fn(in_ERR, 0) + to_cell(1) +
                         fn(in_IOERR, 0) + to_cell(2) + fn(in_IOERR, 0) + to_cell(3)));
    register_statement_intrinsic(in_ITIMER_RESET, saved);
    ASSERT_EQ(o.abort, "");
    EXPECT_EQ(value(0), "110");
    EXPECT_EQ(value(1), "0");
    EXPECT_EQ(value(2), "9");
    EXPECT_EQ(value(3), "0");
}

TEST_F(Intrinsics, Strings)
{
    struct {
        std::string fragment, result;
    } cases[] = {
        {num("100") + sfn(in_STR, 1), "100"},
        {num("0.25") + sfn(in_STR, 1), "0.25"},
        {num("-1.50") + sfn(in_STR, 1), "-1.5"},
        {num("255") + sfn(in_HEX, 1), "0xff"},
        {num("0") + sfn(in_HEX, 1), "(nil)"},
        {num("321") + sfn(in_CHR, 1), "A"},
        {num("0") + sfn(in_CHR, 1), ""},
        {num("256") + sfn(in_CHR, 1), ""},
        {num("-1") + sfn(in_CHR, 1), "stop: CHR$: argument must be positive not -1"},
        {num("3") + sfn(in_TAB, 1), "\t\t\t"},
        {sfn(in_LF, 0), "\n"},
        {num("2") + sfn(in_CR, 1), "\r\r"},
        {num("2") + sfn(in_BS, 1), "\b\b"},
        {num("1") + sfn(in_FF, 1), "\f"},
        {num("-1") + sfn(in_TAB, 1), ""},
        {num("3000000000") + sfn(in_LF, 1), "stop: LF$: result of 2147483647 bytes is too long"},
        {num("1e40") + sfn(in_HEX, 1), "stop: Bad conversion of HEX number"},
        {str("a\\\\b\\xE9c") + sfn(in_IFNCOPYFILTER, 1), "a b c"},
        {str("it\\x27s\\\\\\xE9") + sfn(in_IFNPQFILTER, 1), "it''s  "},
        {str("a\\\\b\\x27\\xE9") + sfn(in_IPQE, 1), "a\\b''\xE9"},
        {str("ab") + num("3") + sfn(in_IREPEAT, 2), "ababab"},
        {str("ab") + num("0") + sfn(in_IREPEAT, 2), ""},
        {str("") + num("5") + sfn(in_IREPEAT, 2), ""},
        {str("ab") + num("-1") + sfn(in_IREPEAT, 2), "stop: IREPEAT$: count must not be negative (-1)"},
        {str("abcd") + num("100000000") + sfn(in_IREPEAT, 2), "stop: IREPEAT$: result of 400000000 bytes is too long"},
        {num("2") + str("x") + str("yy") + str("z") + sfn(in_LOOKUP_STRING, 4), "yy"},
        {num("0") + str("x") + str("yy") + str("z") + sfn(in_LOOKUP_STRING, 4), ""},
        {num("4") + str("x") + str("yy") + str("z") + sfn(in_LOOKUP_STRING, 4), ""},
        {str("   ") + sfn(in_LSTRIP, 1), ""},
        {str("  ab ") + sfn(in_LSTRIP, 1), "ab "},
        {str("   ") + sfn(in_STRIP, 1), ""},
        {str(" a ") + sfn(in_STRIP, 1), " a"},
        {str("") + sfn(in_STRIP, 1), ""},
        {sfn(in_ISSUE, 0), "V150611"},
        {sfn(in_APP_PROG, 0), "prog"},
        {sfn(in_X2GO_ID, 0), ""},
        {"srcline I:12 I:0\n" + sfn(in_BASICLINENO, 0), "12"},
        {num("1") + sfn(in_ARGV, 1), "stop: ARGV$: index out of range"},
        {str("        ") + sfn(in_SHOWTEXT, 1), ""},
        {str("abcdefgh") + sfn(in_SHOWTEXT, 1), "stop: SHOWTEXT$: 0x6162636465666768 is not a text of this program"},
        {str("ab") + sfn(in_SHOWBYTEA, 1), "stop: SHOWBYTEA$: argument is not a text reference"},
        {set_p("hello") + p_ref() + sfn(in_SHOWTEXT, 1), "hello"},
        {set_p("bytes") + p_ref() + sfn(in_SHOWBYTEA, 1), "bytes"},
        {str("x") + str("y") + "scat I:2\n" + sfn(in_VARADR, 1), "0x0:0x0"},
        {ref_str(0, 300) + sfn(in_VARADR, 1), "stop: Illegal attempt to assign a localised struct"},
        {num("1234") + str("ZZ,ZZ9") + sfn(in_EDIT, 2), " 1,234"},
        {str("x") + sfn(in_STR, 1), "stop: STR$: numeric argument expected"},
    };
    // As in Numeric, the fragment names the failing case.
    for (const auto &c : cases) EXPECT_EQ(text(c.fragment), c.result) << c.fragment;
}

TEST_F(Intrinsics, NamesOfTheRunningProgram)
{
    // The application's name is stored into S$ and compared with the running context's own
    // application record.
    Outcome o = run(prog(sfn(in_APPLICATIONNAME, 0) + store_str(0, 300)));
    ASSERT_EQ(o.abort, "");
    // chars() reads up to the first NUL, which the stored name is expected to end with inside S$.
    EXPECT_EQ(std::string(chars()), context->current_application->name);
    EXPECT_EQ(std::string(chars()).substr(0, 6), "prog__");
}

TEST_F(Intrinsics, StringResultDimensionsFollowItsLength)
{
    // A string result is pushed with its first dimension equal to its length: LEN of it counts it.
    EXPECT_EQ(numeric(str("ab") + num("3") + sfn(in_IREPEAT, 2) + fn(in_LEN, 1)), "6");
    // TAB$(4) gives four tab bytes, so LEN gives 4 only if the result's dimension was set to its
    // length.
    EXPECT_EQ(numeric(num("4") + sfn(in_TAB, 1) + fn(in_LEN, 1)), "4");
}

TEST_F(Intrinsics, ArgumentsOfTheProgram)
{
    Interp_t *c = nullptr;
    // The program is loaded, not run, so that ARGC and ARGV can be set before execute starts it.
    ASSERT_EQ(load_text(prog(num("1") + sfn(in_ARGV, 1) + fn(in_LEN, 1) + to_cell(0) + num("2") + sfn(in_ARGV, 1) +
                             store_str(0, 300) + num("3") + sfn(in_ARGV, 1) + store_str(0, 300)),
                        &c),
              "");
    context = c;
    // Two arguments, each stored in a 4-byte slot: "ab  " and "cdef".
    c->ARGC = 2;
    // Two arguments of width 4; the context owns the block.
    c->ARGV.s_c.C_S = static_cast<char *>(salloc(9));
    std::memcpy(c->ARGV.s_c.C_S, "ab  cdef", 9);
    // s_dims[0] is the width of one argument; ARGV$(2) starts 4 bytes in.
    c->ARGV.s_dims[0] = 4;
    Outcome o = execute(c);
    // ARGV$(3) is past ARGC = 2, so the run stops there, after the first two results have been
    // stored.
    EXPECT_EQ(o.abort, "ARGV$: index out of range");
    EXPECT_EQ(value(0), "4");  // "ab" keeps its padding
    // Five bytes are compared so that the NUL after "cdef" is checked too.
    EXPECT_EQ(std::string(chars(), 5), std::string("cdef\0", 5));
}

TEST_F(Intrinsics, MkTempCopiesAConstantTemplateAndFillsAVariable)
{
    // A private directory, so that the directories MKTEMP$ makes can be counted and removed at the
    // end.
    char *d = g_dir_make_tmp("mktemp-XXXXXX", nullptr);
    const std::string base = d;
    g_free(d);
    const std::string tmpl = base + "/tXXXXXX";
    // A constant template twice: two directories, the constant unchanged.
    const std::string second_s = "storsd I:150 I:1 I:150 I:0 I:0 I:0 I:0 I:0\n";
    Outcome o = run(prog(str(tmpl) + sfn(in_MKTEMP, 1) + store_str(0, 300) + str(tmpl) + sfn(in_MKTEMP, 1) + second_s));
    ASSERT_EQ(o.abort, "");
    std::string first(chars()), second(chars() + 150);
    // Only the trailing XXXXXX is replaced, so the name keeps the template's length.
    EXPECT_EQ(first.size(), tmpl.size());
    EXPECT_NE(first, tmpl);
    EXPECT_NE(first, second);
    // The second call starts from the same constant text, so both names share everything before
    // the last six characters.
    EXPECT_EQ(second.substr(0, tmpl.size() - 6), tmpl.substr(0, tmpl.size() - 6));
    EXPECT_TRUE(g_file_test(first.c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test(second.c_str(), G_FILE_TEST_IS_DIR));
    delete_all_applications();
    // A variable template takes the new name.
    o = run(prog(str(tmpl) + store_str(0, 300) + ref_str(0, 300) + sfn(in_MKTEMP, 1) + second_s));
    ASSERT_EQ(o.abort, "");
    std::string in_variable(chars()), result(chars() + 150);
    EXPECT_EQ(in_variable, result);
    EXPECT_NE(in_variable, tmpl);
    EXPECT_TRUE(g_file_test(result.c_str(), G_FILE_TEST_IS_DIR));
    delete_all_applications();
    // A template without the trailing XXXXXX is refused with the system's message text.
    EXPECT_EQ(text(str(base + "/bad") + sfn(in_MKTEMP, 1)), "stop: MKTEMP$: Invalid argument");
    GDir *dir = g_dir_open(base.c_str(), 0, nullptr);
    int count = 0;
    // Every entry is removed and counted; the refused template made none.
    for (const char *n; (n = g_dir_read_name(dir));) {
        g_rmdir((base + "/" + n).c_str());
        ++count;
    }
    g_dir_close(dir);
    g_rmdir(base.c_str());
    EXPECT_EQ(count, 3);  // two from the constant, one from the variable
}

TEST_F(Intrinsics, Statements)
{
    struct {
        std::string fragment, stop;
    } cases[] = {
        {str("boom %s") + st(in_ABORT, 1), "boom %s"},
        {num("1") + num("2") + num("3") + num("4") + st(in_ADDKEY, 4), "ADDKEY: No DISAM available"},
        {num("1") + num("2") + st(in_DELKEY, 2), "DELKEY: No DISAM available"},
        {num("-1") + st(in_SLEEP, 1), "SLEEP: number of seconds must not be negative (-1)"},
        {num("0") + st(in_SLEEP, 1), ""},
        {str("x") + st(in_IMLOG, 1), "Usage is: call imlog(3, \"some text\")"},
        {num("9") + str("x") + st(in_IMLOG, 2), ""},
        {str("a") + str("b") + st(in_IMLOG_PUSH_STATS, 2), "May have only one parameter"},
        {str("a") + st(in_IMLOG_POP_STATS, 1), ""},
        {str("x") + str("y") + st(in_VARIABLE_SET, 2), "Bad c-intrinsic code - 383"},
        {str("/no/such/dir") + st(in_CHG_ROOT, 1),
         "*** Cannot change directory  to '/no/such/dir'*** \n Contact your Oska Representative"},
        {str(std::string(122, 'd')) + st(in_CHG_ROOT, 1), "CHG_ROOT: directory name of 122 bytes is longer than 121"},
        {num("1") + str(std::string(2049, 'x')) + st(in_SETEXIT, 2), "SETEXIT: text of 2049 bytes is longer than 2048"},
        // Counts the cases would read past: the first argument is the stack's first entry.
        {str("NAME") + st(in_PUTENV, 1), "PUTENV: wrong number of arguments (1)"},
        {str("text") + st(in_SETEXIT, 1), "SETEXIT: wrong number of arguments (1)"},
        {str("page") + st(in_SETMAN, 1), "SETMAN: wrong number of arguments (1)"},
        {cell_ref(1) + st(in_USER_INFO, 1), "USER.INFO: wrong number of arguments (1)"},
        {str("m") + st(in_LOG_ERROR, 1), "LOG.ERROR: wrong number of arguments (1)"},
    };
    // CHG_ROOT changes both the working directory and DPATH, so both are saved here and restored
    // after the cases.
    char *saved = g_get_current_dir();
    const char *saved_dpath = getenv("DPATH");
    // The value is copied because setenv may replace the storage that getenv's pointer refers to.
    std::string dpath = saved_dpath ? saved_dpath : "";
    for (const auto &c : cases) {
        Outcome o = run(prog(c.fragment));
        EXPECT_EQ(o.abort, c.stop) << c.fragment;
        delete_all_applications();
    }
    ASSERT_EQ(chdir(saved), 0);
    g_free(saved);
    // DPATH is set back only if it existed before the cases ran.
    if (saved_dpath) setenv("DPATH", dpath.c_str(), 1);
}

TEST_F(Intrinsics, EnvironmentExitTextAndManualPage)
{
    char *d = g_dir_make_tmp("chgroot-XXXXXX", nullptr);
    const std::string dir = d;
    g_free(d);
    char *saved = g_get_current_dir();
    // CHG_ROOT runs twice, so DPATH is set and then changed. PUTENV with "" sets an empty variable
    // rather than removing it. SETEXIT 4 sets both the run's status and its exit text, and SETMAN
    // stores the name and section of a manual page.
    Outcome o = run(prog(str("/") + st(in_CHG_ROOT, 1) + str(dir) + st(in_CHG_ROOT, 1) + str("LUMBA_T1") + str("") +
                         st(in_PUTENV, 2) + str("LUMBA_T2") + str("v w") + st(in_PUTENV, 2) + num("4") +
                         str("all done") + st(in_SETEXIT, 2) + str("page") + str("3x") + st(in_SETMAN, 2)));
    ASSERT_EQ(o.abort, "");
    char *now = g_get_current_dir();
    EXPECT_EQ(std::string(now), dir);
    g_free(now);
    EXPECT_STREQ(getenv("DPATH"), dir.c_str());
    // DPATH the global must agree with the environment entry.
    EXPECT_STREQ(DPATH, dir.c_str());
    int entries = 0;
    for (char **e = environ; *e; ++e) entries += std::strncmp(*e, "DPATH=", 6) == 0;
    EXPECT_EQ(entries, 1);  // the second CHG_ROOT changed the entry in place
    ASSERT_NE(getenv("LUMBA_T1"), nullptr);
    EXPECT_STREQ(getenv("LUMBA_T1"), "");
    EXPECT_STREQ(getenv("LUMBA_T2"), "v w");
    EXPECT_EQ(o.status, 4);
    EXPECT_STREQ(EXIT_STRING, "all done");
    EXPECT_STREQ(MANUAL_NAME, "page");
    EXPECT_STREQ(MANUAL_SECTION, "3x");
    // The original directory is restored before the temporary one is removed, so later tests do
    // not run inside a deleted directory.
    ASSERT_EQ(chdir(saved), 0);
    g_free(saved);
    g_rmdir(dir.c_str());
}

TEST_F(Intrinsics, UserInfoStoresLoginNameAndNumber)
{
    // USER_INFO reads the global pwent, so it is filled for the current user before the run.
    pwent = getpwuid(getuid());
    ASSERT_NE(pwent, nullptr);
    // The first call stores the login name in S$ and the user number in cell 1; the second passes
    // the number 5 where a string variable is required, and the stop that follows leaves the first
    // call's results in place.
    Outcome o =
        run(prog(ref_str(0, 300) + cell_ref(1) + st(in_USER_INFO, 2) + num("5") + cell_ref(2) + st(in_USER_INFO, 2)));
    EXPECT_EQ(o.abort, "USER.INFO: argument must be a string variable");
    EXPECT_EQ(std::string(chars()), pwent->pw_name);
    EXPECT_EQ(value(1), std::to_string(pwent->pw_uid));
}

TEST_F(Intrinsics, VarInfoPrintsEntries)
{
    // VARINFO writes to standard output, which is captured so that its lines can be searched.
    testing::internal::CaptureStdout();
    Outcome o =
        run(prog(num("5") + to_cell(0) + str("l") + str("it") + "scat I:2\n" + cell_ref(0) + st(in_VARINFO, 2)));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o.abort, "");
    EXPECT_NE(out.find("STK[  0]: str  \"lit\""), std::string::npos) << out;
    EXPECT_NE(out.find("  Litteral value\n"), std::string::npos) << out;
    EXPECT_NE(out.find("STK[  1]: real (5) malloced [0, 0]\n"), std::string::npos) << out;
    // Only the prefix is checked, because the variable's address differs from run to run.
    EXPECT_NE(out.find("  Variable: 0x"), std::string::npos) << out;
}

TEST_F(Intrinsics, Lists)
{
    struct {
        std::string fragment, result;
    } cases[] = {
        {str("text") + fn(in_ILIST_DECLARE, 1), "stop: Bad arg to ilist_declare - text"},
        // An integer list: 5, 7; the second set to 9 by position.
        {str("int") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + num("5") + fn(in_ILIST_ADD, 2) +
             from_cell(1) + num("7") + fn(in_ILIST_ADD, 2) + from_cell(1) + num("2") + num("9.7") +
             fn(in_ILIST_SET, 3) + from_cell(1) + num("2") + fn(in_ILIST_IFETCH, 2) + from_cell(1) +
             fn(in_ILIST_LENGTH, 1) + "mul\nadd\nadd\nadd\n",
         "18"},  // 0 + 0 + 0 + 9 * 2
        // A numeric list keeps decimals.
        {str("numeric") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + num("1.5") + fn(in_ILIST_ADD, 2) +
             from_cell(1) + num("1") + fn(in_ILIST_NFETCH, 2) + "add\n",
         "1.5"},
        {str("char_hash") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + str("k") + str("v") +
             fn(in_ILIST_SET, 3) + from_cell(1) + str("k") + fn(in_ILIST_GETINDEX, 2) + "add\n",
         "1"},
        {num("0") + fn(in_ILIST_DESTROY, 1), "0"},
        {num("1") + str("x") + fn(in_ILIST_ADD, 2) + fn(in_ILIST_LENGTH, 1),
         "stop: ilist_addselt: No list exists with handle 0x1\n"},
    };
    // The numeric list keeps 1.5, where the integer list cut 9.7 down to 9. A char_hash SET
    // followed by GETINDEX of its key gives 1, plus the 0 that SET returned. DESTROY of handle 0
    // gives 0. ILIST_ADD on handle 1, when no list was declared, stops the run with a message that
    // ends in a newline.
    for (const auto &c : cases) EXPECT_EQ(numeric(c.fragment), c.result) << c.fragment;

    // ILIST_TYPE of handle 0 gives a single blank. In the char case, " abc" joins what
    // ILIST_FETCHNAME gives for the element before it has a name with the text fetched later
    // through its new name, "nm".
    struct {
        std::string fragment, result;
    } texts[] = {
        {str("char_hash") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + sfn(in_ILIST_TYPE, 1), "char_hash"},
        {num("0") + sfn(in_ILIST_TYPE, 1), " "},
        {str("char") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + str("abc") + fn(in_ILIST_ADD, 2) + drop() +
             from_cell(1) + num("1") + sfn(in_ILIST_FETCHNAME, 2) + from_cell(1) + num("1") + str("nm") +
             fn(in_ILIST_SETNAME, 3) + drop() + from_cell(1) + str("nm") + sfn(in_ILIST_SFETCH, 2) + "scat I:2\n",
         " abc"},
        // Texts behind text references go in and out of lists.
        {str("char") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + set_p("long text") + from_cell(1) + p_ref() +
             fn(in_ILIST_EXTEXT, 2) + drop() + set_p("") + from_cell(1) + num("1") + p_ref() + fn(in_ILIST_TOTEXT, 3) +
             drop() + p_ref() + sfn(in_SHOWTEXT, 1),
         "long text"},
        {str("char") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + str("abcdefgh") + fn(in_ILIST_EXTEXT, 2) +
             sfn(in_STR, 1),
         "stop: ILIST_EXTEXT: unknown text reference 0x6162636465666768 at "},
        {str("char") + fn(in_ILIST_DECLARE, 1) + to_cell(1) + from_cell(1) + str("abc") + fn(in_ILIST_ADD, 2) +
             from_cell(1) + num("1") + str("12345678") + fn(in_ILIST_TOTEXT, 3),
         "stop: ILIST_TOTEXT: argument is not a text reference"},
    };
    // A refusal of an unknown reference ends with the field's address, which differs from run to
    // run: those are compared up to it.
    for (const auto &c : texts) {
        std::string got = text(c.fragment);
        // The expected text, e.g. "stop: ILIST_EXTEXT: unknown text reference ... at ", sets the
        // cut: the address after it is dropped. An answer shorter than the expectation is kept
        // whole and fails the comparison.
        if (c.result.ends_with(" at ")) got = got.substr(0, c.result.size());
        EXPECT_EQ(got, c.result) << c.fragment;
    }
}
