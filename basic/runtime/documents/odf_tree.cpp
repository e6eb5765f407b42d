// The XML tree of an OpenDocument part: the storage of its nodes and attributes, the codes of
// element and attribute names, where the insertion works in a part, and the tree operations it
// shares. The reader of a part is odf_xml_reader.cpp, its writer odf_xml_writer.cpp. See
// odf_tree.h.
#include "odf_tree.h"
#include "odf_tree_parts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "asan.h"
#include "huge_pages.h"
#include "message.h"

#ifdef LUMBA_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The chunks of the storage below: the first CHUNK_FIRST bytes, up to CHUNK_MAPPED.
constexpr std::size_t CHUNK_FIRST = std::size_t{32} << 10;
constexpr std::size_t CHUNK_MAPPED = std::size_t{4} << 20;
// The most bytes of mapped chunks a storage keeps between fills (above, the rest are unmapped).
constexpr std::size_t KEPT_MAPPED_MAX = std::size_t{1} << 30;

// One chunk: from the heap below HUGE_PAGE_BYTES bytes, else a huge-page mapping of its own.
class OdfChunk {
public:
    explicit OdfChunk(std::size_t bytes) : bytes_(bytes)
    {
        if (bytes < HUGE_PAGE_BYTES) {
            begin = new std::byte[bytes];  // aligned for any object of its size
            return;
        }
        begin = static_cast<std::byte *>(huge_pages_map(bytes));
        if (!begin) throw std::bad_alloc();
        watch(true);
    }
    OdfChunk(OdfChunk &&other) noexcept
        : begin(std::exchange(other.begin, nullptr)), bytes_(other.bytes_), watched_(other.watched_)
    {}
    OdfChunk &operator=(OdfChunk &&) = delete;
    OdfChunk(const OdfChunk &) = delete;
    ~OdfChunk()
    {
        if (!begin) return;
        if (bytes_ < HUGE_PAGE_BYTES) {
            delete[] begin;
            return;
        }
        watch(false);
        huge_pages_unmap(begin, bytes_);
    }

    std::size_t bytes() const { return bytes_; }
    bool mapped() const { return bytes_ >= HUGE_PAGE_BYTES; }
    // The leak checker looks into a mapped chunk only while its nodes may be in use: a kept one
    // holds stale pointers that could hide a leak.
    void watch(bool on)
    {
        if (on == watched_) return;
        watched_ = on;
#ifdef LUMBA_ASAN
        if (on)
            __lsan_register_root_region(begin, bytes_);
        else
            __lsan_unregister_root_region(begin, bytes_);
#endif
    }

    std::byte *begin = nullptr;

private:
    std::size_t bytes_;
    bool watched_ = false;
};

// Storage for nodes or attributes. Every pass of a fill reads a part of thousands of elements,
// changes it and frees it: a heap block each cost the fill a sixth of its time. They are cut from
// chunks instead, a freed one waiting for the next; when the last one in use goes (a fill's trees
// are freed), the chunks go too, so nothing stays taken between fills.
// A large fill's first run is mostly page faults: a chunk is handed out piece by piece as the tree
// grows, never walked whole at once, and chunks grow from a few KiB to CHUNK_MAPPED bytes, which
// are mapped apart from the heap on their own huge-page boundary and advised for huge pages, so
// that one fault brings in 2 MiB of nodes where the kernel allows it.
// Under the address sanitizer, storage not in use is poisoned, so that a node or attribute used
// after it was freed is caught as it would be in a heap block of its own; a mapped chunk is a root
// of the leak checker, which does not look into mappings it did not make.
// A batch program fills one document after another: mapped chunks are kept for the next fill
// (poisoned, up to KEPT_MAPPED_MAX bytes), whose nodes then land on pages already faulted in, as
// the heap's would.
template <std::size_t SIZE> class Storage {
public:
    void *take()
    {
        void *piece;
        if (free_) {
            piece = free_;
            LUMBA_UNPOISON(piece, SIZE);
            free_ = free_->next;
        } else {
            if (fresh_ == fresh_end_) grow();
            piece = fresh_;
            fresh_ += SIZE;
            LUMBA_UNPOISON(piece, SIZE);
        }
        ++used_;
        return piece;
    }
    void give(void *piece)
    {
        if (!piece) return;
        if (keeping_ > 0) {
            LUMBA_POISON(piece, SIZE);
            kept_.push_back(piece);
            return;
        }
        free_ = new (piece) Free{free_};
        LUMBA_POISON(piece, SIZE);
        if (--used_ == 0) {
            free_ = nullptr;
            fresh_ = fresh_end_ = nullptr;
            keep_mapped();
            chunks_.clear();
        }
    }

    // While kept, what is given back is not given out again (IooKeepFreed).
    void keep() { ++keeping_; }
    void release()
    {
        if (--keeping_ > 0) return;
        std::vector<void *> kept;
        kept.swap(kept_);
        for (void *piece : kept) {
            LUMBA_UNPOISON(piece, SIZE);  // give writes its link into it
            give(piece);
        }
    }

private:
    struct Free {
        Free *next;
    };
    static_assert(SIZE >= sizeof(Free) && SIZE % alignof(Free) == 0);

    void grow()
    {
        // Each chunk twice the one before, from the heap up to CHUNK_MAPPED: a small part never
        // maps a chunk of its own.
        const std::size_t bytes = std::min(CHUNK_FIRST << std::min<std::size_t>(chunks_.size(), 16), CHUNK_MAPPED);
        if (bytes >= HUGE_PAGE_BYTES && !kept_mapped_.empty()) {
            chunks_.push_back(std::move(kept_mapped_.back()));
            kept_mapped_.pop_back();
            kept_bytes_ -= chunks_.back().bytes();
            chunks_.back().watch(true);
        } else {
            chunks_.push_back(OdfChunk(bytes));
        }
        fresh_ = chunks_.back().begin;
        fresh_end_ = fresh_ + chunks_.back().bytes() / SIZE * SIZE;
        LUMBA_POISON(fresh_, chunks_.back().bytes());
    }

    // Moves the mapped chunks of a fill just ended to the kept ones, the first mapped last so that
    // the next fill takes them in the same order; what would pass KEPT_MAPPED_MAX is unmapped.
    void keep_mapped()
    {
        for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
            if (!chunk->mapped() || kept_bytes_ + chunk->bytes() > KEPT_MAPPED_MAX) continue;
            LUMBA_POISON(chunk->begin, chunk->bytes());
            chunk->watch(false);
            kept_bytes_ += chunk->bytes();
            kept_mapped_.push_back(std::move(*chunk));
        }
    }

    Free *free_ = nullptr;
    std::byte *fresh_ = nullptr, *fresh_end_ = nullptr;  // the newest chunk's pieces not yet taken
    std::size_t used_ = 0;
    int keeping_ = 0;
    std::vector<void *> kept_;
    std::vector<OdfChunk> chunks_;
    std::vector<OdfChunk> kept_mapped_;  // mapped chunks between fills, poisoned
    std::size_t kept_bytes_ = 0;
};

template <class T> Storage<sizeof(T)> &storage_of()
{
    static auto *storage = new Storage<sizeof(T)>;  // made on first use; outlives every exit path
    return *storage;
}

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
    }
    c->parent = node;
}

void insert_oo_link_first_child(IooNode_t *node, IooNode_t *c)
{
    if (IooNode_t *first = node->content) {
        first->prior = c;
        c->next = first;
    }
    c->parent = node;
    node->content = c;
}

void ioo_adopt(IooNode_t *parent, IooNode_t *first)
{
    for (IooNode_t *c = first; c; c = c->next) c->parent = parent;
}

void insert_oo_remove_child(IooNode_t *node, IooNode_t *c)
{
    if (c->prior)
        c->prior->next = c->next;
    else
        node->content = c->next;
    if (c->next) c->next->prior = c->prior;
    c->next = c->prior = c->parent = nullptr;
    insert_oo_free_xml(c);
}

IooNode_t *insert_oo_create_tag(std::uint32_t type, std::string_view name, std::uint32_t open)
{
    auto *node = new IooNode_t;
    node->type = type;
    node->name = name;
    node->open = open != 0;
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

IooNode_t *ioo_parent(const IooNode_t *node) { return node ? node->parent : nullptr; }

IooAttr_t *ioo_find_attr(const IooNode_t *node, std::string_view name)
{
    for (IooAttr_t *a = node ? node->attributes : nullptr; a; a = a->next)
        if (a->name == name) return a;
    return nullptr;
}

std::string ioo_escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- Navigation ----------------------------------------------------------------------------------

namespace {

// The first child of node that is an element: white space may stand in front of it, as in a part
// laid out by hand.
IooNode_t *first_element(const IooNode_t *node)
{
    IooNode_t *first = node->content;
    while (first && first->text) first = first->next;
    return first;
}

}  // namespace

IooNode_t *insert_oo_get_style_ptr_content_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_CONTENT);
    if (!doc) return warn("Document content not found in content OpenOffice Document");
    if (!doc->content) return warn("Content not found in content section of content OpenOffice Document");
    IooNode_t *styles = find_child(doc, IOO_TAG_AUTO_STYLES);
    if (!styles) return warn("Content Automatic Styles section not found");
    // Empty automatic styles are what office suites write for a document without direct
    // formatting: there is simply no first style.
    IooNode_t *first = first_element(styles);
    if (!first) return nullptr;
    if (first->type != IOO_TAG_STYLE) {
        mmessage(1, "Styles not found in content auto styles section %s", first->name.c_str());
        return nullptr;
    }
    return first;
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
    IooNode_t *first = first_element(styles);
    if (!first) return nullptr;  // as in content.xml: nothing is missing
    if (first->type != IOO_TAG_STYLE && first->type != IOO_TAG_STYLE_PG_LAYOUT) {
        mmessage(1, "Styles not found in styles auto styles section %s", first->name.c_str());
        return nullptr;
    }
    return first;
}

IooNode_t *insert_oo_get_text_ptr_styles_xml(IooNode_t *head)
{
    IooNode_t *doc = find_top(head, IOO_TAG_DOC_STYLES);
    if (!doc) return warn("Content Styles not found in OpenOffice Document Styles");
    if (!doc->content) return warn("Content not found in content styles section of OpenOffice Document Styles");
    IooNode_t *master = find_child(doc, IOO_TAG_MSTYLES);
    if (!master) return warn("Master Styles section not found in content styles");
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
    added->parent = node->parent;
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
    copy->foreign = node->foreign;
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
    copy->foreign = node->foreign;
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

// Copies of node and its following siblings, with everything inside them, as children of parent
// (nullptr: a list of its own).
IooNode_t *copy_list(const IooNode_t *node, IooNode_t *parent)
{
    IooNode_t *first = nullptr, *last = nullptr;
    for (; node; node = node->next) {
        IooNode_t *copy = copy_one(node);
        copy->content = copy_list(node->content, copy);
        copy->parent = parent;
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

}  // namespace

IooNode_t *insert_oo_copy_tag1(const IooNode_t *node)
{
    if (!node) return nullptr;
    IooNode_t *copy = copy_one(node);
    copy->content = copy_list(node->content, copy);
    return copy;
}

IooNode_t *insert_oo_copy_tag(const IooNode_t *node) { return copy_list(node, nullptr); }

// ---- Cutting text around a token ---------------------------------------------------------------

IooNode_t *ioo_text_node(std::string text)
{
    IooNode_t *node = insert_oo_create_tag(IOO_TAG_DEFAULT, {}, 0);
    node->text = std::move(text);
    return node;
}

void ioo_link_after(IooNode_t *at, IooNode_t *node)
{
    node->next = at->next;
    if (at->next) at->next->prior = node;
    at->next = node;
    node->prior = at;
    node->parent = at->parent;
}

void ioo_link_before(IooNode_t *next, IooNode_t *node)
{
    if (next->prior)
        next->prior->next = node;
    else if (next->parent)
        next->parent->content = node;
    node->prior = next->prior;
    node->parent = next->parent;
    node->next = next;
    next->prior = node;
}

void ioo_unlink(IooNode_t *node)
{
    if (node->prior)
        node->prior->next = node->next;
    else if (node->parent)
        node->parent->content = node->next;
    if (node->next) node->next->prior = node->prior;
    node->next = node->prior = node->parent = nullptr;
}

IooNode_t *ioo_divide(IooNode_t *element, IooNode_t *first)
{
    IooNode_t *copy = insert_oo_copy_tag_attr(element);
    copy->open = 0;
    ioo_link_after(element, copy);
    if (first->prior)
        first->prior->next = nullptr;
    else if (first->parent)
        first->parent->content = nullptr;
    first->prior = nullptr;
    copy->content = first;
    ioo_adopt(copy, first);
    return copy;
}

IooCut ioo_cut(IooNode_t *node, std::string_view token)
{
    const std::string &text = *node->text;
    const std::size_t at = text.find(token);
    if (at == std::string::npos) Abort("ioo_cut: failed to find token in text");
    IooCut cut;
    if (at + token.size() < text.size()) {
        cut.after = ioo_text_node(text.substr(at + token.size()));
        ioo_link_after(node, cut.after);
    }
    if (at > 0) {
        cut.before = ioo_text_node(text.substr(0, at));
        ioo_link_before(node, cut.before);
    }
    node->text = std::string(token);
    return cut;
}

void ioo_mark_foreign(IooNode_t *node)
{
    for (; node; node = node->next) {
        node->foreign = true;
        ioo_mark_foreign(node->content);
    }
}

IooKeepFreed::IooKeepFreed() { storage_of<IooNode_t>().keep(); }
IooKeepFreed::~IooKeepFreed() { storage_of<IooNode_t>().release(); }

void *IooNode_t::operator new(std::size_t) { return storage_of<IooNode_t>().take(); }
void IooNode_t::operator delete(void *node) { storage_of<IooNode_t>().give(node); }
void *IooAttr_t::operator new(std::size_t) { return storage_of<IooAttr_t>().take(); }
void IooAttr_t::operator delete(void *attr) { storage_of<IooAttr_t>().give(attr); }
