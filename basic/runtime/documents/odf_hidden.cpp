// Text the fill takes no tokens from, left as it stands. The output of a sheet's data pilot: the
// office suite stores it as plain cells, and a pilot over the item rows shows their tokens ({KIND}
// as a row's label), below the items on the same sheet or on a sheet of its own. Those cells are
// the suite's, refreshed by it, never rows of a template: taken for another item row they drew the
// items into the pilot's area. And a comment of a table's cell (office:annotation), the clerk's
// note on the cell, which is no part of its text and goes with the row as it is. See odf_insert.h.
#include <algorithm>
#include <string>
#include <vector>

#include "odf_insert.h"

namespace {

bool is_cell(const IooNode_t *node)
{
    return node->type == IOO_TAG_TABLE_CELL || node->name == "table:covered-table-cell";
}

}  // namespace

// Every '{' as a character reference: the text reads the same, to the office suite and to any XML
// reader, but neither the scan for tokens nor the rebuild of tables, which look for "{" in the text
// as stored, sees a token there. Nothing needs putting back, in a row moved or copied alike.
void insert_oo_hide_braces(IooNode_t *node)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->text && node->text->find('{') != std::string::npos) {
            std::string hidden;
            for (char c : *node->text)
                if (c == '{')
                    hidden += "&#123;";
                else
                    hidden += c;
            *node->text = std::move(hidden);
        }
        if (node->content) insert_oo_hide_braces(node->content);
    }
}

namespace {

// Hides the cells of row (standing in the given row of its table) that the areas cover.
void hide_cells(IooNode_t *row, std::uint64_t at, const std::vector<const InsertOoArea_t *> &areas)
{
    std::uint64_t column = 1;
    for (IooNode_t *c = row->content; c; c = c->next) {
        if (c->text || !is_cell(c)) continue;
        const std::uint64_t columns = insert_oo_repeated(c, "table:number-columns-repeated");
        for (const InsertOoArea_t *a : areas)
            if (a->first_row <= at && at <= a->last_row && a->first_column < column + columns &&
                column <= a->last_column)
                insert_oo_hide_braces(c->content);
        column = std::min(column + columns, IOO_REPEAT_LIMIT * IOO_REPEAT_LIMIT);
    }
}

// Walks the rows from node on (in groups of rows too), the first standing in row at, hiding the
// cells the areas cover; gives the row after the last.
std::uint64_t hide_rows(IooNode_t *node, std::uint64_t at, const std::vector<const InsertOoArea_t *> &areas)
{
    for (; node; node = node->next) {
        insert_oo_safe_point();
        if (node->text || node->name == "table:table") continue;
        if (node->type == IOO_TAG_TABLE_ROW) {
            const std::uint64_t rows = insert_oo_repeated(node, "table:number-rows-repeated");
            for (const InsertOoArea_t *a : areas)
                if (a->first_row < at + rows && at <= a->last_row) {
                    hide_cells(node, std::max(at, a->first_row), areas);
                    break;
                }
            at = std::min(at + rows, IOO_REPEAT_LIMIT * IOO_REPEAT_LIMIT);
        } else if (node->type != IOO_TAG_TABLE_CELL && node->content) {
            at = hide_rows(node->content, at, areas);
        }
    }
    return at;
}

}  // namespace

void insert_oo_hide_pilots(IooNode_t *node)
{
    std::vector<InsertOoArea_t> areas;
    for (const IooNode_t *n = node; n; n = n->next)
        if (n->name == "table:data-pilot-tables")
            for (const IooNode_t *pilot = n->content; pilot; pilot = pilot->next)
                if (const IooAttr_t *target = pilot->name == "table:data-pilot-table"
                                                  ? ioo_find_attr(pilot, "table:target-range-address")
                                                  : nullptr;
                    target && target->value)
                    for (InsertOoArea_t &a : insert_oo_areas(*target->value)) areas.push_back(std::move(a));
    if (areas.empty()) return;
    for (IooNode_t *n = node; n; n = n->next) {
        if (n->name != "table:table") continue;
        const std::string name = insert_oo_table_name(n);
        std::vector<const InsertOoArea_t *> own;
        for (const InsertOoArea_t &a : areas)
            if (a.table == name) own.push_back(&a);
        if (!own.empty()) hide_rows(n->content, 1, own);
    }
}
