// The check box field: IGCHECKBOX_NEW, IGCHECKBOX_SET and IGCHECKBOX_GET, the toggled handler that
// runs Change_Content with the new state (blocking itself, so that a routine that sets the box
// does not run again), clearing and flipping for the forms engine, and the kind's rows.
#include "gcheckbox.h"

#include <string>

#include "cases.h"
#include "ccallback.h"
#include "cfield.h"
#include "cinvoke.h"
#include "cmatrix.h"
#include "cnext.h"
#include "gmisc.h"
#include "gwidget.h"
#include "handles.h"
#include "kinds.h"
#include "message.h"

namespace {

using intr::arg;

checkbox_data *checkbox_of(const void *record) { return static_cast<checkbox_data *>(const_cast<void *>(record)); }

// A field's check box record: the entry must hold a record, and that of a check box.
checkbox_data *checked_record(void *entry, int line)
{
    // A null entry is treated as kind -1, so it takes the same abort as a record whose kind is
    // zero or less.
    const int kind = entry ? handle_kind(entry) : -1;
    if (kind <= 0) Abort("Pointer to Check box not found in Entry field of Control Matrix");
    // A record of another kind fails as an assertion, reported at the caller's line, which each
    // caller passes as __LINE__.
    if (kind != CM_FIELD_TYPE_GCHECKBOX)
        assertion_failed(__FILE__, line, "checkbox_data->type == CM_FIELD_TYPE_GCHECKBOX");
    return checkbox_of(entry);
}

// Declared ahead because block_toggled finds the handler by this function's address.
void on_toggled(GtkCheckButton *button, gpointer gd);

// Blocks (or unblocks) the toggled handler on the button.
void block_toggled(GtkWidget *button, bool blocked)
{
    // Matching on the function alone blocks or unblocks every on_toggled handler on the button,
    // whatever data it was connected with.
    const auto mask = G_SIGNAL_MATCH_FUNC;
    const auto func = reinterpret_cast<gpointer>(on_toggled);
    if (blocked)
        g_signal_handlers_block_matched(button, mask, 0, 0, nullptr, func, nullptr);
    else
        g_signal_handlers_unblock_matched(button, mask, 0, 0, nullptr, func, nullptr);
}

// With run_change false the state is set silently: the handler is blocked around the set, so
// Change_Content does not run; with true the toggled handler runs as for a click.
void set_state(checkbox_data *r, bool active, bool run_change)
{
    if (!run_change) block_toggled(r->check, true);
    gtk_check_button_set_active(GTK_CHECK_BUTTON(r->check), active);
    if (!run_change) block_toggled(r->check, false);
}

// The toggled handler's work: the edit step, then Change_Content with IP the new state.
void toggled(GtkCheckButton *button, GlobalData_t *gd)
{
    const RoutineName name("gcheckbox_toggled");
    auto *widget = GTK_WIDGET(button);
    ControlMatrix_t *cm = cget_cm_for_window(gd, gtk_widget_get_ancestor(widget, GTK_TYPE_WINDOW), 1);
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, widget, 1);
    // The edit step runs first, as if Space had been pressed on the field with no modifiers.
    ccallback_do_edit(cm, index, cset_cm_get_int(cm, CM_TYPE, index), GdkModifierType(0), GDK_KEY_space);
    const int mode = cm->program_mode;
    // The routine may move the focus by writing a new index through moved; closing reports whether
    // it asked to close the window.
    int moved = index, closing = 0;
    const int answer = cinvoke_routine({.cm = cm,
                                        .code = AC_CHANGE_CONTENT,
                                        .index = &moved,
                                        .gd = gd,
                                        .variable = "IP",
                                        .value = gtk_check_button_get_active(button) ? 1 : 0,
                                        .closing = &closing});
    if (closing || cm->closing)
        Abort("Not permitted to exit window from a function attached with the Change_Content Action Code");
    // If the routine left the focus on this field, the work ends here; only a move reaches the
    // window checks and the focus change below.
    if (moved == index) return;
    if (cutil_count_next_real_cm(cm) > 0)
        Abort("Not permitted to create a window from a function attached with the Change_Content Action Code and also "
              "change focus");
    // The focus moves as Return would move it, using the routine's answer and the program mode
    // saved before the routine ran.
    ccallback_set_focus_next_field(cm, index, answer, mode, 0, GDK_KEY_Return, 0);
    // After the move, more than one new window beyond this one is refused.
    if (cutil_count_next_real_cm(cm) > 1)
        Abort("Unexpected grandchild window in gcheckbox_toggled; Please inform Oska of your keystrokes that produce "
              "this scenario");
}

void on_toggled(GtkCheckButton *button, gpointer gd)
{
    // The handler blocks itself for the whole callback, so a routine that sets this same box does
    // not run Change_Content again; it is unblocked afterwards.
    block_toggled(GTK_WIDGET(button), true);
    forms_callback([&] { toggled(button, static_cast<GlobalData_t *>(gd)); });
    block_toggled(GTK_WIDGET(button), false);
}

// The field an intrinsic's first two arguments name: its check box record.
checkbox_data *field_record(int nargs, int last)
{
    // The first two intrinsic arguments name the control matrix and the field's index in it.
    const auto [cm, index] = gfield_argument(nargs, last, "No Process Control Matrix found");
    return checked_record(cset_cm_get_ptr(cm, CM_ENTRY_PTR, index), __LINE__);
}

// ---- The rows of the check box kind -----------------------------------------------------------------------

int owns_checkbox(const void *record, const GtkWidget *widget)
{
    // A widget belongs to the record if it is the check button or its outer widget; a null widget
    // never does.
    return widget && (widget == checkbox_of(record)->check || widget == checkbox_of(record)->outer);
}
GtkWidget *check_of(const void *record) { return checkbox_of(record)->check; }
GtkWidget *packed_checkbox(const void *record)
{
    const checkbox_data *r = checkbox_of(record);
    // The outer widget is packed when the record has one, the button otherwise.
    return r->outer ? r->outer : r->check;
}
void set_sensitive_checkbox(ControlMatrix_t *, int, void *record, int sensitive, int)
{
    gtk_widget_set_sensitive(checkbox_of(record)->check, sensitive != 0);
}
void destroy_checkbox(void *record) { oska_widget_destroy(checkbox_of(record)->check); }
void set_name_checkbox(void *record, const char *name)
{
    const checkbox_data *r = checkbox_of(record);
    // Both widgets get the name, so a style or lookup by name reaches whichever one is packed.
    if (r->outer) gtk_widget_set_name(r->outer, name);
    gtk_widget_set_name(r->check, name);
}

// The value is the integer IP, 1 when checked and 0 when not, with no text; ip_given marks IP as
// supplied.
char *value_checkbox(ControlMatrix_t *, int, void *entry, int *ip_int, char **, int *ip_given)
{
    *ip_int = gtk_check_button_get_active(GTK_CHECK_BUTTON(checked_record(entry, __LINE__)->check)) ? 1 : 0;
    *ip_given = 1;
    return nullptr;
}
// Every state of a check box is a valid value, so validation always passes.
int validate_checkbox(ControlMatrix_t *, int, void *) { return 1; }
// A check box needs no change before, after or on setting up its display.
void no_display_change(ControlMatrix_t *, int, void *) {}
GtkWidget *focus_checkbox(ControlMatrix_t *, int, void *entry) { return checkbox_of(entry)->check; }
void clear_checkbox(ControlMatrix_t *, int, void *entry) { gcheckbox_clear(entry); }

}  // namespace

// Clearing unchecks the box silently, without running Change_Content.
void gcheckbox_clear(void *record) { set_state(checked_record(record, __LINE__), false, false); }

void gcheckbox_toggle(ControlMatrix_t *cm, int index)
{
    checkbox_data *r = checked_record(cset_cm_get_ptr(cm, CM_ENTRY_PTR, index), __LINE__);
    // A toggle from the engine runs the toggled handler, and with it Change_Content, as a click
    // would.
    set_state(r, !gtk_check_button_get_active(GTK_CHECK_BUTTON(r->check)), true);
}

void igcheckbox_new(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    if (nargs != 2 && nargs != 3) Abort("Unexpected number of parameters %d", nargs);
    mlog(2, "Do gcheckbox_new");
    if (!cutil_get_cm(global_data, &arg(nargs, last, 0))) Abort("No Process Control Matrix found");
    // The optional third argument must be exactly 0 or 1; a value such as 2 aborts.
    const int background = nargs == 3 ? intr::integer(arg(nargs, last, 2)) : 0;
    if (background != 0 && background != 1)
        Abort("Invalid background colour flag %d; Must be true or false", background);
    // The record is made with the size of checkbox_data; making one twice for the same index
    // aborts with the message given.
    const FieldRecord made = gfield_make_record(nargs, last, CM_FIELD_TYPE_GCHECKBOX, AC_CHECKBOX_SETUP,
                                                sizeof(checkbox_data), "No Process Control Matrix found",
                                                "An attempt was made to create a check box twice for Index %d");
    checkbox_data *r = checkbox_of(made.record);
    r->check = gtk_check_button_new();
    // With the background flag the outer widget is the button itself, so packing and naming both
    // use the same widget.
    if (background) r->outer = r->check;
    gfield_connect(r->check, "gcheckbox-button", "gcheckbox");
    g_signal_connect(r->check, "toggled", G_CALLBACK(on_toggled), global_data);
    oska_widget_show(r->check);
    gwidget_give_record(result, r);
}

void igcheckbox_set(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 3) Abort("Unexpected number of parameters %d", nargs);
    checkbox_data *r = field_record(nargs, last);
    // Any nonzero argument counts as checked, so 5 sets the state to 1.
    const int state = intr::integer(arg(nargs, last, 2)) != 0 ? 1 : 0;
    mlog(2, "gcheckbox_set: State = %d", state);
    // A program's set is silent: Change_Content does not run.
    set_state(r, state != 0, false);
}

void igcheckbox_get(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    if (nargs != 2) Abort("Unexpected number of parameters %d", nargs);
    const int state = gtk_check_button_get_active(GTK_CHECK_BUTTON(field_record(nargs, last)->check)) ? 1 : 0;
    mlog(2, "gcheckbox_get: State = %d", state);
    intr::set_number(result, state);
}

// Registers the check box kind's rows, tying its record, engine behaviour and intrinsic hooks to
// CM_FIELD_TYPE_GCHECKBOX.
void gcheckbox_register_kind()
{
    // clang-format off
    register_field_kind({
        .kind = CM_FIELD_TYPE_GCHECKBOX,
        .type = WIDGET_CHECKBOX,
        .record = {.owns = owns_checkbox, .principal = check_of, .set_sensitive = set_sensitive_checkbox},
        .behaviour = {
            .value = value_checkbox,
            .validate = validate_checkbox,
            .pre_display = no_display_change,
            .post_display = no_display_change,
            .display_init = no_display_change,
            .focus_widget = focus_checkbox,
            .clear = clear_checkbox,
            // A click, or Shift-Back-Tab, onto the box flips it.
            .toggle = [](ControlMatrix_t *cm, int index, guint, int, GtkWidget *) { gcheckbox_toggle(cm, index); },
        },
        .intrinsics = {
            .packed = packed_checkbox,
            .tooltip = check_of,
            .destroy = destroy_checkbox,
            .set_name = set_name_checkbox,
        },
    });
    // clang-format on
}
