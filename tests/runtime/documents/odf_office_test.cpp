// A letter the office suite itself saved, filled and read back by the office suite: the parts the
// filling leaves as they were (styles.xml, meta.xml, settings.xml) keep the bytes the suite
// compressed them to, and the suite reads the filled letter's text; a note's amounts keep their
// numbers when the suite saves the filled letter again; a price cell the suite formatted as a number
// shows the price filled into it.
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"

namespace {

using namespace odf_test;

TEST_F(OdfFill, ALetterTheOfficeSuiteSavedKeepsItsUnchangedParts)
{
    const fs::path text = dir / "letter.txt", source = dir / "letter.odt", target = dir / "filled.odt";
    std::ofstream(text) << "Dear {NAME},\n\nThank you for your order {ORDER}.\n\nYours,\n{SENDER}\n";
    office(dir, "odt", text);
    ASSERT_TRUE(fs::exists(source));
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ms Who")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ORDER}"), str("4711 & 4712")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{SENDER}"), str("Acme Ltd")});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    EXPECT_EQ(generator.substr(0, 12), "LibreOffice/");
    look_at(target, "office-letter");
    std::vector<std::vector<std::string>> commands{{"package", target.string()}};
    for (const char *name : {"styles.xml", "meta.xml", "settings.xml", "content.xml"}) {
        commands.push_back({"raw", source.string(), name});
        commands.push_back({"raw", target.string(), name});
    }
    const auto seen = checks(commands);
    for (const char *good : {"first: mimetype stored extra=0\n", "testzip: ok\n", "xmllint: ok\n"})
        EXPECT_NE(seen[0].find(good), std::string::npos) << seen[0];
    EXPECT_EQ(seen[2], seen[1]) << "styles.xml";
    EXPECT_EQ(seen[4], seen[3]) << "meta.xml";
    EXPECT_EQ(seen[6], seen[5]) << "settings.xml";
    EXPECT_NE(seen[8], seen[7]) << "content.xml";
    // What the suite reads in the filled letter.
    fs::remove(dir / "filled.txt");
    office(dir, "txt:Text (encoded):UTF8,LF", target);
    std::string read = contents(dir / "filled.txt");
    if (read.starts_with("\xEF\xBB\xBF")) read.erase(0, 3);
    EXPECT_EQ(read, "Dear Ms Who,\n\nThank you for your order 4711 & 4712.\n\nYours,\nAcme Ltd\n");
}

// The suite takes a string cell under a number format as 0 when it saves, and keeps a float's number:
// every amount but nil must be a float, nil a string under no format, for the letter to survive an
// edit and save in the suite.
TEST_F(OdfFill, NoteAmountsKeepTheirNumbersWhenTheSuiteSavesTheLetterAgain)
{
    const fs::path text = dir / "invoice.txt", source = dir / "invoice.odt", target = dir / "filled.odt";
    std::ofstream(text) << "Invoice\n{N}\nEnd\n";
    office(dir, "odt", text);
    ASSERT_TRUE(fs::exists(source));
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"),
                                  str(note(para("Goods") + amount("1250") + para("Discount") + amount("0.50") +
                                           para("Refund") + amount("-0.96") + para("Fee") + amount("0"))),
                                  num(1), num(0)});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "office-note-amounts");
    Scratch again;
    office(again, "odt", target);
    const fs::path saved = again / "filled.odt";
    ASSERT_TRUE(fs::exists(saved));
    // Each cell's value type, value and text, as the suite saved them (it names styles its own way).
    std::istringstream lines(checks({{"cells", saved.string(), "content.xml"}})[0]);
    std::string seen;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("table ")) seen += line.substr(line.find(' ') + 1) + "\n";
    EXPECT_NE(seen.find("float 1250|"), std::string::npos) << seen;
    EXPECT_NE(seen.find("float 0.5|"), std::string::npos) << seen;
    EXPECT_NE(seen.find("float -0.96|"), std::string::npos) << seen;
    EXPECT_NE(seen.find("string -|"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("float 0|"), std::string::npos) << seen;
    // What the suite shows of the saved letter.
    office(again, "txt:Text (encoded):UTF8,LF", saved);
    const std::string read = contents(again / "filled.txt");
    for (const char *shown : {"1,250.00", "0.50", "-0.96", "nil"})
        EXPECT_NE(read.find(shown), std::string::npos) << shown << " in " << read;
}

// A text-table cell formatted as a number is saved by the suite as a float of value 0 around the
// token, and the suite shows that value, not the text: the fill must set the value.
TEST_F(OdfFill, APriceCellTheSuiteFormattedShowsThePriceFilledIn)
{
    const fs::path flat = dir / "prices.fodt", source = dir / "prices.odt", target = dir / "filled.odt";
    std::ofstream(flat)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " << NS
        << " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:automatic-styles><number:number-style "
           "style:name=\"N2\"><number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" "
           "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style><style:style "
           "style:name=\"T.A1\" style:family=\"table-cell\" style:data-style-name=\"N2\"/></office:automatic-styles>"
           "<office:body><office:text><table:table table:name=\"T\"><table:table-column "
           "table:number-columns-repeated=\"2\"/><table:table-row><table:table-cell><text:p>{ITEM}</text:p>"
           "</table:table-cell><table:table-cell table:style-name=\"T.A1\"><text:p>{PRICE}</text:p></table:table-cell>"
           "</table:table-row></table:table></office:text></office:body></office:document>\n";
    office(dir, "odt", flat);
    ASSERT_TRUE(fs::exists(source));
    // The template as the suite saved it: the token in a float cell of value 0.
    const std::string saved = checks({{"cells", source.string(), "content.xml"}})[0];
    ASSERT_NE(saved.find(" float 0|Standard:{PRICE}"), std::string::npos) << saved;
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str("Chair")});
    call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{PRICE}"), dec("1250"), num(2)});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "office-prices");
    office(dir, "txt:Text (encoded):UTF8,LF", target);
    const std::string read = contents(dir / "filled.txt");
    EXPECT_NE(read.find("Chair"), std::string::npos) << read;
    EXPECT_NE(read.find("1,250.00"), std::string::npos) << read;
}

// A clerk's templates the suite itself made (flat files it converts, all in one call), each filled
// with one and with three items and read back by the suite through its PDF: it loads the document,
// every value shows once, no token is left and the totals are right. The three-item document,
// saved again by the suite and filled again, shows the same: the suite's save is where a value the
// fill stored in a way of its own gets lost (a note amount below 1 as a formatted string becomes 0).
// Statements with a running balance and striped item lists take their rows here too.
struct Item {
    const char *name, *price, *amount;  // the price and line amount as the suite shows them
    int qty;
    const char *plain_price, *plain_amount;
};
const Item ITEMS[] = {{"Chair", "1,250.00", "2,500.00", 2, "1250", "2500"},
                      {"Desk", "310.50", "931.50", 3, "310.5", "931.5"},
                      {"Lamp", "42.25", "169.00", 4, "42.25", "169"}};

// A statement's entries over an opening balance of 100: code, amount and the balance after it.
struct Entry {
    const char *code, *amount, *balance;
};
const Entry ENTRIES[] = {{"K-101", "25", "125"}, {"K-102", "5", "130"}, {"K-103", "10", "140"}};

const std::string FLAT_NS = NS + " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
                                 " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\"";

// A page with a header of the logo alone in its paragraph and a line of text after it.
const std::string PAGE = "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\" "
                         "fo:page-height=\"29.7cm\" fo:margin-top=\"1cm\" fo:margin-bottom=\"1cm\" "
                         "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/><style:header-style>"
                         "<style:header-footer-properties fo:min-height=\"0cm\" fo:margin-bottom=\"0.5cm\"/>"
                         "</style:header-style></style:page-layout>";
const std::string MASTER = "<office:master-styles><style:master-page style:name=\"Standard\" "
                           "style:page-layout-name=\"pm1\"><style:header><text:p>{LOGO}</text:p>"
                           "<text:p>Acme Ltd Main Street</text:p></style:header></style:master-page>"
                           "</office:master-styles>";
const std::string TWO_DECIMALS = "<number:number-style style:name=\"N2\"><number:number number:decimal-places=\"2\" "
                                 "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" "
                                 "number:grouping=\"true\"/></number:number-style>";

std::string flat_text(const std::string &automatic, const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + FLAT_NS +
           " office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:automatic-styles>" + PAGE + automatic +
           "</office:automatic-styles>" + MASTER + "<office:body><office:text>" + body +
           "</office:text></office:body></office:document>\n";
}
std::string cell(const std::string &text, const char *style = nullptr)
{
    return std::string("<table:table-cell") + (style ? std::string(" table:style-name=\"") + style + "\"" : "") +
           "><text:p>" + text + "</text:p></table:table-cell>";
}
std::string row(const std::string &cells) { return "<table:table-row>" + cells + "</table:table-row>"; }
// A sheet's formula cell as a clerk leaves it, the value not yet worked out.
std::string formula(const char *formula)
{
    return std::string("<table:table-cell table:formula=\"") + formula +
           "\" office:value-type=\"float\" office:value=\"0\"/>";
}

// Net, VAT at 20 % and total of the first n items, as the suite shows them and as plain decimals.
struct Totals {
    std::string net, vat, total, net_dec, vat_dec, total_dec;
};
Totals totals(int n)
{
    long cents = 0;
    const long price[] = {125000, 31050, 4225};
    for (int i = 0; i < n; ++i) cents += price[i] * ITEMS[i].qty;
    const long vat = cents / 5;
    auto plain = [](long c) {
        return std::to_string(c / 100) + "." + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100);
    };
    auto shown = [&](long c) {
        std::string s = plain(c);
        if (c >= 100000) s.insert(s.size() - 6, ",");
        return s;
    };
    return {shown(cents), shown(vat), shown(cents + vat), plain(cents), plain(vat), plain(cents + vat)};
}

// Converts files with the office suite in one run, into out (filter as for office).
void office_all(const Scratch &profile, const std::string &filter, const fs::path &out,
                const std::vector<fs::path> &files)
{
    if (files.empty()) return;
    std::vector<std::string> argv{"/usr/bin/soffice", "-env:UserInstallation=file://" + (profile / "profile").string(),
                                  "--headless",       "--norestore",
                                  "--convert-to",     filter,
                                  "--outdir",         out.string()};
    for (const fs::path &f : files) argv.push_back(f.string());
    run(argv);
}

// The text of a PDF as gs lays it out, each line's runs of blanks squeezed to one, none at its ends.
std::string pdf_text(const fs::path &pdf)
{
    const std::string raw = run(
        {"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-", pdf.string()});
    std::string text;
    for (char c : raw) {
        if (c == '\r') continue;
        if (c == '\n' && !text.empty() && text.back() == ' ') text.pop_back();
        if (c != ' ' || (!text.empty() && text.back() != ' ' && text.back() != '\n')) text += c;
    }
    return text;
}

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The first page of a PDF as a 72 dpi picture (a pixel a point): its rows of pixels, RGB.
struct Page {
    int width = 0, height = 0;
    std::string rgb;
    bool red(int x, int y) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(rgb.data()) + 3 * (std::size_t(y) * width + x);
        return p[0] > 200 && p[1] < 80 && p[2] < 80;
    }
    bool dark(int x, int y) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(rgb.data()) + 3 * (std::size_t(y) * width + x);
        return p[0] < 100 && p[1] < 100 && p[2] < 100;
    }
    // The grey of a striped row's cells (#c0c0c0).
    bool grey(int x, int y) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(rgb.data()) + 3 * (std::size_t(y) * width + x);
        return p[0] > 180 && p[0] < 205 && p[1] == p[0] && p[2] == p[0];
    }
    // The bands of grey rows down the page: runs of rows of pixels holding a stretch of grey
    // wider than a word.
    int grey_bands() const
    {
        int bands = 0;
        bool in = false;
        for (int y = 0; y < height; ++y) {
            int run = 0, widest = 0;
            for (int x = 0; x < width; ++x) widest = std::max(widest, run = grey(x, y) ? run + 1 : 0);
            const bool now = widest >= 40;
            if (now && !in) ++bands;
            in = now;
        }
        return bands;
    }
};
Page first_page(const fs::path &pdf, const fs::path &ppm)
{
    run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72", "-dFirstPage=1",
         "-dLastPage=1", "-sOutputFile=" + ppm.string(), pdf.string()});
    std::istringstream in(contents(ppm));
    std::string magic;
    int depth = 0;
    Page page;
    in >> magic >> std::ws;
    while (in.peek() == '#') in.ignore(1 << 16, '\n');  // gs names itself in a comment
    in >> page.width >> page.height >> depth;
    in.get();
    page.rgb.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(page.rgb.size(), std::size_t(page.width) * page.height * 3) << ppm;
    return page;
}

// The header's logo is the page's topmost red: the rows it spans, and the first row below it that
// holds dark (text) pixels, within the header (above the body's first line at 3 cm).
void logo_above_its_line(const Page &page, const std::string &what)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < page.height / 8 && (bottom < 0 || bottom == y - 1); ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.red(x, y)) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    ASSERT_GE(top, 0) << what << ": no logo on the page";
    // No dark pixel beside the logo (the line is not laid over or beside it), some just below it.
    bool beside = false, below = false;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < page.width; ++x) beside = beside || page.dark(x, y);
    for (int y = bottom + 1; y < bottom + 30 && y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) below = below || page.dark(x, y);
    EXPECT_FALSE(beside) << what << ": text at the logo's height (rows " << top << "-" << bottom << ")";
    EXPECT_TRUE(below) << what << ": no line right below the logo";
}

// The table below in two parts, text documents and sheets, which the suite reads in runs of their
// own (a run of the suite takes seconds to start): the parts run side by side, each within a
// test's time.
class OfficeReadBack : public OdfFill, public ::testing::WithParamInterface<bool> {};

TEST_P(OfficeReadBack, AClerksTemplatesTheSuiteMadeReadBackByTheSuite)
{
    // The item rows: name, quantity, price and line amount; Net, VAT and Total under them.
    const std::string invoice = flat_text(
        TWO_DECIMALS + "<style:style style:name=\"T.D\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>",
        "<text:p>Invoice {NO}</text:p><table:table table:name=\"Items\"><table:table-column "
        "table:number-columns-repeated=\"4\"/>" +
            row(cell("Item") + cell("Qty") + cell("Price") + cell("Amount")) +
            row(cell("{ITEM}") + cell("{QTY}") + cell("{PRICE}", "T.D") + cell("{AMOUNT}", "T.D")) +
            row(cell("Net") + cell("") + cell("") + cell("{NET}", "T.D")) +
            row(cell("VAT") + cell("") + cell("") + cell("{VAT}", "T.D")) +
            row(cell("Total") + cell("") + cell("") + cell("{TOTAL}", "T.D")) +
            "</table:table><text:p>{NOTE}</text:p><text:p>Thank you.</text:p>");
    // Quantity times price in the item row, the total a named range inside the print range.
    const std::string sheet_invoice =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + FLAT_NS +
        " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>" + TWO_DECIMALS +
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Invoice\" "
        "table:print-ranges=\"Invoice.A1:Invoice.D4\"><table:table-column table:number-columns-repeated=\"4\"/>" +
        row(cell("Item") + cell("Qty") + cell("Price") + cell("Amount")) +
        row(cell("{ITEM}") + cell("{QTY}") + cell("{PRICE}", "ce1") +
            "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=[.B2]*[.C2]\" office:value-type=\"float\" "
            "office:value=\"0\"/>") +
        row(cell("Total") + cell("") + cell("") +
            "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=SUM([.D2:.D2])\" "
            "office:value-type=\"float\" office:value=\"0\"/>") +
        row(cell("Due") + cell("") + cell("") +
            "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=GrandTotal\" office:value-type=\"float\" "
            "office:value=\"0\"/>") +
        row(cell("Outside the print range")) +
        "</table:table><table:named-expressions><table:named-range table:name=\"GrandTotal\" "
        "table:base-cell-address=\"$Invoice.$D$3\" table:cell-range-address=\"$Invoice.$D$3\"/>"
        "</table:named-expressions></office:spreadsheet></office:body></office:document>\n";
    // A statement: the opening balance, item rows each adding its amount to the balance above, the
    // closing balance the last one's. The clerk copied the item row down once (its formula naming
    // its own row and the one above); the other statement has the item row alone.
    const auto statement = [](const std::string &items, const char *closing) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + FLAT_NS +
               " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
               "<table:table table:name=\"Statement\"><table:table-column table:number-columns-repeated=\"3\"/>" +
               row(cell("Code") + cell("Amount") + cell("Balance")) +
               row(cell("Opening") + cell("") +
                   "<table:table-cell office:value-type=\"float\" office:value=\"100\"><text:p>100</text:p>"
                   "</table:table-cell>") +
               items + row(cell("Closing") + cell("") + formula(closing)) +
               "</table:table></office:spreadsheet></office:body></office:document>\n";
    };
    const std::string item_row = row(cell("{CODE}") + cell("{AMT}") + formula("of:=[.C2]+[.B3]"));
    const std::string statement_copied =
        statement(item_row + row(cell("{CODE}") + cell("{AMT}") + formula("of:=[.C3]+[.B4]")), "of:=[.C4]");
    const std::string statement_single = statement(item_row, "of:=[.C3]");
    // A striped list: the item row twice, the first grey, a total under them. The suite saves the
    // plain row's cells without a style name where the grey ones name theirs.
    const auto priced = [](const char *style, int at) {
        const std::string r = std::to_string(at);
        return cell("{PRICE}", style) + "<table:table-cell table:style-name=\"" + style + "\" table:formula=\"of:=[.B" +
               r + "]*[.C" + r + "]\" office:value-type=\"float\" office:value=\"0\"/>";
    };
    const std::string striped =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + FLAT_NS +
        " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>" + TWO_DECIMALS +
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\">"
        "<style:table-cell-properties fo:background-color=\"#c0c0c0\"/></style:style>"
        "<style:style style:name=\"ce3\" style:family=\"table-cell\"><style:table-cell-properties "
        "fo:background-color=\"#c0c0c0\"/></style:style></office:automatic-styles><office:body><office:spreadsheet>"
        "<table:table table:name=\"List\"><table:table-column table:number-columns-repeated=\"4\"/>" +
        row(cell("Item") + cell("Qty") + cell("Price") + cell("Amount")) +
        row(cell("{ITEM}", "ce3") + cell("{QTY}", "ce3") + priced("ce2", 2)) +
        row(cell("{ITEM}") + cell("{QTY}") + priced("ce1", 3)) +
        row(cell("Total") + cell("") + cell("") +
            "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=SUM([.D2:.D3])\" "
            "office:value-type=\"float\" office:value=\"0\"/>") +
        "</table:table></office:spreadsheet></office:body></office:document>\n";
    // A sheet of its own flat file: its tables and the formats and cell styles they name.
    const auto flat_sheet = [](const std::string &automatic, const std::string &tables) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + FLAT_NS +
               " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>" +
               automatic + "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
               "</office:spreadsheet></office:body></office:document>\n";
    };
    const auto sheet_table = [](const char *name, int columns, const std::string &rows) {
        return std::string("<table:table table:name=\"") + name +
               "\"><table:table-column table:number-columns-repeated=\"" + std::to_string(columns) + "\"/>" + rows +
               "</table:table>";
    };
    const auto number = [](const char *n) {
        return std::string("<table:table-cell office:value-type=\"float\" office:value=\"") + n + "\"><text:p>" + n +
               "</text:p></table:table-cell>";
    };
    // An optional discount row: as a clerk writes it, its only token excluded, the row goes and
    // the total names the row no more; kept with a second token, the row stays, emptied, and the
    // total counts it as nothing. The total took the carriage off again, once the row went.
    const std::string optional =
        flat_sheet("", sheet_table("Kept", 2,
                                   row(cell("Net") + number("100")) + row(cell("Discount {DNOTE}") + cell("{DISC}")) +
                                       row(cell("Shipping") + cell("{SHIP}")) +
                                       row(cell("Total") + formula("of:=[.B1]-[.B2]+[.B3]"))) +
                           sheet_table("Dropped", 2,
                                       row(cell("Gross") + number("100")) + row(cell("Rebate") + cell("{DROP}")) +
                                           row(cell("Carriage") + cell("{SHIP}")) +
                                           row(cell("Sum") + formula("of:=[.B1]-[.B2]+[.B3]"))));
    // The items' due dates in a column formatted as dates, the latest under them: the suite keeps
    // a date-formatted cell a string cell until a date is typed in.
    const std::string due = flat_sheet(
        "<number:date-style style:name=\"D1\"><number:day number:style=\"long\"/><number:text>.</number:text>"
        "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
        "</number:date-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:data-style-name=\"D1\"/>",
        sheet_table("Due", 2,
                    row(cell("Item") + cell("Due")) + row(cell("{ITEM}") + cell("{DUE}", "ce1")) +
                        row(cell("Latest") +
                            "<table:table-cell table:style-name=\"ce1\" table:formula=\"of:=MAX([.B2:.B2])\" "
                            "office:value-type=\"float\" office:value=\"0\"/>")));
    // A list of the items with a remark for some of them.
    const std::string remarks = flat_text(
        "", "<table:table table:name=\"Remarks\"><table:table-column table:number-columns-repeated=\"3\"/>" +
                row(cell("Code") + cell("Amount") + cell("Remark")) +
                row(cell("{CODE}") + cell("{AMT}") + cell("{REM}")) + "</table:table><text:p>Thank you.</text:p>");
    // A letter: the items in a note inside a list item, a stamp in the text.
    const std::string letter = flat_text("", "<text:p>Dear {NAME},</text:p><text:list><text:list-item>"
                                             "<text:p>{NOTE}</text:p></text:list-item></text:list>"
                                             "<text:p>{STAMP}</text:p><text:p>Yours, Acme</text:p>");

    // The logo is taller than a line: anchored to its paragraph, it would stand at the height of the
    // line after it.
    const fs::path logo = picture(dir / "pics" / "logo.png", "360x150", "PNG"),
                   stamp = picture(dir / "pics" / "stamp.png", "60x60", "PNG");
    // Amounts below 1 in every note: a saved note keeps them only as floats. The letter's note
    // lists the items too.
    auto add_note = [&](InsertOoHandle_t *h, int n) {
        std::string lines;
        for (int i = 0; i < n; ++i) lines += para(ITEMS[i].name) + amount(ITEMS[i].plain_price);
        call(in_IINSERT_OO_ADD_NOTE,
             {num(h), str("{NOTE}"),
              str(note(lines + para("Rounding") + amount("0.50") + para("Discount") + amount("-0.96"))), num(1),
              num(0)});
    };
    struct Row {
        const char *name;
        bool sheet;
        std::string flat;
        std::function<void(InsertOoHandle_t *, int)> add;
        std::function<std::vector<std::string>(int)> shown;  // what the page shows beyond the items
        bool amounts = true;                                 // the page shows line amounts
        bool items = true;                                   // the page shows the items, each once
        bool striped = false;                                // every other item row grey, from the first
        bool counted = true;                                 // filled with one item too (else with three only)
        const char *left = nullptr;  // a token the page keeps: a data pilot's label until the suite refreshes it
    };
    const auto add_items = [this](InsertOoHandle_t *h, int n) {
        call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{ITEM}")});
        for (int i = 0; i < n; ++i) {
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str(ITEMS[i].name)});
            call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{QTY}"), dec(std::to_string(ITEMS[i].qty)), num(0)});
            call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{PRICE}"), dec(ITEMS[i].plain_price), num(2)});
        }
    };
    const auto add_entries = [this](InsertOoHandle_t *h, int n) {
        call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
        for (int i = 0; i < n; ++i) {
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(ENTRIES[i].code)});
            call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{AMT}"), dec(ENTRIES[i].amount), num(0)});
        }
    };
    // The statement's lines: opening, each entry with its balance, closing.
    const auto balances = [](int n) {
        std::vector<std::string> lines{"Opening 100"};
        for (int i = 0; i < n; ++i)
            lines.push_back(std::string(ENTRIES[i].code) + " " + ENTRIES[i].amount + " " + ENTRIES[i].balance);
        lines.push_back(std::string("Closing ") + ENTRIES[n - 1].balance);
        return lines;
    };
    std::vector<Row> rows{
        {"invoice", false, invoice,
         [&](InsertOoHandle_t *h, int n) {
             call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(logo.string())});
             call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NO}"), str("R-4711")});
             call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{ITEM}")});
             for (int i = 0; i < n; ++i) {
                 call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str(ITEMS[i].name)});
                 call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{QTY}"), dec(std::to_string(ITEMS[i].qty)), num(0)});
                 call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{PRICE}"), dec(ITEMS[i].plain_price), num(2)});
                 call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{AMOUNT}"), dec(ITEMS[i].plain_amount), num(2)});
             }
             const Totals t = totals(n);
             call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{NET}"), dec(t.net_dec), num(2)});
             call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{VAT}"), dec(t.vat_dec), num(2)});
             call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{TOTAL}"), dec(t.total_dec), num(2)});
             add_note(h, 0);
         },
         [](int n) {
             const Totals t = totals(n);
             return std::vector<std::string>{
                 "R-4711",        "Net " + t.net,   "VAT " + t.vat,        "Total " + t.total,
                 "Rounding 0.50", "Discount -0.96", "Acme Ltd Main Street"};
         }},
        {"sheet-invoice", true, sheet_invoice, add_items,
         [](int n) {
             const Totals t = totals(n);
             return std::vector<std::string>{"Total " + t.net, "Due " + t.net};
         }},
        {"letter", false, letter,
         [&](InsertOoHandle_t *h, int n) {
             call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(logo.string())});
             call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ms Who")});
             call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{STAMP}"), str(stamp.string())});
             add_note(h, n);
         },
         [](int) {
             return std::vector<std::string>{"Dear Ms Who,", "\n0.50\n", "\n-0.96\n", "Yours, Acme",
                                             "Acme Ltd Main Street"};
         },
         false},
        {"statement-copied", true, statement_copied, add_entries, balances, false, false},
        {"statement-single", true, statement_single, add_entries, balances, false, false},
        {"striped", true, striped, add_items, [](int n) { return std::vector<std::string>{"Total " + totals(n).net}; },
         true, true, true},
        {"optional", true, optional,
         [&](InsertOoHandle_t *h, int) {
             for (const char *token : {"{DNOTE}", "{DISC}", "{DROP}"})
                 call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(token)});
             call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{SHIP}"), dec("7"), num(0)});
         },
         [](int) {
             return std::vector<std::string>{"Net 100\nDiscount\nShipping 7\nTotal 107",
                                             "Gross 100\nCarriage 7\nSum #REF!"};
         },
         false, false, false, false},
        // A data pilot LibreOffice made over the item rows, below them (odf/make_pilot.py): its output
        // stays as the suite made it, and shows the items once it is refreshed there.
        {"pilot", true, contents(fs::path(LUMBA_ODF_FIXTURES) / "pilot.fods"), add_items,
         [](int n) {
             return std::vector<std::string>{"Total " + totals(n).net, "Item Sum - Qty", "Total Result"};
         },
         true, true, false, true, "{ITEM}"},
        {"due", true, due,
         [&](InsertOoHandle_t *h, int n) {
             call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{ITEM}")});
             const char *dates[] = {"2026-12-20", "2027-01-15", "2026-11-05"};
             for (int i = 0; i < n; ++i) {
                 call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{ITEM}"), str(ITEMS[i].name)});
                 call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{DUE}"), str(dates[i])});
             }
         },
         [](int n) {
             std::vector<std::string> lines{"Chair 20.12.2026"};
             if (n == 3) lines.insert(lines.end(), {"Desk 15.01.2027", "Lamp 05.11.2026"});
             lines.push_back(n == 3 ? "Latest 15.01.2027" : "Latest 20.12.2026");
             return lines;
         },
         false, false},
        // No items: the item row stays, its cells empty, a balance over it the balance above it.
        {"none-statement", true, statement_single,
         [&](InsertOoHandle_t *h, int) {
             call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
             for (const char *token : {"{CODE}", "{AMT}"}) call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(token)});
         },
         [](int) {
             return std::vector<std::string>{"Opening 100", "Closing 100"};
         },
         false, false, false, false},
        {"none-invoice", false, invoice,
         [&](InsertOoHandle_t *h, int) {
             call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(logo.string())});
             call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NO}"), str("R-4711")});
             call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{ITEM}")});
             for (const char *token : {"{ITEM}", "{QTY}", "{PRICE}", "{AMOUNT}", "{NOTE}"})
                 call(in_IINSERT_OO_ADD_EXCLUDE, {num(h), str(token)});
             for (const char *token : {"{NET}", "{VAT}", "{TOTAL}"})
                 call(in_IINSERT_OO_ADD_MONEY, {num(h), str(token), dec("0"), num(2)});
         },
         [](int) {
             return std::vector<std::string>{"R-4711", "Item Qty Price Amount\nNet 0.00\nVAT 0.00\nTotal 0.00",
                                             "Acme Ltd Main Street"};
         },
         false, false, false, false},
        // A remark for the first and the third item: the second has none.
        {"remarks", false, remarks,
         [&](InsertOoHandle_t *h, int n) {
             call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{LOGO}"), str(logo.string())});
             call(in_IINSERT_OO_SET_TABLE_MULTI_ROW_MODE, {num(h), str("{CODE}")});
             for (int i = 0; i < n; ++i) {
                 call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{CODE}"), str(ENTRIES[i].code)});
                 call(in_IINSERT_OO_ADD_NUMERIC, {num(h), str("{AMT}"), dec(ENTRIES[i].amount), num(0)});
                 if (i != 1) call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{REM}"), str(i == 0 ? "checked" : "late")});
             }
         },
         [](int n) {
             std::vector<std::string> lines{"K-101 25 checked"};
             if (n == 3) lines.insert(lines.end(), {"K-102 5\nK-103 10 late"});
             return lines;
         },
         false, false},
    };
    const bool sheets_part = GetParam();
    std::erase_if(rows, [&](const Row &r) { return r.sheet != sheets_part; });
    // The templates, made by the suite from the flat files: one run per kind of document.
    Scratch made, filled, saved, refilled, shown;
    std::vector<fs::path> texts, sheets;
    for (const Row &r : rows) {
        const fs::path flat = dir / (std::string(r.name) + (r.sheet ? ".fods" : ".fodt"));
        std::ofstream(flat) << r.flat;
        (r.sheet ? sheets : texts).push_back(flat);
    }
    office_all(dir, "odt", made.path(), texts);
    office_all(dir, "ods", made.path(), sheets);
    // Each template filled with one and with three items.
    auto fill_row = [&](const Row &r, int n, const fs::path &source, const fs::path &target) {
        InsertOoHandle_t *h = create();
        r.add(h, n);
        EXPECT_EQ(fill(h, source.string(), target.string()), 1) << target;
        destroy(h);
        look_at(target, target.stem().string());
    };
    auto ext = [](const Row &r) { return std::string(r.sheet ? ".ods" : ".odt"); };
    std::vector<fs::path> all, three_texts, three_sheets;
    for (const Row &r : rows)
        for (int n : {1, 3}) {
            if (n == 1 && !r.counted) continue;
            const fs::path source = made / (r.name + ext(r)),
                           target = filled / (r.name + std::string("-") + std::to_string(n) + ext(r));
            ASSERT_TRUE(fs::exists(source)) << source;
            fill_row(r, n, source, target);
            all.push_back(target);
            if (n == 3) (r.sheet ? three_sheets : three_texts).push_back(target);
        }
    // The three-item documents saved again by the suite, and filled again.
    office_all(dir, "odt", saved.path(), three_texts);
    office_all(dir, "ods", saved.path(), three_sheets);
    for (const Row &r : rows) {
        const std::string name = r.name + std::string("-3") + ext(r);
        const fs::path again = refilled / (r.name + std::string("-3-again") + ext(r));
        fill_row(r, 3, saved / name, again);
        all.push_back(again);
    }
    // Every document read back by the suite, through its PDF.
    office_all(dir, "pdf", shown.path(), all);
    const char *keep = std::getenv("LUMBA_SNAPSHOT_DIR");
    for (const fs::path &doc : all) {
        const std::string stem = doc.stem().string();
        SCOPED_TRACE(stem);
        const Row &r = *std::find_if(rows.begin(), rows.end(),
                                     [&](const Row &x) { return stem.starts_with(std::string(x.name) + "-"); });
        const int n = stem[std::string(r.name).size() + 1] - '0';
        const fs::path pdf = shown / (stem + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << "the suite did not load " << doc;
        const std::string text = pdf_text(pdf);
        EXPECT_EQ(count(text, "{"), r.left ? 1u : 0u) << text;
        if (r.left) {
            EXPECT_EQ(count(text, r.left), 1u) << text;
        }
        for (int i = 0; i < 3 && r.items; ++i) {
            const std::size_t want = i < n ? 1 : 0;
            EXPECT_EQ(count(text, ITEMS[i].name), want) << ITEMS[i].name << " in " << text;
            EXPECT_EQ(count(text, ITEMS[i].price), want) << ITEMS[i].price << " in " << text;
            if (r.amounts && n > 1) {
                EXPECT_EQ(count(text, ITEMS[i].amount), want) << ITEMS[i].amount << " in " << text;
            }
        }
        for (const std::string &s : r.shown(n)) EXPECT_EQ(count(text, s), 1u) << s << " in " << text;
        EXPECT_EQ(count(text, "Outside the print range"), 0u) << text;
        const Page page = first_page(pdf, shown / (stem + ".ppm"));
        if (!r.sheet) logo_above_its_line(page, stem);
        // Grey, plain, grey: a band for each odd item.
        if (r.striped) {
            EXPECT_EQ(page.grey_bands(), (n + 1) / 2);
        }
        if (keep && *keep)
            run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r60", "-dFirstPage=1",
                 "-dLastPage=1", "-sOutputFile=" + (fs::path(keep) / (stem + ".png")).string(), pdf.string()});
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfficeReadBack, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Sheets" : "Texts"; });

// The styles a fill makes take no name the other part holds, whatever the family: the suite keeps
// one number format of a name for the whole document (styles.xml's), so a body note whose amount
// format took a name of the header's showed its amounts in the header's format, and a header note
// made the body's own cells show its amounts' format. Each case's template holds a style of a name
// the fill would make in one part (written there by hand or by a fill before) and a note in the
// other; the filled document defines each name in one part, once, and the suite shows every
// amount in its own format.
const std::string DATA_NS = " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"";

// styles.xml with the page of PAGE, the given automatic styles and the page header.
std::string header_styles(const std::string &automatic, const std::string &header)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS + DATA_NS +
           " office:version=\"1.2\"><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\" "
           "style:class=\"text\"/><style:style style:name=\"Header\" style:family=\"paragraph\" "
           "style:parent-style-name=\"Standard\" style:class=\"extra\"/></office:styles><office:automatic-styles>" +
           PAGE + automatic +
           "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" "
           "style:page-layout-name=\"pm1\"><style:header>" +
           header + "</style:header></style:master-page></office:master-styles></office:document-styles>\n";
}

// A one-row table named name of a label and a number cell of style cell (value 2.7).
std::string number_table(const char *name, const char *table_style, const char *label, const char *cell)
{
    return std::string("<table:table table:name=\"") + name + "\"" +
           (table_style ? std::string(" table:style-name=\"") + table_style + "\"" : "") +
           "><table:table-column table:number-columns-repeated=\"2\"/><table:table-row><table:table-cell "
           "office:value-type=\"string\"><text:p>" +
           label + "</text:p></table:table-cell><table:table-cell table:style-name=\"" + cell +
           "\" office:value-type=\"float\" office:value=\"2.7\"><text:p>2.7</text:p></table:table-cell>"
           "</table:table-row></table:table>";
}

// The style names a part defines, with the times each is.
std::map<std::string, int> defined_names(const std::string &xml)
{
    std::map<std::string, int> defined;
    for (std::size_t at = xml.find(" style:name=\""); at != std::string::npos; at = xml.find(" style:name=\"", at + 1))
        ++defined[xml.substr(at + 13, xml.find('"', at + 13) - at - 13)];
    return defined;
}

TEST_F(OdfFill, StylesTheFillMakesTakeNoNameTheOtherPartHolds)
{
    const std::string zero_decimals = "<number:number-style style:name=\"OSKA_5f_N4\"><number:number "
                                      "number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
                                      "</number:number-style>";
    const std::string head_note = "<text:p text:style-name=\"MP3\">{H}</text:p>";
    const std::string centred = "<style:style style:name=\"MP3\" style:family=\"paragraph\" "
                                "style:parent-style-name=\"Header\"><style:paragraph-properties "
                                "fo:text-align=\"center\"/></style:style>";
    struct Case {
        const char *name;
        std::string styles_automatic, header;  // styles.xml's
        std::string content_automatic, body;   // content.xml's, beside P3 and the body note {N}
        int rounds;                            // 2: the header's note {H} filled first, the body's after
        bool body_note, head_note;
        std::string body_cells, head_cells;  // the parts' tables' cells as the reader sees them
        std::vector<const char *> shown;     // lines of the page, as the suite lays it out
    };
    // The body note's amount table: its styles and those of its runs and amounts named past the
    // namesakes the header holds (number 3 is P3's).
    auto body = [](const char *table, const char *tbl, const char *n) {
        const std::string s = std::string("OSKA_5f_TBL") + tbl;
        return "table " + std::string(table) + " " + s + "\n" + s + ".A1 string -|P3:Rent [OSKA_B" + n + ":due]\n" + s +
               ".B1 float 1250.00|OSKA_AMT" + n + ":1,250.00\n" + s + ".A1 string -|P3:\n" + s +
               ".B1 string -|OSKA_AMT" + n + ":\n";
    };
    auto head = [](const char *table, const char *tbl, const char *n) {
        const std::string s = std::string("OSKA_5f_TBL") + tbl;
        return "table " + std::string(table) + " " + s + "\n" + s + ".A1 string -|MP3:Fee\n" + s +
               ".B1 float 7.50|OSKA_AMT" + n + ":7.50\n" + s + ".A1 string -|MP3:\n" + s + ".B1 string -|OSKA_AMT" + n +
               ":\n";
    };
    const std::vector<Case> cases{
        {"paragraph",
         centred + "<style:style style:name=\"OSKA_AMT3\" style:family=\"paragraph\" "
                   "style:parent-style-name=\"Header\"/>",
         "<text:p text:style-name=\"OSKA_AMT3\">Head line</text:p>",
         "",
         "",
         1,
         true,
         false,
         body("OSKA_00000001TBL", "", "4"),
         "",
         {"Head line", "Rent due 1,250.00"}},
        {"run",
         "<style:style style:name=\"OSKA_B3\" style:family=\"text\"><style:text-properties "
         "fo:font-style=\"italic\"/></style:style>",
         "<text:p text:style-name=\"Header\">Head <text:span text:style-name=\"OSKA_B3\">line</text:span></text:p>",
         "",
         "",
         1,
         true,
         false,
         body("OSKA_00000001TBL", "", "4"),
         "",
         {"Head line", "Rent due 1,250.00"}},
        {"table",
         "<style:style style:name=\"OSKA_5f_TBL\" style:family=\"table\"><style:table-properties "
         "style:width=\"8cm\" table:align=\"left\"/></style:style>",
         number_table("H", "OSKA_5f_TBL", "Head", "Default"),
         "",
         "",
         1,
         true,
         false,
         body("OSKA_00000001TBL", "_2", "3"),
         "table H OSKA_5f_TBL\n string -|:Head\nDefault float 2.7|:2.7\n",
         {"Head 2.7", "Rent due 1,250.00"}},
        // The suite showed the body's amount as "1250" in the header's format.
        {"number",
         zero_decimals + "<style:style style:name=\"H.B1\" style:family=\"table-cell\" "
                         "style:data-style-name=\"OSKA_5f_N4\"/>",
         number_table("H", nullptr, "Head", "H.B1"),
         "",
         "",
         1,
         true,
         false,
         body("OSKA_00000001TBL", "_2", "3"),
         "table H \n string -|:Head\nH.B1 float 2.7|:2.7\n",
         {"Head 3", "Rent due 1,250.00"}},
        {"header-first",
         centred,
         head_note,
         "",
         "",
         2,
         true,
         true,
         body("OSKA_00000002TBL", "_2", "4"),
         head("OSKA_00000001TBL", "", "3"),
         {"Fee 7.50", "Rent due 1,250.00"}},
        {"header-same-fill",
         centred,
         head_note,
         "",
         "",
         1,
         true,
         true,
         body("OSKA_00000001TBL", "", "3"),
         head("OSKA_00000002TBL", "_2", "4"),
         {"Fee 7.50", "Rent due 1,250.00"}},
        // The suite showed the body's own number as "2.70" in the header note's format.
        {"content-holds",
         centred,
         head_note,
         zero_decimals + "<style:style style:name=\"B.B1\" style:family=\"table-cell\" "
                         "style:data-style-name=\"OSKA_5f_N4\"/>",
         number_table("B", nullptr, "Kept", "B.B1"),
         1,
         false,
         true,
         "table B \n string -|:Kept\nB.B1 float 2.7|:2.7\n",
         head("OSKA_00000001TBL", "_2", "3"),
         {"Fee 7.50", "Kept 3"}},
    };
    const std::string p3 = "<style:style style:name=\"P3\" style:family=\"paragraph\" "
                           "style:parent-style-name=\"Standard\"><style:text-properties fo:color=\"#ff0000\"/>"
                           "</style:style>";
    Scratch filled, shown;
    std::vector<fs::path> all;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml =
            suite_content("<office:automatic-styles>" + p3 + c.content_automatic + "</office:automatic-styles>",
                          c.body + (c.body_note ? "<text:p text:style-name=\"P3\">{N}</text:p>" : ""));
        xml.insert(xml.find(" office:version="), DATA_NS);
        const fs::path content = dir / (std::string(c.name) + ".content.xml"),
                       styles = dir / (std::string(c.name) + ".styles.xml"),
                       source = dir / (c.name + std::string(".odt")), target = filled / (c.name + std::string(".odt"));
        std::ofstream(content) << xml;
        std::ofstream(styles) << header_styles(c.styles_automatic, c.header);
        make_template(source, {"content.xml=@" + content.string(), "styles.xml=@" + styles.string()});
        auto add_body = [&](InsertOoHandle_t *h) {
            if (c.body_note)
                call(in_IINSERT_OO_ADD_NOTE,
                     {num(h), str("{N}"), str(note(para("Rent <b>due</b>") + amount("1250"))), num(1), num(0)});
        };
        auto add_head = [&](InsertOoHandle_t *h) {
            if (c.head_note)
                call(in_IINSERT_OO_ADD_NOTE,
                     {num(h), str("{H}"), str(note(para("Fee") + amount("7.5"))), num(1), num(0)});
        };
        InsertOoHandle_t *h = create();
        add_head(h);
        if (c.rounds == 2) {
            const fs::path first = dir / (c.name + std::string(".first.odt"));
            EXPECT_EQ(fill(h, source.string(), first.string()), 1);
            h = create();
            add_body(h);
            EXPECT_EQ(fill(h, first.string(), target.string()), 1);
        } else {
            add_body(h);
            EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        }
        look_at(target, std::string("names-") + c.name);
        const auto seen = checks({{"package", target.string()},
                                  {"part", target.string(), "content.xml"},
                                  {"part", target.string(), "styles.xml"},
                                  {"cells", target.string(), "content.xml"},
                                  {"cells", target.string(), "styles.xml"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        // Every OSKA_ name is defined once in one part (the master page shares the name Standard with a
        // paragraph style: another family).
        const auto in_content = defined_names(seen[1]), in_styles = defined_names(seen[2]);
        for (const auto *names : {&in_content, &in_styles})
            for (const auto &[name, times] : *names)
                if (name.starts_with("OSKA_")) {
                    EXPECT_EQ(times, 1) << name;
                    EXPECT_FALSE(in_content.count(name) && in_styles.count(name)) << name << " in both parts";
                }
        EXPECT_EQ(seen[3], c.body_cells);
        EXPECT_EQ(seen[4], c.head_cells);
        all.push_back(target);
        EXPECT_TRUE(Warnings::shown().empty());
    }
    // What the suite shows of each.
    office_all(dir, "pdf", shown.path(), all);
    const char *keep = std::getenv("LUMBA_SNAPSHOT_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = shown / (c.name + std::string(".pdf"));
        ASSERT_TRUE(fs::exists(pdf)) << "the suite did not load " << c.name;
        const std::string text = "\n" + pdf_text(pdf);
        for (const char *line : c.shown)
            EXPECT_EQ(count(text, std::string("\n") + line + "\n"), 1u) << line << " in " << text;
        if (keep && *keep)
            run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r60", "-dFirstPage=1",
                 "-dLastPage=1",
                 "-sOutputFile=" + (fs::path(keep) / (std::string("names-") + c.name + ".png")).string(),
                 pdf.string()});
    }
}

// A sheet's styled number cell takes a format of its own, named past every generated name of both
// parts: the suite keeps one number format of a name for the whole document, styles.xml's, and a
// common format OSKA_NUM1 there (written by hand, or by a fill before) made the filled cell show
// its amount in that format. The name is read as the suite reads it, however the attribute is
// written: with blanks around "=" it was not, and the amount showed as "-1235 pcs".
TEST_F(OdfFill, ASheetCellsFormatTakesNoNameStylesXmlHolds)
{
    const std::string content_xml = suite_content(
        "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\" style:data-style-name=\"N2\"/>" +
            TWO_DECIMALS + "</office:automatic-styles>",
        "<table:table table:name=\"Sheet1\"><table:table-column table:number-columns-repeated=\"2\"/>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"ce1\" office:value-type=\"string\"><text:p>{A}</text:p>"
        "</table:table-cell></table:table-row><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>b</text:p></table:table-cell><table:table-cell table:style-name=\"Whole\" "
        "office:value-type=\"float\" office:value=\"2.7\"><text:p>2.7</text:p></table:table-cell>"
        "</table:table-row></table:table>",
        "spreadsheet");
    const char *const spellings[] = {"style:name=\"OSKA_NUM1\"", "style:name = \"OSKA_NUM1\"", "style:name='OSKA_NUM1'",
                                     "style:name\n=\t'OSKA_NUM1'"};
    std::vector<fs::path> targets;
    for (const char *spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::string n = std::to_string(targets.size());
        const std::string whole = std::string("<number:number-style ") + spelling +
                                  "><number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
                                  "<number:text> pcs</number:text></number:number-style>";
        const fs::path content = dir / "sheet.content.xml", styles = dir / "sheet.styles.xml",
                       source = dir / ("sheet" + n + ".ods"), target = dir / ("filled" + n + ".ods");
        std::string xml = content_xml;
        xml.insert(xml.find(" office:version="), DATA_NS);
        std::ofstream(content) << xml;
        std::ofstream(styles)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " << NS << DATA_NS
            << " office:version=\"1.2\"><office:styles>" << whole
            << "<style:style style:name=\"Default\" style:family=\"table-cell\"/><style:style "
               "style:name=\"Whole\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
               "style:data-style-name=\"OSKA_NUM1\"/></office:styles><office:automatic-styles><style:page-layout "
               "style:name=\"pm1\"/></office:automatic-styles><office:master-styles><style:master-page "
               "style:name=\"Default\" style:page-layout-name=\"pm1\"/></office:master-styles>"
               "</office:document-styles>\n";
        make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet",
                               "content.xml=@" + content.string(), "styles.xml=@" + styles.string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{A}"), dec("-1234.5"), num(2), str("mtag_neg")});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "names-sheet" + n);
        const auto seen = checks({{"package", target.string()},
                                  {"part", target.string(), "content.xml"},
                                  {"part", target.string(), "styles.xml"}});
        EXPECT_NE(seen[0].find("xmllint: ok\nfile: OpenDocument Spreadsheet\n"), std::string::npos) << seen[0];
        const auto in_content = defined_names(seen[1]), in_styles = defined_names(seen[2]);
        EXPECT_TRUE(in_content.count("OSKA_NUM2") && in_content.count("OSKA_CELL2")) << seen[1];
        for (const auto &[name, times] : in_content) EXPECT_FALSE(in_styles.count(name)) << name << " in both parts";
        EXPECT_TRUE(Warnings::shown().empty()) << Warnings::shown().front();
        targets.push_back(target);
    }
    // What the suite shows: the filled amount in its own cell's format, the common one's cell in its.
    Scratch shown;
    office_all(dir, "pdf", shown.path(), targets);
    for (const fs::path &target : targets) {
        const fs::path pdf = shown / (target.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << "the suite did not load " << target;
        const std::string text = "\n" + pdf_text(pdf);
        for (const char *line : {"a -1,234.50", "b 3 pcs"})
            EXPECT_EQ(count(text, std::string("\n") + line + "\n"), 1u) << line << " in " << text;
        if (const char *keep = std::getenv("LUMBA_SNAPSHOT_DIR"); keep && *keep)
            run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r60", "-dFirstPage=1",
                 "-dLastPage=1",
                 "-sOutputFile=" + (fs::path(keep) / ("names-" + target.stem().string() + ".png")).string(),
                 pdf.string()});
    }
}
}  // namespace
