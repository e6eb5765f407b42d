// References to the rows of rebuilt tables. The rebuild moves rows: copies of a repeated row go
// in, rows below it move down, rows whose tokens get no value go, and a row reached late is
// appended after the items. The office suite keeps cell references in many places (formulas,
// print ranges, named ranges and expressions, database ranges, conditional formats, validations,
// charts, form controls): those of the template name its rows, so each reference to a row of a
// rebuilt table is made to follow the row, as the suite itself does when it inserts rows:
// - in a copy of a row, a relative reference of a formula to that row, and the cell a shape
//   anchored in the row ends in, name the copy itself;
// - any other reference names where the row now stands (its first copy; the end of a range its
//   last copy, so a range over the repeated rows grows to span every copy);
// - a range end on a row that went moves to the nearest row kept inside the range; a single
//   reference to such a row stays as it was.
// One table (REFERENCES) names every attribute that holds cell references and how its value reads
// them; one rewrite reads them all. Spreadsheet formulas name cells as [.C4], [$Sheet1.$C$4],
// [.D4:.D6] ('$' makes a row absolute); text documents' table formulas as <A2>, <Table1.A2>,
// <A2:A4>, always relative. Address lists name cells as a sheet's formulas do, without brackets
// and always with their table. Rows are counted with their repetitions. References to other
// tables stay.
//
// The work is linear in the part and in each value's length: a value is read once and written
// anew in one pass, and every loop reaches the signal safe point.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gdata.h"
#include "odf_insert.h"

namespace {

// ---- Rows ----------------------------------------------------------------------------------------

bool is_row(const IooNode_t *node) { return node->name == "table:table-row"; }

bool is_cell(const IooNode_t *node)
{
    return node->type == IOO_TAG_TABLE_CELL || node->name == "table:covered-table-cell";
}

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
// character of the text stands in the stored value. A character reference stands for no character
// a reference is made of; a '&' that begins no reference (a bare one, which no office suite writes)
// stands for itself. Only the entities are noted (most formulas hold none): an offset for every
// character took eight bytes each, some 450 MB for a formula of 56 MB.
struct Decoded {
    std::string text;
    std::size_t first = 0;  // where the text begins: after the opening quote
    // For each entity, in order: its character's place in the text, and how many more stored
    // characters than text characters stand up to its end.
    std::vector<std::pair<std::size_t, std::size_t>> entities;

    // Where the text's character at (or its end) stands in the stored value.
    std::size_t stored(std::size_t at) const
    {
        const auto after = std::lower_bound(entities.begin(), entities.end(), at,
                                            [](const auto &e, std::size_t place) { return e.first < place; });
        return first + at + (after == entities.begin() ? 0 : std::prev(after)->second);
    }
};

// The most characters an entity or a character reference takes ("&#x10FFFF;"): its ';' is looked
// for no further, so that a value of many bare '&' is read in one pass.
constexpr std::size_t LONGEST_REFERENCE = 10;

// The length of the entity or character reference at the start of value, or 0.
std::size_t reference_length(std::string_view value)
{
    for (std::size_t i = 1; i < std::min(value.size(), LONGEST_REFERENCE); ++i) {
        const char c = value[i];
        if (c == ';') return i > 1 ? i + 1 : 0;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#')) return 0;
    }
    return 0;
}

Decoded decoded(std::string_view value)
{
    Decoded d;
    d.text.reserve(value.size());
    // A formula of a million "&amp;" grew its list of entities by doubling, copying it each time.
    d.entities.reserve(static_cast<std::size_t>(std::count(value.begin(), value.end(), '&')));
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted) value.remove_suffix(1);
    d.first = quoted ? 1 : 0;
    std::size_t extra = 0;
    for (std::size_t i = d.first; i < value.size();) {
        const std::size_t amp = value.find('&', i);
        const std::size_t plain = (amp == std::string_view::npos ? value.size() : amp) - i;
        d.text.append(value, i, plain);
        i += plain;
        if (i == value.size()) break;
        const std::size_t reference = reference_length(value.substr(i));
        if (!reference) {
            d.text += '&';
            ++i;
            continue;
        }
        // The five entities by their first letter; a character reference stands for no character.
        const std::string_view ref = value.substr(i, reference);
        char c = '\x01';
        if (ref == "&amp;")
            c = '&';
        else if (ref == "&lt;")
            c = '<';
        else if (ref == "&gt;")
            c = '>';
        else if (ref == "&quot;")
            c = '"';
        else if (ref == "&apos;")
            c = '\'';
        extra += reference - 1;
        d.entities.emplace_back(d.text.size(), extra);
        d.text += c;
        i += reference;
    }
    return d;
}

// A change of a formula's text: length characters from at become text.
struct Edit {
    std::size_t at, length;
    std::string text;
};

// The stored value with the edits (in order, on its decoded text) made, written anew in one pass:
// each edit made in place moved all that followed it, which took a formula of a million
// references minutes.
std::string edited(const std::string &stored, const Decoded &d, const std::vector<Edit> &edits)
{
    std::string out;
    out.reserve(stored.size() + edits.size() * 2);
    std::size_t from = 0;
    for (const Edit &e : edits) {
        insert_oo_safe_point();
        const std::size_t at = d.stored(e.at);
        out.append(stored, from, at - from);
        out += e.text;
        from = d.stored(e.at + e.length);
    }
    out.append(stored, from);
    return out;
}

// ---- References ----------------------------------------------------------------------------------

// What a row number stands as: alone, or as the first or last row of a range.
enum class End { Single, First, Last };

// The rebuilt tables' maps by the table element and by the name formulas give them.
struct Maps {
    std::unordered_map<const IooNode_t *, const InsertOoRowMap_t *> by_table;
    std::unordered_map<std::string, const InsertOoRowMap_t *> by_name;
    explicit Maps(const InsertOoMeta_t *meta)
    {
        for (const InsertOoRowMap_t &m : meta->row_maps) {
            by_table[m.table] = &m;
            by_name.emplace(m.name, &m);
        }
    }
    const InsertOoRowMap_t *named(const std::string &name) const
    {
        const auto m = by_name.find(name);
        return m == by_name.end() ? nullptr : m->second;
    }
};

// The rows copy k of map stands for: one for a copy made for a value, a plain row's repetitions.
std::uint64_t copy_rows(const InsertOoRowMap_t &map, std::size_t k)
{
    return (k + 1 < map.copy_starts.size() ? map.copy_starts[k + 1] : map.end + map.shift) - map.copy_starts[k];
}

// Row offset of a template row in copy k: the same row of the copy, or its last where the copy
// stands for fewer rows than the template row did.
std::uint64_t in_copy(const InsertOoRowMap_t &map, std::size_t k, std::uint64_t offset)
{
    const std::uint64_t rows = copy_rows(map, k);
    return map.copy_starts[k] + (rows ? std::min(offset, rows - 1) : 0);
}

// A sheet's last row: a reference moved past it names no cell, and the office suite refuses it.
constexpr std::uint64_t LAST_ROW = 1048576;

// The template row of map that row r (among them) stood in.
std::size_t template_of(const InsertOoRowMap_t &map, std::uint64_t r)
{
    return static_cast<std::size_t>(std::upper_bound(map.starts.begin(), map.starts.end(), r) - map.starts.begin()) - 1;
}

// Whether row r of map's table stood in an item row (one holding tokens, in multi-row mode).
bool item_row(const InsertOoRowMap_t &map, std::uint64_t r)
{
    if (r < map.first || r >= map.end) return false;
    const std::size_t t = template_of(map, r);
    return t < map.items.size() && map.items[t];
}

// Whether item row t is alone, no row copied down from it.
bool alone(const InsertOoRowMap_t &map, std::size_t t) { return t >= map.run_last.size() || map.run_last[t] == t; }

// Whether a reference to template row t in column names the last of its copies: t ends a run of
// rows copied down, or it is a single item row whose column carries a running value.
bool names_last(const InsertOoRowMap_t &map, std::size_t t, std::uint64_t column)
{
    if (t >= map.run_first.size()) return false;
    const std::size_t first = map.run_first[t];
    if (first != t) return map.run_last[first] == t;
    return alone(map, t) && std::binary_search(map.running[t].begin(), map.running[t].end(), column);
}

// The last row of copy k.
std::uint64_t copy_end(const InsertOoRowMap_t &map, std::size_t k)
{
    return map.copy_starts[k] + std::max<std::uint64_t>(copy_rows(map, k), 1) - 1;
}

// A running value: in copy k of a single item row, a relative reference to the formula's own column
// in the row just above the item rows names the last row of the copy above it (the first copy keeps
// the row above); nothing for any other reference.
std::optional<std::uint64_t> running(const InsertOoRowMap_t &map, std::uint64_t r, std::size_t k)
{
    const std::size_t g = map.copies[k].from;
    if (g >= map.items.size() || !map.items[g] || !alone(map, g) || r + 1 != map.starts[g] || item_row(map, r))
        return std::nullopt;
    const std::vector<std::size_t> &copies = map.moved[g];
    const auto at = std::lower_bound(copies.begin(), copies.end(), k);
    if (at == copies.begin() || at == copies.end() || *at != k) return std::nullopt;
    return copy_end(map, *(at - 1));
}

// Where row r of the table of map now stands; nothing where it stays as it is. copy: the copy
// holding the formula, when the formula stands in a rebuilt row of this table; column: the
// reference's; own_column: whether that is the formula's own.
std::optional<std::uint64_t> moved_row_unbounded(const InsertOoRowMap_t &map, std::uint64_t r, std::uint64_t column,
                                                 bool absolute, End end, std::optional<std::size_t> copy,
                                                 bool own_column)
{
    if (copy && !absolute && own_column && end == End::Single)
        if (const std::optional<std::uint64_t> above = running(map, r, *copy)) return above;
    if (r < map.first) return std::nullopt;
    if (r >= map.end) return r + map.shift;
    const std::size_t t = template_of(map, r);
    const std::uint64_t offset = r - map.starts[t];
    if (copy && map.copies[*copy].from == t && !absolute) return in_copy(map, *copy, offset);
    if (!map.moved[t].empty()) {
        // From outside its run, a single reference to the last row copied down, or to a running
        // value, names the last copy, as a closing balance reads the last line's.
        const bool inside =
            copy && t < map.run_first.size() && map.run_first[map.copies[*copy].from] == map.run_first[t];
        const bool last = end == End::Last || (end == End::Single && !inside && names_last(map, t, column));
        return in_copy(map, last ? map.moved[t].back() : map.moved[t].front(), offset);
    }
    // The row went: a range keeps what it still spans, the rows of the nearest template rows kept
    // (white space between rows is no row).
    if (end == End::First) {
        for (std::size_t u = t + 1; u < map.moved.size(); ++u)
            if (!map.moved[u].empty() && copy_rows(map, map.moved[u].front()))
                return map.copy_starts[map.moved[u].front()];
        return map.end + map.shift;
    }
    if (end == End::Last) {
        for (std::size_t u = t; u-- > 0;)
            if (!map.moved[u].empty() && copy_rows(map, map.moved[u].back()))
                return map.copy_starts[map.moved[u].back()] + copy_rows(map, map.moved[u].back()) - 1;
        return map.first - 1;
    }
    return std::nullopt;
}

// As moved_row_unbounded, no row moving past the sheet's last: a range that ends there keeps its
// end, a single reference stops there.
std::optional<std::uint64_t> moved_row(const InsertOoRowMap_t &map, std::uint64_t r, std::uint64_t column,
                                       bool absolute, End end, std::optional<std::size_t> copy, bool own_column)
{
    const std::optional<std::uint64_t> row = moved_row_unbounded(map, r, column, absolute, end, copy, own_column);
    if (row && *row > LAST_ROW && r <= LAST_ROW) return LAST_ROW;
    return row;
}

// One cell address of a reference: its table (empty: the formula's own, or the range's first),
// its column and its row, with the offsets of the row's digits (and of its '$') in the text.
struct Address {
    std::string table;
    bool named = false;
    bool absolute = false;
    std::uint64_t column = 0;  // 1 = A
    std::uint64_t row = 0;
    std::size_t cell = 0;                // where the column's letters stand in the reference
    std::size_t digits = 0, length = 0;  // where the row's digits stand in the reference
};

// A table's name as a reference gives it: "$'Tom''s'" gives "Tom's".
std::string table_name(std::string_view given)
{
    if (!given.empty() && given.front() == '$') given.remove_prefix(1);
    if (given.size() < 2 || given.front() != '\'' || given.back() != '\'') return std::string(given);
    std::string name;
    for (std::size_t i = 1; i + 1 < given.size(); ++i) {
        name += given[i];
        if (given[i] == '\'') ++i;
    }
    return name;
}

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
    const std::string_view table = dot == std::string_view::npos ? std::string_view() : part.substr(0, dot);
    std::string_view cell = dot == std::string_view::npos ? part : part.substr(dot + 1);
    a.table = table_name(table);
    a.named = !a.table.empty();
    std::size_t i = 0;
    if (brackets && i < cell.size() && cell[i] == '$') ++i;
    const std::size_t letters = i;
    for (; i < cell.size() && ((cell[i] >= 'A' && cell[i] <= 'Z') || (cell[i] >= 'a' && cell[i] <= 'z')); ++i)
        if (a.column < IOO_REPEAT_LIMIT) a.column = a.column * 26 + static_cast<unsigned>((cell[i] | 0x20) - 'a' + 1);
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
    a.cell = at + (part.size() - cell.size()) + letters;
    a.digits = at + (part.size() - cell.size()) + digits;
    a.length = i - digits;
    return true;
}

// Reads the addresses of the reference ref (one, or two around a ':'; the second naming the first's
// table where it names none) into a; how many, or 0 where ref is no reference to cells.
int read_reference(std::string_view ref, bool brackets, Address (&a)[2])
{
    std::size_t colon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] == '\'') {
            quoted = !quoted;
        } else if (!quoted && ref[i] == ':') {
            if (colon != std::string_view::npos) return 0;
            colon = i;
        }
    }
    if (!read_address(ref.substr(0, colon), 0, brackets, a[0])) return 0;
    if (colon == std::string_view::npos) {
        a[1] = a[0];
        return 1;
    }
    if (!read_address(ref.substr(colon + 1), colon + 1, brackets, a[1])) return 0;
    if (!a[1].named) {
        a[1].table = a[0].table;
        a[1].named = a[0].named;
    }
    return 2;
}

// How a reference to a row the rebuild removed is written: as the office suite writes it when the
// row is deleted, so that no formula reads the row that took the removed one's place. A sheet's
// formula and a named range have #REF! in the reference's place, a range losing the row and one of
// removed rows only becoming #REF!; a text table's formula has "?" for each cell it names on such a
// row, a range keeping its end there. Other lists of addresses (print ranges, charts) keep such a
// reference as it stands.
enum class Gone { Kept, Error, Unknown };

// What references are moved with: the rebuilt tables, the map of the table they stand in and their
// copy there (as rewrite has them), the formula's cell's column (0: not in a cell), how a reference
// to a removed row is written, and what is told back: touched is set when a reference names a row
// of a rebuilt table from its first template row on, removed when one named a removed row.
struct Moving {
    const Maps &maps;
    const InsertOoRowMap_t *own = nullptr;
    std::optional<std::size_t> copy;
    std::uint64_t column = 0;
    Gone gone = Gone::Kept;
    bool *touched = nullptr;
    bool *removed = nullptr;
};

// Whether row r of map's table stood in a template row the rebuild removed, none of it kept.
bool removed_row(const InsertOoRowMap_t &map, std::uint64_t r)
{
    return r >= map.first && r < map.end && map.moved[template_of(map, r)].empty();
}

// Adds the edits that make the reference ref (the text between its brackets, at offset from in
// the formula) follow its rows. lone_range: a lone cell is the range of that cell, which grows
// with its row's copies ("Items.C2" gives "Items.C2:Items.C4"), as in a chart's or a print range's
// list; elsewhere it is a point.
void move_reference(std::string_view ref, std::size_t from, bool brackets, bool lone_range, const Moving &m,
                    std::vector<Edit> &edits)
{
    Address a[2];
    const int parts = read_reference(ref, brackets, a);
    if (!parts) return;
    const bool range = parts == 2 || lone_range;
    // A copy of a row the template shows copied down is its run's first copy copied down by its
    // distance from it: its relative references are the first copy's moved that far, into any table.
    std::optional<std::size_t> base = m.copy;
    std::uint64_t down = 0;
    if (m.own && m.copy) {
        const std::size_t g = m.own->copies[*m.copy].from;
        if (!alone(*m.own, g) && !m.own->moved[g].empty()) {
            base = m.own->moved[g].front();
            down = m.own->copy_starts[*m.copy] - m.own->copy_starts[*base];
        }
    }
    std::uint64_t rows[2] = {a[0].row, a[1].row};
    bool gone[2] = {false, false};
    for (int k = 0; k < (range ? 2 : 1); ++k) {
        const InsertOoRowMap_t *map = a[k].named ? m.maps.named(a[k].table) : m.own;
        if (map) {
            if (m.touched && a[k].row >= map->first && a[k].row < map->end) *m.touched = true;
            gone[k] = removed_row(*map, a[k].row);
            const End end = !range ? End::Single : k == 0 ? End::First : End::Last;
            rows[k] = moved_row(*map, a[k].row, a[k].column, a[k].absolute, end, map == m.own ? base : std::nullopt,
                                m.column && a[k].column == m.column)
                          .value_or(a[k].row);
        }
        if (down && !a[k].absolute && rows[k] <= LAST_ROW) rows[k] = std::min(rows[k] + down, LAST_ROW);
    }
    const bool empty = range && rows[0] > rows[1] && a[0].table == a[1].table;
    if (m.gone == Gone::Unknown && (gone[0] || gone[1])) {
        for (int k = 0; k < parts; ++k)
            if (gone[k])
                edits.push_back({from + a[k].cell, a[k].digits + a[k].length - a[k].cell, "?"});
            else if (rows[k] != a[k].row)
                edits.push_back({from + a[k].digits, a[k].length, std::to_string(rows[k])});
        *m.removed = true;
        return;
    }
    if (m.gone == Gone::Error && (range ? empty && (gone[0] || gone[1]) : gone[0])) {
        edits.push_back({from, ref.size(), "#REF!"});
        *m.removed = true;
        return;
    }
    // A range that no longer spans a row stays as it was.
    if (empty) return;
    if (parts == 1 && lone_range && rows[0] != rows[1]) {
        // Written anew from its text: one whose name holds a character reference stays.
        if (ref.substr(0, a[0].digits).find('\x01') != std::string_view::npos) return;
        edits.push_back(
            {from + a[0].digits, a[0].length,
             std::to_string(rows[0]) + ":" + ioo_escaped(ref.substr(0, a[0].digits)) + std::to_string(rows[1])});
        return;
    }
    for (int k = 0; k < parts; ++k)
        if (rows[k] != a[k].row) edits.push_back({from + a[k].digits, a[k].length, std::to_string(rows[k])});
}

// Calls reference(text, from, brackets) for each reference of formula (its text): the text between
// its brackets, where that stands in the formula, and whether brackets (not angles) hold it.
// What opens a reference in formula: the namespace prefix tells the form, text documents' formulas
// name cells in angle brackets.
char brackets_open(std::string_view formula)
{
    const std::size_t colon = formula.find(':');
    return colon == std::string_view::npos || formula.substr(0, colon) != "ooow" ? '[' : '<';
}

template <class Reference> void each_reference(std::string_view formula, Reference reference)
{
    const bool brackets = brackets_open(formula) == '[';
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
        insert_oo_safe_point();
        std::size_t end = i + 1;
        bool quoted = false;
        while (end < formula.size() && (quoted || (formula[end] != close && formula[end] != open))) {
            if (formula[end] == '\'') quoted = !quoted;
            ++end;
        }
        if (end >= formula.size() || formula[end] != close) continue;
        reference(formula.substr(i + 1, end - i - 1), i + 1, brackets);
        i = end;
    }
}

// The edits that make the references of formula (its text) follow their rows; a sheet's formula
// names cells in brackets, a text table's in angles, and each writes a removed row its own way.
std::vector<Edit> formula_edits(std::string_view formula, Moving m)
{
    std::vector<Edit> edits;
    // Room for one edit a reference (counted by its opening bracket) before any is stored: grown
    // as it went, a long formula's edits were copied over and over and held twice at each growth.
    // Room never written takes no memory.
    const char open = brackets_open(formula);
    edits.reserve(static_cast<std::size_t>(std::count(formula.begin(), formula.end(), open)));
    m.gone = open == '[' ? Gone::Error : Gone::Unknown;
    each_reference(formula, [&](std::string_view ref, std::size_t from, bool brackets) {
        move_reference(ref, from, brackets, false, m, edits);
    });
    return edits;
}

// Calls address(text, from, dotted) for each blank-separated address of list (its text, as print
// ranges and charts name cells: "Items.A2:Items.B2 Items.C2"): where it stands in the list, and
// whether a '.' outside quotes names a table's cells in it (a text document's chart names a whole
// table: "Items").
template <class Address> void each_address(std::string_view list, Address address)
{
    bool quoted = false, dot = false;
    for (std::size_t i = 0, start = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] == '\'') quoted = !quoted;
        if (i < list.size() && !quoted && list[i] == '.') dot = true;
        if (i < list.size() && (quoted || list[i] != ' ')) continue;
        insert_oo_safe_point();
        if (i > start) address(list.substr(start, i - start), start, dot);
        start = i + 1;
        dot = false;
    }
}

// The edits that make the cell addresses of list follow their rows; lone_range as move_reference
// takes it. m.touched is set also where the list names a whole rebuilt table.
std::vector<Edit> address_edits(std::string_view list, bool lone_range, const Moving &m)
{
    std::vector<Edit> edits;
    each_address(list, [&](std::string_view address, std::size_t start, bool dot) {
        if (!dot) {
            if (m.maps.named(table_name(address))) *m.touched = true;
        } else {
            move_reference(address, start, true, lone_range, m, edits);
        }
    });
    return edits;
}

// ---- The attributes that name cells ------------------------------------------------------------

// How an attribute's value names cells.
enum class Reader {
    Cell,     // one cell address ("Invoice.B2"): it names where its row's first copy stands, or,
              // standing in a copy of that row (a shape anchored in a cell ends there), the copy
    Ranges,   // cell range addresses separated by blanks; a lone cell is a range of that one cell
    Formula,  // a formula: references in brackets (angles in a text document), strings in quotes
};

struct CellReference {
    std::string_view element;  // "": any element (a shape anchored to a cell, a form control)
    std::string_view attribute;
    Reader reader;
    bool errors = false;  // a list of addresses (a named range) whose reference to a removed row is #REF!
};

// Every attribute in which the office suite keeps cell references, with the element that holds it
// and how its value reads them; the format's schema types the address lists cellAddress (Cell),
// cellRangeAddress and cellRangeAddressList (Ranges). A place the suite keeps a reference in is a
// row here: the rewrite reads them all.
constexpr CellReference REFERENCES[] = {
    // Cells, and what the sheets and text tables name.
    {"table:table-cell", "table:formula", Reader::Formula},
    {"table:covered-table-cell", "table:formula", Reader::Formula},
    {"table:table", "table:print-ranges", Reader::Ranges},
    {"table:named-range", "table:cell-range-address", Reader::Ranges, true},
    {"table:named-range", "table:base-cell-address", Reader::Cell},
    {"table:named-expression", "table:base-cell-address", Reader::Cell},
    {"table:named-expression", "table:expression", Reader::Formula},
    {"table:database-range", "table:target-range-address", Reader::Ranges},
    {"table:sort", "table:target-range-address", Reader::Ranges},
    {"table:filter", "table:target-range-address", Reader::Ranges},
    {"table:filter", "table:condition-source-range-address", Reader::Ranges},
    {"table:data-pilot-table", "table:target-range-address", Reader::Ranges},
    {"table:data-pilot-table", "table:buttons", Reader::Cell},
    {"table:source-cell-range", "table:cell-range-address", Reader::Ranges},
    {"table:highlighted-range", "table:cell-range-address", Reader::Ranges},
    {"table:content-validation", "table:base-cell-address", Reader::Cell},
    {"table:content-validation", "table:condition", Reader::Formula},
    {"style:map", "style:base-cell-address", Reader::Cell},
    {"", "table:end-cell-address", Reader::Cell},
    {"table:consolidation", "table:source-cell-range-addresses", Reader::Ranges},
    {"table:consolidation", "table:target-cell-address", Reader::Cell},
    {"table:label-range", "table:label-cell-range-address", Reader::Ranges},
    {"table:label-range", "table:data-cell-range-address", Reader::Ranges},
    {"table:scenario", "table:scenario-ranges", Reader::Ranges},
    {"", "form:linked-cell", Reader::Cell},
    {"", "form:source-cell-range", Reader::Ranges},
    // The office suite's own conditional formats.
    {"calcext:conditional-format", "calcext:target-range-address", Reader::Ranges},
    {"calcext:condition", "calcext:base-cell-address", Reader::Cell},
    {"calcext:condition", "calcext:value", Reader::Formula},
    // Charts: the object's frame in the document, and the chart's own part.
    {"draw:object", "draw:notify-on-update-of-ranges", Reader::Ranges},
    {"chart:plot-area", "table:cell-range-address", Reader::Ranges},
    {"chart:categories", "table:cell-range-address", Reader::Ranges},
    {"chart:domain", "table:cell-range-address", Reader::Ranges},
    {"chart:series", "chart:values-cell-range-address", Reader::Ranges},
    {"chart:series", "chart:label-cell-address", Reader::Ranges},
    {"chart:title", "table:cell-range", Reader::Ranges},
    {"style:chart-properties", "chart:error-upper-range", Reader::Ranges},
    {"style:chart-properties", "chart:error-lower-range", Reader::Ranges},
};

// The rows of REFERENCES by element ("" for those of any element), made on first use.
const std::vector<const CellReference *> *references_of(std::string_view element)
{
    static const auto by_element = [] {
        std::unordered_map<std::string_view, std::vector<const CellReference *>> m;
        for (const CellReference &r : REFERENCES) m[r.element].push_back(&r);
        return m;
    }();
    const auto found = by_element.find(element);
    return found == by_element.end() ? nullptr : &found->second;
}

// ---- Rows repeated by hand -----------------------------------------------------------------------

// Whether value (an attribute's, as stored) names the cells other names, read as reader reads them
// (a formula, or one cell address), each row it names relatively rows further down.
bool moved_down(const std::string &value, const std::string &other, Reader reader, std::uint64_t rows)
{
    const Decoded d = decoded(value);
    std::vector<Edit> edits;
    const auto shift = [&](std::string_view ref, std::size_t from, bool brackets) {
        Address a[2];
        const int parts = read_reference(ref, brackets, a);
        for (int k = 0; k < parts; ++k)
            if (!a[k].absolute) edits.push_back({from + a[k].digits, a[k].length, std::to_string(a[k].row + rows)});
    };
    if (reader == Reader::Formula)
        each_reference(d.text, shift);
    else
        shift(d.text, 0, true);
    return !edits.empty() && edited(value, d, edits) == other;
}

// Where the walk stands: the table (its name as formulas give it) and the rows of it met so far,
// counted with their repetitions, and the row it is in.
struct Spot {
    std::string table;
    std::uint64_t rows = 0, row = 0;
};

// The cell's name as the office suite shows it: its table, column letters and row ("Items.D5").
std::string cell_name(const Spot &spot, std::uint64_t column)
{
    std::string letters;
    for (std::uint64_t c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return spot.table + "." + letters + std::to_string(spot.row);
}

// Makes the references of node's attribute that r names follow their rows; m as the walk has it.
// Whether the attribute named a rebuilt table's rows or references in it moved. A formula naming a
// removed row is told in the run-time log, with its cell.
bool move_attribute(IooNode_t *node, const CellReference &r, Moving m, const Spot &spot)
{
    IooAttr_t *a = ioo_find_attr(node, r.attribute);
    if (!a || !a->value) return false;
    const Decoded d = decoded(*a->value);
    bool touched = false, removed = false;
    m.touched = &touched;
    m.removed = &removed;
    const std::uint64_t column = m.column;
    std::vector<Edit> edits;
    if (r.reader == Reader::Formula) {
        edits = formula_edits(d.text, m);
    } else {
        // An address names no running value, and a list of ranges names its cells wherever it
        // stands.
        m.column = 0;
        m.gone = r.errors ? Gone::Error : Gone::Kept;
        if (r.reader == Reader::Ranges) {
            m.own = nullptr;
            m.copy.reset();
        }
        edits = address_edits(d.text, r.reader == Reader::Ranges, m);
        // A named range is one range: the whole of it is #REF!.
        if (removed) edits.assign(1, Edit{0, d.text.size(), "#REF!"});
    }
    if (!edits.empty()) *a->value = edited(*a->value, d, edits);
    if (removed) {
        const std::string where = is_cell(node) ? "cell " + cell_name(spot, column) : node->name;
        mlog(0, "The %.*s of %s names a row the filling removed: %s", static_cast<int>(r.attribute.size()),
             r.attribute.data(), where.c_str(), decoded(*a->value).text.c_str());
    }
    return touched || !edits.empty();
}

// ---- The walk ------------------------------------------------------------------------------------

// Rewrites the references from node on, gathering the charts whose ranges named rows of rebuilt
// tables in charts. own: the map of the table they stand in, or nullptr; copy: the rebuilt row of
// own they stand in; next: the first of own's rebuilt rows not yet met, which the walk meets in
// their order; spot: where the walk stands.
void rewrite(IooNode_t *node, const Maps &maps, const InsertOoRowMap_t *own, std::optional<std::size_t> copy,
             std::size_t *next, Spot &spot, std::vector<IooNode_t *> &charts)
{
    const std::vector<const CellReference *> *anywhere = references_of("");
    std::uint64_t columns = 0;  // the cells' columns in front of node, among a row's cells
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->text) continue;
        std::uint64_t column = 0;
        if (is_cell(node)) {
            column = columns + 1;
            columns += insert_oo_repeated(node, "table:number-columns-repeated");
        }
        const InsertOoRowMap_t *table = own;
        std::optional<std::size_t> in = copy;
        std::size_t *cursor = next, first = 0;
        std::optional<Spot> inner;  // a table's own, for what stands in it
        if (node->name == "table:table") {
            const auto m = maps.by_table.find(node);
            table = m == maps.by_table.end() ? nullptr : m->second;
            in.reset();
            cursor = &first;
            inner.emplace().table = insert_oo_table_name(node);
        } else if (table && !in && *cursor < table->copies.size() && table->copies[*cursor].row == node) {
            in = (*cursor)++;
        }
        if (is_row(node)) spot.row = spot.rows + 1;
        const auto move = [&](const std::vector<const CellReference *> *references) {
            for (std::size_t i = 0; references && i < references->size(); ++i) {
                const CellReference &r = *(*references)[i];
                // A chart over the rows is drawn anew from its own part, whose ranges follow too.
                if (move_attribute(node, r, Moving{maps, table, in, column}, spot) &&
                    r.attribute == "draw:notify-on-update-of-ranges")
                    charts.push_back(node);
            }
        };
        if (node->attributes) {
            move(references_of(node->name));
            move(anywhere);
        }
        rewrite(node->content, maps, table, in, cursor, inner ? *inner : spot, charts);
        if (is_row(node)) spot.rows += insert_oo_repeated(node, "table:number-rows-repeated");
    }
}

// The columns of template row t (a single item row) whose formulas name the cell of their own column
// in the row just above the item rows: running values, which each copy carries on from the copy
// above it.
std::vector<std::uint64_t> running_columns(const InsertOoRowMap_t &map, const IooNode_t *row, std::size_t t)
{
    std::vector<std::uint64_t> found;
    const std::uint64_t above = map.starts[t] - 1;
    if (above == 0 || item_row(map, above)) return found;
    std::uint64_t columns = 0;
    for (const IooNode_t *c = row->content; c; c = c->next) {
        insert_oo_safe_point();
        if (c->text || !is_cell(c)) continue;
        const std::uint64_t column = columns + 1;
        columns += insert_oo_repeated(c, "table:number-columns-repeated");
        const IooAttr_t *formula = ioo_find_attr(c, "table:formula");
        if (!formula || !formula->value) continue;
        bool carries = false;
        each_reference(decoded(*formula->value).text, [&](std::string_view ref, std::size_t, bool brackets) {
            Address a[2];
            carries = carries || (read_reference(ref, brackets, a) == 1 && !a[0].absolute && a[0].row == above &&
                                  a[0].column == column && (!a[0].named || a[0].table == map.name));
        });
        if (carries) found.push_back(column);
    }
    return found;
}

// Notes in map the runs of rows copied down (twin_of), which rows hold tokens and the running values.
void note_runs(InsertOoRowMap_t &map, const InsertOoTable_t &table)
{
    const std::size_t n = map.starts.size();
    map.run_first.resize(n);
    map.run_last.resize(n);
    map.items.assign(n, 0);
    map.running.assign(n, {});
    for (std::size_t t = 0; t < n; ++t) map.run_first[t] = map.run_last[t] = t;
    for (std::size_t t = 0; t < table.twin_of.size() && t < n; ++t) {
        map.run_first[t] = table.twin_of[t];
        map.run_last[table.twin_of[t]] = std::max(map.run_last[table.twin_of[t]], t);
    }
    if (!table.multi_row) return;
    for (std::size_t t = 0; t < n; ++t) {
        insert_oo_safe_point();
        const IooNode_t *r = table.templates[t];
        map.items[t] = !r->text && is_row(r) && insert_oo_is_tbl_tag(r, true);
    }
    for (std::size_t t = 0; t < n; ++t)
        if (map.items[t] && alone(map, t)) {
            map.running[t] = running_columns(map, table.templates[t], t);
            std::sort(map.running[t].begin(), map.running[t].end());
        }
}

}  // namespace

void insert_oo_map_rows(InsertOoTable_t &table, InsertOoMeta_t *meta)
{
    // The template rows have gone into the rebuilt rows, but for those holding tokens: where they
    // stood is found from the node in front of them.
    IooNode_t *element = meta->rebuilding;
    if (!element) return;
    InsertOoRowMap_t map;
    map.table = element;
    map.name = insert_oo_table_name(element);
    std::uint64_t before = 0;
    rows_before(element->content, table.anchor, before);
    map.first = before + rows_in(table.anchor) + 1;
    std::uint64_t row = map.first;
    // The template rows as they stood: a group of heading rows has gone into the rebuilt rows.
    for (const IooNode_t *t : table.templates) {
        insert_oo_safe_point();
        map.starts.push_back(row);
        row += rows_in(t);
    }
    map.end = row;
    map.moved.resize(map.starts.size());
    row = map.first;
    map.copy_starts.reserve(table.copies.size());
    for (std::size_t k = 0; k < table.copies.size(); ++k) {
        insert_oo_safe_point();
        map.copy_starts.push_back(row);
        if (table.copies[k].from < map.moved.size()) map.moved[table.copies[k].from].push_back(k);
        row += rows_in(table.copies[k].row);
    }
    // A row repeating the one in front of it (multi-row mode) went into that row's copies, as a
    // repetition of a row does.
    for (std::size_t t = 0; t < table.twin_of.size(); ++t)
        if (table.twin_of[t] != t) map.moved[t] = map.moved[table.twin_of[t]];
    map.shift = row - map.end;
    map.copies = std::move(table.copies);
    note_runs(map, table);
    meta->row_maps.push_back(std::move(map));
}

std::string insert_oo_table_name(const IooNode_t *table)
{
    const IooAttr_t *name = ioo_find_attr(table, "table:name");
    return name && name->value ? decoded(*name->value).text : std::string();
}

std::vector<InsertOoArea_t> insert_oo_areas(const std::string &list)
{
    std::vector<InsertOoArea_t> areas;
    each_address(decoded(list).text, [&](std::string_view address, std::size_t, bool dot) {
        Address a[2];
        if (!dot || !read_reference(address, true, a) || a[0].table != a[1].table) return;
        areas.push_back({a[0].table, std::min(a[0].row, a[1].row), std::max(a[0].row, a[1].row),
                         std::min(a[0].column, a[1].column), std::max(a[0].column, a[1].column)});
    });
    return areas;
}

bool insert_oo_repeats_row(const IooNode_t *a, const IooNode_t *b)
{
    const std::uint64_t rows = rows_in(a);
    // Rows that differ in look (a striped list) are still one template row. The suite names no
    // style where a cell has the default look: a plain row's cells may have no style name at all.
    const auto look = [](const IooAttr_t &x) { return x.name.ends_with("style-name"); };
    return ioo_alike_but(a, b, look, [rows](const IooAttr_t &x, const IooAttr_t &y) {
        if (!x.value || !y.value) return false;
        for (const CellReference &r : REFERENCES)
            if (r.attribute == x.name)
                return r.reader != Reader::Ranges && moved_down(*x.value, *y.value, r.reader, rows);
        return false;
    });
}

std::vector<IooNode_t *> insert_oo_move_references(IooNode_t *node, const InsertOoMeta_t *meta)
{
    std::vector<IooNode_t *> charts;
    std::size_t none = 0;
    Spot spot;
    if (!meta->row_maps.empty()) rewrite(node, Maps(meta), nullptr, std::nullopt, &none, spot, charts);
    return charts;
}

bool insert_oo_names_cells(std::string_view part)
{
    static const auto names = [] {
        std::unordered_set<std::string_view> n;
        for (const CellReference &r : REFERENCES) n.insert(r.attribute);
        return n;
    }();
    // One pass over the part's '=' signs, each looked up by the name in front of it: a search per
    // name took as many passes as the table has names. '=' in text only costs a look.
    const auto in_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
               c == '_' || c == '.';
    };
    const char *const begin = part.data(), *const end = begin + part.size();
    for (const char *at = begin;
         (at = static_cast<const char *>(std::memchr(at, '=', static_cast<std::size_t>(end - at)))); ++at) {
        insert_oo_safe_point();
        const char *name = at;
        while (name > begin && at - name < IOO_BUF_SIZE && in_name(name[-1])) --name;
        if (names.count(std::string_view(name, at - name))) return true;
    }
    return false;
}
