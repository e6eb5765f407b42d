// Containers in-process: the form's content box (its own window, inside the menu window, or a
// parent), boxes and packing, grids with their attach options, cell data and duplicate check, rows
// inserted and deleted with GTK's layout kept equal to the cell data, scrollable areas and size
// groups.
#include "cmatrix.h"
#include "gcontainers.h"
#include "gmisc.h"
#include "gui_env.h"
#include "widgets_fixture.h"

using namespace forms_test;
using namespace widgets_test;

namespace {

// handle() yields a long; this turns it back into a widget pointer with no type check, so the
// GTK_IS_ assertions in the tests are what catch a handle of the wrong kind.
GtkWidget *widget_at(long handle) { return reinterpret_cast<GtkWidget *>(handle); }

// A form: window W with its CM and content box Y.
const std::string form_box = window_of("a", W) + attach(CM, W) + val(W) + fn(in_IGVBOX_NEW, 1) + set(Y);

// Pushes the text, calls IGLABEL_SIMPLE_NEW with that single argument and stores the result, so
// the label is made without a container and is placed later by a pack or attach call.
std::string label_into(Numeric v, const std::string &text = "L")
{
    return str(text) + fn(in_IGLABEL_SIMPLE_NEW, 1) + set(v);
}

// IGTABLE_ATTACH of the widget in child to the grid in grid.
std::string table_attach(Numeric grid, Numeric child, int left, int right, int top, int bottom, int xo = 5, int yo = 5,
                         int xp = 0, int yp = 0)
{
    // Ten arguments in order: grid, child, left, right, top and bottom edges, x and y options, x
    // and y padding. Right and bottom are exclusive: attaching 2,4,1,2 gives the cell {2,1,2,1},
    // which is left 2, top 1, two columns wide and one row high. The default options of 5 give
    // expand and fill.
    return val(grid) + val(child) + num(left) + num(right) + num(top) + num(bottom) + num(xo) + num(yo) + num(xp) +
           num(yp) + st(in_IGTABLE_ATTACH, 10);
}

std::string table_new(Numeric parent, int expand, int homogeneous = 0)
{
    // A five-argument IGTABLE_NEW: the parent, then 2 and 2 in the places the grid test uses for
    // rows and columns, then the expand and homogeneous flags.
    return val(parent) + num(2) + num(2) + num(expand) + num(homogeneous) + fn(in_IGTABLE_NEW, 5);
}

// Asks GTK itself where the child sits, so it can be compared with grid_cell(), the cell data the
// widget carries. The two must agree after every attach, insert and delete.
GridCell layout_of(GtkWidget *grid, GtkWidget *child)
{
    GridCell c{};
    gtk_grid_query_child(GTK_GRID(grid), child, &c.left, &c.top, &c.width, &c.height);
    return c;
}

}  // namespace

TEST_F(WidgetsTest, FirstVerticalBoxBecomesTheFormsContent)
{
    // The form box builds the window and its content box; a second IGVBOX_NEW, given that box and
    // 0, places an inner box inside it.
    ASSERT_EQ(form(form_box + val(Y) + num(0L) + fn(in_IGVBOX_NEW, 2) + set(E)).abort, "");
    GtkWidget *window = widget_at(handle(W)), *content = widget_at(handle(Y)), *inner = widget_at(handle(E));
    ControlMatrix_t *cm = cm_of(CM);
    // The window's child scrolls it when it is larger than the screen, or than the window a clerk
    // made smaller: scroll bars beside the form, a field that takes the focus scrolled into view by
    // the form (its list of scrolled windows), not by GTK.
    GtkWidget *scrolled = gtk_window_get_child(GTK_WINDOW(window));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    EXPECT_EQ(gtk_widget_get_ancestor(content, GTK_TYPE_SCROLLED_WINDOW), scrolled);
    EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled)));
    GtkWidget *viewport = gtk_widget_get_parent(content);
    ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
    EXPECT_FALSE(gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(viewport)));
    ASSERT_NE(cm_of(CM)->scrolled_windows, nullptr);
    EXPECT_EQ(cm_of(CM)->scrolled_windows->scrolled_window, scrolled);
    // The matrix keeps the content box as its extra widget. The next test clears this field to
    // reach the check on the recorded program name.
    EXPECT_EQ(cm->extra_widget, content);
    ASSERT_NE(cm->app_name, nullptr);
    EXPECT_STRNE(cm->app_name, "") << "the program that built it";
    // The content box expands horizontally, but the inner box below does not; only the vertical
    // fill is carried into a box child.
    EXPECT_TRUE(gtk_widget_get_hexpand(content));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(content)), GTK_ORIENTATION_VERTICAL);
    // A vertical box in a box: appended with fill along the box (its vertical alignment).
    EXPECT_EQ(gtk_widget_get_parent(inner), content);
    EXPECT_FALSE(gtk_widget_get_hexpand(inner));
    EXPECT_EQ(gtk_widget_get_valign(inner), GTK_ALIGN_FILL);
    // A call with no arguments aborts with the argument-count message, so the parent cannot be
    // left out.
    EXPECT_EQ(form(fn(in_IGVBOX_NEW, 0) + set(E)).abort, "igvbox_new(): Wrong Argument Count!");
}

TEST_F(WidgetsTest, FormsContentGoesIntoTheMenuWindowItBorrows)
{
    // A window holding a vertical box is registered by hand as a menu matrix whose child_container
    // is that box, so the form's content has somewhere to go.
    GtkWidget *menu_window = gtk_window_new();
    GtkWidget *container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(GTK_WINDOW(menu_window), container);
    ControlMatrix_t *menu = cset_new(global_data, menu_window, 0);
    menu->type = CM_WT_MENU;
    menu->child_container = container;
    // busy starts at 0, so the assertion near the end shows that borrowing the window sets it to
    // 1.
    menu->busy = 0;
    // A second matrix with no window of its own: it is the form that borrows the menu window.
    ControlMatrix_t *form_cm = cset_new(global_data, nullptr, 0);
    handle_issue_widget(menu_window);
    ASSERT_EQ(form(number(menu_window) + fn(in_IGVBOX_NEW, 1) + set(Y)).abort, "");
    GtkWidget *content = widget_at(handle(Y));
    // Shown in the menu's container through the form's scroller, as a window's content is.
    GtkWidget *frame = oska_form_content_frame(content);
    EXPECT_EQ(gtk_widget_get_parent(frame), container);
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(frame));
    EXPECT_STREQ(gtk_widget_get_name(frame), OSKA_FORM_CONTENT);
    EXPECT_TRUE(gtk_widget_get_vexpand(frame));
    ASSERT_NE(form_cm->scrolled_windows, nullptr);
    EXPECT_EQ(form_cm->scrolled_windows->scrolled_window, frame) << "the form scrolls its fields into view";
    // oska_widget_get_parent looks past the scroller and viewport, reporting the menu's container
    // as the content's parent.
    EXPECT_EQ(oska_widget_get_parent(content), container);
    EXPECT_EQ(form_cm->extra_widget, content);
    // The content belongs to the form's matrix. The menu's extra_widget stays empty and the menu
    // is marked busy.
    EXPECT_EQ(menu->extra_widget, nullptr);
    EXPECT_EQ(menu->busy, 1);
    ASSERT_NE(form_cm->app_name, nullptr);
    // A second content box for a form that has its program recorded is refused.
    form_cm->extra_widget = nullptr;
    const std::string recorded = form_cm->app_name;
    const Outcome o = form(number(menu_window) + fn(in_IGVBOX_NEW, 1) + set(Y));
    // rfind(..., 0) == 0 is a prefix test, because the message ends with a second quoted value
    // that this test does not fix.
    EXPECT_EQ(o.abort.rfind("Unexpected duplicate application name record in Control Matrix '" + recorded + "' '", 0),
              0u)
        << o.abort;
}

TEST_F(WidgetsTest, HorizontalBoxesAndPacking)
{
    // Three packs into the horizontal box. A label gets x align "0", y align "1" and paddings 3
    // and 4. A second label gets aligns "0.5" and "0.95" with 1 and 1 as the seventh and eighth
    // arguments. A combo record gets zeros throughout.
    const std::string packs = val(Y) + num(1) + fn(in_IGHBOX_NEW, 2) + set(E) + label_into(L) + val(E) + val(L) +
                              num("0") + num("1") + num(3) + num(4) + num(0L) + num(0L) + num(5) +
                              st(in_IGHBOX_PACK, 9) + label_into(D) + val(E) + val(D) + num("0.5") + num("0.95") +
                              num(0L) + num(0L) + num(1) + num(1) + num(0L) + st(in_IGHBOX_PACK, 9) + ref(CM) + num(3) +
                              num(CM_FIELD_TYPE_GLABEL) + fn(in_IGCOMBO_NEW, 3) + set(X) + val(E) + val(X) + num(0L) +
                              num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + st(in_IGHBOX_PACK, 9);
    ASSERT_EQ(form(form_box + packs).abort, "");
    GtkWidget *row = widget_at(handle(E)), *left = widget_at(handle(L)), *middle = widget_at(handle(D));
    EXPECT_EQ(gtk_widget_get_parent(row), widget_at(handle(Y)));
    // IGHBOX_NEW with 1 as its second argument expands the row both ways. Appended to the content
    // box without fill, it sits at the start.
    EXPECT_TRUE(gtk_widget_get_hexpand(row));
    EXPECT_TRUE(gtk_widget_get_vexpand(row));
    EXPECT_EQ(gtk_widget_get_valign(row), GTK_ALIGN_START) << "appended without fill: at the beginning";
    // x align 0, y align 1: begin and end; the paddings as margins; a label's own alignment too.
    EXPECT_EQ(gtk_widget_get_parent(left), row);
    EXPECT_EQ(gtk_widget_get_halign(left), GTK_ALIGN_START);
    EXPECT_EQ(gtk_widget_get_valign(left), GTK_ALIGN_END);
    EXPECT_EQ(gtk_widget_get_margin_start(left), 3);
    EXPECT_EQ(gtk_widget_get_margin_end(left), 3);
    EXPECT_EQ(gtk_widget_get_margin_top(left), 4);
    EXPECT_EQ(gtk_widget_get_margin_bottom(left), 4);
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(left)), 0.0f);
    EXPECT_FLOAT_EQ(gtk_label_get_yalign(GTK_LABEL(left)), 1.0f);
    // 0.5 maps to CENTER and 0.95 maps to END, so a near-one alignment counts as the end.
    EXPECT_EQ(gtk_widget_get_halign(middle), GTK_ALIGN_CENTER);
    EXPECT_EQ(gtk_widget_get_valign(middle), GTK_ALIGN_END);
    EXPECT_TRUE(gtk_widget_get_hexpand(middle));
    // A record places the widget its kind names.
    auto *record = static_cast<TestRecord *>(reinterpret_cast<void *>(handle(X)));
    EXPECT_EQ(gtk_widget_get_parent(record->widget), row);
    EXPECT_EQ(gtk_widget_get_last_child(row), record->widget);

    // A widget placed already stays where it is, with a warning; a tenth argument is told off.
    messages.clear();
    const std::string pack_left = val(E) + val(L) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L);
    // A box is made by IGHBOX_NEW_OTHER with no arguments and is never packed. The row and the
    // already-packed label are then stored again by number, and the label is packed twice, the
    // second time with a tenth argument.
    ASSERT_EQ(form(number(row) + fn(in_IGHBOX_NEW_OTHER, 0) + set(E2) + number(row) + set(E) + number(left) + set(L) +
                   pack_left + st(in_IGHBOX_PACK, 9) + pack_left + str("tag") + st(in_IGHBOX_PACK, 10))
                  .abort,
              "");
    // The order shows that the ten-argument call warns about the tag before its own parent
    // warning. Neither call moves the label.
    EXPECT_EQ(messages, (std::vector<std::string>{"Child widget has unexpected parent in IGHBOX_PACK",
                                                  "Please remove the last parameter, tagname, from ighbox_pack",
                                                  "Child widget has unexpected parent in IGHBOX_PACK"}));
    EXPECT_EQ(gtk_widget_get_parent(left), row);
    GtkWidget *loose = widget_at(handle(E2));
    // IGHBOX_NEW_OTHER gives a box with no parent and no horizontal expand.
    EXPECT_EQ(gtk_widget_get_parent(loose), nullptr);
    EXPECT_FALSE(gtk_widget_get_hexpand(loose));
    // A widget with no parent still holds its floating reference; ref_sink then unref frees it
    // within the test.
    g_object_ref_sink(loose);
    g_object_unref(loose);

    // A record of a kind that is entered by its GtkText cannot be packed.
    const Outcome input = form(form_box + val(Y) + num(1) + fn(in_IGHBOX_NEW, 2) + set(E) + ref(CM) + num(1) +
                               num(CM_FIELD_TYPE_GINPUT) + fn(in_IGCOMBO_NEW, 3) + set(X) + val(E) + val(X) + num(0L) +
                               num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + num(0L) + st(in_IGHBOX_PACK, 9));
    // A GINPUT combo, kind 1, aborts, and the message names its kind number.
    EXPECT_EQ(input.abort, "Unexpected widget type 1");
    EXPECT_EQ(form(num(1) + st(in_IGHBOX_PACK, 1)).abort, "Invalid number of parameters to ighbox_pack");
    EXPECT_EQ(form(form_box + val(Y) + fn(in_IGHBOX_NEW, 1) + set(E)).abort, "ighbox_new(): Wrong Argument Count!");
}

TEST_F(WidgetsTest, GridTablesByExpandAndScrollingPolicy)
{
    // Expand 0 or 1 gives a plain grid. The older values 2 and 3 give a scrolling grid, expanded
    // or not, with vertical AUTOMATIC. With seven arguments the two policies follow
    // GtkPolicyType's order (0 ALWAYS, 1 AUTOMATIC, 2 NEVER), and NEVER on both axes means no
    // scroller at all.
    struct Case {
        std::string args;  // after the parent, rows, columns
        bool scrolled, expanded;
        GtkPolicyType horizontal, vertical;
    } cases[] = {
        {num(0L) + num(0L), false, false, GTK_POLICY_NEVER, GTK_POLICY_NEVER},
        {num(1) + num(1), false, true, GTK_POLICY_NEVER, GTK_POLICY_NEVER},
        {num(2) + num(0L), true, true, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC},
        {num(3) + num(0L), true, false, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC},
        {num(1) + num(0L) + num(0L) + num(1), true, true, GTK_POLICY_ALWAYS, GTK_POLICY_AUTOMATIC},
        {num(0L) + num(0L) + num(2) + num(2), false, false, GTK_POLICY_NEVER, GTK_POLICY_NEVER},
    };
    for (const Case &c : cases) {
        // Seven-argument cases push four single-digit numbers after rows and columns, and
        // five-argument cases push two. Comparing the length with that of two pushed zeros tells
        // the cases apart.
        const int count = c.args.size() > 2 * num(0L).size() ? 7 : 5;
        ASSERT_EQ(form(form_box + val(Y) + num(3) + num(4) + c.args + fn(in_IGTABLE_NEW, count) + set(E)).abort, "")
            << c.args;
        GtkWidget *grid = widget_at(handle(E));
        ASSERT_TRUE(GTK_IS_GRID(grid));
        GtkWidget *placed = grid;
        // A scrolling grid sits in a viewport inside a scrolled window. That window is what gets
        // placed in the content box and added to the form's list.
        if (c.scrolled) {
            GtkWidget *viewport = gtk_widget_get_parent(grid);
            ASSERT_TRUE(GTK_IS_VIEWPORT(viewport)) << c.args;
            EXPECT_FALSE(gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(viewport)));
            placed = gtk_widget_get_parent(viewport);
            ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(placed));
            GtkPolicyType h, v;
            gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(placed), &h, &v);
            EXPECT_EQ(h, c.horizontal) << c.args;
            EXPECT_EQ(v, c.vertical) << c.args;
            ScrolledWindow_t *last = cm_of(CM)->scrolled_windows;
            while (last && last->next) last = last->next;
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->scrolled_window, placed) << "recorded in the form's list";
        }
        EXPECT_EQ(gtk_widget_get_parent(placed), widget_at(handle(Y))) << c.args;
        EXPECT_EQ(gtk_widget_get_hexpand(placed), c.expanded) << c.args;
        // Expanded placement fills vertically; unexpanded placement starts at the top.
        EXPECT_EQ(gtk_widget_get_valign(placed), c.expanded ? GTK_ALIGN_FILL : GTK_ALIGN_START) << c.args;
    }
    // Homogeneous rows and columns when asked.
    ASSERT_EQ(form(form_box + table_new(Y, 0, 1) + set(E)).abort, "");
    EXPECT_TRUE(gtk_grid_get_row_homogeneous(GTK_GRID(widget_at(handle(E)))));
    EXPECT_TRUE(gtk_grid_get_column_homogeneous(GTK_GRID(widget_at(handle(E)))));

    // Expand 4 is refused with five arguments, and 2 is refused with seven. Homogeneous must be 0
    // or 1. Policy 3 is refused, though it is GTK_POLICY_EXTERNAL, and so is -1. Six arguments are
    // refused.
    struct Bad {
        std::string args;
        int count;
        std::string message;
    } bad[] = {
        {num(4) + num(0L), 5,
         "Expand flag 4 may be zero = no expand, or one = expand. Values greater than one are "
         "defunct, and should not be used. Rather, add a sixth and seventh parameter for "
         "scrolling policy"},
        {num(2) + num(0L) + num(1) + num(1), 7, "Expand flag 2 may be zero = no expand, or one = expand"},
        {num(0L) + num(2), 5, "Homogeneous flag 2 must be true of false"},
        {num(0L) + num(0L) + num(3) + num(1), 7, "Invalid horizontal scrolling policy 3"},
        {num(0L) + num(0L) + num(1) + num(-1), 7, "Invalid vertical scrolling policy -1"},
        {num(0L) + num(0L) + num(1), 6, "Must have five or seven parameters"},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(form(form_box + val(Y) + num(3) + num(4) + b.args + fn(in_IGTABLE_NEW, b.count) + set(E)).abort,
                  b.message);
    // A scrolling grid needs a form to record it in.
    GtkWidget *box = keep(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // With every matrix freed, a scrolling grid (expand 2) has no form list to join, so it fails
    // an assertion whose text ends with the expression cm.
    cmat_free_all();
    const Outcome none = form(number(box) + num(3) + num(4) + num(2) + num(0L) + fn(in_IGTABLE_NEW, 5) + set(E));
    EXPECT_NE(none.abort.find("Program assertion failed in"), std::string::npos) << none.abort;
    EXPECT_EQ(none.abort.substr(none.abort.size() - 4), ": cm") << none.abort;
}

TEST_F(WidgetsTest, GridAttachOptionsCellsAndTheDuplicateCheck)
{
    // The label is attached across columns 2..4 and rows 1..2 with x options 5, y options 2 and
    // paddings 3 and 4. IGTABLE_GET_CELL is then asked for that label and for a second label that
    // was never attached.
    const std::string body = form_box + table_new(Y, 1) + set(E) + label_into(L) +
                             table_attach(E, L, 2, 4, 1, 2, 5, 2, 3, 4) + val(E) + val(L) + ref(X) + ref(Z) +
                             st(in_IGTABLE_GET_CELL, 4) + label_into(D) + val(E) + val(D) + ref(CM2) + ref(E2) +
                             st(in_IGTABLE_GET_CELL, 4);
    ASSERT_EQ(form(body).abort, "");
    GtkWidget *grid = widget_at(handle(E)), *label = widget_at(handle(L));
    EXPECT_EQ(layout_of(grid, label), (GridCell{2, 1, 2, 1}));
    EXPECT_EQ(grid_cell(label), (GridCell{2, 1, 2, 1}));
    // The cell data is also kept as object data on the widget under "left-attach" and "width".
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(label), "left-attach")), 2);
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(label), "width")), 2);
    // x options 5: expand and fill; y options 2 (shrink): neither.
    EXPECT_TRUE(gtk_widget_get_hexpand(label));
    EXPECT_EQ(gtk_widget_get_halign(label), GTK_ALIGN_FILL);
    EXPECT_FALSE(gtk_widget_get_vexpand(label));
    EXPECT_EQ(gtk_widget_get_valign(label), GTK_ALIGN_CENTER);
    EXPECT_EQ(gtk_widget_get_margin_start(label), 3);
    EXPECT_EQ(gtk_widget_get_margin_top(label), 4);
    // The last column and row it covers; -1 for a child of no grid.
    EXPECT_EQ(value(X), 3);
    EXPECT_EQ(value(Z), 1);
    EXPECT_EQ(value(CM2), -1);
    EXPECT_EQ(value(E2), -1);

    struct Case {
        int left, right, top, bottom;
        std::string message;
    } cases[] = {
        {3, 5, 1, 3, "Duplicated entries attached in table row 1 column 3"},
        {0, 3, 0, 2, "Duplicated entries attached in table row 1 column 2"},  // the first taken of its cells
        {0, 2, 0, 2, ""},                                                     // beside it
        {4, 6, 0, 3, ""},
    };
    // Each case attaches a second label with an eleventh argument of 1, which turns on the
    // duplicate check; the first label holds columns 2 and 3 of row 1. For example, 3..5 x 1..3
    // covers column 3 of row 1, so the attach aborts naming that cell. 0..2 x 0..2 stops at column
    // 1 and passes.
    for (const Case &c : cases) {
        const std::string check = form_box + table_new(Y, 1) + set(E) + label_into(L) + table_attach(E, L, 2, 4, 1, 2) +
                                  label_into(D) + val(E) + val(D) + num(c.left) + num(c.right) + num(c.top) +
                                  num(c.bottom) + num(0L) + num(0L) + num(0L) + num(0L) + num(1) +
                                  st(in_IGTABLE_ATTACH, 11);
        EXPECT_EQ(form(check).abort, c.message) << c.left << ".." << c.right << " x " << c.top << ".." << c.bottom;
    }
    // 0 in the grid's place aborts before the child is looked at.
    EXPECT_EQ(form(form_box + label_into(L) + num(0L) + val(L) + num(0L) + num(1) + num(0L) + num(1) + num(0L) +
                   num(0L) + num(0L) + num(0L) + st(in_IGTABLE_ATTACH, 10))
                  .abort,
              "Table pointer is NULL");
    EXPECT_EQ(
        form(form_box + table_new(Y, 1) + set(E) + val(E) + num(0L) + ref(X) + ref(Z) + st(in_IGTABLE_GET_CELL, 4))
            .abort,
        "Widget pointer is NULL");
    EXPECT_EQ(form(num(0L) + num(1) + ref(X) + ref(Z) + st(in_IGTABLE_GET_CELL, 4)).abort, "Table pointer is NULL");
    // Only exactly four arguments are accepted.
    EXPECT_EQ(form(num(0L) + st(in_IGTABLE_GET_CELL, 1)).abort, "igtable_get_cell must have four parameters");
}

TEST_F(WidgetsTest, GridRowsFollowInsertsAndDeletes)
{
    // The grid in Z. Children: A rows 1..3 in column 0, B row 5, C row 2 in column 1, D row 0; C is a field's entry.
    const std::string grid = form_box + table_new(Y, 1) + set(Z) + label_into(E, "A") + label_into(L, "B") +
                             label_into(D, "C") + label_into(E2, "D") + table_attach(Z, E, 0, 1, 1, 4) +
                             table_attach(Z, L, 0, 1, 5, 6) + table_attach(Z, D, 1, 2, 2, 3) +
                             table_attach(Z, E2, 0, 1, 0, 1) + [] {
                                 Add a;
                                 a.entry = val(D);
                                 a.name = str("C");
                                 return a.text();
                             }();
    // The cell recorded for a child the operation removed from the grid.
    const GridCell gone{-1, -1, -1, -1};
    struct Case {
        std::string call;  // pushes its arguments after the grid
        int code, count;
        int answer;
        GridCell a, b, c, d;
    } cases[] = {
        {num(2), in_IGTABLE_ADD_ROW, 2, 2, {0, 1, 1, 4}, {0, 6, 1, 1}, {1, 3, 1, 1}, {0, 0, 1, 1}},
        {"", in_IGTABLE_ADD_ROW, 1, 7, {0, 1, 1, 3}, {0, 5, 1, 1}, {1, 2, 1, 1}, {0, 0, 1, 1}},
        {num(8), in_IGTABLE_ADD_ROW, 2, -1, {0, 1, 1, 3}, {0, 5, 1, 1}, {1, 2, 1, 1}, {0, 0, 1, 1}},
        {val(D), in_IGTABLE_ADD_ROW, 2, 3, {0, 1, 1, 4}, {0, 6, 1, 1}, {1, 2, 1, 1}, {0, 0, 1, 1}},
        {num(2), in_IGTABLE_DELETE_ROW, 2, 2, {0, 1, 1, 1}, {0, 4, 1, 1}, gone, {0, 0, 1, 1}},
        {num(-1), in_IGTABLE_DELETE_ROW, 2, 5, {0, 1, 1, 3}, gone, {1, 2, 1, 1}, {0, 0, 1, 1}},
        {num(1) + num(3), in_IGTABLE_DELETE_ROW, 3, 1, gone, {0, 2, 1, 1}, gone, {0, 0, 1, 1}},
        {"", in_IGTABLE_DELETE_ROW, 1, 0, gone, gone, gone, gone},
        {num(6), in_IGTABLE_DELETE_ROW, 2, -1, {0, 1, 1, 3}, {0, 5, 1, 1}, {1, 2, 1, 1}, {0, 0, 1, 1}},
        {val(L), in_IGTABLE_DELETE_ROW, 2, 5, {0, 1, 1, 3}, gone, {1, 2, 1, 1}, {0, 0, 1, 1}},
    };
    // Each case runs the whole grid script again, so every case starts from the layout above. The
    // answer is read from the variable set after the call.
    for (const Case &c : cases) {
        const std::string op = c.code == in_IGTABLE_ADD_ROW ? "add " : "delete ";
        const Outcome o = form(grid + val(Z) + c.call + fn(c.code, c.count) + set(X));
        ASSERT_EQ(o.abort, "") << op << c.count;
        EXPECT_EQ(value(X), c.answer) << op << c.count;
        GtkWidget *g = widget_at(handle(Z));
        const std::pair<Numeric, GridCell> children[] = {{E, c.a}, {L, c.b}, {D, c.c}, {E2, c.d}};
        for (const auto &[v, expected] : children) {
            GtkWidget *child = widget_at(handle(v));
            if (expected == gone) {
                // A removed child must no longer have the grid as its parent; its cell data is not
                // checked.
                EXPECT_NE(gtk_widget_get_parent(child), g) << op << c.count << ": child " << v << " goes";
                continue;
            }
            ASSERT_EQ(gtk_widget_get_parent(child), g) << op << c.count << ": child " << v << " stays";
            EXPECT_EQ(grid_cell(child), expected) << op << c.count << ": child " << v;
            // GTK's layout is checked as well as the cell data, so the two cannot drift apart.
            EXPECT_EQ(layout_of(g, child), expected) << op << c.count << ": GTK's layout of child " << v;
        }
        // The field whose entry was C left the form with it.
        EXPECT_EQ(cm_of(CM)->field_count, c.c == gone ? 0 : 1) << op << c.count;
    }
    EXPECT_EQ(form(fn(in_IGTABLE_ADD_ROW, 0) + set(X)).abort, "igtable_add_row must have one or two parameters");
    EXPECT_EQ(form(num(1) + num(1) + num(1) + num(1) + fn(in_IGTABLE_DELETE_ROW, 4) + set(X)).abort,
              "igtable_delete_row must have one, two or three parameters");
}

TEST_F(WidgetsTest, ScrollableAreas)
{
    // With only the parent, the area scrolls vertically as needed and never horizontally. The
    // arguments 0 and 2 give ALWAYS horizontally and NEVER vertically, in GtkPolicyType order.
    const Outcome o = form(form_box + val(Y) + fn(in_IGSCROLLABLE_NEW, 1) + set(E) + val(Y) + num(0L) + num(2) +
                           fn(in_IGSCROLLABLE_NEW, 3) + set(L));
    ASSERT_EQ(o.abort, "");
    struct Case {
        Numeric inner;
        GtkPolicyType horizontal, vertical;
    } cases[] = {{E, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC}, {L, GTK_POLICY_ALWAYS, GTK_POLICY_NEVER}};
    // The form's content scroller comes first, then the areas in the order they were made.
    ScrolledWindow_t *record = cm_of(CM)->scrolled_windows;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->scrolled_window, gtk_window_get_child(GTK_WINDOW(widget_at(handle(W)))));
    record = record->next;
    for (const Case &c : cases) {
        GtkWidget *inner = widget_at(handle(c.inner));
        // The handle returned is the horizontal box inside the area, not the scrolled window; the
        // scrolled window is two parents up, beyond the viewport.
        ASSERT_TRUE(GTK_IS_BOX(inner));
        EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(inner)), GTK_ORIENTATION_HORIZONTAL);
        GtkWidget *viewport = gtk_widget_get_parent(inner);
        ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
        EXPECT_FALSE(gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(viewport)));
        GtkWidget *scrolled = gtk_widget_get_parent(viewport);
        GtkPolicyType h, v;
        gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &h, &v);
        EXPECT_EQ(h, c.horizontal);
        EXPECT_EQ(v, c.vertical);
        EXPECT_EQ(gtk_widget_get_parent(scrolled), widget_at(handle(Y)));
        EXPECT_TRUE(gtk_widget_get_hexpand(scrolled));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->scrolled_window, scrolled) << "recorded in order";
        record = record->next;
    }
    EXPECT_EQ(form(form_box + val(Y) + num(1) + fn(in_IGSCROLLABLE_NEW, 2) + set(E)).abort,
              "Must have one or three parameters.");
    // 3 is refused as a vertical policy even after a valid horizontal one.
    EXPECT_EQ(form(form_box + val(Y) + num(1) + num(3) + fn(in_IGSCROLLABLE_NEW, 3) + set(E)).abort,
              "Invalid vertical scrolling policy 3");
}

TEST_F(WidgetsTest, SizeGroups)
{
    struct Case {
        const char *mode;
        GtkSizeGroupMode expected;
    } cases[] = {{"H", GTK_SIZE_GROUP_HORIZONTAL},
                 {"V", GTK_SIZE_GROUP_VERTICAL},
                 {"Both", GTK_SIZE_GROUP_BOTH},
                 {"N", GTK_SIZE_GROUP_NONE}};
    for (const Case &c : cases) {
        ASSERT_EQ(form(str(c.mode) + fn(in_IGSIZE_GROUP_NEW, 1) + set(X)).abort, "") << c.mode;
        auto *group = reinterpret_cast<GtkSizeGroup *>(handle(X));
        ASSERT_TRUE(GTK_IS_SIZE_GROUP(group));
        EXPECT_EQ(gtk_size_group_get_mode(group), c.expected) << c.mode;
        // Released here, since these groups get no widgets and are never finalised through the
        // program.
        g_object_unref(group);
    }
    // Lower-case "h" is refused, so the mode letters must match exactly.
    for (const char *bad : {"h", "", "x"})
        EXPECT_EQ(form(str(bad) + fn(in_IGSIZE_GROUP_NEW, 1) + set(X)).abort,
                  std::string("igsize_group_new: Invalid input type '") + bad + "'");
    // Widgets keep the group alive once the program has given it up; its number is gone then.
    ASSERT_EQ(form(str("H") + fn(in_IGSIZE_GROUP_NEW, 1) + set(X) + label_into(L) + label_into(D) + val(X) + val(L) +
                   st(in_IGSIZE_GROUP_ADD, 2) + val(X) + val(D) + st(in_IGSIZE_GROUP_ADD, 2) + val(X) +
                   st(in_IGSIZE_GROUP_FINALISE, 1))
                  .abort,
              "");
    auto *group = reinterpret_cast<GtkSizeGroup *>(handle(X));
    GtkWidget *members[] = {reinterpret_cast<GtkWidget *>(handle(L)), reinterpret_cast<GtkWidget *>(handle(D))};
    GObject *alive = G_OBJECT(group);
    // The weak pointer is set to null when the group is finalised, which shows when its last
    // reference goes.
    g_object_add_weak_pointer(alive, reinterpret_cast<gpointer *>(&alive));
    EXPECT_EQ(g_slist_length(gtk_size_group_get_widgets(group)), 2u);
    // After finalising, the same pointer passed by number is an invalid handle.
    EXPECT_EQ(form(number(group) + st(in_IGSIZE_GROUP_FINALISE, 1)).abort, "Invalid widget handle " + hex(group));
    // Removing both labels drops the references the group still had from its widgets; alive
    // becomes null only after the last one.
    for (GtkWidget *w : members) gtk_size_group_remove_widget(group, w);
    EXPECT_EQ(alive, nullptr) << "the last widget let it go";
    EXPECT_EQ(form(num(1) + st(in_IGSIZE_GROUP_ADD, 1)).abort, "igsize_group_add(): Wrong Argument Count!");
    EXPECT_EQ(form(st(in_IGSIZE_GROUP_FINALISE, 0)).abort, "igsize_group_finalise(): Wrong Argument Count!");
    EXPECT_EQ(form(fn(in_IGSIZE_GROUP_NEW, 0) + set(X)).abort, "igsize_group_new(): Wrong Argument Count!");
}
