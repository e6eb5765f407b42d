// Formulas of rebuilt tables. The rebuild moves rows: copies of a repeated row go in, rows below
// it move down, rows whose tokens get no value go, and a row reached late is appended after the
// items. A formula copied with its row still names the template's rows, and one elsewhere names
// rows that have moved; the office suite computes them on load, so each reference to a row of a
// rebuilt table is made to follow the row, as the suite itself does when it inserts rows:
// - in a copy of a row, a relative reference to that row names the copy itself;
// - any other reference names where the row now stands (its first copy; the end of a range its
//   last copy, so a range over the repeated rows grows to span every copy);
// - a range end on a row that went moves to the nearest row kept inside the range; a single
//   reference to such a row stays as it was.
// Spreadsheet formulas name cells as [.C4], [$Sheet1.$C$4], [.D4:.D6] ('$' makes a row
// absolute); text documents' table formulas as <A2>, <Table1.A2>, <A2:A4>, always relative. Rows
// are counted with their repetitions. References to other tables stay.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "odf_insert.h"

namespace {

// ---- Rows ----------------------------------------------------------------------------------------

bool is_row(const IooNode_t *node) { return node->name == "table:table-row"; }

// The rows node stands for: a row's repetitions, or the rows inside a group of rows. A row's cells
// (and tables nested in them) count nothing.
std::uint64_t rows_in(const IooNode_t *node)
{
    if (node->text) return 0;
    if (is_row(node)) return insert_oo_repeated(node, "table:number-rows-repeated");
    if (node->type == IOO_TAG_TABLE_CELL || node->name == "table:table") return 0;
    std::uint64_t n = 0;
    for (const IooNode_t *c = node->content; c; c = c->next) n += rows_in(c);
    return n;
}

// Counts into count the rows in front of target among node's following siblings and their groups;
// whether target was reached.
bool rows_before(const IooNode_t *node, const IooNode_t *target, std::uint64_t &count)
{
    for (; node; node = node->next) {
        if (node == target) return true;
        if (is_row(node) || node->text || node->type == IOO_TAG_TABLE_CELL || node->name == "table:table") {
            count += rows_in(node);
        } else if (rows_before(node->content, target, count)) {
            return true;
        }
    }
    return false;
}

// An attribute value as stored (quoted, XML entities undecoded) read as text, with where each
// character of the text stands in the stored value (one more, for the end). A character reference
// stands for no character a reference is made of.
struct Decoded {
    std::string text;
    std::vector<std::size_t> at;
};

Decoded decoded(std::string_view value)
{
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    Decoded d;
    d.text.reserve(value.size());
    d.at.reserve(value.size() + 1);
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted) value.remove_suffix(1);
    for (std::size_t i = quoted ? 1 : 0; i < value.size();) {
        d.at.push_back(i);
        std::size_t length = 1;
        char c = value[i];
        if (c == '&') {
            const std::size_t semicolon = value.find(';', i);
            length = semicolon == std::string_view::npos ? 1 : semicolon - i + 1;
            c = '\x01';
            for (const auto &[entity, plain] : entities)
                if (value.substr(i, entity.size()) == entity) c = plain;
        }
        d.text += c;
        i += length;
    }
    d.at.push_back(value.size());
    return d;
}

// A change of a formula's text: length characters from at become text.
struct Edit {
    std::size_t at, length;
    std::string text;
};

// ---- References ----------------------------------------------------------------------------------

// What a row number stands as: alone, or as the first or last row of a range.
enum class End { Single, First, Last };

const InsertOoRowMap_t *map_named(const InsertOoMeta_t *meta, std::string_view name)
{
    for (const InsertOoRowMap_t &m : meta->row_maps)
        if (m.name == name) return &m;
    return nullptr;
}

// Where row r of the table of map now stands; nothing where it stays as it is. copy: the copy
// holding the formula, when the formula stands in a rebuilt row of this table.
std::optional<std::uint64_t> moved_row(const InsertOoRowMap_t &map, std::uint64_t r, bool absolute, End end,
                                       std::optional<std::size_t> copy)
{
    if (r < map.first) return std::nullopt;
    if (r >= map.end) return r + map.shift;
    const std::size_t t =
        static_cast<std::size_t>(std::upper_bound(map.starts.begin(), map.starts.end(), r) - map.starts.begin()) - 1;
    const std::uint64_t offset = r - map.starts[t];
    if (copy && map.copies[*copy].from == t && !absolute) return map.copy_starts[*copy] + offset;
    if (!map.moved[t].empty()) return (end == End::Last ? map.moved[t].back() : map.moved[t].front()) + offset;
    // The row went: a range keeps what it still spans, the rows of the nearest template rows kept
    // (white space between rows is no row).
    const auto rows = [&](std::size_t u) {
        return (u + 1 < map.starts.size() ? map.starts[u + 1] : map.end) - map.starts[u];
    };
    if (end == End::First) {
        for (std::size_t u = t + 1; u < map.moved.size(); ++u)
            if (!map.moved[u].empty() && rows(u)) return map.moved[u].front();
        return map.end + map.shift;
    }
    if (end == End::Last) {
        for (std::size_t u = t; u-- > 0;)
            if (!map.moved[u].empty() && rows(u)) return map.moved[u].back() + rows(u) - 1;
        return map.first - 1;
    }
    return std::nullopt;
}

// One cell address of a reference: its table (empty: the formula's own, or the range's first),
// its column and its row, with the offsets of the row's digits (and of its '$') in the text.
struct Address {
    std::string table;
    bool named = false;
    bool absolute = false;
    std::uint64_t row = 0;
    std::size_t digits = 0, length = 0;  // where the row's digits stand in the reference
};

// Reads an address from part (the text of a reference between ':'), whose first character stands at
// at in the reference: "[$]table." (bracket form; quoted names take '' for a quote) or "table."
// (angle form) before "[$]COLUMN[$]ROW". False for anything else (a column alone, a name, another
// document).
bool read_address(std::string_view part, std::size_t at, bool brackets, Address &a)
{
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\'')
            quoted = !quoted;
        else if (!quoted && part[i] == '.')
            dot = i;
        else if (!quoted && part[i] == '#')
            return false;
    }
    if (brackets && dot == std::string_view::npos) return false;
    std::string_view table = dot == std::string_view::npos ? std::string_view() : part.substr(0, dot);
    std::string_view cell = dot == std::string_view::npos ? part : part.substr(dot + 1);
    if (!table.empty() && table.front() == '$') table.remove_prefix(1);
    a.named = !table.empty();
    if (table.size() >= 2 && table.front() == '\'' && table.back() == '\'') {
        for (std::size_t i = 1; i + 1 < table.size(); ++i) {
            a.table += table[i];
            if (table[i] == '\'') ++i;
        }
    } else {
        a.table = table;
    }
    std::size_t i = 0;
    if (brackets && i < cell.size() && cell[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < cell.size() && ((cell[i] >= 'A' && cell[i] <= 'Z') || (cell[i] >= 'a' && cell[i] <= 'z'))) ++i;
    if (!brackets && i == letters) return false;
    a.absolute = brackets && i < cell.size() && cell[i] == '$';
    if (a.absolute) ++i;
    const std::size_t digits = i;
    std::uint64_t row = 0;
    while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') {
        row = row * 10 + static_cast<unsigned>(cell[i] - '0');
        if (row > IOO_REPEAT_LIMIT * IOO_REPEAT_LIMIT) return false;
        ++i;
    }
    if (i != cell.size() || i == digits || row == 0) return false;
    a.row = row;
    a.digits = at + (part.size() - cell.size()) + digits;
    a.length = i - digits;
    return true;
}

// Adds the edits that make the reference ref (the text between its brackets, at offset from in
// the formula) follow its rows.
void move_reference(std::string_view ref, std::size_t from, bool brackets, const InsertOoMeta_t *meta,
                    const InsertOoRowMap_t *own, std::optional<std::size_t> copy, std::vector<Edit> &edits)
{
    std::size_t colon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] == '\'') {
            quoted = !quoted;
        } else if (!quoted && ref[i] == ':') {
            if (colon != std::string_view::npos) return;
            colon = i;
        }
    }
    Address a[2];
    const int parts = colon == std::string_view::npos ? 1 : 2;
    if (!read_address(ref.substr(0, colon), 0, brackets, a[0])) return;
    if (parts == 2) {
        if (!read_address(ref.substr(colon + 1), colon + 1, brackets, a[1])) return;
        if (!a[1].named) {
            a[1].table = a[0].table;
            a[1].named = a[0].named;
        }
    }
    std::uint64_t rows[2] = {a[0].row, a[1].row};
    for (int k = 0; k < parts; ++k) {
        const InsertOoRowMap_t *map = a[k].named ? map_named(meta, a[k].table) : own;
        if (!map) continue;
        const End end = parts == 1 ? End::Single : k == 0 ? End::First : End::Last;
        rows[k] = moved_row(*map, a[k].row, a[k].absolute, end, map == own ? copy : std::nullopt).value_or(a[k].row);
    }
    // A range that no longer spans a row stays as it was.
    if (parts == 2 && rows[0] > rows[1] && a[0].table == a[1].table) return;
    for (int k = 0; k < parts; ++k)
        if (rows[k] != a[k].row) edits.push_back({from + a[k].digits, a[k].length, std::to_string(rows[k])});
}

// The edits that make the references of formula (its text) follow their rows.
std::vector<Edit> formula_edits(std::string_view formula, const InsertOoMeta_t *meta, const InsertOoRowMap_t *own,
                                std::optional<std::size_t> copy)
{
    std::vector<Edit> edits;
    // The namespace prefix tells the form: text documents' formulas name cells in angle brackets.
    const std::size_t colon = formula.find(':');
    const bool brackets = colon == std::string_view::npos || formula.substr(0, colon) != "ooow";
    const char open = brackets ? '[' : '<', close = brackets ? ']' : '>';
    for (std::size_t i = 0; i < formula.size(); ++i) {
        if (formula[i] == '"') {
            // A string, "" standing for a quote in it.
            for (++i; i < formula.size(); ++i)
                if (formula[i] == '"') {
                    if (i + 1 >= formula.size() || formula[i + 1] != '"') break;
                    ++i;
                }
            continue;
        }
        if (formula[i] != open) continue;
        std::size_t end = i + 1;
        bool quoted = false;
        while (end < formula.size() && (quoted || (formula[end] != close && formula[end] != open))) {
            if (formula[end] == '\'') quoted = !quoted;
            ++end;
        }
        if (end >= formula.size() || formula[end] != close) continue;
        move_reference(formula.substr(i + 1, end - i - 1), i + 1, brackets, meta, own, copy, edits);
        i = end;
    }
    return edits;
}

// ---- The walk ------------------------------------------------------------------------------------

// Rewrites the formulas from node on. own: the map of the table they stand in, or nullptr; copy: the
// rebuilt row of own they stand in; next: the first of own's rebuilt rows not yet met, which the
// walk meets in their order.
void rewrite(IooNode_t *node, const InsertOoMeta_t *meta, const InsertOoRowMap_t *own, std::optional<std::size_t> copy,
             std::size_t *next)
{
    for (; node; node = node->next) {
        if (node->text) continue;
        const InsertOoRowMap_t *table = own;
        std::optional<std::size_t> in = copy;
        std::size_t *cursor = next, first = 0;
        if (node->name == "table:table") {
            table = nullptr;
            in.reset();
            cursor = &first;
            for (const InsertOoRowMap_t &m : meta->row_maps)
                if (m.table == node) table = &m;
        } else if (table && !in && *cursor < table->copies.size() && table->copies[*cursor].row == node) {
            in = (*cursor)++;
        }
        IooAttr_t *formula = node->type == IOO_TAG_TABLE_CELL || node->name == "table:covered-table-cell"
                                 ? ioo_find_attr(node, "table:formula")
                                 : nullptr;
        if (formula && formula->value) {
            const Decoded d = decoded(*formula->value);
            const std::vector<Edit> edits = formula_edits(d.text, meta, table, in);
            // From the last: each edit's place in the stored value stays where it was.
            for (auto e = edits.rbegin(); e != edits.rend(); ++e)
                formula->value->replace(d.at[e->at], d.at[e->at + e->length] - d.at[e->at], e->text);
        }
        rewrite(node->content, meta, table, in, cursor);
    }
}

}  // namespace

void insert_oo_map_rows(InsertOoTable_t &table, InsertOoMeta_t *meta)
{
    IooNode_t *element = ioo_parent(table.format);
    while (element && element->name != "table:table") element = ioo_parent(element);
    if (!element) return;
    InsertOoRowMap_t map;
    map.table = element;
    if (const IooAttr_t *name = ioo_find_attr(element, "table:name"); name && name->value)
        map.name = decoded(*name->value).text;
    std::uint64_t before = 0;
    rows_before(element->content, table.format, before);
    map.first = before + 1;
    std::uint64_t row = map.first;
    for (const IooNode_t *t = table.format; t; t = t->next) {
        map.starts.push_back(row);
        row += rows_in(t);
    }
    map.end = row;
    map.moved.resize(map.starts.size());
    row = map.first;
    map.copy_starts.reserve(table.copies.size());
    for (const InsertOoCopy_t &c : table.copies) {
        map.copy_starts.push_back(row);
        if (c.from < map.moved.size()) map.moved[c.from].push_back(row);
        row += rows_in(c.row);
    }
    map.shift = row - map.end;
    map.copies = std::move(table.copies);
    meta->row_maps.push_back(std::move(map));
}

void insert_oo_do_table_formulas(InsertOoMeta_t *meta)
{
    std::size_t none = 0;
    if (!meta->row_maps.empty() && meta->text) rewrite(meta->text, meta, nullptr, std::nullopt, &none);
}
