// Spreadsheet cells of a filled sheet: the results its formula cells held when the template was
// saved, and the cell styles that show styled numbers. See odf_insert.h.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "odf_insert.h"
#include "style_tags.h"

namespace {

// What a cell holds of a result computed when its document was saved: its value in each of the
// kinds, the currency that goes with a currency value, and the kinds themselves.
constexpr std::string_view cached_result[] = {
    "office:value",        "office:date-value", "office:time-value", "office:boolean-value",
    "office:string-value", "office:currency",   "office:value-type", "calcext:value-type",
};

// Unlinks node from its parent's children (keeping the first child's parent link) and frees it.
void remove_child(IooNode_t *parent, IooNode_t *node)
{
    if (node->prior) {
        node->prior->next = node->next;
    } else {
        parent->content = node->next;
        if (node->next) node->next->parent = parent;
    }
    if (node->next) node->next->prior = node->prior;
    node->next = node->prior = node->parent = nullptr;
    insert_oo_free_xml(node);
}

void drop_result(IooNode_t *cell)
{
    for (std::string_view name : cached_result) insert_oo_add_unlink_attr(cell, name);
    for (IooNode_t *c = cell->content; c;) {
        IooNode_t *next = c->next;
        if (c->type == IOO_TAG_PAR) remove_child(cell, c);
        c = next;
    }
}

bool is_cell(const IooNode_t *node)
{
    return node->type == IOO_TAG_TABLE_CELL || node->name == "table:covered-table-cell";
}

// ---- The cell style in force -------------------------------------------------------------------

// The count of a number-columns-repeated attribute; 1 when absent or not a count. Held below
// the widest sheet an office suite makes many times over, so that sums cannot overflow.
std::uint64_t repeated(const IooNode_t *node)
{
    const IooAttr_t *attr = ioo_find_attr(node, "table:number-columns-repeated");
    if (!attr || !attr->value) return 1;
    std::uint64_t n = 0;
    for (char c : *attr->value) {
        if (c == '"') continue;
        if (c < '0' || c > '9') return 1;
        n = std::min<std::uint64_t>(n * 10 + static_cast<unsigned>(c - '0'), 1u << 24);
    }
    return n ? n : 1;
}

// The default cell style of the column at index among the columns of node's children (column
// groups, header columns and column runs taken in), with found set once that column is reached.
const IooAttr_t *column_style(const IooNode_t *node, std::uint64_t &index, bool &found)
{
    for (const IooNode_t *c = node->content; c && !found; c = c->next) {
        if (c->name == "table:table-column") {
            const std::uint64_t n = repeated(c);
            if (index < n) {
                found = true;
                return ioo_find_attr(c, "table:default-cell-style-name");
            }
            index -= n;
        } else if (c->name == "table:table-column-group" || c->name == "table:table-header-columns" ||
                   c->name == "table:table-columns") {
            const IooAttr_t *style = column_style(c, index, found);
            if (found) return style;
        }
    }
    return nullptr;
}

// The cell style that shows cell: its own, else its row's default, else its column's, else the
// sheet's "Default"; quoted.
std::string style_in_force(const IooNode_t *cell)
{
    if (const IooAttr_t *own = ioo_find_attr(cell, "table:style-name"); own && own->value) return *own->value;
    const IooNode_t *row = ioo_parent(cell);
    if (const IooAttr_t *a = ioo_find_attr(row, "table:default-cell-style-name"); a && a->value) return *a->value;
    std::uint64_t index = 0;
    for (const IooNode_t *c = cell->prior; c; c = c->prior)
        if (is_cell(c)) index = std::min<std::uint64_t>(index + repeated(c), 1u << 30);
    const IooNode_t *table = row;
    while (table && table->name != "table:table") table = ioo_parent(table);
    if (table) {
        bool found = false;
        if (const IooAttr_t *a = column_style(table, index, found); a && a->value) return *a->value;
    }
    return "\"Default\"";
}

// The part's automatic style (any kind) called name (quoted), or nullptr.
IooNode_t *automatic_style(const InsertOoMeta_t *meta, std::string_view name)
{
    for (IooNode_t *s = meta->automatic ? meta->automatic->content : nullptr; s; s = s->next) {
        const IooAttr_t *a = ioo_find_attr(s, "style:name");
        if (a && a->value == name) return s;
    }
    return nullptr;
}

// ---- Styles --------------------------------------------------------------------------------------

// A generated style's name, quoted: prefix, number, suffix.
std::string quoted_name(std::string_view prefix, int number, std::string_view suffix = "")
{
    return "\"" + std::string(prefix) + std::to_string(number) + std::string(suffix) + "\"";
}

// The style's text properties, made where a cell style has them: after its cell and paragraph
// properties, before its maps.
IooNode_t *text_properties(IooNode_t *style)
{
    IooNode_t *after = nullptr;
    for (IooNode_t *c = style->content; c; c = c->next) {
        if (c->type == IOO_TAG_STYLE_TEXT_PROP) return c;
        if (c->name == "style:table-cell-properties" || c->type == IOO_TAG_STYLE_PAR_PROP) after = c;
    }
    if (after) return insert_oo_add_link_tag(after, "style:text-properties");
    IooNode_t *props = insert_oo_create_tag(IOO_TAG_STYLE_TEXT_PROP, "style:text-properties", 0);
    insert_oo_link_first_child(style, props);
    return props;
}

// The number element of the cell's own number format, when the part holds it; else one with the
// decimals of the value as filled, grouped for an amount.
IooNode_t *number_element(const InsertOoMeta_t *meta, const IooNode_t *style, const InsertOoTextAttr_t &request)
{
    if (const IooAttr_t *format = ioo_find_attr(style, "style:data-style-name"); format && format->value)
        if (const IooNode_t *data = automatic_style(meta, *format->value); data && data->name == "number:number-style")
            for (const IooNode_t *c = data->content; c; c = c->next)
                if (c->name == "number:number") return insert_oo_copy_tag1(c);
    const std::string &text = *request.node->text;
    const std::size_t point = text.find('.');
    const std::string decimals = "\"" + std::to_string(point == std::string::npos ? 0 : text.size() - point - 1) + "\"";
    IooNode_t *number = insert_oo_create_tag(IOO_TAG_DEFAULT, "number:number", 0);
    insert_oo_add_link_attr(number, "number:decimal-places", decimals);
    insert_oo_add_link_attr(number, "number:min-decimal-places", decimals);
    insert_oo_add_link_attr(number, "number:min-integer-digits", "\"1\"");
    if (request.type == IOO_TP_MONEY) insert_oo_add_link_attr(number, "number:grouping", "\"true\"");
    return number;
}

// Appends children (each unlinked) to node in order.
void add_children(IooNode_t *node, std::initializer_list<IooNode_t *> children)
{
    IooNode_t *last = nullptr;
    for (IooNode_t *c : children) {
        insert_oo_link_child(node, last, c);
        last = c;
    }
}

// The number format of cell style number n for tags with a colour of their own for negative
// numbers: the cell's decimals, and through a map on negative values a format of that colour (which
// writes the sign itself, as the second format of a number does). Returns its name, quoted.
std::string negative_format(InsertOoMeta_t *meta, const IooNode_t *style, const InsertOoTextAttr_t &request,
                            const PrintTag_t &print, int n)
{
    const std::string name = quoted_name("OSKA_NUM", n), negative = quoted_name("OSKA_NUM", n, "N");
    IooNode_t *number = number_element(meta, style, request);

    IooNode_t *red = insert_oo_add_style(meta, "number:number-style");
    insert_oo_add_link_attr(red, "style:name", negative);
    insert_oo_add_link_attr(red, "style:volatile", "\"true\"");
    IooNode_t *colour = insert_oo_create_tag(IOO_TAG_STYLE_TEXT_PROP, "style:text-properties", 0);
    insert_oo_add_link_attr(colour, "fo:color", insert_oo_convert_colour(print.print_neg_colour));
    IooNode_t *sign = insert_oo_create_tag(IOO_TAG_DEFAULT, "number:text", 0);
    insert_oo_add_child_tag(sign, std::nullopt)->text = "-";
    add_children(red, {colour, sign, insert_oo_copy_tag1(number)});

    IooNode_t *format = insert_oo_add_style(meta, "number:number-style");
    insert_oo_add_link_attr(format, "style:name", name);
    IooNode_t *map = insert_oo_create_tag(IOO_TAG_DEFAULT, "style:map", 0);
    insert_oo_add_link_attr(map, "style:condition", "\"value()&lt;0\"");
    insert_oo_add_link_attr(map, "style:apply-style-name", negative);
    add_children(format, {number, map});

    // Parts written by hand may not declare the data styles' namespace.
    IooNode_t *root = ioo_parent(meta->automatic);
    if (root && !ioo_find_attr(root, "xmlns:number"))
        insert_oo_add_link_attr(root, "xmlns:number", "\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"");
    return name;
}

}  // namespace

void insert_oo_drop_formula_results(IooNode_t *node)
{
    for (; node; node = node->next) {
        if (node->text) continue;
        if (is_cell(node) && ioo_find_attr(node, "table:formula")) drop_result(node);
        insert_oo_drop_formula_results(node->content);
    }
}

void insert_oo_do_cell_style(InsertOoMeta_t *meta, const InsertOoTextAttr_t &request)
{
    IooNode_t *cell = request.cell;
    const std::string base = style_in_force(cell);
    const InsertOoMergedTag print = insert_oo_merge_tags(*request.tags);
    // The format colours a negative number; only a weight of its own for negative numbers needs a
    // style of their own.
    const bool negative = request.negative && print->print_neg_weight >= 0;
    for (const InsertOoCellStyle_t &made : meta->cell_styles)
        if (made.base == base && made.tags == *request.tags && made.negative == negative) {
            insert_oo_add_link_attr(cell, "table:style-name", made.name);
            return;
        }
    // An automatic style cannot be a parent: the cell's own automatic style is copied, keeping its
    // format, borders and parent; a common one (or none) is derived from.
    IooNode_t *source = automatic_style(meta, base);
    IooNode_t *style;
    if (source && source->name == "style:style") {
        style = insert_oo_link_style(meta, insert_oo_copy_tag1(source));
    } else {
        style = insert_oo_add_style(meta, "style:style");
        insert_oo_add_link_attr(style, "style:name", "\"\"");
        insert_oo_add_link_attr(style, "style:family", "\"table-cell\"");
        insert_oo_add_link_attr(style, "style:parent-style-name", base);
    }
    const int n = static_cast<int>(meta->cell_styles.size()) + 1;
    const std::string name = quoted_name("OSKA_CELL", n);
    insert_oo_add_link_attr(style, "style:name", name);
    insert_oo_text_properties(request.type, negative, text_properties(style), *print, meta->fonts_used);
    if (print->print_neg_colour >= 0)
        insert_oo_add_link_attr(style, "style:data-style-name", negative_format(meta, style, request, *print, n));
    insert_oo_add_link_attr(cell, "table:style-name", name);
    meta->cell_styles.push_back({base, *request.tags, negative, name});
}
