// The note edit window: building it (its actions, whose handlers the satellites install, and
// their tool bar, its heading and its scroller of views), the focus put on an element, and the
// roads out (save, cancel, and the window destroyed any other way), where it calls the field
// through the operations the field registered.
#include "gnote_edit_parts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cattach.h"
#include "ccallback.h"
#include "cevents.h"
#include "cfield.h"
#include "cfocus.h"
#include "cinvoke.h"
#include "ckeys.h"
#include "cmatrix.h"
#include "cnext.h"
#include "ctable_bgcolour.h"
#include "gdata.h"
#include "gmessage.h"
#include "gmisc.h"
#include "gsoftkeys.h"
#include "gwidget.h"
#include "gwindow.h"
#include "interp.h"
#include "kinds.h"
#include "message.h"

namespace {

// The field's operations, registered with the window kind.
const NoteFieldOps *field_ops = nullptr;

const NoteFieldOps &field()
{
    if (!field_ops) Abort("The note field is not available");
    return *field_ops;
}

constexpr int AC_F8_KEY = AC_F1 + 7;

// The element the redraw puts the focus into is the current one, so that keys and actions work
// on the element the user is in.
void take_current(NoteElement_t *e)
{
    for (NoteElement_t *o = e->note_data->note; o; o = o->next) o->focus = 0;
    e->focus = 1;
}

// ---- The window's actions ---------------------------------------------------------------------------------

void quit_action(GSimpleAction *, GVariant *, gpointer note)
{
    forms_callback([&] {
        auto *n = static_cast<NoteData_t *>(note);
        if (!n->edit_scroller) return;
        gnote_edit_button_press_cancel(n->edit_scroller, GDK_KEY_Escape, n);
        ccallbacks_finish_event(1, 0);
    });
}

void save_action(GSimpleAction *, GVariant *, gpointer note)
{
    forms_callback([&] {
        auto *n = static_cast<NoteData_t *>(note);
        if (!n->edit_scroller) return;
        gnote_edit_button_press_save(n->edit_scroller, 0, n);
        ccallbacks_finish_event(1, 1);
    });
}

// The window's actions, in the order of the Edit menu and the tool bar; a row with an icon has a
// button in the tool bar, which activates the action. Each satellite installs the handlers of its
// own actions.
struct ActionRow {
    const char *submenu, *label, *name;
    int presence;  // 0 always, 1 outside Template mode, 2 in Template mode only
    const char *icon, *tooltip;
};

const ActionRow action_rows[] = {
    {"File", "_Quit", "quit", 0, nullptr, nullptr},
    {"File", "_Save", "save", 0, nullptr, nullptr},
    {"Edit", "_Bold", "bold", 0, "format-text-bold", "Bold the selected text"},
    {"Edit", "_Italic", "italic", 0, "format-text-italic", "Make the selected text italic"},
    {"Edit", "_Underline", "underline", 0, "format-text-underline", "Underline the selected text"},
    {"Edit", "Add A_mount", "amount", 0, "list-add", "Add an amount field"},
    {"Edit", "D_elete Amount", "del-amount", 0, "list-remove", "Delete an amount field"},
    {"Edit", "_Hidden comments", "visibility", 1, "format-text-strikethrough", "Toggle hidden comments visibility"},
    {"Edit", "_Tag", "tag", 2, "bookmark-new", "Highlight block and add start and end tags"},
    {"Edit", "_Hidden comment", "hide", 2, "format-text-strikethrough", "Toggle hidden comment status for a paragraph"},
    {"Edit", "App_rove", "approve", 0, "go-next", "Approve the note"},
};

std::string detailed_name(const ActionRow &row) { return std::string("gnotes.") + row.name; }

bool present(int presence, int mode)
{
    return presence == 0 || (presence == 1 && mode != GNOTE_MODE_TEMPLATE) ||
           (presence == 2 && mode == GNOTE_MODE_TEMPLATE);
}

GtkWidget *menu_bar(GtkWidget *window, NoteData_t *n)
{
    GSimpleActionGroup *group = g_simple_action_group_new();
    GMenu *model = g_menu_new();
    GMenu *file = g_menu_new(), *edit = g_menu_new();
    for (const ActionRow &row : action_rows) {
        if (!present(row.presence, n->mode)) continue;
        GSimpleAction *action = g_simple_action_new(row.name, nullptr);
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);
        g_menu_append(std::strcmp(row.submenu, "File") == 0 ? file : edit, row.label, detailed_name(row).c_str());
    }
    GActionMap *actions = G_ACTION_MAP(group);
    gnote_edit_on_action(actions, "quit", G_CALLBACK(quit_action), n);
    gnote_edit_on_action(actions, "save", G_CALLBACK(save_action), n);
    gnote_edit_actions_install(actions, n);
    gnote_edit_amounts_install(actions, n);
    gnote_edit_tags_install(actions, n);
    // An action nobody installed would do nothing, silently.
    const guint activate = g_signal_lookup("activate", G_TYPE_SIMPLE_ACTION);
    for (const ActionRow &row : action_rows)
        if (GAction *action = g_action_map_lookup_action(actions, row.name))
            PROGRAM_ASSERT(g_signal_has_handler_pending(action, activate, 0, FALSE));
    g_menu_append_submenu(model, "File", G_MENU_MODEL(file));
    g_menu_append_submenu(model, "Edit", G_MENU_MODEL(edit));
    gtk_widget_insert_action_group(window, "gnotes", G_ACTION_GROUP(group));
    GtkWidget *bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model));
    for (GObject *o : {G_OBJECT(group), G_OBJECT(model), G_OBJECT(file), G_OBJECT(edit)}) g_object_unref(o);
    return bar;
}

// After a tool-bar action the keys go on to the element the clerk was in (or the one the action
// made current), not to the button clicked.
void focus_back(GtkButton *, gpointer note)
{
    forms_callback([&] {
        auto *n = static_cast<NoteData_t *>(note);
        if (!n->edit_scroller || !n->note) return;
        if (GtkWidget *w = gnote_element_widget(gnote_get_current_focus(n))) gtk_widget_grab_focus(w);
    });
}

GtkWidget *tool_bar(NoteData_t *n)
{
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(bar), FALSE);
    gtk_widget_add_css_class(bar, "toolbar");
    for (const ActionRow &row : action_rows) {
        if (!row.icon || !present(row.presence, n->mode)) continue;
        GtkWidget *button = gtk_button_new_from_icon_name(row.icon);
        gtk_widget_set_tooltip_text(button, row.tooltip);
        // A click leaves the keyboard where it was: a selection to format stays selected.
        gtk_widget_set_focus_on_click(button, FALSE);
        gtk_actionable_set_action_name(GTK_ACTIONABLE(button), detailed_name(row).c_str());
        g_signal_connect_after(button, "clicked", G_CALLBACK(focus_back), n);
        gtk_box_append(GTK_BOX(bar), button);
    }
    return bar;
}

// A new views box becomes the scroller's child; it draws again whenever the page moves or the
// content's height changes.
void put_views_box(NoteData_t *n)
{
    n->views_box = gnote_views_box_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(n->edit_scroller), n->views_box);
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(n->edit_scroller));
    for (const char *signal : {"value-changed", "changed"})
        g_signal_connect_object(adj, signal, G_CALLBACK(gtk_widget_queue_draw), n->views_box, G_CONNECT_SWAPPED);
}

GtkWidget *heading(NoteData_t *n)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *type = gtk_label_new(valid_utf8(n->note_type).c_str());
    gtk_widget_set_name(type, "l1NoteEdit");
    GtkWidget *desc = gtk_label_new(valid_utf8(n->type_desc).c_str());
    gtk_widget_set_name(desc, "l2NoteEdit");
    oska_box_append(row, type, 0, 0, 2);
    oska_box_append(row, desc, 0, 0, 2);
    n->total_label = gtk_label_new("nil");
    gtk_widget_set_name(n->total_label, "l3NoteEdit");
    oska_box_append_end(row, n->total_label, 1, 0, 25);
    return row;
}

// The bytes of a paragraph's text as its view holds it.
std::size_t shown_bytes(const char *text)
{
    return g_utf8_validate(text, -1, nullptr) ? std::strlen(text) : valid_utf8(text).size();
}

// The bytes of the longest paragraph of a list (hidden ones too: Template mode edits them), as
// their views hold them.
std::size_t longest_paragraph(const NoteElement_t *list)
{
    std::size_t longest = 0;
    for (const NoteElement_t *e = list; e; e = e->next)
        if (gnote_is_paragraph(e) && e->p.text) longest = std::max(longest, shown_bytes(e->p.text));
    return longest;
}

// The edit window's GtkWindow.
GtkWidget *edit_window(const NoteData_t *n)
{
    return n->edit_scroller ? GTK_WIDGET(gtk_widget_get_root(n->edit_scroller)) : nullptr;
}

void on_gnote_new_destroy(GtkWidget *window, gpointer note);

// Releases the edit window from the forms engine and destroys it. Its destroy handler is
// disconnected first: the road out has done the handler's work on the note already.
void close_window(GtkWidget *window, NoteData_t *n)
{
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_gnote_new_destroy), n);
    n->edit_scroller = nullptr;
    n->views_box = nullptr;
    n->focus_widget = nullptr;
    n->total_label = nullptr;
    cmat_free_window(window, Program_name);
    gtk_window_destroy(GTK_WINDOW(window));
}

// The field's redisplay after the window: expanded when it was expanded (state 3).
void redisplay(NoteData_t *n, bool expanded)
{
    if (expanded)
        field().expand(n);
    else
        field().collapse(n);
}

// A program routine of the field run on the form's matrix (IP$ empty): its answer.
struct RoutineRun {
    int answer = 1;
    int closing = 0;
};
RoutineRun run_routine(ControlMatrix_t *cm, int code, int *index)
{
    RoutineRun r;
    r.answer = cinvoke_routine({.cm = cm, .code = code, .index = index, .closing = &r.closing});
    return r;
}

void save_hook(ControlMatrix_t *cm)
{
    auto *n = static_cast<NoteData_t *>(cm->window_data);
    gnote_edit_button_press_save(cm->window, GDK_KEY_F12, n);
}

void cancel_hook(ControlMatrix_t *cm, guint keyval)
{
    auto *n = static_cast<NoteData_t *>(cm->window_data);
    gnote_edit_button_press_cancel(cm->window, keyval, n);
}

void grab_focus_hook(ControlMatrix_t *cm)
{
    auto *n = static_cast<NoteData_t *>(cm->window_data);
    if (n && n->focus_widget) gtk_widget_grab_focus(n->focus_widget);
}

}  // namespace

// ---- Controllers and actions -------------------------------------------------------------------------

GtkEventController *gnote_edit_add_controller(GtkEventController *controller, const char *name, GtkWidget *widget)
{
    gtk_event_controller_set_name(controller, name);
    gtk_widget_add_controller(widget, controller);
    return controller;
}

void gnote_edit_on_action(GActionMap *actions, const char *name, GCallback handler, NoteData_t *note)
{
    if (GAction *action = g_action_map_lookup_action(actions, name))
        g_signal_connect(action, "activate", handler, note);
}

const NoteFieldOps &gnote_edit_field() { return field(); }

NoteElement_t *gnote_get_current_focus(NoteData_t *n)
{
    NoteElement_t *last = nullptr;
    for (NoteElement_t *e = n->note; e; e = e->next) {
        if (e->focus) return e;
        last = e;
    }
    PROGRAM_ASSERT(last);
    return last;
}

void gnote_redraw_note(NoteData_t *n, NoteElement_t *e, int from, int to)
{
    FORMS_TRACE;
    if (e->type != CM_GNOTE_NOTE_TYPE_P && e->type != CM_GNOTE_NOTE_TYPE_AM && e->type != CM_GNOTE_NOTE_TYPE_HIDE)
        Abort("Unexpected note paragraph type %d in gnote_redraw_note", e->type);
    take_current(e);
    put_views_box(n);
    gnote_display_edit_note(n);
    gtk_widget_set_visible(n->edit_scroller, TRUE);
    gnote_focus_element(n, e, from, to);
}

void gnote_focus_element(NoteData_t *n, NoteElement_t *e, int from, int to)
{
    take_current(e);
    if (gnote_is_paragraph(e)) {
        NoteElement_t *note_p = e;
        PROGRAM_ASSERT(note_p->p.view);
        n->focus_widget = e->p.view;
        gtk_widget_grab_focus(e->p.view);
        GtkTextIter start, end;
        if (from < 0) {
            gtk_text_buffer_get_end_iter(e->p.buffer, &start);
            gtk_text_buffer_place_cursor(e->p.buffer, &start);
        } else {
            gtk_text_buffer_get_iter_at_offset(e->p.buffer, &start, from);
            if (to < 0)
                gtk_text_buffer_get_end_iter(e->p.buffer, &end);
            else
                gtk_text_buffer_get_iter_at_offset(e->p.buffer, &end, to);
            if (to == from) end = start;
            gtk_text_buffer_select_range(e->p.buffer, &end, &start);
        }
    } else {
        n->focus_widget = e->am.input;
        gtk_widget_grab_focus(e->am.input);
        gnote_remove_commas(e);
        if (to != from)
            gtk_editable_select_region(GTK_EDITABLE(e->am.input), from, to);
        else
            gtk_editable_set_position(GTK_EDITABLE(e->am.input), from);
    }
    gnote_do_scrolling(e);
}

void gnote_remove_sigs(NoteElement_t *e)
{
    for (; e; e = e->next) {
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_P:
        case CM_GNOTE_NOTE_TYPE_HIDE:
            // The buffer can outlive its view (a paste still under way holds it): its checks go too.
            if (e->p.buffer) g_signal_handlers_disconnect_by_data(e->p.buffer, e);
            for (GtkEventController **c :
                 {&e->p.click_controller, &e->p.key_controller, &e->p.focus_controller, &e->p.motion_controller}) {
                if (*c && e->p.view) gtk_widget_remove_controller(e->p.view, *c);
                *c = nullptr;
            }
            break;
        case CM_GNOTE_NOTE_TYPE_AM:
            if (e->am.input)
                g_signal_handlers_disconnect_by_data(gtk_editable_get_delegate(GTK_EDITABLE(e->am.input)), e);
            for (GtkEventController **c : {&e->am.key_controller, &e->am.focus_controller, &e->am.motion_controller}) {
                if (*c && e->am.input) gtk_widget_remove_controller(e->am.input, *c);
                *c = nullptr;
            }
            break;
        case CM_GNOTE_NOTE_TYPE_TAG: break;
        default: Abort("Unexpected Note element type @ %s:%d", "gnote_remove_sigs", __LINE__);
        }
    }
}

bool gnote_edit_refused(NoteData_t *n, GdkModifierType state, guint keyval)
{
    if (!n->cm || !n->cm->user_edit_watch) return false;
    const int before = n->modified;
    ccallback_do_edit(n->cm, n->index, WIDGET_NOTE, state, keyval);
    if (before == 0 && n->modified == 1) {
        n->modified = 0;
        return true;
    }
    return false;
}

bool gnote_edit_take_typed(NoteData_t *n, const char *text, int length)
{
    if (!n->edit_scroller || !n->focus_widget || !GTK_IS_TEXT_VIEW(n->focus_widget)) return false;
    // The keys come before any the window gets itself: at the end of the paragraph the window
    // opened in, with the cursor after them for the keys that follow. The buffer's own insert check
    // asks the Edit_Content routine, as for a key typed in the window.
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(n->focus_widget));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, text, length);
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    return true;
}

// ---- Building the window ------------------------------------------------------------------------------

namespace {

// The message of the refusal of a note with a paragraph of bytes.
std::string gnote_paragraph_limit_message(std::size_t bytes)
{
    return "This note has a paragraph of " + std::to_string(bytes) +
           " bytes: the note edit window takes paragraphs of at most " + std::to_string(GNOTE_EDIT_PARAGRAPH_LIMIT) +
           " bytes.";
}

}  // namespace

bool gnote_edit_takes_note(const NoteElement_t *list)
{
    const std::size_t longest = longest_paragraph(list);
    if (longest <= GNOTE_EDIT_PARAGRAPH_LIMIT) return true;
    gmessage(gnote_paragraph_limit_message(longest).c_str(), "Warning");
    return false;
}

void gnote_edit_create(GtkWidget *parent, NoteData_t *n)
{
    FORMS_TRACE;
    GlobalData_t *gd = global_data;
    const NoteFieldOps &ops = field();
    // The number is checked before anything is built: a window left half made would outlive the
    // stop.
    const std::size_t number_length = strnlen(n->number, sizeof n->number);
    if (number_length > CM_GNOTE_ID_SIZE)
        Abort("Note number is %d characters which exceeds %d - '%.*s'", static_cast<int>(number_length),
              CM_GNOTE_ID_SIZE, static_cast<int>(number_length), n->number);
    // A paragraph too long to edit key by key is refused before anything is built.
    if (!gnote_edit_takes_note(n->note)) return;
    if (!n->original) gnote_save_original(n);
    GtkWidget *window = gtk_window_new();
    GtkWidget *grid = gtk_grid_new();
    ControlMatrix_t *cm = cset_new(gd, window, 0);
    PROGRAM_ASSERT(cm->prior);
    GtkWidget *parent_window = parent;
    PROGRAM_ASSERT(parent_window == cm->prior->window);
    cm->prior->return_focus = cm->prior->event_index;
    cm->type = CM_WT_NOTE;
    cm->window_data = n;
    g_signal_connect(window, "destroy", G_CALLBACK(on_gnote_new_destroy), n);
    g_signal_connect(window, "close-request", G_CALLBACK(on_gwin_new_delete), gd);
    gtk_widget_set_size_request(window, n->edit_width, n->edit_height);
    cutil_cp_stack(cm, nullptr, 0, 0, AC_NOTE_WINDOW, nullptr, nullptr, 0);
    gwindow_move(window, n->placement, n->edit_width, n->edit_height);
    gtk_window_set_title(GTK_WINDOW(window), number_length ? valid_utf8(n->number).c_str() : "New");
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gnote_edit_keys_install_window(window, n);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));

    gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_window_set_child(GTK_WINDOW(window), grid);
    gtk_grid_attach(GTK_GRID(grid), menu_bar(window, n), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), tool_bar(n), 0, 1, 1, 2);
    GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_grid_attach(GTK_GRID(grid), vbox, 0, 3, 1, 17);
    oska_box_append(vbox, heading(n), 0, 0, 2);
    n->edit_scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(n->edit_scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    oska_box_append(vbox, n->edit_scroller, 1, 1, 0);
    put_views_box(n);
    gsoftkey_box(cm, 0, "FKN", vbox, nullptr);
    cutil_set_active_function_keys(cm, 0);

    for (NoteElement_t *e = n->note; e; e = e->next) e->focus = 0;
    NoteElement_t *last = n->note;
    while (last && last->next) last = last->next;
    NoteElement_t *note = last;
    while (note && !gnote_is_paragraph(note)) note = note->prior;
    if (n->note) PROGRAM_ASSERT(note);
    if (note) note->focus = 1;

    gnote_display_edit_note(n);
    gtk_widget_set_visible(n->edit_scroller, TRUE);
    // The field is in its edit-window state before the main loop turns: a key typed at once (F12,
    // Escape) can save or cancel the window during the turns, and its road out must find the field
    // in that state to take it out again.
    ops.window_opened(n);
    igtk_main_iteration();
    if (edit_window(n) != window) return;
    gtk_window_present(GTK_WINDOW(window));
    if (n->focus_widget) gtk_widget_grab_focus(n->focus_widget);
    igtk_main_iteration();
    // The window may have been closed meanwhile; keys typed while it opened may have split or
    // joined paragraphs, freeing elements: the focused one is looked up again rather than trusted.
    if (edit_window(n) != window) return;
    NoteElement_t *focused = nullptr;
    for (NoteElement_t *e = n->note; e; e = e->next)
        if (e->focus) focused = e;
    if (focused && gnote_element_widget(focused)) gnote_do_scrolling(focused);
}

// ---- The roads out -------------------------------------------------------------------------------------------

int gnote_edit_button_press_save(GtkWidget *widget, guint keyval, NoteData_t *n)
{
    FORMS_TRACE;
    GlobalData_t *gd = global_data;
    ccursor_set_busy(n->cm, static_cast<int>(keyval));
    // An amount being edited counts as left: its value and the total are what is written.
    gnote_take_edited_amount(n);
    gnote_remove_sigs(n->note);
    gnote_parse_text2XML(n);
    gnote_free_original_note(n);
    field().input_text(n, n->short_text);
    GtkWidget *window = edit_window(n);
    if (!window) window = oska_widget_get_window(widget);
    close_window(window, n);
    ControlMatrix_t *cm = gd->last_cm;
    if (GtkWidget *form = cget_window_for_cm(gd, cm)) gtk_window_present(GTK_WINDOW(form));
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, n->hbox, 1);
    redisplay(n, n->has_more == 1);
    cinvoke_post_display(cm, index);
    int at = index;
    const RoutineRun post = run_routine(cm, AC_POST_FOCUS, &at);
    if (post.closing)
        Abort("Not permitted to exit from window in the function attached with the 'Post_Focus' Action Code index %d",
              index);
    ccallback_set_focus_next_field(cm, index, post.answer, cm->program_mode, 0, GDK_KEY_F12, 0);
    return 1;
}

int gnote_edit_button_press_cancel(GtkWidget *widget, guint keyval, NoteData_t *n)
{
    FORMS_TRACE;
    GlobalData_t *gd = global_data;
    ccursor_set_busy(n->cm, static_cast<int>(keyval));
    gnote_remove_sigs(n->note);
    gnote_free_xml(n);
    n->note = n->original;
    n->original = nullptr;
    GtkWidget *window = edit_window(n);
    if (!window) window = oska_widget_get_window(widget);
    close_window(window, n);
    field().short_note(n);
    ControlMatrix_t *cm = gd->last_cm;
    if (GtkWidget *form = cget_window_for_cm(gd, cm)) gtk_window_present(GTK_WINDOW(form));
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, n->hbox, 1);

    const bool escape = keyval == GDK_KEY_Escape;
    const int code = escape ? AC_ESCAPE : AC_F8_KEY;
    const bool attached = cmat_get_scm(cm, index, code) != nullptr;
    int at = index;
    RoutineRun last;
    if (attached) {
        last = run_routine(cm, code, &at);
        if (last.closing)
            Abort("Not permitted to exit from window in the function attached with the '%s' Action Code index %d",
                  escape ? "Escape" : "F8", index);
    }
    const bool moved = attached && at != index;
    redisplay(n, field().was_expanded(n));
    int anychange = -1;
    if (!attached) {
        anychange = cmat_get_anychange(cm, 0);
        if (anychange > 0) {
            at = index;
            last = run_routine(cm, AC_POST_FOCUS, &at);
            if (last.closing)
                Abort("Not permitted to exit from window in the function attached with the 'Post_Focus' Action Code "
                      "index %d",
                      index);
            if (at == index) at = anychange;
        }
    }
    if (!last.answer) {
        at = index;
    } else if (moved || anychange > 0) {
        const int focus = at;
        const RoutineRun pre = run_routine(cm, AC_PRE_FOCUS, &at);
        if (at != focus) Abort("Not permitted to change focus in the Pre_Focus to field %d", focus);
        if (pre.closing)
            Abort(
                "Not permitted to exit from window in the function attached with the 'Pre_Focus' Action Code index %d",
                focus);
    }
    cmat_set_focus_index(cm, at);
    const bool ran = attached || anychange > 0;
    if (ran)
        ctable_bgcolour_display(cm);
    else if (cm->prior)
        ctable_bgcolour_display(cm->prior);
    ccallbacks_finish_event(1, 0);
    return 1;
}

namespace {

void on_gnote_new_destroy(GtkWidget *window, gpointer note)
{
    forms_callback([&] {
        auto *n = static_cast<NoteData_t *>(note);
        // The window's children are already gone here: the views are not touched.
        if (global_data->last_cm) ccursor_set_standard(global_data->last_cm);
        cmat_free_window(window, Program_name);
        n->edit_scroller = nullptr;
        n->views_box = nullptr;
        n->focus_widget = nullptr;
        n->total_label = nullptr;
        // A window destroyed other than by save or cancel leaves the note as it was opened, and the
        // field out of its edit-window state.
        if (n->original) {
            gnote_free_xml(n);
            n->note = n->original;
            n->original = nullptr;
        }
        for (NoteElement_t *e = n->note; e; e = e->next)
            if (gnote_is_paragraph(e)) gnote_forget_views(e);
        field().window_gone(n);
        field().short_note(n);
    });
}

}  // namespace

void gnote_edit_window_destroy(NoteData_t *n)
{
    if (GtkWidget *window = edit_window(n)) gtk_window_destroy(GTK_WINDOW(window));
}

void gnote_register_edit_window(const NoteFieldOps &ops)
{
    field_ops = &ops;
    WindowKindHooks row = window_kind(CM_WT_NOTE);
    row.save = save_hook;
    row.cancel = cancel_hook;
    row.grab_focus = grab_focus_hook;
    register_window_kind(CM_WT_NOTE, row);
}
