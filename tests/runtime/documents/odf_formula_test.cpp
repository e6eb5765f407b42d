// Formulas of tables whose rows the filling rebuilds: a copy of a repeated row computes its own
// row, a total over the items spans every copy, and references to rows that moved follow them,
// in spreadsheets and in text documents' tables, from the table itself and from other tables.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"

namespace {

using namespace odf_test;

std::string text_cell(const std::string &text)
{
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
}

// A formula cell with the result the office suite saved (formula as written in the part).
std::string formula_cell(const std::string &formula)
{
    return "<table:table-cell table:formula=\"" + formula +
           "\" office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p></table:table-cell>";
}

std::string row(std::initializer_list<std::string> cells, const char *attributes = "")
{
    std::string xml = std::string("<table:table-row") + attributes + ">";
    for (const std::string &c : cells) xml += c.starts_with("<") ? c : text_cell(c);
    return xml + "</table:table-row>";
}

std::string named_table(const char *name, int columns, const std::string &rows)
{
    return std::string("<table:table table:name=\"") + name +
           "\"><table:table-column table:number-columns-repeated=\"" + std::to_string(columns) + "\"/>" + rows +
           "</table:table>";
}

struct Item {
    const char *code, *amount, *quantity;
};
constexpr Item ITEMS[] = {{"A1", "2.50", "10"}, {"B2", "1.25", "4"}, {"C3", "0.10", "100"}};

// An invoice sheet as the issue's clerk has it: a total above the items, two empty rows (one
// element repeated), a header, the item row, a total row and a VAT row of their own tokens, and a
// plain row behind them, which the multi-row rebuild drops; a second sheet checks the first.
TEST_F(OdfFill, FormulasOfASheetFollowTheRebuiltRows)
{
    const std::string invoice =
        named_table("Invoice", 5,
                    row({"Total above", "", "", formula_cell("of:=SUM([.D5:.D5])"),
                         formula_cell("of:=&quot;[.E6]&quot;&amp;[.E6]")}) +
                        row({"<table:table-cell/>"}, " table:number-rows-repeated=\"2\"") +
                        row({"Code", "Item", "Amount", "Qty", "Line"}) +
                        row({"{CODE}", "{ITEM}", "{AMT}", "{QTY}", formula_cell("of:=[.C5]*[.D5]")}) +
                        row({"{TOT}", "", "", formula_cell("of:=SUM([.D5:.D5])"), formula_cell("of:=SUM([.E5:.E5])")}) +
                        row({"VAT {VAT}", "", "", formula_cell("of:=[$Check.B1]+0"), formula_cell("of:=[.$E$6]*0.2")}) +
                        row({"Notes"}));
    const std::string check_sheet =
        named_table("Check", 2,
                    row({"Lines", formula_cell("of:=SUM([$Invoice.E5:.E5])")}) +
                        row({"VAT", formula_cell("of:=[$Invoice.$E$7]+[$&apos;Invoice&apos;.E7]")}) +
                        row({"Own", formula_cell("of:=[.B1]+[.B2]")}));
    const fs::path part = dir / "sheet.xml";
    std::ofstream(part) << suite_content("<office:automatic-styles/>", invoice + check_sheet, "spreadsheet");
    const fs::path source = dir / "invoice.ods", target = dir / "filled.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
    for (const Item &i : ITEMS) {
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(i.code)});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str("Item")});
        call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{AMT}"), dec(i.amount), num(2)});
        call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{QTY}"), dec(i.quantity), num(0)});
    }
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{TOT}"), str("Total")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{VAT}"), str("20%")});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "sheet-formulas");
    const auto seen = checks({{"package", target.string()},
                              {"formulas", target.string(), "content.xml"},
                              {"tables", target.string(), "content.xml"},
                              {"count", target.string(), "content.xml", "of:=&quot;[.E6]&quot;&amp;[.E8]"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1],
              // The total above spans the three items; a reference to the total row follows it, the
              // same text in a string stays.
              "of:=SUM([.D5:.D7]) |\n"
              "of:=\"[.E6]\"&[.E8] |\n"
              // Each copy of the item row computes its own row.
              "of:=[.C5]*[.D5] |\nof:=[.C6]*[.D6] |\nof:=[.C7]*[.D7] |\n"
              // The totals below the items span them all.
              "of:=SUM([.D5:.D7]) |\nof:=SUM([.E5:.E7]) |\n"
              // A reference to another table stays; an absolute one to a carried row follows it.
              "of:=[$Check.B1]+0 |\nof:=[.$E$8]*0.2 |\n"
              // The other sheet's references into the rebuilt one follow too, quoted names as well.
              "of:=SUM([$Invoice.E5:.E7]) |\n"
              "of:=[$Invoice.$E$9]+[$'Invoice'.E9] |\n"
              "of:=[.B1]+[.B2] |\n");
    EXPECT_EQ(seen[2], "table Invoice\nTotal above |  |  |  | \n\nCode | Item | Amount | Qty | Line\n"
                       "A1 | Item | 2.50 | 10 | \nB2 | Item | 1.25 | 4 | \nC3 | Item | 0.10 | 100 | \n"
                       "Total |  |  |  | \nVAT 20% |  |  |  | \n"
                       "table Check\nLines | \nVAT | \nOwn | \n");
    // The stored form keeps its entities.
    EXPECT_EQ(seen[3], "1\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

struct TextTableCase {
    const char *what;
    std::string body;
    std::vector<std::pair<const char *, const char *>> values;  // token, text (nullptr: excluded)
    bool multi_row;
    const char *formulas;
};

// A text document's table formulas name cells in angle brackets, relative always.
TEST_F(OdfFill, FormulasOfATextTableFollowTheRebuiltRows)
{
    const TextTableCase cases[] = {
        {"repeated item rows, the total row below and another table's reference",
         named_table("Items", 3,
                     row({"Amount", "Qty", "Line"}) + row({"{A}", "{Q}", formula_cell("ooow:&lt;A2&gt;*&lt;B2&gt;")}) +
                         row({"Total {T}", "", formula_cell("ooow:sum &lt;C2:C2&gt;")})) +
             named_table("Summary", 1, row({formula_cell("ooow:&lt;Items.C3&gt;")})),
         {{"{A}", "2.50"},
          {"{Q}", "10"},
          {"{A}", "1.25"},
          {"{Q}", "4"},
          {"{A}", "0.10"},
          {"{Q}", "100"},
          {"{T}", "(3)"}},
         true,
         "ooow:<A2>*<B2> |\nooow:<A3>*<B3> |\nooow:<A4>*<B4> |\nooow:sum <C2:C4> |\nooow:<Items.C5> |\n"},
        {"a row that goes moves the rows below up",
         named_table("T", 2,
                     row({"{X}", ""}) + row({"{A}", formula_cell("ooow:&lt;A2&gt;*2")}) +
                         row({"", formula_cell("ooow:sum &lt;B1:B2&gt; + &lt;A2&gt;")})),
         {{"{X}", nullptr}, {"{A}", "5"}},
         false,
         "ooow:<A1>*2 |\nooow:sum <B1:B1> + <A1> |\n"},
    };
    int n = 0;
    for (const TextTableCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "t" + std::to_string(n++);
        const fs::path source = template_with(dir, name + ".odt", "<text:p>Items</text:p>" + c.body),
                       target = dir / (name + "-out.odt");
        InsertOoHandle_t *h = create();
        if (c.multi_row) call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str(c.values.front().first)});
        for (const auto &[token, text] : c.values)
            if (text)
                call(in_IINSERT_OO_ADD_TEXT, {num(h), str(token), str(text)});
            else
                call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(token)});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "text-formulas-" + name);
        const auto seen = checks({{"package", target.string()}, {"formulas", target.string(), "content.xml"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        // A text document keeps the results its office suite saved (it computes table formulas as
        // it shows them): the formulas alone are compared.
        std::string formulas;
        for (std::size_t from = 0, end; (end = seen[1].find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = seen[1].substr(from, end - from);
            formulas += line.substr(0, line.find(" office:")) + " |\n";
        }
        EXPECT_EQ(formulas, c.formulas) << seen[1];
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

}  // namespace
