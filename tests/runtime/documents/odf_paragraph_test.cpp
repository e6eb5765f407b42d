// What counts as a paragraph when a template is filled, as office suites write templates: every
// paragraph of a heading style is a text:h and every hyperlink a text:a. Styled values, pictures
// and notes in headings and links, and a picture alone in its paragraph keeping its own line.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "odf_fill_fixture.h"

namespace {

using namespace odf_test;

// A heading of level n in the common style Heading_20_n, as an office suite writes it.
std::string heading(int n, const std::string &inside)
{
    return "<text:h text:style-name=\"Heading_20_" + std::to_string(n) + "\" text:outline-level=\"" +
           std::to_string(n) + "\">" + inside + "</text:h>";
}

std::string link(const std::string &inside)
{
    return "<text:a xlink:type=\"simple\" xlink:href=\"https://example.invalid/inv\" "
           "text:style-name=\"Internet_20_link\">" +
           inside + "</text:a>";
}

struct StyledCase {
    const char *what;
    std::string body;
    const char *kind;  // text, money
    const char *value;
    const char *tags;  // nullptr: untagged
    const char *paras;
    const char *style;  // OSKA_TEXT1's parent and text properties, when one is made
};

// A heading is a paragraph: its style is a paragraph style, and a value alone in it gets a copy of
// that style as a text:p does; with other text beside it, a span. Inside a link a value gets a
// span of its own, and the link stays.
TEST_F(OdfFill, StyledValuesInHeadingsAndLinks)
{
    const StyledCase cases[] = {
        {"a heading with text beside the value", heading(1, "Invoice {V}"), "text", "INV-0042", "mtag_times",
         "h1 Heading_20_1|Invoice [OSKA_TEXT1:INV-0042]\n",
         "parent=;fo:background-color=#ffff00;fo:font-style=italic;style:font-name=Times New Roman;"
         "style:font-name-complex=Times New Roman;style:font-style-asian=italic;style:font-style-complex=italic;"
         "style:text-underline-color=font-color;style:text-underline-style=solid;style:text-underline-width=auto;\n"},
        {"a value alone in a heading", heading(2, "{V}"), "text", "Terms", "mtag_bold", "h2 OSKA_TEXT1|Terms\n",
         "parent=Heading_20_2;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n"},
        {"a negative amount with a colour tag in a heading", heading(1, "Due {V}"), "money", "-1250.5", "mtag_amount",
         "h1 Heading_20_1|Due [OSKA_TEXT1:-1,250.50]\n", "parent=;fo:color=#ff0000;\n"},
        {"a value in a link", "<text:p text:style-name=\"P1\">See " + link("{V}") + " now</text:p>", "text",
         "your invoice", "mtag_bold", "P1|See <text:a>[OSKA_TEXT1:your invoice] now\n",
         "parent=;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n"},
        {"a value in a link with text beside it", "<text:p>" + link("Invoice {V} online") + "</text:p>", "money", "7",
         "mtag_amount", "|<text:a>Invoice [OSKA_TEXT1:7.00] online\n", "parent=;fo:color=#000000;\n"},
        {"a link in a heading", heading(1, link("{V}")), "text", "INV-7", "mtag_bold",
         "h1 Heading_20_1|<text:a>[OSKA_TEXT1:INV-7]\n",
         "parent=;fo:font-weight=bold;style:font-weight-asian=bold;style:font-weight-complex=bold;\n"},
        {"untagged values are filled in both", heading(1, "No {V}") + "<text:p>" + link("{V}") + "</text:p>", "text",
         "42", nullptr, "h1 Heading_20_1|No 42\n|<text:a>42\n", nullptr},
    };
    int n = 0;
    for (const StyledCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "h" + std::to_string(n++);
        const fs::path source = template_with(dir, name + ".odt", c.body), target = dir / (name + "-out.odt");
        InsertOoHandle_t *h = create();
        std::vector<Arg> args{num(h), str("{V}")};
        args.push_back(std::string(c.kind) == "money" ? dec(c.value) : str(c.value));
        if (std::string(c.kind) == "money") args.push_back(num(2));
        if (c.tags) args.push_back(str(c.tags));
        call(std::string(c.kind) == "money" ? in_IINSERT_OO_ADD_MONEY : in_IINSERT_OO_ADD_TEXT, args);
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "paragraph-" + name);
        const auto seen =
            checks({{"package", target.string()},
                    {"paras", target.string(), "content.xml"},
                    {"style", target.string(), "content.xml", "OSKA_TEXT1"},
                    {"count", target.string(), "content.xml", "xlink:href=\"https://example.invalid/inv\""}});
        EXPECT_EQ(seen[0], conformant(TEMPLATE_NAMES));
        EXPECT_EQ(seen[1], c.paras);
        EXPECT_EQ(seen[2], c.style ? c.style : "none\n");
        // The links and their targets stay.
        EXPECT_EQ(seen[3], c.body.find("<text:a") == std::string::npos ? "0\n" : "1\n");
        EXPECT_TRUE(Warnings::shown().empty());
    }
}

// A picture whose token stands alone in a heading goes into it as into any paragraph, without a
// warning; a note replaces a heading as it replaces a paragraph, its paragraphs headings of the
// same outline level, and the text around its token stays in copies of the heading.
TEST_F(OdfFill, PicturesAndNotesInHeadings)
{
    const fs::path png = picture(dir / "pics/logo.png", "200x100", "PNG");
    const std::string body = heading(1, "{P}") + heading(2, "{N}") + heading(2, "Before {M} after") +
                             "<text:p text:style-name=\"P1\">Body</text:p>";
    const fs::path source = template_with(dir, "t.odt", body), target = dir / "o.odt";
    InsertOoHandle_t *h = create();
    call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
    call(in_IINSERT_OO_ADD_NOTE,
         {num(h), str("{N}"), str(note(para("Terms") + para("Within <b>30</b> days"))), num(0)});
    call(in_IINSERT_OO_ADD_NOTE, {num(h), str("{M}"), str(note(para("Middle"))), num(0)});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "headings");
    const auto seen = checks({{"package", target.string()},
                              {"paras", target.string(), "content.xml"},
                              {"frames", target.string(), "content.xml"},
                              {"style", target.string(), "content.xml", "OSKA_STD202"}});
    EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/logo.png.png"));
    EXPECT_EQ(seen[1], "h1 Heading_20_1|<draw:frame><draw:image>\n"
                       "h2 OSKA_STD202|Terms\n"
                       "h2 OSKA_STD202|Within [OSKA_B202:30] days\n"
                       "h2 Heading_20_2|Before \n"
                       "h2 OSKA_STD202|Middle\n"
                       "h2 Heading_20_2| after\n"
                       "P1|Body\n");
    EXPECT_EQ(seen[2], "draw:style-name=fr1 draw:name=graphics1 text:anchor-type=paragraph svg:width=1.648cm "
                       "svg:height=0.824cm draw:z-index=1 href=Pictures/logo.png.png\n");
    // The notes' paragraph styles derive from the heading's style.
    EXPECT_EQ(seen[3], "parent=Heading_20_2;\n");
    EXPECT_TRUE(Warnings::shown().empty()) << Warnings::shown().front();
}

// A picture whose token stands in a link is linked as an office suite links a picture: a draw:a
// with the link's target holds its frame where the token stood, and the link is divided around it,
// each piece keeping the target. No warning is shown.
TEST_F(OdfFill, APictureInALinkKeepsTheLink)
{
    const fs::path png = picture(dir / "pics/logo.png", "20x10", "PNG");
    struct LinkCase {
        const char *what;
        std::string body;
        const char *paras;
        const char *wrap;
        const char *links;  // the text:a elements that keep the target
    };
    const LinkCase cases[] = {
        {"the token alone in a link", "<text:p text:style-name=\"P1\">" + link("{P}") + "</text:p>",
         "P1|<draw:a><draw:frame><draw:image>\n", "none", "0\n"},
        {"text beside the token in the link", "<text:p>Go " + link("See {P} here") + " now</text:p>",
         "|Go <text:a>See <draw:a><draw:frame><draw:image><text:a> here now\n", "-", "2\n"},
        {"the token in a span of the link",
         "<text:p>" + link("<text:span text:style-name=\"T1\">Logo {P}</text:span> more") + "</text:p>",
         "|<text:a>[T1:Logo ]<draw:a><draw:frame><draw:image><text:a> more\n", "-", "2\n"},
        {"the link in a span, a second token behind the picture",
         "<text:p><text:span text:style-name=\"T1\">" + link("{P}{V}") + "</text:span></text:p>",
         "|[T1:<draw:a><draw:frame><draw:image><text:a>42]\n", "-", "1\n"},
    };
    int n = 0;
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "l" + std::to_string(n++);
        const fs::path source = template_with(dir, name + ".odt", c.body), target = dir / (name + "-out.odt");
        InsertOoHandle_t *h = create();
        call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str("{P}"), str(png.string())});
        call(in_IINSERT_OO_ADD_TEXT, {num(h), str("{V}"), str("42")});
        EXPECT_EQ(fill(h, source.string(), target.string()), 1);
        look_at(target, "picture-link-" + name);
        const auto seen =
            checks({{"package", target.string()},
                    {"paras", target.string(), "content.xml"},
                    {"graphics", target.string(), "content.xml"},
                    {"count", target.string(), "content.xml",
                     "<draw:a xlink:type=\"simple\" xlink:href=\"https://example.invalid/inv\"><draw:frame "
                     "draw:style-name=\"fr1\""},
                    {"count", target.string(), "content.xml",
                     "<text:a xlink:type=\"simple\" xlink:href=\"https://example.invalid/inv\" "
                     "text:style-name=\"Internet_20_link\">"}});
        EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/logo.png.png"));
        EXPECT_EQ(seen[1], c.paras);
        EXPECT_EQ(seen[2], std::string("fr1 parent=Graphics wrap=") + c.wrap + "\n");
        EXPECT_EQ(seen[3], "1\n");
        EXPECT_EQ(seen[4], c.links);
        EXPECT_TRUE(Warnings::shown().empty()) << Warnings::shown().front();
    }
}

// A picture whose token stood alone in its paragraph (or in a span that was) keeps a line of its
// own: its frame's style does not let text flow beside it, which the office suite's default for
// the parent style "Graphics" (that a template without pictures does not define) would. A picture
// among text keeps the suite's wrap.
TEST_F(OdfFill, APictureAloneInItsParagraphKeepsItsLine)
{
    const fs::path png = picture(dir / "pics/logo.png", "20x10", "PNG");
    const std::string body = "<text:p text:style-name=\"P1\">{A}</text:p>"
                             "<text:p>Logo: {B} here</text:p>"
                             "<text:p><text:span text:style-name=\"T1\">{C}</text:span></text:p>" +
                             heading(1, "{D}") + "<text:p>{E} </text:p>";
    const fs::path source = template_with(dir, "t.odt", body), target = dir / "o.odt";
    InsertOoHandle_t *h = create();
    // Each its own frame: the justifications differ.
    const char *tokens[] = {"{A}", "{B}", "{C}", "{D}", "{E}"};
    for (int j = 0; j < 5; ++j) call(in_IINSERT_OO_ADD_GRAPHIC, {num(h), str(tokens[j]), str(png.string()), num(j)});
    EXPECT_EQ(fill(h, source.string(), target.string()), 1);
    look_at(target, "picture-wrap");
    const auto seen = checks({{"package", target.string()}, {"graphics", target.string(), "content.xml"}});
    EXPECT_EQ(seen[0], conformant(std::string(TEMPLATE_NAMES) + ",Pictures/logo.png.png"));
    EXPECT_EQ(seen[1], "fr1 parent=Graphics wrap=none\n"
                       "fr2 parent=Graphics wrap=-\n"
                       "fr3 parent=Graphics wrap=none\n"
                       "fr4 parent=Graphics wrap=none\n"
                       "fr5 parent=Graphics wrap=-\n");
    EXPECT_TRUE(Warnings::shown().empty());
}

}  // namespace
