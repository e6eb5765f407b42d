// Spreadsheet cells of a filled sheet: the results its formula cells held when the template was
// saved, and the cell styles that show styled numbers. See odf_insert.h.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "odf_insert.h"
#include "odf_package.h"
#include "read_error.h"
#include "style_tags.h"

namespace {

// What a cell holds of a result computed when its document was saved: its value in each of the
// kinds, the currency that goes with a currency value, and the kinds themselves.
constexpr std::string_view cached_result[] = {
    "office:value",        "office:date-value", "office:time-value", "office:boolean-value",
    "office:string-value", "office:currency",   "office:value-type", "calcext:value-type",
};

void drop_result(IooNode_t *cell)
{
    for (std::string_view name : cached_result) insert_oo_add_unlink_attr(cell, name);
    for (IooNode_t *c = cell->content; c;) {
        IooNode_t *next = c->next;
        if (c->type == IOO_TAG_PAR) insert_oo_remove_child(cell, c);
        c = next;
    }
}

bool is_cell(const IooNode_t *node)
{
    return node->type == IOO_TAG_TABLE_CELL || node->name == "table:covered-table-cell";
}

// ---- The cell style in force -------------------------------------------------------------------

// The default cell style of the column at index among the columns of node's children (column
// groups, header columns and column runs taken in), with found set once that column is reached.
const IooAttr_t *column_style(const IooNode_t *node, std::uint64_t &index, bool &found)
{
    for (const IooNode_t *c = node->content; c && !found; c = c->next) {
        if (c->name == "table:table-column") {
            const std::uint64_t n = insert_oo_repeated(c, "table:number-columns-repeated");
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
// sheet's "Default"; quoted. A row being rebuilt stands outside its table until the rebuild is
// done: its table is the one meta rebuilds.
std::string style_in_force(const InsertOoMeta_t *meta, const IooNode_t *cell)
{
    if (const IooAttr_t *own = ioo_find_attr(cell, "table:style-name"); own && own->value) return *own->value;
    const IooNode_t *row = ioo_parent(cell);
    if (const IooAttr_t *a = ioo_find_attr(row, "table:default-cell-style-name"); a && a->value) return *a->value;
    std::uint64_t index = 0;
    for (const IooNode_t *c = cell->prior; c; c = c->prior)
        if (is_cell(c))
            index = std::min<std::uint64_t>(index + insert_oo_repeated(c, "table:number-columns-repeated"), 1u << 30);
    const IooNode_t *table = row;
    while (table && table->name != "table:table") table = ioo_parent(table);
    if (!table) table = meta->rebuilding;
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
// Concatenations here start with a char ('"' + ...), not a one-character string: GCC 12 at -O3
// warns, wrongly, of an overlapping copy (-Wrestrict) in "x" + a temporary string.
std::string quoted_name(std::string_view prefix, int number, std::string_view suffix = "")
{
    return '"' + std::string(prefix) + std::to_string(number) + std::string(suffix) + '"';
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

// ---- Number formats ------------------------------------------------------------------------------

// The document's common styles (office:styles of styles.xml), read once for the part: an office
// suite keeps the number formats a user defines there. Copies of them bring names of styles.xml's
// namespaces into the part.
const IooNode_t *common_styles(InsertOoMeta_t *meta)
{
    for (const IooNode_t *n = insert_oo_styles_part(meta); n; n = n->next)
        if (n->type == IOO_TAG_DOC_STYLES)
            for (const IooNode_t *c = n->content; c; c = c->next)
                if (c->type == IOO_TAG_OSTYLES) return c;
    return nullptr;
}

bool is_data_style(const IooNode_t *node)
{
    return node->name.starts_with("number:") && node->name.ends_with("-style");
}

bool number_kind(const IooNode_t *node)
{
    return node->name == "number:number-style" || node->name == "number:currency-style" ||
           node->name == "number:percentage-style";
}

// A style found, and whether among the common styles.
struct Found {
    const IooNode_t *node = nullptr;
    bool common = false;
};

bool is_cell_style(const IooNode_t *node)
{
    const IooAttr_t *family = node->name == "style:style" ? ioo_find_attr(node, "style:family") : nullptr;
    return family && family->value == "\"table-cell\"";
}

// The data style (or, unless data, the cell style) called name (quoted): among the part's
// automatic styles unless only_common, then among the document's common ones.
Found find_style(InsertOoMeta_t *meta, std::string_view name, bool data, bool only_common)
{
    const auto match = [&](const IooNode_t *s) {
        const IooAttr_t *a = (data ? is_data_style(s) : is_cell_style(s)) ? ioo_find_attr(s, "style:name") : nullptr;
        return a && a->value == name;
    };
    if (!only_common)
        for (const IooNode_t *s = meta->automatic ? meta->automatic->content : nullptr; s; s = s->next)
            if (match(s)) return {s, false};
    if (const IooNode_t *common = common_styles(meta))
        for (const IooNode_t *s = common->content; s; s = s->next)
            if (match(s)) return {s, true};
    return {};
}

// The data style in force for the cell style called name: its own, else its parents'. A common
// style names a common data style.
Found data_style(InsertOoMeta_t *meta, std::string name)
{
    for (int depth = 0; depth < 16; ++depth) {
        const Found cell = find_style(meta, name, false, false);
        if (!cell.node) return {};
        if (const IooAttr_t *d = ioo_find_attr(cell.node, "style:data-style-name"); d && d->value)
            return find_style(meta, *d->value, true, cell.common);
        const IooAttr_t *parent = ioo_find_attr(cell.node, "style:parent-style-name");
        if (!parent || !parent->value) return {};
        name = *parent->value;
    }
    return {};
}

// Whether the condition of a format's map ("value()&lt;0" as stored) holds for v.
bool condition_holds(const IooNode_t *map, int v)
{
    const IooAttr_t *attr = ioo_find_attr(map, "style:condition");
    if (!attr || !attr->value) return false;
    std::string text;
    const std::string &raw = *attr->value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"' || raw[i] == ' ') continue;
        if (raw.compare(i, 4, "&lt;") == 0) {
            text += '<';
            i += 3;
        } else if (raw.compare(i, 4, "&gt;") == 0) {
            text += '>';
            i += 3;
        } else {
            text += raw[i];
        }
    }
    if (!text.starts_with("value()")) return false;
    text.erase(0, 7);
    const std::size_t op = text.find_first_not_of("<>=!");
    if (op == 0 || op == std::string::npos) return false;
    const std::string relation = text.substr(0, op);
    const char *number = text.c_str() + op;
    char *end = nullptr;
    const double limit = std::strtod(number, &end);
    if (end == number || *end) return false;
    if (relation == "<") return v < limit;
    if (relation == "<=") return v <= limit;
    if (relation == ">") return v > limit;
    if (relation == ">=") return v >= limit;
    if (relation == "=") return v == limit;
    if (relation == "!=" || relation == "<>") return v != limit;
    return false;
}

// The formats copied for a cell: its own first, then those its maps name.
using Copies = std::vector<IooNode_t *>;

// The copy in which the cell's format shows v: the one its first map holding for v names, else
// itself; nullptr where that map names a format that was not copied, which is left alone.
IooNode_t *shown_in(const Copies &copies, int v)
{
    IooNode_t *format = copies.front();
    for (const IooNode_t *c = format->content; c; c = c->next)
        if (c->name == "style:map" && condition_holds(c, v)) {
            const IooAttr_t *apply = ioo_find_attr(c, "style:apply-style-name");
            for (IooNode_t *copy : copies) {
                const IooAttr_t *name = ioo_find_attr(copy, "style:name");
                if (apply && name && apply->value == name->value) return copy;
            }
            return nullptr;
        }
    return format;
}

const IooAttr_t *colour_of(const IooNode_t *format)
{
    for (const IooNode_t *c = format->content; c; c = c->next)
        if (c->type == IOO_TAG_STYLE_TEXT_PROP) return ioo_find_attr(c, "fo:color");
    return nullptr;
}

IooNode_t *new_tag(std::string_view name) { return insert_oo_create_tag(insert_oo_set_tag_type(name), name, 0); }

// Gives format the colour, in text properties that come first, as an office suite writes them.
void set_colour(IooNode_t *format, const std::string &colour)
{
    IooNode_t *props = format->content;
    while (props && props->type != IOO_TAG_STYLE_TEXT_PROP) props = props->next;
    if (!props) {
        props = new_tag("style:text-properties");
        insert_oo_link_first_child(format, props);
    }
    insert_oo_add_link_attr(props, "fo:color", colour);
}

// A copy of the data style found, called name, with copies of the formats its maps name (one
// level, as office suites write them), all among the part's automatic styles. No copy is volatile,
// whatever the format copied was: the office suite drops a volatile format it does not use once
// loaded, and with it an equal format that a named cell style of the document uses.
Copies copy_format(InsertOoMeta_t *meta, const Found &source, const std::string &name, int n)
{
    IooNode_t *format = insert_oo_link_style(meta, insert_oo_copy_tag1(source.node));
    insert_oo_add_link_attr(format, "style:name", name);
    insert_oo_add_unlink_attr(format, "style:volatile");
    Copies copies{format};
    int k = 0;
    for (IooNode_t *c = format->content; c; c = c->next) {
        if (c->name != "style:map") continue;
        const IooAttr_t *apply = ioo_find_attr(c, "style:apply-style-name");
        const Found to = apply && apply->value ? find_style(meta, *apply->value, true, source.common) : Found{};
        if (!to.node) continue;
        const std::string mapped = quoted_name("OSKA_NUM", n, 'M' + std::to_string(++k));
        copies.push_back(insert_oo_link_style(meta, insert_oo_copy_tag1(to.node)));
        insert_oo_add_link_attr(copies.back(), "style:name", mapped);
        insert_oo_add_unlink_attr(copies.back(), "style:volatile");
        insert_oo_add_link_attr(c, "style:apply-style-name", mapped);
    }
    return copies;
}

// Makes the cell's format (the first of copies) show negative numbers in colour. A format that
// colours them already keeps its own colour; one that shows negative numbers alone takes the
// colour; else negative numbers get a format of their own, the one that showed them with the
// colour, through a map ahead of the others. A format that shows a number through a map writes the
// sign itself.
void colour_negatives(InsertOoMeta_t *meta, const Copies &copies, const std::string &colour, int n)
{
    IooNode_t *format = copies.front();
    IooNode_t *negative = shown_in(copies, -1);
    if (!negative || colour_of(negative)) return;
    if (shown_in(copies, 1) != negative && shown_in(copies, 0) != negative) {
        set_colour(negative, colour);
        return;
    }
    const std::string name = quoted_name("OSKA_NUM", n, "N");
    IooNode_t *own = insert_oo_link_style(meta, insert_oo_copy_tag_attr(negative));
    own->open = 0;
    insert_oo_add_link_attr(own, "style:name", name);
    IooNode_t *last = nullptr;
    const auto add = [&](IooNode_t *c) {
        insert_oo_link_child(own, last, c);
        last = c;
    };
    IooNode_t *props = new_tag("style:text-properties");
    insert_oo_add_link_attr(props, "fo:color", colour);
    add(props);
    if (negative == format) {
        IooNode_t *sign = new_tag("number:text");
        // emplace: GCC 12 at -O3 warns, wrongly, of an overlapping copy in assigning a literal to an
        // optional string (-Wrestrict).
        insert_oo_add_child_tag(sign, std::nullopt)->text.emplace("-");
        add(sign);
    }
    for (const IooNode_t *c = negative->content; c; c = c->next)
        if (c->name != "style:map" && c->type != IOO_TAG_STYLE_TEXT_PROP) add(insert_oo_copy_tag1(c));

    IooNode_t *map = new_tag("style:map");
    insert_oo_add_link_attr(map, "style:condition", "\"value()&lt;0\"");
    insert_oo_add_link_attr(map, "style:apply-style-name", name);
    IooNode_t *before = format->content;
    while (before && before->name != "style:map") before = before->next;
    if (!before) {
        IooNode_t *end = format->content;
        while (end && end->next) end = end->next;
        insert_oo_link_child(format, end, map);
    } else if (!before->prior) {
        insert_oo_link_first_child(format, map);
    } else {
        insert_oo_link_child(format, before->prior, map);
    }
}

// A number format with the decimals of the value as filled (grouped for an amount), for a cell
// whose style has none.
IooNode_t *plain_format(InsertOoMeta_t *meta, const InsertOoTextAttr_t &request, const std::string &name)
{
    const std::string &text = *request.node->text;
    const std::size_t point = text.find('.');
    const std::string decimals = '"' + std::to_string(point == std::string::npos ? 0 : text.size() - point - 1) + '"';
    IooNode_t *number = new_tag("number:number");
    insert_oo_add_link_attr(number, "number:decimal-places", decimals);
    insert_oo_add_link_attr(number, "number:min-decimal-places", decimals);
    insert_oo_add_link_attr(number, "number:min-integer-digits", "\"1\"");
    if (request.type == IOO_TP_MONEY) insert_oo_add_link_attr(number, "number:grouping", "\"true\"");
    IooNode_t *format = insert_oo_add_style(meta, "number:number-style");
    insert_oo_add_link_attr(format, "style:name", name);
    insert_oo_link_child(format, nullptr, number);
    return format;
}

// The number format of cell style number n, whose style in force is base, for tags with a colour of
// their own for negative numbers: a copy of the cell's format (its kind, symbol, decimals and
// maps kept) that shows negative numbers in the colour, or, where the cell has no format, one with
// the value's decimals. Gives its name, quoted; nothing where the cell's format is not a number's
// (a date's, say), which stays.
std::optional<std::string> negative_format(InsertOoMeta_t *meta, const std::string &base,
                                           const InsertOoTextAttr_t &request, const PrintTag_t &print, int n)
{
    const std::string name = quoted_name("OSKA_NUM", n);
    const Found source = data_style(meta, base);
    if (source.node && !number_kind(source.node)) return std::nullopt;
    const Copies copies = source.node ? copy_format(meta, source, name, n) : Copies{plain_format(meta, request, name)};
    colour_negatives(meta, copies, insert_oo_convert_colour(print.print_neg_colour), n);
    return name;
}

}  // namespace

std::uint64_t insert_oo_repeated(const IooNode_t *node, std::string_view attribute)
{
    const IooAttr_t *attr = ioo_find_attr(node, attribute);
    if (!attr || !attr->value) return 1;
    std::uint64_t n = 0;
    for (char c : *attr->value) {
        if (c == '"') continue;
        if (c < '0' || c > '9') return 1;
        n = std::min<std::uint64_t>(n * 10 + static_cast<unsigned>(c - '0'), IOO_REPEAT_LIMIT);
    }
    return n ? n : 1;
}

void insert_oo_drop_formula_results(IooNode_t *node)
{
    for (; node; node = node->next) {
        if (node->text) continue;
        if (is_cell(node) && ioo_find_attr(node, "table:formula")) drop_result(node);
        insert_oo_drop_formula_results(node->content);
    }
}

void insert_oo_empty_cell(IooNode_t *cell) { drop_result(cell); }

// ---- Typed cells ---------------------------------------------------------------------------------

namespace {

bool digits(std::string_view text, std::size_t from, std::size_t count)
{
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int two_digits(std::string_view text, std::size_t from) { return (text[from] - '0') * 10 + text[from + 1] - '0'; }

// A date of the calendar written YYYY-MM-DD, as the office suite takes one typed into a cell: a
// day the month has (2026-02-30 is none, and the suite would show it as 30.12.1899 after a save),
// in the years 1 to 9999.
bool iso_date(std::string_view text)
{
    if (text.size() != 10 || !digits(text, 0, 4) || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' ||
        !digits(text, 8, 2))
        return false;
    const int year = two_digits(text, 0) * 100 + two_digits(text, 2), month = two_digits(text, 5),
              day = two_digits(text, 8);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DAYS[month - 1] + (month == 2 && leap);
}

bool clock_time(std::string_view text)
{
    return text.size() == 8 && digits(text, 0, 2) && text[2] == ':' && digits(text, 3, 2) && text[5] == ':' &&
           digits(text, 6, 2) && two_digits(text, 0) < 24 && two_digits(text, 3) < 60 && two_digits(text, 6) < 60;
}

// The cell's value type, unquoted, or "".
std::string value_type(const IooNode_t *cell)
{
    const IooAttr_t *a = ioo_find_attr(cell, "office:value-type");
    if (!a || !a->value) return {};
    std::string type = *a->value;
    std::erase(type, '"');
    std::erase(type, '\'');
    return type;
}

// Sets the value attribute name of cell (its other values dropped, its type kept) to value.
void set_value(IooNode_t *cell, std::string_view name, const std::string &value)
{
    for (std::string_view other :
         {"office:value", "office:date-value", "office:time-value", "office:boolean-value", "office:string-value"})
        if (other != name) insert_oo_add_unlink_attr(cell, other);
    insert_oo_add_link_attr(cell, name, "\"" + value + "\"");
}

}  // namespace

std::optional<std::string> insert_oo_plain_number(std::string_view text)
{
    std::string number;
    for (char c : text)
        if (c != ',') number += c;
    const std::size_t start = !number.empty() && number[0] == '-' ? 1 : 0;
    const std::size_t point = number.find('.');
    const std::size_t whole = (point == std::string::npos ? number.size() : point) - start;
    const std::size_t fraction = point == std::string::npos ? 0 : number.size() - point - 1;
    if (whole == 0 || !digits(number, start, whole)) return std::nullopt;
    if (point != std::string::npos && (fraction == 0 || !digits(number, point + 1, fraction))) return std::nullopt;
    return number;
}

IooCellKind insert_oo_type_cell(InsertOoMeta_t *meta, IooNode_t *cell, std::string_view text)
{
    const std::string type = value_type(cell);
    if (type.empty() || type == "string") {
        // A sheet's cell formatted as a date is stored as a string cell until a date is typed
        // into it, which makes it a date cell, as the suite's own input does: a date kept as text
        // showed left-aligned, and a MAX over the column read 30.12.1899.
        if (!meta->spreadsheet || !iso_date(text)) return IooCellKind::Untyped;
        const Found format = data_style(meta, style_in_force(meta, cell));
        if (!format.node || format.node->name != "number:date-style") return IooCellKind::Untyped;
        insert_oo_add_link_attr(cell, "office:value-type", "\"date\"");
        set_value(cell, "office:date-value", std::string(text));
        return IooCellKind::Other;
    }
    if (type == "float" || type == "percentage" || type == "currency") {
        if (const auto number = insert_oo_plain_number(text)) {
            set_value(cell, "office:value", *number);
            return IooCellKind::Number;
        }
    } else if (type == "date" && iso_date(text)) {
        set_value(cell, "office:date-value", std::string(text));
        return IooCellKind::Other;
    } else if (type == "time" && clock_time(text)) {
        const std::string duration = "PT" + std::string(text.substr(0, 2)) + "H" + std::string(text.substr(3, 2)) +
                                     "M" + std::string(text.substr(6, 2)) + "S";
        set_value(cell, "office:time-value", duration);
        return IooCellKind::Other;
    } else if (type == "boolean" && (text == "true" || text == "false")) {
        set_value(cell, "office:boolean-value", std::string(text));
        return IooCellKind::Other;
    }
    // Text the type cannot hold: the cell shows it as text, with no value of the old type left.
    for (std::string_view name : cached_result) insert_oo_add_unlink_attr(cell, name);
    insert_oo_add_link_attr(cell, "office:value-type", "\"string\"");
    return IooCellKind::Other;
}

void insert_oo_do_cell_style(InsertOoMeta_t *meta, const InsertOoTextAttr_t &request)
{
    IooNode_t *cell = request.cell;
    const std::string base = style_in_force(meta, cell);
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
    const int n = insert_oo_cell_base(meta) + static_cast<int>(meta->cell_styles.size()) + 1;
    const std::string name = quoted_name("OSKA_CELL", n);
    insert_oo_add_link_attr(style, "style:name", name);
    insert_oo_text_properties(request.type, negative, text_properties(style), *print, meta->fonts_used);
    if (print->print_neg_colour >= 0)
        if (const auto format = negative_format(meta, base, request, *print, n))
            insert_oo_add_link_attr(style, "style:data-style-name", *format);
    insert_oo_add_link_attr(cell, "table:style-name", name);
    meta->cell_styles.push_back({base, *request.tags, negative, name});
}
