// The note XML string: the reader's table of strings and the lists they give, its table of strings
// that do not read and the errors it returns for them, the writer's table of lists and the strings
// they give (or its abort), an exact round trip, and hostile input.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "note_test_util.h"
#include "test_host.h"

namespace {

using lumba_test::abort_text;
using namespace note_test;

// For example note("") gives <note ver="1"></note>, the empty frame that reads into an empty list.
std::string note(const std::string &body) { return "<note ver=\"1\">" + body + "</note>"; }

// The content goes inside the CDATA unescaped, so run marks and entities written in content reach
// the reader's content decoder as they are.
std::string para(const std::string &content, const char *datatype = "P")
{
    return std::string("<p datatype=\"") + datatype + "\" position=\"0\"><![CDATA[" + content + "]]></p>";
}

// The default gives all five attributes in the order the reader accepts them, with every setting
// false or 0.
std::string amount(const std::string &value, const char *attributes = "required=\"false\" next=\"false\" "
                                                                      "protect=\"false\" orsec=\"0\" orsecvalue=\"0\"")
{
    return std::string("<am ") + attributes + ">" + value + "</am>";
}

// start becomes the literal "true" or "false"; the text goes between the tags unescaped.
std::string tag(const char *name, bool start, const std::string &text = "")
{
    return std::string("<tag name=\"") + name + "\" start=\"" + (start ? "true" : "false") + "\">" + text + "</tag>";
}

// Reading string into a note that held a paragraph "kept": the error, and the list's dump after.
struct Read {
    ReadError error;
    std::string list;
};
// A paragraph "kept" is put in place first, so a read that fails can be shown to leave that very
// element in place and a read that succeeds can be shown to replace it.
Read read(const std::string &string, int compact = 0)
{
    Note n;
    add_paragraph(n, "kept");
    // The pointer is kept, not only its dump, so the check after a failure requires the same
    // element and not a copy with equal content.
    const NoteElement_t *kept = n->note;
    Read r;
    r.error = gnote_parse_xml(n.data, string.c_str(), compact);
    r.list = dump(n);
    // A note that does not read leaves the list as it was, the very elements.
    if (r.error) {
        EXPECT_EQ(n->note, kept) << r.error.message;
    }
    // This runs after failing reads too, so neither kind of read may change the record's version.
    EXPECT_EQ(n->version, 1);
    return r;
}

// The dump of what string reads into, "" and a failure when it does not read.
std::string read_list(const std::string &string, int compact = 0)
{
    // r.list is returned even after a failure, so the table shows what the list held next to the
    // error message.
    const Read r = read(string, compact);
    EXPECT_FALSE(r.error) << r.error.message;
    return r.list;
}

std::string described(const ReadError &e)
{
    return "code " + std::to_string(e.code) + " at " + std::to_string(e.offset) + ": " + e.message;
}

// abort_text runs the writer and catches its abort; when a message comes back, xml was never set,
// so only a successful write reaches sfree.
std::string write(Note &n)
{
    char *xml = nullptr;
    const std::string message = abort_text([&] { xml = gnote_get_xml(n.data); });
    if (!message.empty()) return "abort: " + message;
    std::string s = xml;
    sfree(xml);
    return s;
}

struct ReadCase {
    const char *what;
    std::string string;
    int compact;
    std::string result;  // the list's dump
};

// compact defaults to 0; only cases that need compact 1 give a sixth value.
struct ErrorCase {
    const char *what;
    std::string string;
    std::string message;  // a pattern where it holds "@ "
    NoteReadCode code;
    std::string at;  // the error's offset is that of the first occurrence of this in the string
    int compact = 0;
};

// Reads each string and checks the error it returns, with the note as it was.
void expect_errors(const ErrorCase *begin, const ErrorCase *end)
{
    // SCOPED_TRACE adds the case's name to every failure inside the loop, including failures
    // raised within read.
    for (const ErrorCase *c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        const Read r = read(c->string, c->compact);
        ASSERT_TRUE(r.error) << r.list;
        // A message holding "@ " is matched as a regular expression over the whole text; any other
        // message must match exactly.
        if (c->message.find("@ ") != std::string::npos)
            EXPECT_PRED2(matches, r.error.message, c->message.c_str());
        else
            EXPECT_EQ(r.error.message, c->message);
        EXPECT_TRUE(is(r.error, c->code)) << described(r.error);
        // The expected offset is the first occurrence of at; for example x="2" in <note ver="1"
        // x="2"></note> is found at 14. at must therefore be chosen so that its first occurrence
        // is the place the error names.
        const std::size_t at = c->string.find(c->at);
        ASSERT_NE(at, std::string::npos) << c->at;
        EXPECT_EQ(r.error.offset, at) << described(r.error)
                                      << "; the string from there: " << c->string.substr(r.error.offset, 40);
        // Every failing case must leave only the seeded paragraph.
        EXPECT_EQ(r.list, "P \"kept\"\n");
    }
}

TEST(NoteXmlReader, StringsAndWhatTheyGive)
{
    const std::string am1 = amount("1"), am2 = amount("2");
    // "1", 59 zeros and ".00" make 1 + 59 + 3 = 63 characters, the longest amount text the reader
    // accepts.
    const std::string big = "1" + std::string(59, '0') + ".00";  // 63 characters
    // Text outside a note frame is read as paragraph text. With compact 0 an empty paragraph
    // follows each amount, tag or hidden paragraph, as in x, 1, "", 2, ""; compact 1 drops these
    // empty paragraphs and keeps only those that lie between two amounts.
    const ReadCase cases[] = {
        // Plain text and the note's frame.
        {"plain text is taken as it is", "a &amp; b\r\n<x>", 0, "P \"a &amp; b\r\n<x>\"\n"},
        {"an empty string", "", 0, "P \"\"\n"},
        {"plain text is split at blank lines", "a\n\nb\n\n\nc", 1, "P \"a\"\nP \"b\"\nP \"\nc\"\n"},
        {"a note of no element", note(""), 0, ""},
        {"the end mark may be missing", "<note ver=\"1\">" + para("x"), 0, "P \"x\"\n"},
        {"text after the end mark is ignored", note(para("x")) + "<junk", 0, "P \"x\"\n"},
        // Paragraph content.
        {"runs, entities and a slash", note(para("a<b>b<i>c</b>d</i> &lt;x&gt; &amp; 1&#47;2")), 0,
         "P \"abcd <x> & 1/2\" b[1,3) i[2,4)\n"},
        {"a carriage return reads as a line feed", note(para("a\rb")), 0, "P \"a\nb\"\n"},
        {"raw '>' and ']' are text", note(para("a>b]c")), 0, "P \"a>b]c\"\n"},
        {"underline and an empty run", note(para("<u>x</u><b></b>y")), 0, "P \"xy\" b[1,1) u[0,1)\n"},
        {"runs stay with the first piece of a split", note(para("<b>ab</b>\n\ncd")), 0, "P \"ab\" b[0,2)\nP \"cd\"\n"},
        {"a hidden paragraph", note(para("x") + para("h", "H")), 0, "P \"x\"\nH \"h\"\nP \"\"\n"},
        // Amounts.
        {"two amounts in a row, compact 0", note(para("x") + am1 + am2), 0,
         "P \"x\"\nAM 1.00 r0 n0 p0 s0 v0\nP \"\"\nAM 2.00 r0 n0 p0 s0 v0\nP \"\"\n"},
        {"two amounts in a row, compact 1", note(para("x") + am1 + am2), 1,
         "P \"x\"\nAM 1.00 r0 n0 p0 s0 v0\nAM 2.00 r0 n0 p0 s0 v0\n"},
        {"compact 1 keeps an empty paragraph between two amounts only",
         note(para("") + para("x") + am1 + para("") + am2 + para("")), 1,
         "P \"x\"\nAM 1.00 r0 n0 p0 s0 v0\nP \"\"\nAM 2.00 r0 n0 p0 s0 v0\n"},
        {"compact 0 keeps every paragraph", note(para("") + para("x") + para("")), 0, "P \"\"\nP \"x\"\nP \"\"\n"},
        {"compact 1 of an all-empty note", note(para("") + para("", "H")), 1, ""},
        {"an amount's settings",
         note(para("x") + amount("-0.5", "required=\"true\" next=\"false\" protect=\"true\" orsec=\"-7\" "
                                         "orsecvalue=\"2147483647\"")),
         1, "P \"x\"\nAM -0.50 r1 n0 p1 s-7 v2147483647\n"},
        {"fewer settings", note(para("x") + amount("3", "required=\"true\"")), 1, "P \"x\"\nAM 3.00 r1 n0 p0 s0 v0\n"},
        {"an empty amount and one not a number", note(para("x") + amount("") + amount("abc")), 1,
         "P \"x\"\nAM 0.00 r0 n0 p0 s0 v0\nAM 0.00 r0 n0 p0 s0 v0\n"},
        {"an amount text of the writer's 63 characters", note(para("x") + amount(big)), 1,
         "P \"x\"\nAM " + big + " r0 n0 p0 s0 v0\n"},
        // Tags.
        {"a trailing tag, compact 0", note(para("x") + tag("T1", true, "a<b&c")), 0,
         "P \"x\"\nTAG T1 start \"a<b&c\"\nP \"\"\n"},
        {"a trailing tag, compact 1", note(para("x") + tag("T1", false)), 1, "P \"x\"\nTAG T1 end \"\"\n"},
        {"a tag forgets a pending paragraph", note(para("x") + para("") + tag("T", true) + am1), 1,
         "P \"x\"\nTAG T start \"\"\nAM 1.00 r0 n0 p0 s0 v0\n"},
        {"a tag text of 249 bytes", note(tag("T", true, std::string(249, 't'))), 1,
         "TAG T start \"" + std::string(249, 't') + "\"\n"},
        {"an empty paragraph without a datatype, compact 1, is dropped", note(para("x") + "<p ><![CDATA[]]></p>"), 1,
         "P \"x\"\n"},
    };
    // read_list also fails the test when a string does not read, so every row here must read
    // without error.
    for (const ReadCase &c : cases) EXPECT_EQ(read_list(c.string, c.compact), c.result) << c.what;
}

TEST(NoteXmlReader, StringsThatDoNotReadAndTheirErrors)
{
    const std::string big = "1" + std::string(59, '0') + ".00";  // 63 characters
    // These three settings are valid so that the rows after them get as far as orsec and
    // orsecvalue.
    const std::string am_attrs = "required=\"true\" next=\"true\" protect=\"true\" ";
    // Each row's at names where the error points: "2\"" points at the version value rather than at
    // ver, "<i]" at a mark cut off by the end of the CDATA, and "]]>" at the CDATA's end for a run
    // left open.
    const ErrorCase cases[] = {
        // The note element.
        {"a second attribute of the note", "<note ver=\"1\" x=\"2\"></note>",
         "gnote_parse_xml: Unexpected attribute in the note tag", NoteReadCode::Note, "x=\"2\""},
        {"version 2", "<note ver=\"2\"></note>", "gnote_parse_xml: Unexpected version number 2", NoteReadCode::Note,
         "2\""},
        {"a version not a number", "<note ver=\"1x\"></note>",
         "gnote_parse_xml: Unexpected value '1x' for the ver attribute", NoteReadCode::Value, "1x"},
        {"a version beyond 32 bits", "<note ver=\"4294967297\"></note>",
         "gnote_parse_xml: Unexpected value '4294967297' for the ver attribute", NoteReadCode::Value, "4294967297"},
        {"a note tag without its '>'", "<note ver", "gnote_parse_xml_attr: Failed to find '=' in the arrtibute",
         NoteReadCode::AttributeForm, "ver"},
        // Element start tags and attributes.
        {"text between elements", note("abc"), "gnote_parse_xml_tag: Expecting an open tag, found \"abc</note>\"",
         NoteReadCode::StartTag, "abc"},
        {"a long element name", note("<parag x=\"1\">"), "gnote_parse_xml_tag: Name too long parag",
         NoteReadCode::StartTag, "parag"},
        {"an unknown element", note("<x a=\"1\">"), "Unexpected tag encountered: x", NoteReadCode::Element, "x a="},
        {"a close tag", note("</p >"), "gnote_parse_xml: Unexpected close tag encountered '/p'", NoteReadCode::Element,
         "</p >"},
        {"no '='", note("<p datatype>"), "gnote_parse_xml_attr: Failed to find '=' in the arrtibute",
         NoteReadCode::AttributeForm, "datatype>"},
        {"no quote after '='", note("<p datatype=P>"),
         "gnote_parse_xml_attr: Failed to find '\"' following a '=' in the arrtibute", NoteReadCode::AttributeForm,
         "P>"},
        {"no closing quote", note("<p datatype=\"P>"),
         "gnote_parse_xml_attr: Failed to find '\"' following the value in the arrtibute", NoteReadCode::AttributeForm,
         "\"P>"},
        {"no blank after a value", note("<p datatype=\"P\"position=\"0\">"),
         "gnote_parse_xml_attr: Failed to find a space following an arrtibute", NoteReadCode::AttributeForm,
         "position"},
        {"an attribute text over 535 bytes", note("<p datatype=\"P\" " + std::string(600, 'x') + ">"),
         "gnote_parse_xml_tag: Attribute text too long in a 'p' tag", NoteReadCode::StartTag, "datatype"},
        {"an attribute name over 31 bytes", note("<p " + std::string(32, 'd') + "=\"P\">"),
         "gnote_parse_xml_attr: Attribute name too long", NoteReadCode::AttributeForm, "ddd"},
        {"an attribute value over 255 bytes", note("<tag name=\"" + std::string(256, 'n') + "\" start=\"true\">"),
         "gnote_parse_xml_attr: Value of the attribute 'name' too long", NoteReadCode::AttributeForm, "nnn"},
        // Tags.
        {"a wrong first tag attribute", note("<tag nam=\"a\" start=\"true\"></tag>"),
         "gnote_parse_xml: Unexpected attribute in the 'tag' text tag", NoteReadCode::Attribute, "nam="},
        {"a wrong second tag attribute", note("<tag name=\"a\" begin=\"true\"></tag>"),
         "gnote_parse_xml: Unexpected attribute in the 'tag' text tag", NoteReadCode::Attribute, "begin"},
        {"a start neither true nor false", note("<tag name=\"a\" start=\"yes\"></tag>"),
         "gnote_parse_xml: Unexpected value 'yes' for the start attribute", NoteReadCode::Value, "yes"},
        {"three tag attributes", note("<tag name=\"a\" start=\"true\" x=\"1\"></tag>"),
         "gnote_parse_xml: Too many parameters to the 'tag' text tag", NoteReadCode::Attribute, "x=\"1\""},
        {"a tag text over 249 bytes", note(tag("T", true, std::string(250, 't'))),
         "gnote_parse_xml: Closing 'tag' text tag not found", NoteReadCode::Unclosed, "ttt"},
        {"a name starting with t", note("<tab name=\"a\">"), "Unexpected tag encountered: tab", NoteReadCode::Element,
         "tab "},
        // Paragraphs.
        {"a name starting with p", note("<pp datatype=\"P\">"), "Unexpected tag encountered: pp", NoteReadCode::Element,
         "pp "},
        {"a wrong first p attribute", note("<p type=\"P\" position=\"0\">"),
         "gnote_parse_xml: Unexpected attribute in the 'p' tag", NoteReadCode::Attribute, "type="},
        {"a wrong second p attribute", note("<p datatype=\"P\" pos=\"0\">"),
         "gnote_parse_xml: Unexpected attribute in the 'p' tag", NoteReadCode::Attribute, "pos="},
        {"a datatype X", note("<p datatype=\"X\" position=\"0\">"),
         "gnote_parse_xml: Unexpected value 'X' for the datatype attribute @ 319", NoteReadCode::Value, "X\""},
        {"a position 1", note("<p datatype=\"P\" position=\"1\">"),
         "gnote_parse_xml: Unexpected value '1' for the position attribute", NoteReadCode::Value, "1\"></note>"},
        {"three p attributes", note("<p datatype=\"P\" position=\"0\" x=\"1\">"),
         "gnote_parse_xml: Too many attributes in the 'p' tag", NoteReadCode::Attribute, "x=\"1\""},
        {"no CDATA", note("<p datatype=\"P\" position=\"0\">x</p>"),
         "gnote_parse_xml: Failed to find a 'CDATA' tag within a 'p' tag", NoteReadCode::Unclosed, "x</p>"},
        {"an unterminated CDATA", "<note ver=\"1\"><p datatype=\"P\" position=\"0\"><![CDATA[abc",
         "gnote_parse_xml: 'CDATA' end tag not found", NoteReadCode::Unclosed, "abc"},
        {"no closing p", note("<p datatype=\"P\" position=\"0\"><![CDATA[abc]]></q>"),
         "gnote_parse_xml: Failed to find closing 'p' tag", NoteReadCode::Unclosed, "</q>"},
        {"a paragraph without a datatype", note(para("x") + "<p ><![CDATA[y]]></p>"),
         "gmenu_parse_xml_add: Tag type not yet coded @ 221", NoteReadCode::Attribute, "p ><"},
        {"an empty one, compact 1, before an amount", note(para("x") + "<p ><![CDATA[]]></p>" + amount("1")),
         "gmenu_parse_xml_add: Tag type not yet coded @ 221", NoteReadCode::Attribute, "p ><", 1},
        // Amounts.
        {"a name starting with a", note("<amt required=\"true\">"), "Unexpected tag encountered: amt",
         NoteReadCode::Element, "amt "},
        {"a wrong am attribute", note(amount("1", "required=\"true\" nxt=\"false\"")),
         "gnote_parse_xml: Unexpected attribute in the 'am' tag", NoteReadCode::Attribute, "nxt"},
        {"required neither true nor false", note(amount("1", "required=\"1\"")),
         "gnote_parse_xml: Unexpected value '1' for the required attribute", NoteReadCode::Value, "1\">1</am>"},
        {"next neither true nor false", note(amount("1", "required=\"true\" next=\"no\"")),
         "gnote_parse_xml: Unexpected value 'no' for the next attribute", NoteReadCode::Value, "no\""},
        {"protect neither true nor false", note(amount("1", "required=\"true\" next=\"true\" protect=\"\"")),
         "gnote_parse_xml: Unexpected value '' for the protect attribute", NoteReadCode::Value, "\">1</am>"},
        {"an orsec not an integer", note(amount("1", (am_attrs + "orsec=\"1.5\"").c_str())),
         "gnote_parse_xml: Unexpected value '1.5' for the orsec attribute", NoteReadCode::Value, "1.5"},
        {"an orsecvalue beyond 32 bits",
         note(amount("1", (am_attrs + "orsec=\"1\" orsecvalue=\"2147483648\"").c_str())),
         "gnote_parse_xml: Unexpected value '2147483648' for the orsecvalue attribute", NoteReadCode::Value,
         "2147483648"},
        {"six am attributes", note(amount("1", (am_attrs + "orsec=\"1\" orsecvalue=\"2\" x=\"3\"").c_str())),
         "gnote_parse_xml: Too many parameters to the 'am' tag", NoteReadCode::Attribute, "x=\"3\""},
        {"an amount text over 63 characters", note(para("x") + amount(big + "0")),
         "gnote_parse_xml: Closing 'am' tag not found", NoteReadCode::Unclosed, big},
        // Run marks and entities.
        {"<u without '>'", note(para("<ux")), "Malformed underline open tag", NoteReadCode::RunMark, "<ux"},
        {"<i without '>'", note(para("<i")), "Malformed italic open tag", NoteReadCode::RunMark, "<i]"},
        {"<b without '>'", note(para("<b x")), "Malformed bold open tag", NoteReadCode::RunMark, "<b x"},
        {"a close mark without '>'", note(para("<i>a</i ")), "Malformed bold close tag", NoteReadCode::RunMark, "</i "},
        {"an unknown close mark", note(para("</s>")), "Unexpected paragraph close format tag", NoteReadCode::RunMark,
         "</s>"},
        {"an unknown open mark", note(para("<s>")), "Unexpected paragraph open format tag", NoteReadCode::RunMark,
         "<s>"},
        {"&a not &amp;", note(para("&ampx")), "Unexpected paragraph format tag '&a...'", NoteReadCode::Entity, "&ampx"},
        {"&l not &lt;", note(para("&l")), "Unexpected paragraph format tag '&l...'", NoteReadCode::Entity, "&l"},
        {"&g not &gt;", note(para("&gt")), "Unexpected paragraph format tag '&g...'", NoteReadCode::Entity, "&gt"},
        {"&# not &#47;", note(para("&#48;")), "Unexpected paragraph format tag '&#...'", NoteReadCode::Entity, "&#48"},
        {"another ampersand", note(para("a & b")), "Unexpected ampersand", NoteReadCode::Entity, "& b"},
        {"bold opened twice", note(para("<b>a<b>")), "Unexpected mismatch in start and end bold format tags 1",
         NoteReadCode::RunMark, "<b>]"},
        {"italic closed unopened", note(para("a</i>")), "Unexpected mismatch in end and start italic format tags 1",
         NoteReadCode::RunMark, "</i>"},
        {"bold left open", note(para("<b>a")), "Missing paragraph close bold format tag", NoteReadCode::RunMark, "]]>"},
        {"italic left open", note(para("<i>a")), "Missing paragraph close italic format tag", NoteReadCode::RunMark,
         "]]>"},
        {"underline left open", note(para("<u>a")), "Missing paragraph close underline format tag",
         NoteReadCode::RunMark, "]]>"},
        {"a fault after elements that read", note(para("a") + amount("1") + tag("T", true) + para("&x")),
         "Unexpected ampersand", NoteReadCode::Entity, "&x"},
    };
    expect_errors(std::begin(cases), std::end(cases));
}

TEST(NoteXmlReader, ContentDecodesIntoAnElement)
{
    Note n;
    NoteElement_t *p = add_paragraph(n, "old");
    // The element starts with an underline run, so the test can see where decoded runs end up
    // relative to the ones it already had.
    set_runs(p, 'u', {{0, 3}});
    // Content that does not read changes nothing; the offset counts from the content's start.
    char *decoded = nullptr;
    // The content is 12 bytes long: a closed bold run followed by an italic run that is never
    // closed, so the error offset 12 is the content's end.
    const ReadError error = gnote_parse_xml_cdata(p, "<b>a</b><i>b", &decoded);
    EXPECT_TRUE(is(error, NoteReadCode::RunMark)) << described(error);
    EXPECT_EQ(error.offset, 12u);
    EXPECT_EQ(error.message, "Missing paragraph close italic format tag");
    // On failure decoded stays null and the element keeps its runs, as the dump on the next line
    // shows.
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(dump(n), "P \"old\" u[0,3)\n");

    // On success decoded is a new text that the test hands to the element after freeing the old
    // one; the runs were added to p by the call itself.
    ASSERT_FALSE(gnote_parse_xml_cdata(p, "<u>a&lt;</u>\r<b>&#47;</b>", &decoded));
    sfree(p->p.text);
    p->p.text = decoded;
    // &lt; and &#47; each decode to one character and \r to \n, giving "a<\n/". Underline over
    // "a<" is [0,2) and bold over "/" is [3,4); the new underline is added after the existing
    // u[0,3).
    EXPECT_EQ(dump(n), "P \"a<\n/\" b[3,4) u[0,3) u[0,2)\n") << "runs follow those the element had";
    std::string buffer = "left over";
    // Both underline runs cover the start, and [0,2) ends inside [0,3), so only one <u> pair is
    // written; nothing of "left over" appears in the expected result.
    EXPECT_EQ(gnote_get_xml_cdata(buffer, p), "<u>a&lt;\n</u><b>/</b>") << "the second run lies inside the first";
}

// gnote_read_xml hands over a list of the record's elements and leaves the record alone.
TEST(NoteXmlReader, ReadingALeavesTheRecordAlone)
{
    Note n;
    add_paragraph(n, "kept");
    // Version 0 differs from the 1 the string holds, so a read that wrote the version into the
    // record would show here.
    n->version = 0;
    NoteElement_t *list = nullptr;
    ASSERT_FALSE(gnote_read_xml(n.data, note(para("a") + amount("1")).c_str(), 0, &list));
    // The elements name n.data as their owner even though they are not in its list, so the dump is
    // given that record as the owner to check against.
    EXPECT_EQ(dump(list, n.data), "P \"a\"\nAM 1.00 r0 n0 p0 s0 v0\nP \"\"\n") << "elements of the record";
    EXPECT_EQ(dump(n), "P \"kept\"\n");
    EXPECT_EQ(n->version, 0);
    NoteElement_t *none = nullptr;
    // On failure the out-pointer stays null and the record keeps its paragraph, even though a
    // paragraph before the bad element had already read.
    const ReadError error = gnote_read_xml(n.data, note(para("b") + "<x ").c_str(), 0, &none);
    EXPECT_EQ(error.message, "Unexpected tag encountered: x");
    EXPECT_EQ(none, nullptr);
    // owner is declared after n and so is destroyed first; the handed-over list is freed while n
    // still exists.
    Note owner;
    owner->note = list;  // freed with it
}

TEST(NoteXmlReader, SplittingAList)
{
    for (int compact : {0, 1}) {
        Note n;
        // The bold run [0,4) spans the first blank line; after the split it stays with the first
        // piece "a" unchanged, as b[0,4).
        set_runs(add_paragraph(n, "a\n\nb\n\n"), 'b', {{0, 4}});
        // A hidden paragraph is not split at its blank line; its text comes through whole.
        add_paragraph(n, "h\n\nh", "h");
        add_amount(n, "1");
        add_amount(n, "2");
        add_tag(n, "T", 0, "t");
        gnote_split_paragraphs(n.data, compact);
        const std::string amounts = compact ? "AM 1.00 r0 n0 p0 s0 v0\nAM 2.00 r0 n0 p0 s0 v0\n"
                                            : "AM 1.00 r0 n0 p0 s0 v0\nP \"\"\nAM 2.00 r0 n0 p0 s0 v0\n";
        // The trailing blank line of "a\n\nb\n\n" leaves one empty piece after "b"; compact 0 also
        // puts empty paragraphs between the amounts and after the tag.
        EXPECT_EQ(dump(n), "P \"a\" b[0,4)\nP \"b\"\nP \"\"\nH \"h\n\nh\"\n" + amounts + "TAG T end \"t\"\n" +
                               (compact ? "" : "P \"\"\n"))
            << "compact " << compact;
    }
}

struct WriteCase {
    const char *what;
    std::function<void(Note &)> build;
    std::string result;  // the note string, or "abort: " and the message (a pattern where it holds "@ ")
};

TEST(NoteXmlWriter, ListsAndTheirStrings)
{
    // 20,000 bytes is over 8 KB, so the writer must not be held to a fixed buffer of that size.
    const std::string long_text(20000, 'x');
    const WriteCase cases[] = {
        {"bold over a whole paragraph",
         [](Note &n) {
             set_runs(add_paragraph(n, "abc"), 'b', {{0, 3}});
         },
         note(para("<b>abc</b>"))},
        {"adjacent runs",
         [](Note &n) {
             set_runs(add_paragraph(n, "abc"), 'b', {{0, 1}, {1, 3}});
         },
         note(para("<b>a</b><b>bc</b>"))},
        {"interleaved kinds",
         [](Note &n) {
             NoteElement_t *p = add_paragraph(n, "abcd");
             set_runs(p, 'b', {{0, 2}});
             set_runs(p, 'i', {{1, 3}});
             set_runs(p, 'u', {{1, 2}});
         },
         note(para("<b>a<i><u>b</b></u>c</i>d"))},
        {"a run still open, and one starting at the end",
         [](Note &n) {
             // An end of -1 keeps the run open to the paragraph's end, so [1,-1) writes <u>bc</u>;
             // a run starting at 3, the end of "abc", writes nothing.
             set_runs(add_paragraph(n, "abc"), 'u', {{1, -1}, {3, -1}});
         },
         note(para("a<u>bc</u>"))},
        {"empty runs are not written",
         [](Note &n) {
             NoteElement_t *p = add_paragraph(n, "abc");
             // [1,1), [3,3) and [0,0) are empty and are dropped; only [1,2) is written.
             set_runs(p, 'b', {{1, 1}, {1, 2}, {3, 3}});
             set_runs(p, 'i', {{0, 0}});
         },
         note(para("a<b>b</b>c"))},
        {"overlapping and reversed runs are written clear of each other",
         [](Note &n) {
             // [2,5) starts inside [0,3), so its mark opens only where the first one closes, at 3;
             // the reversed [6,4) writes nothing.
             set_runs(add_paragraph(n, "abcdef"), 'b', {{0, 3}, {2, 5}, {6, 4}});
         },
         note(para("<b>abc</b><b>de</b>f"))},
        {"escaped bytes", [](Note &n) { add_paragraph(n, "<x> & ]]> 1/2 \xc3\xa9"); },
         note(para("&lt;x&gt; &amp; ]]&gt; 1/2 \xc3\xa9"))},
        {"a hidden paragraph",
         [](Note &n) {
             add_paragraph(n, "x");
             // The kind "hide" gives a paragraph written with datatype H.
             add_paragraph(n, "h", "hide");
         },
         note(para("x") + para("h", "H"))},
        {"-0.5 as -0.50, the settings, a null amount",
         [](Note &n) {
             add_paragraph(n, "x");
             add_amount(n, "-0.5", 1, 0, 1, 7, -5);
             // The null amount is written as an empty amount text with its settings.
             add_amount(n, nullptr, 0, 1, 0, 0, 0);
         },
         note(para("x") +
              amount("-0.50", "required=\"true\" next=\"false\" protect=\"true\" orsec=\"7\" orsecvalue=\"-5\"") +
              amount("", "required=\"false\" next=\"true\" protect=\"false\" orsec=\"0\" orsecvalue=\"0\""))},
        {"tags, as stored",
         [](Note &n) {
             add_tag(n, "T1", 1, "a<b");
             add_paragraph(n, "x");
             add_tag(n, "T1", 0);
         },
         note(tag("T1", true, "a<b") + para("x") + tag("T1", false))},
        {"the empty note", [](Note &) {}, note(para(""))},
        {"a paragraph over 8 KB", [&](Note &n) { add_paragraph(n, long_text); }, note(para(long_text))},
        {"a list beginning with an amount", [](Note &n) { add_amount(n, "1"); },
         "abort: Program assertion failed in note_xml@[0-9]+: CM_GNOTE_NOTE_TYPE_AM != note_data->note->type"},
        {"version 2", [](Note &n) { n->version = 2; }, "abort: Unexpected Note version number 2"},
        {"an unknown type",
         [](Note &n) {
             add_paragraph(n, "x");
             // The second paragraph gets type 9, so the writer meets it only after writing the
             // first.
             add_paragraph(n, "y")->type = 9;
         },
         "abort: Unexpected note type 9 in gnote_get_xml @ 489"},
        {"a tag the reader could not read", [](Note &n) { add_tag(n, "a\"b", 1); },
         "abort: Block tag name 'a\"b' holds '\"' or '>'"},
        {"an amount too long for its field",
         [](Note &n) {
             add_paragraph(n, "x");
             // "1" and 61 zeros, plus ".00", make 65 characters, two over the 63 the field holds.
             add_amount(n, ("1" + std::string(61, '0')).c_str());
         },
         "abort: gnote_get_xml: The amount 1" + std::string(61, '0') + ".00 does not fit in 63 characters"},
        {"a datatype the reader refuses", [](Note &n) { std::strcpy(add_paragraph(n, "x", "P")->p.datatype, "X"); },
         "abort: gnote_get_xml: Unexpected datatype 'X' of a paragraph"},
        {"a position the reader refuses", [](Note &n) { add_paragraph(n, "x")->p.position = 3; },
         "abort: gnote_get_xml: Unexpected position 3 of a paragraph"},
    };
    for (const WriteCase &c : cases) {
        Note n;
        c.build(n);
        const std::string result = write(n);
        // A result holding "@[" or "@ " is treated as a pattern, which lets the assertion
        // message's number vary.
        if (c.result.find("@[") != std::string::npos || c.result.find("@ ") != std::string::npos)
            EXPECT_PRED2(matches, result, c.result.c_str()) << c.what;
        else
            EXPECT_EQ(result, c.result) << c.what;
        // The type the unknown-type case set, so the note can be freed.
        for (NoteElement_t *e = n->note; e; e = e->next)
            if (e->type == 9) e->type = CM_GNOTE_NOTE_TYPE_P;
    }
}

TEST(NoteXmlWriter, TheRunTest)
{
    // Two runs, [1,3) and [4,6); the same open flag and index are passed to both calls at each
    // position.
    const std::int32_t starts[] = {1, 4}, ends[] = {3, 6};
    int open = 0, index = 0;
    std::string marks;
    // Ends are asked before starts at each position, and the trace gives +1 at 1, /3 at 3, +4 at 4
    // and /6 at 6.
    for (int at = 0; at < 8; ++at) {
        if (gnote_get_xml_cdata_format(&open, ends, 2, &index, at)) marks += "/" + std::to_string(at);
        if (gnote_get_xml_cdata_format(&open, starts, 2, &index, at)) marks += "+" + std::to_string(at);
    }
    EXPECT_EQ(marks, "+1/3+4/6");
    // After the last run has closed, the index is left at -1.
    EXPECT_EQ(index, -1);
    int none = -1;
    // An index of -1 returns 0 even at 1, where a run starts.
    EXPECT_EQ(gnote_get_xml_cdata_format(&open, starts, 2, &none, 1), 0);

    // Trailing blanks, the tab and the line feed are removed; the blank inside "a b" stays.
    char text[] = "a b \t\n ";
    EXPECT_STREQ(gnote_trim(text), "a b");
    char blank[] = "   ";
    EXPECT_STREQ(gnote_trim(blank), "");
}

TEST(NoteXml, ExactRoundTrip)
{
    const std::string input =
        note(para("a<b>b<i>c</b>d</i> &lt;x&gt; &amp; 1&#47;2") +
             amount("-1234.50", "required=\"true\" next=\"false\" protect=\"false\" orsec=\"7\" orsecvalue=\"5\"") +
             para("hidden", "H") + tag("T1", true) + para("") + tag("T1", false));
    std::string expected = input;
    // The writer writes a slash as itself, so the expected string replaces the five-byte &#47;
    // with "/".
    expected.replace(expected.find("&#47;"), 5, "/");
    // The writer adds an empty paragraph after the final tag; it goes just before "</note>", which
    // is 7 characters long.
    expected.insert(expected.size() - 7, para(""));

    Note n;
    ASSERT_FALSE(gnote_parse_xml(n.data, input.c_str(), 0));
    EXPECT_EQ(dump(n), "P \"abcd <x> & 1/2\" b[1,3) i[2,4)\nAM -1234.50 r1 n0 p0 s7 v5\nH \"hidden\"\n"
                       "TAG T1 start \"\"\nP \"\"\nTAG T1 end \"\"\nP \"\"\n");
    // The second read and write must give back first exactly, so writing is stable after one
    // round.
    const std::string first = write(n);
    EXPECT_EQ(first, expected);
    Note again;
    ASSERT_FALSE(gnote_parse_xml(again.data, first.c_str(), 0));
    EXPECT_EQ(write(again), first);
}

TEST(NoteXml, EmptyNotesComeBackEmpty)
{
    // Each string reads with compact 1 into an empty list, which replaces the seeded paragraph.
    for (const std::string &s : {note(""), note(para("") + para("")), note(para(""))}) {
        Note n;
        add_paragraph(n, "replaced");
        ASSERT_FALSE(gnote_parse_xml(n.data, s.c_str(), 1)) << s;
        EXPECT_EQ(n->note, nullptr) << s;
        // An empty list is written as one empty paragraph, the form note(para("")) that reads back
        // as empty.
        EXPECT_EQ(write(n), note(para(""))) << s;
    }
}

TEST(NoteXml, HostileInputEndsCleanly)
{
    const std::string marks(1 << 20, 'x');
    std::string empty_runs;
    while (empty_runs.size() < (1 << 20)) empty_runs += "<b></b>";
    std::string opened;
    while (opened.size() < (1 << 20)) opened += "<i>";
    const ErrorCase refused[] = {
        {"a 100,000-byte tag name", note("<tag name=\"" + std::string(100000, 'n') + "\" start=\"true\"></tag>"),
         "gnote_parse_xml_tag: Attribute text too long in a 'tag' tag", NoteReadCode::StartTag, "name="},
        {"a 100,000-byte element name", note("<" + std::string(100000, 'n') + ">"),
         "gnote_parse_xml_tag: Name too long nnnnn", NoteReadCode::StartTag, "nnnnn"},
        {"an unterminated CDATA", "<note ver=\"1\">" + para("x").substr(0, 40) + std::string(100000, ']'),
         "gnote_parse_xml: 'CDATA' end tag not found", NoteReadCode::Unclosed, "x]]]"},
    };
    expect_errors(std::begin(refused), std::end(refused));

    const std::string reopened = note(para(opened));
    const Read r = read(reopened, 1);
    EXPECT_EQ(r.error.message, "Unexpected mismatch in start and end italic format tags 0");
    EXPECT_EQ(r.error.offset, reopened.find("<i>") + 3) << "the second mark";
    EXPECT_EQ(r.list, "P \"kept\"\n");

    EXPECT_EQ(read_list(note(para(marks)), 1), "P \"" + marks + "\"\n") << "a megabyte of text";
    Note n;
    ASSERT_FALSE(gnote_parse_xml(n.data, note(para(empty_runs)).c_str(), 1)) << "1 MB of marks, all closed";
    // Every empty run is stored as a run, so the count equals the number of "<b></b>" pairs.
    EXPECT_EQ(n->note->p.bold_count, (1 << 20) / 7 + 1);
    // None of the stored runs is written, since all of them are empty.
    EXPECT_EQ(write(n), note(para(""))) << "empty runs are not written";
}

}  // namespace
