// Cell data of grid children, kept as object data under the names the table colours read.
#include "grid_cells.h"

#include <algorithm>

#include "gdata.h"

namespace {

// The quarks are interned once. Each of the first four keeps one value as a pointer-sized integer,
// and the fifth points at a heap GridCell holding all four.
struct Keys {
    GQuark left = g_quark_from_static_string("left-attach");
    GQuark top = g_quark_from_static_string("top-attach");
    GQuark width = g_quark_from_static_string("width");
    GQuark height = g_quark_from_static_string("height");
    // The four together, for the grid's own walks: one lookup instead of four per child.
    GQuark cell = g_quark_from_static_string("lumba-grid-cell");
};

// The function-local static is built on the first call, so the five quarks are interned once per
// process and not on every lookup.
const Keys &keys()
{
    static const Keys k;
    return k;
}

void put(GtkWidget *child, GQuark key, int value) { g_object_set_qdata(G_OBJECT(child), key, GINT_TO_POINTER(value)); }

}  // namespace

GridCell grid_cell(GtkWidget *child)
{
    const auto *cell = static_cast<const GridCell *>(g_object_get_qdata(G_OBJECT(child), keys().cell));
    // A child that was never given a cell reads as a value-initialised GridCell.
    return cell ? *cell : GridCell{};
}

void grid_set_cell(GtkWidget *child, const GridCell &cell)
{
    const Keys &k = keys();
    // The shared block is allocated only the first time a child gets a cell. Later calls overwrite
    // it in place, and g_free releases it when the qdata is dropped with the object.
    auto *kept = static_cast<GridCell *>(g_object_get_qdata(G_OBJECT(child), k.cell));
    if (!kept) {
        kept = g_new(GridCell, 1);
        g_object_set_qdata_full(G_OBJECT(child), k.cell, kept, g_free);
    }
    *kept = cell;
    // The separate per-name values are written as well, so readers of "left-attach" and the others
    // see the same numbers as the block.
    put(child, k.left, cell.left);
    put(child, k.top, cell.top);
    put(child, k.width, cell.width);
    put(child, k.height, cell.height);
}

// The extent is the furthest bottom and right edge of any child. For example, a child at top 2
// with height 3 needs 5 rows. An empty grid gives 0 and 0, and a null out-pointer is skipped.
void grid_extent(GtkWidget *grid, int *rows, int *columns)
{
    int r = 0, c = 0;
    for (GtkWidget *child = gtk_widget_get_first_child(grid); child; child = gtk_widget_get_next_sibling(child)) {
        const GridCell cell = grid_cell(child);
        r = std::max(r, cell.top + cell.height);
        c = std::max(c, cell.left + cell.width);
    }
    if (rows) *rows = r;
    if (columns) *columns = c;
}

void grid_log_children(GtkWidget *grid)
{
    // Nothing is logged without global data or with a negative level. Only a level above 2 adds
    // one line per child.
    if (!global_data || global_data->log_level_lumbas < 0) return;
    mlog(0, "Display Gtk Table %p", static_cast<void *>(grid));
    if (global_data->log_level_lumbas > 2)
        for (GtkWidget *child = gtk_widget_get_first_child(grid); child; child = gtk_widget_get_next_sibling(child)) {
            const GridCell c = grid_cell(child);
            mlog(3, "Left Attach = %d; Top Attach = %d; Width = %d; Height = %d; Widget = %p", c.left, c.top, c.width,
                 c.height, static_cast<void *>(child));
        }
    mlog(0, "Display Gtk Table %p finished", static_cast<void *>(grid));
}
