// Tables and spreadsheet cells filled in-process: tables rebuilt from their template rows, in
// multi-row mode or not, styled values in tables and sheets, number cells, the results saved with
// formula cells, and the cell styles of styled numbers.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"
#include "odf_fixture.h"
#include "odf_insert.h"
#include "pending_signal.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using namespace lumba_test::args;

struct Registration {
    const char *token;
    const char *text;  // nullptr: an exclusion
};

struct TableCase {
    const char *what;
    std::string body;
    std::vector<Registration> values;
    std::vector<const char *> multi_row;
    const char *rows;  // what the reader sees, or the message the run stops with
    bool stops = false;
    const char *tag = nullptr;  // every value's style tag
};

TEST_F(OdfFill, TablesAreRebuiltFromTheirTemplateRows)
{
    const auto row = [](const std::string &text) {
        return "<table:table-row><table:table-cell><text:p>" + text + "</text:p></table:table-cell></table:table-row>";
    };
    const auto rows = [](const std::string &xml) {
        return "<table:table table:name=\"T\"><table:table-column/>" + xml + "</table:table>";
    };
    const auto head = [](const std::string &xml) {
        return "<table:table-header-rows>" + xml + "</table:table-header-rows>";
    };
    const TableCase cases[] = {
        {"default mode: a second {A} below is replaced too",
         table({"{A}|{B}", "again {A}"}),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "table T\na | b\nagain a\n"},
        {"a row whose only token is excluded goes; one with another token stays",
         table({"{A}|{X}", "{X}", "plain"}),
         {{"{A}", "a"}, {"{X}", nullptr}},
         {},
         "table T\na | \nplain\n"},
        {"a row with two excluded tokens stays, empty of both",
         table({"{X}|{Y}", "plain"}),
         {{"{X}", nullptr}, {"{Y}", nullptr}},
         {},
         "table T\n | \nplain\n"},
        {"an exclusion takes one occurrence a time, before the values registered after it",
         table({"{X} and {X}|{X}{B}"}),
         {{"{X}", nullptr}, {"{B}", "b"}},
         {},
         "table T\n and  | [OSKA_TEXT1:b]\n",
         false,
         "mtag_bold"},
        {"a value holding another token stays as it is where that token's value went before it",
         table({"{B} {A}", "{A}"}),
         {{"{A}", "a"}, {"{B}", "has {A}"}},
         {},
         "table T\nhas {A} a\na\n"},
        {"two values without multi-row mode stop",
         table({"{A}"}),
         {{"{A}", "1"}, {"{A}", "2"}},
         {},
         "Must call iinsert_oo_set_table_multi_row_mode when the program is providing multiple values for token {A} "
         "located within a table; May not simultaneously insert and exclude.",
         true},
        // An invoice and its delivery note, a sheet and its copy: the token repeated in one, the
        // other asks for one value, and the stop names both.
        {"multi-row: the token in a second table stops",
         table({"{A}"}) + "<table:table table:name=\"U\"><table:table-column/><table:table-row><table:table-cell>"
                          "<text:p>{A}</text:p></table:table-cell></table:table-row></table:table>",
         {{"{A}", "1"}, {"{A}", "2"}},
         {"{A}"},
         "Must call iinsert_oo_set_table_multi_row_mode when the program is providing multiple values for token {A} "
         "located within a table; May not simultaneously insert and exclude. Token {A} stands in table T and in "
         "table U: a token repeated per value may stand in one table only.",
         true},
        {"a token after a text:s in its cell is in the table",
         table({"<text:p>Sum<text:s text:c=\"2\"/>{A}</text:p>|{B}"}),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "table T\nSum<s2>a | b\n"},
        {"a value holding its own token is put in once per occurrence",
         table({"{A}|{B}", "{A}"}),
         {{"{A}", "in {A} out"}, {"{B}", "b"}},
         {},
         "table T\nin {A} out | b\nin {A} out\n"},
        {"multi-row: a header and one row per value",
         table({"Date|Text|Amount", "{D}|{T}|{M}"}),
         {{"{D}", "D1"}, {"{T}", "T1"}, {"{M}", "A1"}, {"{D}", "D2"}, {"{T}", "T2"}, {"{M}", "A2"}},
         {"{D}"},
         "table T\nDate | Text | Amount\nD1 | T1 | A1\nD2 | T2 | A2\n"},
        {"multi-row: a plain total row behind the last walk follows the rows",
         table({"Date|Amount", "{D}|{M}", "Total|0"}),
         {{"{D}", "D1"}, {"{M}", "A1"}},
         {"{D}"},
         "table T\nDate | Amount\nD1 | A1\nTotal | 0\n"},
        {"multi-row: a header, two rows, the total row under them",
         table({"Date|Text|Amount", "{D}|{T}|{M}", "Total||0"}),
         {{"{D}", "D1"}, {"{T}", "T1"}, {"{M}", "A1"}, {"{D}", "D2"}, {"{T}", "T2"}, {"{M}", "A2"}},
         {"{M}"},
         "table T\nDate | Text | Amount\nD1 | T1 | A1\nD2 | T2 | A2\nTotal |  | 0\n"},
        {"multi-row: plain rows are carried where a walk passes them and behind it; rows with other tokens are "
         "not",
         table({"{D}", "Section two", "{X}", "{unused}", "Total", "Subtotal {none}", "Signed"}),
         {{"{D}", "D1"}, {"{D}", "D2"}, {"{X}", "X1"}, {"{X}", "X2"}},
         {"{D}"},
         "table T\nD1\nD2\nSection two\nX1\nX2\nTotal\nSigned\n"},
        {"multi-row: a single value fills every repeated row",
         table({"{D}|{C}"}),
         {{"{C}", "EUR"}, {"{D}", "D1"}, {"{D}", "D2"}, {"{D}", "D3"}},
         {"{D}"},
         "table T\nD1 | EUR\nD2 | EUR\nD3 | EUR\n"},
        // A form with room for two lines has its item row twice: in multi-row mode a run of
        // identical rows holding tokens is one template row, as a repeated row is; white space
        // between rows is no row. The default mode fills each of them.
        {"multi-row: two identical item rows are one template row",
         table({"Date|Amount", "{D}|{M}", "{D}|{M}", "Total|"}),
         {{"{D}", "D1"}, {"{M}", "A1"}, {"{D}", "D2"}, {"{M}", "A2"}, {"{D}", "D3"}, {"{M}", "A3"}},
         {"{D}"},
         "table T\nDate | Amount\nD1 | A1\nD2 | A2\nD3 | A3\nTotal | \n"},
        // Each token's values are filed as one run for each place it stands in, and the runs are
        // taken in the order the values were registered.
        {"multi-row: a token in two cells takes each value in both",
         table({"{D}|{M}|{D}", "Total"}),
         {{"{D}", "D1"}, {"{M}", "A1"}, {"{D}", "D2"}, {"{M}", "A2"}, {"{D}", "D3"}, {"{M}", "A3"}},
         {"{D}"},
         "table T\nD1 | A1 | D1\nD2 | A2 | D2\nD3 | A3 | D3\nTotal\n"},
        {"multi-row: three identical rows with white space between",
         rows(row("{D}") + "\n " + row("{D}") + "\n " + row("{D}") + row("Total")),
         {{"{D}", "D1"}, {"{D}", "D2"}},
         {"{D}"},
         "table T\nD1\nD2\nTotal\n"},
        {"default mode: a single value fills identical rows each",
         table({"{D}|{M}", "{D}|{M}"}),
         {{"{D}", "D1"}, {"{M}", "A1"}},
         {},
         "table T\nD1 | A1\nD1 | A1\n"},
        {"multi-row: a value holding its token makes no extra row",
         table({"{D}"}),
         {{"{D}", "{D}1"}, {"{D}", "{D}2"}},
         {"{D}"},
         "table T\n{D}1\n{D}2\n"},
        {"multi-row: a token in a link or a heading in its cell is in the table",
         table({"<text:p><text:a xlink:href=\"https://example.invalid/\">{D}</text:a></text:p>|"
                "<text:h text:outline-level=\"2\">{M}</text:h>"}),
         {{"{D}", "D1"}, {"{M}", "A1"}, {"{D}", "D2"}, {"{M}", "A2"}},
         {"{D}"},
         "table T\n<text:a>D1 | A1\n<text:a>D2 | A2\n"},
        {"a token table nested in another token table stops",
         table({"<text:p>{A}</text:p>" + table({"{B}"})}),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "Token {B} lies in a table nested in another table holding tokens; such tables may not be nested",
         true},
        // A table's rows as office suites write them, with nodes between rows: a group of header
        // rows (a text table's repeated heading, a sheet's print titles), a soft page break, white
        // space in a template saved for reading. The rows of a sibling list are one table whatever
        // stands between them; the values are styled, so that a node filed in a second table
        // inside the first one's rows would be met again after the first one's rebuild freed it.
        {"header rows between token rows",
         rows(row("{A}") + head(row("Head")) + row("x {B}")),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "table T\na\nHead\nx [OSKA_TEXT2:b]\n",
         false,
         "mtag_bold"},
        {"header rows between token rows, multi-row",
         rows(row("{A}") + head(row("Head")) + row("x {B}")),
         {{"{A}", "a"}, {"{B}", "b1"}, {"{B}", "b2"}},
         {"{B}"},
         "table T\na\nHead\nx [OSKA_TEXT2:b1]\nx [OSKA_TEXT3:b2]\n",
         false,
         "mtag_bold"},
        {"white space between rows, multi-row",
         rows("\n" + row("{A}") + "\n  " + row("x {B}") + "\n  " + row("{C}") + "\n"),
         {{"{A}", "a"}, {"{B}", "b1"}, {"{B}", "b2"}, {"{C}", "c"}},
         {"{B}"},
         "table T\na\nx [OSKA_TEXT2:b1]\nx [OSKA_TEXT3:b2]\nc\n",
         false,
         "mtag_bold"},
        {"a soft page break between rows",
         rows(row("{A}") + "<text:soft-page-break/>" + row("x {B}")),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "table T\na\nx [OSKA_TEXT2:b]\n",
         false,
         "mtag_bold"},
        // A group of heading rows (a text table's repeated heading as the office suite makes it, a
        // sheet's print titles) is part of its table: its tokens take their one value where they
        // stand, before the values of the rows, and the group keeps its place.
        {"a heading group in front of all rows takes its values in place",
         rows(head(row("Head {A}")) + row("x {B}")),
         {{"{A}", "a"}, {"{B}", "b"}},
         {},
         "table T\nHead [OSKA_TEXT1:a]\nx [OSKA_TEXT2:b]\n",
         false,
         "mtag_bold"},
        {"a heading group in front of all rows, multi-row rows below it",
         rows(head(row("Amount ({CUR})")) + row("x {B}")),
         {{"{B}", "b1"}, {"{CUR}", "EUR"}, {"{B}", "b2"}},
         {"{B}"},
         "table T\nAmount ([OSKA_TEXT1:EUR])\nx [OSKA_TEXT2:b1]\nx [OSKA_TEXT3:b2]\n",
         false,
         "mtag_bold"},
        {"a heading group among token rows takes its values in place",
         rows(row("{A}") + head(row("Head {H}")) + row("x {B}")),
         {{"{A}", "a"}, {"{H}", "h"}, {"{B}", "b"}},
         {},
         "table T\na\nHead [OSKA_TEXT1:h]\nx [OSKA_TEXT3:b]\n",
         false,
         "mtag_bold"},
        {"a heading group behind a title row stays between it and the rebuilt rows",
         rows(row("Title") + head(row("Amount ({CUR})")) + row("{B}") + row("Total")),
         {{"{CUR}", "EUR"}, {"{B}", "b1"}, {"{B}", "b2"}},
         {"{B}"},
         "table T\nTitle\nAmount (EUR)\nb1\nb2\nTotal\n"},
        {"a heading group whose tokens have no value stays as written",
         rows(row("Title") + head(row("Amount ({CUR})")) + row("{B}")),
         {{"{B}", "b1"}, {"{B}", "b2"}},
         {"{B}"},
         "table T\nTitle\nAmount ({CUR})\nb1\nb2\n"},
        {"a heading group whose tokens have no value stays as written, default mode",
         rows(head(row("Amount ({CUR})")) + row("{B}")),
         {{"{B}", "b"}},
         {},
         "table T\nAmount ({CUR})\nb\n"},
        {"a heading token with two values stops",
         rows(head(row("Head {A}")) + row("x {B}")),
         {{"{A}", "a1"}, {"{A}", "a2"}, {"{B}", "b"}},
         {},
         "Token {A} has 2 values but lies in a group of rows (table:table-header-rows), which takes one value per "
         "token",
         true},
        {"a group of rows holding tokens among token rows stops",
         rows(row("{A}") + "<table:table-row-group>" + row("Group {G}") + "</table:table-row-group>" + row("x {B}")),
         {{"{A}", "a"}, {"{G}", "g"}, {"{B}", "b"}},
         {},
         "Token {G} lies in a group of rows (table:table-row-group) among the rows of a table holding tokens; such a "
         "group may not hold tokens",
         true,
         "mtag_bold"},
    };
    int n = 0;
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = template_with(dir, "t" + std::to_string(n) + ".odt", "<text:p>x</text:p>" + c.body);
        InsertOoHandle_t *h = create();
        for (const Registration &r : c.values)
            if (r.text && c.tag)
                call(in_IINSERT_OO_ADD_TEXT, {num(h), str(r.token), str(r.text), str(c.tag)});
            else if (r.text)
                call(in_IINSERT_OO_ADD_TEXT, {num(h), str(r.token), str(r.text)});
            else
                call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(r.token)});
        for (const char *token : c.multi_row) call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str(token)});
        const fs::path target = dir / ("o" + std::to_string(n++) + ".odt");
        if (c.stops) {
            EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }), c.rows);
            EXPECT_FALSE(fs::exists(target));
            continue;
        }
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "table-" + std::to_string(n));
        const auto seen = checks({{"package", target.string()}, {"tables", target.string(), "content.xml"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], c.rows);
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// A table nested in an item cell is copied with the row for each value, and names of tables may not
// repeat (the office suite renames copies as it loads them): the first copy keeps the name, the
// others are numbered past the names the document holds, in its content and in its styles (a
// table in a page header). A table carried once, and one of a table in the default mode, keeps its
// name.
TEST_F(OdfFill, CopiesOfANestedTableTakeNamesOfTheirOwn)
{
    // A table whose name attribute is written as given ("table:name=\"...\"" by default).
    const auto spelled = [](const std::string &attribute, const std::string &rows) {
        return "<table:table " + attribute + "><table:table-column/>" + rows + "</table:table>";
    };
    const auto named = [&](const char *name, const std::string &rows) {
        return spelled(std::string("table:name=\"") + name + "\"", rows);
    };
    const auto cell = [](const std::string &xml) { return "<table:table-cell>" + xml + "</table:table-cell>"; };
    const auto row = [&](const std::string &cells) { return "<table:table-row>" + cells + "</table:table-row>"; };
    const std::string inner = named("Inner", row(cell("<text:p>inner</text:p>")));
    // The names of tables the document holds, in the body and in the page header, as written: the
    // copies are numbered past the highest, however its attribute is written (either quote, blanks
    // around "="). Such a name was passed over, and a copy took it too.
    const struct {
        std::string in_body, in_header;
        const char *body_name, *first, *second;
    } cases[] = {
        {"table:name=\"Inner_3\"", "table:name=\"Inner_6\"", "Inner_3", "Inner_7", "Inner_8"},
        {"table:name = \"Inner_7\"", "table:name=\"Inner_6\"", "Inner_7", "Inner_8", "Inner_9"},
        {"table:name='Inner_7'", "table:name=\"Inner_6\"", "Inner_7", "Inner_8", "Inner_9"},
        {"table:name=\"Inner_3\"", "table:name =\n'Inner_4'", "Inner_3", "Inner_5", "Inner_6"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in_body + " " + c.in_header);
        const std::string body =
            named("Items",
                  row(cell("<text:p>{CODE}</text:p>") + cell(inner)) +
                      row(cell("<text:p>Notes</text:p>") + cell(named("Notes", row(cell("<text:p>n</text:p>")))))) +
            spelled(c.in_body, row(cell("<text:p>other</text:p>"))) +
            named("Head", row(cell("<text:p>{H}</text:p>") + cell(named("Kept", row(cell("<text:p>k</text:p>"))))));
        const fs::path styles = dir / "styles.xml";
        std::ofstream(styles) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS +
                                     "><office:automatic-styles><style:style style:name=\"MP1\" "
                                     "style:family=\"paragraph\"/></office:automatic-styles><office:master-styles>"
                                     "<style:master-page style:name=\"Standard\"><style:header>" +
                                     spelled(c.in_header, row(cell("<text:p>header</text:p>"))) +
                                     "</style:header></style:master-page></office:master-styles>"
                                     "</office:document-styles>\n";
        const std::string k = std::to_string(n++);
        const fs::path part = dir / "nested.xml", source = dir / ("nested" + k + ".odt"),
                       target = dir / ("nested-out" + k + ".odt");
        std::ofstream(part) << content(body);
        make_template(source, {"content.xml=@" + part.string(), "styles.xml=@" + styles.string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
        for (const char *code : {"A", "B", "C"}) call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(code)});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{H}"), str("h")});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "nested-copies" + k);
        const auto seen =
            checks({{"package", target.string()}, {"attrs", target.string(), "content.xml", "table:name"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], std::string("table:table table:name=Items\ntable:table table:name=Inner\n") +
                               "table:table table:name=" + c.first + "\ntable:table table:name=" + c.second +
                               "\ntable:table table:name=Notes\ntable:table table:name=" + c.body_name +
                               "\ntable:table table:name=Head\ntable:table table:name=Kept\n");
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// A sheet of thousands of rows takes seconds to fill. A signal is heard in each step of the work on
// its table, one at a time here, each on the part as read: the scan for tokens, the rebuild of the
// table and the rewrite of its formulas; a whole fill ends before the old target is touched.
TEST_F(OdfFill, ASignalEndsEachStepOfALargeTablesFill)
{
    constexpr int ROWS = 4000;
    std::string rows;
    for (int i = 1; i <= ROWS; ++i)
        rows += "<table:table-row><table:table-cell><text:p>Dear {NAME} " + std::to_string(i) +
                "</text:p></table:table-cell><table:table-cell table:formula=\"of:=[.A" + std::to_string(i) +
                "]&amp;[.A1:.A" + std::to_string(ROWS) + "]\"/></table:table-row>";
    const std::string part =
        content("<table:table table:name=\"T\"><table:table-column/>" + rows + "</table:table>", "spreadsheet");
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ms Who")});
    const auto read = [&](InsertOoMeta_t &meta) {
        ASSERT_FALSE(insert_oo_parse_xml(part, meta.tree));
        meta.text = insert_oo_get_text_ptr_content_xml(meta.tree.get());
        meta.handle = h;
        meta.spreadsheet = meta.formulas = true;
    };
    const auto dispatch = [&](InsertOoMeta_t &meta) {
        insert_oo_get_xref(meta.text, &meta);
        for (meta.current = 0; meta.current < meta.xrefs.size(); ++meta.current)
            insert_oo_do_item(&meta, meta.xrefs[meta.current]);
    };
    {
        InsertOoMeta_t meta;
        read(meta);
        const lumba_test::PendingSignal signal(SIGINT);
        EXPECT_EQ(abort_text([&] { insert_oo_get_xref(meta.text, &meta); }), "Program interrupted by user");
        EXPECT_TRUE(signal.taken()) << "scan";
    }
    {
        InsertOoMeta_t meta;
        read(meta);
        dispatch(meta);
        ASSERT_EQ(meta.tables.size(), 1u);
        const lumba_test::PendingSignal signal(SIGINT);
        EXPECT_EQ(abort_text([&] { insert_oo_do_build_table(&meta); }), "Program interrupted by user");
        EXPECT_TRUE(signal.taken()) << "rebuild";
    }
    {
        InsertOoMeta_t meta;
        read(meta);
        dispatch(meta);
        insert_oo_do_build_table(&meta);
        ASSERT_EQ(meta.row_maps.size(), 1u);
        const lumba_test::PendingSignal signal(SIGINT);
        EXPECT_EQ(abort_text([&] { insert_oo_move_references(meta.tree.get(), &meta); }),
                  "Program interrupted by user");
        EXPECT_TRUE(signal.taken()) << "formulas";
    }
    const fs::path source = dir / "large.ods", target = dir / "old.ods", written = dir / "large.xml";
    std::ofstream(written) << part;
    make_template(source,
                  {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + written.string()});
    std::ofstream(target) << "the old document";
    const lumba_test::PendingSignal signal(SIGINT);
    EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }), "Program interrupted by user");
    EXPECT_TRUE(signal.taken());
    EXPECT_EQ(contents(target), "the old document");
}

TEST_F(OdfFill, StyledValuesInTablesAndSpreadsheets)
{
    // A spreadsheet's sheet is a table like any other; styled values get their spans and styles.
    const fs::path part = dir / "sheet.content.xml";
    std::ofstream(part) << content(table({"Name|Amount", "{N}|<text:p>EUR {M}</text:p>"}), "spreadsheet");
    const fs::path source = dir / "sheet.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{N}")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{N}"), str("Ann"), str("mtag_bold")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{M}"), dec("-1234.5"), num(2), str("mtag_red")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{N}"), str("Bob")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{M}"), dec("7"), num(2)});
    const fs::path target = dir / "filled.ods";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "sheet");
    const std::string package = check({"package", target.string()});
    EXPECT_NE(package.find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << package;
    EXPECT_EQ(check({"tables", target.string(), "content.xml"}),
              "table T\nName | Amount\n[OSKA_TEXT1:Ann] | EUR [OSKA_TEXT2:-1,234.50]\nBob | EUR 7.00\n");
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}),
              "|Name\n|Amount\n|[OSKA_TEXT1:Ann]\n|EUR [OSKA_TEXT2:-1,234.50]\n|Bob\n|EUR 7.00\n");
    // The negative amount takes the tag's negative colour and weight.
    const std::string style = check({"style", target.string(), "content.xml", "OSKA_TEXT2"});
    EXPECT_NE(style.find("fo:color=#0000ff;fo:font-size=10pt;fo:font-weight=bold;"), std::string::npos) << style;
}

TEST_F(OdfFill, MultiRowModeNeedsTheTokenInATable)
{
    const fs::path source = template_with(dir, "t.odt", "<text:p>{A}</text:p>" + table({"{B}"}));
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("a")});
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{A}")});
    EXPECT_EQ(abort_text([&] { fill(h, source.string(), (dir / "o.odt").string()); }),
              "No table found that contains the token '{A}' passed to iinsert_oo_set_table_multi_row_mode");
    // A token the document does not hold asks for nothing.
    InsertOoHandle_t *g = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(g), str("{B}"), str("b")});
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(g), str("{absent}")});
    EXPECT_EQ(fill(g, source.string(), (dir / "o.odt").string()), 1);
    EXPECT_EQ(check({"tables", (dir / "o.odt").string(), "content.xml"}), "table T\nb\n");
}

// A sheet as a spreadsheet application writes it: its cells are strings until filled; the total
// row sums the amounts above it.
std::string sheet(const std::string &rows)
{
    return suite_content(
        "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\"><style:text-properties fo:font-weight=\"bold\"/>"
        "</style:style></office:automatic-styles>",
        "<table:table table:name=\"Sheet1\"><table:table-column table:number-columns-repeated=\"2\"/>" + rows +
            "</table:table>",
        "spreadsheet");
}
std::string text_cell(const std::string &text)
{
    return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}
std::string row(const std::string &a, const std::string &b)
{
    return "<table:table-row>" + a + b + "</table:table-row>";
}

TEST_F(OdfFill, SpreadsheetCellsShowStylesAndCountNumbers)
{
    const std::string total = "<table:table-cell table:formula=\"of:=SUM([.B2:.B4])\" office:value-type=\"float\" "
                              "office:value=\"0\" calcext:value-type=\"float\"><text:p>0</text:p></table:table-cell>";
    const fs::path part = dir / "sheet.xml";
    std::ofstream(part) << sheet(row(text_cell("Item"), text_cell("Amount")) +
                                 row(text_cell("{I1}"), text_cell("{A1}")) + row(text_cell("{I2}"), text_cell("{A2}")) +
                                 row(text_cell("{I3}"), text_cell("EUR {A3}")) + row(text_cell("Total"), total));
    const fs::path source = dir / "sheet.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{I1}"), str("Rent"), str("mtag_bold")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A1}"), dec("-1234.5"), num(2), str("mtag_red")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{I2}"), str("Fee")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{A2}"), dec("7.25"), num(2)});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{I3}"), str("Other")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A3}"), dec("3"), num(2)});
    const fs::path target = dir / "filled.ods";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "sheet-cells");
    const auto seen = checks({{"package", target.string()},
                              {"cells", target.string(), "content.xml"},
                              {"style", target.string(), "content.xml", "OSKA_TEXT1"},
                              {"count", target.string(), "content.xml", "style:family=\"text\""},
                              {"part", target.string(), "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    // Styled values stand in spans of their own with text styles, which a spreadsheet shows; a
    // number or amount that is a cell's whole text makes the cell a number, the text as shown.
    EXPECT_EQ(seen[1], "table Sheet1 \n"
                       " string -|:Item\n string -|:Amount\n"
                       " string -|:[OSKA_TEXT1:Rent]\nOSKA_CELL1 float -1234.50|:[OSKA_TEXT2:-1,234.50]\n"
                       " string -|:Fee\n float 7.25|:7.25\n"
                       " string -|:Other\n string -|:EUR 3.00\n"
                       " string -|:Total\n  -|\n");
    EXPECT_EQ(seen[2], "parent=;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n");
    EXPECT_EQ(seen[3], "2\n");
    EXPECT_NE(seen[4].find("<table:table-cell office:value-type=\"float\" calcext:value-type=\"float\" "
                           "office:value=\"-1234.50\" table:style-name=\"OSKA_CELL1\">"),
              std::string::npos)
        << seen[4];
}

// A typed cell whose whole text a value fills, in a sheet and in a text table alike, takes the value
// as its type can: a number as a float, percentage or currency value (the currency kept), an ISO
// date, a time, true or false; other text makes it a string cell with no value of the old type.
// An untyped cell of a sheet becomes a number for a number, one of a text table stays a string.
TEST_F(OdfFill, TypedCellsTakeTheValuesFilledIntoThem)
{
    enum Kind { Text, Numeric, Money };
    struct Case {
        const char *attributes;  // the template cell's
        Kind kind;
        const char *value;
        const char *sheet;           // the cell's value attributes after the fill
        const char *text = nullptr;  // in a text table, where they differ
    };
    const Case cases[] = {
        {"office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"float\"", Money, "1250",
         "office:value-type=float office:value=1250.00 calcext:value-type=float"},
        {"office:value-type=\"float\" office:value=\"0\"", Numeric, "-0.96",
         "office:value-type=float office:value=-0.96"},
        {"office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"0\"", Money, "12.5",
         "office:value-type=currency office:value=12.50 office:currency=EUR"},
        {"office:value-type=\"percentage\" office:value=\"0\"", Numeric, "12.5",
         "office:value-type=percentage office:value=12.50"},
        {"office:value-type=\"date\" office:date-value=\"2020-01-01\" calcext:value-type=\"date\"", Text, "2024-03-31",
         "office:value-type=date office:date-value=2024-03-31 calcext:value-type=date"},
        {"office:value-type=\"time\" office:time-value=\"PT00H00M00S\"", Text, "13:05:00",
         "office:value-type=time office:time-value=PT13H05M00S"},
        {"office:value-type=\"boolean\" office:boolean-value=\"false\"", Text, "true",
         "office:value-type=boolean office:boolean-value=true"},
        {"office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"float\"", Text, "n/a",
         "office:value-type=string"},
        {"office:value-type=\"date\" office:date-value=\"2020-01-01\"", Text, "31.03.2024", "office:value-type=string"},
        {"office:value-type=\"time\" office:time-value=\"PT00H00M00S\"", Text, "25:00:00", "office:value-type=string"},
        {"office:value-type=\"boolean\" office:boolean-value=\"false\"", Text, "yes", "office:value-type=string"},
        {"office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"0\"", Text, "1.2.3",
         "office:value-type=string"},
        {"office:value-type=\"string\"", Numeric, "7.25", "office:value-type=float office:value=7.25",
         "office:value-type=string"},
        // A date is a day of the calendar: the suite showed 30.12.1899 for 2026-02-30 once it saved
        // the document.
        {"office:value-type=\"date\" office:date-value=\"2020-01-01\"", Text, "2026-02-30", "office:value-type=string"},
        {"office:value-type=\"date\" office:date-value=\"2020-01-01\"", Text, "2023-02-29", "office:value-type=string"},
        {"office:value-type=\"date\" office:date-value=\"2020-01-01\"", Text, "2024-02-29",
         "office:value-type=date office:date-value=2024-02-29"},
        // A sheet's string cell formatted as a date takes a date as the suite's input does; a text
        // table's stays a string, as the suite's input leaves it there.
        {"table:style-name=\"Due\" office:value-type=\"string\" calcext:value-type=\"string\"", Text, "2026-12-20",
         "office:value-type=date office:date-value=2026-12-20 calcext:value-type=date",
         "office:value-type=string calcext:value-type=string"},
        {"table:style-name=\"Due\" office:value-type=\"string\" calcext:value-type=\"string\"", Text, "2026-04-31",
         "office:value-type=string calcext:value-type=string"},
        {"table:style-name=\"Due\" office:value-type=\"string\"", Text, "20.12.2026", "office:value-type=string"},
        {"table:style-name=\"Plain\" office:value-type=\"string\"", Text, "2026-12-20", "office:value-type=string"},
    };
    // A format of the day, month and year, and cell styles with it and without.
    const std::string styles = "<office:automatic-styles><style:style style:name=\"Due\" style:family=\"table-cell\" "
                               "style:data-style-name=\"D1\"/><style:style style:name=\"Plain\" "
                               "style:family=\"table-cell\"/><number:date-style style:name=\"D1\"><number:day/>"
                               "<number:text>.</number:text><number:month/><number:text>.</number:text>"
                               "<number:year number:style=\"long\"/></number:date-style></office:automatic-styles>";
    std::string rows;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows += "<table:table-row><table:table-cell " + std::string(cases[i].attributes) + "><text:p>{T" +
                std::to_string(i) + "}</text:p></table:table-cell></table:table-row>";
    // A cell of no style of its own has its column's: its table's rows are rebuilt apart from it.
    const std::string table = "<table:table table:name=\"T\"><table:table-column/>" + rows +
                              "</table:table><table:table table:name=\"C\"><table:table-column "
                              "table:default-cell-style-name=\"Due\"/><table:table-row><table:table-cell "
                              "office:value-type=\"string\"><text:p>{COLUMN}</text:p></table:table-cell>"
                              "</table:table-row></table:table>";
    const fs::path sheet_part = dir / "sheet.xml", text_part = dir / "text.xml";
    for (const auto &[part, kind] : {std::pair{sheet_part, "spreadsheet"}, std::pair{text_part, "text"}}) {
        std::string xml = suite_content(styles, table, kind);
        xml.insert(xml.find(" office:version="),
                   " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"");
        std::ofstream(part) << xml;
    }
    const fs::path sheet = dir / "sheet.ods", text = dir / "text.odt";
    make_template(sheet,
                  {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + sheet_part.string()});
    make_template(text, {"content.xml=@" + text_part.string()});
    InsertOoHandle_t *h = create();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string token = "{T" + std::to_string(i) + "}";
        const Case &c = cases[i];
        if (c.kind == Text)
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str(token), str(c.value)});
        else
            call(c.kind == Money ? in_IINSERT_OO_ADD_MONEY : in_IINSERT_OO_ADD_NUMERIC,
                 {num(h), str(token), dec(c.value), num(2)});
    }
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{COLUMN}"), str("2026-12-20")});
    const fs::path filled_sheet = dir / "filled.ods", filled_text = dir / "filled.odt";
    EXPECT_EQ(fill(h, sheet.string(), filled_sheet.string()), 1);
    EXPECT_EQ(fill(h, text.string(), filled_text.string()), 1);
    look_at(filled_text, "typed-cells");
    std::vector<std::vector<std::string>> commands;
    for (const fs::path &filled : {filled_sheet, filled_text})
        commands.push_back({"attrs", filled.string(), "content.xml", "office:value-type", "office:value",
                            "office:date-value", "office:time-value", "office:boolean-value", "office:currency",
                            "calcext:value-type"});
    const auto seen = checks(commands);
    std::string sheet_cells, text_cells;
    for (const Case &c : cases) {
        sheet_cells += std::string("table:table-cell ") + c.sheet + "\n";
        text_cells += std::string("table:table-cell ") + (c.text ? c.text : c.sheet) + "\n";
    }
    sheet_cells += "table:table-cell office:value-type=date office:date-value=2026-12-20\n";
    text_cells += "table:table-cell office:value-type=string\n";
    EXPECT_EQ(seen[0], sheet_cells);
    EXPECT_EQ(seen[1], text_cells);
    EXPECT_TRUE(Warnings::shown().empty());
}

// An empty value for a token that is a sheet cell's whole text leaves the cell empty, as the office
// suite writes one: its style kept, no value type, no paragraph, so that COUNTA does not count it;
// in rows repeated per value, alone, and styled alike. Text beside the token keeps the cell a text,
// and a text document's table cell keeps its paragraph.
TEST_F(OdfFill, EmptyValuesLeaveSheetCellsEmpty)
{
    const std::string styled = "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\" "
                               "calcext:value-type=\"string\"><text:p>{NAME}</text:p></table:table-cell>";
    const fs::path part = dir / "sheet.xml";
    std::ofstream(part) << sheet(row(text_cell("Code"), text_cell("Name")) + row(text_cell("{CODE}"), styled) +
                                 row(text_cell("{ALONE}"), text_cell("<text:span>{TAGGED}</text:span>")) +
                                 row(text_cell("Ref: {REF}"), text_cell("{KEPT}")));
    const fs::path source = dir / "sheet.ods", target = dir / "filled.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    const fs::path text_source = template_with(dir, "t.odt", table({"{ALONE}|x"})), text_target = dir / "filled.odt";
    InsertOoHandle_t *h = create();
    for (const auto &[code, name] : {std::pair{"C1", ""}, std::pair{"", "Bob"}, std::pair{"C3", ""}}) {
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(code)});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str(name)});
    }
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ALONE}"), str("")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{TAGGED}"), str(""), str("mtag_bold")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{REF}"), str("")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{KEPT}"), str("k")});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    EXPECT_EQ(fill(h, text_source.string(), text_target.string()), 1);
    look_at(target, "sheet-empty");
    const auto seen = checks({{"package", target.string()},
                              {"cells", target.string(), "content.xml"},
                              {"count", target.string(), "content.xml", "<text:p/>"},
                              {"cells", text_target.string(), "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "table Sheet1 \n"
                       " string -|:Code\n string -|:Name\n"
                       " string -|:C1\nce1  -|\n"
                       "  -|\nce1 string -|:Bob\n"
                       " string -|:C3\nce1  -|\n"
                       "  -|\n  -|\n"
                       " string -|:Ref: \n string -|:k\n");
    EXPECT_EQ(seen[2], "0\n");
    EXPECT_EQ(seen[3], "table T \n  -|:\n  -|:x\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// Item rows as a clerk leaves them in the office suite: a cell a fill empties is stored as the suite
// stores a cell cleared (a sheet's without a value or a paragraph, a text table's a string cell of
// an empty paragraph); a row given no value for a token loses it, as an exclusion takes it; a
// comment on a cell is no part of its text and goes with its row as it is. An emptied cell was a
// string of empty text, which a running balance read as #VALUE!, or kept its number; the remark
// left out of the second item stood on the page; a comment naming the cell's token stopped the run.
TEST_F(OdfFill, ItemRowsWithNothingOrSomeValuesMissing)
{
    const auto cells = [](std::initializer_list<std::string> texts) {
        std::string xml = "<table:table-row>";
        for (const std::string &t : texts)
            xml += t.starts_with("<")
                       ? t
                       : "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
        return xml + "</table:table-row>";
    };
    const std::string empty = "<table:table-cell/>";
    const auto number = [](const char *text, const char *formula = nullptr) {
        return std::string("<table:table-cell ") +
               (formula ? std::string("table:formula=\"") + formula + "\" " : std::string()) +
               "office:value-type=\"float\" office:value=\"0\"><text:p>" + text + "</text:p></table:table-cell>";
    };
    const auto comment = [](const char *note, const std::string &cell) {
        return "<table:table-cell office:value-type=\"" + cell.substr(0, cell.find('|')) +
               "\"><office:annotation><text:p>" + note + "</text:p></office:annotation><text:p>" +
               cell.substr(cell.find('|') + 1) + "</text:p></table:table-cell>";
    };
    const std::vector<Registration> remarks = {
        {"{CODE}", "A1"}, {"{REM}", "checked"}, {"{CODE}", "B2"}, {"{CODE}", "C3"}, {"{REM}", "late"}};
    struct Case {
        const char *what;
        bool sheet;
        std::string rows;
        std::vector<Registration> values;
        const char *cells;
    };
    const Case cases[] = {
        {"a statement of no items",
         true,
         cells({"Code", "Amount", "Balance"}) + cells({"Opening", empty, number("100")}) +
             cells({"{CODE}", number("{AMT}"), number("0", "of:=[.C2]+[.B3]")}) +
             cells({"Closing", empty, number("0", "of:=[.C3]")}),
         {{"{CODE}", nullptr}, {"{AMT}", nullptr}},
         " string -|:Code\n string -|:Amount\n string -|:Balance\n string -|:Opening\n  -|\n float 0|:100\n"
         "  -|\n  -|\n  -|\n string -|:Closing\n  -|\n  -|\n"},
        {"an invoice of no items",
         false,
         cells({"Item", "Price"}) + cells({"{CODE}", number("{AMT}")}) +
             cells({"Total", number("0.00", "ooow:sum &lt;B2:B2&gt;")}),
         {{"{CODE}", nullptr}, {"{AMT}", nullptr}},
         " string -|:Item\n string -|:Price\n string -|:\n string -|:\n string -|:Total\n float 0|:0.00\n"},
        {"a remark for the first and third items of a sheet", true, cells({"{CODE}", "{REM}"}), remarks,
         " string -|:A1\n string -|:checked\n string -|:B2\n  -|\n string -|:C3\n string -|:late\n"},
        {"a remark for the first and third items of a text table", false, cells({"{CODE}", "Remark: {REM}"}), remarks,
         " string -|:A1\n string -|:Remark: checked\n string -|:B2\n string -|:Remark: \n string -|:C3\n"
         " string -|:Remark: late\n"},
        {"comments on the item cells",
         true,
         cells({comment("Check {CODE}", "string|{CODE}"), comment("In EUR", "float|{AMT}")}),
         {{"{CODE}", "A1"}, {"{AMT}", "2.50"}, {"{CODE}", "B2"}, {"{AMT}", "1.25"}},
         " string -|:Check {CODE}/:A1\n float 2.50|:In EUR/:2.50\n string -|:Check {CODE}/:B2\n"
         " float 1.25|:In EUR/:1.25\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "items-" + std::to_string(n++);
        const fs::path part = dir / (name + ".xml"), source = dir / (name + (c.sheet ? ".ods" : ".odt")),
                       target = dir / (name + "-out" + (c.sheet ? ".ods" : ".odt"));
        std::ofstream(part) << suite_content("<office:automatic-styles/>",
                                             "<table:table table:name=\"T\"><table:table-column "
                                             "table:number-columns-repeated=\"3\"/>" +
                                                 c.rows + "</table:table>",
                                             c.sheet ? "spreadsheet" : "text");
        make_template(source,
                      {std::string("mimetype=application/vnd.oasis.opendocument.") + (c.sheet ? "spreadsheet" : "text"),
                       "content.xml=@" + part.string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
        for (const Registration &r : c.values)
            if (r.text)
                call(in_IINSERT_OO_ADD_TEXT, {num(h), str(r.token), str(r.text)});
            else
                call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(r.token)});
        EXPECT_EQ(abort_text([&] { EXPECT_EQ(fill(h, source.string(), target.string()), 1); }), "");
        look_at(target, name);
        const auto seen = checks({{"package", target.string()}, {"cells", target.string(), "content.xml"}});
        EXPECT_NE(seen[0].find("xmllint: ok\n"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], std::string("table T \n") + c.cells);
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// The results a spreadsheet saved for its formula cells were computed from the template's tokens;
// the office suite that wrote them trusts them on load. A filled sheet keeps its formulas without
// them (value, kind of value, text), so that they are computed anew; nothing else changes.
TEST_F(OdfFill, FormulaCellsLoseTheResultsSavedWithTheTemplate)
{
    const std::string total = "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=SUM([.B2:.B3])\" "
                              "office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"float\">"
                              "<text:p>0.00</text:p></table:table-cell>";
    const std::string sum = "<table:table-cell table:formula=\"of:=[.B1]+[.B2]\" office:value-type=\"string\" "
                            "office:string-value=\"\" calcext:value-type=\"error\"><text:p>#VALUE!</text:p>"
                            "</table:table-cell>";
    const std::string today = "<table:table-cell table:formula=\"of:=TODAY()\" office:value-type=\"date\" "
                              "office:date-value=\"2024-01-31\" calcext:value-type=\"date\"><office:annotation>"
                              "<text:p>Kept</text:p></office:annotation><text:p>01/31/24</text:p></table:table-cell>";
    const std::string price = "<table:table-cell table:formula=\"of:=[.B1]*2\" office:value-type=\"currency\" "
                              "office:currency=\"EUR\" office:value=\"0\" calcext:value-type=\"currency\">"
                              "<text:p>0.00 €</text:p></table:table-cell>";
    const std::string fixed = "<table:table-cell office:value-type=\"float\" office:value=\"3\" "
                              "calcext:value-type=\"float\"><text:p>3</text:p></table:table-cell>";
    const fs::path part = dir / "sheets.xml";
    std::ofstream(part) << suite_content(
        "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\"/></office:automatic-styles>",
        "<table:table table:name=\"Invoice\"><table:table-column table:number-columns-repeated=\"2\"/>" +
            row(text_cell("Total"), total) + row(text_cell("{I1}"), text_cell("{A1}")) +
            row(text_cell("{I2}"), text_cell("{A2}")) +
            "</table:table><table:table table:name=\"Check\"><table:table-column "
            "table:number-columns-repeated=\"2\"/>" +
            row(text_cell("First"), text_cell("{X1}")) + row(text_cell("Second"), text_cell("{X2}")) +
            row(text_cell("Sum"), sum) + row(text_cell("When"), today) + row(text_cell("Price"), price) +
            row(text_cell("Fixed"), fixed) + "</table:table>",
        "spreadsheet");
    const fs::path source = dir / "sheets.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{I1}"), str("Rent")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A1}"), dec("1234.5"), num(2)});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{I2}"), str("Fee")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A2}"), dec("-4.5"), num(2)});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{X1}"), dec("2"), num(0)});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{X2}"), dec("5"), num(0)});
    const fs::path target = dir / "filled.ods";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "formula-results");
    const auto seen = checks({{"package", target.string()},
                              {"formulas", target.string(), "content.xml"},
                              {"cells", target.string(), "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    // Formulas, styles and notes stay; no value, kind of value or text is left of the old results.
    EXPECT_EQ(seen[1], "of:=SUM([.B2:.B3]) table:style-name=ce1|\n"
                       "of:=[.B1]+[.B2] |\n"
                       "of:=TODAY() |office:annotation\n"
                       "of:=[.B1]*2 |\n");
    // The filled amounts are numbers; a number without a formula keeps its value.
    EXPECT_EQ(seen[2], "table Invoice \n"
                       " string -|:Total\nce1  -|\n"
                       " string -|:Rent\n float 1234.50|:1,234.50\n"
                       " string -|:Fee\n float -4.50|:-4.50\n"
                       "table Check \n"
                       " string -|:First\n float 2|:2\n"
                       " string -|:Second\n float 5|:5\n"
                       " string -|:Sum\n  -|\n"
                       " string -|:When\n  -|:Kept\n"
                       " string -|:Price\n  -|\n"
                       " string -|:Fixed\n float 3|:3\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// A number is drawn from its cell's style and format, which ignore the spans of the cell's text: a
// styled number's cell takes a cell style of its own, one per cell style in force and tags.
TEST_F(OdfFill, StyledNumberCellsTakeCellStyles)
{
    // ce1: three decimals and a border; ce2: italic, the default of the third column. The sheet's
    // table style comes first, as the office suite writes it.
    const std::string automatic =
        "<office:automatic-styles xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\">"
        "<style:style style:name=\"ta1\" style:family=\"table\"/>"
        "<number:number-style style:name=\"N3\"><number:number number:decimal-places=\"3\" "
        "number:min-decimal-places=\"3\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
        "</number:number-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\" style:data-style-name=\"N3\"><style:table-cell-properties "
        "fo:border=\"0.06pt solid #000000\"/></style:style><style:style style:name=\"ce2\" "
        "style:family=\"table-cell\" style:parent-style-name=\"Default\"><style:text-properties "
        "fo:font-style=\"italic\"/></style:style></office:automatic-styles>";
    const auto cell = [](const char *style, const std::string &text) {
        return std::string("<table:table-cell") + (*style ? " table:style-name=\"" + std::string(style) + "\"" : "") +
               " office:value-type=\"string\" calcext:value-type=\"string\"><text:p>" + text +
               "</text:p></table:table-cell>";
    };
    const auto row3 = [](const std::string &a, const std::string &b, const std::string &c) {
        return "<table:table-row>" + a + b + c + "</table:table-row>";
    };
    const fs::path part = dir / "sheet.xml";
    std::ofstream(part) << suite_content(
        automatic,
        "<table:table table:name=\"Sheet1\"><table:table-column table:number-columns-repeated=\"2\"/>"
        "<table:table-column table:default-cell-style-name=\"ce2\"/>" +
            row3(cell("", "Item"), cell("", "Amount"), cell("", "Other")) +
            row3(cell("", "a"), cell("ce1", "{A1}"), cell("", "{C1}")) +
            row3(cell("", "b"), cell("ce1", "{A2}"), cell("Money", "{C2}")) +
            row3(cell("", "c"), cell("", "{A3}"), cell("", "{T}")) +
            row3(cell("", "d"), cell("ce1", "{A4}"), cell("", "")) + "</table:table>",
        "spreadsheet");
    const fs::path source = dir / "sheet.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A1}"), dec("-1234.5"), num(2), str("mtag_neg")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A2}"), dec("99"), num(2), str("mtag_neg")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{C1}"), dec("-5"), num(0), str("mtag_neg")});
    call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{C2}"), dec("3.5"), num(1), str("mtag_neg")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A3}"), dec("-7"), num(2), str("mtag_red")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{T}"), str("note"), str("mtag_neg")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A4}"), dec("1"), num(2), str("mtag_bold")});
    const fs::path target = dir / "filled.ods";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "cell-styles");
    const std::string t = target.string();
    const auto seen = checks({{"package", t},
                              {"cells", t, "content.xml"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL1"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL2"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL3"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL4"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL5"},
                              {"cellstyle", t, "content.xml", "OSKA_CELL6"},
                              {"count", t, "content.xml", "style:family=\"table-cell\""},
                              {"count", t, "content.xml", "<style:table-cell-properties fo:border"},
                              {"fonts", t, "content.xml"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    // The same tags over the same cell style give one style, whatever the sign; a text keeps its
    // span and its cell.
    EXPECT_EQ(seen[1], "table Sheet1 \n"
                       " string -|:Item\n string -|:Amount\n string -|:Other\n"
                       " string -|:a\nOSKA_CELL1 float -1234.50|:[OSKA_TEXT1:-1,234.50]\n"
                       "OSKA_CELL2 float -5|:[OSKA_TEXT3:-5]\n"
                       " string -|:b\nOSKA_CELL1 float 99.00|:[OSKA_TEXT2:99.00]\n"
                       "OSKA_CELL3 float 3.5|:[OSKA_TEXT4:3.5]\n"
                       " string -|:c\nOSKA_CELL4 float -7.00|:[OSKA_TEXT5:-7.00]\n string -|:[OSKA_TEXT6:note]\n"
                       " string -|:d\nOSKA_CELL5 float 1.00|:[OSKA_TEXT7:1.00]\n string -|:\n");
    const std::string bold = "fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;";
    // ce1 is an automatic style, which cannot be a parent: its copy keeps its parent, its border and
    // the decimals of its format, under a format that shows negative amounts red.
    EXPECT_EQ(seen[2],
              "family=table-cell;parent=Default;format=OSKA_NUM1;" + bold +
                  "\nOSKA_NUM1 number:number-style: number:number number:decimal-places=3;number:grouping=true;"
                  "number:min-decimal-places=3;number:min-integer-digits=1; map value()<0->OSKA_NUM1N\n"
                  "OSKA_NUM1N number:number-style: style:text-properties fo:color=#ff0000; text '-' "
                  "number:number number:decimal-places=3;number:grouping=true;number:min-decimal-places=3;"
                  "number:min-integer-digits=1;\n");
    // The column's default style (automatic, italic) is the one in force; without a format of its
    // own, the number keeps the decimals it was filled with.
    EXPECT_EQ(seen[3], "family=table-cell;parent=Default;format=OSKA_NUM2;fo:font-style=italic;" + bold +
                           "\nOSKA_NUM2 number:number-style: number:number number:decimal-places=0;"
                           "number:min-decimal-places=0;number:min-integer-digits=1; map value()<0->OSKA_NUM2N\n"
                           "OSKA_NUM2N number:number-style: style:text-properties fo:color=#ff0000; text '-' "
                           "number:number number:decimal-places=0;number:min-decimal-places=0;"
                           "number:min-integer-digits=1;\n");
    // A common style is the parent.
    EXPECT_EQ(seen[4].substr(0, seen[4].find('\n')), "family=table-cell;parent=Money;format=OSKA_NUM3;" + bold);
    EXPECT_NE(seen[4].find("number:decimal-places=1;"), std::string::npos) << seen[4];
    // Without a style of its own the cell's is the sheet's default; a tag with a weight for
    // negative numbers gives them a style of their own, with its other attributes.
    EXPECT_EQ(seen[5], "family=table-cell;parent=Default;format=OSKA_NUM4;fo:color=#0000ff;fo:font-size=10pt;"
                       "fo:font-weight=bold;style:font-name=Arial;style:font-name-complex=Arial;"
                       "style:font-size-asian=10pt;style:font-size-complex=10pt;style:font-weight-asian=bold;"
                       "style:font-weight-complex=bold;\n"
                       "OSKA_NUM4 number:number-style: number:number number:decimal-places=2;number:grouping=true;"
                       "number:min-decimal-places=2;number:min-integer-digits=1; map value()<0->OSKA_NUM4N\n"
                       "OSKA_NUM4N number:number-style: style:text-properties fo:color=#0000ff; text '-' "
                       "number:number number:decimal-places=2;number:grouping=true;number:min-decimal-places=2;"
                       "number:min-integer-digits=1;\n");
    // Tags without a colour for negative numbers leave the cell's format as it is.
    EXPECT_EQ(seen[6], "family=table-cell;parent=Default;format=N3;" + bold +
                           "\nN3 number:number-style: number:number number:decimal-places=3;number:grouping=true;"
                           "number:min-decimal-places=3;number:min-integer-digits=1;\n");
    EXPECT_EQ(seen[7], "none\n");
    // The template's two cell styles and the five made; both copies of ce1 keep its border.
    EXPECT_EQ(seen[8], "7\n");
    EXPECT_EQ(seen[9], "3\n");
    EXPECT_EQ(seen[10], "Liberation Serif,Arial\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

}  // namespace
