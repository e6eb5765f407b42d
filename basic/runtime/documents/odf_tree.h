// The XML tree of one part of an OpenDocument package (content.xml, styles.xml, meta.xml) and
// the small reader and writer that turn a part into it and back. The reader keeps what it does not
// understand byte for byte: attribute values with their quotes, entity references undecoded, the
// text between elements. A part written back unchanged comes out as it went in, but for white
// space inside tags (one space before each attribute) and childless elements (always self-closed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "read_error.h"

// Element codes, from the element name.
enum : std::uint32_t {
    IOO_TAG_DEFAULT = 0,
    IOO_TAG_HEAD = 1,      // top-level nodes other than the four document roots
    IOO_TAG_HEAD_XML = 2,  // the leading ?xml declaration
    IOO_TAG_CLOSE = 3,     // a close tag while reading; never left in the tree
    IOO_TAG_DOC_CONTENT = 4,
    IOO_TAG_AUTO_STYLES = 5,
    IOO_TAG_OSCRIPTS = 6,
    IOO_TAG_OFONTFDECLS = 7,
    IOO_TAG_STYLE = 8,
    IOO_TAG_OTEXT = 9,
    IOO_TAG_BODY = 10,
    IOO_TAG_OFORMS = 11,
    IOO_TAG_PAR = 12,
    IOO_TAG_TEXT = 13,
    IOO_TAG_RAW_TEXT = 14,  // a text node as read
    IOO_TAG_SEQDECLS = 15,
    IOO_TAG_SECTION = 16,
    IOO_TAG_STYLE_PAR_PROP = 17,
    IOO_TAG_DOC_STYLES = 18,
    IOO_TAG_OSTYLES = 19,
    IOO_TAG_MSTYLES = 20,
    IOO_TAG_DOC_META = 21,
    IOO_TAG_OMETA = 22,
    IOO_TAG_META_ED_CYCLES = 23,
    IOO_TAG_META_GENERATOR = 24,
    IOO_TAG_TABLE_CELL = 25,
    IOO_TAG_TABLE_ROW = 26,
    IOO_TAG_STYLE_PG_LAYOUT = 26,  // shares the table row's code
    IOO_TAG_DRAW_FRAME = 27,
    IOO_TAG_MANIFEST = 28,
    IOO_TAG_STYLE_TEXT_PROP = 29,
    IOO_TAG_OSPREADSHEET = 30,
    IOO_TAG_MARKUP = 31,  // a comment or processing instruction, kept whole in name and never searched
};

// Attribute codes, from the attribute name.
enum : std::uint32_t {
    IOO_ATTR_DEFAULT = 0,
    IOO_ATTR_NAME = 1,
    IOO_ATTR_FAMILY = 2,
    IOO_ATTR_PARENT = 3,
    IOO_ATTR_STYLE_NAME = 4,
    IOO_ATTR_STYLE_JUSTIFY_SW = 5,
    IOO_ATTR_STYLE_FONT_WEIGHT_ASN = 6,
    IOO_ATTR_STYLE_FONT_WEIGHT_CPX = 7,
    IOO_ATTR_STYLE_TXT_ULINE_STYLE = 8,
    IOO_ATTR_STYLE_TXT_ULINE_WIDTH = 9,
    IOO_ATTR_STYLE_TXT_ULINE_COLOUR = 10,
    IOO_ATTR_STYLE_REL_WIDTH = 11,
    IOO_ATTR_STYLE_REL_COL_WIDTH = 12,
    IOO_ATTR_STYLE_VERT_ALIGN = 13,
    IOO_ATTR_TABLE_ALIGN = 14,
    IOO_ATTR_FO_MARGIN_TOP = 15,
    IOO_ATTR_FO_MARGIN_BOTTOM = 16,
    IOO_ATTR_FO_TEXT_ALIGN = 17,
    IOO_ATTR_FO_FONT_WEIGHT = 18,
    IOO_ATTR_FO_BKG_COLOUR = 19,
    IOO_ATTR_FO_PAD_LEFT = 20,
    IOO_ATTR_FO_PAD_RIGHT = 21,
    IOO_ATTR_FO_PAD_TOP = 22,
    IOO_ATTR_FO_PAD_BOTTOM = 23,
    IOO_ATTR_FO_BORDER = 24,
    IOO_ATTR_DRAW_INDEX = 25,
    IOO_ATTR_DRAW_FILE = 26,
    IOO_ATTR_DRAW_STYLE = 27,
    IOO_ATTR_DRAW_NAME = 28,
    IOO_ATTR_MAN_MED_TYPE = 29,
    IOO_ATTR_MAN_FULL_PATH = 30,
};

// The longest element or attribute name the reader takes is IOO_BUF_SIZE - 1 characters.
inline constexpr int IOO_BUF_SIZE = 100;
inline constexpr int IOO_FONT_FAMILIES = 3;

// One attribute; a node's attributes form a doubly linked list in document order.
struct IooAttr_t {
    std::uint32_t type = IOO_ATTR_DEFAULT;
    bool read = false;  // read from the part, not made by the filling (whose copies of it are made)
    std::string name;
    std::optional<std::string> value;  // as written, quotes included; none for a bare name
    IooAttr_t *next = nullptr, *prior = nullptr;

    // From the attributes' own storage (odf_tree.cpp).
    static void *operator new(std::size_t size);
    static void operator delete(void *attr);
};

// One node. Every child links to its parent (parent): a walk back over the earlier siblings to the
// first child's link, for every picture's and every value's look up the tree, made fills of many
// paragraphs quadratic. Whatever links a node among others' children sets it (ioo_adopt for a run
// of siblings); top-level nodes and lists of their own have none.
// The small members share one word: a large fill holds millions of nodes, and every byte of one is
// memory the fill touches.
struct IooNode_t {
    std::uint32_t type = IOO_TAG_DEFAULT;
    std::uint16_t open = 0;  // 1 while a start tag still expects its content
    bool read = false;       // read from the part, not made by the filling (whose copies of it are made)
    bool foreign = false;    // of another part's mark-up, as are its copies (ioo_mark_foreign)
    std::string name;        // as written, prefix included; empty for a text node
    IooAttr_t *attributes = nullptr;
    IooNode_t *parent = nullptr;      // the element it is a child of
    IooNode_t *content = nullptr;     // first child
    std::optional<std::string> text;  // raw text of a text node, entities undecoded
    IooNode_t *next = nullptr, *prior = nullptr;

    // From the nodes' own storage (odf_tree.cpp).
    static void *operator new(std::size_t size);
    static void operator delete(void *node);
};

std::uint32_t insert_oo_set_tag_type(std::string_view name);
std::uint32_t insert_oo_set_attr_type(std::string_view name);
IooNode_t *insert_oo_create_tag(std::uint32_t type, std::string_view name, std::uint32_t open);
IooAttr_t *insert_oo_create_attr(std::uint32_t type, std::string_view name, std::optional<std::string_view> value);

// Links c, unlinked, as node's child after last, or as its first child when last is nullptr.
void insert_oo_link_child(IooNode_t *node, IooNode_t *last, IooNode_t *c);
// Links c, unlinked, as node's first child, before the children it has.
void insert_oo_link_first_child(IooNode_t *node, IooNode_t *c);
// Unlinks c from node's children (the next one taking over the first child's parent link) and
// frees it with its subtree.
void insert_oo_remove_child(IooNode_t *node, IooNode_t *c);

// Marks node, its following siblings and everything inside them as another part's mark-up: copies
// of it into a part bring names whose prefixes that part's root binds (declared where the part they
// go into does not).
void ioo_mark_foreign(IooNode_t *node);

// Frees node with its attributes and its whole subtree, not its following siblings.
void insert_oo_free_xml(IooNode_t *node);
// Frees a top-level list: node and every following sibling.
void insert_oo_free_list(IooNode_t *node);

// While one lives, the storage of nodes freed is not used for new ones: a record of nodes by their
// address (which nodes took a value) stays true while values free some nodes and make others.
class IooKeepFreed {
public:
    IooKeepFreed();
    ~IooKeepFreed();
    IooKeepFreed(const IooKeepFreed &) = delete;
    IooKeepFreed &operator=(const IooKeepFreed &) = delete;
};

// Owns a top-level list.
struct IooListFree {
    void operator()(IooNode_t *head) const { insert_oo_free_list(head); }
};
using IooTree = std::unique_ptr<IooNode_t, IooListFree>;

// What the reader and the writer of a part find wrong: the code of a ReadError.
enum class OdfReadCode : int {
    None = 0,
    CloseFirst,          // the part begins with a close tag
    NoDeclaration,       // the first node is not "?xml"
    Malformed,           // nothing follows the declaration, or a top-level node is cut short
    MisplacedClose,      // a close tag at the top level
    MismatchedClose,     // a close tag of another element than the open one
    EqualsInName,        // "=" in an element's name
    MalformedClose,      // "/" in a start tag not followed by ">"
    EndOfTag,            // "/" or "?" after an attribute not followed by ">"
    EndOfFile,           // the part ends inside an attribute or its value
    EndInAttributes,     // the part ends where an attribute was expected
    NameTooLong,         // an element's name of IOO_BUF_SIZE characters or more
    AttrNameTooLong,     // an attribute's name of IOO_BUF_SIZE characters or more
    TooDeep,             // elements nested beyond the limit
    MissingName,         // writer: an element without a name
    MissingDeclaration,  // writer: the list does not begin with the declaration
    MissingContent,      // writer: nothing after the declaration
    ForbiddenByte,       // bytes that are no character of XML 1.0 in UTF-8 (a NUL, a control, bad UTF-8)
    BareAmpersand,       // an '&' that begins no entity or character reference
    EndInMarkup,         // the part ends inside a comment, CDATA section, processing instruction or DOCTYPE
    EndInElement,        // the part ends inside an element: its close tag is missing
    InternalSubset,      // a DOCTYPE declares entities or elements of its own
    MisplacedDoctype,    // a DOCTYPE elsewhere than between the declaration and the root element
    WrongParent,         // writer, in builds with assertions: a child names another parent than its element
};

// The first bytes of part that are not a character XML 1.0 holds in UTF-8: a NUL, a control
// character other than TAB, LF and CR, a byte that starts no UTF-8 character, a truncated or
// overlong form, a surrogate, a form past U+10FFFF, U+FFFE or U+FFFF. The error (ForbiddenByte)
// with their offset and a text naming what is wrong ("it holds a NUL byte at offset N, which XML in
// UTF-8 cannot hold") for the caller to put after the part's name; none when the part is clean.
// Outside comments, CDATA sections and processing instructions, an '&' must begin one of the
// five predefined entities or a character reference (&#N;, &#xH;): the reader keeps references as
// written, and a bare one written back makes a part no XML reader takes (BareAmpersand: "it
// holds an '&' that begins no entity or character reference at offset N").
[[nodiscard]] ReadError ioo_check_bytes(std::string_view part);
// Reads a whole part into tree: its top-level list, headed by the ?xml declaration (after one
// byte-order mark, which is not kept); empty when the part holds nothing. A DOCTYPE before the root
// element is passed over and not kept, as the mark is, unless it declares anything itself (an
// internal subset), which refuses the part; so does a part that ends inside an element or a tag.
// A fault of syntax is returned with the offset of the byte where the reader found it, and tree is
// left as it was; so is a part that ioo_check_bytes refuses. The message of a fault of syntax ends with the part's
// name, when given (the package entry), and the offset: " in part content.xml at offset 42".
// Comments and processing instructions are kept as IOO_TAG_MARKUP nodes, written back as they
// came; a CDATA section is read as text, its characters written as references where XML needs them.
[[nodiscard]] ReadError insert_oo_parse_xml(std::string_view part, IooTree &tree, std::string_view name = {});
// Writes a top-level list back, appending to out; a tree the writer cannot write leaves out as it
// was (offset 0: there is no input).
[[nodiscard]] ReadError insert_oo_write_xml(const IooNode_t *head, std::string &out);

// The enclosing node of node (nullptr for none, or for a node of the top level).
IooNode_t *ioo_parent(const IooNode_t *node);
// Makes parent the parent of first and of every sibling that follows it.
void ioo_adopt(IooNode_t *parent, IooNode_t *first);
// The first attribute called name, or nullptr.
IooAttr_t *ioo_find_attr(const IooNode_t *node, std::string_view name);
// Whether two nodes are alike: names, attributes in order, texts and children; the values of two
// attributes of one name are alike where same(x, y) says so. Attributes that skip(x) passes over
// are left out on both sides: either node may have them or not.
template <class Skip, class Same>
bool ioo_alike_but(const IooNode_t *a, const IooNode_t *b, const Skip &skip, const Same &same)
{
    if (a->name != b->name || a->text != b->text) return false;
    const auto kept = [&](const IooAttr_t *x) {
        while (x && skip(*x)) x = x->next;
        return x;
    };
    const IooAttr_t *x = kept(a->attributes), *y = kept(b->attributes);
    for (; x && y; x = kept(x->next), y = kept(y->next))
        if (x->name != y->name || (x->value != y->value && !same(*x, *y))) return false;
    if (x || y) return false;
    const IooNode_t *c = a->content, *d = b->content;
    for (; c && d; c = c->next, d = d->next)
        if (!ioo_alike_but(c, d, skip, same)) return false;
    return !c && !d;
}
inline bool ioo_alike(const IooNode_t *a, const IooNode_t *b)
{
    const auto none = [](const IooAttr_t &) { return false; };
    return ioo_alike_but(a, b, none, [](const IooAttr_t &, const IooAttr_t &) { return false; });
}
// Text as it may stand in an attribute value: '&', '<', '>' and '"' as entities.
std::string ioo_escaped(std::string_view text);

// Where the insertion works in a part; each shows a warning and gives nullptr when the place is
// missing. Empty automatic styles are not missing: the style functions give nullptr silently.
IooNode_t *insert_oo_get_style_ptr_content_xml(IooNode_t *head);
IooNode_t *insert_oo_get_text_ptr_content_xml(IooNode_t *head);
IooNode_t *insert_oo_get_style_ptr_styles_xml(IooNode_t *head);
IooNode_t *insert_oo_get_text_ptr_styles_xml(IooNode_t *head);

// ---- Tree operations of the insertion ----------------------------------------------------------
// Names and values are copied; an absent name makes a text node (type IOO_TAG_DEFAULT).

// A new node right after node (no parent link).
IooNode_t *insert_oo_add_link_tag(IooNode_t *node, std::optional<std::string_view> name);
// A new node as the first and only child of node.
IooNode_t *insert_oo_add_child_tag(IooNode_t *node, std::optional<std::string_view> name);
// Replaces the value of node's attribute called name, or appends a new one.
IooAttr_t *insert_oo_add_link_attr(IooNode_t *node, std::string_view name, std::optional<std::string_view> value);
// Removes the first attribute called name, if any.
void insert_oo_add_unlink_attr(IooNode_t *node, std::string_view name);
// Deep copy of node, its children and its following siblings.
IooNode_t *insert_oo_copy_tag(const IooNode_t *node);
// Deep copy of node and its children only.
IooNode_t *insert_oo_copy_tag1(const IooNode_t *node);
// Copy of node's type, name, open flag and attributes: no children, text or links.
IooNode_t *insert_oo_copy_tag_attr(const IooNode_t *node);

// ---- Cutting text around a token ---------------------------------------------------------------
// Values, notes and pictures all cut a text node around their token the same way (ioo_cut), then
// move the pieces with these primitives; insert_oo_cut keeps the fill's records true through it.

// A new unlinked text node.
IooNode_t *ioo_text_node(std::string text);
// Links node right after at.
void ioo_link_after(IooNode_t *at, IooNode_t *node);
// Links node in front of next, as its parent's first child when next was.
void ioo_link_before(IooNode_t *next, IooNode_t *node);
// Takes node out of its siblings; the next one takes over a first child's link to the parent.
void ioo_unlink(IooNode_t *node);
// Links a copy of element (attributes only) right after it and moves first, with every sibling that
// follows it, into the copy, which it gives.
IooNode_t *ioo_divide(IooNode_t *element, IooNode_t *first);
// The texts before and after the first token in node, in text nodes of their own linked around it;
// nullptr where there is none. node keeps the token alone.
struct IooCut {
    IooNode_t *before = nullptr, *after = nullptr;
};
IooCut ioo_cut(IooNode_t *node, std::string_view token);
