// Formulas of tables whose rows the filling rebuilds: a copy of a repeated row computes its own
// row, a total over the items spans every copy, and references to rows that moved follow them,
// in spreadsheets and in text documents' tables, from the table itself and from other tables.
#include <algorithm>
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

// An invoice sheet as a clerk has it: a total above the items, two empty rows (one
// element repeated), a header, the item row, a total row and a VAT row of their own tokens, and a
// plain row behind them, which the multi-row rebuild carries after them; a second sheet checks the
// first.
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
                       "Total |  |  |  | \nVAT 20% |  |  |  | \nNotes\n"
                       "table Check\nLines | \nVAT | \nOwn | \n");
    // The stored form keeps its entities.
    EXPECT_EQ(seen[3], "1\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// Sheets (and text documents) filled with the three items, multi-row: each a code, the text "Item"
// and an amount.
class OdfSheet : public OdfFill {
protected:
    // A sheet template of content.xml's tables, its automatic styles and the other entries given.
    fs::path sheet_template(const std::string &name, const std::string &tables, std::vector<std::string> entries = {},
                            const std::string &automatic = "<office:automatic-styles/>")
    {
        const fs::path part = dir / (name + ".xml"), source = dir / (name + ".ods");
        std::ofstream(part) << suite_content(automatic, tables, "spreadsheet");
        entries.insert(entries.begin(),
                       {"mimetype=application/vnd.oasis.opendocument.spreadsheet", "content.xml=@" + part.string()});
        make_template(source, entries);
        return source;
    }
    InsertOoHandle_t *items()
    {
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
        for (const Item &i : ITEMS) {
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(i.code)});
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str("Item")});
            call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{AMT}"), dec(i.amount), num(2)});
        }
        return h;
    }
    // Fills the items into such a template; the filled package.
    fs::path fill_items(const std::string &name, const std::string &tables, std::vector<std::string> entries = {},
                        const std::string &automatic = "<office:automatic-styles/>")
    {
        const fs::path source = sheet_template(name, tables, std::move(entries), automatic),
                       target = dir / (name + "-out.ods");
        EXPECT_EQ(fill(items(), source.string(), target.string()), 1);
        look_at(target, name);
        return target;
    }
    // A text document whose body holds before, the table Items (a heading row and the item row)
    // and a chart over it, as the office suite writes them (chart_part and the others, below).
    fs::path text_chart(const std::string &before);
};

// The manifest of a package of the given media type holding chart objects, with their pictures.
std::string chart_manifest(const std::string &media_type, std::initializer_list<const char *> objects)
{
    std::string entries;
    for (const char *object : objects)
        entries += std::string("<manifest:file-entry manifest:full-path=\"") + object +
                   "/\" manifest:media-type=\"application/vnd.oasis.opendocument.chart\"/>"
                   "<manifest:file-entry manifest:full-path=\"" +
                   object +
                   "/content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
                   "manifest:full-path=\"ObjectReplacements/" +
                   object + "\" manifest:media-type=\"application/x-openoffice-gdimetafile\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"" +
           media_type +
           "\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
           "manifest:media-type=\"text/xml\"/>" +
           entries + "</manifest:manifest>\n";
}

// A chart object's content.xml as the office suite writes one: a bar chart whose plot area,
// categories and series name cells of the document.
std::string chart_part(const std::string &area, const std::string &categories, const std::string &values,
                       const std::string &label)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + NS +
           " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\" office:version=\"1.2\"><office:body>"
           "<office:chart><chart:chart chart:class=\"chart:bar\"><chart:plot-area table:cell-range-address=\"" +
           area +
           "\"><chart:axis chart:dimension=\"x\" chart:name=\"primary-x\"><chart:categories "
           "table:cell-range-address=\"" +
           categories + "\"/></chart:axis><chart:series chart:values-cell-range-address=\"" + values +
           "\" chart:label-cell-address=\"" + label +
           "\" chart:class=\"chart:bar\"/></chart:plot-area></chart:chart></office:chart></office:body>"
           "</office:document-content>\n";
}

// A chart's frame as the office suite anchors one in a sheet: the object and its picture.
std::string chart_frame(const std::string &object, const std::string &ranges)
{
    return "<draw:frame draw:z-index=\"0\" draw:name=\"" + object +
           "\" svg:width=\"8cm\" svg:height=\"5cm\" svg:x=\"1cm\" svg:y=\"3cm\"><draw:object "
           "draw:notify-on-update-of-ranges=\"" +
           ranges + "\" xlink:href=\"./" + object +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/><draw:image "
           "xlink:href=\"./ObjectReplacements/" +
           object + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
}

fs::path OdfSheet::text_chart(const std::string &before)
{
    const std::string body =
        before + named_table("Items", 3, row({"Code", "Item", "Amount"}) + row({"{CODE}", "{ITEM}", "{AMT}"})) +
        "<text:p text:style-name=\"Standard\">" + chart_frame("Object 1", "Items") + "</text:p>";
    const fs::path part = dir / "letter.xml", chart = dir / "chart.xml", manifest = dir / "manifest.xml",
                   source = dir / "chart.odt";
    std::ofstream(part) << suite_content("<office:automatic-styles/>", body);
    std::ofstream(chart) << chart_part("Items.$A$1:Items.$C$2", "Items.$A$2", "Items.$C$2", "Items.$C$1");
    std::ofstream(manifest) << chart_manifest("application/vnd.oasis.opendocument.text", {"Object 1"});
    make_template(source, {"content.xml=@" + part.string(), "META-INF/manifest.xml=@" + manifest.string(),
                           "Object 1/content.xml=@" + chart.string(), "ObjectReplacements/Object 1=picture"});
    return source;
}

// An invoice sheet as the office suite saves it: a header, the item row, a total and a subtotal
// row under it, and a bar chart over the items; a second chart shows another sheet's figures.
// Filled with three items, the total spans them, and so does the chart, which the office suite
// then draws anew; the other chart is copied as it is, its picture too.
TEST_F(OdfSheet, TotalRowsAndChartsFollowTheItems)
{
    const std::string items =
        "<table:table table:name=\"Items\"><table:shapes>" +
        chart_frame("Object 1", "Items.A2:Items.A2 Items.C2:Items.C2") + chart_frame("Object 2", "Rates.A1:Rates.B2") +
        "</table:shapes><table:table-column table:number-columns-repeated=\"3\"/>" + row({"Code", "Item", "Amount"}) +
        row({"{CODE}", "{ITEM}", "{AMT}"}) + row({"Total", "", formula_cell("of:=SUM([.C2:.C2])")}) +
        row({"Subtotal", "", formula_cell("of:=[.C3]/2")}) + "</table:table>";
    const std::string rates = named_table("Rates", 2, row({"Day", "1.5"}) + row({"Night", "2.5"}));
    const fs::path chart1 = dir / "chart1.xml", chart2 = dir / "chart2.xml", manifest = dir / "manifest.xml";
    std::ofstream(chart1) << chart_part("Items.A2:Items.C2", "Items.A2:Items.A2", "Items.C2:Items.C2", "Items.C1");
    std::ofstream(chart2) << chart_part("Rates.A1:Rates.B2", "Rates.A1:Rates.A2", "Rates.B1:Rates.B2", "Rates.B1");
    std::ofstream(dir / "picture2") << "picture two";
    std::ofstream(manifest) << chart_manifest("application/vnd.oasis.opendocument.spreadsheet",
                                              {"Object 1", "Object 2"});
    const fs::path target =
        fill_items("invoice-chart", items + rates,
                   {"META-INF/manifest.xml=@" + manifest.string(), "Object 1/content.xml=@" + chart1.string(),
                    "ObjectReplacements/Object 1=picture one", "Object 2/content.xml=@" + chart2.string(),
                    "ObjectReplacements/Object 2=picture two"});
    const fs::path source = dir / "invoice-chart.ods";
    const std::string t = target.string();
    const auto seen = checks({{"package", t},
                              {"formulas", t, "content.xml"},
                              {"tables", t, "content.xml"},
                              {"attrs", t, "content.xml", "draw:notify-on-update-of-ranges", "xlink:href"},
                              {"attrs", t, "Object 1/content.xml", "table:cell-range-address",
                               "chart:values-cell-range-address", "chart:label-cell-address"},
                              {"attrs", t, "META-INF/manifest.xml", "manifest:full-path"},
                              {"raw", t, "Object 2/content.xml"},
                              {"raw", source.string(), "Object 2/content.xml"},
                              {"same", t, "ObjectReplacements/Object 2", (dir / "picture2").string()}});
    EXPECT_NE(seen[0].find("names: mimetype,META-INF/manifest.xml,content.xml,styles.xml,meta.xml,Object 1/content.xml,"
                           "Object 2/content.xml,ObjectReplacements/Object 2\n"),
              std::string::npos)
        << seen[0];
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    // The total row and the subtotal under the items follow them with their formulas.
    EXPECT_EQ(seen[1], "of:=SUM([.C2:.C4]) |\nof:=[.C5]/2 |\n");
    EXPECT_EQ(seen[2], "table Items\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\n"
                       "Total |  | \nSubtotal |  | \ntable Rates\nDay | 1.5\nNight | 2.5\n");
    // The chart over the items spans them and has lost its picture; the other keeps its own.
    EXPECT_EQ(seen[3], "draw:object draw:notify-on-update-of-ranges=Items.A2:Items.A4 Items.C2:Items.C4 "
                       "xlink:href=./Object 1\n"
                       "draw:object draw:notify-on-update-of-ranges=Rates.A1:Rates.B2 xlink:href=./Object 2\n"
                       "draw:image xlink:href=./ObjectReplacements/Object 2\n");
    EXPECT_EQ(seen[4], "chart:plot-area table:cell-range-address=Items.A2:Items.C4\n"
                       "chart:categories table:cell-range-address=Items.A2:Items.A4\n"
                       "chart:series chart:values-cell-range-address=Items.C2:Items.C4 "
                       "chart:label-cell-address=Items.C1\n");
    EXPECT_EQ(seen[5], "manifest:file-entry manifest:full-path=/\n"
                       "manifest:file-entry manifest:full-path=content.xml\n"
                       "manifest:file-entry manifest:full-path=Object 1/\n"
                       "manifest:file-entry manifest:full-path=Object 1/content.xml\n"
                       "manifest:file-entry manifest:full-path=Object 2/\n"
                       "manifest:file-entry manifest:full-path=Object 2/content.xml\n"
                       "manifest:file-entry manifest:full-path=ObjectReplacements/Object 2\n");
    // The other chart's part is copied compressed, byte for byte.
    EXPECT_EQ(seen[6], seen[7]);
    EXPECT_EQ(seen[8], "same\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// A text document's chart names the table it shows in its frame and the table's cells in its own
// part, as the office suite writes them ("Items.$C$2"; a lone cell is a range of one). Filled with
// three items its ranges span them, and it loses the picture of the one item it was saved with.
TEST_F(OdfSheet, AChartOverATextTableFollowsItsRows)
{
    const fs::path source = text_chart("<text:p>Items</text:p>"), target = dir / "chart-out.odt";
    EXPECT_EQ(fill(items(), source.string(), target.string()), 1);
    look_at(target, "text-chart");
    const std::string t = target.string();
    const auto seen = checks({{"package", t},
                              {"tables", t, "content.xml"},
                              {"attrs", t, "content.xml", "draw:notify-on-update-of-ranges", "xlink:href"},
                              {"attrs", t, "Object 1/content.xml", "table:cell-range-address",
                               "chart:values-cell-range-address", "chart:label-cell-address"}});
    EXPECT_NE(
        seen[0].find("names: mimetype,META-INF/manifest.xml,content.xml,styles.xml,meta.xml,Object 1/content.xml\n"),
        std::string::npos)
        << seen[0];
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Text\n"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "table Items\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\n");
    EXPECT_EQ(seen[2], "draw:object draw:notify-on-update-of-ranges=Items xlink:href=./Object 1\n");
    EXPECT_EQ(seen[3], "chart:plot-area table:cell-range-address=Items.$A$1:Items.$C$4\n"
                       "chart:categories table:cell-range-address=Items.$A$2:Items.$A$4\n"
                       "chart:series chart:values-cell-range-address=Items.$C$2:Items.$C$4 "
                       "chart:label-cell-address=Items.$C$1\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// The manifest takes the pictures of a part at once when the part is done; a chart losing its
// picture in the same part drops that picture's entry from the manifest with them in it.
TEST_F(OdfSheet, APictureBesideAChartIsListedAndTheChartsPictureIsNot)
{
    const fs::path png = picture(dir / "pics/red.png", "20x10", "PNG");
    const fs::path source = text_chart("<text:p>{LOGO}</text:p>"), target = dir / "chart-out.odt";
    InsertOoHandle_t *h = items();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(png.string())});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    const std::string t = target.string();
    const auto seen = checks({{"package", t}, {"attrs", t, "META-INF/manifest.xml", "manifest:full-path"}});
    EXPECT_NE(seen[0].find("names: mimetype,META-INF/manifest.xml,content.xml,styles.xml,meta.xml,Object 1/content.xml,"
                           "Pictures/red.png.png\n"),
              std::string::npos)
        << seen[0];
    EXPECT_EQ(seen[1], "manifest:file-entry manifest:full-path=/\n"
                       "manifest:file-entry manifest:full-path=content.xml\n"
                       "manifest:file-entry manifest:full-path=Object 1/\n"
                       "manifest:file-entry manifest:full-path=Object 1/content.xml\n"
                       "manifest:file-entry manifest:full-path=Pictures/red.png.png\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// A chart anchored in a cell of the item row is copied with the row: its part follows the rows
// once, and every copy loses the picture.
TEST_F(OdfSheet, AChartCopiedWithItsRowMovesOnce)
{
    const std::string items = named_table(
        "Items", 4,
        row({"Code", "Item", "Amount"}) +
            row({"{CODE}", "{ITEM}", "{AMT}",
                 "<table:table-cell>" + chart_frame("Object 1", "Items.C2:Items.C2") + "</table:table-cell>"}));
    const fs::path chart = dir / "chart.xml";
    std::ofstream(chart) << chart_part("Items.C2:Items.C2", "Items.A2:Items.A2", "Items.C2:Items.C2", "Items.C1");
    const std::string t = fill_items("row-chart", items,
                                     {"Object 1/content.xml=@" + chart.string(), "ObjectReplacements/Object 1=picture"})
                              .string();
    const auto seen = checks({{"package", t},
                              {"attrs", t, "content.xml", "draw:notify-on-update-of-ranges", "xlink:href"},
                              {"attrs", t, "Object 1/content.xml", "chart:values-cell-range-address"}});
    EXPECT_NE(
        seen[0].find("names: mimetype,META-INF/manifest.xml,content.xml,styles.xml,meta.xml,Object 1/content.xml\n"),
        std::string::npos)
        << seen[0];
    std::string frames;
    for (int copy = 0; copy < 3; ++copy)
        frames += "draw:object draw:notify-on-update-of-ranges=Items.C2:Items.C4 xlink:href=./Object 1\n";
    EXPECT_EQ(seen[1], frames);
    EXPECT_EQ(seen[2], "chart:series chart:values-cell-range-address=Items.C2:Items.C4\n");
}

// An invoice sheet as the office suite saves one with a print range, a named range and a named
// expression over the item row, an autofilter (a database range) and a conditional format on the
// amounts, which the suite writes twice: as its own calcext:conditional-format and as a style:map
// of the cell's style for other readers. Filled with three items, each covers the rows 2-4, the
// print range the subtotal under them too; where a format's condition is computed from stays.
TEST_F(OdfSheet, RangesNamesFiltersAndFormatsFollowTheItems)
{
    const std::string automatic =
        "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\"><style:map style:condition=\"cell-content()&gt;=1\" "
        "style:apply-style-name=\"Hit\" style:base-cell-address=\"Invoice.C2\"/></style:style>"
        "</office:automatic-styles>";
    const std::string sheet =
        "<table:table table:name=\"Invoice\" table:print-ranges=\"Invoice.A1:Invoice.C3\"><table:table-column "
        "table:number-columns-repeated=\"3\"/>" +
        row({"Code", "Item", "Amount"}) +
        row({"{CODE}", "{ITEM}",
             "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>{AMT}</text:p>"
             "</table:table-cell>"}) +
        row({"Subtotal", formula_cell("of:=LineSum"), formula_cell("of:=ROWS(ItemRows)")}) +
        "<calcext:conditional-formats><calcext:conditional-format "
        "calcext:target-range-address=\"Invoice.C2:Invoice.C2\"><calcext:condition calcext:apply-style-name=\"Hit\" "
        "calcext:value=\"&gt;=1\" calcext:base-cell-address=\"Invoice.C2\"/></calcext:conditional-format>"
        "</calcext:conditional-formats></table:table><table:named-expressions><table:named-range "
        "table:name=\"ItemRows\" table:base-cell-address=\"$Invoice.$A$1\" "
        "table:cell-range-address=\"$Invoice.$A$2:.$C$2\"/><table:named-expression table:name=\"LineSum\" "
        "table:base-cell-address=\"$Invoice.$A$1\" table:expression=\"of:SUM([$Invoice.$C$2:.$C$2])\"/>"
        "</table:named-expressions><table:database-ranges><table:database-range "
        "table:name=\"__Anonymous_Sheet_DB__0\" table:target-range-address=\"Invoice.A2:Invoice.C2\" "
        "table:display-filter-buttons=\"true\"/></table:database-ranges>";
    const std::string t = fill_items("references", sheet, {}, automatic).string();
    const auto seen =
        checks({{"package", t},
                {"tables", t, "content.xml"},
                {"attrs", t, "content.xml", "table:print-ranges", "table:cell-range-address", "table:base-cell-address",
                 "table:expression", "table:target-range-address", "calcext:target-range-address",
                 "calcext:base-cell-address", "style:base-cell-address"}});
    EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "table Invoice\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\n"
                       "Subtotal |  | \n");
    EXPECT_EQ(seen[2], "style:map style:base-cell-address=Invoice.C2\n"
                       "table:table table:print-ranges=Invoice.A1:Invoice.C5\n"
                       "calcext:conditional-format calcext:target-range-address=Invoice.C2:Invoice.C4\n"
                       "calcext:condition calcext:base-cell-address=Invoice.C2\n"
                       "table:named-range table:cell-range-address=$Invoice.$A$2:.$C$4 "
                       "table:base-cell-address=$Invoice.$A$1\n"
                       "table:named-expression table:base-cell-address=$Invoice.$A$1 "
                       "table:expression=of:SUM([$Invoice.$C$2:.$C$4])\n"
                       "table:database-range table:target-range-address=Invoice.A2:Invoice.C4\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// Every attribute in which the office suite keeps cell references follows the rows, each read as
// its kind: a cell address names where its row stands (the subtotal row 3 moves to 5), a list of
// cell ranges grows with the item row (a lone cell is a range of one), a formula as a cell's.
TEST_F(OdfSheet, EveryAttributeNamingCellsFollowsTheRows)
{
    struct Case {
        const char *element, *attribute;
        char kind;  // 'c' a cell address, 'r' cell ranges, 'f' a formula
    };
    const Case cases[] = {
        {"table:table-cell", "table:formula", 'f'},
        {"table:covered-table-cell", "table:formula", 'f'},
        {"table:table", "table:print-ranges", 'r'},
        {"table:named-range", "table:cell-range-address", 'r'},
        {"table:named-range", "table:base-cell-address", 'c'},
        {"table:named-expression", "table:base-cell-address", 'c'},
        {"table:named-expression", "table:expression", 'f'},
        {"table:database-range", "table:target-range-address", 'r'},
        {"table:sort", "table:target-range-address", 'r'},
        {"table:filter", "table:target-range-address", 'r'},
        {"table:filter", "table:condition-source-range-address", 'r'},
        {"table:data-pilot-table", "table:target-range-address", 'r'},
        {"table:data-pilot-table", "table:buttons", 'c'},
        {"table:source-cell-range", "table:cell-range-address", 'r'},
        {"table:highlighted-range", "table:cell-range-address", 'r'},
        {"table:content-validation", "table:base-cell-address", 'c'},
        {"table:content-validation", "table:condition", 'f'},
        {"style:map", "style:base-cell-address", 'c'},
        {"draw:frame", "table:end-cell-address", 'c'},
        {"draw:custom-shape", "table:end-cell-address", 'c'},
        {"table:consolidation", "table:source-cell-range-addresses", 'r'},
        {"table:consolidation", "table:target-cell-address", 'c'},
        {"table:label-range", "table:label-cell-range-address", 'r'},
        {"table:label-range", "table:data-cell-range-address", 'r'},
        {"table:scenario", "table:scenario-ranges", 'r'},
        {"form:textfield", "form:linked-cell", 'c'},
        {"form:listbox", "form:source-cell-range", 'r'},
        {"calcext:conditional-format", "calcext:target-range-address", 'r'},
        {"calcext:condition", "calcext:base-cell-address", 'c'},
        {"calcext:condition", "calcext:value", 'f'},
        {"draw:object", "draw:notify-on-update-of-ranges", 'r'},
        {"chart:plot-area", "table:cell-range-address", 'r'},
        {"chart:categories", "table:cell-range-address", 'r'},
        {"chart:domain", "table:cell-range-address", 'r'},
        {"chart:series", "chart:values-cell-range-address", 'r'},
        {"chart:series", "chart:label-cell-address", 'r'},
        {"chart:title", "table:cell-range", 'r'},
        {"style:chart-properties", "chart:error-upper-range", 'r'},
        {"style:chart-properties", "chart:error-lower-range", 'r'},
    };
    struct Value {
        const char *before, *after;
    };
    const auto value = [](char kind) {
        switch (kind) {
        case 'c': return Value{"Invoice.A3", "Invoice.A5"};
        case 'r': return Value{"Invoice.A1:Invoice.B2 Invoice.C2", "Invoice.A1:Invoice.B4 Invoice.C2:Invoice.C4"};
        default: return Value{"of:=SUM([$Invoice.C2:.C2])+[$Invoice.A3]", "of:=SUM([$Invoice.C2:.C4])+[$Invoice.A5]"};
        }
    };
    // Every element in one place: where they stand is the office suite's matter.
    std::string elements, expected;
    std::vector<std::string> attrs{"attrs", "", "content.xml"};
    for (const Case &c : cases) {
        elements += std::string("<") + c.element + " " + c.attribute + "=\"" + value(c.kind).before + "\"/>";
        expected += std::string(c.element) + " " + c.attribute + "=" + value(c.kind).after + "\n";
        if (std::find(attrs.begin(), attrs.end(), c.attribute) == attrs.end()) attrs.push_back(c.attribute);
    }
    const fs::path target = fill_items(
        "every-attribute",
        named_table("Invoice", 3,
                    row({"Code", "Item", "Amount"}) + row({"{CODE}", "{ITEM}", "{AMT}"}) + row({"Subtotal"})) +
            "<table:named-expressions xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\" "
            "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\">" +
            elements + "</table:named-expressions>");
    attrs[1] = target.string();
    const auto seen = checks({{"package", target.string()}, attrs});
    EXPECT_NE(seen[0].find("xmllint: ok\n"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], expected);
    // A part holding any one of them has its references moved; the value type the office suite
    // gives every cell is none.
    for (const Case &c : cases)
        EXPECT_TRUE(insert_oo_names_cells(std::string("<") + c.element + " " + c.attribute + "=\"x\"/>"))
            << c.attribute;
    EXPECT_FALSE(insert_oo_names_cells("<table:table-cell calcext:value-type=\"float\" table:style-name=\"ce1\"/>"));
}

// A shape anchored in a cell of the item row that ends in its own cell (as the office suite writes
// a shape or picture that resizes with its cell) is copied with the row: each copy ends in its own
// row's cell. All three ended in the first copy's, so the suite stretched the second and third up
// across the rows above them. One that ends in another row follows that row as before.
TEST_F(OdfSheet, AShapeInARepeatedRowEndsInItsOwnCopy)
{
    const auto shape = [](const char *end) {
        return std::string("<draw:rect table:end-cell-address=\"") + end +
               "\" table:end-x=\"1cm\" table:end-y=\"0.3cm\" svg:width=\"1cm\" svg:height=\"0.3cm\" "
               "svg:x=\"0cm\" svg:y=\"0cm\"/>";
    };
    const std::string t =
        fill_items("shapes",
                   named_table("Invoice", 3,
                               row({"Code", "Item", "Amount"}) +
                                   row({"{CODE}", "{ITEM}",
                                        "<table:table-cell office:value-type=\"string\">" + shape("Invoice.C2") +
                                            shape("Invoice.C3") + "<text:p>{AMT}</text:p></table:table-cell>"}) +
                                   row({"Subtotal"})))
            .string();
    const auto seen = checks({{"package", t}, {"attrs", t, "content.xml", "table:end-cell-address"}});
    EXPECT_NE(seen[0].find("xmllint: ok\n"), std::string::npos) << seen[0];
    std::string ends;
    for (const char *own : {"Invoice.C2", "Invoice.C3", "Invoice.C4"})
        ends +=
            std::string("draw:rect table:end-cell-address=") + own + "\ndraw:rect table:end-cell-address=Invoice.C5\n";
    EXPECT_EQ(seen[1], ends);
}

// A form with room for two lines has its item row twice, as two rows: they are one template row,
// as a row written once and repeated is, so three items make three rows and the total spans them.
TEST_F(OdfSheet, TwoIdenticalItemRowsAreOneTemplateRow)
{
    const std::string t = fill_items("twin-rows", named_table("Order", 3,
                                                              row({"Order form"}) + row({"Code", "Item", "Amount"}) +
                                                                  row({"{CODE}", "{ITEM}", "{AMT}"}) +
                                                                  row({"{CODE}", "{ITEM}", "{AMT}"}) +
                                                                  row({"End", "", formula_cell("of:=SUM([.C3:.C4])")})))
                              .string();
    const auto seen = checks({{"tables", t, "content.xml"}, {"formulas", t, "content.xml"}});
    EXPECT_EQ(seen[0], "table Order\nOrder form\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\n"
                       "C3 | Item | 0.10\nEnd |  | \n");
    EXPECT_EQ(seen[1], "of:=SUM([.C3:.C5]) |\n");
}

// A table's name read as XML allows it, in single quotes or with blanks around "=": references to
// that table from another one follow its items. Written so, the name was not read, and a reference
// from elsewhere stayed on the first item.
TEST_F(OdfSheet, ATableNameInSingleQuotesOrWithBlanksIsItsName)
{
    for (const std::string spelling : {"table:name='Items'", "table:name = \"Items\"", "table:name\n=\t'Items'"}) {
        const std::string items = "<table:table " + spelling +
                                  "><table:table-column table:number-columns-repeated=\"3\"/>" +
                                  row({"Code", "Item", "Amount"}) + row({"{CODE}", "{ITEM}", "{AMT}"}) +
                                  row({"End", "", formula_cell("of:=SUM([.C2:.C2])")}) + "</table:table>";
        const std::string check = named_table("Check", 1, row({formula_cell("of:=SUM([$Items.C2:.C2])+[$Items.C3]")}));
        const std::string t = fill_items("quoted-name", items + check).string();
        const auto seen = checks({{"formulas", t, "content.xml"}});
        EXPECT_EQ(seen[0], "of:=SUM([.C2:.C4]) |\nof:=SUM([$Items.C2:.C4])+[$Items.C5] |\n") << spelling;
    }
}

// The second line of such a form is the first copied down: its line total names its own row
// ([.C4] where the first names [.C3]), and rows that differ so are still one template row. They
// were two, so each value went into both: six item rows, the total over them twice the sum. A
// second line whose total is another's is no copy of it, and stays a row of its own.
TEST_F(OdfSheet, TwoItemRowsWithLineTotalsAreOneTemplateRow)
{
    const auto form = [](const char *second) {
        return named_table("Order", 4,
                           row({"Code", "Item", "Amount", "Gross"}) +
                               row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.C2]*1.25")}) +
                               row({"{CODE}", "{ITEM}", "{AMT}", formula_cell(second)}) +
                               row({"End", "", "", formula_cell("of:=SUM([.D2:.D3])")}));
    };
    const std::string t = fill_items("twin-totals", form("of:=[.C3]*1.25")).string();
    const auto seen = checks({{"tables", t, "content.xml"}, {"formulas", t, "content.xml"}});
    EXPECT_EQ(seen[0], "table Order\nCode | Item | Amount | Gross\nA1 | Item | 2.50 | \nB2 | Item | 1.25 | \n"
                       "C3 | Item | 0.10 | \nEnd |  |  | \n");
    EXPECT_EQ(seen[1], "of:=[.C2]*1.25 |\nof:=[.C3]*1.25 |\nof:=[.C4]*1.25 |\nof:=SUM([.D2:.D4]) |\n");
    // Two item rows that differ take the values each; the program asked for that.
    const std::string other = fill_items("not-twins", form("of:=[.C3]*1.5")).string();
    EXPECT_NE(check({"tables", other, "content.xml"}), seen[0]);
}

// Item rows as a clerk copies them down: each copy is the first copied down by its distance, its
// relative references moved as the office suite moves them (into other sheets too), absolute ones
// kept; a single item row carries a running value on from the row above; a closing line names the
// last copy. Each copy used to read the first row's neighbours: balances 2.50, 1.25, 0.10 from the
// opening on, every line at the first rate, the closing on the first line.
TEST_F(OdfSheet, CopiedDownRowsAndRunningValuesMoveAsTheSuiteCopiesThem)
{
    struct Case {
        const char *what;
        std::string tables, formulas;
    };
    const std::string opening = row({"Opening", "", "", "100"});
    const Case cases[] = {
        {"a running balance over two rows copied down, closed here and on another sheet",
         named_table("Statement", 4,
                     opening + row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.D1]+[.C2]")}) +
                         row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.D2]+[.C3]")}) +
                         row({"Closing", "", "", formula_cell("of:=[.D3]")})) +
             named_table("Check", 1, row({formula_cell("of:=[$Statement.D3]-[$Statement.D2]")})),
         "of:=[.D1]+[.C2] |\nof:=[.D2]+[.C3] |\nof:=[.D3]+[.C4] |\nof:=[.D4] |\n"
         "of:=[$Statement.D4]-[$Statement.D2] |\n"},
        {"a running balance in a single item row",
         named_table("Statement", 4,
                     opening + row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.D1]+[.C2]+[.A1]")}) +
                         row({"Closing", "", "", formula_cell("of:=[.D2]")})),
         "of:=[.D1]+[.C2]+[.A1] |\nof:=[.D2]+[.C3]+[.A1] |\nof:=[.D3]+[.C4]+[.A1] |\nof:=[.D4] |\n"},
        {"a constant above a single item row is written absolute",
         named_table("Order", 4,
                     row({"Rate", "", "", "1.5"}) +
                         row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.$D$1]*[.C2]")}) +
                         row({"End", "", "", formula_cell("of:=SUM([.D2:.D2])")})),
         "of:=[.$D$1]*[.C2] |\nof:=[.$D$1]*[.C3] |\nof:=[.$D$1]*[.C4] |\nof:=SUM([.D2:.D4]) |\n"},
        {"rates on another sheet, one a line, and an absolute one",
         named_table("Rates", 1, row({"1.1"}) + row({"1.2"}) + row({"1.3"})) +
             named_table("Order", 4,
                         row({"Code", "Item", "Amount", "Gross"}) +
                             row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.C2]*[$Rates.A1]+[$Rates.$A$3]")}) +
                             row({"{CODE}", "{ITEM}", "{AMT}", formula_cell("of:=[.C3]*[$Rates.A2]+[$Rates.$A$3]")}) +
                             row({"End", "", "", formula_cell("of:=SUM([.D2:.D3])")})),
         "of:=[.C2]*[$Rates.A1]+[$Rates.$A$3] |\nof:=[.C3]*[$Rates.A2]+[$Rates.$A$3] |\n"
         "of:=[.C4]*[$Rates.A3]+[$Rates.$A$3] |\nof:=SUM([.D2:.D4]) |\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = fill_items("copied-down-" + std::to_string(n++), c.tables).string();
        const auto seen = checks({{"tables", t, "content.xml"}, {"formulas", t, "content.xml"}});
        EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), '{'), 0) << seen[0];
        EXPECT_NE(seen[0].find("A1 | Item | 2.50"), std::string::npos) << seen[0];
        EXPECT_NE(seen[0].find("C3 | Item | 0.10"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.formulas);
    }
}

// A striped list: two item rows with the same tokens, the first grey, are one template row whose
// copies take the looks in turn, each value once, the total over every copy. They were two rows,
// each taking every value: six rows, the total twice the sum. The office suite names no style where
// a row or cell has the default look, so either row may have none: a copy then has none either.
TEST_F(OdfSheet, BandedItemRowsTakeTheirLooksInTurn)
{
    struct Case {
        const char *name, *first, *second;  // the item rows' looks (row and code cell), nullptr: none
    };
    const Case cases[] = {
        {"banded", "grey", "plain"}, {"banded-first", "grey", nullptr}, {"banded-second", nullptr, "plain"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item_row = [](const char *look) {
            if (!look) return row({"{CODE}", "{ITEM}", "{AMT}"});
            const std::string named = std::string(" table:style-name=\"") + look + "\"";
            return row({"<table:table-cell" + named +
                            " office:value-type=\"string\"><text:p>{CODE}</text:p></table:table-cell>",
                        "{ITEM}", "{AMT}"},
                       named.c_str());
        };
        const std::string t =
            fill_items(c.name, named_table("List", 3,
                                           row({"Code", "Item", "Amount"}) + item_row(c.first) + item_row(c.second) +
                                               row({"End", "", formula_cell("of:=SUM([.C2:.C3])")})))
                .string();
        const auto seen = checks({{"tables", t, "content.xml"},
                                  {"formulas", t, "content.xml"},
                                  {"attrs", t, "content.xml", "table:style-name"}});
        EXPECT_EQ(seen[0], "table List\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\n"
                           "End |  | \n");
        EXPECT_EQ(seen[1], "of:=SUM([.C2:.C4]) |\n");
        // The copies' looks: first, second, first; each a row and its code cell.
        std::string looks;
        for (const char *look : {c.first, c.second, c.first})
            if (look)
                looks += std::string("table:table-row table:style-name=") + look +
                         "\ntable:table-cell table:style-name=" + look + "\n";
        EXPECT_EQ(seen[2], looks);
    }
}

// A chart's own part, read when its ranges follow rebuilt rows, is checked as every part the
// filling reads; one over rows no rebuild touched is copied as it is stored, unread.
TEST_F(OdfSheet, AChartsPartIsReadAsEveryPart)
{
    const std::string sheet = "<table:table table:name=\"Items\"><table:shapes>" +
                              chart_frame("Object 1", "Items.C2:Items.C2") +
                              "</table:shapes><table:table-column table:number-columns-repeated=\"3\"/>" +
                              row({"{CODE}", "{ITEM}", "{AMT}"}) + "</table:table>";
    const fs::path chart = dir / "chart.xml";
    std::ofstream(chart) << chart_part("Items.C2:Items.C2", "Items.A2:Items.A2", "Items.C2:Items.C2", "Items.C1")
                         << std::string(1, '\0');
    const fs::path source = sheet_template("nul", sheet, {"Object 1/content.xml=@" + chart.string()});
    const std::string text = abort_text([&] { fill(items(), source.string(), (dir / "nul-out.ods").string()); });
    EXPECT_EQ(text.substr(0, text.find(" refused: ")),
              "Entry Object 1/content.xml of the OpenOffice document " + source.string())
        << text;
    EXPECT_NE(text.find("it holds a NUL byte at offset"), std::string::npos) << text;
    const fs::path target = fill_items(
        "nul-other",
        named_table("Rates", 1, row({"1.5"})) + sheet.substr(0, sheet.find("<table:shapes>")) + "<table:shapes>" +
            chart_frame("Object 1", "Rates.A1:Rates.A1") + sheet.substr(sheet.find("</table:shapes>")),
        {"Object 1/content.xml=@" + chart.string()});
    EXPECT_EQ(check({"same", target.string(), "Object 1/content.xml", chart.string()}), "same\n");
}

// A data pilot over the item rows, as the office suite writes one: its output is plain cells, the
// items' token as a row's label. Its cells are never rows of the template: below the items it was
// taken for another item row (the items went into its area, the total named it), on a sheet of its
// own for another table of the token, which stopped the run. It stays as the suite made it (the
// suite shows it so until it is refreshed), its ranges and buttons following the rows.
TEST_F(OdfSheet, ADataPilotsOutputIsNoTemplateRow)
{
    const auto pilot = [](const char *sheet, int top) {
        const std::string s = sheet, at = std::to_string(top);
        return "<table:data-pilot-tables><table:data-pilot-table table:name=\"Pilot\" "
               "table:application-data=\"\" table:target-range-address=\"" +
               s + ".A" + at + ":" + s + ".B" + std::to_string(top + 4) + "\" table:buttons=\"" + s + ".A" + at + " " +
               s + ".A" + std::to_string(top + 2) +
               "\"><table:source-cell-range table:cell-range-address=\"Items.A1:Items.C2\"/><table:data-pilot-field "
               "table:source-field-name=\"Code\" table:orientation=\"row\"/><table:data-pilot-field "
               "table:source-field-name=\"Amount\" table:orientation=\"data\" table:function=\"sum\"/>"
               "</table:data-pilot-table></table:data-pilot-tables>";
    };
    const std::string output = row({"Filter"}) + row({"<table:table-cell/>"}) + row({"Code", "Sum - Amount"}) +
                               row({"{CODE}", "<table:table-cell/>"}) + row({"Total Result"});
    const std::string items = row({"Code", "Item", "Amount"}) + row({"{CODE}", "{ITEM}", "{AMT}"}) +
                              row({"Total", "", formula_cell("of:=SUM([.C2:.C2])")}) + row({"<table:table-cell/>"});
    struct Case {
        const char *what;
        std::string tables;
        const char *rows, *attrs;
    };
    const Case cases[] = {
        {"below the items", named_table("Items", 3, items + output) + pilot("Items", 5),
         "table Items\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\nTotal |  | \n\n"
         "Filter\n\nCode | Sum - Amount\n{CODE} | \nTotal Result\n",
         "table:table-cell table:formula=of:=SUM([.C2:.C4])\n"
         "table:data-pilot-table table:target-range-address=Items.A7:Items.B11 table:buttons=Items.A7 Items.A9\n"
         "table:source-cell-range table:cell-range-address=Items.A1:Items.C4\n"},
        {"on a sheet of its own",
         named_table("Items", 3, items) + named_table("Report", 2, output) + pilot("Report", 1),
         "table Items\nCode | Item | Amount\nA1 | Item | 2.50\nB2 | Item | 1.25\nC3 | Item | 0.10\nTotal |  | \n\n"
         "table Report\nFilter\n\nCode | Sum - Amount\n{CODE} | \nTotal Result\n",
         "table:table-cell table:formula=of:=SUM([.C2:.C4])\n"
         "table:data-pilot-table table:target-range-address=Report.A1:Report.B5 table:buttons=Report.A1 Report.A3\n"
         "table:source-cell-range table:cell-range-address=Items.A1:Items.C4\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = fill_items("pilot-" + std::to_string(n++), c.tables).string();
        const auto seen = checks({{"package", t},
                                  {"tables", t, "content.xml"},
                                  {"attrs", t, "content.xml", "table:formula", "table:target-range-address",
                                   "table:buttons", "table:cell-range-address"}});
        EXPECT_NE(seen[0].find("xmllint: ok\n"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.rows);
        EXPECT_EQ(seen[2], c.attrs);
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// A sheet's last row stands for every row to the sheet's end (table:number-rows-repeated): as the
// item row, each value's copy of it is one row, and the total above the items spans them.
TEST_F(OdfSheet, ARepeatedItemRowGivesOneRowAValue)
{
    const fs::path target = fill_items(
        "repeated-row", named_table("Items", 2,
                                    row({"Code", "Amount"}) + row({"Total", formula_cell("of:=SUM([.B3:.B1048576])")}) +
                                        row({"{CODE}", "{AMT}"}, " table:number-rows-repeated=\"1048574\"")));
    const std::string t = target.string();
    const auto seen = checks({{"formulas", t, "content.xml"},
                              {"tables", t, "content.xml"},
                              {"count", t, "content.xml", "table:number-rows-repeated"}});
    EXPECT_EQ(seen[0], "of:=SUM([.B3:.B5]) |\n");
    EXPECT_EQ(seen[1], "table Items\nCode | Amount\nTotal | \nA1 | 2.50\nB2 | 1.25\nC3 | 0.10\n");
    EXPECT_EQ(seen[2], "0\n");
}

// No reference moves past the sheet's last row (the office suite shows #NAME? for one that does,
// and drops a print range that does): the item row 2 gives three rows, rows after it move by two,
// but a range ending on the last row keeps its end and a single reference stops there.
TEST_F(OdfSheet, NoReferenceMovesPastTheLastRow)
{
    struct Case {
        const char *formula, *moved;
    };
    const Case cases[] = {
        {"of:=SUM([$Items.B2:.B1048576])", "of:=SUM([$Items.B2:.B1048576])"},
        {"of:=SUM([$Items.B3:.B1048576])", "of:=SUM([$Items.B5:.B1048576])"},
        {"of:=SUM([$Items.B1048570:.B1048576])", "of:=SUM([$Items.B1048572:.B1048576])"},
        {"of:=[$Items.B1048576]", "of:=[$Items.B1048576]"},
        {"of:=[$Items.B1048575]", "of:=[$Items.B1048576]"},
        {"of:=[$Items.B1048574]", "of:=[$Items.B1048576]"},
        {"of:=[$Items.B1048573]", "of:=[$Items.B1048575]"},
        {"of:=[$Items.$B$1048576]+[$Items.B3]", "of:=[$Items.$B$1048576]+[$Items.B5]"},
    };
    std::string sums, expected;
    for (const Case &c : cases) {
        sums += row({formula_cell(c.formula)});
        expected += std::string(c.moved) + "\n";
    }
    const std::string items =
        "<table:table table:name=\"Items\" table:print-ranges=\"Items.A1:Items.B1048576 Items.A3:Items.B1048575\">"
        "<table:table-column table:number-columns-repeated=\"2\"/>" +
        row({"Code", "Amount"}) + row({"{CODE}", "{AMT}"}) + row({"Total"}) + "</table:table>";
    const std::string t = fill_items("last-row", items + named_table("Sums", 1, sums)).string();
    const auto seen = checks({{"formulas", t, "content.xml"}, {"attrs", t, "content.xml", "table:print-ranges"}});
    std::string formulas;  // each line's formula, what the cell holds besides left out
    for (std::size_t at = 0; at < seen[0].size(); at = seen[0].find('\n', at) + 1)
        formulas += seen[0].substr(at, seen[0].find(' ', at) - at) + "\n";
    EXPECT_EQ(formulas, expected);
    EXPECT_EQ(seen[1], "table:table table:print-ranges=Items.A1:Items.B1048576 Items.A5:Items.B1048576\n");
}

// Formulas are rewritten in one pass, however long: a total of thousands of references to its own
// row, and '&' as the office suite stores it and in references to characters (a bare one refuses
// the part before it is read); a quote begins a string, whose text stays.
TEST_F(OdfSheet, LongFormulasAndAmpersandsAreRewrittenExactly)
{
    constexpr int REFERENCES = 5000;
    std::string sum = "of:=[.B3]", moved = "of:=[.B5]";
    for (int i = 1; i < REFERENCES; ++i) {
        sum += "+[.B3]";
        moved += "+[.B5]";
    }
    const fs::path target = fill_items(
        "long-formulas",
        named_table("Items", 2,
                    row({"Code", "Amount"}) + row({"{CODE}", "{AMT}"}) + row({"Total", formula_cell(sum)}) +
                        row({"Text", formula_cell("of:=[.B3]&amp;&amp;&amp;[.B3]&amp;[.B3]&#38;&#38;[.B3];[.B3]&#38;"
                                                  "[.B3]&#x26;[.B2:.B3]&quot;[.B3]")})));
    const std::string t = target.string();
    const auto seen = checks(
        {{"count", t, "content.xml", "table:formula=\"" + moved + "\""},
         {"count", t, "content.xml",
          "table:formula=\"of:=[.B5]&amp;&amp;&amp;[.B5]&amp;[.B5]&#38;&#38;[.B5];[.B5]&#38;[.B5]&#x26;[.B2:.B5]&quot;"
          "[.B3]\""}});
    EXPECT_EQ(seen[0], "1\n");
    EXPECT_EQ(seen[1], "1\n");
}

// A reference to a row the filling removes is written as the office suite writes it when a clerk
// deletes the row (what it wrote is the oracle): #REF! in its place, a range losing the row, a range
// of removed rows only becoming #REF!, a named range of it #REF!; and the run-time log names the
// formula's cell. A single reference used to stay, naming the row that moved up into its place: a
// total "net - discount + shipping" without the discount row took the shipping off again.
TEST_F(OdfSheet, AReferenceToARemovedRowIsWhatTheSuiteWritesForADeletedRow)
{
    struct Case {
        const char *what;
        std::string tables;
        std::vector<std::pair<const char *, const char *>> values;  // token, text (nullptr: excluded)
        const char *multi;                                          // the multi-row token, or nullptr
        std::string seen;                                           // formulas, named ranges, expressions
        std::vector<const char *> logged;
    };
    const std::string names =
        "<table:named-expressions><table:named-range table:name=\"Single\" table:base-cell-address=\"$Sheet1.$A$1\" "
        "table:cell-range-address=\"$Sheet1.$B$3\"/><table:named-range table:name=\"Span\" "
        "table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$B$2:.$B$4\"/>"
        "<table:named-expression table:name=\"Twice\" table:base-cell-address=\"$Sheet1.$A$1\" "
        "table:expression=\"of:=[$Sheet1.$B$3]*2\"/></table:named-expressions>";
    const Case cases[] = {
        {"an optional row: its only token excluded",
         named_table(
             "Sheet1", 3,
             row({"Item", "Amount", "Check"}) + row({"Net", "100", formula_cell("of:=[.B2]-[.B3]+[.B4]")}) +
                 row({"Discount", "{DISC}", formula_cell("of:=1")}) +
                 row({"Shipping", "{SHIP}", formula_cell("of:=SUM([.B2:.B4])")}) +
                 row({"Total", formula_cell("of:=SUM([.B3:.B4])"), formula_cell("of:=[.$B$3]*2")}) +
                 row({"More", formula_cell("of:=SUM([.B3:.B3];[.B2])"), formula_cell("of:=SUM([.$B$3:.$B$4])")})) +
             named_table("Other", 1,
                         row({formula_cell("of:=[$Sheet1.B3]+[$Sheet1.B2]")}) +
                             row({formula_cell("of:=SUM([$Sheet1.B3:.B3])")}) +
                             row({formula_cell("of:=SUM([$Sheet1.B2:.B4])")})) +
             names,
         {{"{DISC}", nullptr}, {"{SHIP}", "7"}},
         nullptr,
         "table:table-cell table:formula=of:=[.B2]-[#REF!]+[.B3]\n"
         "table:table-cell table:formula=of:=SUM([.B2:.B3])\n"
         "table:table-cell table:formula=of:=SUM([.B3:.B3])\n"
         "table:table-cell table:formula=of:=[#REF!]*2\n"
         "table:table-cell table:formula=of:=SUM([#REF!];[.B2])\n"
         "table:table-cell table:formula=of:=SUM([.$B$3:.$B$3])\n"
         "table:table-cell table:formula=of:=[#REF!]+[$Sheet1.B2]\n"
         "table:table-cell table:formula=of:=SUM([#REF!])\n"
         "table:table-cell table:formula=of:=SUM([$Sheet1.B2:.B3])\n"
         "table:named-range table:cell-range-address=#REF!\n"
         "table:named-range table:cell-range-address=$Sheet1.$B$2:.$B$3\n"
         "table:named-expression table:expression=of:=[#REF!]*2\n",
         {"The table:formula of cell Sheet1.C2 names a row the filling removed: of:=[.B2]-[#REF!]+[.B3]\n",
          "The table:formula of cell Sheet1.C4 names a row the filling removed: of:=[#REF!]*2\n",
          "The table:formula of cell Sheet1.B5 names a row the filling removed: of:=SUM([#REF!];[.B2])\n",
          "The table:formula of cell Other.A1 names a row the filling removed: of:=[#REF!]+[$Sheet1.B2]\n",
          "The table:formula of cell Other.A2 names a row the filling removed: of:=SUM([#REF!])\n",
          "The table:cell-range-address of table:named-range names a row the filling removed: #REF!\n",
          "The table:expression of table:named-expression names a row the filling removed: of:=[#REF!]*2\n"}},
        {"items, and a row whose token gets no value",
         named_table("Sheet1", 2,
                     row({"Code", "Amount"}) + row({"{CODE}", "{AMT}"}) + row({"Fee", "{FEE}"}) +
                         row({"Total", formula_cell("of:=SUM([.B2:.B3])")}) + row({"Fee", formula_cell("of:=[.B3]")})),
         {{"{CODE}", "A1"}, {"{AMT}", "1"}, {"{CODE}", "B2"}, {"{AMT}", "2"}, {"{CODE}", "C3"}, {"{AMT}", "3"}},
         "{CODE}",
         "table:table-cell table:formula=of:=SUM([.B2:.B4])\ntable:table-cell table:formula=of:=[#REF!]\n",
         {"The table:formula of cell Sheet1.B6 names a row the filling removed: of:=[#REF!]\n"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = sheet_template("removed-" + std::to_string(n), c.tables),
                       target = dir / ("removed-" + std::to_string(n++) + "-out.ods");
        InsertOoHandle_t *h = create();
        if (c.multi) call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str(c.multi)});
        for (const auto &[token, text] : c.values)
            if (text)
                call(in_IINSERT_OO_ADD_TEXT, {num(h), str(token), str(text)});
            else
                call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(token)});
        record.log_level_lumbas = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        record.log_level_lumbas = -1;
        look_at(target, "removed-row");
        const auto seen = checks({{"package", target.string()},
                                  {"attrs", target.string(), "content.xml", "table:formula", "table:cell-range-address",
                                   "table:expression"}});
        EXPECT_NE(seen[0].find("xmllint: ok\n"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.seen);
        for (const char *line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ssize(c.logged)) << log;
    }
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
        // A range ending on it has "?" for that end, as the office suite writes it.
        {"a row that goes moves the rows below up",
         named_table("T", 2,
                     row({"{X}", ""}) + row({"{A}", formula_cell("ooow:&lt;A2&gt;*2")}) +
                         row({"", formula_cell("ooow:sum &lt;B1:B2&gt; + &lt;A2&gt;")})),
         {{"{X}", nullptr}, {"{A}", "5"}},
         false,
         "ooow:<A1>*2 |\nooow:sum <?:B1> + <A1> |\n"},
        // A reference to a removed row is what the suite writes for a row deleted: "?" for each of
        // its cells, a range over it losing the row. "<B2>" named the shipping that moved up.
        {"an optional row: its only token excluded",
         named_table("T", 3,
                     row({"Net", "100", formula_cell("ooow:&lt;B1&gt;-&lt;B2&gt;+&lt;B3&gt;")}) +
                         row({"Discount", "{DISC}", ""}) + row({"Shipping", "{SHIP}", ""}) +
                         row({"Total", formula_cell("ooow:sum &lt;B1:B3&gt;+sum &lt;B2:B2&gt;"),
                              formula_cell("ooow:sum &lt;B2:B3&gt;+sum &lt;B1:B2&gt;+sum &lt;T.B1:B3&gt;")})) +
             named_table("U", 1, row({formula_cell("ooow:sum &lt;T.B1:B3&gt;+sum &lt;T.B2:B4&gt;+&lt;T.B2&gt;*2")})),
         {{"{DISC}", nullptr}, {"{SHIP}", "7"}},
         false,
         "ooow:<B1>-<?>+<B2> |\nooow:sum <B1:B2>+sum <?:?> |\nooow:sum <?:B2>+sum <B1:?>+sum <T.B1:B2> |\n"
         "ooow:sum <T.B1:B2>+sum <T.?:B3>+<T.?>*2 |\n"},
        {"two identical item rows are one template row",
         named_table("Order", 2,
                     row({"Code", "Amount"}) + row({"{C}", "{A}"}) + row({"{C}", "{A}"}) +
                         row({"End", formula_cell("ooow:sum &lt;B2:B3&gt;")})),
         {{"{C}", "c1"}, {"{A}", "1"}, {"{C}", "c2"}, {"{A}", "2"}, {"{C}", "c3"}, {"{A}", "3"}},
         true,
         "ooow:sum <B2:B4> |\n"},
        {"a running balance in a single item row, closed below",
         named_table("Statement", 3,
                     row({"Opening", "", "100"}) + row({"{C}", "{A}", formula_cell("ooow:&lt;C1&gt;+&lt;B2&gt;")}) +
                         row({"Closing", "", formula_cell("ooow:&lt;C2&gt;")})),
         {{"{C}", "c1"}, {"{A}", "25"}, {"{C}", "c2"}, {"{A}", "5"}, {"{C}", "c3"}, {"{A}", "10"}},
         true,
         "ooow:<C1>+<B2> |\nooow:<C2>+<B3> |\nooow:<C3>+<B4> |\nooow:<C4> |\n"},
        {"two item rows copied down",
         named_table("Statement", 3,
                     row({"Opening", "", "100"}) + row({"{C}", "{A}", formula_cell("ooow:&lt;C1&gt;+&lt;B2&gt;")}) +
                         row({"{C}", "{A}", formula_cell("ooow:&lt;C2&gt;+&lt;B3&gt;")}) +
                         row({"Closing", "", formula_cell("ooow:&lt;C3&gt;")})),
         {{"{C}", "c1"}, {"{A}", "25"}, {"{C}", "c2"}, {"{A}", "5"}, {"{C}", "c3"}, {"{A}", "10"}},
         true,
         "ooow:<C1>+<B2> |\nooow:<C2>+<B3> |\nooow:<C3>+<B4> |\nooow:<C4> |\n"},
        {"a striped list: item rows that differ in look are one template row",
         named_table("Stripes", 2,
                     row({"Code", "Amount"}) + row({"{C}", "{A}"}, " table:style-name=\"Stripes.2\"") +
                         row({"{C}", "{A}"}, " table:style-name=\"Stripes.3\"") +
                         row({"End", formula_cell("ooow:sum &lt;B2:B3&gt;")})),
         {{"{C}", "c1"}, {"{A}", "1"}, {"{C}", "c2"}, {"{A}", "2"}, {"{C}", "c3"}, {"{A}", "3"}},
         true,
         "ooow:sum <B2:B4> |\n"},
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
