// The menu screen's intrinsics: building the menu window and its CM (IGMENU_SETUP), rebuilding it
// from a new definition list (IGMENU_RESET) or with new counts (IGMENU_SET_BUTTONS), the short-cut
// display flag, the refresh request, and what the launch routine reads (IGMENU_GET, IGMENU_KEY$);
// and the menu's row in the forms engine's table of window kinds.
#include <string>

#include "aoae.h"
#include "cases.h"
#include "cmatrix.h"
#include "gmenu.h"
#include "gmisc.h"
#include "gsoftkeys.h"
#include "gwidget.h"
#include "ilist.h"
#include "kinds.h"
#include "message.h"

namespace {

using intr::arg;

constexpr const char *MENU_TITLE = "*** OSKA Application Manager ***";

// Copies the text of argument i into a new string.
std::string text_arg(int nargs, int last, int i) { return std::string(intr::text(arg(nargs, last, i))); }

IList_t *list_arg(int nargs, int last, int i)
{
    // The list comes as a numeric handle holding the list's address.
    return reinterpret_cast<IList_t *>(static_cast<std::intptr_t>(intr::long_integer(arg(nargs, last, i))));
}

// The menu CM an intrinsic names (a handle of 0 included), else the run ends with message.
ControlMatrix_t *menu_argument(int nargs, int last, const char *message)
{
    // The CM handle is read from argument 0.
    ControlMatrix_t *cm = cutil_get_cm(global_data, &arg(nargs, last, 0));
    if (!cm || cm->type != CM_WT_MENU) Abort("%s", message);
    return cm;
}

// The buttons' texts from the argument at first on: Incoming, Project View and Tarvel programs,
// six counts.
MenuButtonTexts button_texts(int nargs, int last, int first)
{
    // Nine arguments in a row: the incoming, project-view and tarvel programs, then counts 0 to 5
    // for the incoming and tarvel problem, issue and ok buttons in the order of gmenu_set_buttons'
    // table.
    MenuButtonTexts t;
    t.incoming = text_arg(nargs, last, first);
    t.project_view = text_arg(nargs, last, first + 1);
    t.tarvel = text_arg(nargs, last, first + 2);
    for (int i = 0; i < 6; ++i) t.counts[i] = text_arg(nargs, last, first + 3 + i);
    return t;
}

// Unlike decimal in gmenu_data, the value is not clamped; a non-numeric text gives 0.
int background_number(const std::string &text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Takes the title, site word, logo, list, programs, counts and background number from the
// argument at `title` on (IGMENU_RESET's are one earlier than IGMENU_SETUP's) and loads the list.
void load_menu(menu_data *v, int nargs, int last, int title)
{
    v->title = g_strdup(text_arg(nargs, last, title).c_str());
    v->site = g_strdup(text_arg(nargs, last, title + 1).c_str());
    v->logo = g_strdup(text_arg(nargs, last, title + 2).c_str());
    IList_t *list = list_arg(nargs, last, title + 3);
    const MenuButtonTexts buttons = button_texts(nargs, last, title + 4);
    // menu_bg_no must be set before gmenu_fill_data_store, which writes it into every item's
    // style.
    menu_bg_no = background_number(text_arg(nargs, last, title + 13));
    gmenu_set_buttons(v, buttons);
    gmenu_fill_data_store(list, v);
}

GtkWidget *menu_window(ControlMatrix_t *cm)
{
    GtkWindow *w = cm_real_window(cm);
    return w ? GTK_WIDGET(w) : nullptr;
}

void set_default_widget(ControlMatrix_t *cm, GtkWidget *widget)
{
    if (GtkWidget *w = menu_window(cm)) gtk_window_set_default_widget(GTK_WINDOW(w), widget);
}

// Header, grid and footer of a reset menu, first in the content box (ahead of the soft-key bar).
void rebuild_content(ControlMatrix_t *cm, menu_data *v)
{
    // extra_widget is the content box built by IGMENU_SETUP, which ends with the soft-key bar.
    GtkWidget *content = cm->extra_widget;
    for (GtkWidget *w : {v->header, v->grid, v->footer})
        if (w) gtk_box_remove(GTK_BOX(content), w);
    GtkWidget *footer = gmenu_setup_Footer(global_data);
    gtk_widget_set_name(footer, "footer_gmenu_reset");
    // Prepended in reverse order, so the box again reads header, grid, footer, then the soft-key
    // bar.
    oska_box_prepend(content, footer, 0, 1, 0);
    oska_box_prepend(content, gmenu_setup_Middle(global_data), 1, 1, 0);
    oska_box_prepend(content, gmenu_setup_Header(v, v->logo, v->code, v->title, v->site), 0, 1, 0);
}

// Installed as the menu kind's free_data hook; frees the record's texts and tree, then the record.
void free_menu(ControlMatrix_t *cm)
{
    auto *v = gmenu_data(cm);
    gmenu_delete_data_store(v);
    g_free(v);
}

}  // namespace

void igmenu_setup(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    // Argument 0 is the CM variable and argument 1 the code; load_menu takes the other fourteen.
    if (nargs != 16) Abort("Invalid number of parameters");
    GlobalData_t *gd = global_data;
    // Every menu handler finds the menu as the chain's first CM.
    if (gd->first_cm) Abort("The menu must be built before any other window");
    Stack &variable = arg(nargs, last, 0);
    // The variable must be a numeric passed by reference, because the new CM's handle is written
    // back into it.
    if (variable.s_t != real || !(variable.flags & stk_ref) || !variable.s_c.C_N)
        Abort("The Control Matrix must be defined as a numeric");

    GtkWidget *window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), MENU_TITLE);
    const MenuSize size = gmenu_window_size_logged("Setup menu");
    gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);

    ControlMatrix_t *cm = cattach_window1(&variable, window, 0);
    // The CM's address is stored as the variable's number; cutil_get_cm later reads this handle.
    NumericCvLONG(reinterpret_cast<long>(cm), variable.s_c.C_N);
    cm->type = CM_WT_MENU;
    auto *v = static_cast<menu_data *>(g_malloc0(sizeof(menu_data)));
    cm->window_data = v;

    v->code = g_strdup(text_arg(nargs, last, 1).c_str());
    // The first six characters of the code, further cut to gd->menu_code's size.
    g_strlcpy(gd->menu_code, std::string(v->code).substr(0, 6).c_str(), sizeof gd->menu_code);
    load_menu(v, nargs, last, 2);

    g_signal_connect(window, "close-request", G_CALLBACK(on_gmenu_delete), gd);
    // The "Menu" name string is freed when the destroy handler is disconnected.
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(on_gmenu_destroy), g_strdup("Menu"),
        [](gpointer name, GClosure *) { g_free(name); }, GConnectFlags(0));
    for (const char *property :
         {"notify::default-width", "notify::default-height", "notify::maximized", "notify::fullscreened"})
        g_signal_connect(window, property, G_CALLBACK(aoae_configure_event), gd);
    // cm->busy is set before the widgets are built and stays set after this returns.
    cm->busy = 1;

    GtkWidget *container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(container, "cm_container");
    gtk_widget_set_hexpand(container, TRUE);
    gtk_widget_set_vexpand(container, TRUE);
    gtk_window_set_child(GTK_WINDOW(window), container);
    cm->child_container = container;
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(content, "cm_content");
    oska_box_append(container, content, 1, 1, 0);
    // The content box becomes extra_widget, which IGMENU_RESET and IGMENU_SET_BUTTONS rebuild.
    cm->extra_widget = content;

    oska_box_append(content, gmenu_setup_Header(v, v->logo, v->code, v->title, v->site), 0, 1, 0);
    oska_box_append(content, gmenu_setup_Middle(gd), 1, 1, 5);
    GtkWidget *footer = gmenu_setup_Footer(gd);
    gtk_widget_set_name(footer, "footer_gmenu_setup");
    oska_box_append(content, footer, 0, 1, 0);

    gmenu_display_menu(cm);
    // The soft-key bar is added after the footer, so it stays last in the content box.
    gsoftkey_box(cm, 1, "FKA", content, nullptr);
    gtk_window_present(GTK_WINDOW(window));
    // Enter in the window activates v->short_cut, the selection entry.
    gtk_window_set_default_widget(GTK_WINDOW(window), v->short_cut);
    gwidget_give(result, window);
}

void igmenu_reset(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 15) Abort("Invalid number of parameters");
    ControlMatrix_t *cm = menu_argument(nargs, last, "May only use igmenu_reset on a Menu");
    menu_data *v = gmenu_data(cm);
    // The code is held aside so gmenu_delete_data_store leaves it, because IGMENU_RESET takes no
    // code argument; title, site and logo are freed and reloaded.
    char *code = v->code;
    v->code = nullptr;
    gmenu_delete_data_store(v);
    v->code = code;
    load_menu(v, nargs, last, 1);

    // The default widget is cleared before the old footer holding the entry is removed, and set
    // again to the new entry after the redraw.
    set_default_widget(cm, nullptr);
    rebuild_content(cm, v);
    gmenu_display_menu(cm);
    set_default_widget(cm, v->short_cut);
}

void igmenu_set_buttons(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 7) Abort("Invalid number of parameters");
    ControlMatrix_t *cm = menu_argument(nargs, last, "May only use igmenu_set_buttons on a Menu");
    menu_data *v = gmenu_data(cm);
    // Arguments 1 to 6 replace the counts of buttons 1 to 6; the project-view button 0 is
    // untouched, and the styles keep their values.
    for (int i = 1; i < GMENU_BUTTONS; ++i) {
        g_free(v->buttons[i].count);
        v->buttons[i].count = g_strdup(text_arg(nargs, last, i).c_str());
    }
    if (GtkRoot *root = v->short_cut ? gtk_widget_get_root(v->short_cut) : nullptr)
        if (GTK_IS_WINDOW(root)) gtk_window_set_default_widget(GTK_WINDOW(root), nullptr);
    GtkWidget *old = v->footer;
    GtkWidget *footer = gmenu_setup_Footer(global_data);
    gtk_widget_set_name(footer, "footer_set_buttons");
    // Inserting the new footer after the old one and then removing the old keeps the footer's
    // place in the box.
    gtk_box_insert_child_after(GTK_BOX(cm->extra_widget), footer, old);
    gtk_box_remove(GTK_BOX(cm->extra_widget), old);
    gmenu_display_menu(cm);
    // The default widget goes back to the entry only while no CM follows the menu in the chain.
    if (!cm->next) set_default_widget(cm, v->short_cut);
}

void igmenu_set_shortcut(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 2) Abort("Invalid number of parameters");
    ControlMatrix_t *cm = menu_argument(nargs, last, "May only use igmenu_set_shortcut on a Menu");
    // Only the value 1 turns short cuts on; every other value turns them off.
    gmenu_data(cm)->show_short_cuts = intr::integer(arg(nargs, last, 1)) == 1 ? 1 : 0;
}

void igmenu_refresh(int, int)
{
    FORMS_TRACE;
    // Only marks a refresh as due; without a menu CM this does nothing.
    if (ControlMatrix_t *menu = gmenu_cm()) menu->menu_refresh_due = 1;
}

void igmenu_get(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 2) Abort("Invalid number of parameters");
    ControlMatrix_t *cm = menu_argument(nargs, last, "May only use igmenu_get on a Menu");
    intr::store_text(arg(nargs, last, 1), gmenu_data(cm)->selected_program, "IGMENU_GET");
}

void igmenu_key(int, int, Stack *result)
{
    std::string key = gmenu_key_text();
    // One trailing dot is dropped: "3.2." gives "3.2".
    if (!key.empty() && key.back() == '.') key.pop_back();
    intr::set_text(result, key);
}

void gmenu_register_window_kind()
{
    // Starts from the kind's current row and replaces its four menu hooks.
    WindowKindHooks row = window_kind(CM_WT_MENU);
    row.free_data = free_menu;
    row.grab_focus = gmenu_grab_focus;
    row.restore = gmenu_restore_menu;
    row.lend_window = gmenu_remove_menu;
    register_window_kind(CM_WT_MENU, row);
}
