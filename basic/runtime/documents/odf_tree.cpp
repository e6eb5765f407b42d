// The XML tree of an OpenDocument part, its reader and writer, and the tree operations the
// insertion shares. See odf_tree.h.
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
#include <new>
#include <vector>

#include <glib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "asan.h"
#include "message.h"

namespace {

// Storage for nodes or attributes. Every pass of a fill reads a part of thousands of elements,
// changes it and frees it: a heap block each cost the fill a sixth of its time. They are cut from
// chunks instead, a freed one waiting for the next; when the last one in use goes (a fill's trees
// are freed), the chunks go too, so nothing stays taken between fills.
// Under the address sanitizer, storage not in use is poisoned, so that a node or attribute used
// after it was freed is caught as it would be in a heap block of its own.
template <std::size_t SIZE> class Storage {
public:
    void *take()
    {
        if (!free_) grow();
        Free *piece = free_;
        LUMBA_UNPOISON(piece, SIZE);
        free_ = piece->next;
        ++used_;
        return piece;
    }
    void give(void *piece)
    {
        if (!piece) return;
        free_ = new (piece) Free{free_};
        LUMBA_POISON(piece, SIZE);
        if (--used_ == 0) {
            free_ = nullptr;
            chunks_.clear();
        }
    }

private:
    static constexpr std::size_t PER_CHUNK = 256;
    struct Free {
        Free *next;
    };
    static_assert(SIZE >= sizeof(Free) && SIZE % alignof(Free) == 0);

    void grow()
    {
        // new[] gives storage aligned for any object of its size; it is not cleared.
        std::unique_ptr<std::byte[]> chunk(new std::byte[SIZE * PER_CHUNK]);
        for (std::size_t i = PER_CHUNK; i-- > 0;) {
            free_ = new (chunk.get() + i * SIZE) Free{free_};
            LUMBA_POISON(chunk.get() + i * SIZE, SIZE);
        }
        chunks_.push_back(std::move(chunk));
    }

    Free *free_ = nullptr;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
};

template <class T> Storage<sizeof(T)> &storage_of()
{
    static auto *storage = new Storage<sizeof(T)>;  // made on first use; outlives every exit path
    return *storage;
}

struct NodeFree {
    void operator()(IooNode_t *node) const { insert_oo_free_xml(node); }
};
using NodePtr = std::unique_ptr<IooNode_t, NodeFree>;

struct NameCode {
    std::string_view name;
    std::uint32_t code;
};

constexpr NameCode tag_codes[] = {
    {"office:document-content", IOO_TAG_DOC_CONTENT},
    {"office:automatic-styles", IOO_TAG_AUTO_STYLES},
    {"office:scripts", IOO_TAG_OSCRIPTS},
    {"office:font-face-decls", IOO_TAG_OFONTFDECLS},
    {"style:style", IOO_TAG_STYLE},
    {"office:text", IOO_TAG_OTEXT},
    {"office:body", IOO_TAG_BODY},
    {"office:forms", IOO_TAG_OFORMS},
    {"text:p", IOO_TAG_PAR},
    {"text:span", IOO_TAG_TEXT},
    {"text:sequence-decls", IOO_TAG_SEQDECLS},
    {"text:section", IOO_TAG_SECTION},
    {"style:paragraph-properties", IOO_TAG_STYLE_PAR_PROP},
    {"office:document-styles", IOO_TAG_DOC_STYLES},
    {"office:styles", IOO_TAG_OSTYLES},
    {"office:master-styles", IOO_TAG_MSTYLES},
    {"office:document-meta", IOO_TAG_DOC_META},
    {"office:meta", IOO_TAG_OMETA},
    {"meta:editing-cycles", IOO_TAG_META_ED_CYCLES},
    {"meta:generator", IOO_TAG_META_GENERATOR},
    {"table:table-cell", IOO_TAG_TABLE_CELL},
    {"table:table-row", IOO_TAG_TABLE_ROW},
    {"style:page-layout", IOO_TAG_STYLE_PG_LAYOUT},
    {"draw:frame", IOO_TAG_DRAW_FRAME},
    {"manifest:manifest", IOO_TAG_MANIFEST},
    {"style:text-properties", IOO_TAG_STYLE_TEXT_PROP},
    {"office:spreadsheet", IOO_TAG_OSPREADSHEET},
};

constexpr NameCode attr_codes[] = {
    {"style:name", IOO_ATTR_NAME},
    {"style:family", IOO_ATTR_FAMILY},
    {"style:parent-style-name", IOO_ATTR_PARENT},
    {"text:style-name", IOO_ATTR_STYLE_NAME},
    {"style:justify-single-word", IOO_ATTR_STYLE_JUSTIFY_SW},
    {"style:font-weight-asian", IOO_ATTR_STYLE_FONT_WEIGHT_ASN},
    {"style:font-weight-complex", IOO_ATTR_STYLE_FONT_WEIGHT_CPX},
    {"style:text-underline-style", IOO_ATTR_STYLE_TXT_ULINE_STYLE},
    {"style:text-underline-width", IOO_ATTR_STYLE_TXT_ULINE_WIDTH},
    {"style:text-underline-color", IOO_ATTR_STYLE_TXT_ULINE_COLOUR},
    {"style:rel-width", IOO_ATTR_STYLE_REL_WIDTH},
    {"style:rel-column-width", IOO_ATTR_STYLE_REL_COL_WIDTH},
    {"style:vertical-align", IOO_ATTR_STYLE_VERT_ALIGN},
    {"table:align", IOO_ATTR_TABLE_ALIGN},
    {"fo:margin-top", IOO_ATTR_FO_MARGIN_TOP},
    {"fo:margin-bottom", IOO_ATTR_FO_MARGIN_BOTTOM},
    {"fo:text-align", IOO_ATTR_FO_TEXT_ALIGN},
    {"fo:font-weight", IOO_ATTR_FO_FONT_WEIGHT},
    {"fo:background-color", IOO_ATTR_FO_BKG_COLOUR},
    {"fo:padding-left", IOO_ATTR_FO_PAD_LEFT},
    {"fo:padding-right", IOO_ATTR_FO_PAD_RIGHT},
    {"fo:padding-top", IOO_ATTR_FO_PAD_TOP},
    {"fo:padding-bottom", IOO_ATTR_FO_PAD_BOTTOM},
    {"fo:border", IOO_ATTR_FO_BORDER},
    {"draw:z-index", IOO_ATTR_DRAW_INDEX},
    {"xlink:href", IOO_ATTR_DRAW_FILE},
    {"draw:style-name", IOO_ATTR_DRAW_STYLE},
    {"draw:name", IOO_ATTR_DRAW_NAME},
    {"manifest:media-type", IOO_ATTR_MAN_MED_TYPE},
    {"manifest:full-path", IOO_ATTR_MAN_FULL_PATH},
};

// The code of a name: most names of a part are in neither table, and every element and attribute
// read is looked up, so the rows are found by name length first.
template <const auto &table> std::uint32_t code_of(std::string_view name)
{
    static constexpr std::size_t N = std::size(table);
    static constexpr std::size_t LONGEST = 32;
    // For each length, the first row of that length in a copy of the table ordered by length.
    struct ByLength {
        std::array<NameCode, N> rows{};
        std::array<std::uint8_t, LONGEST + 2> first{};
    };
    static constexpr ByLength by_length = [] {
        ByLength b;
        std::size_t n = 0;
        for (std::size_t length = 0; length <= LONGEST; ++length) {
            b.first[length] = static_cast<std::uint8_t>(n);
            for (const NameCode &row : table)
                if (row.name.size() == length) b.rows[n++] = row;
        }
        b.first[LONGEST + 1] = static_cast<std::uint8_t>(n);
        return b;
    }();
    static_assert(by_length.first[LONGEST + 1] == N, "a name longer than LONGEST");
    if (name.size() > LONGEST) return 0;
    for (std::size_t i = by_length.first[name.size()]; i < by_length.first[name.size() + 1]; ++i)
        if (by_length.rows[i].name == name) return by_length.rows[i].code;
    return 0;
}

// Parts nest a few dozen levels; the reader, the writer and the copies recurse per level, so a
// hostile part must not take them deeper than the stack allows.
constexpr int MAX_DEPTH = 1000;

constexpr int END = -1;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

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

    // The end of a name that begins at start: the offset of the first byte that ends it (a blank,
    // "/", "=", ">", the "?" of the declaration's "?>" unless it would be the
    // name's first byte and first_question is false, or the end of the part), or of the byte that
    // would make it IOO_BUF_SIZE bytes long.
    std::size_t name_end(std::size_t start, bool first_question) const
    {
        std::size_t end = start;
        for (; end < part_.size() && end - start < IOO_BUF_SIZE - 1; ++end) {
            const char b = part_[end];
            if (b == ' ' || b == '/' || b == '=' || b == '>') break;
            if (b == '?' && declaration_ && (end > start || first_question) && end + 1 < part_.size() &&
                part_[end + 1] == '>')
                break;
        }
        return end;
    }

    // One node: nullptr at the end of the part, when the end cut the node short, or on a fault.
    NodePtr tag(int depth);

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

private:
    bool attributes(IooNode_t *node);
    bool content(IooNode_t *node, int depth);

    std::string_view part_;
    std::size_t pos_ = 0;
    std::size_t at_ = 0;        // offset of the byte get() gave last, or of the end it met
    bool first_ = true;         // no tag read yet
    bool declaration_ = false;  // reading the first tag, which began "<?"
};

// The attribute list after the space that ended the element's name. False when the end of the
// part cut the node short or on a fault.
bool Reader::attributes(IooNode_t *node)
{
    IooAttr_t *last = nullptr;
    for (;;) {
        int c = get();
        while (c == ' ') c = get();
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
        if (c != END && c != '=' && c != ' ' && c != '/' && c != '>' && !question_end(c))
            return fail(OdfReadCode::AttrNameTooLong, "Buffer overflow when obtaining tag sub-name");
        if (c == END) return false;
        if (question_end(c)) {
            // A bare name right before "?>": the declaration's end follows.
            unget();
            ioo_append_attr(node, insert_oo_create_attr(insert_oo_set_attr_type(name), name, {}), last);
            continue;
        }
        if (c == '>' || c == '/') {
            if (!name.empty())
                ioo_append_attr(node, insert_oo_create_attr(insert_oo_set_attr_type(name), name, {}), last);
            if (c == '/') {
                node->open = 0;
                const int close = get();
                if (close == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
                if (close != '>') return fail(OdfReadCode::EndOfTag, "Unexpected end to tag encountered");
            }
            return true;
        }
        if (c == ' ') {
            ioo_append_attr(node, insert_oo_create_attr(insert_oo_set_attr_type(name), name, {}), last);
            continue;
        }
        // After "=": a quoted value runs to the closing quote, any other to a space, "/" or ">".
        std::string value;
        c = get();
        if (c == '"') {
            // Taken in one run up to the closing quote.
            const std::size_t close = part_.find('"', pos_);
            if (close == std::string_view::npos) {
                pos_ = part_.size();
                get();  // the end, where the fault is told
                return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
            }
            value.reserve(close - pos_ + 2);
            value += '"';
            value.append(part_.substr(pos_, close - pos_));
            value += '"';
            pos_ = close + 1;
            c = get();
        } else {
            // The "?" of "?>" ends it too, as "/" does, so a declaration written back reads the same.
            while (c != ' ' && c != '/' && c != '>' && !question_end(c)) {
                if (c == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
                value += static_cast<char>(c);
                c = get();
            }
        }
        if (c == END) return fail(OdfReadCode::EndOfFile, "Unexpected end of file or error encountered");
        if (c != ' ') unget();
        ioo_append_attr(node, insert_oo_create_attr(insert_oo_set_attr_type(name), name, value), last);
    }
}

// The children of an open element up to its close tag. False when the end of the part came
// first (the element then ends with the children read so far) or on a fault.
bool Reader::content(IooNode_t *node, int depth)
{
    IooNode_t *last = nullptr;
    for (;;) {
        NodePtr child = tag(depth + 1);
        if (!child) return false;
        if (child->type == IOO_TAG_CLOSE) {
            if (child->name != node->name)
                return fail(OdfReadCode::MismatchedClose, "%s",
                            last ? "Mismatching closing tag following open"
                                 : "Mismatching closing tag following open with empty content");
            return true;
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
        NodePtr node(insert_oo_create_tag(IOO_TAG_RAW_TEXT, {}, 0));
        unget();
        node->text.emplace(text_run());
        return node;
    }
    NodePtr node(insert_oo_create_tag(IOO_TAG_DEFAULT, {}, 1));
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
        if (c != END && c != ' ' && c != '/' && c != '=' && c != '>' && (node->name.empty() || !question_end(c))) {
            fail(OdfReadCode::NameTooLong, "Buffer overflow when obtaining tag name");
            return nullptr;
        }
    }
    if (c == END) return nullptr;
    if (c == '=') {
        fail(OdfReadCode::EqualsInName, "Unexpected '=' encountered in tag name");
        return nullptr;
    }
    if (node->type != IOO_TAG_CLOSE) node->type = insert_oo_set_tag_type(node->name);
    if (c == ' ' && !attributes(node.get())) return nullptr;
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
        if (c == END) return nullptr;
        if (c != '>') {
            fail(OdfReadCode::MalformedClose, "Malformed close tag; expecting '>' found '%c'", c);
            return nullptr;
        }
        node->open = 0;
        return node;
    }
    if (!node->open) return node;
    if (!content(node.get(), depth) && error) return nullptr;
    // An element written as a start tag and an end tag with nothing between is kept: it is
    // written back self-closed, which says the same.
    node->open = 0;
    return node;
}

// The writer measures a part first and then writes it into room made for it at once: a filled
// table's part is many times its template's size, and written piece by piece into a growing text
// it was copied over again at each doubling, each piece paying for the room it looked for.

// The bytes put_attrs writes.
std::size_t attrs_size(const IooNode_t *node)
{
    std::size_t n = 0;
    for (const IooAttr_t *a = node->attributes; a; a = a->next)
        n += 1 + a->name.size() + (a->value ? 1 + a->value->size() : 0);
    return n;
}

// Adds to n the bytes put_tag writes for node and its subtree; false when an element of the
// subtree has no name.
bool tag_size(const IooNode_t *node, std::size_t &n)
{
    if (node->text) {
        n += node->text->size();
        return true;
    }
    if (node->name.empty()) return false;
    n += 1 + node->name.size() + attrs_size(node) + 2;
    if (!node->content) return true;
    n += 1 + node->name.size() + 1;
    for (const IooNode_t *c = node->content; c; c = c->next)
        if (!tag_size(c, n)) return false;
    return true;
}

char *put(char *at, std::string_view bytes)
{
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

char *put(char *at, char byte)
{
    *at = byte;
    return at + 1;
}

char *put_attrs(const IooNode_t *node, char *at)
{
    for (const IooAttr_t *a = node->attributes; a; a = a->next) {
        at = put(put(at, ' '), a->name);
        if (a->value) at = put(put(at, '='), *a->value);
    }
    return at;
}

// Writes node and its subtree at at, which has the room tag_size measured; gives the end.
char *put_tag(const IooNode_t *node, char *at)
{
    if (node->text) return put(at, *node->text);
    at = put_attrs(node, put(put(at, '<'), node->name));
    if (!node->content) return put(at, "/>");
    at = put(at, '>');
    for (const IooNode_t *c = node->content; c; c = c->next) at = put_tag(c, at);
    return put(put(put(at, "</"), node->name), '>');
}

IooNode_t *find_child(IooNode_t *node, std::uint32_t type)
{
    for (IooNode_t *c = node ? node->content : nullptr; c; c = c->next)
        if (c->type == type) return c;
    return nullptr;
}

IooNode_t *find_top(IooNode_t *head, std::uint32_t type)
{
    for (IooNode_t *n = head; n; n = n->next)
        if (n->type == type) return n;
    return nullptr;
}

IooNode_t *warn(const char *text)
{
    mmessage(1, "%s", text);
    return nullptr;
}

void free_attr(IooAttr_t *attr) { delete attr; }

// How many of the PLAIN_BLOCK bytes at p, from the first, are plain: characters of one byte that
// XML holds, LF among them. Parts are mostly such bytes, and every part a fill reads is checked
// before it is read: vector compares look at a block in a few instructions. The byte where the
// count ends (a byte of a longer form, a control, TAB or CR) is for character_fault to judge.
constexpr std::size_t PLAIN_BLOCK = 64;
std::size_t plain_bytes(const unsigned char *p)
{
#ifdef __SSE2__
    const __m128i spaces = _mm_set1_epi8(0x20), line_feeds = _mm_set1_epi8('\n');
    __m128i marked = _mm_setzero_si128();  // a byte that is not plain, in any of the vectors
    for (std::size_t at = 0; at < PLAIN_BLOCK; at += sizeof(__m128i)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        // Compared as signed, a byte of a longer form is below 0 and so below 0x20.
        marked = _mm_or_si128(marked, _mm_andnot_si128(_mm_cmpeq_epi8(v, line_feeds), _mm_cmplt_epi8(v, spaces)));
    }
    if (!_mm_movemask_epi8(marked)) return PLAIN_BLOCK;
#else
    using Vector = signed char __attribute__((vector_size(16)));
    Vector marked{};
    for (std::size_t at = 0; at < PLAIN_BLOCK; at += sizeof(Vector)) {
        Vector v;
        std::memcpy(&v, p + at, sizeof v);
        marked |= (v < 0x20) & (v != '\n');
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &marked, sizeof halves);
    if (!(halves[0] | halves[1])) return PLAIN_BLOCK;
#endif
    std::size_t n = 0;
    while (n < PLAIN_BLOCK && ((p[n] >= 0x20 && p[n] < 0x80) || p[n] == '\n')) ++n;
    return n;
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

std::uint32_t insert_oo_set_tag_type(std::string_view name) { return code_of<tag_codes>(name); }
std::uint32_t insert_oo_set_attr_type(std::string_view name) { return code_of<attr_codes>(name); }

void insert_oo_link_child(IooNode_t *node, IooNode_t *last, IooNode_t *c)
{
    if (last) {
        last->next = c;
        c->prior = last;
    } else {
        node->content = c;
        c->parent = node;
    }
}

void insert_oo_link_first_child(IooNode_t *node, IooNode_t *c)
{
    if (IooNode_t *first = node->content) {
        first->parent = nullptr;
        first->prior = c;
        c->next = first;
    }
    c->parent = node;
    node->content = c;
}

void insert_oo_remove_child(IooNode_t *node, IooNode_t *c)
{
    if (c->prior) {
        c->prior->next = c->next;
    } else {
        node->content = c->next;
        if (c->next) c->next->parent = node;
    }
    if (c->next) c->next->prior = c->prior;
    c->next = c->prior = c->parent = nullptr;
    insert_oo_free_xml(c);
}

IooNode_t *insert_oo_create_tag(std::uint32_t type, std::string_view name, std::uint32_t open)
{
    auto *node = new IooNode_t;
    node->type = type;
    node->name = name;
    node->open = open;
    return node;
}

IooAttr_t *insert_oo_create_attr(std::uint32_t type, std::string_view name, std::optional<std::string_view> value)
{
    auto *attr = new IooAttr_t;
    attr->type = type;
    attr->name = name;
    if (value) attr->value.emplace(*value);
    return attr;
}

void insert_oo_free_xml(IooNode_t *node)
{
    if (!node) return;
    for (IooAttr_t *a = node->attributes; a;) {
        IooAttr_t *next = a->next;
        free_attr(a);
        a = next;
    }
    for (IooNode_t *c = node->content; c;) {
        IooNode_t *next = c->next;
        insert_oo_free_xml(c);
        c = next;
    }
    delete node;
}

void insert_oo_free_list(IooNode_t *node)
{
    while (node) {
        IooNode_t *next = node->next;
        insert_oo_free_xml(node);
        node = next;
    }
}

ReadError ioo_check_bytes(std::string_view part)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(part.data());
    const std::size_t size = part.size();
    std::size_t at = 0;
    while (at < size) {
        // A block at a time while it holds plain characters alone.
        if (size - at >= PLAIN_BLOCK) {
            const std::size_t plain = plain_bytes(bytes + at);
            at += plain;
            if (plain == PLAIN_BLOCK) continue;
        }
        std::size_t length = 1;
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

ReadError insert_oo_parse_xml(std::string_view part, IooTree &tree)
{
    // A part holding such a byte is refused whole, never cut short where it stands.
    if (ReadError error = ioo_check_bytes(part)) return error;
    // A byte-order mark some editors put first says only that the part is UTF-8, which it is.
    Reader reader(part, part.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0);
    NodePtr first = reader.tag(0);
    if (reader.error) return reader.error;
    if (!first) {
        tree.reset();
        return {};
    }
    if (first->type == IOO_TAG_CLOSE)
        reader.fail(OdfReadCode::CloseFirst, "Can not start document with a close");
    else if (first->name != "?xml")
        reader.fail(OdfReadCode::NoDeclaration, "OpenOffice Document did not commence with '?xml'");
    if (reader.error) return reader.error;
    first->type = IOO_TAG_HEAD_XML;
    IooTree read(first.release());
    IooNode_t *last = read.get();
    for (NodePtr node = reader.tag(0); node || last == read.get(); node = reader.tag(0)) {
        if (reader.error) return reader.error;
        if (!node)
            reader.fail(OdfReadCode::Malformed, "Malformed OpenOffice Document");
        else if (node->type == IOO_TAG_CLOSE)
            reader.fail(OdfReadCode::MisplacedClose, "Missplaced closing tag");
        if (reader.error) return reader.error;
        if (node->type != IOO_TAG_DOC_CONTENT && node->type != IOO_TAG_DOC_STYLES && node->type != IOO_TAG_DOC_META &&
            node->type != IOO_TAG_MANIFEST)
            node->type = IOO_TAG_HEAD;
        IooNode_t *n = node.release();
        last->next = n;
        n->prior = last;
        last = n;
    }
    if (reader.error) return reader.error;
    tree = std::move(read);
    return {};
}

ReadError insert_oo_write_xml(const IooNode_t *head, std::string &out)
{
    if (head->name.empty() || head->name[0] != '?')
        return read_error(OdfReadCode::MissingDeclaration, 0, "Malformed OpenOffice Document missing doctype name");
    if (!head->next) return read_error(OdfReadCode::MissingContent, 0, "Malformed OpenOffice Document missing content");
    std::size_t whole = 1 + head->name.size() + attrs_size(head) + 2;
    for (const IooNode_t *n = head->next; n; n = n->next)
        if (!tag_size(n, whole)) return read_error(OdfReadCode::MissingName, 0, "Missing name in tag");
    const std::size_t size = out.size();
    out.resize(size + whole);
    char *at = put(put_attrs(head, put(put(out.data() + size, '<'), head->name)), "?>");
    for (const IooNode_t *n = head->next; n; n = n->next) at = put_tag(n, at);
    return {};
}

IooNode_t *ioo_parent(const IooNode_t *node)
{
    if (!node) return nullptr;
    while (node->prior) node = node->prior;
    return node->parent;
}

IooAttr_t *ioo_find_attr(const IooNode_t *node, std::string_view name)
{
    for (IooAttr_t *a = node ? node->attributes : nullptr; a; a = a->next)
        if (a->name == name) return a;
    return nullptr;
}

// ---- Navigation ----------------------------------------------------------------------------------

IooNode_t *insert_oo_get_style_ptr_content_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_CONTENT);
    if (!doc) return warn("Document content not found in content OpenOffice Document");
    if (!doc->content) return warn("Content not found in content section of content OpenOffice Document");
    IooNode_t *styles = find_child(doc, IOO_TAG_AUTO_STYLES);
    if (!styles) return warn("Content Automatic Styles section not found");
    // Empty automatic styles are what office suites write for a document without direct
    // formatting: there is simply no first style.
    if (!styles->content) return nullptr;
    if (styles->content->type != IOO_TAG_STYLE) {
        mmessage(1, "Styles not found in content auto styles section %s", styles->content->name.c_str());
        return nullptr;
    }
    return styles->content;
}

IooNode_t *insert_oo_get_text_ptr_content_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_CONTENT);
    if (!doc) return warn("Document content not found in content OpenOffice Document content");
    if (!doc->content) return warn("Content not found in content section of OpenOffice Document");
    IooNode_t *body = find_child(doc, IOO_TAG_BODY);
    if (!body) return warn("Main Body content section not found in content");
    if (!body->content) return warn("Content not found in body of content OpenOffice Document");
    IooNode_t *text = nullptr;
    for (IooNode_t *c = body->content; c && !text; c = c->next)
        if (c->type == IOO_TAG_OTEXT || c->type == IOO_TAG_OSPREADSHEET) text = c;
    if (!text) return warn("Not an OpenOffice Writer/Calc Document");
    if (!text->content) return warn("Nothing found in content section of content OpenOffice Document");
    return text->content;
}

IooNode_t *insert_oo_get_style_ptr_styles_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_STYLES);
    if (!doc) return warn("Styles not found in OpenOffice Document Styles");
    if (!doc->content) return warn("Content not found in styles section of OpenOffice Document Styles");
    IooNode_t *styles = find_child(doc, IOO_TAG_AUTO_STYLES);
    if (!styles) return warn("Styles Automatic Styles section not found");
    if (!styles->content) return nullptr;  // as in content.xml: nothing is missing
    if (styles->content->type != IOO_TAG_STYLE && styles->content->type != IOO_TAG_STYLE_PG_LAYOUT) {
        mmessage(1, "Styles not found in styles auto styles section %s", styles->content->name.c_str());
        return nullptr;
    }
    return styles->content;
}

IooNode_t *insert_oo_get_text_ptr_styles_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_STYLES);
    if (!doc) return warn("Content Styles not found in OpenOffice Document Styles");
    if (!doc->content) return warn("Content not found in content styles section of OpenOffice Document Styles");
    IooNode_t *master = find_child(doc, IOO_TAG_MSTYLES);
    if (!master) return warn("Master Styles section not found in content sytles");
    return master;
}

// ---- Tree operations -------------------------------------------------------------------------------

namespace {

IooNode_t *new_node(std::optional<std::string_view> name)
{
    if (!name) {
        IooNode_t *node = insert_oo_create_tag(IOO_TAG_DEFAULT, {}, 0);
        node->text.emplace();
        return node;
    }
    return insert_oo_create_tag(insert_oo_set_tag_type(*name), *name, 0);
}

}  // namespace

IooNode_t *insert_oo_add_link_tag(IooNode_t *node, std::optional<std::string_view> name)
{
    if (!node) Abort("Attempting to link new tag to null prior");
    IooNode_t *added = new_node(name);
    added->next = node->next;
    if (node->next) node->next->prior = added;
    node->next = added;
    added->prior = node;
    return added;
}

IooNode_t *insert_oo_add_child_tag(IooNode_t *node, std::optional<std::string_view> name)
{
    if (node->content) Abort("Attempting to add new content where content already exists");
    IooNode_t *added = new_node(name);
    node->content = added;
    added->parent = node;
    return added;
}

IooAttr_t *insert_oo_add_link_attr(IooNode_t *node, std::string_view name, std::optional<std::string_view> value)
{
    IooAttr_t *last = nullptr;
    for (IooAttr_t *a = node->attributes; a; a = a->next) {
        if (a->name == name) {
            if (value)
                a->value.emplace(*value);
            else
                a->value.reset();
            return a;
        }
        last = a;
    }
    IooAttr_t *attr = insert_oo_create_attr(insert_oo_set_attr_type(name), name, value);
    ioo_append_attr(node, attr, last);
    return attr;
}

void insert_oo_add_unlink_attr(IooNode_t *node, std::string_view name)
{
    IooAttr_t *a = ioo_find_attr(node, name);
    if (!a) return;
    (a->prior ? a->prior->next : node->attributes) = a->next;
    if (a->next) a->next->prior = a->prior;
    free_attr(a);
}

IooNode_t *insert_oo_copy_tag_attr(const IooNode_t *node)
{
    IooNode_t *copy = insert_oo_create_tag(node->type, node->name, node->open);
    IooAttr_t *last = nullptr;
    for (const IooAttr_t *a = node->attributes; a; a = a->next)
        ioo_append_attr(copy, insert_oo_create_attr(a->type, a->name, a->value), last);
    return copy;
}

namespace {

// A copy of node alone (type, name, open flag, text, attributes), its strings copied as they are.
// A table's rebuild copies a row for every line of data.
IooNode_t *copy_one(const IooNode_t *node)
{
    auto *copy = new IooNode_t;
    copy->type = node->type;
    copy->name = node->name;
    copy->open = node->open;
    copy->text = node->text;
    IooAttr_t *last = nullptr;
    for (const IooAttr_t *a = node->attributes; a; a = a->next) {
        auto *attr = new IooAttr_t;
        attr->type = a->type;
        attr->name = a->name;
        attr->value = a->value;
        ioo_append_attr(copy, attr, last);
    }
    return copy;
}

}  // namespace

IooNode_t *insert_oo_copy_tag1(const IooNode_t *node)
{
    if (!node) return nullptr;
    IooNode_t *copy = copy_one(node);
    copy->content = insert_oo_copy_tag(node->content);
    if (copy->content) copy->content->parent = copy;
    return copy;
}

IooNode_t *insert_oo_copy_tag(const IooNode_t *node)
{
    IooNode_t *first = nullptr, *last = nullptr;
    for (; node; node = node->next) {
        IooNode_t *copy = insert_oo_copy_tag1(node);
        if (last) {
            last->next = copy;
            copy->prior = last;
        } else {
            first = copy;
        }
        last = copy;
    }
    return first;
}

void *IooNode_t::operator new(std::size_t) { return storage_of<IooNode_t>().take(); }
void IooNode_t::operator delete(void *node) { storage_of<IooNode_t>().give(node); }
void *IooAttr_t::operator new(std::size_t) { return storage_of<IooAttr_t>().take(); }
void IooAttr_t::operator delete(void *attr) { storage_of<IooAttr_t>().give(attr); }
