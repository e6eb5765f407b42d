// The reader of an OpenDocument part: the check that a part holds only characters XML 1.0 holds
// in UTF-8, and the reader that turns the part into its tree (odf_tree.h), keeping what it does not
// understand byte for byte. The writer is odf_xml_writer.cpp.
#include "odf_tree.h"
#include "odf_tree_parts.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct NodeFree {
    void operator()(IooNode_t *node) const { insert_oo_free_xml(node); }
};
using NodePtr = std::unique_ptr<IooNode_t, NodeFree>;

// Parts nest a few dozen levels; the reader, the writer and the copies recurse per level, so a
// hostile part must not take them deeper than the stack allows.
constexpr int MAX_DEPTH = 1000;

constexpr int END = -1;

// A node and an attribute as read.
IooNode_t *read_tag(std::uint32_t type, std::uint32_t open)
{
    IooNode_t *node = insert_oo_create_tag(type, {}, open);
    node->read = true;
    return node;
}
IooAttr_t *read_attr(std::string_view name, std::optional<std::string_view> value)
{
    IooAttr_t *attr = insert_oo_create_attr(insert_oo_set_attr_type(name), name, value);
    attr->read = true;
    return attr;
}

// Where stretches of a part lie, [begin, end) in order.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The white space XML allows between the parts of a tag.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that may end a name: a blank, "/", "=", ">", and "?" (only before the declaration's
// ">"). Looked up once a byte of every name a part holds, where four kinds of blank and three
// marks were compared one after the other.
constexpr std::array<bool, 256> NAME_ENDS = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char b : {' ', '\t', '\n', '\r', '/', '=', '>', '?'}) ends[b] = true;
    return ends;
}();

// The reader over one part, which holds nothing but characters XML holds (insert_oo_parse_xml
// refuses anything else, and a NUL above all): one byte at a time, from start. The first fault it finds is kept in
// error; a function that meets one returns as it does at the end of the part, and its caller looks at error.
class Reader {
public:
    Reader(std::string_view part, std::size_t start) : part_(part), pos_(start) {}

    int get()
    {
        at_ = pos_;
        if (pos_ >= part_.size()) return END;
        return static_cast<unsigned char>(part_[pos_++]);
    }
    void unget() { --pos_; }
    // c, just read, is the "?" of the "?>" that closes the declaration ("<?xml ...?>").
    bool question_end(int c) const { return declaration_ && c == '?' && pos_ < part_.size() && part_[pos_] == '>'; }

    // The rest of a text: the bytes up to the next "<" (left to be read) or to the end.
    std::string_view text_run()
    {
        const std::size_t start = pos_;
        const std::size_t less = part_.find('<', start);
        pos_ = less == std::string_view::npos ? part_.size() : less;
        return part_.substr(start, pos_ - start);
    }

    // The first byte after blanks, which are passed over.
    int get_past_blanks()
    {
        int c = get();
        while (is_blank(c)) c = get();
        return c;
    }

    // The end of a name that begins at start: the offset of the first byte that ends it (a blank,
    // "/", "=", ">", the "?" of the declaration's "?>" unless it would be the
    // name's first byte and first_question is false, or the end of the part), or of the byte that
    // would make it IOO_BUF_SIZE bytes long.
    std::size_t name_end(std::size_t start, bool first_question) const
    {
        std::size_t end = start;
        for (; end < part_.size() && end - start < IOO_BUF_SIZE - 1; ++end) {
            const char b = part_[end];
            if (!NAME_ENDS[static_cast<unsigned char>(b)]) continue;
            if (b != '?') break;
            if (declaration_ && (end > start || first_question) && end + 1 < part_.size() && part_[end + 1] == '>')
                break;
        }
        return end;
    }

    // One node: nullptr at the end of the part (where a node could begin) or on a fault.
    NodePtr tag(int depth);
    // The node that a comment, CDATA section or processing instruction beginning at the "<" at lt
    // makes, when one begins there (read up to its end); nullptr when none begins there, with
    // nothing read, or on a fault. A DOCTYPE there is passed over (found, nullptr).
    NodePtr markup(std::size_t lt, int depth, bool &found);

    // Records a fault found at the byte last read (or at the end of the part); the first one stays.
    bool fail(OdfReadCode code, const char *format, ...) G_GNUC_PRINTF(3, 4)
    {
        if (error) return false;
        std::va_list ap;
        va_start(ap, format);
        error = read_error_v(code, at_, format, ap);
        va_end(ap);
        return false;
    }

    ReadError error;
    Spans spans;  // where the comments, CDATA sections and processing instructions read lie

private:
    bool attributes(IooNode_t *node);
    bool content(IooNode_t *node, int depth);
    bool doctype(std::size_t lt, int depth);

    std::string_view part_;
    std::size_t pos_ = 0;
    std::size_t at_ = 0;        // offset of the byte get() gave last, or of the end it met
    bool first_ = true;         // no tag read yet
    bool declaration_ = false;  // reading the first tag, which began "<?"
    bool element_ = false;      // an element of the top level begun
};

// The attribute list after the space that ended the element's name. False when the end of the
// part cut the node short or on a fault.
bool Reader::attributes(IooNode_t *node)
{
    IooAttr_t *last = nullptr;
    for (;;) {
        int c = get_past_blanks();
        if (c == END) return fail(OdfReadCode::EndInAttributes, "Unexpected ending or error encountered");
        if (c == '/' || c == '?') {
            const int close = get();
            if (close == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
            if (close != '>') return fail(OdfReadCode::EndOfTag, "Unexpected end to tag encountered");
            node->open = 0;
            return true;
        }
        // The name in one run from c on; what follows it is read as the next byte.
        const std::size_t start = pos_ - 1;
        pos_ = name_end(start, true);
        const std::string name(part_.substr(start, pos_ - start));
        c = get();
        if (c != END && c != '=' && !is_blank(c) && c != '/' && c != '>' && !question_end(c))
            return fail(OdfReadCode::AttrNameTooLong, "Buffer overflow when obtaining tag sub-name");
        if (is_blank(c)) c = get_past_blanks();
        if (c == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
        if (c != '=') {
            // A bare name: what follows it ("/", "?>" or the next attribute) is read next.
            if (!name.empty()) ioo_append_attr(node, read_attr(name, {}), last);
            if (c == '>') return true;
            unget();
            continue;
        }
        // After "=" and any blanks: a quoted value runs to its closing quote, any other to a blank,
        // "/" or ">". A value in single quotes is kept in double quotes, as the rest of the runtime
        // reads values, a double quote in it written as a reference.
        std::string value;
        c = get_past_blanks();
        if (c == '"' || c == '\'') {
            const char quote = static_cast<char>(c);
            const std::size_t close = part_.find(quote, pos_);
            if (close == std::string_view::npos) {
                pos_ = part_.size();
                get();  // the end, where the fault is told
                return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
            }
            const std::string_view inside = part_.substr(pos_, close - pos_);
            value.reserve(inside.size() + 2);
            value += '"';
            if (quote == '"')
                value.append(inside);
            else
                for (char b : inside) b == '"' ? value.append("&quot;") : value.append(1, b);
            value += '"';
            pos_ = close + 1;
            c = get();
        } else {
            // The "?" of "?>" ends it too, as "/" does, so a declaration written back reads the same.
            while (!is_blank(c) && c != '/' && c != '>' && !question_end(c)) {
                if (c == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
                value += static_cast<char>(c);
                c = get();
            }
        }
        if (c == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
        if (!is_blank(c)) unget();
        ioo_append_attr(node, read_attr(name, value), last);
    }
}

// Text of a CDATA section written as text: the characters XML reads as mark-up as references.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        if (b == '&')
            out += "&amp;";
        else if (b == '<')
            out += "&lt;";
        else if (b == '>')
            out += "&gt;";
        else
            out += b;
    }
    return out;
}

// What ends each construct that "<" begins and holds text read as it stands.
struct Markup {
    std::string_view open, close;
};
constexpr Markup COMMENT{"<!--", "-->"}, CDATA{"<![CDATA[", "]]>"}, INSTRUCTION{"<?", "?>"};
constexpr std::string_view DOCTYPE = "<!DOCTYPE";

// Whether a processing instruction begins at lt: "<?" and its target's first byte, where a part's
// elements never have one ("<? >" and "<?<?>" stay the elements they were read as).
bool instruction_at(std::string_view part, std::size_t lt)
{
    if (!part.substr(lt).starts_with(INSTRUCTION.open) || lt + 2 >= part.size()) return false;
    const char b = part[lt + 2];
    return !is_blank(b) && b != '?' && b != '>' && b != '<' && b != '/' && b != '=';
}

// A document type declaration says which elements a part holds and may declare entities, which
// this reader never expands. One without declarations of its own (no internal subset), which an
// editor may write and an office suite opens, is passed over as a byte-order mark is, and is not
// written back. One with declarations is refused: its entities would be left unexpanded where the
// part uses them, a filled document that is not what its author wrote. It stands between the XML
// declaration and the root element or nowhere. False on a fault.
bool Reader::doctype(std::size_t lt, int depth)
{
    pos_ = lt + 1;
    get();  // the "!", where a misplaced one is told
    if (first_ || depth > 0 || element_)
        return fail(OdfReadCode::MisplacedDoctype, "A DOCTYPE stands only before the root element");
    pos_ = lt + DOCTYPE.size();
    for (int c = get(); c != '>'; c = get()) {
        if (c == END) return fail(OdfReadCode::EndInMarkup, "The part ends inside a DOCTYPE");
        if (c == '[')
            return fail(OdfReadCode::InternalSubset,
                        "A DOCTYPE declaring entities or elements (an internal subset) is not read");
        // A quoted identifier may hold "[" or ">".
        if (c == '"' || c == '\'') {
            const std::size_t close = part_.find(static_cast<char>(c), pos_);
            if (close == std::string_view::npos) {
                pos_ = part_.size();
                get();
                return fail(OdfReadCode::EndInMarkup, "The part ends inside a DOCTYPE");
            }
            pos_ = close + 1;
        }
    }
    spans.emplace_back(lt, pos_);
    return true;
}

NodePtr Reader::markup(std::size_t lt, int depth, bool &found)
{
    // Each begins "<!" or "<?"; an element's tag, nearly every one a part holds, begins otherwise.
    found = false;
    if (lt + 1 >= part_.size() || (part_[lt + 1] != '!' && part_[lt + 1] != '?')) return nullptr;
    const std::string_view rest = part_.substr(lt);
    if (rest.starts_with(DOCTYPE)) {
        found = true;
        doctype(lt, depth);
        return nullptr;
    }
    const Markup *kind = rest.starts_with(COMMENT.open)         ? &COMMENT
                         : rest.starts_with(CDATA.open)         ? &CDATA
                         : !first_ && instruction_at(part_, lt) ? &INSTRUCTION
                                                                : nullptr;
    found = kind != nullptr;
    if (!kind) return nullptr;
    const std::size_t inside = lt + kind->open.size();
    const std::size_t close = part_.find(kind->close, inside);
    if (close == std::string_view::npos) {
        pos_ = part_.size();
        get();  // the end, where the fault is told
        fail(OdfReadCode::EndInMarkup, "The part ends inside a %s",
             kind == &COMMENT ? "comment"
             : kind == &CDATA ? "CDATA section"
                              : "processing instruction");
        return nullptr;
    }
    pos_ = close + kind->close.size();
    spans.emplace_back(lt, pos_);
    if (kind == &CDATA) {
        NodePtr node(read_tag(IOO_TAG_RAW_TEXT, 0));
        node->text.emplace(escaped(part_.substr(inside, close - inside)));
        return node;
    }
    NodePtr node(read_tag(IOO_TAG_MARKUP, 0));
    node->name.assign(part_.substr(lt, pos_ - lt));
    return node;
}

// The children of an open element up to its close tag. False when the end of the part came
// first (the element then ends with the children read so far) or on a fault.
bool Reader::content(IooNode_t *node, int depth)
{
    IooNode_t *last = nullptr;
    for (;;) {
        NodePtr child = tag(depth + 1);
        // A part cut short inside an element is not the part its author wrote: written back with
        // the close tags added, its rest would be lost without a word.
        if (!child)
            return error || fail(OdfReadCode::EndInElement, "The part ends inside the element %s", node->name.c_str());
        if (child->type == IOO_TAG_CLOSE) {
            if (child->name != node->name)
                return fail(OdfReadCode::MismatchedClose, "%s",
                            last ? "Mismatching closing tag following open"
                                 : "Mismatching closing tag following open with empty content");
            return true;
        }
        // A CDATA section beside text is one text with it, where a token may run across both; an
        // empty one is no text at all (written back, it would be an element's content).
        if (child->type == IOO_TAG_RAW_TEXT && child->text->empty()) continue;
        if (child->type == IOO_TAG_RAW_TEXT && last && last->type == IOO_TAG_RAW_TEXT && last->text) {
            *last->text += *child->text;
            continue;
        }
        IooNode_t *c = child.release();
        insert_oo_link_child(node, last, c);
        last = c;
    }
}

NodePtr Reader::tag(int depth)
{
    if (depth > MAX_DEPTH) {
        at_ = pos_;
        fail(OdfReadCode::TooDeep, "OpenOffice Document nested more than %d levels deep", MAX_DEPTH);
        return nullptr;
    }
    int c = get();
    if (c == END) return nullptr;
    if (c != '<') {
        // Text runs to the next "<"; text that runs to the end of the part (after the root) is
        // kept as it stands.
        NodePtr node(read_tag(IOO_TAG_RAW_TEXT, 0));
        unget();
        node->text.emplace(text_run());
        return node;
    }
    bool found = false;
    if (NodePtr node = markup(pos_ - 1, depth, found); found || error) {
        // What follows a DOCTYPE passed over is read in its place.
        if (!node && !error) return tag(depth);
        return node;
    }
    NodePtr node(read_tag(IOO_TAG_DEFAULT, 1));
    c = get();
    // Only the part's first node is a declaration: "?>" ends nothing elsewhere, as the writer
    // writes it for the first node alone.
    declaration_ = first_ && c == '?';
    first_ = false;
    if (c == '/') {
        node->type = IOO_TAG_CLOSE;
        node->open = 0;
        c = get();
    }
    if (c != END) {
        // The name in one run from c on; what follows it is read as the next byte.
        const std::size_t start = pos_ - 1;
        pos_ = name_end(start, false);
        node->name.assign(part_.substr(start, pos_ - start));
        c = get();
        if (c != END && !is_blank(c) && c != '/' && c != '=' && c != '>' && (node->name.empty() || !question_end(c))) {
            fail(OdfReadCode::NameTooLong, "Buffer overflow when obtaining tag name");
            return nullptr;
        }
    }
    if (c == END) {
        fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
        return nullptr;
    }
    if (c == '=') {
        fail(OdfReadCode::EqualsInName, "Unexpected '=' encountered in tag name");
        return nullptr;
    }
    if (node->type != IOO_TAG_CLOSE) node->type = insert_oo_set_tag_type(node->name);
    if (depth == 0 && node->type != IOO_TAG_CLOSE && !declaration_) element_ = true;
    if (is_blank(c) && !attributes(node.get())) return nullptr;
    const bool declaration_end = question_end(c);
    declaration_ = false;
    if (declaration_end) {
        // A declaration without attributes, "<?xml?>".
        get();
        node->open = 0;
        return node;
    }
    if (c == '/') {
        c = get();
        if (c == END) {
            fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
            return nullptr;
        }
        if (c != '>') {
            fail(OdfReadCode::MalformedClose, "Malformed close tag; expecting '>' found '%c'", c);
            return nullptr;
        }
        node->open = 0;
        return node;
    }
    if (!node->open) return node;
    if (!content(node.get(), depth)) return nullptr;
    // An element written as a start tag and an end tag with nothing between is kept: it is
    // written back self-closed, which says the same.
    node->open = 0;
    return node;
}

// How many of the PLAIN_BLOCK bytes at p, from the first, are plain: characters of one byte that
// XML holds, LF among them, but for '&'. Parts are mostly such bytes, and every part a fill reads is
// checked before it is read: vector compares look at a block in a few instructions. The byte where
// the count ends (a byte of a longer form, a control, TAB, CR or '&') is for character_fault or
// reference_length to judge.
constexpr std::size_t PLAIN_BLOCK = 64;
std::size_t plain_bytes(const unsigned char *p)
{
#ifdef __SSE2__
    const __m128i spaces = _mm_set1_epi8(0x20), line_feeds = _mm_set1_epi8('\n'), ampersands = _mm_set1_epi8('&');
    __m128i marked = _mm_setzero_si128();  // a byte that is not plain, in any of the vectors
    for (std::size_t at = 0; at < PLAIN_BLOCK; at += sizeof(__m128i)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        // Compared as signed, a byte of a longer form is below 0 and so below 0x20.
        marked = _mm_or_si128(marked, _mm_andnot_si128(_mm_cmpeq_epi8(v, line_feeds), _mm_cmplt_epi8(v, spaces)));
        marked = _mm_or_si128(marked, _mm_cmpeq_epi8(v, ampersands));
    }
    if (!_mm_movemask_epi8(marked)) return PLAIN_BLOCK;
#else
    using Vector = signed char __attribute__((vector_size(16)));
    Vector marked{};
    for (std::size_t at = 0; at < PLAIN_BLOCK; at += sizeof(Vector)) {
        Vector v;
        std::memcpy(&v, p + at, sizeof v);
        marked |= ((v < 0x20) & (v != '\n')) | (v == '&');
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &marked, sizeof halves);
    if (!(halves[0] | halves[1])) return PLAIN_BLOCK;
#endif
    std::size_t n = 0;
    while (n < PLAIN_BLOCK && ((p[n] >= 0x20 && p[n] < 0x80 && p[n] != '&') || p[n] == '\n')) ++n;
    return n;
}

bool is_digit(char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// The length of the entity or character reference that begins at the '&' of text (one of the five
// XML predefines, &#N; or &#xH;), or 0 when it begins none.
std::size_t reference_length(std::string_view text, std::uint32_t &code)
{
    code = 0;
    // By the byte after the '&': a formula of a million "&amp;" is checked a reference at a time.
    const char kind = text.size() > 1 ? text[1] : '\0';
    if (kind != '#') {
        const std::string_view entity = kind == 'a'   ? (text.starts_with("&amp;") ? "&amp;" : "&apos;")
                                        : kind == 'l' ? "&lt;"
                                        : kind == 'g' ? "&gt;"
                                        : kind == 'q' ? "&quot;"
                                                      : "";
        return !entity.empty() && text.starts_with(entity) ? entity.size() : 0;
    }
    const bool hex = text.size() > 2 && text[2] == 'x';
    std::size_t end = hex ? 3 : 2;
    const std::size_t digits = end;
    for (; end < text.size() && is_digit(text[end], hex); ++end) {
        const char c = text[end];
        const std::uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        // Past U+10FFFF it stays there, however many digits follow.
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
    return end > digits && end < text.size() && text[end] == ';' ? end + 1 : 0;
}

// The offset past the comment, CDATA section or processing instruction that holds the byte at at,
// or 0 when none does (one left open runs to the end of the part). Looked for only at an '&', at
// offsets that only grow: each kind's openings and closings are searched for once over the part,
// so that a part of many references costs no more than one pass.
class MarkupScan {
public:
    explicit MarkupScan(std::string_view part) : part_(part) {}

    std::size_t end_at(std::size_t at)
    {
        // Up to the next opening of any kind, an offset outside markup stays so: a part of a million
        // '&' looks at its openings once, not three kinds at each.
        if (at < clear_until_) return 0;
        for (Kind &k : kinds_) {
            if (!advance(k, at)) continue;
            if (k.close == std::string_view::npos) return part_.size();
            if (k.close + k.markup->close.size() > at) return k.close + k.markup->close.size();
        }
        clear_until_ = NONE;
        for (const Kind &k : kinds_) clear_until_ = std::min(clear_until_, k.next);
        return 0;
    }

private:
    static constexpr std::size_t NONE = std::string_view::npos;
    struct Kind {
        const Markup *markup;
        std::size_t last = NONE;   // the last opening at or before the offset asked for last
        std::size_t next = 0;      // where to look for the next opening
        std::size_t close = NONE;  // the closing of last
    };

    // Moves k's last opening up to at; false when none is there or it begins no such markup.
    bool advance(Kind &k, std::size_t at)
    {
        while (k.next != NONE && k.next <= at) {
            const std::size_t found = part_.find(k.markup->open, k.next);
            if (found == NONE || found > at) {
                k.next = found;
                break;
            }
            k.last = found;
            k.close = part_.find(k.markup->close, found + k.markup->open.size());
            k.next = found + 1;
        }
        if (k.last == NONE) return false;
        return k.markup != &INSTRUCTION || instruction_at(part_, k.last);
    }

    std::string_view part_;
    Kind kinds_[3]{{&COMMENT}, {&CDATA}, {&INSTRUCTION}};
    std::size_t clear_until_ = 0;  // from the last offset outside markup to here, none begins
};

// Whether XML 1.0 holds the character code: TAB, LF, CR and U+0020 on, but the surrogates,
// U+FFFE, U+FFFF and what lies past U+10FFFF.
bool xml_holds(std::uint32_t code)
{
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    return !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

// What keeps the character that begins at bytes (size bytes left in the part) out of XML 1.0 in
// UTF-8, told in what ("a NUL byte", "an overlong UTF-8 form", ...); false when it is a character
// XML holds, with the bytes it takes in length. Such a part is refused before it is read: cut short
// there, or written back as it came, it would not be XML, and an office suite refuses the whole
// document.
bool character_fault(const unsigned char *bytes, std::size_t size, std::size_t &length, char *what, std::size_t room)
{
    const unsigned char lead = bytes[0];
    length = 1;
    if (lead == 0) {
        std::snprintf(what, room, "a NUL byte");
        return true;
    }
    if (lead < 0x20) {
        if (lead == '\t' || lead == '\n' || lead == '\r') return false;
        std::snprintf(what, room, "the control character U+%04X", lead);
        return true;
    }
    if (lead < 0x80) return false;
    // The bytes of the form the lead byte starts, and the least code point that needs them.
    std::size_t needed;
    std::uint32_t code, least;
    if (lead >= 0xC0 && lead <= 0xDF) {
        needed = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        needed = 4, code = lead & 0x07, least = 0x10000;
    } else {
        // A byte that continues a form (0x80 to 0xBF) or no form at all (0xF8 to 0xFF).
        std::snprintf(what, room, "a byte that never starts a UTF-8 character");
        return true;
    }
    for (std::size_t i = 1; i < needed; ++i) {
        if (i >= size || (bytes[i] & 0xC0) != 0x80) {
            std::snprintf(what, room, "a truncated UTF-8 sequence");
            return true;
        }
        code = code << 6 | (bytes[i] & 0x3F);
    }
    length = needed;
    if (code < least)
        std::snprintf(what, room, "an overlong UTF-8 form");
    else if (code >= 0xD800 && code <= 0xDFFF)
        std::snprintf(what, room, "a UTF-8 form of the surrogate U+%04X", code);
    else if (code > 0x10FFFF)
        std::snprintf(what, room, "a UTF-8 form past U+10FFFF");
    else if (code == 0xFFFE || code == 0xFFFF)
        std::snprintf(what, room, "the noncharacter U+%04X", code);
    else
        return false;
    return true;
}
}  // namespace

namespace {
// The check of ioo_check_bytes. An '&' in a comment, CDATA section or processing instruction stands
// for itself: where read gives the ones the reader read, there alone; without it, wherever one
// seems to begin before the '&' (the first screen of a package's entries, which the reader's own
// check follows).
ReadError check_bytes(std::string_view part, const Spans *read)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(part.data());
    const std::size_t size = part.size();
    std::size_t at = 0;
    std::size_t in_markup_until = 0;  // the end of the markup the last '&' stood in
    std::size_t span = 0;             // the first of read that does not end before at
    MarkupScan markups(part);
    while (at < size) {
        // A block at a time while it holds plain characters alone.
        if (size - at >= PLAIN_BLOCK) {
            const std::size_t plain = plain_bytes(bytes + at);
            at += plain;
            if (plain == PLAIN_BLOCK) continue;
        }
        std::size_t length = 1;
        if (bytes[at] == '&') {
            // Comments, CDATA sections and processing instructions hold no references: an '&'
            // there stands for itself.
            if (read) {
                while (span < read->size() && (*read)[span].second <= at) ++span;
                if (span < read->size() && (*read)[span].first <= at) in_markup_until = (*read)[span].second;
            } else if (at >= in_markup_until) {
                in_markup_until = markups.end_at(at);
            }
            if (at < in_markup_until) {
                ++at;
                continue;
            }
            std::uint32_t code;
            length = reference_length(part.substr(at), code);
            if (!length)
                return read_error(OdfReadCode::BareAmpersand, at,
                                  "it holds an '&' that begins no entity or character reference at offset %zu", at);
            // A reference to a character XML does not hold is no better than the character:
            // "&#0;" or "&#xFFFE;" written back makes a part no XML reader takes.
            if (part[at + 1] == '#' && code > 0x10FFFF)
                return read_error(OdfReadCode::ForbiddenByte, at,
                                  "it holds a character reference past U+10FFFF at offset %zu, which XML cannot hold",
                                  at);
            if (part[at + 1] == '#' && !xml_holds(code))
                return read_error(OdfReadCode::ForbiddenByte, at,
                                  "it holds a reference to the character U+%04X at offset %zu, which XML cannot hold",
                                  code, at);
            at += length;
            continue;
        }
        char what[64];
        if (!character_fault(bytes + at, size - at, length, what, sizeof what)) {
            at += length;
            continue;
        }
        return read_error(OdfReadCode::ForbiddenByte, at, "it holds %s at offset %zu, which XML in UTF-8 cannot hold",
                          what, at);
    }
    return {};
}
}  // namespace

ReadError ioo_check_bytes(std::string_view part) { return check_bytes(part, nullptr); }

namespace {
// The reader's fault, its message ending with where it lies.
ReadError placed(ReadError error, std::string_view name)
{
    error.message += name.empty() ? " at offset " : " in part " + std::string(name) + " at offset ";
    error.message += std::to_string(error.offset);
    return error;
}
}  // namespace

namespace {
// Reads the part's top-level list into read with reader (nullptr when the part holds nothing).
ReadError read_tree(Reader &reader, IooTree &read)
{
    NodePtr first = reader.tag(0);
    if (reader.error || !first) return reader.error;
    if (first->type == IOO_TAG_CLOSE)
        reader.fail(OdfReadCode::CloseFirst, "Can not start document with a close");
    else if (first->name != "?xml")
        reader.fail(OdfReadCode::NoDeclaration, "OpenOffice Document did not commence with '?xml'");
    if (reader.error) return reader.error;
    first->type = IOO_TAG_HEAD_XML;
    IooTree list(first.release());
    IooNode_t *last = list.get();
    for (NodePtr node = reader.tag(0); node || last == list.get(); node = reader.tag(0)) {
        if (reader.error) return reader.error;
        if (!node)
            reader.fail(OdfReadCode::Malformed, "Malformed OpenOffice Document");
        else if (node->type == IOO_TAG_CLOSE)
            reader.fail(OdfReadCode::MisplacedClose, "Missplaced closing tag");
        if (reader.error) return reader.error;
        if (node->type != IOO_TAG_DOC_CONTENT && node->type != IOO_TAG_DOC_STYLES && node->type != IOO_TAG_DOC_META &&
            node->type != IOO_TAG_MANIFEST && node->type != IOO_TAG_MARKUP)
            node->type = IOO_TAG_HEAD;
        IooNode_t *n = node.release();
        last->next = n;
        n->prior = last;
        last = n;
    }
    if (reader.error) return reader.error;
    read = std::move(list);
    return {};
}
}  // namespace

ReadError insert_oo_parse_xml(std::string_view part, IooTree &tree, std::string_view name)
{
    // A byte-order mark some editors put first says only that the part is UTF-8, which it is.
    Reader reader(part, part.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0);
    IooTree read;
    const ReadError syntax = read_tree(reader, read);
    // A part holding a byte XML does not hold is refused whole, never cut short where it stands;
    // it is checked once read, which tells where its comments and CDATA sections lie.
    if (ReadError error = check_bytes(part, &reader.spans)) return error;
    if (syntax) return placed(syntax, name);
    tree = std::move(read);
    return {};
}
