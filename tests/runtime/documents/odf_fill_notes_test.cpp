// Notes filled in-process: a note replaces its paragraph (its amounts in tables, its block tags, the
// spans it splits), the note styles are made once per style, notes in table cells, and tokens
// that are no tokens.
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"
#include "odf_fixture.h"
#include "odf_insert.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using namespace lumba_test::args;

std::string block(const char *name, bool start)
{
    return std::string("<tag name=\"") + name + "\" start=\"" + (start ? "true" : "false") + "\"></tag>";
}

// content.xml with the paragraph styles P3 and P20 and the span style T5 for the note tests.
std::string note_content(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + NS +
           " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"><office:automatic-styles>"
           "<style:style style:name=\"P3\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
           "<style:paragraph-properties fo:text-align=\"justify\"/><style:text-properties fo:font-size=\"11pt\"/>"
           "</style:style><style:style style:name=\"P20\" style:family=\"paragraph\"><style:paragraph-properties/>"
           "<style:text-properties/></style:style><style:style style:name=\"T5\" style:family=\"text\">"
           "<style:text-properties fo:color=\"#ff0000\"/></style:style></office:automatic-styles><office:body>"
           "<office:text>" +
           body + "</office:text></office:body></office:document-content>\n";
}

struct NoteCase {
    const char *what;
    std::string body;
    std::string text;
    int amount_flag;
    const char *paras;       // the paragraphs as the reader sees them, or the message the run stops with
    const char *cells = "";  // the amount tables' cells
    bool stops = false;
    int paragraph_flag = 0;
    const char *tag = nullptr;
};

TEST_F(OdfFill, NotesReplaceTheirParagraph)
{
    const char *const P3 = "<text:p text:style-name=\"P3\">{N}</text:p>";
    const NoteCase cases[] = {
        {"a two-paragraph note", P3, note(para("First") + para("Second")), 0, "OSKA_STD3|First\nOSKA_STD3|Second\n"},
        {"a paragraph and an amount", P3, note(para("Total") + amount("1234.50")), 0,
         "OSKA_SGL3|Total\nOSKA_AMT3|1,234.50\nOSKA_STD3|\n"},
        // Amounts below 1 are floats too; "nil" is a string under a style without a number format.
        {"paragraphs and amounts in a table", P3,
         note(para("Total") + amount("1234.50") + para("Small") + amount("0.40") + para("Off") + amount("-0.96") +
              para("None") + amount("0") + para("Less") + amount("-12")),
         1,
         "P3|Total\nOSKA_AMT3|1,234.50\nP3|Small\nOSKA_AMT3|0.40\nP3|Off\nOSKA_AMT3|-0.96\nP3|None\n"
         "OSKA_AMT3|nil\nP3|Less\nOSKA_AMT3|-12.00\nP3|\nOSKA_AMT3|\n",
         "table OSKA_00000001TBL OSKA_5f_TBL\n"
         "OSKA_5f_TBL.A1 string -|P3:Total\nOSKA_5f_TBL.B1 float 1234.50|OSKA_AMT3:1,234.50\n"
         "OSKA_5f_TBL.A1 string -|P3:Small\nOSKA_5f_TBL.B1 float 0.40|OSKA_AMT3:0.40\n"
         "OSKA_5f_TBL.A1 string -|P3:Off\nOSKA_5f_TBL.B1 float -0.96|OSKA_AMT3:-0.96\n"
         "OSKA_5f_TBL.A1 string -|P3:None\nOSKA_5f_TBL.A1 string -|OSKA_AMT3:nil\n"
         "OSKA_5f_TBL.A1 string -|P3:Less\nOSKA_5f_TBL.B1 float -12.00|OSKA_AMT3:-12.00\n"
         "OSKA_5f_TBL.A1 string -|P3:\nOSKA_5f_TBL.B1 string -|OSKA_AMT3:\n"},
        {"the paragraph flag drops the cells' bottom padding", P3, note(para("Total") + amount("-7")), 1,
         "P3|Total\nOSKA_AMT3|-7.00\n",
         "table OSKA_00000001TBL OSKA_5f_TBL\nOSKA_5f_TBL.A1.L string -|P3:Total\n"
         "OSKA_5f_TBL.B1.L float -7.00|OSKA_AMT3:-7.00\n",
         false, 1},
        {"an amount before any included paragraph gets its own row", P3,
         note(para("Out") + block("T1", true) + amount("5") + para("In") + block("T1", false)), 1,
         "P3|\nOSKA_AMT3|5.00\nP3|In\nOSKA_AMT3|\n",
         "table OSKA_00000001TBL OSKA_5f_TBL\nOSKA_5f_TBL.A1 string -|P3:\nOSKA_5f_TBL.B1 float 5.00|OSKA_AMT3:5.00\n"
         "OSKA_5f_TBL.A1 string -|P3:In\nOSKA_5f_TBL.B1 string -|OSKA_AMT3:\n",
         false, 0, "T1"},
        {"three blanks in a bold run", P3, note(para("a<b>x   y</b>z &amp; &lt;<i>i</i>")), 0,
         "OSKA_STD3|a[OSKA_B3:x <s2>y]z & <[OSKA_I3:i]\n"},
        {"control characters are dropped, tabs and line feeds kept", P3, note(para("a\x01\tb\nc")), 0,
         "OSKA_STD3|a<text:tab>b<text:line-break>c\n"},
        {"a plain-text note's lines end in LF, CR LF or CR alike", P3,
         "One\nTwo\r\nThree\rFour\r\n\r\nNext\r\rLast\n\nEnd", 0,
         "OSKA_STD3|One<text:line-break>Two<text:line-break>Three<text:line-break>Four\nOSKA_STD3|Next\n"
         "OSKA_STD3|Last\nOSKA_STD3|End\n"},
        {"a token mid-paragraph makes three paragraphs", "<text:p text:style-name=\"P3\">Before {N} after</text:p>",
         note(para("Note")), 0, "P3|Before \nOSKA_STD3|Note\nP3| after\n"},
        {"the block-tag filter keeps what lies between the tags", P3,
         note(para("Pre") + block("T1", true) + para("In") + block("T1", false) + para("Post")), 0, "OSKA_STD3|In\n",
         "", false, 0, "T1"},
        {"a block tag the note lacks keeps everything", P3, note(para("All")), 0, "OSKA_STD3|All\n", "", false, 0,
         "T9"},
        {"a token inside a span splits the span into the paragraphs around",
         "<text:p text:style-name=\"P3\">A <text:span text:style-name=\"T5\">b {N} c</text:span> d</text:p>",
         note(para("Note")), 0, "P3|A [T5:b ]\nOSKA_STD3|Note\nP3|[T5: c] d\n"},
        {"a paragraph converting to more than the budget stops", P3, note(para(std::string(8100, 'x'))), 0,
         "cdata buffer overflow", "", true},
        {"a hidden paragraph stops", P3, note(para("Seen") + para("Hidden", "H")), 0,
         "Unexpected note type 4 in note_xsl_oo", "", true},
        {"a note that does not read stops with the reader's text", P3, note(para("Seen") + para("a & b")), 0,
         "Unexpected ampersand", "", true},
    };
    int n = 0;
    for (const NoteCase &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path part = dir / ("n" + std::to_string(n) + ".content.xml");
        std::ofstream(part) << note_content(c.body);
        const fs::path source = dir / ("n" + std::to_string(n) + ".odt");
        make_template(source, {"content.xml=@" + part.string()});
        InsertOoHandle_t *h = create();
        if (c.tag)
            call(in_IINSERT_OO_ADD_NOTE,
                 {num(h), str("{N}"), str(c.text), num(c.amount_flag), num(c.paragraph_flag), str(c.tag)});
        else
            call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(c.text), num(c.amount_flag), num(c.paragraph_flag)});
        const fs::path target = dir / ("o" + std::to_string(n++) + ".odt");
        if (c.stops) {
            EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }), c.paras);
            EXPECT_FALSE(fs::exists(target));
            continue;
        }
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "note-" + std::to_string(n));
        std::vector<std::vector<std::string>> commands{{"package", target.string()},
                                                       {"paras", target.string(), "content.xml"}};
        if (c.amount_flag) commands.push_back({"cells", target.string(), "content.xml"});
        const auto seen = checks(commands);
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], c.paras);
        if (c.amount_flag) {
            EXPECT_EQ(seen[2], c.cells);
        }
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

TEST_F(OdfFill, NoteStylesAreGeneratedOncePerStyle)
{
    // Two notes in P3 paragraphs share one style set; P20 and the common style Text_20_body get
    // sets of their own, the latter deriving from it. A second token in a note's paragraph is
    // still filled, and each amount table gets its own name.
    const std::string body = "<text:p text:style-name=\"P3\">{N} and {X}</text:p><text:p text:style-name=\"P3\">{M}"
                             "</text:p><text:p text:style-name=\"P20\">{N}</text:p>"
                             "<text:p text:style-name=\"Text_20_body\">{M}</text:p>";
    const fs::path part = dir / "content.xml";
    std::ofstream(part) << note_content(body);
    const fs::path source = dir / "t.odt";
    make_template(source, {"content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Plain"))), num(0)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{M}"), str(note(para("Sum") + amount("12"))), num(1)});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{X}"), str("x")});
    const fs::path target = dir / "o.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "note-styles");
    EXPECT_EQ(check({"package", target.string()}), conformant(TEMPLATE_NAMES));
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}),
              "OSKA_STD3|Plain\nP3| and x\nP3|Sum\nOSKA_AMT3|12.00\nP3|\nOSKA_AMT3|\nOSKA_STD20|Plain\n"
              "Text_20_body|Sum\nOSKA_AMT21|12.00\nText_20_body|\nOSKA_AMT21|\n");
    // The note reader adds an empty paragraph behind a last amount.
    EXPECT_EQ(check({"tables", target.string(), "content.xml"}),
              "table OSKA_00000001TBL\nSum | 12.00\n | \ntable OSKA_00000002TBL\nSum | 12.00\n | \n");
    for (const char *name :
         {"OSKA_STD3", "OSKA_SGL3", "OSKA_AMT3", "OSKA_B3", "OSKA_I3", "OSKA_U3", "OSKA_BI3", "OSKA_BU3", "OSKA_IU3",
          "OSKA_BIU3", "OSKA_STD20", "OSKA_STD21", "OSKA_5f_N4", "OSKA_5f_TBL", "OSKA_5f_TBL.A", "OSKA_5f_TBL.B1.L"})
        EXPECT_EQ(check({"count", target.string(), "content.xml", std::string("style:name=\"") + name + "\""}), "1\n")
            << name;
    EXPECT_EQ(check({"style", target.string(), "content.xml", "OSKA_STD3"}), "parent=Standard;fo:font-size=11pt;\n");
    EXPECT_EQ(check({"style", target.string(), "content.xml", "OSKA_STD21"}), "parent=Text_20_body;\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

// An office suite writes a paragraph whose font size was changed by hand as an automatic style of
// text properties alone, or, with a fill, of graphic and text properties. The note styles copied
// from it get the paragraph properties they lack where the format puts them (after the graphic
// properties, before the text properties) and keep the text properties as they were.
TEST_F(OdfFill, NotesInResizedParagraphs)
{
    const std::string loext = "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\"";
    const std::string automatic =
        "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\" "
        "style:parent-style-name=\"Standard\"><style:text-properties fo:font-size=\"15pt\" "
        "style:font-size-asian=\"15pt\"/></style:style><style:style " +
        loext +
        " style:name=\"P2\" style:family=\"paragraph\"><loext:graphic-properties draw:fill=\"solid\"/>"
        "<style:text-properties fo:font-size=\"9pt\"/></style:style></office:automatic-styles>";
    const fs::path part = dir / "content.xml";
    std::string xml = suite_content(automatic, "<text:p text:style-name=\"P1\">{N}</text:p>"
                                               "<text:p text:style-name=\"P2\">{M}</text:p>");
    xml.insert(xml.find(" office:version="), " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"");
    std::ofstream(part) << xml;
    const fs::path source = dir / "t.odt";
    make_template(source, {"content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Dear <b>Ann</b>") + amount("12.5"))), num(0)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{M}"), str(note(para("Fee") + amount("3"))), num(1)});
    const fs::path target = dir / "o.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "note-resized");
    const auto seen = checks({{"package", target.string()},
                              {"paras", target.string(), "content.xml"},
                              {"part", target.string(), "content.xml"}});
    EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
    EXPECT_EQ(seen[1], "OSKA_SGL1|Dear [OSKA_B1:Ann]\nOSKA_AMT1|12.50\nOSKA_STD1|\nP2|Fee\nOSKA_AMT2|3.00\nP2|\n"
                       "OSKA_AMT2|\n");
    const std::string text = " style:family=\"paragraph\" style:parent-style-name=\"Standard\">";
    const std::string start = "fo:text-align=\"start\" style:justify-single-word=\"false\"";
    const std::string resized = "<style:text-properties fo:font-size=\"15pt\" style:font-size-asian=\"15pt\"/>";
    for (const std::string &style :
         {"<style:style style:name=\"OSKA_STD1\"" + text + "<style:paragraph-properties " + start + "/>" + resized,
          "<style:style style:name=\"OSKA_SGL1\"" + text + "<style:paragraph-properties " + start + "/>" + resized,
          "<style:style style:name=\"OSKA_AMT1\"" + text +
              "<style:paragraph-properties fo:text-align=\"end\" style:justify-single-word=\"false\" "
              "fo:margin-left=\"0cm\" fo:text-indent=\"0cm\" style:auto-text-indent=\"false\"/>" +
              resized,
          "<style:style " + loext +
              " style:name=\"OSKA_STD2\" style:family=\"paragraph\"><loext:graphic-properties draw:fill=\"solid\"/>"
              "<style:paragraph-properties " +
              start + "/><style:text-properties fo:font-size=\"9pt\"/></style:style>"})
        EXPECT_NE(seen[2].find(style), std::string::npos) << style << "\n" << seen[2];
    EXPECT_TRUE(Warnings::shown().empty());
}

// The mirror of a resized paragraph: a line centred by hand is a style of paragraph properties
// alone, and a note whose token stands in a bold span there takes the span's text properties into
// text properties the copy gains.
TEST_F(OdfFill, NotesInCentredParagraphsTakeTheirSpansLook)
{
    const std::string automatic =
        "<office:automatic-styles><style:style style:name=\"P3\" style:family=\"paragraph\" "
        "style:parent-style-name=\"Standard\"><style:paragraph-properties fo:text-align=\"center\"/>"
        "</style:style><style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style></office:automatic-styles>";
    const fs::path part = dir / "content.xml";
    std::ofstream(part) << suite_content(automatic, "<text:p text:style-name=\"P3\">Dear <text:span "
                                                    "text:style-name=\"T1\">{N}</text:span></text:p>");
    const fs::path source = dir / "t.odt";
    make_template(source, {"content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Ann"))), num(0)});
    const fs::path target = dir / "o.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    const auto seen = checks({{"paras", target.string(), "content.xml"}, {"part", target.string(), "content.xml"}});
    EXPECT_EQ(seen[0], "P3|Dear \nOSKA_STD3|Ann\n");
    const std::string style = "<style:style style:name=\"OSKA_STD3\" style:family=\"paragraph\" "
                              "style:parent-style-name=\"Standard\"><style:paragraph-properties "
                              "fo:text-align=\"start\" style:justify-single-word=\"false\"/><style:text-properties "
                              "fo:font-weight=\"bold\"/></style:style>";
    EXPECT_NE(seen[1].find(style), std::string::npos) << seen[1];
    EXPECT_TRUE(Warnings::shown().empty());
}

// A letter filled in two rounds, the second note's tokens left by the first. The second fill uses
// again the note styles the first made where they are defined as it would define them (a second
// note in P3, the amount tables' styles); where the first fill's styles hold a number with another
// definition (OSKA_STD20, made from the common style Text_20_body, against a note in P20) the new
// set is numbered past them. Amount tables are named past those the document holds. No name is
// defined twice.
// An amount table is named past the amount tables the document holds, however their names are
// written: one in single quotes or with blanks around "=" was passed over, and the new table took
// its name.
TEST_F(OdfFill, AnAmountTableTakesNoNameTheDocumentHolds)
{
    for (const std::string spelled : {"table:name='OSKA_00000001TBL'", "table:name = \"OSKA_00000001TBL\""}) {
        const fs::path part = dir / "content.xml", source = dir / "held.odt", target = dir / "held-out.odt";
        std::ofstream(part) << note_content("<table:table " + spelled +
                                            "><table:table-column/><table:table-row><table:table-cell><text:p>x"
                                            "</text:p></table:table-cell></table:table-row></table:table>"
                                            "<text:p text:style-name=\"P3\">{N}</text:p>");
        make_template(source, {"content.xml=@" + part.string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent") + amount("700"))), num(1)});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1) << spelled;
        const auto seen =
            checks({{"package", target.string()}, {"attrs", target.string(), "content.xml", "table:name"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES)) << spelled;
        EXPECT_EQ(seen[1], "table:table table:name=OSKA_00000001TBL\ntable:table table:name=OSKA_00000002TBL\n")
            << spelled;
    }
}

TEST_F(OdfFill, ALetterFilledTwiceKeepsItsNoteNamesApart)
{
    const fs::path part = dir / "content.xml";
    std::ofstream(part) << note_content("<text:p text:style-name=\"P3\">{N}</text:p>"
                                        "<text:p text:style-name=\"Text_20_body\">{J}</text:p>"
                                        "<text:p text:style-name=\"P3\">{M}</text:p>"
                                        "<text:p text:style-name=\"P20\">{K}</text:p>");
    const fs::path source = dir / "t.odt", first = dir / "first.odt", second = dir / "second.odt";
    make_template(source, {"content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent") + amount("700"))), num(1)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{J}"), str(note(para("<i>Kind</i> regards"))), num(0)});
    EXPECT_EQ(fill(h, source.string(), first.string()), 1);
    InsertOoHandle_t *again = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(again), str("{M}"), str(note(para("Fee") + amount("25"))), num(1)});
    call(in_IINSERT_OO_ADD_NOTE, {num(again), str("{K}"), str(note(para("<b>P.S.</b>"))), num(0)});
    EXPECT_EQ(fill(again, first.string(), second.string()), 1);
    look_at(second, "note-twice");
    const auto seen = checks({{"package", second.string()},
                              {"paras", second.string(), "content.xml"},
                              {"cells", second.string(), "content.xml"},
                              {"part", second.string(), "content.xml"}});
    EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
    EXPECT_EQ(seen[1], "P3|Rent\nOSKA_AMT3|700.00\nP3|\nOSKA_AMT3|\nOSKA_STD20|[OSKA_I20:Kind] regards\n"
                       "P3|Fee\nOSKA_AMT3|25.00\nP3|\nOSKA_AMT3|\nOSKA_STD21|[OSKA_B21:P.S.]\n");
    EXPECT_EQ(seen[2], "table OSKA_00000001TBL OSKA_5f_TBL\n"
                       "OSKA_5f_TBL.A1 string -|P3:Rent\nOSKA_5f_TBL.B1 float 700.00|OSKA_AMT3:700.00\n"
                       "OSKA_5f_TBL.A1 string -|P3:\nOSKA_5f_TBL.B1 string -|OSKA_AMT3:\n"
                       "table OSKA_00000002TBL OSKA_5f_TBL\n"
                       "OSKA_5f_TBL.A1 string -|P3:Fee\nOSKA_5f_TBL.B1 float 25.00|OSKA_AMT3:25.00\n"
                       "OSKA_5f_TBL.A1 string -|P3:\nOSKA_5f_TBL.B1 string -|OSKA_AMT3:\n");
    // Every style name is defined once.
    const std::string &xml = seen[3];
    std::map<std::string, int> defined;
    for (std::size_t at = xml.find(" style:name=\""); at != std::string::npos; at = xml.find(" style:name=\"", at + 1))
        ++defined[xml.substr(at + 13, xml.find('"', at + 13) - at - 13)];
    for (const auto &[name, times] : defined) EXPECT_EQ(times, 1) << name;
    for (const char *name : {"OSKA_STD3", "OSKA_BIU3", "OSKA_STD20", "OSKA_I20", "OSKA_STD21", "OSKA_BIU21",
                             "OSKA_5f_N4", "OSKA_5f_TBL", "OSKA_5f_TBL.B1.L"})
        EXPECT_EQ(defined[name], 1) << name;
    // The second fill's set for P20 is a copy of P20, not of the first fill's OSKA_STD20.
    EXPECT_NE(xml.find("<style:style style:name=\"OSKA_STD21\" style:family=\"paragraph\"><style:paragraph-properties "
                       "fo:text-align=\"start\""),
              std::string::npos)
        << xml;

    // The amount tables' styles, whose names hold no number, carry one past a namesake defined
    // otherwise.
    std::string other = note_content("<text:p text:style-name=\"P3\">{M}</text:p>");
    other.insert(other.find("</office:automatic-styles>"),
                 "<style:style style:name=\"OSKA_5f_TBL.B1\" style:family=\"table-cell\"/>");
    std::ofstream(part) << other;
    const fs::path clash = dir / "clash.odt", third = dir / "third.odt";
    make_template(clash, {"content.xml=@" + part.string()});
    EXPECT_EQ(fill(again, clash.string(), third.string()), 1);
    const auto filled = checks({{"cells", third.string(), "content.xml"},
                                {"cellstyle", third.string(), "content.xml", "OSKA_5f_TBL_2.B1"},
                                {"count", third.string(), "content.xml", "style:name=\"OSKA_5f_TBL.B1\""}});
    EXPECT_EQ(filled[0], "table OSKA_00000001TBL OSKA_5f_TBL_2\n"
                         "OSKA_5f_TBL_2.A1 string -|P3:Fee\nOSKA_5f_TBL_2.B1 float 25.00|OSKA_AMT3:25.00\n"
                         "OSKA_5f_TBL_2.A1 string -|P3:\nOSKA_5f_TBL_2.B1 string -|OSKA_AMT3:\n");
    EXPECT_EQ(filled[1], "family=table-cell;parent=;format=OSKA_5f_N4_2;\n"
                         "OSKA_5f_N4_2 number:number-style: number:number number:decimal-places=2;number:grouping=true;"
                         "number:min-integer-digits=1;\n");
    EXPECT_EQ(filled[2], "1\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

TEST_F(OdfFill, NotesInTableCells)
{
    const fs::path part = dir / "content.xml";
    std::ofstream(part) << note_content(table({"<text:p text:style-name=\"P3\">{N}</text:p>|{X}"}));
    const fs::path source = dir / "t.odt";
    make_template(source, {"content.xml=@" + part.string()});
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("First") + para("<u>Second</u>"))), num(0)});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{X}"), str("x")});
    const fs::path target = dir / "o.odt";
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "note-in-table");
    EXPECT_EQ(check({"package", target.string()}), conformant(TEMPLATE_NAMES));
    EXPECT_EQ(check({"tables", target.string(), "content.xml"}), "table T\nFirst/[OSKA_U3:Second] | x\n");
    EXPECT_EQ(check({"paras", target.string(), "content.xml"}), "OSKA_STD3|First\nOSKA_STD3|[OSKA_U3:Second]\n|x\n");
}

// In a table a value may bring a token: a single value fills every place of its token, those that
// values brought too. A styled value bringing a note's token had its text node freed with the
// paragraph the note replaced while its style was still to be made: the run ended in "Program
// assertion failed in odf_styles@164" (a freed node read). The note replaces the paragraph as
// anywhere, and what stays of the value's text around it keeps the value's look.
TEST_F(OdfFill, ANoteInAStyledValuesTextKeepsItsLook)
{
    const std::string P3 = "<text:p text:style-name=\"P3\">";
    brought_cases(
        {
            {"a value alone in its paragraph", table({P3 + "{A}</text:p>", P3 + "{N}</text:p>"}), "Dear {N} x",
             "OSKA_TEXT1|Dear \nOSKA_STD3|Rent\nOSKA_TEXT1| x\nOSKA_STD3|Rent\n"},
            {"a value amid text", table({P3 + "To {A}!</text:p>", P3 + "{N}</text:p>"}), "Dear {N} x",
             "P3|To [OSKA_TEXT1:Dear ]\nOSKA_STD3|Rent\nP3|[OSKA_TEXT1: x]!\nOSKA_STD3|Rent\n"},
            {"a value that is the token alone", table({P3 + "{A}</text:p>", P3 + "{N}</text:p>"}), "{N}",
             "OSKA_STD3|Rent\nOSKA_STD3|Rent\n"},
            {"a sheet", table({"{A}", "{N}"}), "Dear {N} x",
             "|[OSKA_TEXT1:Dear ]\nOSKA_STD0|Rent\n|[OSKA_TEXT1: x]\nOSKA_STD0|Rent\n", true},
            {"multi-row mode", table({P3 + "{A}</text:p>|" + P3 + "{N}</text:p>"}), "Dear {N} x",
             "OSKA_TEXT1|Dear \nOSKA_STD3|Rent\nOSKA_TEXT1| x\nOSKA_STD3|Rent\nOSKA_TEXT2|Then \nOSKA_STD3|Rent\n"
             "OSKA_TEXT2| y\nOSKA_STD3|Rent\n",
             false, true},
        },
        note_content, "{N}",
        [&](InsertOoHandle_t *h) {
            call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent"))), num(0)});
        },
        "note-in-value-");
}

// A value may hold its own token: what a value put in is left as it is, in a table too, where a
// single value otherwise fills every place of its token the rows still hold. A note, a picture or
// a styled value that then divides the value's text node made new nodes of its parts, which the
// rebuild took for template text: the value went into its own text again ("qq{A}"), or not,
// as the divided node's storage happened to be given to a part. The parts are the value's text.
TEST_F(OdfFill, AValuesOwnTokenStaysWhereAnotherValueDividesItsText)
{
    const fs::path png = picture(dir / "red.png", "20x10", "PNG");
    const std::string P3 = "<text:p text:style-name=\"P3\">";
    const struct {
        const char *what;
        std::string cell;
        const char *paras;
    } cases[] = {
        {"a note", P3 + "{A} {N} z</text:p>", "P3|q{A} \nOSKA_STD3|Rent\nP3| z\n|xq{A}\n"},
        {"a picture amid text", P3 + "{A}{P} z</text:p>", "P3|q{A}<draw:frame><draw:image> z\n|xq{A}\n"},
        {"a styled value", P3 + "{A} {B} z</text:p>", "P3|q{A} [OSKA_TEXT1:bee] z\n|xq{A}\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The second row's {A} is the template's: it takes the value.
        const fs::path source = part_template(dir, "d" + std::to_string(n) + ".odt",
                                              note_content(table({c.cell, "x{A}"})), false),
                       target = dir / ("e" + std::to_string(n++) + ".odt");
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{A}"), str("q{A}")});
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent"))), num(0)});
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{B}"), str("bee"), str("mtag_bold")});
        EXPECT_EQ(abort_text([&] { EXPECT_EQ(fill(h, source.string(), target.string()), 1); }), "");
        const auto seen = checks({{"package", target.string()}, {"paras", target.string(), "content.xml"}});
        EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.paras);
    }
}

// A note replaces the paragraph holding its token: a token in a link, or in a span inside a link or
// another span, has no paragraph of its own to take, and the note is refused with a warning, the
// paragraph left as it was. The span around the token was divided before the paragraph was looked
// at, and the token's text node kept its whole text: the refused note wrote "x " + "x {N} y" + " y".
TEST_F(OdfFill, ANoteTheParagraphCannotTakeLeavesItAsItWas)
{
    const std::string link = "<text:a xlink:type=\"simple\" xlink:href=\"http://example.com/\">";
    const struct {
        const char *what;
        std::string body;
        const char *paras;
    } cases[] = {
        {"a span in a link", "A " + link + "<text:span text:style-name=\"T5\">x {N} y</text:span></text:a> d",
         "P3|A <text:a>[T5:x {N} y] d\n"},
        {"a span in a span",
         "A <text:span text:style-name=\"T5\">b <text:span text:style-name=\"T5\">x {N} y</text:span> c</text:span>",
         "P3|A [T5:b [T5:x {N} y] c]\n"},
        {"the token alone in a span in a link", link + "<text:span text:style-name=\"T5\">{N}</text:span></text:a>",
         "P3|<text:a>[T5:{N}]\n"},
        {"a link", "A " + link + "x {N} y</text:a> d", "P3|A <text:a>x {N} y d\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = part_template(
                           dir, "l" + std::to_string(n) + ".odt",
                           note_content("<text:p text:style-name=\"P3\">" + c.body + "</text:p><text:p>After</text:p>"),
                           false),
                       target = dir / ("m" + std::to_string(n++) + ".odt");
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent"))), num(0)});
        Warnings::shown().clear();
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        const auto seen = checks({{"package", target.string()}, {"paras", target.string(), "content.xml"}});
        EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.paras + std::string("|After\n"));
        EXPECT_EQ(Warnings::shown(),
                  std::vector<std::string>{
                      "Unable to insert Note; Unexpected content found within paragraph preceding Note insertion tag"});
    }
}

// A note with amounts (the default amount flag) makes its amount table only where a table can
// stand: in a styled paragraph of the body, a section or a text frame. A list item, its header and
// a comment hold paragraphs and lists alone, and a text box of the drawing layer shows no table: the
// office suite dropped the table there, the note with it; a paragraph without a style (in a drawn shape, a text box of
// the drawing layer, a sheet cell) ended the run in an assertion or "Must have a paragraph name when inserting a Note".
// There the amounts are paragraphs of their own, as with the amount flag clear, in styles derived from the default
// paragraph style where the paragraph names none.
TEST_F(OdfFill, NotesWhereNoTableCanStandHaveAmountParagraphs)
{
    const std::string N = "<text:p text:style-name=\"P3\">{N}</text:p>";
    const std::string plain = "OSKA_SGL3|Rent\nOSKA_AMT3|700.00\nOSKA_STD3|\n";
    const std::string unstyled = "OSKA_SGL0|Rent\nOSKA_AMT0|700.00\nOSKA_STD0|\n";
    // A frame of the drawing layer (its automatic style derives from no other, as the office suite
    // writes a drawn shape's) and a text frame (its style derives from "Frame").
    const auto box = [](const char *style) {
        return std::string("<draw:frame draw:style-name=\"") + style +
               "\" text:anchor-type=\"paragraph\" svg:width=\"5cm\" svg:height=\"2cm\"><draw:text-box>";
    };
    const std::string frame_styles = "<style:style style:name=\"gr1\" style:family=\"graphic\"/><style:style "
                                     "style:name=\"fr1\" style:family=\"graphic\" style:parent-style-name=\"Frame\"/>";
    const std::string box_end = "</draw:text-box></draw:frame>";
    const struct {
        const char *what;
        std::string body;
        std::string paras;
        const char *tables;
        bool sheet = false;  // the body is a spreadsheet's
    } cases[] = {
        {"a list item", "<text:list><text:list-item>" + N + "</text:list-item></text:list>", plain, ""},
        {"a list's header", "<text:list><text:list-header>" + N + "</text:list-header></text:list>", plain, ""},
        {"a comment", "<text:p text:style-name=\"P20\">Seen<office:annotation>" + N + "</office:annotation></text:p>",
         "P20|Seen<office:annotation><text:p>Rent<text:p>700.00<text:p>\n" + plain, ""},
        {"a text box of the drawing layer",
         "<text:p text:style-name=\"P20\">" + box("gr1") + "<text:p>{N}</text:p>" + box_end + "</text:p>",
         "P20|<draw:frame><draw:text-box><text:p>Rent<text:p>700.00<text:p>\n" + unstyled, ""},
        {"a styled paragraph in a text box of the drawing layer",
         "<text:p text:style-name=\"P20\">" + box("gr1") + N + box_end + "</text:p>",
         "P20|<draw:frame><draw:text-box><text:p>Rent<text:p>700.00<text:p>\n" + plain, ""},
        {"a text box in a group of shapes",
         "<text:p text:style-name=\"P20\"><draw:g>" + box("fr1") + N + box_end + "</draw:g></text:p>",
         "P20|<draw:g><draw:frame><draw:text-box><text:p>Rent<text:p>700.00<text:p>\n" + plain, ""},
        {"a drawn shape",
         "<text:p text:style-name=\"P20\"><draw:custom-shape draw:style-name=\"gr1\" svg:width=\"5cm\" "
         "svg:height=\"2cm\"><text:p>{N}</text:p></draw:custom-shape></text:p>",
         "P20|<draw:custom-shape><text:p>Rent<text:p>700.00<text:p>\n" + unstyled, ""},
        {"a sheet cell", table({"{N}"}), unstyled, "table T\nRent/700.00/\n", true},
        // Where a table stands, the amount table stays.
        {"a text frame", "<text:p text:style-name=\"P20\">" + box("fr1") + N + box_end + "</text:p>",
         "P20|<draw:frame><draw:text-box><table:table><table:table-column><table:table-column><table:table-row>"
         "<table:table-cell><text:p>Rent<table:table-cell><text:p>700.00<table:table-row><table:table-cell><text:p>"
         "<table:table-cell><text:p>\nP3|Rent\nOSKA_AMT3|700.00\nP3|\nOSKA_AMT3|\n",
         "table OSKA_00000001TBL\nRent | 700.00\n | \n"},
        {"a section", "<text:section text:name=\"S\">" + N + "</text:section>",
         "P3|Rent\nOSKA_AMT3|700.00\nP3|\nOSKA_AMT3|\n", "table OSKA_00000001TBL\nRent | 700.00\n | \n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = note_content(c.body);
        xml.insert(xml.find("</office:automatic-styles>"), frame_styles);
        const fs::path source = part_template(dir, "w" + std::to_string(n) + ".odt", xml, c.sheet),
                       target = dir / ("x" + std::to_string(n++) + ".odt");
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent") + amount("700")))});
        EXPECT_EQ(abort_text([&] { EXPECT_EQ(fill(h, source.string(), target.string()), 1); }), "");
        look_at(target, std::string("note-where-") + std::to_string(n));
        const auto seen = checks({{"package", target.string()},
                                  {"paras", target.string(), "content.xml"},
                                  {"tables", target.string(), "content.xml"},
                                  {"style", target.string(), "content.xml", "OSKA_STD0"}});
        EXPECT_NE(seen[0].find("xmllint: ok"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[1], c.paras);
        EXPECT_EQ(seen[2], c.tables);
        // The default paragraph style is no style's parent: the generated ones have none.
        EXPECT_EQ(seen[3], c.paras.ends_with(unstyled) ? "parent=;\n" : "none\n");
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

TEST_F(OdfFill, InvalidTokensStop)
{
    const fs::path source = template_with(dir, "t.odt", "<text:p>{N}</text:p>");
    InsertOoHandle_t *bad = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(bad), str("N}"), str("x")});
    EXPECT_EQ(abort_text([&] { fill(bad, source.string(), (dir / "o.odt").string()); }), "Invalid insertion tag 'N}'");
    EXPECT_FALSE(fs::exists(dir / "o.odt"));
}

}  // namespace
