// Templates as office suites write them, filled in-process: the fonts of styled values in headers
// and footers, and automatic styles that are empty, single or missing; and templates as small
// generators write them, declaring only the namespaces of their own mark-up.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"
#include "odf_fixture.h"
#include "odf_insert.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;
using namespace lumba_test::args;

// A styled value in the header and footer of a template whose styles.xml is as office suites write
// it (font declarations, common styles, automatic styles, master pages), with its declarations
// replaced by decls (or as written): the fonts the tags name are declared in styles.xml.
void header_fonts(OdfFill &t, const Scratch &dir, const char *name, const std::optional<std::string> &decls,
                  const char *fonts)
{
    make_template(dir / "default.odt");
    const std::string styles = check({"part", (dir / "default.odt").string(), "styles.xml"});
    const std::size_t from = styles.find("<office:font-face-decls>");
    const std::size_t to = styles.find("</office:font-face-decls>") + std::strlen("</office:font-face-decls>");
    ASSERT_NE(from, std::string::npos);
    // As written, office:styles stands between the font declarations and the automatic styles.
    ASSERT_NE(styles.find("</office:font-face-decls><office:styles>"), std::string::npos);
    const fs::path part = dir / (std::string(name) + ".styles.xml");
    std::ofstream(part) << (decls ? styles.substr(0, from) + *decls + styles.substr(to) : styles);
    const fs::path source = dir / (std::string(name) + ".odt");
    make_template(source, {"styles.xml=@" + part.string()});
    t.fonts_case(source, dir / (std::string(name) + "-out.odt"), fonts);
}

TEST_F(OdfFill, FontsOfStyledValuesInHeadersAndFooters)
{
    header_fonts(*this, dir, "as-written", std::nullopt, "Liberation Serif,Arial,Times New Roman\n");
}

TEST_F(OdfFill, FontsAreDeclaredWhereStylesHaveNoDeclarations)
{
    header_fonts(*this, dir, "none", "", "Arial,Times New Roman\n");
    header_fonts(*this, dir, "empty", "<office:font-face-decls/>", "Arial,Times New Roman\n");
}

TEST_F(OdfFill, EmptyOrSingleAutomaticStylesTakeNewStyles)
{
    // A letter without direct formatting is saved with empty automatic styles; one with a single
    // automatic style has no second to link behind. Styled values, notes and pictures fill both.
    // Automatic styles holding white space alone (a template laid out by hand) have no first style
    // either: the styles made go behind the white space, and are found there (the picture's second
    // frame defined its style again, and a font the tags name ended the run in an assertion).
    const fs::path png = picture(dir / "pics/logo.png", "100x50", "PNG");
    const std::string body = "<text:p text:style-name=\"Standard\">Dear {NAME},</text:p>"
                             "<text:p text:style-name=\"Standard\">{N}</text:p>"
                             "<text:p text:style-name=\"Standard\">{P}</text:p>"
                             "<text:p text:style-name=\"Standard\">{AMOUNT}</text:p>"
                             "<text:p text:style-name=\"Standard\">{P}</text:p>";
    struct Case {
        const char *what;
        const char *automatic;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"empty", "<office:automatic-styles/>", {}},
        {"white space alone", "<office:automatic-styles>\n  </office:automatic-styles>", {}},
        {"a number format first",
         "<office:automatic-styles><number:number-style style:name=\"N1\" "
         "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"><number:number "
         "number:decimal-places=\"2\"/></number:number-style></office:automatic-styles>",
         {"Styles not found in content auto styles section number:number-style"}},
        {"a single style",
         "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
         "<style:paragraph-properties fo:text-align=\"center\"/></style:style></office:automatic-styles>",
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Warnings::shown().clear();
        const fs::path part = dir / ("c" + std::to_string(n) + ".xml");
        std::ofstream(part) << suite_content(c.automatic, body);
        const fs::path source = dir / ("t" + std::to_string(n) + ".odt");
        make_template(source, {"content.xml=@" + part.string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ann"), str("mtag_bold")});
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("A <b>note</b>"))), num(0)});
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
        call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{AMOUNT}"), dec("-12.5"), num(2), str("mtag_red")});
        const fs::path target = dir / ("o" + std::to_string(n++) + ".odt");
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "automatic-styles-" + std::to_string(n));
        const auto seen =
            checks({{"package", target.string()},
                    {"paras", target.string(), "content.xml"},
                    {"style", target.string(), "content.xml", "OSKA_TEXT2"},
                    {"count", target.string(), "content.xml", "style:name=\"fr1\" style:family=\"graphic\""},
                    {"count", target.string(), "content.xml", "style:name=\"OSKA_B0\""},
                    {"fonts", target.string(), "content.xml"}});
        EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/logo.png.png"));
        // A note's styles carry the number of its paragraph's style name: none in Standard.
        EXPECT_EQ(seen[1], "Standard|Dear [OSKA_TEXT1:Ann],\nOSKA_STD0|A [OSKA_B0:note]\n"
                           "Standard|<draw:frame><draw:image>\nOSKA_TEXT2|-12.50\nStandard|<draw:frame><draw:image>\n");
        EXPECT_EQ(seen[2],
                  "parent=Standard;fo:color=#0000ff;fo:font-size=10pt;fo:font-weight=bold;"
                  "style:font-name=Arial;style:font-name-complex=Arial;style:font-size-asian=10pt;"
                  "style:font-size-complex=10pt;style:font-weight-asian=bold;style:font-weight-complex=bold;\n");
        EXPECT_EQ(seen[3], "1\n");
        EXPECT_EQ(seen[4], "1\n");
        EXPECT_EQ(seen[5], "Liberation Serif,Arial\n");
        EXPECT_EQ(Warnings::shown(), c.warnings);
    }
}

// Empty automatic styles are what an office suite writes for a document without direct
// formatting: a plain fill of such a letter shows nothing. Automatic styles that are missing
// altogether are still worth a warning, and the fill goes on.
TEST_F(OdfFill, EmptyAutomaticStylesAreNormalMissingOnesWarn)
{
    const std::string letter = "<text:p text:style-name=\"Standard\">Dear {NAME},</text:p>";
    const auto styles = [](const std::string &automatic) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS + "><office:styles/>" +
               automatic +
               "<office:master-styles><style:master-page style:name=\"Standard\"><style:header>"
               "<text:p text:style-name=\"Header\">Page {HEAD}</text:p></style:header></style:master-page>"
               "</office:master-styles></office:document-styles>\n";
    };
    const std::string page =
        "<office:automatic-styles><style:page-layout style:name=\"pm1\"/></office:automatic-styles>";
    struct Case {
        const char *what;
        std::string content, styles;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"content.xml empty", suite_content("<office:automatic-styles/>", letter), styles(page), {}},
        {"content.xml missing",
         suite_content("", letter),
         styles(page),
         {"Content Automatic Styles section not found"}},
        {"styles.xml empty",
         suite_content("<office:automatic-styles/>", letter),
         styles("<office:automatic-styles/>"),
         {}},
        {"styles.xml missing",
         suite_content("<office:automatic-styles/>", letter),
         styles(""),
         {"Styles Automatic Styles section not found"}},
    };
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ann")});
    call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{HEAD}"), str("one")});
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Warnings::shown().clear();
        const fs::path content_part = dir / ("c" + std::to_string(n) + ".xml");
        const fs::path styles_part = dir / ("s" + std::to_string(n) + ".xml");
        std::ofstream(content_part) << c.content;
        std::ofstream(styles_part) << c.styles;
        const fs::path source = dir / ("t" + std::to_string(n) + ".odt");
        make_template(source, {"content.xml=@" + content_part.string(), "styles.xml=@" + styles_part.string()});
        const fs::path target = dir / ("o" + std::to_string(n++) + ".odt");
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        const auto seen = checks({{"package", target.string()},
                                  {"paras", target.string(), "content.xml"},
                                  {"paras", target.string(), "styles.xml"}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], "Standard|Dear Ann,\n");
        EXPECT_EQ(seen[2], "Header|Page one\n");
        EXPECT_EQ(Warnings::shown(), c.warnings);
    }
}

// A content.xml that declares only the namespaces office, style and text, as small generators (and
// this project's own fixtures) write one: the filled mark-up brings others, a bold value fo:, a
// note's amount table table: and number:, a picture draw:, svg: and xlink:. Undeclared, a reader
// refused the part, and the office suite showed no picture, no table and no styling. Each is
// declared on the part's root with its ODF name. A root that binds a prefix the filled mark-up uses
// to another name is refused, naming the prefix; one the mark-up does not use may say what it likes.
TEST_F(OdfFill, NamespacesOfTheFilledMarkUpAreDeclared)
{
    const std::string root =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
    const auto part = [&](const std::string &more) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + more +
               "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\"/>"
               "</office:automatic-styles><office:body><office:text><text:p text:style-name=\"P1\">Dear {NAME}"
               "</text:p><text:p text:style-name=\"P1\">{N}</text:p><text:p text:style-name=\"P1\">{PIC}</text:p>"
               "</office:text></office:body></office:document-content>\n";
    };
    const fs::path png = picture(dir / "red.png", "20x10", "PNG");
    const std::string amount = "<am required=\"false\" next=\"false\" protect=\"false\" orsec=\"0\" "
                               "orsecvalue=\"0\">700</am>";
    // The template of content, and a handle with the bold value, the note and the picture, or
    // only a plain value.
    const auto filled = [&](const std::string &name, const std::string &content, bool all) {
        const fs::path written = dir / (name + ".content.xml"), source = dir / (name + ".odt");
        std::ofstream(written) << content;
        make_template(source, {"content.xml=@" + written.string()});
        InsertOoHandle_t *h = create();
        if (!all) {
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ann")});
            return source;
        }
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{NAME}"), str("Ann"), str("mtag_bold")});
        call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{N}"), str(note(para("Rent") + amount))});
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{PIC}"), str(png.string())});
        return source;
    };
    const fs::path source = filled("bare", part(""), true), target = dir / "filled.odt";
    EXPECT_EQ(fill(handles.back(), source.string(), target.string()), 1);
    look_at(target, "namespaces");
    const auto seen = checks({{"package", target.string()},
                              {"part", target.string(), "content.xml"},
                              {"paras", target.string(), "content.xml"},
                              {"tables", target.string(), "content.xml"}});
    EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/red.png.png"));
    const std::string declared = root + " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                                        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                                        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\">";
    EXPECT_NE(seen[1].find(declared), std::string::npos) << seen[1].substr(0, 1000);
    EXPECT_EQ(seen[2], "P1|Dear [OSKA_TEXT1:Ann]\nP1|Rent\nOSKA_AMT1|700.00\nP1|\nOSKA_AMT1|\n"
                       "P1|<draw:frame><draw:image>\n");
    EXPECT_EQ(seen[3], "table OSKA_00000001TBL\nRent | 700.00\n | \n");

    // fo bound to XSL's own namespace: the bold value's properties would be read as XSL's.
    const std::string xsl = " xmlns:fo=\"http://www.w3.org/1999/XSL/Format\"";
    const fs::path other = filled("other", part(xsl + " office:version=\"1.2\""), true), refused = dir / "refused.odt";
    EXPECT_EQ(abort_text([&] { fill(handles.back(), other.string(), refused.string()); }),
              "Entry content.xml of the OpenOffice document " + other.string() +
                  " refused: it binds the prefix fo to http://www.w3.org/1999/XSL/Format, where the filling writes fo: "
                  "names of urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
    EXPECT_FALSE(fs::exists(refused));
    // A plain value brings no fo: name, and the root's binding stays.
    const fs::path plain = filled("plain", part(xsl + " office:version=\"1.2\""), false);
    EXPECT_EQ(fill(handles.back(), plain.string(), target.string()), 1);
    const std::string kept = check({"part", target.string(), "content.xml"});
    EXPECT_NE(kept.find(root + xsl + " office:version=\"1.2\"><office:automatic-styles>"), std::string::npos)
        << kept.substr(0, 1000);
    EXPECT_TRUE(Warnings::shown().empty());
}

// A sheet whose content.xml a small generator wrote (declaring office, style, text and table) over
// a styles.xml as the office suite writes it, whose common cell style "Amount" shows numbers in a
// format of the suite's ("N2": `loext:min-decimal-places`, as it wrote the minimum before ODF 1.3,
// and a name of another vendor's namespace the suite keeps, `acme:rounding`). A styled negative
// amount copies the format into content.xml with a colour for negative numbers, and the copy brings
// loext: and acme: along: undeclared there, a namespace-aware parser refused the part. They are
// declared on content.xml's root as styles.xml binds them; a root that binds one to another name is
// refused, naming the prefix; one that binds it alike is left as it is.
TEST_F(OdfFill, NamespacesOfMarkUpCopiedFromAnotherPartAreDeclared)
{
    const std::string loext = "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0";
    const std::string root =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";
    const auto content = [&](const std::string &more) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + more +
               " office:version=\"1.2\"><office:automatic-styles/><office:body><office:spreadsheet>"
               "<table:table table:name=\"Sheet1\"><table:table-column "
               "table:number-columns-repeated=\"2\"/><table:table-row>"
               "<table:table-cell office:value-type=\"string\">"
               "<text:p>Amount</text:p></table:table-cell><table:table-cell table:style-name=\"Amount\" "
               "office:value-type=\"string\"><text:p>{AMT}</text:p></table:table-cell></table:table-row>"
               "</table:table></office:spreadsheet></office:body></office:document-content>\n";
    };
    const std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + NS +
        " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" xmlns:loext=\"" + loext +
        "\" xmlns:acme=\"urn:example:acme:1.0\" office:version=\"1.2\"><office:styles><number:number-style "
        "style:name=\"N2\"><number:number number:decimal-places=\"2\" loext:min-decimal-places=\"2\" "
        "number:min-integer-digits=\"1\" number:grouping=\"true\" acme:rounding=\"half-up\"/></number:number-style>"
        "<style:style style:name=\"Default\" style:family=\"table-cell\"/><style:style style:name=\"Amount\" "
        "style:family=\"table-cell\" style:parent-style-name=\"Default\" style:data-style-name=\"N2\"/>"
        "</office:styles><office:automatic-styles/><office:master-styles/></office:document-styles>\n";
    std::ofstream(dir / "styles.xml") << styles;
    struct Case {
        const char *name;
        std::string more;      // on content.xml's root
        std::string declared;  // what the filled root then declares after root, or the refusal
    };
    // The tags' colours bring fo:, the copied format number: as well.
    const std::string own = " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                            "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"";
    const std::string acme = " xmlns:acme=\"urn:example:acme:1.0\"";
    const std::string other = " xmlns:loext=\"urn:example:other\"";
    const Case cases[] = {
        {"bare", "", own + " xmlns:loext=\"" + loext + "\"" + acme},
        {"alike", " xmlns:loext=\"" + loext + "\"", own + acme},
        {"other", other,
         " refused: it binds the prefix loext to urn:example:other, where the filling writes loext: names of " + loext},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const fs::path part = dir / (name + ".xml"), source = dir / (name + ".ods"), target = dir / (name + "-out.ods");
        std::ofstream(part) << content(c.more);
        make_template(source, {"mimetype=application/vnd.oasis.opendocument.spreadsheet",
                               "content.xml=@" + part.string(), "styles.xml=@" + (dir / "styles.xml").string()});
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_MONEY, {num(h), str("{AMT}"), dec("-1234.5"), num(2), str("mtag_amount")});
        if (c.declared.starts_with(" refused")) {
            EXPECT_EQ(abort_text([&] { fill(h, source.string(), target.string()); }),
                      "Entry content.xml of the OpenOffice document " + source.string() + c.declared);
            EXPECT_FALSE(fs::exists(target));
            continue;
        }
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "copied-namespaces-" + name);
        const auto seen = checks({{"namespaces", target.string()},
                                  {"part", target.string(), "content.xml"},
                                  {"cellstyle", target.string(), "content.xml", "OSKA_CELL1"}});
        EXPECT_EQ(seen[0], "META-INF/manifest.xml: ok\ncontent.xml: ok\nstyles.xml: ok\nmeta.xml: ok\n");
        const std::string &filled = seen[1];
        EXPECT_NE(filled.find(root + c.more + " office:version=\"1.2\"" + c.declared + "><office:automatic-styles>"),
                  std::string::npos)
            << filled.substr(0, 1500);
        // The copy keeps the suite's names as they were.
        EXPECT_NE(filled.find("<number:number number:decimal-places=\"2\" loext:min-decimal-places=\"2\" "
                              "number:min-integer-digits=\"1\" number:grouping=\"true\" acme:rounding=\"half-up\"/>"),
                  std::string::npos)
            << filled;
        EXPECT_NE(seen[2].find("format=OSKA_NUM1;"), std::string::npos) << seen[2];
        if (name != "bare") continue;
        // The office suite reads the filled sheet and shows the amount in the copied format (the
        // text as shown in the cell, UTF-8).
        office(dir, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", target);
        EXPECT_EQ(contents(dir / "bare-out.csv"), "Amount,\"-1,234.50\"\n");
    }
    EXPECT_TRUE(Warnings::shown().empty());
}

// In a table a value may bring a token: a styled value's text divided around another styled value
// keeps its look on both sides, as it does around a note or a picture. The request for {A}'s look
// stayed on the text node the brought value took: "Dear " and " x" came out plain and {A}'s bold
// went onto {B}'s value.
TEST_F(OdfFill, AStyledValueInAStyledValuesTextKeepsItsLook)
{
    const std::string P1 = "<text:p text:style-name=\"P1\">";
    brought_cases(
        {
            {"a value alone in its paragraph", table({P1 + "{A}</text:p>", "{B}"}), "Dear {B} x",
             "OSKA_TEXT1|Dear [OSKA_TEXT2:bee] x\nOSKA_TEXT3|bee\n"},
            {"a value amid text", table({P1 + "To {A}!</text:p>", "{B}"}), "Dear {B} x",
             "P1|To [OSKA_TEXT1:Dear ][OSKA_TEXT2:bee][OSKA_TEXT1: x]!\nOSKA_TEXT3|bee\n"},
        },
        [](const std::string &body) { return content(body); }, "{B}",
        [&](InsertOoHandle_t *h) {
            call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{B}"), str("bee"), str("mtag_times")});
        },
        "text-in-value-");
    // {B}'s value, between the pieces of {A}'s, has {B}'s look alone.
    for (const char *target : {"t0.odt", "t1.odt"}) {
        const std::string look = check({"style", (dir / target).string(), "content.xml", "OSKA_TEXT2"});
        EXPECT_NE(look.find("fo:font-style=italic;"), std::string::npos) << look;
        EXPECT_EQ(look.find("fo:font-weight=bold;"), std::string::npos) << look;
    }
}

}  // namespace
