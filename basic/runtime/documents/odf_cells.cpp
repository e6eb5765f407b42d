// Spreadsheet cells of a filled sheet: the results its formula cells held when the template was
// saved. See odf_insert.h.
#include <string_view>

#include "odf_insert.h"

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

}  // namespace

void insert_oo_drop_formula_results(IooNode_t *node)
{
    for (; node; node = node->next) {
        if (node->text) continue;
        if (is_cell(node) && ioo_find_attr(node, "table:formula")) drop_result(node);
        insert_oo_drop_formula_results(node->content);
    }
}
