// Styled numbers in spreadsheet cells keep the cell's own number format. An office suite keeps the
// formats a user defines (a currency with its symbol, a percentage, three decimals) among the
// common styles of styles.xml; a tag with a colour for negative numbers only adds that colour.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"

namespace {

using namespace odf_test;

const char *const NUMBER_NS = " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"";

// The formats as the office suite writes them into styles.xml. NRED is "1.00 €;[RED]-1.00 €": the
// format the cell names shows negative numbers, a map the others; NNEG the same without a colour.
const char *const COMMON_FORMATS =
    "<number:currency-style style:name=\"NEUR\"><number:number number:decimal-places=\"2\" "
    "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> "
    "</number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">€</number:currency-symbol>"
    "</number:currency-style>"
    "<number:percentage-style style:name=\"NPCT\"><number:number number:decimal-places=\"1\" "
    "number:min-decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text>%</number:text>"
    "</number:percentage-style>"
    "<number:number-style style:name=\"N3\"><number:number number:decimal-places=\"3\" number:min-decimal-places=\"3\" "
    "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"
    "<number:currency-style style:name=\"NREDP0\" style:volatile=\"true\"><number:number number:decimal-places=\"2\" "
    "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> "
    "</number:text><number:currency-symbol number:language=\"de\" number:country=\"DE\">€</number:currency-symbol>"
    "</number:currency-style>"
    "<number:currency-style style:name=\"NRED\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-"
    "</number:text><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" "
    "number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> </number:text><number:currency-symbol "
    "number:language=\"de\" number:country=\"DE\">€</number:currency-symbol><style:map "
    "style:condition=\"value()&gt;=0\" style:apply-style-name=\"NREDP0\"/></number:currency-style>"
    "<number:number-style style:name=\"NNEGP0\" style:volatile=\"true\"><number:number number:decimal-places=\"2\" "
    "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/></number:number-style>"
    "<number:number-style style:name=\"NNEG\"><number:text>-</number:text><number:number number:decimal-places=\"2\" "
    "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\"/><style:map style:condition=\"value()&gt;=0\" "
    "style:apply-style-name=\"NNEGP0\"/></number:number-style>"
    "<number:date-style style:name=\"NDATE\"><number:day/><number:text>.</number:text><number:month/>"
    "<number:text>.</number:text><number:year number:style=\"long\"/></number:date-style>"
    "<style:style style:name=\"Money\" style:family=\"table-cell\" style:data-style-name=\"NEUR\"/>";

// The cell styles of content.xml, each naming a common format; the second column's default is
// ceEUR.
const char *const CELL_STYLES[][2] = {{"ceEUR", "NEUR"}, {"cePCT", "NPCT"}, {"ce3", "N3"},
                                      {"ceRED", "NRED"}, {"ceNEG", "NNEG"}, {"ceDATE", "NDATE"}};

struct FormatCase {
    const char *token;
    const char *style;  // the cell's own, or "" for the column's default
    int kind;           // in_IINSERT_OO_ADD_MONEY, _NUMERIC
    const char *value;
    int decimals;
    const char *tags;   // nullptr: none
    const char *cell;   // the cell as filled: style, value type, value, text
    const char *shown;  // its style, with its format and what the format maps to (cellstyle)
};

// The case's name, its token without braces, labels its row.
std::string label(const FormatCase &c) { return std::string(c.token + 1, std::strlen(c.token) - 2); }

const std::string TWO = " number:number number:decimal-places=2;number:grouping=true;number:min-decimal-places=2;"
                        "number:min-integer-digits=1;";
const std::string EURO = " text ' ' number:currency-symbol number:country=DE;number:language=de;";

TEST_F(OdfFill, AColourTagKeepsTheCellsNumberFormat)
{
    const std::string red = "\nOSKA_NUM1N number:currency-style: style:text-properties fo:color=#ff0000; text '-'";
    const std::string eur1 = "family=table-cell;parent=Default;format=OSKA_NUM1;fo:color=#000000;\nOSKA_NUM1 "
                             "number:currency-style:" +
                             TWO + EURO + " map value()<0->OSKA_NUM1N" + red + TWO + EURO + "\n";
    const std::string pct =
        "family=table-cell;parent=Default;format=OSKA_NUM2;fo:color=#000000;\nOSKA_NUM2 "
        "number:percentage-style: number:number number:decimal-places=1;number:min-decimal-places=1;"
        "number:min-integer-digits=1; text '%' map value()<0->OSKA_NUM2N\nOSKA_NUM2N "
        "number:percentage-style: style:text-properties fo:color=#ff0000; text '-' number:number "
        "number:decimal-places=1;number:min-decimal-places=1;number:min-integer-digits=1; text '%'\n";
    const std::string three = "family=table-cell;parent=Default;format=OSKA_NUM3;fo:color=#000000;\nOSKA_NUM3 "
                              "number:number-style: number:number number:decimal-places=3;number:grouping=true;"
                              "number:min-decimal-places=3;number:min-integer-digits=1; map value()<0->OSKA_NUM3N\n"
                              "OSKA_NUM3N number:number-style: style:text-properties fo:color=#ff0000; text '-' "
                              "number:number number:decimal-places=3;number:grouping=true;number:min-decimal-places=3;"
                              "number:min-integer-digits=1;\n";
    const std::string kept = "family=table-cell;parent=Default;format=OSKA_NUM4;fo:color=#000000;\nOSKA_NUM4 "
                             "number:currency-style: style:text-properties fo:color=#ff0000; text '-'" +
                             TWO + EURO + " map value()>=0->OSKA_NUM4M1\nOSKA_NUM4M1 number:currency-style:" + TWO +
                             EURO + "\n";
    const std::string plain2 = " number:number number:decimal-places=2;number:min-decimal-places=2;"
                               "number:min-integer-digits=1;";
    const std::string coloured = "family=table-cell;parent=Default;format=OSKA_NUM5;fo:color=#000000;\nOSKA_NUM5 "
                                 "number:number-style: style:text-properties fo:color=#ff0000; text '-'" +
                                 plain2 + " map value()>=0->OSKA_NUM5M1\nOSKA_NUM5M1 number:number-style:" + plain2 +
                                 "\n";
    const std::string common = "family=table-cell;parent=Money;format=OSKA_NUM6;fo:color=#000000;\nOSKA_NUM6 "
                               "number:currency-style:" +
                               TWO + EURO +
                               " map value()<0->OSKA_NUM6N\nOSKA_NUM6N "
                               "number:currency-style: style:text-properties fo:color=#ff0000; text '-'" +
                               TWO + EURO + "\n";
    const FormatCase cases[] = {
        {"{EUR}", "ceEUR", in_IINSERT_OO_ADD_MONEY, "1250.5", 2, "mtag_amount",
         "OSKA_CELL1 float 1250.50|:[OSKA_TEXT1:1,250.50]", eur1.c_str()},
        {"{PCT}", "cePCT", in_IINSERT_OO_ADD_NUMERIC, "-0.125", 3, "mtag_amount",
         "OSKA_CELL2 float -0.125|:[OSKA_TEXT2:-0.125]", pct.c_str()},
        {"{THREE}", "ce3", in_IINSERT_OO_ADD_NUMERIC, "3.14159", 5, "mtag_amount",
         "OSKA_CELL3 float 3.14159|:[OSKA_TEXT3:3.14159]", three.c_str()},
        // A format that colours negative numbers itself keeps its colour.
        {"{RED}", "ceRED", in_IINSERT_OO_ADD_MONEY, "-4.5", 2, "mtag_amount",
         "OSKA_CELL4 float -4.50|:[OSKA_TEXT4:-4.50]", kept.c_str()},
        // One whose own format shows negative numbers alone takes the colour there.
        {"{NEG}", "ceNEG", in_IINSERT_OO_ADD_MONEY, "-2", 2, "mtag_amount",
         "OSKA_CELL5 float -2.00|:[OSKA_TEXT5:-2.00]", coloured.c_str()},
        // A cell without a style of its own: its column's default, ceEUR again.
        {"{COLUMN}", "", in_IINSERT_OO_ADD_MONEY, "-7", 2, "mtag_amount", "OSKA_CELL1 float -7.00|:[OSKA_TEXT6:-7.00]",
         eur1.c_str()},
        // A common cell style's format is a common one too.
        {"{COMMON}", "Money", in_IINSERT_OO_ADD_MONEY, "3", 2, "mtag_amount",
         "OSKA_CELL6 float 3.00|:[OSKA_TEXT7:3.00]", common.c_str()},
        // A date's format is no number's: it stays.
        {"{DATE}", "ceDATE", in_IINSERT_OO_ADD_NUMERIC, "45000", 0, "mtag_amount",
         "OSKA_CELL7 float 45000|:[OSKA_TEXT8:45000]",
         "family=table-cell;parent=Default;format=NDATE;fo:color=#000000;\n"},
        // Untagged and bold-only cells keep their formats as they were.
        {"{PLAIN}", "ceEUR", in_IINSERT_OO_ADD_MONEY, "5", 2, nullptr, "ceEUR float 5.00|:5.00",
         "family=table-cell;parent=Default;format=NEUR;\n"},
        {"{BOLD}", "ceEUR", in_IINSERT_OO_ADD_MONEY, "6", 2, "mtag_bold", "OSKA_CELL8 float 6.00|:[OSKA_TEXT9:6.00]",
         "family=table-cell;parent=Default;format=NEUR;fo:font-weight=bold;style:font-weight-asian=bold;"
         "style:font-weight-complex=bold;\n"},
    };
    // The template: styles.xml as written with the formats among its common styles, content.xml a
    // sheet with one row per case.
    make_template(dir / "default.odt");
    std::string styles = check({"part", (dir / "default.odt").string(), "styles.xml"});
    styles.insert(styles.find("</office:styles>"), COMMON_FORMATS);
    styles.insert(styles.find("<office:document-styles ") + std::strlen("<office:document-styles"), NUMBER_NS);
    std::string automatic = std::string("<office:automatic-styles") + NUMBER_NS + ">";
    for (const auto &[name, format] : CELL_STYLES)
        automatic += std::string("<style:style style:name=\"") + name +
                     "\" style:family=\"table-cell\" "
                     "style:parent-style-name=\"Default\" style:data-style-name=\"" +
                     format + "\"/>";
    automatic += "</office:automatic-styles>";
    std::string rows;
    for (const FormatCase &c : cases)
        rows += std::string("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>") + label(c) +
                "</text:p></table:table-cell><table:table-cell" +
                (*c.style ? std::string(" table:style-name=\"") + c.style + "\"" : "") +
                " office:value-type=\"string\"><text:p>" + c.token + "</text:p></table:table-cell></table:table-row>";
    const fs::path content = dir / "content.xml", styles_part = dir / "styles.xml";
    std::ofstream(content) << suite_content(
        automatic,
        "<table:table table:name=\"Sheet1\"><table:table-column/><table:table-column "
        "table:default-cell-style-name=\"ceEUR\"/>" +
            rows + "</table:table>",
        "spreadsheet");
    std::ofstream(styles_part) << styles;
    const fs::path source = dir / "formats.ods", target = dir / "filled.ods";
    make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet",
                           "content.xml=@" + content.string(), "styles.xml=@" + styles_part.string()});

    InsertOoHandle_t *h = create();
    for (const FormatCase &c : cases) {
        std::vector<Arg> args{num(h), str(c.token), dec(c.value), num(c.decimals)};
        if (c.tags) args.push_back(str(c.tags));
        call(c.kind, args);
    }
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "number-formats");
    std::vector<std::vector<std::string>> commands{{"package", target.string()},
                                                   {"cells", target.string(), "content.xml"}};
    for (const FormatCase &c : cases) {
        const std::string cell = c.cell;
        commands.push_back({"cellstyle", target.string(), "content.xml", cell.substr(0, cell.find(' '))});
    }
    // No copy is volatile, whether or not the format copied was (NREDP0, NNEGP0): the office suite
    // drops a volatile format it does not use, and with it an equal one a named style uses.
    commands.push_back({"count", target.string(), "content.xml", "style:volatile"});
    const auto seen = checks(commands);
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    std::string cells = "table Sheet1 \n";
    for (const FormatCase &c : cases) cells += " string -|:" + label(c) + "\n" + c.cell + "\n";
    EXPECT_EQ(seen[1], cells);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i + 2], cases[i].shown) << cases[i].token;
    EXPECT_EQ(seen.back(), "0\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

}  // namespace
