// Showing, hiding, field text, window titles and tooltips. A field part is its prompt (element
// 3), entry (4) or description (5), or (element 0, "all") the container of its prompt; a part
// holds a widget or a field record, which stands for one of its widgets.
#include "gprint.h"

#include <cstring>
#include <string>

#include "cases.h"
#include "cattach.h"
#include "cfield.h"
#include "cmatrix.h"
#include "gmisc.h"
#include "gwidget.h"
#include "handles.h"
#include "kinds.h"
#include "maths.h"
#include "message.h"
#include "run_time.h"
#include "text_escape.h"

namespace {

using intr::arg;

// Element 0 of a field row, the container of its prompt; part_of gives it for "all" only where the
// caller accepts that name.
constexpr int ALL = 0;

// A program text as given, without its trailing spaces.
std::string stripped(std::string_view text)
{
    std::string s(text);
    gprint_strip(s.data());
    // gprint_strip only writes a terminator, so the string is cut to it: "ab  " becomes "ab" of
    // size 2. A text holding a NUL is cut at that NUL too.
    s.resize(std::strlen(s.c_str()));
    return s;
}

// The element number a part name stands for; -1 for a name not accepted.
int part_of(const std::string &name, bool all_accepted)
{
    // Names are compared exactly after trailing spaces are stripped, so "entry  " matches but
    // "Entry" or " entry" does not.
    if (name == "prompt") return CM_LABEL_PTR;
    if (name == "entry") return CM_ENTRY_PTR;
    if (name == "des") return CM_DES_PTR;
    if (name == "all" && all_accepted) return ALL;
    return -1;
}

// The field an argument names: its index, or the row of that name.
int field_of(ControlMatrix_t *cm, const Stack &entry, const char *type_message)
{
    // A number is taken as the field index as it is, without a range check here; a text is looked
    // up in the CM_NAME column with its trailing spaces stripped.
    if (intr::is_number(entry)) return intr::integer(entry);
    if (intr::is_text(entry)) return cset_cm_get_index(cm, CM_NAME, stripped(intr::text(entry)), 1);
    Abort("%s", type_message);
}

// A part's element, a live widget or record; a part that holds nothing (or a widget gone since)
// ends the run.
void *element_of(ControlMatrix_t *cm, int element, int index, const std::string &part)
{
    void *e = cset_cm_get_ptr(cm, element, index);
    // A negative handle_kind marks a widget gone since, so the part is refused before it is cast
    // or used.
    if (!e || handle_kind(e) < 0) Abort("No widget found for field '%s', index %d", part.c_str(), index);
    return e;
}

// The field part the first three arguments (CM, part name, field) of the show, hide and print
// intrinsics name, checked in that order.
struct FieldPart {
    // The matrix from the first argument.
    ControlMatrix_t *cm;
    // The stripped part name, kept for the abort messages.
    std::string part;
    // The element number part_of gave, never negative once field_part returns.
    int element;
    // The field's row in the matrix.
    int index;
};
// A bad part name ends the run before the field argument is read; the message lists "all" only
// where the caller accepts it.
FieldPart field_part(int nargs, int last, const char *no_cm, bool all_accepted)
{
    FieldPart f;
    f.cm = cm_argument(nargs, last, 0, no_cm);
    f.part = stripped(intr::text(arg(nargs, last, 1)));
    f.element = part_of(f.part, all_accepted);
    if (f.element < 0) {
        if (all_accepted) Abort("Invalid widget type; Expecting 'all', 'prompt', 'entry' or 'des'");
        Abort("Invalid widget type; Expecting 'prompt', 'entry' or 'des'");
    }
    f.index = field_of(f.cm, arg(nargs, last, 2), "Invalid data type to third parameter");
    return f;
}

// What IGWSHOW and IGWHIDE act on: the part's widget, or a record's container.
GtkWidget *shown_part(int nargs, int last)
{
    if (nargs != 3) Abort("Invalid number of parameters");
    const FieldPart f = field_part(nargs, last, "No Process Control Matrix found", true);
    // "All" stands for the container of the prompt, so a field without a prompt label ends the run
    // even if its container slot is set.
    if (f.element == ALL && !cset_cm_get_ptr(f.cm, CM_LABEL_PTR, f.index)) Abort("Must have Prompt Label");
    // The "all" slot is read without element_of's liveness check; only a null pointer is refused,
    // on the next line.
    void *e = f.element == ALL ? cset_cm_get_ptr(f.cm, ALL, f.index) : element_of(f.cm, f.element, f.index, f.part);
    if (!e) Abort("No widget found for field '%s', index %d", f.part.c_str(), f.index);
    // A record (positive kind) is replaced by its container, so showing or hiding acts on all its
    // widgets together; a plain widget is used as it is.
    return handle_kind(e) > 0 ? cmat_widget_get_parent(e) : static_cast<GtkWidget *>(e);
}

// The widget a record stands for when text is written into it: labels and texts only.
GtkWidget *text_widget(void *record, bool labels_only)
{
    const int kind = handle_kind(record);
    // A label record is always accepted; a text record only when labels_only is false. igprint
    // passes false, so text records pass; igprint_not_escaped passes true, so a text record ends
    // the run there.
    if (kind != CM_FIELD_TYPE_GLABEL && (labels_only || kind != CM_FIELD_TYPE_GTEXT))
        Abort("Unexpected widget type encountered %d", kind);
    const FieldKindHooks &row = field_kind(kind);
    if (!row.text) kind_not_available(kind);
    // The kind's text hook gives the GTK widget the text is written into.
    return row.text(record);
}

// The display text of a number for a field whose format begins with n or m.
std::string numeric_text(ControlMatrix_t *cm, int element, int index, int type, const dec_t *value)
{
    // Numbers are accepted only for the entry part of an Input, Label or Text field, as the
    // CM_TYPE value passed in says.
    if (element != CM_ENTRY_PTR || (type != WIDGET_INPUT && type != WIDGET_LABEL && type != WIDGET_TEXT))
        Abort("Only permitted to provide a numeric parameter to igprint for a field of type Input or Label, and "
              "format n or m; Index = %d; Tab Sequence = %d",
              index, type);
    // Each of the three types has its own lookup of the record that holds the field's format.
    void *setup = type == WIDGET_INPUT   ? ginput_get_mintype(cm, index)
                  : type == WIDGET_LABEL ? glabel_get_type(cm, index)
                                         : gtext_get_mintype(cm, index);
    const int kind = handle_kind(setup);
    const FieldKindHooks &row = field_kind(kind);
    if (!row.format) kind_not_available(kind);
    const char *format = row.format(setup);
    // A missing format is refused like one not beginning with n or m.
    if (!format || (format[0] != 'n' && format[0] != 'm'))
        Abort("Only permitted to provide a numeric parameter to igprint for a field of type Input or Label, and "
              "format n or m; Index = %d; Tab Sequence = %d, Format = %s",
              index, type, format ? format : "");
    const std::string number = Convert_BCD(value);
    const int length = static_cast<int>(number.size());
    int width = type != WIDGET_LABEL && row.max_length ? row.max_length(setup) : 0;
    // Labels, and kinds whose max length is zero or missing, get a width from the digits: a number
    // of 9 characters gives 9 + 3 + 3 = 15.
    if (width == 0) width = length + length / 3 + 3;
    // The formatting is always done by the Input kind's hook, whatever the field's own type.
    const FieldKindHooks &input = field_kind(CM_FIELD_TYPE_GINPUT);
    if (!input.format_numeric) kind_not_available(CM_FIELD_TYPE_GINPUT);
    return input.format_numeric(number.c_str(), format, width);
}

}  // namespace

// Works in place and strips only spaces, not tabs; an empty or all-space text becomes empty, and
// the n > 0 test keeps the index from going below zero.
void gprint_strip(char *text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
}

// ---- Showing and hiding -----------------------------------------------------------------------------

void igwshow(int nargs, int last)
{
    FORMS_TRACE;
    // The part and every ancestor become visible, so a part inside a hidden box shows.
    oska_widget_show(shown_part(nargs, last));
}

void igwhide(int nargs, int last)
{
    FORMS_TRACE;
    GtkWidget *w = shown_part(nargs, last);
    // Only the part itself is hidden, not its ancestors; a widget already hidden is left alone.
    if (GTK_IS_WIDGET(w) && gtk_widget_get_visible(w)) gtk_widget_set_visible(w, FALSE);
}

void igwsimpleshow(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 1) Abort("Invalid number of parameters");
    const long value = intr::long_integer(arg(nargs, last, 0));
    const WidgetHandle h = gwidget_handle(value);
    // Unlike igdelete_widget, a zero or unknown handle ends the run here; a record shows its
    // container, as in igwshow.
    if (h.record)
        oska_widget_show(cmat_widget_get_parent(h.record));
    else if (h.widget)
        oska_widget_show(h.widget);
    else
        Abort("Invalid widget handle %lX", static_cast<unsigned long>(value));
}

void igshow(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 1) Abort("Invalid number of parameters to igshow");
    oska_widget_show(gwidget_arg_of(arg(nargs, last, 0), GTK_TYPE_WIDGET));
}

void ighide(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 1) Abort("Invalid number of parameters to ighide");
    // Hides only this widget; its parents keep their visibility.
    gtk_widget_set_visible(gwidget_arg_of(arg(nargs, last, 0), GTK_TYPE_WIDGET), FALSE);
}

// ---- Field text -------------------------------------------------------------------------------------------

void igprint(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 4) Abort("Invalid number of parameters to gprint");
    // "All" is not accepted: text is written into a single part.
    const auto [cm, part, element, index] = field_part(nargs, last, "Process Control Matrix not found", false);
    void *e = element_of(cm, element, index, part);
    // A positive kind marks a field record; anything else is a GTK widget.
    void *record = handle_kind(e) > 0 ? e : nullptr;
    GtkWidget *widget = record ? text_widget(record, false) : static_cast<GtkWidget *>(e);
    // The field's type decides both how a number is formatted and whether the entry is a date.
    const int type = cset_cm_get_int(cm, CM_TYPE, index);

    const Stack &value = arg(nargs, last, 3);
    std::string text;
    // A number is formatted by the field's n or m format; a text only loses its trailing spaces.
    if (intr::is_number(value))
        text = numeric_text(cm, element, index, type, intr::number(value));
    else if (intr::is_text(value))
        text = stripped(intr::text(value));
    else
        Abort("Invalid data type to fourth parameter");
    // The name may be missing, so an empty string is logged in its place.
    if (global_data->log_level_lumbas > 1) {
        const char *name = cset_cm_get_chr(cm, CM_NAME, index);
        mlog(2, "gprint: Type: '%s' Name: '%s' Text: '%s'", part.c_str(), name ? name : "", text.c_str());
    }
    const bool date_entry = element == CM_ENTRY_PTR && type == WIDGET_DATE;
    void *date = date_entry ? gdate_get_yr(cm, index) : nullptr;
    // The text of a date entry is first turned into its display form by the date kind, with the
    // field's year record.
    if (date_entry) {
        const FieldKindHooks &d = field_kind(CM_FIELD_TYPE_GDATE);
        if (!d.display_text) kind_not_available(CM_FIELD_TYPE_GDATE);
        text = d.display_text(date, text.c_str());
    }

    if (GTK_IS_ENTRY(widget) || GTK_IS_TEXT(widget)) {
        // For entries that are not dates, date is null and the Input kind writes the text.
        const int kind = date_entry ? CM_FIELD_TYPE_GDATE : CM_FIELD_TYPE_GINPUT;
        const FieldKindHooks &row = field_kind(kind);
        if (!row.write_text) kind_not_available(kind);
        row.write_text(date, widget, text.c_str());
    } else if (GTK_IS_TEXT_VIEW(widget)) {
        const FieldKindHooks &row = field_kind(CM_FIELD_TYPE_GTEXT);
        if (!row.write_text) kind_not_available(CM_FIELD_TYPE_GTEXT);
        row.write_text(record, widget, text.c_str());
    } else if (GTK_IS_BUTTON(widget)) {
        // A button's label is only made valid UTF-8; it is not cut to OSKA_SHOWN_TEXT_MAX like a
        // label's text. Widgets of any other type are left unchanged without an error.
        gtk_button_set_label(GTK_BUTTON(widget), valid_utf8(text).c_str());
    } else if (GTK_IS_LABEL(widget)) {
        // Shown literally: the mark-up characters are escaped.
        gtk_label_set_markup(GTK_LABEL(widget), fn_escape_string(oska_shown_text(valid_utf8(text), "label")).c_str());
    }
}

void igprint_not_escaped(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 4) Abort("Invalid number of parameters");
    const auto [cm, part, element, index] = field_part(nargs, last, "No Process Control Matrix found", false);
    const Stack &value = arg(nargs, last, 3);
    // The value's type is checked before the part's element is looked up.
    if (!intr::is_text(value)) Abort("Invalid data type to fourth parameter");
    void *e = element_of(cm, element, index, part);
    // Only label records are accepted here (labels_only set).
    GtkWidget *widget = handle_kind(e) > 0 ? text_widget(e, true) : static_cast<GtkWidget *>(e);
    const int type = cset_cm_get_int(cm, CM_TYPE, index);
    // Date and Input entries are refused before any text is written, since their text is not
    // written through their kind's hook here.
    if (element == CM_ENTRY_PTR && (type == WIDGET_DATE || type == WIDGET_INPUT))
        Abort("igprint_not_escaped not implemented for Widget Types Date and Input");
    const std::string text = valid_utf8(stripped(intr::text(value)));
    // Entries and texts get the text straight into their buffer, with no kind hook.
    if (GTK_IS_ENTRY(widget))
        gtk_entry_buffer_set_text(gtk_entry_get_buffer(GTK_ENTRY(widget)), text.c_str(), -1);
    else if (GTK_IS_TEXT(widget))
        gtk_entry_buffer_set_text(gtk_text_get_buffer(GTK_TEXT(widget)), text.c_str(), -1);
    else if (GTK_IS_BUTTON(widget))
        gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
    else if (GTK_IS_LABEL(widget))
        oska_label_set_markup(widget, text.c_str());
}

void igprint_title(int nargs, int last)
{
    FORMS_TRACE;
    if (Back_ground) return;  // no window has a title
    if (nargs != 2) Abort("Invalid number of parameters");
    GtkWidget *window = gwidget_arg_of(arg(nargs, last, 0), GTK_TYPE_WINDOW);
    std::string title = valid_utf8(std::string(intr::text(arg(nargs, last, 1))));
    // Titles are cut to at most 2047 bytes.
    constexpr std::size_t most = 2047;
    if (title.size() > most) {
        // The start of the last character before byte 2048 is found and the title ends there,
        // dropping that character: 3000 ASCII bytes keep 2047, and a three-byte character in bytes
        // 2046 to 2048 leaves 2046.
        const char *end = g_utf8_find_prev_char(title.c_str(), title.c_str() + most + 1);
        title.resize(end ? static_cast<std::size_t>(end - title.c_str()) : 0);
    }
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

// ---- Tooltips ---------------------------------------------------------------------------------------------

void igtooltip_set(int nargs, int last)
{
    FORMS_TRACE;
    if (nargs != 5) Abort("Wrong number of parameters %d", nargs);
    // The arguments come in another order than for igprint: matrix, field, part, item, text.
    ControlMatrix_t *cm = cm_argument(nargs, last, 0, "No Process Control Matrix found");
    const int index = field_of(cm, arg(nargs, last, 1), "Invalid data type to second parameter");
    const std::string part = stripped(intr::text(arg(nargs, last, 2)));
    const int element = part_of(part, true);
    if (element < 0) Abort("Invalid widget type; Expecting 'prompt', 'entry', 'des', or 'all'");
    const int item = intr::integer(arg(nargs, last, 3));
    if (item != 0) Abort("Item %d must be zero. Other values not yet coded", item);
    // The tooltip text loses its trailing spaces, is made valid UTF-8 and is cut to
    // OSKA_SHOWN_TEXT_MAX bytes, a cut being logged as "tooltip".
    const std::string text = oska_shown_text(valid_utf8(stripped(intr::text(arg(nargs, last, 4)))), "tooltip");
    // As in shown_part, but "all" needs no prompt label here.
    void *e = element == ALL ? cset_cm_get_ptr(cm, ALL, index) : element_of(cm, element, index, part);
    if (!e) Abort("No widget found for field '%s', index %d", part.c_str(), index);
    GtkWidget *widget = static_cast<GtkWidget *>(e);
    // A record's tooltip goes on the widget its kind's tooltip hook names.
    if (const int kind = handle_kind(e); kind > 0) {
        const FieldKindHooks &row = field_kind(kind);
        if (!row.tooltip) kind_not_available(kind);
        widget = row.tooltip(e);
    }
    // An empty text removes the tooltip, so a label cut short shows its whole text again.
    oska_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
}
