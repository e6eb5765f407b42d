// The passes over the XML parts of a package and the token engine inside them: the scan for
// text nodes holding tokens, the dispatch by value type, the one cut of a text around a token
// that values, notes and pictures share, the insertion of text, numbers and amounts, exclusions,
// and meta.xml. The namespaces a filled part declares are odf_namespaces.cpp's, the names held
// elsewhere that new ones must not take odf_names.cpp's. See odf_insert.h.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "message.h"
#include "misc.h"
#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"
#include "signals.h"

namespace {

// ---- Scan -------------------------------------------------------------------------------------------

// The number behind prefix at the start of value (at most 50 digits are looked at), or 0.
std::uint32_t number_behind(std::string_view value, std::string_view prefix)
{
    if (value.substr(0, prefix.size()) != prefix) return 0;
    value = value.substr(prefix.size(), 50);
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > UINT32_MAX) n = UINT32_MAX;
    }
    return static_cast<std::uint32_t>(n);
}

std::uint32_t number_behind(const IooAttr_t *attr, std::string_view prefix)
{
    return attr && attr->value ? number_behind(std::string_view(*attr->value), prefix) : 0;
}

// The highest number n of a name "<prefix>n" or "M<prefix>n" standing as an attribute value in
// the XML data (between quotes), or 0.
std::uint32_t highest_named(std::string_view data, std::string_view prefix)
{
    std::uint32_t highest = 0;
    for (std::size_t at = data.find(prefix); at != std::string_view::npos; at = data.find(prefix, at + 1)) {
        std::size_t open = at;
        if (open && data[open - 1] == 'M') --open;
        if (!open || (data[open - 1] != '"' && data[open - 1] != '\'')) continue;
        const char quote = data[open - 1];
        std::size_t i = at + prefix.size();
        std::uint64_t n = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9' && i < at + prefix.size() + 10)
            n = n * 10 + static_cast<unsigned>(data[i++] - '0');
        if (i == at + prefix.size() || i >= data.size() || data[i] != quote) continue;
        highest = std::max(highest, static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX / 2)));
    }
    return highest;
}

// A picture frame of the template raises the counters that new frames are numbered from.
void count_frame(const IooNode_t *node, InsertOoMeta_t *meta)
{
    meta->z_index = std::max(meta->z_index, number_behind(ioo_find_attr(node, "draw:z-index"), "\""));
    const std::uint32_t base = number_behind(ioo_find_attr(node, "draw:style-name"), "\"fr");
    if (base > meta->frame_base) {
        meta->frame_base = base;
        meta->frame = base;
    }
    meta->graphics = std::max(meta->graphics, number_behind(ioo_find_attr(node, "draw:name"), "\"graphics"));
}

// Files the tokens text holds, each once, in their order of registration. Each is looked for from
// pos, the first "{" of the text not yet passed: a token found right there passes it, so a token
// standing at the same "{" as one registered before it is not taken again there.
void scan_text(IooNode_t *node, InsertOoMeta_t *meta, const std::string *paragraph_style)
{
    const std::string &text = *node->text;
    std::size_t pos = text.find('{');
    if (pos == std::string::npos) return;
    // The tokens the text holds, by their index and place; the odd ones are searched at their turn.
    constexpr std::size_t SEARCH = std::string::npos;
    static std::vector<std::pair<std::size_t, std::size_t>> found;  // kept from text to text
    found.clear();
    meta->tokens->each(text, [&](std::size_t index, std::size_t at) { found.emplace_back(index, at); });
    for (std::size_t index : meta->tokens->odd()) found.emplace_back(index, SEARCH);
    std::sort(found.begin(), found.end());
    for (auto f = found.begin(); f != found.end();) {
        InsertOoToken_t *token = meta->tokens->token(f->first);
        const auto last = std::find_if(f, found.end(), [&](const auto &g) { return g.first != f->first; });
        std::size_t at = std::string::npos;
        if (f->second == SEARCH)
            at = text.find(token->token, pos);
        else if (const auto place = std::find_if(f, last, [&](const auto &g) { return g.second >= pos; });
                 place != last)
            at = place->second;
        f = last;
        if (at == std::string::npos) continue;
        meta->xrefs.push_back({node, token});
        if (token->values.front()->type == IOO_TP_NOTE)
            insert_oo_get_note_style(meta, node, *token->values.front(), paragraph_style);
        if (at == pos) {
            pos = text.find('{', pos + 1);
            if (pos == std::string::npos) return;
        }
    }
}

// ---- Dispatch --------------------------------------------------------------------------------------

// Where node lies among a table's rows: in_table, row, format and heading of a scanned entry. For
// the entry being dispatched the scan has told: walking back over a paragraph's earlier siblings to
// its parent, and over a row's earlier rows to the table's first, made for every value, made fills
// of many paragraphs and of long tables quadratic.
InsertOoXref_t table_place(IooNode_t *node, InsertOoToken_t *token, const InsertOoMeta_t *meta)
{
    if (meta->current < meta->xrefs.size() && meta->xrefs[meta->current].node == node &&
        (!meta->xrefs[meta->current].in_table || meta->xrefs[meta->current].format))
        return meta->xrefs[meta->current];
    InsertOoXref_t place{node, token};
    place.in_table = insert_oo_do_is_in_table(node);
    if (place.in_table) {
        place.format = insert_oo_do_get_table(node, &place.row);
        for (const IooNode_t *r = place.row; r && r != place.format; r = r->prior) ++place.at;
        if (IooNode_t *group = place.row ? ioo_parent(place.row) : nullptr; group && insert_oo_is_heading(group))
            place.heading = group;
    }
    return place;
}

// The steps every kind shares: the token's form, filing under a table, and the warning for more
// than one value. Returns whether the value is to be inserted now.
bool check_entry(InsertOoToken_t *token, IooNode_t *node, InsertOoMeta_t *meta, const char *warning,
                 bool pictures = false)
{
    if (!token->token.empty() && token->token[0] != '{') Abort("Invalid insertion tag '%s'", token->token.c_str());
    // Frames are numbered after those the part already has: each value once, however many places
    // hold its token, or its frames would take numbers of other values' frames, whose styles and
    // pictures they then took for their own.
    if (pictures)
        for (auto &value : token->values)
            if (meta->based.insert(value.get()).second) value->picture += meta->frame_base;
    const InsertOoXref_t place = table_place(node, token, meta);
    if (place.in_table && place.heading) {
        // A heading row is part of its table, not a row to repeat: its tokens are single values
        // filled where they stand.
        if (token->values.size() > 1)
            Abort("Token %s has %zu values but lies in a group of rows (%s), which takes one value per token",
                  token->token.c_str(), token->values.size(), place.heading->name.c_str());
        return true;
    }
    if (place.in_table) {
        insert_oo_do_add_table(token, place, meta);
        return false;
    }
    if (token->values.size() > 1) mmessage(1, warning, token->token.c_str());
    return true;
}

int insert_oo_do_text(InsertOoToken_t *token, IooNode_t *node, InsertOoMeta_t *meta, std::uint32_t type,
                      const char *warning)
{
    if (!check_entry(token, node, meta, warning)) return 1;
    const InsertOoValue_t &value = *token->values.front();
    return insert_oo_do_text_ins(type, node, token->token, value.text, value.tags, meta);
}

int insert_oo_do_note(InsertOoToken_t *token, IooNode_t *node, InsertOoMeta_t *meta)
{
    if (!check_entry(token, node, meta,
                     "insert_oo_do_note: Insertion of multirow note entry not in a table is not yet coded! %s"))
        return 1;
    return insert_oo_do_note_ins(node, *token->values.front(), token->token, meta);
}

int insert_oo_do_graphic(InsertOoToken_t *token, IooNode_t *node, InsertOoMeta_t *meta)
{
    if (!check_entry(token, node, meta,
                     "insert_oo_do_graphic: Insertion of multirow graphic entry not in a table is not yet coded! %s",
                     true))
        return 1;
    return insert_oo_do_graphic_ins(node, *token->values.front(), token->token, meta);
}

int insert_oo_do_exclude(InsertOoToken_t *token, IooNode_t *node, InsertOoMeta_t *meta)
{
    if (!check_entry(token, node, meta,
                     "insert_oo_do_exclude: Insertion of multirow exclude entry not in a table is not yet coded! %s"))
        return 1;
    return insert_oo_do_exclude_ins(node, token->token, meta);
}

// ---- Text insertion ----------------------------------------------------------------------------

// Puts added in node's place among its siblings (node is left unlinked).
void replace_node(IooNode_t *node, IooNode_t *added)
{
    added->prior = node->prior;
    added->next = node->next;
    added->parent = node->parent;
    if (node->prior) node->prior->next = added;
    if (node->next) node->next->prior = added;
    if (!node->prior && node->parent) node->parent->content = added;
    node->prior = node->next = node->parent = nullptr;
}

// Whether node stands alone among its siblings but for comments (office:annotation): a cell's
// comment is no part of its text.
bool alone_but_comments(const IooNode_t *node)
{
    for (const IooNode_t *s = node->prior; s; s = s->prior)
        if (s->name != "office:annotation") return false;
    for (const IooNode_t *s = node->next; s; s = s->next)
        if (s->name != "office:annotation") return false;
    return true;
}

// The table cell whose whole text node is (alone in the cell's one paragraph, or in the one span
// of it), or nullptr.
IooNode_t *whole_cell(IooNode_t *node)
{
    if (node->prior || node->next) return nullptr;
    IooNode_t *parent = ioo_parent(node);
    if (parent && parent->type == IOO_TAG_TEXT) {
        if (parent->prior || parent->next) return nullptr;
        parent = ioo_parent(parent);
    }
    if (!parent || parent->type != IOO_TAG_PAR || !alone_but_comments(parent)) return nullptr;
    IooNode_t *cell = ioo_parent(parent);
    return cell && cell->type == IOO_TAG_TABLE_CELL ? cell : nullptr;
}

// A value that is a table cell's whole text: a typed cell, in a sheet or a text table, takes it as
// its type can (insert_oo_type_cell). In a sheet a number or amount in any other cell makes the
// cell a number, so that the sheet's formulas count it: its value is the number shown, without
// the thousands' commas. Gives the sheet cell made a number by a number or amount, or nullptr.
IooNode_t *mark_number_cell(InsertOoMeta_t *meta, std::uint32_t type, IooNode_t *node, std::string_view value)
{
    if (*node->text != value) return nullptr;
    IooNode_t *cell = whole_cell(node);
    if (!cell) return nullptr;
    const bool number_value = type == IOO_TP_NUMERIC || type == IOO_TP_MONEY;
    const IooCellKind kind = insert_oo_type_cell(meta, cell, value);
    if (kind == IooCellKind::Untyped) {
        if (!meta->spreadsheet || !number_value) return nullptr;
        const auto number = insert_oo_plain_number(value);
        if (!number) return nullptr;
        insert_oo_add_link_attr(cell, "office:value-type", "\"float\"");
        insert_oo_add_link_attr(cell, "office:value", "\"" + *number + "\"");
    }
    // The suite's own copy of the type, when the template has one, must not say otherwise.
    if (ioo_find_attr(cell, "calcext:value-type"))
        insert_oo_add_link_attr(cell, "calcext:value-type", *ioo_find_attr(cell, "office:value-type")->value);
    return kind != IooCellKind::Other && meta->spreadsheet && number_value ? cell : nullptr;
}

// An empty value for a token that is a spreadsheet cell's whole text leaves the cell empty, its
// style kept, as the office suite writes an empty cell: a cell of empty text is one COUNTA counts.
// The text node is kept aside until the part is done, as the rebuild of its table may still look
// at it. Gives whether it did.
bool empty_cell(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token, std::string_view value)
{
    if (!meta->spreadsheet || !value.empty() || *node->text != token) return false;
    IooNode_t *cell = whole_cell(node);
    if (!cell) return false;
    node->parent->content = nullptr;  // its only child
    node->parent = nullptr;
    node->text->clear();
    meta->aside.emplace_back(node);
    insert_oo_empty_cell(cell);
    return true;
}

// ---- Parts -------------------------------------------------------------------------------------

OdfEntry &part(OdfPackage &package, const char *name)
{
    OdfEntry *entry = odf_entry(package, name);
    if (!entry)
        Abort("Error %s when attempting to open OpenOffice %s file %s", misc_error_text(ENOENT).c_str(), name,
              package.source.c_str());
    return *entry;
}

IooTree read_part(const OdfPackage &package, const OdfEntry &entry)
{
    IooTree tree;
    stop_on(insert_oo_parse_xml(entry.data, tree, insert_oo_part_name(package, entry.name)));
    if (!tree)
        Abort("Malformed OpenOffice Document %s: its entry %s is empty", package.source.c_str(), entry.name.c_str());
    return tree;
}

using Locate = IooNode_t *(*)(IooNode_t *);

// The office:automatic-styles of a content or styles part, found without the warnings of the
// navigation: an empty one is where a document without direct formatting gets its first style.
IooNode_t *automatic_styles(IooNode_t *head)
{
    for (IooNode_t *n = head; n; n = n->next)
        if (n->type == IOO_TAG_DOC_CONTENT || n->type == IOO_TAG_DOC_STYLES)
            return insert_oo_child(n, IOO_TAG_AUTO_STYLES);
    return nullptr;
}

int generated_number(const IooAttr_t *name, const char *prefix)
{
    return name && name->value ? insert_oo_generated_number(std::string_view(*name->value), prefix) : 0;
}

// A document filled before can be filled again, with tokens left for a later run: the styles made
// now are numbered past those made then, or two definitions would share a name and the office
// suite would show both values in the first one's look. The cells' styles and number formats are
// numbered past those of the other part and of the common styles too, when the first is made
// (insert_oo_cell_base): the office suite keeps one number format of a name for the whole
// document, the one styles.xml gives, so a sheet's cell whose format took a name a page header's
// format holds showed the header's.
void number_past_earlier_fills(InsertOoMeta_t &meta)
{
    if (meta.automatic)
        for (const IooNode_t *s = meta.automatic->content; s; s = s->next) {
            const IooAttr_t *name = ioo_find_attr(s, "style:name");
            meta.style_counter = std::max(meta.style_counter, generated_number(name, "\"OSKA_TEXT"));
            meta.cell_base =
                std::max({meta.cell_base, generated_number(name, "\"OSKA_CELL"), generated_number(name, "\"OSKA_NUM")});
        }
}

void pass(InsertOoHandle_t *handle, OdfPackage &package, std::uint32_t *pictures, const char *name, Locate styles,
          Locate text, bool content)
{
    InsertOoMeta_t meta;
    meta.part = name;
    const OdfEntry &entry = part(package, name);
    meta.formulas = insert_oo_names_cells(entry.data);
    meta.tree = read_part(package, entry);
    meta.styles = styles(meta.tree.get());
    meta.automatic = automatic_styles(meta.tree.get());
    meta.text = text(meta.tree.get());
    meta.spreadsheet = meta.text && ioo_parent(meta.text) && ioo_parent(meta.text)->type == IOO_TAG_OSPREADSHEET;
    meta.handle = handle;
    meta.package = &package;
    number_past_earlier_fills(meta);
    meta.frame = meta.frame_base = *pictures;
    // New frames and their styles are numbered past every frame name and style of both parts, used
    // or not: the office suite keeps an unused graphic style fr1 in content.xml for a picture of
    // the page header, whose frame is Mfr1 in styles.xml. Only where there are pictures to place:
    // the look through both parts' bytes twice a pass was a twentieth of a letter's fill.
    if (!handle->pictures.files.empty())
        for (const char *other : {"content.xml", "styles.xml"})
            if (const OdfEntry *e = odf_entry(package, other)) {
                meta.frame = meta.frame_base = std::max(meta.frame_base, highest_named(e->data, "fr"));
                meta.graphics = std::max(meta.graphics, highest_named(e->data, "graphics"));
            }
    if (content && meta.spreadsheet) insert_oo_hide_pilots(meta.text);
    if (meta.text) insert_oo_get_xref(meta.text, &meta);
    // A part with many tokens takes a while: a signal is acted on between its steps.
    check_signals();
    for (meta.current = 0; meta.current < meta.xrefs.size(); ++meta.current) {
        if (meta.current % 256 == 0) check_signals();
        insert_oo_do_item(&meta, meta.xrefs[meta.current]);
    }
    if (content) insert_oo_do_get_table_multi_row_mode(&meta);
    check_signals();
    insert_oo_do_build_table(&meta);
    check_signals();
    insert_oo_do_text_attributes(&meta);
    if (content && meta.spreadsheet) insert_oo_drop_formula_results(meta.text);
    insert_oo_declare_namespaces(meta, name);
    if (content) insert_oo_record_style_names(meta, package);
    check_signals();
    std::string written;
    // Looked up again: pictures add entries to the package while the part is filled.
    OdfEntry &filled = part(package, name);
    stop_on(insert_oo_write_xml(meta.tree.get(), written));
    odf_set_data(filled, std::move(written));
    // The part's pictures are listed in the manifest.
    stop_on(odf_flush_manifest(package));
    *pictures = meta.frame;
}

}  // namespace

IooNode_t *insert_oo_child(IooNode_t *node, std::uint32_t type)
{
    for (IooNode_t *c = node->content; c; c = c->next)
        if (c->type == type) return c;
    return nullptr;
}

// ---- Scan and dispatch ----------------------------------------------------------------------------

namespace {

// Where text standing directly in an element lies, as the scan carries it down: whether in a table
// cell (as insert_oo_cell_holding finds it by walking up) and the cell's row, that row's table
// (the first row of its run of sibling rows), its place from there and its group of heading rows.
// Walking up for each value instead, over each paragraph's earlier siblings and each row's earlier
// rows, made fills of many paragraphs and of long tables quadratic.
struct Place {
    bool in_cell = false;
    IooNode_t *row = nullptr, *format = nullptr, *heading = nullptr;
    std::size_t at = 0;
};

void scan(IooNode_t *node, InsertOoMeta_t *meta, const std::string *paragraph_style, IooNode_t *parent,
          const Place &place)
{
    const bool parent_is_cell = parent && parent->type == IOO_TAG_TABLE_CELL;
    const bool parent_is_row = parent && parent->type == IOO_TAG_TABLE_ROW;
    IooNode_t *first_row = nullptr;    // of the rows among node and its siblings met so far
    std::size_t first_at = 0, at = 0;  // its place and node's among them
    for (; node; node = node->next, ++at) {
        insert_oo_safe_point();
        if (node->text) {
            const std::size_t first = meta->xrefs.size();
            scan_text(node, meta, paragraph_style);
            for (std::size_t i = first; i < meta->xrefs.size(); ++i) {
                InsertOoXref_t &x = meta->xrefs[i];
                x.in_table = place.in_cell;
                x.group_end = meta->xrefs.size();
                x.row = place.row;
                x.format = place.format;
                x.at = place.at;
                x.heading = place.heading;
            }
            continue;
        }
        if (node->type == IOO_TAG_TABLE_ROW && !first_row) {
            first_row = node;
            first_at = at;
        }
        if (node->type == IOO_TAG_DRAW_FRAME) count_frame(node, meta);
        if (!node->content) continue;
        if (place.in_cell && node->name == "office:annotation") {
            // A cell's comment is the clerk's note on it, no part of its text: a token it names is
            // left there, and the comment goes with its row as it is.
            insert_oo_hide_braces(node->content);
            continue;
        }
        const std::string *style = paragraph_style;
        Place inner = place;
        if (node->type == IOO_TAG_TABLE_ROW) {
            inner.row = node;
            inner.format = first_row;
            inner.at = at - first_at;
            inner.heading = parent && insert_oo_is_heading(parent) ? parent : nullptr;
        } else if (node->type == IOO_TAG_TABLE_CELL) {
            inner.in_cell = true;
            // A cell names its table only through the row it stands in.
            if (!parent_is_row) inner.row = inner.format = inner.heading = nullptr;
        }
        if (insert_oo_is_paragraph(node)) {
            // A paragraph without a style of its own (in a drawn shape or a sheet cell) has the
            // default paragraph style, not the style of the paragraph its shape is anchored in.
            const IooAttr_t *a = ioo_find_attr(node, "text:style-name");
            style = a && a->value ? &*a->value : nullptr;
            inner.in_cell = parent_is_cell;
        }
        scan(node->content, meta, style, node, inner);
    }
}

}  // namespace

InsertOoTokenIndex::InsertOoTokenIndex(const InsertOoHandle_t &handle)
{
    tokens_.reserve(handle.tokens.size());
    by_text_.reserve(handle.tokens.size());
    for (const auto &t : handle.tokens) {
        const std::size_t index = tokens_.size();
        tokens_.push_back(t.get());
        const std::string &text = t->token;
        if (text.empty() || text.front() != '{') {
            odd_.push_back(index);
            continue;
        }
        by_text_.emplace(text, index);
        auto length =
            std::find_if(lengths_.begin(), lengths_.end(), [&](const Length &l) { return l.size >= text.size(); });
        if (length == lengths_.end() || length->size != text.size())
            length = lengths_.insert(length, {text.size(), {}});
        length->last.set(static_cast<unsigned char>(text.back()));
    }
}

void insert_oo_get_xref(IooNode_t *node, InsertOoMeta_t *meta)
{
    meta->tokens.emplace(*meta->handle);
    IooNode_t *parent = ioo_parent(node);
    // No pass begins inside a table: one that did would leave where its cells stand to be found
    // by walking up (table_place).
    Place place;
    place.in_cell = insert_oo_cell_holding(parent) != nullptr;
    scan(node, meta, nullptr, parent, place);
}

int insert_oo_generated_number(std::string_view name, const char *prefix)
{
    return static_cast<int>(std::min<std::uint32_t>(number_behind(name, prefix), 1000000000));
}

std::string insert_oo_part_name(const OdfPackage &package, std::string_view entry)
{
    return std::string(entry) + " of the OpenOffice document " + package.source;
}

bool insert_oo_is_paragraph(const IooNode_t *node) { return node->type == IOO_TAG_PAR || node->name == "text:h"; }

void insert_oo_do_item(InsertOoMeta_t *meta, const InsertOoXref_t &entry)
{
    InsertOoToken_t *token = entry.token;
    IooNode_t *node = entry.node;
    switch (token->values.front()->type) {
    case IOO_TP_TEXT:
        insert_oo_do_text(token, node, meta, IOO_TP_TEXT,
                          "insert_oo_do_text: Insertion of multirow text entry not in a table is not yet coded! %s");
        break;
    case IOO_TP_NOTE: insert_oo_do_note(token, node, meta); break;
    case IOO_TP_NUMERIC:
        insert_oo_do_text(
            token, node, meta, IOO_TP_NUMERIC,
            "insert_oo_do_numeric: Insertion of multirow numeric entry not in a table is not yet coded! %s");
        break;
    case IOO_TP_MONEY:
        insert_oo_do_text(token, node, meta, IOO_TP_MONEY,
                          "insert_oo_do_money: Insertion of multirow money entry not in a table is not yet coded! %s");
        break;
    case IOO_TP_GRAPHIC: insert_oo_do_graphic(token, node, meta); break;
    case IOO_TP_EXCLUDE: insert_oo_do_exclude(token, node, meta); break;
    default: Abort("Unexpected insert_oo type");
    }
}

void insert_oo_retarget(InsertOoMeta_t *meta, IooNode_t *node, IooNode_t *before, IooNode_t *after)
{
    if (meta->split) {
        if (before) meta->split(node, before);
        if (after) meta->split(node, after);
    }
    // Only the entries of the text node the scan found hold parts of it: looking further made a
    // fill of many styled values quadratic.
    const std::size_t end = meta->current < meta->xrefs.size() ? meta->xrefs[meta->current].group_end : 0;
    for (std::size_t i = meta->current + 1; i < end; ++i) {
        InsertOoXref_t &x = meta->xrefs[i];
        if (x.node != node) continue;
        if (before && before->text->find(x.token->token) != std::string::npos)
            x.node = before;
        else if (after && after->text->find(x.token->token) != std::string::npos)
            x.node = after;
    }
}

IooCut insert_oo_cut(InsertOoMeta_t *meta, IooNode_t *node, std::string_view token,
                     const std::function<void(const IooCut &)> &place)
{
    const IooCut cut = ioo_cut(node, token);
    insert_oo_retarget(meta, node, cut.before, cut.after);
    if (place) place(cut);
    insert_oo_restyle(meta, node, cut.before, cut.after);
    return cut;
}

void insert_oo_do_split(std::optional<std::string> *before, std::optional<std::string> *after, std::string_view text,
                        std::string_view token)
{
    const std::size_t at = text.find(token);
    if (at == std::string_view::npos) Abort("insert_oo_do_split: failed to find token in text");
    before->reset();
    after->reset();
    if (at > 0) before->emplace(text.substr(0, at));
    if (at + token.size() < text.size()) after->emplace(text.substr(at + token.size()));
}

int insert_oo_do_text_ins(std::uint32_t type, IooNode_t *node, std::string_view token, std::string_view value,
                          const InsertOoTagList &tags, InsertOoMeta_t *meta)
{
    if (empty_cell(meta, node, token, value)) return 1;
    if (tags.empty()) {
        // Every occurrence, searching on behind each inserted value, into one new text: a large
        // table puts a value into thousands of nodes.
        const std::string &text = *node->text;
        std::size_t at = text.find(token);
        if (at == std::string::npos) Abort("insert_oo_do_split: failed to find token in text");
        std::string done;
        done.reserve(text.size() - token.size() + value.size());
        std::size_t from = 0;
        do {
            done.append(text, from, at - from);
            done += value;
            from = at + token.size();
        } while ((at = text.find(token, from)) != std::string::npos);
        done.append(text, from);
        *node->text = std::move(done);
        mark_number_cell(meta, type, node, value);
        return 1;
    }
    for (;;) {
        const IooCut cut = insert_oo_cut(meta, node, token, [&](const IooCut &) {
            IooNode_t *parent = ioo_parent(node);
            if (!parent) assertion_failed(__FILE__, __LINE__, "tag1->parent");
            if (parent->type == IOO_TAG_TEXT) {
                // The value ends alone in a span bearing the attributes of the one it came from.
                IooNode_t *span = parent;
                if (node->prior) span = ioo_divide(span, node);
                if (node->next) ioo_divide(span, node->next);
            } else if (!insert_oo_is_paragraph(parent) || node->prior || node->next || meta->spreadsheet) {
                // A value sharing its paragraph, or inside a link or another element of the text, takes
                // a span of its own; so does one in a spreadsheet, which ignores a paragraph style for
                // a cell's text. The span's style is of the text family.
                IooNode_t *span = insert_oo_create_tag(IOO_TAG_TEXT, "text:span", 0);
                replace_node(node, span);
                span->content = node;
                node->parent = span;
            }
        });
        *node->text = value;
        const std::uint32_t negative = type != IOO_TP_TEXT && !value.empty() && value[0] == '-';
        meta->attrs.push_back({type, negative, node, &tags, std::nullopt, nullptr});
        meta->attrs.back().cell = mark_number_cell(meta, type, node, value);
        if (!cut.after || cut.after->text->find(token) == std::string::npos) return 1;
        node = cut.after;
    }
}

int insert_oo_do_exclude_ins(IooNode_t *node, std::string_view token, InsertOoMeta_t *meta)
{
    // An item row with nothing in it is a row of empty cells, as the suite stores a cell cleared:
    // one of empty text had a running balance over it read #VALUE!, a number cell kept its 0.
    if (*node->text == token) return insert_oo_do_text_ins(IOO_TP_TEXT, node, token, "", {}, meta);
    std::optional<std::string> before, after;
    insert_oo_do_split(&before, &after, *node->text, token);
    *node->text = before.value_or("") + after.value_or("");
    return 1;
}

// ---- Passes ------------------------------------------------------------------------------------

int insert_oo_do_content_xml(InsertOoHandle_t *handle, OdfPackage &package, std::uint32_t *pictures)
{
    pass(handle, package, pictures, "content.xml", insert_oo_get_style_ptr_content_xml,
         insert_oo_get_text_ptr_content_xml, true);
    return 1;
}

int insert_oo_do_styles_xml(InsertOoHandle_t *handle, OdfPackage &package, std::uint32_t *pictures)
{
    pass(handle, package, pictures, "styles.xml", insert_oo_get_style_ptr_styles_xml, insert_oo_get_text_ptr_styles_xml,
         false);
    return 1;
}

int insert_oo_get_meta_data(InsertOoHandle_t *, OdfPackage &package, int *cycles, std::string *generator)
{
    OdfEntry &entry = part(package, "meta.xml");
    IooTree tree = read_part(package, entry);
    IooNode_t *doc = nullptr;
    for (IooNode_t *n = tree.get(); n && !doc; n = n->next)
        if (n->type == IOO_TAG_DOC_META) doc = n;
    if (!doc) Abort("office:document-meta tag not found in the meta file");
    if (!doc->content) Abort("Content not found for the office:document-meta tag");
    IooNode_t *office_meta = insert_oo_child(doc, IOO_TAG_OMETA);
    if (!office_meta) Abort("office:meta tag not found in the meta file");
    if (!office_meta->content) Abort("Content not found for the office:meta tag");
    *cycles = 0;
    if (IooNode_t *edits = insert_oo_child(office_meta, IOO_TAG_META_ED_CYCLES)) {
        if (!edits->content) Abort("Content not found for the meta:editing-cycles tag");
        long long n = 0;
        if (std::optional<std::string> &text = edits->content->text) {
            const std::size_t skip = text->find_first_not_of(" \t\r\n");
            if (skip != std::string::npos) std::from_chars(text->data() + skip, text->data() + text->size(), n);
            n = std::clamp<long long>(n, INT_MIN, INT_MAX - 1);
            *text = std::to_string(n + 1);
        }
        *cycles = static_cast<int>(n);
    }
    IooNode_t *made_by = insert_oo_child(office_meta, IOO_TAG_META_GENERATOR);
    if (!made_by) Abort("meta:generator tag not found in the meta file");
    if (!made_by->content) Abort("Content not found for the meta:generator tag");
    *generator = made_by->content->text.value_or("");
    std::string written;
    stop_on(insert_oo_write_xml(tree.get(), written));
    odf_set_data(entry, std::move(written));
    return 1;
}

long insert_oo_get_target_size(const char *file)
{
    struct stat st;
    if (stat(file, &st) != 0) {
        mmessage(1, "Failed to obtain size of OpenOffice target file");
        return 0;
    }
    return static_cast<long>(st.st_size);
}
