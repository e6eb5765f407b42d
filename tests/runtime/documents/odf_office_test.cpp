// A letter the office suite itself saved, filled and read back by the office suite: the parts the
// filling leaves as they were (styles.xml, meta.xml, settings.xml) keep the bytes the suite
// compressed them to, and the suite reads the filled letter's text; a note's amounts keep their
// numbers when the suite saves the filled letter again; a price cell the suite formatted as a number
// shows the price filled into it.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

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

}  // namespace
