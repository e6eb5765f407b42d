// Steps the key, Enter and closing handlers share (see cevent_steps.h).
#include "cevent_steps.h"

#include <cstring>

#include "cfield.h"
#include "cinvoke.h"
#include "cmatrix.h"
#include "handles.h"
#include "hooks.h"
#include "message.h"
#include "run_time.h"

namespace events {

// Rname is restored when the guard ends, so nested guards unwind last-in, first-out.
RoutineName::RoutineName(const char *name) : saved(Rname) { Rname = name; }
RoutineName::~RoutineName() { Rname = saved; }

ControlMatrix_t *cm_of(GlobalData_t *gd, GtkWidget *widget, bool must_exist)
{
    // A null widget, or one outside any window, gives nullptr, and the run ends only when
    // must_exist is set.
    GtkWidget *window = widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_WINDOW) : nullptr;
    ControlMatrix_t *cm = window ? cget_cm_for_window(gd, window, 0) : nullptr;
    if (!cm && must_exist) Abort("No Control Matrix found for the window of the key");
    return cm;
}

int field_of(ControlMatrix_t *cm, GtkWidget *widget)
{
    if (!widget) return 0;
    // The lookup does not require a match; any index below 1 becomes 0.
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, widget, 0);
    return index >= 1 ? index : 0;
}

Ran run(ControlMatrix_t *cm, int code, int *index, bool close, bool must_exist, const char *variable)
{
    Ran ran;
    // The routine's answer becomes ran.answer, and the closing state is written through the
    // pointer into ran.closing.
    ran.answer = cinvoke_routine({.cm = cm,
                                  .code = code,
                                  .index = index,
                                  .variable = variable,
                                  .must_exist = must_exist ? 1 : 0,
                                  .closing = &ran.closing,
                                  .close_processing = close ? 1 : 0});
    return ran;
}

Ran run_pre_no_close(ControlMatrix_t *cm, int *index, const char *message)
{
    const Ran ran = run(cm, AC_PRE_FOCUS, index, false);
    if (ran.closing) Abort("%s", message);
    return ran;
}

// g_strlcpy cuts the name to fit CM_EVENT_NAME and always ends it with a terminator.
void set_event_name(ControlMatrix_t *cm, const char *name) { g_strlcpy(cm->event_name, name, CM_EVENT_NAME); }

void banner(GlobalData_t *gd, const char *line)
{
    if (gd->log_level_lumbas < 0) return;
    static const char row[] = "====================================================";
    mlog(0, "%s", row);
    mlog(0, "%s", line);
    mlog(0, "%s", row);
}

// question answers with the button's position, so 0 is the first button, "_Yes".
bool discard_changes() { return window_hooks().question("Do you want to discard your changes?", "_Yes", "_No") == 0; }

void blank_add_change(ControlMatrix_t *cm)
{
    const int at = cset_cm_get_index(cm, CM_NAME, "AddChange", 0);
    // A form with no "AddChange" field is left alone.
    if (at < 1) return;
    void *entry = cm_field(cm, at).entry;
    const int kind = entry ? handle_kind(entry) : -1;
    // Only handles of kind 0 or CM_FIELD_TYPE_GLABEL give a label; any other kind aborts, and the
    // blank is written only in windows mode.
    GtkWidget *label = kind == 0 || kind == CM_FIELD_TYPE_GLABEL ? cget_label_for_widget(entry) : nullptr;
    if (!label || !GTK_IS_LABEL(label))
        Abort("No pointer for the AddChange field field recorded in the Control Matrix");
    if (cm_windows_mode()) gtk_label_set_text(GTK_LABEL(label), " ");
}

int type_of(ControlMatrix_t *cm, int index)
{
    // An index outside 1..field_count gives 0 rather than reading a row.
    return index >= 1 && index <= cm->field_count ? cm_field(cm, index).type : 0;
}

}  // namespace events
