// The chain of control matrices: creation and binding of windows, the handle check, lookups,
// state elements, cursors and the free road.
#include "cmatrix.h"

#include <cstring>

#include "applications.h"
#include "cattach.h"
#include "ccallback.h"
#include "cfield.h"
#include "cfunctionkey.h"
#include "interp.h"
#include "kinds.h"
#include "message.h"
#include "numerics.h"
#include "run_time.h"
#include "stack.h"

namespace {

// Widget and CM addresses as an unsigned long, for the %lX of the log and abort messages.
unsigned long hex(const void *p) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)); }

// The value starts at 0 before NumericToLONG writes the entry's number into it.
long entry_value(const Stack *entry)
{
    long value = 0;
    NumericToLONG(entry->s_c.C_N, &value);
    return value;
}

// True when some CM of the chain has no window yet; attach then binds the chain's last CM instead
// of appending a new one.
bool has_unbound_cm(GlobalData_t *gd)
{
    for (ControlMatrix_t *cm = gd->first_cm; cm; cm = cm->next)
        if (!cm->window) return true;
    return false;
}

// Forms are worked from the keyboard: a form's window shows where the keyboard is from the start
// and goes on showing it, as its inputs show their frame. GTK draws focus rings only after a key,
// and takes them away again three seconds after the last one.
void keep_focus_ring(GObject *window, GParamSpec *, gpointer)
{
    // Runs on every change of focus-visible and turns the flag back on only when GTK has turned it
    // off, so a change to TRUE does no work.
    if (!gtk_window_get_focus_visible(GTK_WINDOW(window))) gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
}

void show_focus(GtkWidget *window)
{
    // Null, the windowless mark and any widget that is not a GtkWindow are left as they are.
    if (!window || window == CM_WINDOWLESS || !GTK_IS_WINDOW(window)) return;
    gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
    // One handler a window: the menu's is bound again to each form it is lent to.
    if (g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(keep_focus_ring),
                              nullptr) == 0)
        g_signal_connect(window, "notify::focus-visible", G_CALLBACK(keep_focus_ring), nullptr);
}

// Steps of binding shared by the intrinsic and the built-in windows: create or bind, then tie
// the CM to its parent window and to the application.
ControlMatrix_t *attach(GlobalData_t *gd, std::uintptr_t handle, GtkWidget *window)
{
    // A window that arrives while some CM is unbound goes to the chain's last CM, which
    // cset_new_find requires to be windowless. Otherwise, and always for a null window, a new CM
    // is appended at the chain's end.
    ControlMatrix_t *cm =
        window && has_unbound_cm(gd) ? cset_new_find(gd, window, handle) : cset_new(gd, window, handle);
    ControlMatrix_t *prior = cm->prior;
    // The older CM keeps the field that raised the event as its return focus, the value
    // cset_st_get_int reports for CM_RET_FOCUS.
    if (prior) prior->return_focus = prior->event_index;
    if (gd->log_level_lumbas > 0) mlog(0, "Do icattach_window: Window = %lX; CM = %lX", hex(window), hex(cm));
    // A new window over a real older window becomes its modal transient, so it stays above it and
    // takes the input while open.
    if (window && prior && prior->window && prior->window != CM_WINDOWLESS) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(prior->window));
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    }
    // The window the CM resolves to must be the one just passed; for a null window both are null
    // and the check passes.
    GtkWidget *own = cget_window_for_cm(gd, cm);
    if (own == CM_WINDOWLESS) Abort("Control Matrix not found");
    if (own != window) {
        ControlMatrix_t *holder = cget_cm_for_window(gd, window, 0);
        Abort("Too many windows open. Attempting to add window %lX index %d when prior window %lX index %d exists "
              "with same Control Matrix.",
              hex(window), cm_chain_position(holder), hex(own), cm_chain_position(cm));
    }
    // Only the first CM records its window's top child; cm_owning matches widgets whose parent is
    // this container.
    if (window && !prior && !cm->child_container) cm->child_container = gtk_window_get_child(GTK_WINDOW(window));
    Application_t *ap = FindApplication(Program_name);
    // Only the first window bound for the program becomes its application's owner; later attaches
    // leave it.
    if (ap && !ap->owner_window) ap->owner_window = window ? window : cm->window;
    // Last, the older form shows the wait cursor at once: the main loop turns for it, and what it
    // handles then may destroy either window and free its CM, so the binding is complete before.
    if (prior) {
        // busy is cleared first because ccursor_set_busy returns at once on a busy CM; with it
        // cleared the older window gets the wait cursor and one main-loop turn.
        prior->busy = 0;
        ccursor_set_busy(prior, 0);
    }
    return cm;
}

void refuse_attached(GlobalData_t *gd, GtkWidget *window)
{
    // A window already held by some CM aborts; a null window is never refused.
    if (window && cmat_window_exists_in_cm(gd, window))
        Abort("Attempting to attach a window %lX when the window is already attached to a Control Matrix", hex(window));
}

// The application area and monitor of a new CM: its parent's, or the launch values.
template <class From> void inherit_area(ControlMatrix_t *cm, const From &from)
{
    // From is the parent CM or the GlobalData_t of the launch, which both carry these members.
    cm->oae_app_x = from.oae_app_x;
    cm->oae_app_y = from.oae_app_y;
    cm->oae_app_width = from.oae_app_width;
    cm->oae_app_height = from.oae_app_height;
    cm->monitor = from.monitor;
    cm->monitor_width = from.monitor_width;
    cm->monitor_height = from.monitor_height;
}

void free_invocations(ControlMatrix_t *cm)
{
    // Pops the invocation stack from its top down, freeing each record's strings before the record
    // itself.
    while (Invocation_t *inv = cm->invoke_stack) {
        cm->invoke_stack = inv->prior;
        g_free(inv->routine_name);
        g_free(inv->ip_text);
        g_free(inv->ip_decimal);
        g_free(inv);
    }
}

void free_rows(ControlMatrix_t *cm)
{
    // Rows are numbered 1 to field_count; each row owns only its name, then the array goes and the
    // counts return to 0.
    for (int i = 1; i <= cm->field_count; ++i) g_free(cm_field(cm, i).name);
    g_free(cm->field);
    cm->field = nullptr;
    cm->field_count = cm->field_capacity = 0;
}

}  // namespace

// ---- Creation and binding -------------------------------------------------------------------------

ControlMatrix_t *cset_new(GlobalData_t *gd, GtkWidget *window, std::uintptr_t handle)
{
    // g_new0 zeroes the block, so links, counts and flags not set below start at 0.
    auto *cm = g_new0(ControlMatrix_t, 1);
    // A nonzero handle is accepted only when it equals the address just allocated; otherwise the
    // block is freed before the abort.
    if (handle && handle != reinterpret_cast<std::uintptr_t>(cm)) {
        g_free(cm);
        Abort("Invalid numeric Control Matrix pointer passed to icattach_window");
    }
    Interp_t *interp = current_application && current_application->app ? current_application->app->interp : nullptr;
    // The CM must record the current application's interpreter; with no current application, any
    // nonzero Minterp aborts.
    if (Minterp != interp) {
        g_free(cm);
        Abort("Attempt to record cm->Minterp as %lX when current_application->app->app_interp is %lX", hex(Minterp),
              hex(interp));
    }
    // Appends at the tail: a CM after another takes its area, monitor and soft-key event, while
    // the first takes the launch values from gd.
    ControlMatrix_t *prior = gd->last_cm;
    cm->prior = prior;
    if (prior) {
        prior->next = cm;
        inherit_area(cm, *prior);
        cm->softkey_event = prior->softkey_event;
    } else {
        gd->first_cm = cm;
        inherit_area(cm, *gd);
    }
    gd->last_cm = cm;
    cm->window = window;
    show_focus(window);
    cm->type = CM_WT_WINDOW;
    cm->Minterp = Minterp;
    // -1 marks no semaphore and no pipe, since 0 can be a valid key or descriptor.
    cm->sem_id = cm->sem_key = cm->pipe_read_fd = cm->pipe_write_fd = -1;
    // A new CM starts busy; ccursor_set_standard on a real window, or a later attach, clears it.
    cm->busy = 1;
    cm->user_edit_watch = 1;
    return cm;
}

ControlMatrix_t *cset_new_find(GlobalData_t *gd, GtkWidget *window, std::uintptr_t handle)
{
    ControlMatrix_t *cm = gd->last_cm;
    // Binds the newest CM, which must exist, still have no window and, for a nonzero handle, be at
    // that very address.
    if (!cm) Abort("Control Matrix not found when attempting to update it");
    if (cm->window) Abort("Unexpected pre-existing window id encountered when attempting to update it");
    if (handle && handle != reinterpret_cast<std::uintptr_t>(cm))
        Abort("Invalid numeric Control Matrix pointer passed to icattach_window");
    cm->window = window;
    show_focus(window);
    return cm;
}

ControlMatrix_t *cattach_window1(const Stack *entry, GtkWidget *window, int)
{
    refuse_attached(global_data, window);
    // The handle must be a real stack entry with a number present, or the run aborts.
    if (entry->s_t != real || !entry->s_c.C_N) Abort("The Control Matrix must be defined as a numeric");
    return attach(global_data, static_cast<std::uintptr_t>(entry_value(entry)), window);
}

// ---- Handle check and lookups -----------------------------------------------------------------------

ControlMatrix_t *cutil_get_cm(GlobalData_t *gd, const Stack *entry)
{
    if (entry->s_t != real || !entry->s_c.C_N) assertion_failed(__FILE__, __LINE__, "stk->s_t == real");
    const auto value = static_cast<std::uintptr_t>(entry_value(entry));
    // A zero handle means no CM and returns nullptr instead of aborting.
    if (!value) return nullptr;
    // A handle is taken only when it is the address of a CM still in the chain; a freed or foreign
    // value aborts and is never used as a pointer.
    for (ControlMatrix_t *cm = gd->first_cm; cm; cm = cm->next)
        if (reinterpret_cast<std::uintptr_t>(cm) == value) return cm;
    Abort("Invalid Control Matrix pointer; The Control Matrix has possibly been deleted.");
}

ControlMatrix_t *cget_cm_for_window(GlobalData_t *gd, const GtkWidget *window, int must_exist)
{
    // The first CM whose window matches wins; a null window therefore finds the first unbound CM.
    for (ControlMatrix_t *cm = gd->first_cm; cm; cm = cm->next)
        if (cm->window == window) return cm;
    if (must_exist) Abort("Widget not found in the Process Control Matrix (k)");
    return nullptr;
}

int cmat_window_exists_in_cm(GlobalData_t *gd, const GtkWidget *window)
{
    return cget_cm_for_window(gd, window, 0) ? 1 : 0;
}

GtkWidget *cget_window_for_cm(GlobalData_t *, const ControlMatrix_t *cm)
{
    // A windowless CM resolves to the window of the next CM, which must exist.
    if (cm->window != CM_WINDOWLESS) return cm->window;
    PROGRAM_ASSERT(cm->next);
    return cm->next->window;
}

namespace {

ControlMatrix_t *cm_owning(GlobalData_t *gd, GtkWidget *widget)
{
    // A widget belongs to a CM when it or its parent is the CM's window, its parent is the child
    // container, it is the extra widget, or cmat_cmp_widget matches it to a row's entry.
    // Windowless CMs match only through their rows.
    GtkWidget *parent = cmat_widget_get_parent(widget);
    for (ControlMatrix_t *cm = gd->first_cm; cm; cm = cm->next) {
        if (cm->window != CM_WINDOWLESS) {
            if (widget == cm->window || parent == cm->window) return cm;
            if (parent && parent == cm->child_container) return cm;
            if (widget == cm->extra_widget) return cm;
        }
        for (int i = 1; i <= cm->field_count; ++i)
            if (cmat_cmp_widget(cm_field(cm, i).entry, widget, parent)) return cm;
    }
    return nullptr;
}

}  // namespace

ControlMatrix_t *cget_cm_for_widget(GlobalData_t *gd, GtkWidget *widget)
{
    // A box nested deeper in a form (a row inside the content box, a box in a grid cell) belongs
    // to the form its nearest enclosing known container belongs to.
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w))
        if (ControlMatrix_t *cm = cm_owning(gd, w)) return cm;
    // Reached only when no widget from the one given up to its top-level matched any CM.
    Abort("Widget %lX not found in the Control Matrix (n)", hex(widget));
}

void cutil_destroy_widget(GtkWidget *widget)
{
    GtkWidget *window = gtk_widget_get_ancestor(widget, GTK_TYPE_WINDOW);
    // The widget's window must have a CM, or the run aborts.
    ControlMatrix_t *cm = cget_cm_for_window(global_data, window, 1);
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, widget, 0);
    const bool logging = global_data->log_level_lumbas > 2;
    if (logging) mlog(3, "igtable_delete_row index %d , widget %p", index, static_cast<void *>(widget));
    // An index below 1 means the widget is no row's entry, and nothing is removed.
    if (index < 1) return;
    cremove_ind(cm, index, index);
    if (logging) mlog(3, "igtable_delete_row cutil_destroy_widget Remove index %d from the Control Matrix", index);
}

GtkWidget *cget_window_for_widget(void *entry)
{
    GtkWidget *widget = cget_widget_for_widget(entry);
    // A null widget from cget_widget_for_widget gives a null window.
    return widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_WINDOW) : nullptr;
}

ControlMatrix_t *cutil_get_last_cm(GlobalData_t *gd) { return gd->last_cm; }

ControlMatrix_t *cutil_get_last_real_cm()
{
    // Walks from newest to oldest past closing CMs; when all are closing, first_cm is returned,
    // which may itself be closing or null.
    for (ControlMatrix_t *cm = global_data->last_cm; cm; cm = cm->prior)
        if (!cm->closing) return cm;
    return global_data->first_cm;
}

int cutil_count_next_real_cm(const ControlMatrix_t *cm)
{
    int n = 0;
    // Counts only the CMs after cm that are not closing; cm itself is not counted.
    for (const ControlMatrix_t *c = cm->next; c; c = c->next)
        if (!c->closing) ++n;
    return n;
}

int cm_chain_position(const ControlMatrix_t *cm)
{
    // Positions count from 1; a CM not in the chain, such as a null holder in attach's message,
    // gives 0.
    int n = 1;
    for (const ControlMatrix_t *c = global_data->first_cm; c; c = c->next, ++n)
        if (c == cm) return n;
    return 0;
}

GtkWindow *cm_real_window(const ControlMatrix_t *cm)
{
    // A null CM or a window value not above 1000 gives nullptr; otherwise the GtkWindow enclosing
    // the window widget.
    if (!cm || reinterpret_cast<std::intptr_t>(cm->window) <= 1000) return nullptr;
    GtkWidget *w = gtk_widget_get_ancestor(cm->window, GTK_TYPE_WINDOW);
    return w ? GTK_WINDOW(w) : nullptr;
}

// Windows mode needs a foreground run and an initialised GTK both.
bool cm_windows_mode() { return !Back_ground && gtk_is_initialized(); }

// ---- State elements ---------------------------------------------------------------------------------------

int cset_st_get_int(const ControlMatrix_t *cm, int element)
{
    // Five elements can be read; any other in range aborts in the switch.
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (e): %d", element);
    switch (element) {
    case CM_PROG_MODE: return cm->program_mode;
    case CM_ANYCHANGE: return cm->anychange;
    case CM_MODIFIED: return cm->modified;
    case CM_CUR_FOCUS: return cm->current_focus;
    case CM_RET_FOCUS: return cm->return_focus;
    default: Abort("Unexpected element %d of cset_st_get_int", element);
    }
}

void cset_st_put_int(ControlMatrix_t *cm, int element, int value)
{
    // Four elements can be written: CM_RET_FOCUS can be read but not put here.
    if (element < 1 || element > CM_MAX) Abort("Index into Control Matrix out of range (f): %d", element);
    switch (element) {
    case CM_PROG_MODE: cm->program_mode = value; break;
    case CM_ANYCHANGE: cm->anychange = value; break;
    case CM_MODIFIED: cm->modified = value; break;
    case CM_CUR_FOCUS: cm->current_focus = value; break;
    default: Abort("Unexpected element %d of cset_st_put_int", element);
    }
}

// ---- Cursors ------------------------------------------------------------------------------------------------

void ccursor_set_busy(ControlMatrix_t *cm, int key)
{
    // A null or already busy CM is left alone, so nested calls do not stack; the flag is set even
    // when there is no real window.
    if (!cm || cm->busy) return;
    cm->busy = 1;
    GtkWindow *window = cm_real_window(cm);
    if (!window) return;
    gtk_widget_set_cursor_from_name(GTK_WIDGET(window), "wait");
    // For Control or Alt alone the cursor changes without a main-loop turn; any other key turns
    // the loop once so the wait cursor shows before the work.
    if (key == GDK_KEY_Control_L || key == GDK_KEY_Control_R || key == GDK_KEY_Alt_L || key == GDK_KEY_Alt_R) return;
    igtk_main_iteration();
}

void ccursor_set_standard(ControlMatrix_t *cm)
{
    GtkWindow *window = cm_real_window(cm);
    if (!window) return;
    // busy is cleared only for a CM with a real window; a windowless CM stays busy.
    cm->busy = 0;
    gtk_widget_set_cursor_from_name(GTK_WIDGET(window), "default");
}

void ccursor_set_inactive(ControlMatrix_t *cm)
{
    GtkWindow *window = cm_real_window(cm);
    if (!window) return;
    // The not-allowed cursor leaves busy unchanged and turns the main loop once.
    gtk_widget_set_cursor_from_name(GTK_WIDGET(window), "not-allowed");
    igtk_main_iteration();
}

void ccallbacks_change_cursor()
{
    // The newest CM gets the standard cursor and every older one the not-allowed cursor.
    for (ControlMatrix_t *cm = global_data->first_cm; cm; cm = cm->next)
        if (cm == global_data->last_cm)
            ccursor_set_standard(cm);
        else
            ccursor_set_inactive(cm);
}

// ---- Free road ------------------------------------------------------------------------------------------------

void cmat_free_window(GtkWidget *window, const char *program)
{
    char *saved = Program_name;
    // The free runs under the given program name, and the saved name comes back afterwards.
    Program_name = const_cast<char *>(program);
    // A window that no CM holds frees nothing.
    if (ControlMatrix_t *cm = cget_cm_for_window(global_data, window, 0)) cmat_free_window_cm(cm);
    Program_name = saved;
}

void cmat_free_window_cm(ControlMatrix_t *cm)
{
    GtkWindow *newer = cm_real_window(cm->next);
    GtkWindow *older = cm_real_window(cm->prior);
    // Before unlinking, a real newer window is made transient for the real older one, unless the
    // older is a menu, so ownership skips the window that goes.
    if (newer && older && cm->prior->type != CM_WT_MENU) gtk_window_set_transient_for(newer, older);
    if (cm->window && cm->window != CM_WINDOWLESS) cm_resources().delete_softkeys(cm->window);
    cmat_free_cm(cm);
}

void cmat_free_cm(ControlMatrix_t *cm)
{
    GlobalData_t *gd = global_data;
    // A last CM whose older CM is windowless aborts instead of being unlinked.
    if (cm->prior && !cm->next && cm->prior->window == CM_WINDOWLESS) Abort("Unexpected return to Menu");
    if (cm->next) cm->next->prior = cm->prior;
    if (cm->prior) cm->prior->next = cm->next;
    if (gd->first_cm == cm) gd->first_cm = cm->next;
    if (gd->last_cm == cm) gd->last_cm = cm->prior;
    cm->next = cm->prior = nullptr;
    if (gd->presented_cm == cm) gd->presented_cm = nullptr;
    // A CM with a running external job is unlinked but not freed: it waits on the deferred list
    // until cmat_free_deferred or cmat_free_all frees it.
    if (cm->external_job) {
        // Its external program still runs and will report to it: it waits on a list of its own.
        cm->external_job = nullptr;
        cm->deferred_next = gd->deferred_cms;
        gd->deferred_cms = cm;
        return;
    }
    cmatrix_free(cm);
}

int cmat_free_deferred(ControlMatrix_t *cm)
{
    // Walking the links themselves unlinks the match without a previous pointer; 1 means found and
    // freed, 0 that cm was not on the list.
    for (ControlMatrix_t **link = &global_data->deferred_cms; *link; link = &(*link)->deferred_next)
        if (*link == cm) {
            *link = cm->deferred_next;
            cmatrix_free(cm);
            return 1;
        }
    return 0;
}

void cmatrix_free(ControlMatrix_t *cm)
{
    // Everything the CM owns goes before the CM: attachments, soft keys, function keys, window
    // data, print handles, IPC, colour tables, scrolled windows, invocations, rows, strings.
    cattach_free_all(cm);
    // The soft-key records of its window go too, however the CM goes (its window destroyed, or the
    // run's end): none may outlive the buttons it names.
    if (cm->window && cm->window != CM_WINDOWLESS) cm_resources().delete_softkeys(cm->window);
    cfunctionkey_delete(cm);
    // Window data of any type but a note goes through its kind's free_data; a kind without one
    // aborts.
    if (cm->window_data && cm->type != CM_WT_NOTE) {
        const WindowKindHooks &kind = window_kind(cm->type);
        if (!kind.free_data) Abort("Window type %d not available", cm->type);
        kind.free_data(cm);
        cm->window_data = nullptr;
    }
    cm_resources().free_print_handles(cm);
    cipc_release(cm);
    cm_resources().free_colour_tables(cm);
    while (ScrolledWindow_t *s = cm->scrolled_windows) {
        cm->scrolled_windows = s->next;
        g_free(s);
    }
    free_invocations(cm);
    free_rows(cm);
    g_free(cm->app_name);
    g_free(cm->post_text);
    g_free(cm);
}

void cmat_free_all()
{
    GlobalData_t *gd = global_data;
    if (!gd) return;
    while (gd->first_cm) cmat_free_cm(gd->first_cm);
    while (ControlMatrix_t *cm = gd->deferred_cms) {
        gd->deferred_cms = cm->deferred_next;
        cmatrix_free(cm);
    }
    gd->first_cm = gd->last_cm = nullptr;
    gd->presented_cm = nullptr;
}
