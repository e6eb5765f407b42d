// The XML tree of OpenDocument parts (reader, writer, navigation, tree operations) and the
// package read and written with libzip, checked by an independent reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "asan.h"
#include "odf_fixture.h"
#include "odf_package.h"
#include "odf_tree.h"
#include "read_error.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;
using namespace odf_test;

const std::string XML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A part that must read.
IooTree parse(const std::string &part)
{
    IooTree tree;
    const ReadError error = insert_oo_parse_xml(part, tree);
    EXPECT_FALSE(error) << error.message;
    return tree;
}

std::string round_trip(const std::string &part)
{
    IooTree tree = parse(part);
    std::string out;
    if (tree) {
        const ReadError error = insert_oo_write_xml(tree.get(), out);
        EXPECT_FALSE(error) << error.message;
    }
    return out;
}

// A part that must not read: the error, with the tree the caller had left as it was.
ReadError refused(const std::string &part)
{
    IooTree tree = parse(XML + "<kept/>");
    const IooNode_t *kept = tree.get();
    const ReadError error = insert_oo_parse_xml(part, tree);
    EXPECT_TRUE(error) << part;
    EXPECT_EQ(tree.get(), kept) << part;
    EXPECT_EQ(tree->next->name, "kept") << part;
    return error;
}

struct RoundTrip {
    const char *part;     // after the declaration
    const char *written;  // nullptr: the same
};

// A part comes back as it was, but for white space inside tags and childless elements.
TEST(OdfTree, ReadAndWrittenBackAsItWas)
{
    const RoundTrip cases[] = {
        {"\n<office:document-content a=\"1\"><text:p text:style-name=\"P1\">R&amp;D &lt;x&gt; "
         "&apos;q&apos;</text:p></office:document-content>\n",
         nullptr},
        {"<r><a   x=\"1\"    y=\"2\"/></r>", "<r><a x=\"1\" y=\"2\"/></r>"},
        {"<r><a x=\"1\" /></r>", "<r><a x=\"1\"/></r>"},
        {"<r><text:p text:style-name=\"P1\"></text:p><b/>after</r>",
         "<r><text:p text:style-name=\"P1\"/><b/>after</r>"},
        {"<r><a></a><b>t</b></r>", "<r><a/><b>t</b></r>"},
        {"<r x=unquoted y=\"v\">t</r>", nullptr},
        {"<r flag other=\"1\">t</r>", nullptr},
        // Either quote, blanks of any kind around "=" and between attributes: a value is kept in
        // double quotes, a double quote in it as a reference.
        {"<r a='x\"y&amp;' b = \"1\"\tc\n=\r\n'2'\n/>", "<r a=\"x&quot;y&amp;\" b=\"1\" c=\"2\"/>"},
        {"<r\n\ta\t=\t'1'>t</r\n>", "<r a=\"1\">t</r>"},
        {"<r a=\"it's\" b='say \"x\"'/>", "<r a=\"it's\" b=\"say &quot;x&quot;\"/>"},
        {"<r flag\n/>", "<r flag/>"},
        // Comments and processing instructions stay as they are, in elements and beside the root;
        // a CDATA section is text, one with the text beside it.
        {"<!-- a & <b> c --><?pi x=\"1\" & ?><r>t<!--{A}-->u<?pi?></r><!---->", nullptr},
        {"<r>a<![CDATA[<&>]]]>b</r>", "<r>a&lt;&amp;&gt;]b</r>"},
        {"<r><![CDATA[]]></r>", "<r/>"},
        {"<r><!--<![CDATA[x]]>--></r>", nullptr},
        {"<r><c>one</c>two<d/></r>\ntrailing text", nullptr},
    };
    for (const RoundTrip &c : cases) {
        const std::string part = XML + c.part;
        EXPECT_EQ(round_trip(part), c.written ? XML + c.written : part) << c.part;
    }
    // An unquoted value or a bare name ends at the declaration's "?>".
    for (const std::string head : {"<?xml version=1.0?>", "<?xml standalone?>", "<?xml a=\"1\" b?>", "<?xml?>"})
        EXPECT_EQ(round_trip(head + "<r/>"), head + "<r/>");
    EXPECT_EQ(round_trip("<?xml ?><r/>"), "<?xml?><r/>");
    // Elsewhere "?" is an ordinary character.
    EXPECT_EQ(round_trip(XML + "<r? a=b?>t</r?>"), XML + "<r? a=b?>t</r?>");
    EXPECT_EQ(round_trip("<?xml?><? >m</?>"), "<?xml?><?>m</?>");
    EXPECT_EQ(round_trip("<?xml?><?>m</?>"), "<?xml?><?>m</?>");
    EXPECT_EQ(round_trip("<?xml?><?<? >m</?<?>"), "<?xml?><?<?>m</?<?>");
    EXPECT_EQ(round_trip("<?xml?><?<?>m</?<?>"), "<?xml?><?<?>m</?<?>");
}

// Bytes that are no character of XML 1.0 in UTF-8 refuse the whole part with the offset of the
// first and what is wrong with it. A NUL cut a part short there, which lost a letter's body and
// footer with a line on standard error, printed for every NUL; a part holding any of the others
// was filled and written back as it came, and the office suite refused the whole document.
TEST(OdfTree, BytesThatAreNoXmlCharacterRefuseThePartAtTheirOffset)
{
    std::string nuls;
    for (int i = 0; i < 1000; ++i) nuls += std::string(1, '\0') + "ab";
    const std::string NUL(1, '\0'), FF(1, '\xFF');
    const std::string never = "a byte that never starts a UTF-8 character", truncated = "a truncated UTF-8 sequence",
                      overlong = "an overlong UTF-8 form";
    // Plain text long enough that the fault lies past every alignment of a word of eight bytes.
    const std::string words = "<r>" + std::string(21, 'w');
    std::string long_text = "<r>";
    for (int i = 0; i < 40; ++i) long_text += std::string(i, 'x') + (i % 3 ? "\t" : "\r\n") + "\xC3\xA9";
    const struct {
        const char *where;
        std::string part;
        std::size_t at;
        std::string what;
    } cases[] = {
        {"NULs in text", XML + "<r>a</r>tail" + nuls, XML.size() + 12, "a NUL byte"},
        {"NULs in an element", XML + "<r><p>a" + nuls + "</p></r>", XML.size() + 7, "a NUL byte"},
        {"a NUL in a quoted value", XML + "<r a=\"1" + NUL + "\"/>", XML.size() + 7, "a NUL byte"},
        {"a NUL in a name", XML + "<r" + NUL + "x/>", XML.size() + 2, "a NUL byte"},
        {"0xFF in text", XML + "<r>a" + FF + "b</r>", XML.size() + 4, never},
        {"0xFF in a value", XML + "<r a=\"" + FF + "\"/>", XML.size() + 6, never},
        {"0xFF before a NUL", XML + "<r>" + FF + NUL + "</r>", XML.size() + 3, never},
        {"a NUL before 0xFF", XML + "<r>" + NUL + FF + "</r>", XML.size() + 3, "a NUL byte"},
        {"a NUL first of all", NUL + XML, 0, "a NUL byte"},
        {"0xFE",
         XML + "<r>a\xFE"
               "b</r>",
         XML.size() + 4, never},
        {"a continuation byte alone", XML + "<r>\xC3\xA9\xA9</r>", XML.size() + 5, never},
        {"0xF8, which starts no form", XML + "<r>\xF8\x88\x80\x80\x80</r>", XML.size() + 3, never},
        {"an overlong slash",
         XML + "<r>a\xC0\xAF"
               "b</r>",
         XML.size() + 4, overlong},
        {"an overlong form of three bytes", XML + "<r>\xE0\x80\xAF</r>", XML.size() + 3, overlong},
        {"an overlong form of four bytes", XML + "<r>\xF0\x82\x82\xAC</r>", XML.size() + 3, overlong},
        {"a surrogate", XML + "<r>a\xED\xA0\x80</r>", XML.size() + 4, "a UTF-8 form of the surrogate U+D800"},
        {"a low surrogate in a value", XML + "<r a=\"\xED\xBF\xBF\"/>", XML.size() + 6,
         "a UTF-8 form of the surrogate U+DFFF"},
        {"a truncated euro", XML + "<r>\xE2\x82</r>", XML.size() + 3, truncated},
        {"a truncated form at the end", XML + "<r/>\xF0\x9F\x98", XML.size() + 4, truncated},
        {"a lead byte before a plain one",
         XML + "<r>\xC3"
               "a</r>",
         XML.size() + 3, truncated},
        {"past U+10FFFF", XML + "<r>\xF4\x90\x80\x80</r>", XML.size() + 3, "a UTF-8 form past U+10FFFF"},
        {"U+FFFE", XML + "<r>\xEF\xBF\xBE</r>", XML.size() + 3, "the noncharacter U+FFFE"},
        {"U+FFFF in a name", XML + "<r\xEF\xBF\xBF/>", XML.size() + 2, "the noncharacter U+FFFF"},
        {"the control 0x01",
         XML + "<r>a\x01"
               "b</r>",
         XML.size() + 4, "the control character U+0001"},
        {"a vertical tab in a value", XML + "<r a=\"\x0B\"/>", XML.size() + 6, "the control character U+000B"},
        {"an escape in a name", XML + "<r\x1B/>", XML.size() + 2, "the control character U+001B"},
        {"a control in the declaration", "<?xml\x1F?><r/>", 5, "the control character U+001F"},
        {"a control after plain text", XML + words + "\x02</r>", XML.size() + words.size(),
         "the control character U+0002"},
        {"bad UTF-8 after plain text", XML + words + "x\x80</r>", XML.size() + words.size() + 1, never},
        {"the first of two faults", XML + "<r>\xC0\xAF\x01</r>", XML.size() + 3, overlong},
        {"a control past whole blocks of text, TABs and CRs", XML + long_text + "\x1F</r>",
         XML.size() + long_text.size(), "the control character U+001F"},
        {"a surrogate past them", XML + long_text + "\xED\xB0\x80</r>", XML.size() + long_text.size(),
         "a UTF-8 form of the surrogate U+DC00"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        const ReadError error = refused(c.part);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.where;
        EXPECT_TRUE(is(error, OdfReadCode::ForbiddenByte)) << c.where;
        EXPECT_EQ(error.offset, c.at) << c.where;
        EXPECT_EQ(error.message,
                  "it holds " + c.what + " at offset " + std::to_string(c.at) + ", which XML in UTF-8 cannot hold")
            << c.where;
    }
}

// An '&' begins one of the five predefined entities or a character reference, or it refuses the
// part at its offset: a template's "R&D" passed, was filled and written back into a part no XML
// reader takes. The references read and come back as written, wherever they stand.
TEST(OdfTree, AnAmpersandThatBeginsNoReferenceRefusesThePart)
{
    const std::string words(100, 'w');
    const struct {
        const char *where;
        std::string part;
        std::size_t at;
    } cases[] = {
        {"R&D in text", XML + "<r>R&D</r>", XML.size() + 4},
        {"in a value", XML + "<r a=\"R&D\"/>", XML.size() + 7},
        {"at the end of the part", XML + "<r/>&", XML.size() + 4},
        {"an entity without its ';'", XML + "<r>&amp</r>", XML.size() + 3},
        {"an entity XML does not predefine", XML + "<r>&nbsp;</r>", XML.size() + 3},
        {"a capital entity", XML + "<r>&AMP;</r>", XML.size() + 3},
        {"a reference without digits", XML + "<r>&#;</r>", XML.size() + 3},
        {"a hexadecimal one without digits", XML + "<r>&#x;</r>", XML.size() + 3},
        {"a capital X", XML + "<r>&#X41;</r>", XML.size() + 3},
        {"a letter among decimal digits", XML + "<r>&#4a;</r>", XML.size() + 3},
        {"a reference cut short", XML + "<r>&#65</r>", XML.size() + 3},
        {"past whole blocks of plain text", XML + "<r>" + words + "&amp;&" + words + "</r>",
         XML.size() + 3 + words.size() + 5},
        {"in a name", XML + "<r&s/>", XML.size() + 2},
    };
    for (const auto &c : cases) {
        const ReadError error = refused(c.part);
        EXPECT_TRUE(is(error, OdfReadCode::BareAmpersand)) << c.where << ": " << error.message;
        EXPECT_EQ(error.offset, c.at) << c.where;
        EXPECT_EQ(error.message,
                  "it holds an '&' that begins no entity or character reference at offset " + std::to_string(c.at))
            << c.where;
    }
    const std::string references = "&lt;&gt;&amp;&apos;&quot;&#38;&#x26;&#xaF09;&#0065;";
    for (const std::string &part : {XML + "<r a=\"" + references + "\">" + references + "</r>",
                                    XML + "<r>" + words + references + words + references + "</r>"})
        EXPECT_EQ(round_trip(part), part);
}

// A character reference of the right form to a character XML does not hold ("&#0;", "&#xFFFE;")
// makes a part no XML reader takes, as the character itself would: refused at its '&'. The least
// and greatest references XML holds on either side of each gap read and come back.
TEST(OdfTree, AReferenceToACharacterXmlDoesNotHoldRefusesThePart)
{
    const struct {
        const char *reference;
        const char *what;
    } cases[] = {
        {"&#0;", "a reference to the character U+0000"},
        {"&#x1;", "a reference to the character U+0001"},
        {"&#31;", "a reference to the character U+001F"},
        {"&#xD800;", "a reference to the character U+D800"},
        {"&#57343;", "a reference to the character U+DFFF"},
        {"&#xfffe;", "a reference to the character U+FFFE"},
        {"&#xFFFF;", "a reference to the character U+FFFF"},
        {"&#x110000;", "a character reference past U+10FFFF"},
        {"&#99999999999999999999;", "a character reference past U+10FFFF"},
    };
    for (const auto &c : cases) {
        const std::string part = XML + "<r a=\"x\">a" + c.reference + "</r>";
        const std::size_t at = XML.size() + 10;
        const ReadError error = refused(part);
        EXPECT_TRUE(is(error, OdfReadCode::ForbiddenByte)) << c.reference << ": " << error.message;
        EXPECT_EQ(error.message,
                  std::string("it holds ") + c.what + " at offset " + std::to_string(at) + ", which XML cannot hold")
            << c.reference;
        EXPECT_EQ(error.offset, at) << c.reference;
    }
    const std::string held = "&#9;&#xA;&#13;&#32;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;";
    const std::string part = XML + "<r a=\"" + held + "\">" + held + "</r>";
    EXPECT_EQ(round_trip(part), part);
}

// Every character XML 1.0 holds reads and comes back as it was: TAB, LF and CR, DEL and the C1
// controls, the longest form of each length, the last before the surrogates and the first after,
// U+FFFD, U+10FFFF and a byte-order mark inside the text.
TEST(OdfTree, EveryCharacterXmlHoldsReadsAndComesBack)
{
    const std::string characters = "\t\n\r\x7F\xC2\x80\xC2\x9F\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC"
                                   "\xED\x9F\xBF\xEE\x80\x80\xEF\xBB\xBF\xEF\xBF\xBD\xF0\x90\x80\x80"
                                   "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    std::string long_text;
    for (int i = 0; i < 70; ++i) long_text += std::string(i, 'x') + characters;
    for (const std::string &part :
         {XML + "<r a=\"" + characters + "\">" + characters + "</r>",
          XML + "<r>" + std::string(37, 'x') + characters + "</r>\n", XML + "<r>" + long_text + "</r>"})
        EXPECT_EQ(round_trip(part), part);
}

// A byte-order mark before the declaration says only that the part is UTF-8: it is passed over
// (and not written back), one and no more; the offsets of faults stay the part's.
TEST(OdfTree, OneByteOrderMarkBeforeTheDeclarationIsPassedOver)
{
    const std::string BOM = "\xEF\xBB\xBF";
    EXPECT_EQ(round_trip(BOM + XML + "<r>a</r>"), XML + "<r>a</r>");
    EXPECT_EQ(round_trip(BOM + "<?xml?><r/>"), "<?xml?><r/>");
    const ReadError twice = refused(BOM + BOM + XML + "<r/>");
    EXPECT_TRUE(is(twice, OdfReadCode::NoDeclaration)) << twice.message;
    EXPECT_EQ(twice.message,
              "OpenOffice Document did not commence with '?xml' at offset " + std::to_string(twice.offset));
    EXPECT_TRUE(is(refused(BOM + "<r/>"), OdfReadCode::NoDeclaration));
    const ReadError mismatch = refused(BOM + XML + "<r></s>");
    EXPECT_TRUE(is(mismatch, OdfReadCode::MismatchedClose)) << mismatch.message;
    EXPECT_EQ(mismatch.offset, BOM.size() + XML.size() + 6);
    // Only a whole mark is one.
    EXPECT_TRUE(is(refused("\xEF\xBB" + XML + "<r/>"), OdfReadCode::ForbiddenByte));
    IooTree empty;
    EXPECT_FALSE(insert_oo_parse_xml(BOM, empty));
    EXPECT_EQ(empty.get(), nullptr);
}

// A DOCTYPE that declares nothing of its own (legal XML, which an office suite opens) is passed
// over as the byte-order mark is, wherever it may stand and however its identifiers are written. It
// was read as an element holding the whole part, so no token in it was filled and the part written
// back ended in "</!DOCTYPE>", which no reader takes.
TEST(OdfTree, ADoctypeWithoutDeclarationsIsPassedOver)
{
    const std::string root = "<office:document-content><text:p>{A}</text:p></office:document-content>";
    for (const std::string doctype :
         {"<!DOCTYPE office:document-content>", "<!DOCTYPE\n office:document-content >",
          "<!DOCTYPE office:document-content SYSTEM \"office.dtd\">",
          "<!DOCTYPE office:document-content PUBLIC \"-//O//DTD O 1.0//EN\" 'a[b]>c&d.dtd'>"}) {
        for (const std::string &around : {std::string("\n"), std::string("\n<!-- c -->\n")}) {
            IooTree tree = parse(XML + around + doctype + "\n" + root);
            std::string out;
            EXPECT_FALSE(insert_oo_write_xml(tree.get(), out)) << doctype;
            EXPECT_EQ(out, XML + around + "\n" + root) << doctype;
            const IooNode_t *doc = tree.get();
            while (doc && doc->type != IOO_TAG_DOC_CONTENT) doc = doc->next;
            ASSERT_NE(doc, nullptr) << doctype;
            EXPECT_EQ(*doc->content->content->text, "{A}") << doctype;
        }
    }
}

TEST(OdfTree, ValuesKeepTheirQuotesAndTextItsEntities)
{
    IooTree tree = parse(
        XML + "<office:document-content><text:p text:style-name=\"P1\">a&amp;b</text:p></office:document-content>");
    const IooNode_t *doc = tree->next;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->type, IOO_TAG_DOC_CONTENT);
    const IooNode_t *p = doc->content;
    EXPECT_EQ(p->type, IOO_TAG_PAR);
    EXPECT_EQ(p->parent, doc);
    EXPECT_EQ(p->attributes->type, IOO_ATTR_STYLE_NAME);
    EXPECT_EQ(*p->attributes->value, "\"P1\"");
    EXPECT_EQ(*p->content->text, "a&amp;b");
    EXPECT_EQ(p->content->type, IOO_TAG_RAW_TEXT);
    EXPECT_EQ(tree->type, IOO_TAG_HEAD_XML);
}

// Whether every child from node on, and below, names its element as its parent.
bool parents_named(const IooNode_t *node, const IooNode_t *parent)
{
    for (; node; node = node->next)
        if (node->parent != parent || !parents_named(node->content, node)) return false;
    return true;
}

// Every child links its parent, which is found at once: a walk back over the earlier siblings to
// the first child's link, for each picture's look up the tree, made a letter of many pictures
// quadratic.
TEST(OdfTree, EveryChildLinksItsParent)
{
    IooTree tree = parse(XML + "<r><a/><b>t<c/></b><d/></r>");
    const IooNode_t *r = tree->next;
    EXPECT_EQ(tree->next->type, IOO_TAG_HEAD);
    EXPECT_EQ(tree->next->parent, nullptr);
    for (const IooNode_t *c = r->content; c; c = c->next) EXPECT_EQ(ioo_parent(c), r) << c->name;
    EXPECT_TRUE(parents_named(r->content, r));
#ifndef NDEBUG
    // A tree that says otherwise is not written, where the tests run.
    r->content->next->next->parent = nullptr;
    std::string out = "before";
    const ReadError wrong = insert_oo_write_xml(tree.get(), out);
    EXPECT_TRUE(is(wrong, OdfReadCode::WrongParent)) << wrong.message;
    EXPECT_EQ(out, "before");
#endif
}

TEST(OdfTree, CodesComeFromTheNames)
{
    EXPECT_EQ(insert_oo_set_tag_type("style:page-layout"), 26u);
    EXPECT_EQ(insert_oo_set_tag_type("table:table-row"), 26u);
    EXPECT_EQ(insert_oo_set_tag_type("office:spreadsheet"), IOO_TAG_OSPREADSHEET);
    EXPECT_EQ(insert_oo_set_tag_type("Text:p"), IOO_TAG_DEFAULT);
    EXPECT_EQ(insert_oo_set_attr_type("manifest:full-path"), IOO_ATTR_MAN_FULL_PATH);
    EXPECT_EQ(insert_oo_set_attr_type("style:name"), IOO_ATTR_NAME);
    EXPECT_EQ(insert_oo_set_attr_type("x"), IOO_ATTR_DEFAULT);
}

TEST(OdfTree, LongNamesAndValues)
{
    const std::string name99(99, 'n');
    EXPECT_EQ(round_trip(XML + "<" + name99 + "/>"), XML + "<" + name99 + "/>");
    const ReadError name = refused(XML + "<" + name99 + "n/>");
    EXPECT_EQ(name.message, "Buffer overflow when obtaining tag name at offset " + std::to_string(XML.size() + 100));
    EXPECT_TRUE(is(name, OdfReadCode::NameTooLong)) << "code " << name.code;
    EXPECT_EQ(name.offset, XML.size() + 1 + 99);  // the hundredth character
    const ReadError attribute = refused(XML + "<r " + name99 + "n=\"1\"/>");
    EXPECT_EQ(attribute.message,
              "Buffer overflow when obtaining tag sub-name at offset " + std::to_string(XML.size() + 3 + 99));
    EXPECT_TRUE(is(attribute, OdfReadCode::AttrNameTooLong)) << "code " << attribute.code;
    EXPECT_EQ(attribute.offset, XML.size() + 3 + 99);
    const std::string value = "<r a=\"" + std::string(5000, 'v') + "\"/>";
    EXPECT_EQ(round_trip(XML + value), XML + value);
}

struct Fault {
    std::string part;
    OdfReadCode code;
    std::size_t offset;  // of the byte the reader was on when it found the fault
    const char *message;
};

// The reader's faults come back with their message, code and place; the caller's tree is kept.
TEST(OdfTree, FaultsAreReturned)
{
    const std::string X = "<?xml version=\"1.0\"?>";  // 21 bytes
    std::string deep = XML;
    for (int i = 0; i < 1100; ++i) deep += "<a>";
    const Fault cases[] = {
        {"</x>", OdfReadCode::CloseFirst, 3, "Can not start document with a close"},
        {"<r/>", OdfReadCode::NoDeclaration, 3, "OpenOffice Document did not commence with '?xml'"},
        {X, OdfReadCode::Malformed, 21, "Malformed OpenOffice Document"},
        {X + "</r>", OdfReadCode::MisplacedClose, 24, "Missplaced closing tag"},
        {X + "<r/></r>", OdfReadCode::MisplacedClose, 28, "Missplaced closing tag"},
        {X + "<r><a>x</b></r>", OdfReadCode::MismatchedClose, 31, "Mismatching closing tag following open"},
        {X + "<r><a></b></r>", OdfReadCode::MismatchedClose, 30,
         "Mismatching closing tag following open with empty content"},
        {X + "<r=1/>", OdfReadCode::EqualsInName, 23, "Unexpected '=' encountered in tag name"},
        {X + "<r/x>", OdfReadCode::MalformedClose, 24, "Malformed close tag; expecting '>' found 'x'"},
        {X + "<r a=\"1\"/x>", OdfReadCode::EndOfTag, 30, "Unexpected end to tag encountered"},
        {X + "<r a=\"1\"?x>", OdfReadCode::EndOfTag, 30, "Unexpected end to tag encountered"},
        {X + "<r a=\"1", OdfReadCode::EndOfFile, 28, "Unexpected end of file or error encountered"},
        {X + "<r a=1", OdfReadCode::EndOfFile, 27, "Unexpected end of file or error encountered"},
        {X + "<r ", OdfReadCode::EndInAttributes, 24, "Unexpected ending or error encountered"},
        {X + "<r><!-- x -></r>", OdfReadCode::EndInMarkup, 37, "The part ends inside a comment"},
        {X + "<r><![CDATA[x]></r>", OdfReadCode::EndInMarkup, 40, "The part ends inside a CDATA section"},
        {X + "<r><?pi x></r>", OdfReadCode::EndInMarkup, 35, "The part ends inside a processing instruction"},
        // A part that ends inside an element or a tag was written back with what was missing added
        // and answered as filled.
        {X + "<r>", OdfReadCode::EndInElement, 24, "The part ends inside the element r"},
        {X + "<r><a>t</a>", OdfReadCode::EndInElement, 32, "The part ends inside the element r"},
        {X + "<r><a x=\"1\">", OdfReadCode::EndInElement, 33, "The part ends inside the element a"},
        {X + "<r/><a", OdfReadCode::EndOfFile, 27, "Unexpected end of file or error encountered"},
        {X + "<r/></", OdfReadCode::EndOfFile, 27, "Unexpected end of file or error encountered"},
        {X + "<r/><a/", OdfReadCode::EndOfFile, 28, "Unexpected end of file or error encountered"},
        {X + "<r><a x", OdfReadCode::EndOfFile, 28, "Unexpected end of file or error encountered"},
        {X + "<r><a x ", OdfReadCode::EndOfFile, 29, "Unexpected end of file or error encountered"},
        {"<?xml", OdfReadCode::EndOfFile, 5, "Unexpected end of file or error encountered"},
        // A DOCTYPE declaring entities would leave them unexpanded in a document answered as
        // filled; one elsewhere than before the root element is no XML; one cut short neither.
        {X + "<!DOCTYPE r [<!ENTITY a \"b\">]><r>a</r>", OdfReadCode::InternalSubset, 33,
         "A DOCTYPE declaring entities or elements (an internal subset) is not read"},
        {X + "<!DOCTYPE r SYSTEM \"x\"[]><r/>", OdfReadCode::InternalSubset, 43,
         "A DOCTYPE declaring entities or elements (an internal subset) is not read"},
        {X + "<r><!DOCTYPE r></r>", OdfReadCode::MisplacedDoctype, 25, "A DOCTYPE stands only before the root element"},
        {X + "<r/><!DOCTYPE r>", OdfReadCode::MisplacedDoctype, 26, "A DOCTYPE stands only before the root element"},
        {"<!DOCTYPE r>" + X + "<r/>", OdfReadCode::MisplacedDoctype, 1,
         "A DOCTYPE stands only before the root element"},
        {X + "<!DOCTYPE r SYSTEM \"x>", OdfReadCode::EndInMarkup, 43, "The part ends inside a DOCTYPE"},
        {X + "<!DOCTYPE r", OdfReadCode::EndInMarkup, 32, "The part ends inside a DOCTYPE"},
        {deep, OdfReadCode::TooDeep, XML.size() + 1001 * 3, "OpenOffice Document nested more than 1000 levels deep"},
    };
    for (const Fault &c : cases) {
        const ReadError error = refused(c.part);
        // The message says where the fault lies.
        EXPECT_EQ(error.message, std::string(c.message) + " at offset " + std::to_string(c.offset)) << c.part;
        EXPECT_TRUE(is(error, c.code)) << "code " << error.code << ": " << c.part;
        EXPECT_EQ(error.offset, c.offset) << c.part;
    }
    // An empty part reads as an empty tree.
    IooTree tree = parse(XML + "<kept/>");
    EXPECT_FALSE(insert_oo_parse_xml("", tree));
    EXPECT_EQ(tree, nullptr);
}

struct Refusal {
    void (*damage)(IooNode_t *head);
    OdfReadCode code;
    const char *message;
};

// A tree the writer cannot write leaves what the caller had written before untouched.
TEST(OdfTree, TheWriterRefusesBrokenTrees)
{
    const Refusal cases[] = {
        {[](IooNode_t *head) { head->next->content->next->name.clear(); }, OdfReadCode::MissingName,
         "Missing name in tag"},
        {[](IooNode_t *head) {
             insert_oo_free_list(head->next);
             head->next = nullptr;
         },
         OdfReadCode::MissingContent, "Malformed OpenOffice Document missing content"},
        {[](IooNode_t *head) { head->name = "xml"; }, OdfReadCode::MissingDeclaration,
         "Malformed OpenOffice Document missing doctype name"},
    };
    for (const Refusal &c : cases) {
        IooTree tree = parse(XML + "<r><a>text</a><b/></r>");
        c.damage(tree.get());
        std::string out = "before";
        const ReadError error = insert_oo_write_xml(tree.get(), out);
        EXPECT_EQ(error.message, c.message);
        EXPECT_TRUE(is(error, c.code)) << "code " << error.code << ": " << c.message;
        EXPECT_EQ(error.offset, 0u) << c.message;
        EXPECT_EQ(out, "before") << c.message;
    }
    // A part whose element has no name reads, and its writing is refused.
    IooTree tree = parse(XML + "<r>< a=\"1\"/></r>");
    std::string out;
    EXPECT_EQ(insert_oo_write_xml(tree.get(), out).message, "Missing name in tag");
    EXPECT_EQ(out, "");
}

struct Place {
    const char *part;
    IooNode_t *(*find)(IooNode_t *);
    const char *found;  // the name (or text) of the node found, or the warning ("" for none)
};

TEST(OdfTree, NavigationFindsThePlacesOrWarns)
{
    const Place cases[] = {
        {"<office:document-content><office:automatic-styles><style:style/></office:automatic-styles></"
         "office:document-content>",
         insert_oo_get_style_ptr_content_xml, "style:style"},
        {"<x/>", insert_oo_get_style_ptr_content_xml, "Document content not found in content OpenOffice Document"},
        {"<office:document-content/>", insert_oo_get_style_ptr_content_xml,
         "Content not found in content section of content OpenOffice Document"},
        {"<office:document-content><a/></office:document-content>", insert_oo_get_style_ptr_content_xml,
         "Content Automatic Styles section not found"},
        {"<office:document-content><office:automatic-styles/></office:document-content>",
         insert_oo_get_style_ptr_content_xml, ""},
        {"<office:document-content><office:automatic-styles><q/></office:automatic-styles></office:document-content>",
         insert_oo_get_style_ptr_content_xml, "Styles not found in content auto styles section q"},
        {"<office:document-content><office:body><office:spreadsheet><t/></office:spreadsheet></office:body></"
         "office:document-content>",
         insert_oo_get_text_ptr_content_xml, "t"},
        {"<x/>", insert_oo_get_text_ptr_content_xml,
         "Document content not found in content OpenOffice Document content"},
        {"<office:document-content/>", insert_oo_get_text_ptr_content_xml,
         "Content not found in content section of OpenOffice Document"},
        {"<office:document-content><a/></office:document-content>", insert_oo_get_text_ptr_content_xml,
         "Main Body content section not found in content"},
        {"<office:document-content><office:body/></office:document-content>", insert_oo_get_text_ptr_content_xml,
         "Content not found in body of content OpenOffice Document"},
        {"<office:document-content><office:body><a/></office:body></office:document-content>",
         insert_oo_get_text_ptr_content_xml, "Not an OpenOffice Writer/Calc Document"},
        {"<office:document-content><office:body><office:text/></office:body></office:document-content>",
         insert_oo_get_text_ptr_content_xml, "Nothing found in content section of content OpenOffice Document"},
        {"<office:document-styles><office:automatic-styles><style:page-layout/></office:automatic-styles></"
         "office:document-styles>",
         insert_oo_get_style_ptr_styles_xml, "style:page-layout"},
        {"<x/>", insert_oo_get_style_ptr_styles_xml, "Styles not found in OpenOffice Document Styles"},
        {"<office:document-styles/>", insert_oo_get_style_ptr_styles_xml,
         "Content not found in styles section of OpenOffice Document Styles"},
        {"<office:document-styles><a/></office:document-styles>", insert_oo_get_style_ptr_styles_xml,
         "Styles Automatic Styles section not found"},
        {"<office:document-styles><office:automatic-styles/></office:document-styles>",
         insert_oo_get_style_ptr_styles_xml, ""},
        {"<office:document-styles><office:automatic-styles><q/></office:automatic-styles></office:document-styles>",
         insert_oo_get_style_ptr_styles_xml, "Styles not found in styles auto styles section q"},
        {"<office:document-styles><office:master-styles/></office:document-styles>", insert_oo_get_text_ptr_styles_xml,
         "office:master-styles"},
        {"<x/>", insert_oo_get_text_ptr_styles_xml, "Content Styles not found in OpenOffice Document Styles"},
        {"<office:document-styles/>", insert_oo_get_text_ptr_styles_xml,
         "Content not found in content styles section of OpenOffice Document Styles"},
        {"<office:document-styles><a/></office:document-styles>", insert_oo_get_text_ptr_styles_xml,
         "Master Styles section not found in content styles"},
    };
    for (const Place &c : cases) {
        Warnings warnings;
        IooTree tree = parse(XML + c.part);
        const IooNode_t *found = c.find(tree.get());
        if (found) {
            EXPECT_TRUE(Warnings::shown().empty()) << c.part;
            EXPECT_EQ(found->name, c.found) << c.part;
        } else if (*c.found) {
            EXPECT_EQ(Warnings::shown(), std::vector<std::string>{c.found}) << c.part;
        } else {
            // Empty automatic styles are normal: no first style, and nothing to warn about.
            EXPECT_TRUE(Warnings::shown().empty()) << c.part;
        }
    }
}

TEST(OdfTree, TreeOperations)
{
    IooTree tree = parse(XML + "<r><text:span text:style-name=\"T1\">a<b/></text:span>z</r>");
    IooNode_t *span = tree->next->content;
    IooNode_t *copy = insert_oo_copy_tag_attr(span);
    EXPECT_EQ(copy->content, nullptr);
    EXPECT_EQ(*copy->attributes->value, "\"T1\"");
    insert_oo_free_xml(copy);
    IooNode_t *deep = insert_oo_copy_tag1(span);
    EXPECT_EQ(deep->next, nullptr);
    EXPECT_EQ(deep->content->parent, deep);
    EXPECT_EQ(*deep->content->text, "a");
    insert_oo_free_xml(deep);
    IooNode_t *all = insert_oo_copy_tag(span);
    EXPECT_EQ(*all->next->text, "z");
    EXPECT_EQ(all->next->prior, all);
    insert_oo_free_list(all);

    insert_oo_add_link_attr(span, "text:style-name", "\"T2\"");
    insert_oo_add_link_attr(span, "fo:color", "\"#ff0000\"");
    EXPECT_EQ(span->attributes->next->type, IOO_ATTR_DEFAULT);
    insert_oo_add_unlink_attr(span, "text:style-name");
    insert_oo_add_unlink_attr(span, "none");
    IooNode_t *added = insert_oo_add_link_tag(span, "text:s");
    EXPECT_EQ(added->prior, span);
    EXPECT_EQ(*added->next->text, "z");
    insert_oo_add_child_tag(added, std::nullopt)->text = "in";
    EXPECT_EQ(abort_text([&] { insert_oo_add_child_tag(added, "x"); }),
              "Attempting to add new content where content already exists");
    EXPECT_EQ(abort_text([] { insert_oo_add_link_tag(nullptr, "x"); }), "Attempting to link new tag to null prior");
    std::string out;
    EXPECT_FALSE(insert_oo_write_xml(tree.get(), out));
    EXPECT_EQ(out, XML + "<r><text:span fo:color=\"#ff0000\">a<b/></text:span><text:s>in</text:s>z</r>");
    EXPECT_TRUE(parents_named(tree->next->content, tree->next));
}

// Each operation that links nodes names their parent: the copies' children, nodes linked before,
// after and in place of others, first children, the nodes a division moves into its copy.
TEST(OdfTree, OperationsNameTheParentsOfWhatTheyLink)
{
    IooTree tree = parse(XML + "<r><p>a<s>b</s>c<t/>d</p><q/></r>");
    IooNode_t *r = tree->next, *p = r->content, *s = p->content->next;
    IooNode_t *copy = insert_oo_copy_tag1(p);
    EXPECT_TRUE(parents_named(copy->content, copy));
    insert_oo_link_child(r, r->content->next, copy);
    EXPECT_EQ(copy->parent, r);
    ioo_link_before(p->content, ioo_text_node("x"));
    ioo_link_before(s, ioo_text_node("y"));
    ioo_link_after(s, ioo_text_node("z"));
    insert_oo_link_first_child(s, ioo_text_node("w"));
    insert_oo_add_link_tag(p->content, "u");
    IooNode_t *divided = ioo_divide(p, s->next);  // z, c, t and d move into a copy of p
    EXPECT_EQ(*divided->content->text, "z");
    IooNode_t *moved = divided->content->next;
    ioo_unlink(moved);
    EXPECT_EQ(moved->parent, nullptr);
    insert_oo_free_xml(moved);
    insert_oo_remove_child(r, r->content->next->next);  // q
    std::string out;
    EXPECT_FALSE(insert_oo_write_xml(tree.get(), out));
    EXPECT_EQ(out, XML + "<r><p>x<u/>ay<s>wb</s></p><p>z<t/>d</p><p>a<s>b</s>c<t/>d</p></r>");
    EXPECT_TRUE(parents_named(r->content, r));
}

// A node or attribute kept past its removal reads freed memory: the sanitizer build must see it as
// such, though the storage stays for the tree's next nodes.
TEST(OdfTree, RemovedNodesAreFreedToTheSanitizer)
{
#ifdef LUMBA_ASAN
    IooTree tree = parse(XML + "<r><a x=\"1\"/><b/></r>");
    IooNode_t *root = tree->next;
    IooNode_t *a = root->content;
    const IooAttr_t *x = a->attributes;
    EXPECT_FALSE(__asan_address_is_poisoned(a));
    EXPECT_FALSE(__asan_address_is_poisoned(x));
    insert_oo_remove_child(root, a);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(x));
    IooNode_t *added = insert_oo_add_link_tag(root->content, "c");  // storage taken again is whole
    IooAttr_t *y = insert_oo_add_link_attr(added, "y", "\"2\"");
    EXPECT_FALSE(__asan_address_is_poisoned(added));
    EXPECT_FALSE(__asan_address_is_poisoned(y));
    std::string out;
    EXPECT_FALSE(insert_oo_write_xml(tree.get(), out));
    EXPECT_EQ(out, XML + "<r><b/><c y=\"2\"/></r>");
#else
    GTEST_SKIP() << "only the address sanitizer tells freed memory";
#endif
}

// While a record of nodes by their address lives (IooKeepFreed), a node freed is not reused for the
// next one; once it goes, the storage is used again. Kept nodes still read as freed to the sanitizer.
TEST(OdfTree, StorageFreedWhileKeptIsNotReused)
{
    IooTree tree = parse(XML + "<r><a/><b/></r>");
    IooNode_t *root = tree->next;
    const IooNode_t *a = root->content;
    {
        const IooKeepFreed keep;
        const IooKeepFreed nested;
        insert_oo_remove_child(root, root->content);
        const IooNode_t *c = insert_oo_add_link_tag(root->content, "c");
        EXPECT_NE(c, a);
#ifdef LUMBA_ASAN
        EXPECT_TRUE(__asan_address_is_poisoned(a));
#endif
    }
    EXPECT_EQ(insert_oo_add_link_tag(root->content, "d"), a);  // the last freed is taken first
    std::string out;
    EXPECT_FALSE(insert_oo_write_xml(tree.get(), out));
    EXPECT_EQ(out, XML + "<r><b/><d/><c/></r>");
}

// The flags of the mapping that holds address (the VmFlags line of /proc/self/smaps); empty where
// no mapping does.
std::string mapping_flags(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2)
            inside = begin <= at && at < end;
        else if (inside && line.starts_with("VmFlags:"))
            return line + " ";
    }
    return {};
}

// A large tree's nodes past the first few thousand lie in storage advised for huge pages, where one
// fault brings in 2 MiB of them; a small tree's nodes stay on the heap. Nodes of the storage not yet
// handed out read as not taken to the sanitizer.
TEST(OdfTree, LargeTreesTakeNodesFromHugePageStorage)
{
    if (!fs::exists("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "the kernel has no huge pages";
    IooTree tree = parse(XML + "<r/>");
    IooNode_t *at = insert_oo_add_child_tag(tree->next, "a");
    EXPECT_EQ(mapping_flags(at).find(" hg "), std::string::npos) << mapping_flags(at);
    constexpr int NODES = 40000;
    for (int i = 1; i < NODES; ++i) at = insert_oo_add_link_tag(at, "a");
    EXPECT_NE(mapping_flags(at).find(" hg "), std::string::npos) << mapping_flags(at);
#ifdef LUMBA_ASAN
    EXPECT_TRUE(__asan_address_is_poisoned(at + 1));
#endif
    std::string out;
    EXPECT_FALSE(insert_oo_write_xml(tree.get(), out));
    EXPECT_EQ(out.size(), XML.size() + std::string("<r></r>").size() + NODES * std::string("<a/>").size());
}

// A batch program fills one document after another: a large tree's mapped storage outlives the
// tree, poisoned, and the next large tree's nodes land in it again instead of faulting in new pages.
TEST(OdfTree, NextLargeTreeReusesTheMappedStorage)
{
    constexpr int NODES = 40000;
    const auto grow = [](IooTree &tree) {
        IooNode_t *at = insert_oo_add_child_tag(tree->next, "a");
        for (int i = 1; i < NODES; ++i) at = insert_oo_add_link_tag(at, "a");
        return at;
    };
    IooTree first = parse(XML + "<r/>");
    const IooNode_t *last = grow(first);
    const std::string flags = mapping_flags(last);
    ASSERT_FALSE(flags.empty());
    first.reset();
    EXPECT_EQ(mapping_flags(last), flags) << "the storage was unmapped with its tree";
#ifdef LUMBA_ASAN
    EXPECT_TRUE(__asan_address_is_poisoned(last));
#endif
    IooTree second = parse(XML + "<r/>");
    EXPECT_EQ(grow(second), last);
}

// ---- The package ----------------------------------------------------------------------------------

OdfPackage read_package(const fs::path &source)
{
    OdfPackage package;
    const ReadError error = insert_oo_open_doc(source.c_str(), package);
    EXPECT_FALSE(error) << error.message;
    return package;
}

// A package the reader refuses: its error, with the package given left as it was.
ReadError refused(const fs::path &source)
{
    OdfPackage package;
    package.source = "untouched";
    const ReadError error = insert_oo_open_doc(source.c_str(), package);
    EXPECT_TRUE(error);
    EXPECT_EQ(package.source, "untouched");
    EXPECT_TRUE(package.entries.empty());
    EXPECT_FALSE(package.archive);
    EXPECT_EQ(error.offset, 0u);
    return error;
}

TEST(OdfPackage, ReadAndWrittenAsANewConformantPackage)
{
    Scratch dir;
    const fs::path source = dir / "template.odt";
    make_template(source, {"Pictures/=", "Pictures/a.png=png"});
    OdfPackage package = read_package(source);
    ASSERT_NE(odf_entry(package, "content.xml"), nullptr);
    EXPECT_TRUE(odf_entry(package, "Pictures/")->directory);
    // Only the parts the filling changes are read; a picture stays in the source until it is copied.
    EXPECT_TRUE(odf_entry(package, "Pictures/a.png")->in_source);
    EXPECT_EQ(odf_entry(package, "Pictures/a.png")->data, "");
    EXPECT_FALSE(odf_entry(package, "content.xml")->in_source);
    // An old target with entries of its own: none of them survive.
    const fs::path target = dir / "old target.odt";
    make_template(target, {"extra.txt=old"});
    std::swap(package.entries[0], package.entries[2]);  // mimetype is written first wherever it is
    insert_oo_close_doc(package, target.c_str());
    EXPECT_EQ(check({"package", target.string()}),
              conformant("mimetype,content.xml,META-INF/manifest.xml,styles.xml,meta.xml,Pictures/,Pictures/a.png"));
    EXPECT_EQ(check({"part", target.string(), "Pictures/a.png"}), "png");
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0) << "no temporary file is left";
}

TEST(OdfPackage, NamesReachLibzipAsTheyAre)
{
    Scratch dir;
    const char *const names[] = {"with blanks.odt", "quote\"'s.odt",  "semi;colon.odt", "$(touch marker)",
                                 "-leading.odt",    "wild*card?.odt", "no extension"};
    for (const char *name : names) {
        const fs::path source = dir / name;
        make_template(source);
        OdfPackage package = read_package(source);
        const fs::path target = dir / (std::string("out ") + name);
        insert_oo_close_doc(package, target.c_str());
        EXPECT_EQ(check({"package", target.string()}), conformant(TEMPLATE_NAMES)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "marker"));
    EXPECT_FALSE(fs::exists("marker"));
}

TEST(OdfPackage, EntriesLeadingOutsideAreRefused)
{
    Scratch dir;
    const fs::path link = dir / "link.odt", up = dir / "up.odt", absolute = dir / "absolute.odt";
    make_template(link, {"--link", "Pictures/x.png=/etc/passwd"});
    make_template(up, {"../escape.txt=x"});
    make_template(absolute, {"/abs.txt=x"});
    const struct {
        fs::path source;
        OdfPackageCode code;
        std::string message;
    } cases[] = {
        {link, OdfPackageCode::NotPlain,
         "Entry Pictures/x.png of the OpenOffice document " + link.string() +
             " refused: it is not a plain file or directory"},
        {up, OdfPackageCode::OutsideName,
         "Entry ../escape.txt of the OpenOffice document " + up.string() +
             " refused: its name leads outside the package"},
        {absolute, OdfPackageCode::OutsideName,
         "Entry /abs.txt of the OpenOffice document " + absolute.string() +
             " refused: its name leads outside the package"},
    };
    for (const auto &c : cases) {
        const ReadError error = refused(c.source);
        EXPECT_TRUE(is(error, c.code)) << "code " << error.code << ": " << c.message;
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(OdfPackage, FailuresAreReportedWithLibzipsCode)
{
    Scratch dir;
    const fs::path garbage = dir / "garbage.odt";
    std::ofstream(garbage) << "not a zip archive";
    const ReadError error = refused(garbage);
    EXPECT_TRUE(is(error, OdfPackageCode::Unreadable)) << "code " << error.code;
    EXPECT_EQ(error.message, "Return value 19 when attempting to unzip the OpenOffice document " + garbage.string() +
                                 ": Not a zip archive");
    const fs::path source = dir / "t.odt";
    make_template(source);
    OdfPackage package = read_package(source);
    const std::string missing = (dir / "no/such/dir/t.odt").string();
    EXPECT_EQ(abort_text([&] { insert_oo_close_doc(package, missing.c_str()); }),
              "Error No such file or directory when attempting to write the OpenOffice document " + missing);
}

// In a directory others can write (sticky, as /tmp) no link on the way to the target is followed:
// a planted one is refused.
TEST(OdfPackage, WhereOthersCanWriteNoLinkIsFollowed)
{
    Scratch dir, elsewhere;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path source = dir / "t.odt";
    make_template(source);
    OdfPackage package = read_package(source);
    fs::create_directory_symlink(elsewhere.path(), dir / "planted");
    const std::string through = (dir / "planted/out.odt").string();
    EXPECT_EQ(abort_text([&] { insert_oo_close_doc(package, through.c_str()); }),
              "Error Too many levels of symbolic links when attempting to write the OpenOffice document " + through);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // A link under the target's own name is refused as well, and nothing is written through it.
    fs::create_symlink(elsewhere / "victim", dir / "target.odt");
    const std::string linked = (dir / "target.odt").string();
    EXPECT_EQ(abort_text([&] { insert_oo_close_doc(package, linked.c_str()); }),
              "Error Too many levels of symbolic links when attempting to write the OpenOffice document " + linked);
    EXPECT_FALSE(fs::exists(elsewhere / "victim"));
    // A plain name there is written as anywhere else.
    const std::string plain = (dir / "plain.odt").string();
    insert_oo_close_doc(package, plain.c_str());
    EXPECT_EQ(check({"package", plain}), conformant(TEMPLATE_NAMES));
}

// Where only the run writes (outside the shared directories), the target is written beside itself
// under a temporary name too.
TEST(OdfPackage, APrivateDirectoryGetsTheSameNewPackage)
{
    Scratch dir;
    const fs::path source = dir / "t.odt";
    make_template(source);
    OdfPackage package = read_package(source);
    const fs::path own = fs::current_path() / ("odf-private." + std::to_string(getpid()));
    fs::create_directories(own);
    const fs::path target = own / "out.odt";
    make_template(target, {"extra.txt=old"});
    insert_oo_close_doc(package, target.c_str());
    const std::string listing = check({"package", target.string()});
    int left = 0;
    for (const auto &e : fs::directory_iterator(own)) left += e.path().filename().string()[0] == '.';
    fs::remove_all(own);
    EXPECT_EQ(listing, conformant(TEMPLATE_NAMES));
    EXPECT_EQ(left, 0);
}

}  // namespace
