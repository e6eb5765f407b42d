// Filling OpenDocument templates in-process, in background mode: the IINSERT_OO_ intrinsics
// through the dispatchers, the registry they keep, the conversions, and IINSERT_OO_DO's packages
// as an independent reader (Python's zipfile and ElementTree, xmllint, file) sees them. Tables
// and cells, pictures, notes and templates as office suites write them have files of their own.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "aside_leftovers.h"
#include "gdata.h"
#include "intrinsic_call.h"
#include "intrinsics.h"
#include "numerics.h"
#include "odf_fill_fixture.h"
#include "odf_fixture.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "pending_signal.h"
#include "program_text.h"
#include "run_time.h"
#include "style_tags.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using lumba_test::Arg;
using lumba_test::as_long;
using namespace lumba_test::args;

// Exercises the IINSERT_OO_ intrinsics that fill an OpenDocument template, from the pure
// conversions up to whole packages written and read back. Each test makes a handle with create(),
// registers values against tokens through call() or callf(), then either inspects the handle's
// token list directly or runs fill() on a template and reads the target back with check() or
// checks(). Stops are caught as their message text through abort_text() or stop(), warnings
// through Warnings::shown(). A filling also sets the fixture's cycles, size and generator, which
// the tests compare with the written package. Failing fillings are checked to leave source, target
// and the target's directory as they were.
struct Conversion {
    const char *in;
    const char *out;
};

// Runs of blanks keep one literal space and count the rest, "\n" is dropped while "\r" and tab
// become ODF elements, &, < and > are escaped but quotes are not, control bytes below 0x20 go
// while 0x7f stays, and each byte of invalid UTF-8 becomes U+FFFD.
TEST_F(OdfFill, TextIsConvertedToOdfMarkUp)
{
    // Worked case: "a     b" has five blanks, written as one space plus text:c="4"; "bad
    // \xff\xc3(" gives two replacement characters, one for the stray \xff and one for the \xc3
    // that '(' cannot continue.
    const Conversion cases[] = {
        {"a b", "a b"},
        {"a  b", "a <text:s/>b"},
        {"a     b", "a <text:s text:c=\"4\"/>b"},
        {"x\ny", "xy"},
        {"x\ry", "x<text:line-break/>y"},
        {"a\tb", "a<text:tab/>b"},
        {"R&D", "R&amp;D"},
        {"<a> \"q\" 'p'", "&lt;a&gt; \"q\" 'p'"},
        {"a\x01\x1f"
         "b\x7f",
         "ab\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"bad \xff\xc3(", "bad \xef\xbf\xbd\xef\xbf\xbd("},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    // The input is streamed after a failure so the failing case is named.
    for (const Conversion &c : cases) EXPECT_EQ(insert_oo_parse_text(c.in), c.out) << c.in;
    // One million blanks is the longest run accepted: one literal space and a count of 999999.
    EXPECT_EQ(insert_oo_parse_text(std::string(1000000, ' ')), " <text:s text:c=\"999999\"/>");
}

TEST_F(OdfFill, TooManySpaces)
{
    // One blank past the longest run accepted stops the run instead of writing a count.
    EXPECT_EQ(abort_text([] { insert_oo_parse_text(std::string(1000001, ' ')); }), "Too many consequitive spaces");
}

// One number case: the decimal as text, the places asked for, and the expected money form (with
// thousands separators) and plain numeric form.
struct Number {
    const char *value;
    int decimals;
    const char *money;
    const char *numeric;
};

// Digits past the places asked for are dropped, not rounded: 1234567.891 at 2 places gives .89 and
// 0.999 at 1 gives 0.9; at -1 places the value is printed as given.
TEST_F(OdfFill, NumbersAreCutNotRounded)
{
    const Number cases[] = {
        {"1234567.891", 2, "1,234,567.89", "1234567.89"},
        {"1234.5", 0, "1,234", "1234"},
        {"1234.5", 3, "1,234.500", "1234.500"},
        {"-1234", 2, "-1,234.00", "-1234.00"},
        {"-123456", 0, "-123,456", "-123456"},
        {"0.999", 1, "0.9", "0.9"},
        {"12", -1, "12", "12"},
    };
    for (const Number &c : cases) {
        // The decimal is built from its text, so no binary floating point stands between the case
        // and the formatter.
        const dec_t d = lumba_test::dec(c.value);
        // The third argument selects the money form with commas; false gives the same digits
        // without separators.
        EXPECT_EQ(insert_oo_parse_number(&d, c.decimals, true), c.money) << c.value;
        EXPECT_EQ(insert_oo_parse_number(&d, c.decimals, false), c.numeric) << c.value;
    }
}

// insert_oo_get_attribute turns a comma list of style tag names into the tags read from the tags
// file, in the list's order.
TEST_F(OdfFill, StyleTagLists)
{
    InsertOoHandle_t *h = create();
    // Joins the returned tag names with ';' so both their order and their count show in one
    // string.
    const auto names = [&](const char *list) {
        std::string out;
        for (const PrintTag_t *t : insert_oo_get_attribute(h, list)) out += std::string(t->name) + ";";
        return out;
    };
    EXPECT_EQ(names("mtag_red,mtag_bold"), "mtag_red;mtag_bold;");
    // Trailing blanks are trimmed from the list before it is split.
    EXPECT_EQ(names("mtag_bold  "), "mtag_bold;");
    // An empty item between two commas ends the list: the tag after it is not read.
    EXPECT_EQ(names("mtag_red,,mtag_bold"), "mtag_red;");
    EXPECT_EQ(names("mtag_red,"), "mtag_red;");
    // A blank after a comma stays part of the next name, so " mtag_bold" is refused and the
    // message shows it with its leading blank.
    EXPECT_EQ(abort_text([&] { names("mtag_red, mtag_bold"); }), "Invalid tag name encountered  mtag_bold");
    EXPECT_EQ(abort_text([&] { names("mtag-red"); }), "Invalid tag name encountered mtag-red");
    EXPECT_EQ(abort_text([&] { names(""); }), "Attribute empty");
    EXPECT_EQ(abort_text([&] { names("mtag_none"); }),
              "Optional insertion format tag mtag_none not found in the tags file");
}

// The registry keeps one entry per token in the order tokens were first seen, each value numbered
// by one counter across the whole handle.
TEST_F(OdfFill, ValuesAreRegisteredInOrderWithSequenceNumbers)
{
    InsertOoHandle_t *h = create();
    // Blanks after a token are trimmed, so this "{A}" and the money value's "{A}" share one entry.
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}  "), str("one")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A}"), dec("-1234"), num(2), str("mtag_red")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{B}"), dec("1234.5"), num(3)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str("note  "), num(0), num(1), str("tag ")});
    call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str("{X}")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str("/p/a.png ")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str("/p/b.png"), num(1)});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{Q}"), str("/p/a.png")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{Q}"), str("/p/a.png"), num(2)});
    call(in_IINSERT_OO_ADD_TABLE, {num(h), str("{T}"), num(1), num(2), str("s")});
    // Six entries: {A}, {B}, {N}, {X}, {P} and {Q}; the table call adds no token of its own.
    ASSERT_EQ(h->tokens.size(), 6u);
    std::string seen;
    // Each value is shown as type, sequence, text, number of tags and picture number.
    for (const auto &t : h->tokens) {
        seen += t->token + ":";
        for (const auto &v : t->values)
            seen += std::to_string(v->type) + "/" + std::to_string(v->sequence) + "/" + v->text + "/" +
                    std::to_string(v->tags.size()) + "/" + std::to_string(v->picture) + " ";
        seen += "\n";
    }
    // Sequences run 1 to 9 in call order; pictures: a.png with the default justification gets 1,
    // b.png with justification 1 gets 2, {Q}'s default a.png reuses 1, and a.png with
    // justification 2 is a new pair, so 3.
    EXPECT_EQ(seen, "{A}:1/1/one/0/0 4/2/-1,234.00/1/0 \n"
                    "{B}:3/3/1234.500/0/0 \n"
                    "{N}:2/4/note/0/0 \n"
                    "{X}:7/5//0/0 \n"
                    "{P}:5/6//p/a.png/0/1 5/7//p/b.png/0/2 \n"
                    "{Q}:5/8//p/a.png/0/1 5/9//p/a.png/0/3 \n");
    // The fourth and fifth note arguments land in amount and paragraph, and the tag name is stored
    // trimmed.
    const InsertOoValue_t &note = *h->tokens[2]->values[0];
    EXPECT_EQ(note.amount, 0u);
    EXPECT_EQ(note.paragraph, 1u);
    EXPECT_EQ(*note.tag_name, "tag");

    // Removing a token that was never registered still answers 1 and leaves the list alone.
    EXPECT_EQ(callf(in_IINSERT_OO_REMOVE, {num(h), str("{none}")}), 1);
    EXPECT_EQ(h->tokens.size(), 6u);
    // The trailing blank is trimmed here too; with {B} gone, {N} moves to the second place.
    EXPECT_EQ(callf(in_IINSERT_OO_REMOVE, {num(h), str("{B} ")}), 1);
    EXPECT_EQ(h->tokens.size(), 5u);
    EXPECT_EQ(h->tokens[1]->token, "{N}");
    // A token removed and registered again comes last; a picture takes the number of the first of
    // its file and justification in the list, else one past the highest the list holds.
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{B}"), dec("7"), num(0)});
    EXPECT_EQ(callf(in_IINSERT_OO_REMOVE, {num(h), str("{P}")}), 1);
    // Worked numbers: after {P} is removed the list holds pictures 1 and 3, so c.png gets 3+1=4,
    // a.png reuses 1, and b.png with justification 1 no longer matches any entry and gets 5; the
    // sequence counter keeps going at 10.
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{R}"), str("/p/c.png")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{R}"), str("/p/a.png")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{R}"), str("/p/b.png"), num(1)});
    seen.clear();
    for (const auto &t : h->tokens) {
        seen += t->token + ":";
        for (const auto &v : t->values) seen += std::to_string(v->sequence) + "/" + std::to_string(v->picture) + " ";
    }
    EXPECT_EQ(seen, "{A}:1/0 2/0 {N}:4/0 {X}:5/0 {Q}:8/1 9/3 {B}:10/0 {R}:11/4 12/1 13/5 ");

    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{R}")});
    // The same token with a trailing blank names the same table, so multi-row mode is held once.
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{R} ")});
    EXPECT_EQ(h->multi_table.size(), 1u);
}

TEST_F(OdfFill, LogLinesAtLevelOne)
{
    // The level is set before create() so that the creation is logged too.
    record.log_level_lumbas = 1;
    testing::internal::CaptureStderr();
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A} "), str("a b"), str("mtag_bold")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{M}"), dec("1234.5"), num(2)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str("n"), num(1), num(0), str("t")});
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{G}"), str("/g.png"), num(2)});
    call(in_IINSERT_OO_ADD_TABLE, {num(h), str("{T}"), num(1), num(2), str("s")});
    callf(in_IINSERT_OO_REMOVE, {num(h), str("{T}")});
    destroy(h);
    const std::string err = testing::internal::GetCapturedStderr();
    // Each fragment must appear somewhere in the captured stderr; their order is not checked. The
    // money value is logged already formatted.
    for (const char *line :
         {"Do insert_oo_create", "Do iinsert_oo_add_text {A} 'a b' 'mtag_bold'", "Do iinsert_oo_add_money {M} 1,234.50",
          "Do iinsert_oo_add_note {N} 'n' Amount Flag=1 Tag Name='t'", "Do iinsert_oo_add_graphic {G} /g.png Justify=2",
          "Do insert_oo_add_table [### Not coded yet ###]", "Do insert_oo_remove", "Do insert_oo_destroy"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
}

// One argument-count case: the intrinsic's code, how many arguments it gets, whether it is called
// as a function, and the stop message expected.
struct CountStop {
    int code;
    int nargs;
    bool function;
    const char *message;
};

TEST_F(OdfFill, ArgumentCountsAndHandlesAreChecked)
{
    InsertOoHandle_t *h = create();
    const CountStop cases[] = {
        {in_IINSERT_OO_CREATE, 1, true, "insert_oo_create may not have any parameters"},
        {in_IINSERT_OO_ADD_TEXT, 2, false, "insert_oo_add_text must have three or four parameters"},
        {in_IINSERT_OO_ADD_NOTE, 7, false, "insert_oo_add_note may have three, four, five or six parameters"},
        {in_IINSERT_OO_ADD_NUMERIC, 3, false, "insert_oo_add_numeric may have four or five parameters"},
        {in_IINSERT_OO_ADD_MONEY, 6, false, "insert_oo_add_money may have four or five parameters"},
        {in_IINSERT_OO_ADD_GRAPHIC, 5, false, "insert_oo_add_graphic may have three or four parameters"},
        {in_IINSERT_OO_ADD_TABLE, 4, false, "insert_oo_add_table may have five or six parameters"},
        {in_IINSERT_OO_ADD_EXCLUDE, 3, false, "Must have two parameters"},
        {in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, 1, false, "Must have two parameters"},
        {in_IINSERT_OO_REMOVE, 1, true, "insert_oo_remove must have two parameters"},
        {in_IINSERT_OO_DO, 5, true, "insert_oo_do must have six parameters"},
        {in_IINSERT_OO_DESTROY, 2, true, "insert_oo_destroy must have one parameter"},
    };
    for (const CountStop &c : cases) {
        // Every case takes the first nargs of one fixed list, whose first element is the live
        // handle, so only the count differs between cases.
        const std::vector<Arg> laid = {num(h), str("{A}"), str("x"), num(1), num(1), num(1), num(1)};
        const std::vector<Arg> args(laid.begin(), laid.begin() + c.nargs);
        // stop() runs the intrinsic and returns the text it stopped with.
        const std::string message = stop(c.code, args, c.function);
        EXPECT_EQ(message, c.message) << c.code << " " << c.nargs;
    }
    // A value that create() never returned is refused, and the message prints it in hex without a
    // prefix: 0x1234 shows as "1234".
    EXPECT_EQ(stop(in_IINSERT_OO_ADD_TEXT, {num(0x1234), str("{A}"), str("x")}),
              "Invalid OpenOffice document handle 1234 passed to iinsert_oo_add_text");
    // A token of blanks alone is empty once trimmed and is refused.
    EXPECT_EQ(stop(in_IINSERT_OO_ADD_TEXT, {num(h), str("  "), str("x")}), "Empty token passed to iinsert_oo_add_text");
    destroy(h);
    // After destroy the same pointer is no longer a handle; the message prints it with %lX, so the
    // expected text is built the same way.
    EXPECT_EQ(
        stop(in_IINSERT_OO_DO, {num(h), str("a"), str("b"), num(0), num(0), num(0)}, true),
        "Invalid OpenOffice document handle " +
            [&] {
                char b[32];
                std::snprintf(b, sizeof b, "%lX", reinterpret_cast<unsigned long>(h));
                return std::string(b);
            }() +
            " passed to iinsert_oo_do");
}

// ---- IINSERT_OO_DO ----------------------------------------------------------------------------------

// A fault of the style tags file stops the handle's making with the reader's text.
TEST_F(OdfFill, AFaultyStyleTagsFileStopsTheCreation)
{
    // A font size without units makes the tags reader fail, and creation stops with that reader's
    // text, which quotes the tag with its blanks taken out.
    std::ofstream(PPATH_ROOT "/conf/tags", std::ios::trunc) << "mtag_a { print-size: big; }\n";
    EXPECT_EQ(stop(in_IINSERT_OO_CREATE, {}, true),
              "Did not find units 'big' on font size attribute in Style Tag 'mtag_a{print-size:big;'");
    // With the tags file gone, creation stops because it cannot be opened.
    std::remove(PPATH_ROOT "/conf/tags");
    EXPECT_EQ(stop(in_IINSERT_OO_CREATE, {}, true),
              "Cannot open style tags configuration file " PPATH_ROOT "/conf/tags");
}

TEST_F(OdfFill, FillsTextNumbersAndExclusions)
{
    const fs::path source = template_with(dir, "letter.odt",
                                          "<text:p text:style-name=\"P1\">{A}{A} and {B}, {C}</text:p>"
                                          "<text:p>{X}gone{X}</text:p><text:p>{NONE} {same}</text:p>");
    InsertOoHandle_t *h = create();
    // "R&D  x" is escaped and its double blank becomes one space plus text:s, which the reader
    // shows as "<s>".
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("R&D  x")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{B}"), dec("-12.345"), num(2)});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{C}"), dec("1234567.891"), num(2)});
    call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str("{X}")});
    // A value that contains its own token is inserted once and not filled again.
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{same}"), str("in {same} out")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{FOOT}"), str("7")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{unused}"), str("never")});
    const fs::path target = dir / "filled.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "fills-text");
    EXPECT_EQ(check({"package", target.string()}), conformant(TEMPLATE_NAMES));
    // -12.345 at 2 places is cut to -12.34; {NONE}, which has no value, is left as written.
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "P1|R&D <s>xR&D <s>x and -12.34, 1,234,567.89\n"
                                                                "|gone{X}\n"
                                                                "|{NONE} in {same} out\n");
    // {FOOT} is filled in the page footer of styles.xml; {HEAD}, which has no value, stays.
    EXPECT_EQ(check({"paras", target.string(), "styles.xml"}), "Header|Page header {HEAD}\nMP1|Page footer 7\n");
    // The template's meta.xml holds 7 editing cycles; that is what comes back, while the target's
    // meta.xml is written with 8.
    EXPECT_EQ(as_long(cycles), 7);
    EXPECT_EQ(generator, "Hand/1.0");
    // The size handed back matches the target as written.
    EXPECT_EQ(as_long(size), static_cast<long>(fs::file_size(target)));
    EXPECT_NE(check({"part", target.string(), "meta.xml"}).find("<meta:editing-cycles>8</meta:editing-cycles>"),
              std::string::npos);
    // A successful filling leaves the working directory at /tmp.
    EXPECT_EQ(fs::current_path(), "/tmp");
    EXPECT_TRUE(Warnings::shown().empty());
    // The handle stays as it was: the same values fill the template again, over the source itself.
    EXPECT_EQ(fill(h, source.string(), ""), 1);
    // Filling the source in place with an empty target gives the same paragraphs as the first
    // target.
    EXPECT_EQ(check({"paras", source.string(), "content.xml"}), check({"paras", target.string(), "content.xml"}));
}

// Each distinct tag list gets an automatic style named OSKA_TEXTn, numbered in order of first use;
// a value alone in its paragraph is styled through a paragraph style, one sharing a paragraph
// through a span.
TEST_F(OdfFill, StyledValuesGetAutomaticStyles)
{
    const fs::path source = template_with(
        dir, "styled.odt",
        "<text:p text:style-name=\"P1\">Dear {TITLE} {NAME},</text:p>"
        "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">Total: {SUM} EUR</text:span></text:p>"
        "<text:p text:style-name=\"Standard\">{ALONE}</text:p>"
        "<text:p text:style-name=\"P1\">{TITLE}</text:p><text:p text:style-name=\"P1\">{TITLE}</text:p>"
        "<text:p>{B}{B}</text:p><text:p>{POS}</text:p>");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{TITLE}"), str("Mr"), str("mtag_bold")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Smith"), str("mtag_red")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{SUM}"), dec("-1234.5"), num(2), str("mtag_red")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{POS}"), dec("5"), num(0), str("mtag_red")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{ALONE}"), dec("42"), num(2), str("mtag_times,mtag_bold")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{B}"), str("b"), str("mtag_red,mtag_plain")});
    // The blank in the target name is part of the check that such names are written as given.
    const fs::path target = dir / "styled out.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "styled-values");
    EXPECT_EQ(check({"package", target.string()}), conformant(TEMPLATE_NAMES));
    // The value inside span T1 splits it into T1, the value's own style and T1 again; the {TITLE}
    // paragraphs share OSKA_TEXT5 and the two {B}s share OSKA_TEXT6.
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "P1|Dear [OSKA_TEXT1:Mr] [OSKA_TEXT2:Smith],\n"
                                                                "P1|[T1:Total: ][OSKA_TEXT3:-1,234.50][T1: EUR]\n"
                                                                "OSKA_TEXT4|42.00\n"
                                                                "OSKA_TEXT5|Mr\n"
                                                                "OSKA_TEXT5|Mr\n"
                                                                "|[OSKA_TEXT6:b][OSKA_TEXT6:b]\n"
                                                                "OSKA_TEXT7|5\n");
    // Returns a style's parent and its properties, as the check script prints them.
    const auto style = [&](const char *name) { return check({"style", target.string(), "content.xml", name}); };
    // mtag_bold sets the weight for western, Asian and complex scripts alike.
    EXPECT_EQ(style("OSKA_TEXT1"),
              "parent=;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n");
    EXPECT_EQ(style("OSKA_TEXT2"),
              "parent=;fo:color=#ff0000;fo:font-size=10pt;style:font-name=Arial;style:font-name-complex=Arial;"
              "style:font-size-asian=10pt;style:font-size-complex=10pt;\n");
    // The negative amount: the negative colour and weight, over the italic of the span's own style.
    EXPECT_EQ(style("OSKA_TEXT3"),
              "parent=;fo:color=#0000ff;fo:font-size=10pt;fo:font-style=italic;fo:font-weight=bold;"
              "style:font-name=Arial;style:font-name-complex=Arial;style:font-size-asian=10pt;"
              "style:font-size-complex=10pt;style:font-weight-asian=bold;style:font-weight-complex=bold;\n");
    EXPECT_EQ(
        style("OSKA_TEXT4"),
        "parent=Standard;fo:background-color=#ffff00;fo:font-style=italic;fo:font-weight=bold;"
        "style:font-name=Times New Roman;style:font-name-complex=Times New Roman;style:font-style-asian=italic;"
        "style:font-style-complex=italic;style:font-weight-asian=bold;style:font-weight-complex=bold;"
        "style:text-underline-color=font-color;style:text-underline-style=solid;style:text-underline-width=auto;\n");
    // mtag_red and mtag_plain merge into one style: red, normal weight and no underline.
    EXPECT_EQ(style("OSKA_TEXT6"),
              "parent=;fo:color=#ff0000;fo:font-size=10pt;fo:font-weight=normal;style:font-name=Arial;"
              "style:font-name-complex=Arial;style:font-size-asian=10pt;style:font-size-complex=10pt;"
              "style:font-weight-asian=normal;style:font-weight-complex=normal;style:text-underline-style=none;\n");
    // A positive number of the same tag has the tag's own colour.
    EXPECT_NE(style("OSKA_TEXT7").find("fo:color=#ff0000;"), std::string::npos);
    // The paragraph style copied for {TITLE} keeps its paragraph properties.
    EXPECT_NE(check({"show", target.string()}).find("<style:paragraph-properties fo:text-align=\"center\"/>"),
              std::string::npos);
    // Every font the new styles name is declared in content.xml, once each.
    EXPECT_EQ(check({"fonts", target.string(), "content.xml"}), "Arial,Times New Roman\n");
}

// A document filled with some values is filled again for the tokens left: the styles made the
// second time are numbered past those of the first, in a letter and in a sheet's number cells
// (their cell styles and formats), so that no two definitions share a name.
TEST_F(OdfFill, ADocumentFilledAgainNamesItsNewStylesApart)
{
    struct Case {
        const char *what;
        fs::path source;
        const char *first, *second;  // tokens: the first fill's, the one left for the second
        const char *shown, *names;   // what the reader sees; the names checked once each
    };
    const fs::path letter =
        template_with(dir, "letter.odt", "<text:p text:style-name=\"P1\">Dear {A} and {B},</text:p>");
    const fs::path part = dir / "sheet.xml";
    // The sheet is one table with one row of two cells, {A} and {B}.
    std::ofstream(part) << content(table({"{A}|{B}"}), "spreadsheet");
    const fs::path sheet = dir / "sheet.ods";
    // An entry given as "name=@path" takes its bytes from that file.
    make_template(sheet, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    const Case cases[] = {
        {"letter", letter, "{A}", "{B}", "P1|Dear [OSKA_TEXT1:-5.00] and [OSKA_TEXT2:-7.00],\n",
         "OSKA_TEXT1 OSKA_TEXT2"},
        {"sheet", sheet, "{A}", "{B}",
         "table T \nOSKA_CELL1 float -5.00|:[OSKA_TEXT1:-5.00]\nOSKA_CELL2 float -7.00|:[OSKA_TEXT2:-7.00]\n",
         "OSKA_TEXT1 OSKA_TEXT2 OSKA_CELL1 OSKA_CELL2 OSKA_NUM1 OSKA_NUM2 OSKA_NUM1N OSKA_NUM2N"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path once = dir / (std::string(c.what) + "-1" + c.source.extension().string());
        const fs::path twice = dir / (std::string(c.what) + "-2" + c.source.extension().string());
        InsertOoHandle_t *h = create();
        // The first handle fills only the first token, with mtag_amount.
        call(in_IINSERT_OO_ADD_MONEY, {num(h), str(c.first), dec("-5"), num(2), str("mtag_amount")});
        EXPECT_EQ(fill(h, c.source.string(), once.string()), 1);
        InsertOoHandle_t *g = create();
        call(in_IINSERT_OO_ADD_MONEY, {num(g), str(c.second), dec("-7"), num(2), str("mtag_red")});
        // The second handle fills the one token left in the first output, with a different tag.
        EXPECT_EQ(fill(g, once.string(), twice.string()), 1);
        // A letter is read by paragraphs, a sheet by cells.
        const bool text = c.source == letter;
        std::vector<std::vector<std::string>> commands{{text ? "paras" : "cells", twice.string(), "content.xml"},
                                                       {"style", twice.string(), "content.xml", "OSKA_TEXT2"}};
        std::istringstream names(c.names);
        // Each name that must not be defined twice gets a count command.
        for (std::string name; names >> name;)
            commands.push_back({"count", twice.string(), "content.xml", "style:name=\"" + name + "\""});
        const auto seen = checks(commands);
        EXPECT_EQ(seen[0], c.shown);
        // The second value has the second tag's look, not the first one's.
        EXPECT_NE(seen[1].find("fo:color=#0000ff;fo:font-size=10pt;"), std::string::npos) << seen[1];
        // Every checked style name is defined exactly once in the twice-filled document.
        for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], "1\n") << commands[i].back();
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// Outside a table only a token's first value is used; the others bring a warning.
TEST_F(OdfFill, MoreThanOneValueOutsideATableWarnsAndUsesTheFirst)
{
    const fs::path source = template_with(dir, "two.odt", "<text:p>{A}</text:p>");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("first")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("second")});
    const fs::path target = dir / "two-out.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    EXPECT_EQ(Warnings::shown(),
              std::vector<std::string>{
                  "insert_oo_do_text: Insertion of multirow text entry not in a table is not yet coded! {A}"});
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "|first\n");
}

TEST_F(OdfFill, AMissingSourceChangesNothing)
{
    InsertOoHandle_t *h = create();
    // Sentinel values: if the failed filling touched its outputs they would no longer read 99, 98
    // and "kept".
    NumericCvINT(99, &cycles);
    NumericCvINT(98, &size);
    std::strcpy(generator_area.area.data(), "kept");
    const fs::path before = fs::current_path();
    // A source that does not exist and a source that is a directory both answer 0, each with its
    // own code in the warning.
    EXPECT_EQ(fill(h, (dir / "none.odt").string(), (dir / "out.odt").string()), 0);
    EXPECT_EQ(fill(h, dir.path().string(), (dir / "out.odt").string()), 0);
    EXPECT_EQ(Warnings::shown(),
              (std::vector<std::string>{"Invalid or null source document supplied to iinsert_oo_do - code 0",
                                        "Invalid or null source document supplied to iinsert_oo_do - code 2"}));
    EXPECT_EQ(as_long(cycles), 99);
    EXPECT_EQ(as_long(size), 98);
    EXPECT_EQ(generator, "kept");
    // No target is written and the working directory is not moved.
    EXPECT_FALSE(fs::exists(dir / "out.odt"));
    EXPECT_EQ(fs::current_path(), before);
}

TEST_F(OdfFill, AwkwardPathsAreJustNames)
{
    // Names with blanks, quotes, shell syntax, a leading dash, wildcards or no extension must all
    // be taken as plain file names.
    const char *const names[] = {"with blanks.odt", "quote\"'s.odt", "semi;colon.odt", "$(touch marker)",
                                 "-dash.odt",       "wild*?.odt",    "no extension"};
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{TITLE}"), str("Ms")});
    for (const char *name : names) {
        const fs::path source = dir / name;
        make_template(source);
        const fs::path target = dir / (std::string("out ") + name);
        EXPECT_EQ(fill(h, source.string(), target.string()), 1) << name;
        // These are the default template's paragraphs with {TITLE} filled.
        EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "P1|Dear Ms {NAME},\nStandard|R&D <ok>\n") << name;
    }
    // The marker file exists in neither place, so the "$(touch marker)" name was never run as a
    // command.
    EXPECT_FALSE(fs::exists(dir / "marker"));
    EXPECT_FALSE(fs::exists("/tmp/marker"));
}

TEST_F(OdfFill, ARelativeTargetIsWrittenWhereTheProgramIs)
{
    InsertOoHandle_t *h = create();
    const fs::path source = dir / "t.odt";
    make_template(source);
    // The relative source and target below resolve against this directory.
    fs::current_path(dir.path());
    EXPECT_EQ(fill(h, "t.odt", "relative.odt"), 1);
    // The target lands in the directory that was current when fill() was called.
    EXPECT_EQ(check({"package", (dir / "relative.odt").string()}), conformant(TEMPLATE_NAMES));
    // The size handed back is the new document's, read where it was written.
    EXPECT_EQ(as_long(size), static_cast<long>(fs::file_size(dir / "relative.odt")));
    EXPECT_EQ(Warnings::shown(), std::vector<std::string>{});
    EXPECT_EQ(fs::current_path(), "/tmp");
}

// One refused template: a label, extra arguments for make_template.py, and the expected stop, with
// "%s" standing for the source's path.
struct BadTemplate {
    const char *what;
    std::vector<std::string> args;
    std::string message;  // the source's path follows "%s"
};

struct KeptMarkup {
    const char *body;   // the document text of content.xml
    const char *paras;  // the filled paragraphs
    const char *kept;   // text found once in the filled part
};

// Comments and processing instructions are kept where they stand and never filled; a CDATA
// section is text, filled as any; an attribute in single quotes is read. Each was refused before
// with an error that named no part and no place.
TEST_F(OdfFill, CommentsInstructionsAndCDataAreReadAndKept)
{
    // Cases: a comment kept verbatim; a processing instruction kept; CDATA filled and written back
    // as escaped text; a token split across CDATA and text still filled; a single-quoted attribute
    // rewritten in double quotes.
    const KeptMarkup cases[] = {
        {"<text:p>Dear {A}<!-- {A} stays & -->.</text:p>", "|Dear Ms.\n", "<!-- {A} stays & -->"},
        {"<?lumba check {A}?><text:p>{A}</text:p>", "|Ms\n", "<?lumba check {A}?>"},
        {"<text:p><![CDATA[a<b & {A}]]></text:p>", "|a<b & Ms\n", "a&lt;b &amp; Ms"},
        {"<text:p>x<![CDATA[{]]>A}</text:p>", "|xMs\n", ">xMs<"},
        {"<text:p text:style-name='Standard' >{A}</text:p>", "Standard|Ms\n", "text:style-name=\"Standard\""},
    };
    for (const KeptMarkup &c : cases) {
        const fs::path source = template_with(dir, "markup.odt", c.body), target = dir / "markup-out.odt";
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("Ms")});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1) << c.body;
        const auto seen = checks({{"package", target.string()},
                                  {"paras", target.string(), "content.xml"},
                                  {"count", target.string(), "content.xml", c.kept}});
        // The package output must include xmllint's approval of the written XML.
        EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << c.body << "\n" << seen[0];
        EXPECT_EQ(seen[1], c.paras) << c.body;
        // The kept text appears exactly once, so it was neither dropped nor duplicated.
        EXPECT_EQ(seen[2], "1\n") << c.body;
    }
}

TEST_F(OdfFill, BadTemplatesStopWithSourceAndOldTargetWhole)
{
    // Offsets are byte positions in the part: the 21-byte declaration alone stops at 21, "cut
    // short" ends at its length 38, and the DOCTYPE case points at 33, the '[' that opens the
    // internal subset.
    const BadTemplate cases[] = {
        {"link",
         {"--link", "Pictures/x=/etc/passwd"},
         "Entry Pictures/x of the OpenOffice document %s refused: it is not a plain file or directory"},
        {"up", {"../x=1"}, "Entry ../x of the OpenOffice document %s refused: its name leads outside the package"},
        // The reader's faults name the part, the document and the offset.
        {"malformed",
         {"content.xml=<?xml version=\"1.0\"?><a><b>x</a>"},
         "Mismatching closing tag following open in part content.xml of the OpenOffice document %s at offset 31"},
        {"open comment",
         {"content.xml=<?xml version=\"1.0\"?><a><!-- x</a>"},
         "The part ends inside a comment in part content.xml of the OpenOffice document %s at offset 34"},
        // A part cut short was filled as far as it went and answered as filled.
        {"cut short",
         {"content.xml=<?xml version=\"1.0\"?><a><b>{TITLE}</b>"},
         "The part ends inside the element a in part content.xml of the OpenOffice document %s at offset 38"},
        {"cut short styles",
         {"styles.xml=<?xml version=\"1.0\"?><office:document-styles><text:p>{TITLE}"},
         "The part ends inside the element text:p in part styles.xml of the OpenOffice document %s at offset 60"},
        {"empty", {"content.xml="}, "Malformed OpenOffice Document %s: its entry content.xml is empty"},
        {"declaration only",
         {"content.xml=<?xml version=\"1.0\"?>"},
         "Malformed OpenOffice Document in part content.xml of the OpenOffice document %s at offset 21"},
        {"doctype with entities",
         {"content.xml=<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY t \"{TITLE}\">]><a>x</a>"},
         "A DOCTYPE declaring entities or elements (an internal subset) is not read in part content.xml of the "
         "OpenOffice document %s at offset 33"},
        {"no generator",
         {"meta.xml=<?xml version=\"1.0\"?><office:document-meta><office:meta><dc:title>t</dc:title></office:meta>"
          "</office:document-meta>"},
         "meta:generator tag not found in the meta file"},
        {"no content",
         {"--drop", "content.xml"},
         "Error No such file or directory when attempting to open OpenOffice content.xml file %s"},
    };
    // One handle serves every case, so each stop comes from the template and not from the values.
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{TITLE}"), str("Ms")});
    for (const BadTemplate &c : cases) {
        const fs::path source = dir / (std::string(c.what) + ".odt");
        // The Python script builds the odd package from the case's arguments.
        std::vector<std::string> argv{"/usr/bin/python3", script("make_template.py"), source.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run(argv);
        const fs::path target = dir / "old.odt";
        // An older target with an extra entry is planted, so any change to it would show.
        make_template(target, {"extra.txt=old"});
        const std::string old_target = contents(target), old_source = contents(source);
        std::string expected = c.message;
        // The expected text names the source in the place of "%s".
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, source.string());
        EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }), expected) << c.what;
        EXPECT_EQ(contents(target), old_target) << c.what;
        EXPECT_EQ(contents(source), old_source) << c.what;
    }
    int left = 0;
    // Counts the entries whose names begin with a dot left in the directory; none may remain after
    // the stopped fillings.
    for (const auto &e : fs::directory_iterator(dir.path())) left += e.path().filename().string()[0] == '.';
    EXPECT_EQ(left, 0);
}

// A DOCTYPE that declares nothing (legal XML, which an office suite opens), in content.xml and in
// styles.xml, is passed over: every token is filled and the document reads. It was read as an
// element holding the whole part: no token filled, "</!DOCTYPE>" written at the end, and 1 answered.
TEST_F(OdfFill, ADoctypeBeforeARootIsPassedOver)
{
    const fs::path plain = dir / "plain.odt";
    make_template(plain);
    std::vector<std::string> args;
    for (const std::string name : {"content.xml", "styles.xml"}) {
        // The plain template's part is read back so the DOCTYPE can be added to it.
        std::string xml = check({"part", plain.string(), name});
        const std::string root = name == "content.xml" ? "office:document-content" : "office:document-styles";
        // The DOCTYPE goes right after the first line, the XML declaration, before the root
        // element.
        xml.insert(xml.find('\n') + 1, "<!DOCTYPE " + root + " PUBLIC \"-//OpenDocument//DTD 1.2//EN\" 'x.dtd'>\n");
        const fs::path part = dir / name;
        std::ofstream(part) << xml;
        args.push_back(name + "=@" + part.string());
    }
    const fs::path source = dir / "doctype.odt", target = dir / "doctype-out.odt";
    make_template(source, args);
    InsertOoHandle_t *h = create();
    // Tokens are given for both parts: two in content.xml, the header and footer in styles.xml.
    for (const auto &[token, value] : {std::pair{"{TITLE}", "Ms"}, {"{NAME}", "Who"}, {"{HEAD}", "h"}, {"{FOOT}", "f"}})
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str(token), str(value)});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "doctype");
    const auto seen = checks({{"package", target.string()},
                              {"paras", target.string(), "content.xml"},
                              {"paras", target.string(), "styles.xml"},
                              {"count", target.string(), "content.xml", "DOCTYPE"},
                              {"count", target.string(), "styles.xml", "DOCTYPE"}});
    EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
    EXPECT_EQ(seen[1], "P1|Dear Ms Who,\nStandard|R&D <ok>\n");
    EXPECT_EQ(seen[2], "Header|Page header h\nMP1|Page footer f\n");
    // Neither output part contains a DOCTYPE, so the declaration is read but not written out.
    EXPECT_EQ(seen[3] + seen[4], "0\n0\n");
}

// A target that is there and is not a regular file (a device node, a FIFO, a directory) is refused
// before anything is read or written: renamed over, a device node became a regular file (as root,
// /dev/null would). A symbolic link is replaced by the new document, as before, and what it leads to
// is left as it is.
TEST_F(OdfFill, ATargetThatIsNoRegularFileIsRefused)
{
    const fs::path source = template_with(dir, "t.odt", "<text:p>{A}</text:p>");
    const fs::path fifo = dir / "fifo.odt", device = dir / "null.odt", folder = dir / "folder.odt";
    // A FIFO, a character device and a directory are each made under target names.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
    fs::create_directory(folder);
    const struct {
        fs::path target;
        const char *kind;
        fs::file_type type;
    } cases[] = {{fifo, "a FIFO", fs::file_type::fifo},
                 {device, "a character device", fs::file_type::character},
                 {folder, "a directory", fs::file_type::directory}};
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("a")});
    for (const auto &c : cases) {
        // Each kind is named in the stop, and the node keeps its type afterwards.
        EXPECT_EQ(abort_text([&] { fill(h, source.string(), c.target.string()); }),
                  "The OpenOffice document " + c.target.string() + " is not written: it is " + c.kind +
                      ", not a regular file");
        EXPECT_EQ(fs::symlink_status(c.target).type(), c.type) << c.kind;
        // Nor was it written directly to the package's writer.
        OdfPackage package;
        // insert_oo_open_doc answers false when the source is read into the package.
        ASSERT_FALSE(insert_oo_open_doc(source.c_str(), package));
        // The package writer itself refuses the same targets, not only the IINSERT_OO_DO path.
        EXPECT_EQ(abort_text([&] { insert_oo_close_doc(package, c.target.c_str()); }),
                  "The OpenOffice document " + c.target.string() + " is not written: it is " + c.kind +
                      ", not a regular file");
        EXPECT_EQ(fs::symlink_status(c.target).type(), c.type) << c.kind;
    }
    int left = 0;
    // No dot-named entries are left beside the refused targets.
    for (const auto &e : fs::directory_iterator(dir.path())) left += e.path().filename().string()[0] == '.';
    EXPECT_EQ(left, 0);
    const fs::path link = dir / "link.odt";
    fs::create_symlink(fifo, link);
    // A symbolic link target is replaced by a regular file, and the FIFO it led to keeps its type.
    EXPECT_EQ(fill(h, source.string(), link.string()), 1);
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}

// The filled document is written beside the target and renamed over it: what killed fillings left
// beside the target is removed, what live ones and other users left, and links, are kept, and
// nothing of this filling stays beside it; in a directory of the run's own and in one all may
// write.
TEST_F(OdfFill, LeftoversOfKilledFillingsAreRemoved)
{
    const fs::path source = template_with(dir, "t.odt", "<text:p>{A}</text:p>");
    for (const bool shared : {false, true}) {
        // The second pass gives the directory all permissions plus the sticky bit, as for a
        // directory everyone may write.
        if (shared) fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
        const std::string name = shared ? "shared.odt" : "private.odt";
        // Plants leftovers beside the target name, some to be removed and some to be kept.
        const lumba_test::Leftovers left = lumba_test::plant_leftovers(dir.path().string(), name);
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("a")});
        EXPECT_EQ(fill(h, source.string(), (dir / name).string()), 1) << name;
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        lumba_test::expect_swept(left, name);
        // After the filling exactly three entries stand beside the target, the planted ones that
        // must stay, and none from this filling.
        EXPECT_EQ(lumba_test::aside_names(dir.path().string(), name).size(), 3u) << "only the three kept";
    }
}

// A signal that arrives while a template is filled is acted on between the steps of a part: the
// run ends through the signal path and no target is written.
TEST_F(OdfFill, ASignalStopsTheFillingAtTheSafePoint)
{
    const fs::path source = template_with(dir, "t.odt", "<text:p>{A}</text:p>");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("a")});
    const fs::path target = dir / "o.odt";
    // SIGINT is made pending before the filling starts, so it is acted on at the first point the
    // filling checks for signals.
    const lumba_test::PendingSignal signal(SIGINT);
    EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }), "Program interrupted by user");
    EXPECT_TRUE(signal.taken());
    // The signal path ran and the target was never created.
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
