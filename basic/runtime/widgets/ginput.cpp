// The input field's widget: IGINPUT_NEW, the insert filter that judges each typed character, the
// Enter check, the commas taken off while the field is edited and put back when it is left, text
// written by the program, and what the field hands the forms engine and the widget intrinsics.
//
// The insert filter is connected blocked: the forms engine unblocks it while the field is edited
// (pre-display) and blocks it again afterwards, so text the program writes is never filtered.
#include "ginput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cases.h"
#include "cattach.h"
#include "ccallback.h"
#include "cclick.h"
#include "center.h"
#include "cevents.h"
#include "cfield.h"
#include "cfocus.h"
#include "cmatrix.h"
#include "gmessage.h"
#include "gmisc.h"
#include "gwidget.h"
#include "kinds.h"
#include "message.h"

namespace {

using intr::arg;

// Object data of an entry: the insert filter's handler and the handler that keeps what a deletion
// took, and whether the field is being edited (both unblocked).
constexpr const char *FILTER = "oska-input-filter";
constexpr const char *KEEPER = "oska-input-keeper";
constexpr const char *EDITING = "oska-input-editing";

input_data *input_of(const void *record) { return static_cast<input_data *>(const_cast<void *>(record)); }

// The record's input type without its fill blanks.
std::string_view type_of(const input_data *r)
{
    std::string_view t(r->input_type, strnlen(r->input_type, sizeof r->input_type));
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

bool is_number_field(const input_data *r) { return r->input_type[0] == 'n' || r->input_type[0] == 'm'; }

struct Field {
    ControlMatrix_t *cm;
    int index;
    input_data *record;
};
// The field whose entry the widget is, and its input record.
Field field_of(GtkWidget *entry)
{
    ControlMatrix_t *cm = cget_cm_for_widget(global_data, entry);
    const int index = cget_index_for_ptr(cm, CM_ENTRY_PTR, entry, 1);
    return {cm, index, input_of(ginput_get_mintype(cm, index))};
}

gulong handler_of(GtkWidget *entry, const char *key)
{
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(entry), key));
}

// Blocks the insert filter and the deletion keeper of an entry (none on an entry of another
// kind), or unblocks them.
void block_filter(GtkWidget *entry, bool blocked)
{
    for (const char *key : {FILTER, KEEPER})
        if (const gulong id = handler_of(entry, key)) {
            if (blocked)
                g_signal_handler_block(entry, id);
            else
                g_signal_handler_unblock(entry, id);
        }
}

// Unblocks the insert filter while the field is edited, blocks it otherwise; kept balanced.
void set_editing(GtkWidget *entry, bool editing)
{
    const bool now = g_object_get_data(G_OBJECT(entry), EDITING) != nullptr;
    if (!handler_of(entry, FILTER) || now == editing) return;
    block_filter(entry, !editing);
    g_object_set_data(G_OBJECT(entry), EDITING, editing ? GINT_TO_POINTER(1) : nullptr);
}

std::string text_of(GtkWidget *entry)
{
    if (GTK_IS_LABEL(entry)) return gtk_label_get_text(GTK_LABEL(entry));
    return GTK_IS_EDITABLE(entry) ? gtk_editable_get_text(GTK_EDITABLE(entry)) : "";
}

// ---- A key or paste typed over the selection ------------------------------------------------------------

// A key or a paste replaces the selection: the field judges the whole edit before GTK deletes
// anything, so that one it refuses leaves the text and its selection as they were. (Taking the
// selection back after GTK has deleted it would not do: the X PRIMARY selection let go and claimed
// again in one turn makes GTK drop the selection once more when the server's news of it comes in.)

// The text without its characters start .. end.
std::string without(const std::string &text, int start, int end)
{
    const char *from = g_utf8_offset_to_pointer(text.c_str(), start);
    const char *to = g_utf8_offset_to_pointer(text.c_str(), end);
    return text.substr(0, static_cast<std::size_t>(from - text.c_str())) + to;
}

// What the filter makes of text put in place of the selection (or at the cursor).
InputInsert judged(GtkWidget *entry, std::string_view inserted, int *start)
{
    int end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), start, &end)) end = *start;
    const std::string base = without(gtk_editable_get_text(GTK_EDITABLE(entry)), *start, end);
    const input_data *r = field_of(entry).record;
    return ginput_filter_insert(type_of(r), base, inserted, *start, r->max_length);
}

// Whether the field takes text typed in place of its selection; the bell rings for text it refuses.
bool takes_typed(GtkWidget *entry, const char *typed)
{
    bool takes = true;
    forms_callback([&] {
        int start = 0;
        const InputInsert outcome = judged(entry, typed, &start);
        if (outcome.outcome == InputInsert::refused) ring_bell(entry, "on_ginput_insert_text");
        takes = outcome.outcome == InputInsert::accepted;
    });
    return takes;
}

// A key that types a character the field refuses is taken here, after the forms engine has seen
// it, with the bell; GTK never gets it. Other keys go on to GTK.
gboolean judge_key(GtkEventControllerKey *keys, guint keyval, guint, GdkModifierType state, gpointer)
{
    GtkWidget *entry = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
    const std::string typed = typed_text(keyval, state);
    if (typed.empty() || !g_object_get_data(G_OBJECT(entry), EDITING) || gfield_composing(entry)) return FALSE;
    return takes_typed(entry, typed.c_str()) ? FALSE : TRUE;
}

// A dead key's composition is judged as the character it gives, as that character typed would be.
constexpr FieldCompose COMPOSE{EDITING, takes_typed};

// A paste (Ctrl+V, the edit menu, a middle click): the field puts the clipboard's text in place of
// the selection, or at the pointer where a middle click puts the cursor, only when it takes it
// whole; else the bell rings and nothing changes.
void take_paste(GtkWidget *entry, const char *text, const graphene_point_t *at)
{
    if (at) gtk_editable_set_position(GTK_EDITABLE(entry), gfield_text_position(entry, *at));
    int start = 0;
    const InputInsert outcome = judged(entry, ginput_pasted_text(type_of(field_of(entry).record), text), &start);
    if (outcome.outcome == InputInsert::refused) ring_bell(entry, "on_ginput_insert_text");
    if (outcome.outcome != InputInsert::accepted) return;
    block_filter(entry, true);
    gtk_editable_delete_selection(GTK_EDITABLE(entry));
    gtk_editable_insert_text(GTK_EDITABLE(entry), outcome.text.c_str(), static_cast<int>(outcome.text.size()), &start);
    block_filter(entry, false);
    gtk_editable_set_position(GTK_EDITABLE(entry), start);
}

constexpr FieldPaste PASTE{EDITING, take_paste};

// A field not being edited takes a paste as GTK gives it, unfiltered as a program's text.
void on_paste(GtkText *entry, gpointer) { gfield_on_paste(GTK_WIDGET(entry), PASTE); }

// Any other road that deletes the selection before its insertion (text dropped on it): what the
// deletion took is kept until the main loop turns, so that an insertion the filter does not take in
// its place puts it back.
constexpr const char *DELETED = "oska-input-deleted";

struct Deleted {
    std::string before;  // the text before the deletion
    int start = 0;       // the characters deleted: start .. end
    int end = 0;
    int cursor = 0, bound = 0;  // the cursor and the other end of the selection before
};

Deleted *deleted_of(GtkWidget *entry) { return static_cast<Deleted *>(g_object_get_data(G_OBJECT(entry), DELETED)); }

gboolean forget_deleted(gpointer data)
{
    g_object_set_data(G_OBJECT(data), DELETED, nullptr);
    return G_SOURCE_REMOVE;
}

// The deletion keeper (the entry's "delete-text", before the text goes).
void keep_deleted(GtkEditable *editable, int start, int end, gpointer)
{
    auto *entry = GTK_WIDGET(editable);
    const char *text = gtk_editable_get_text(editable);
    const auto length = static_cast<int>(g_utf8_strlen(text, -1));
    if (end < 0 || end > length) end = length;
    if (start < 0 || start >= end) return;
    auto *d = new Deleted{text, start, end, gtk_editable_get_position(editable), 0};
    g_object_get(entry, "selection-bound", &d->bound, nullptr);
    if (!deleted_of(entry)) g_idle_add_full(G_PRIORITY_HIGH, forget_deleted, g_object_ref(entry), g_object_unref);
    g_object_set_data_full(G_OBJECT(entry), DELETED, d, [](gpointer p) { delete static_cast<Deleted *>(p); });
}

struct Selection {
    GtkWidget *entry;
    std::string text;
    int cursor, bound;
};

gboolean select_again(gpointer data)
{
    auto *s = static_cast<Selection *>(data);
    if (s->text == gtk_editable_get_text(GTK_EDITABLE(s->entry)))
        gtk_editable_select_region(GTK_EDITABLE(s->entry), s->bound, s->cursor);
    g_object_unref(s->entry);
    delete s;
    return G_SOURCE_REMOVE;
}

// An insertion at position not taken: the deletion it was to replace is put back, and the selection
// too, here and once more when GTK's own handling of the key or paste has set its cursor.
void put_back(GtkWidget *entry, int position)
{
    const Deleted *d = deleted_of(entry);
    if (!d || d->start != position ||
        without(d->before, d->start, d->end) != gtk_editable_get_text(GTK_EDITABLE(entry)))
        return;
    const char *from = g_utf8_offset_to_pointer(d->before.c_str(), d->start);
    const char *to = g_utf8_offset_to_pointer(d->before.c_str(), d->end);
    int at = d->start;
    block_filter(entry, true);
    gtk_editable_insert_text(GTK_EDITABLE(entry), from, static_cast<int>(to - from), &at);
    block_filter(entry, false);
    gtk_editable_select_region(GTK_EDITABLE(entry), d->bound, d->cursor);
    g_idle_add_full(G_PRIORITY_HIGH, select_again,
                    new Selection{GTK_WIDGET(g_object_ref(entry)), d->before, d->cursor, d->bound}, nullptr);
}

// The insert filter (the entry's "insert-text").
void on_ginput_insert_text(GtkEditable *editable, const char *text, int length, int *position, gpointer)
{
    forms_callback([&] {
        auto *entry = GTK_WIDGET(editable);
        const Field f = field_of(entry);
        const std::string_view inserted(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
        const InputInsert outcome = ginput_filter_insert(type_of(f.record), gtk_editable_get_text(editable), inserted,
                                                         *position, f.record->max_length);
        if (outcome.outcome == InputInsert::accepted) {
            block_filter(entry, true);
            gtk_editable_insert_text(editable, outcome.text.c_str(), static_cast<int>(outcome.text.size()), position);
            block_filter(entry, false);
        } else {
            put_back(entry, *position);
            if (outcome.outcome == InputInsert::refused) ring_bell(entry, "on_ginput_insert_text");
        }
        g_object_set_data(G_OBJECT(entry), DELETED, nullptr);
    });
    g_signal_stop_emission_by_name(editable, "insert-text");
}

// A press in a field being edited places the cursor and a drag from it selects, as after a click,
// even inside the text selected on entry: the clerk drags over part of an amount to retype it.
// A double or triple click in a number field selects the whole number, which GTK's own word
// selection would cut at the decimal point ("1234" of 1234.50): the clerk double-clicks an amount
// to type another over it. The third press is claimed too, or GTK would count it as a second and
// select the word under it. (A press the forms engine claims, on a field without the keyboard,
// never reaches this gesture.)
void on_editing_press(GtkGestureClick *gesture, int n_press, double, double, gpointer)
{
    GtkWidget *entry = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    if (!g_object_get_data(G_OBJECT(entry), EDITING)) return;
    if (n_press == 1) {
        gfield_press_on_text(GTK_GESTURE(gesture));
        return;
    }
    bool number = false;
    forms_callback([&] { number = is_number_field(field_of(entry).record); });
    if (!number) return;
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// A number's text for IP: the text without commas when it is a number, else none.
bool is_number_text(std::string_view t)
{
    if (t.starts_with('-')) t.remove_prefix(1);
    if (t.empty() || t == ".") return false;
    bool point = false;
    for (char c : t) {
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// ---- The rows of the input kind -----------------------------------------------------------------------

void free_input(void *record)
{
    input_data *r = input_of(record);
    g_free(r->mask);
    g_free(r->message);
}
int owns_input(const void *record, const GtkWidget *widget) { return input_of(record)->entry == widget; }
GtkWidget *principal_input(const void *record) { return input_of(record)->entry; }
const char *format_input(const void *record) { return input_of(record)->input_type; }
int max_length_input(const void *record) { return input_of(record)->max_length; }
void write_input(void *, GtkWidget *widget, const char *text) { ginput_write_text(widget, global_data, text); }
std::string format_numeric(const char *number, const char *format, int width)
{
    return ginput_format_numeric(number, width, format);
}

char *value_input(ControlMatrix_t *cm, int index, void *entry, int *, char **ip_decimal, int *ip_given)
{
    const std::string text = text_of(static_cast<GtkWidget *>(entry));
    if (!is_number_field(input_of(ginput_get_mintype(cm, index)))) return g_strdup(text.c_str());
    // Numbers reach routines without their commas, and IP holds the value (0.0 when empty).
    const std::string plain = ginput_remove_commas(text);
    if (is_number_text(plain)) {
        g_free(*ip_decimal);
        *ip_decimal = g_strdup(plain.c_str());
    }
    *ip_given = 1;
    return g_strdup(plain.c_str());
}
// The whole text of a refused value stays selected, so that what the user types next replaces it.
// The text loses its selection when the keyboard comes back to its window after the message, so
// it is selected again then, at once (a key typed right after the message must find it selected)
// and once more when GTK's own handling of the window's return has run, unless a key has changed
// the text meanwhile.
constexpr const char *RESELECT = "oska-input-reselect";
constexpr const char *RESELECT_TEXT = "oska-input-reselect-text";

gboolean select_all(gpointer data)
{
    auto *widget = static_cast<GtkWidget *>(data);
    const auto *text = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), RESELECT_TEXT));
    if (gtk_widget_has_focus(widget) && text && std::strcmp(text, gtk_editable_get_text(GTK_EDITABLE(widget))) == 0)
        gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    g_object_set_data(G_OBJECT(widget), RESELECT_TEXT, nullptr);
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

void on_focus_enter(GtkEventControllerFocus *focus, gpointer)
{
    GtkWidget *widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus));
    if (!g_object_get_data(G_OBJECT(widget), RESELECT)) return;
    g_object_set_data(G_OBJECT(widget), RESELECT, nullptr);
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    g_object_set_data_full(G_OBJECT(widget), RESELECT_TEXT, g_strdup(gtk_editable_get_text(GTK_EDITABLE(widget))),
                           g_free);
    g_idle_add(select_all, g_object_ref(widget));
}

// ginput_val_return_press for field f, whose entry is entry.
gboolean accepts(const Field &f, GtkWidget *entry, GlobalData_t *gd)
{
    const int tab = cset_cm_get_int(f.cm, CM_TAB_SEQ, f.index);
    const std::string message = ginput_value_message(type_of(f.record), text_of(entry), f.record->min_length,
                                                     tab == TAB_KEY || tab == TAB_REQUIRED, f.record->mask,
                                                     f.record->message, gd && gd->last_key == GDK_KEY_F3);
    if (message.empty()) return TRUE;
    gmessage(message.c_str(), "Warning");
    return FALSE;
}

// The text a field refused as it was left, until the post-display that follows the refusal: that
// one leaves the text as the clerk typed it. Its display form would not be what was refused ("-"
// would show as "-0.00"), and the clerk could not see what to correct.
constexpr const char *REFUSED = "oska-input-refused";

int validate_input(ControlMatrix_t *cm, int index, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (!GTK_IS_EDITABLE(widget)) return 1;
    if (accepts({cm, index, input_of(ginput_get_mintype(cm, index))}, widget, global_data)) {
        g_object_set_data(G_OBJECT(widget), REFUSED, nullptr);
        return 1;
    }
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    g_object_set_data(G_OBJECT(widget), RESELECT, GINT_TO_POINTER(1));
    g_object_set_data_full(G_OBJECT(widget), REFUSED, g_strdup(gtk_editable_get_text(GTK_EDITABLE(widget))), g_free);
    return 0;
}
// The field edited has its whole text selected for what is typed over it, unless a middle click
// entered it to paste at the pointer.
void pre_display_input(ControlMatrix_t *cm, int index, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (!GTK_IS_EDITABLE(widget)) return;
    ginput_from_commas(widget, cm, index);
    set_editing(widget, true);
    if (!cfocus_middle_entry(widget)) gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
}
// A field left loses its selection once the main loop is idle, after the next field has taken
// its own: dropping it gives up the X PRIMARY selection, and a release in the same turn as the
// next field's claim could make GDK read the late notice of the release as another client's claim
// and drop the new field's selection (the clerk's first key then went after its text). A field
// that has the keyboard again by then (its value refused, a false answer) keeps its selection.
gboolean drop_selection(gpointer data)
{
    auto *widget = static_cast<GtkWidget *>(data);
    GtkRoot *root = gtk_widget_get_root(widget);
    if (root && gtk_root_get_focus(root) != widget) {
        // A selection the next field has not replaced with its own (a middle click's paste selects
        // nothing) holds PRIMARY still: a copy keeps it.
        gfield_keep_primary(widget);
        const int at = gtk_editable_get_position(GTK_EDITABLE(widget));
        gtk_editable_select_region(GTK_EDITABLE(widget), at, at);
    }
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

void post_display_input(ControlMatrix_t *cm, int index, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (!GTK_IS_EDITABLE(widget)) return;
    set_editing(widget, false);
    const auto *refused = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), REFUSED));
    if (!refused || std::strcmp(refused, gtk_editable_get_text(GTK_EDITABLE(widget))) != 0)
        ginput_to_commas(widget, cm, index);
    g_object_set_data(G_OBJECT(widget), REFUSED, nullptr);
    g_idle_add(drop_selection, g_object_ref(widget));
}
void display_init_input(ControlMatrix_t *cm, int index, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (GTK_IS_EDITABLE(widget)) ginput_to_commas(widget, cm, index);
}
void edit_form_input(ControlMatrix_t *cm, int index, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (GTK_IS_EDITABLE(widget)) ginput_from_commas(widget, cm, index);
}
GtkWidget *focus_input(ControlMatrix_t *, int, void *entry) { return static_cast<GtkWidget *>(entry); }
void clear_input(ControlMatrix_t *, int, void *entry)
{
    auto *widget = static_cast<GtkWidget *>(entry);
    if (GTK_IS_LABEL(widget))
        gtk_label_set_text(GTK_LABEL(widget), "");
    else
        ginput_write_text(widget, global_data, "");
}

// No mask is an empty text or a single blank.
bool none(std::string_view t) { return t.empty() || t == " "; }

}  // namespace

gboolean ginput_val_return_press(GtkWidget *entry, GlobalData_t *gd) { return accepts(field_of(entry), entry, gd); }

int ginput_validate_input(const char *text, GlobalData_t *gd, int show, int minimum, int length, const char *type,
                          const char *pattern, const char *pattern_message)
{
    const std::string_view value(text ? text : "", text ? static_cast<std::size_t>(std::max(length, 0)) : 0);
    const std::string message = ginput_value_message(type ? type : "", value, minimum, false, pattern, pattern_message,
                                                     gd && gd->last_key == GDK_KEY_F3);
    if (message.empty()) return 1;
    if (show) gmessage(message.c_str(), "Warning");
    return 0;
}

void ginput_from_commas(GtkWidget *entry, ControlMatrix_t *cm, int index)
{
    const input_data *r = input_of(ginput_get_mintype(cm, index));
    if (!is_number_field(r)) return;
    const std::string text = text_of(entry);
    // "--" holds no commas: it stays as it is, as it does on leaving.
    if (text != "--") ginput_write_text(entry, global_data, ginput_remove_commas(text).c_str());
}

void ginput_to_commas(GtkWidget *entry, ControlMatrix_t *cm, int index)
{
    const input_data *r = input_of(ginput_get_mintype(cm, index));
    if (!is_number_field(r)) return;
    const std::string text = text_of(entry);
    if (text == "--") return;
    // A field without a maximum length (0) gets the width a number printed into it would get.
    const auto plain = static_cast<int>(ginput_remove_commas(text).size());
    const int width = r->max_length > 0 ? r->max_length : plain + plain / 3 + 3;
    ginput_write_text(entry, global_data, ginput_add_commas1(text, width, type_of(r)).c_str());
}

void ginput_write_text(GtkWidget *entry, GlobalData_t *, const char *text)
{
    if (!GTK_IS_EDITABLE(entry)) return;
    const std::string valid = valid_utf8(text ? text : "");
    // GTK deletes and inserts even the same text, which drops the field's selection and gives up
    // the X PRIMARY selection: a field entered or left with the text it shows keeps both.
    if (valid == gtk_editable_get_text(GTK_EDITABLE(entry))) return;
    // A field left with Tab gets its display form in place of its selected text.
    gfield_keep_primary(entry);
    block_filter(entry, true);
    gtk_editable_set_text(GTK_EDITABLE(entry), valid.c_str());
    block_filter(entry, false);
}

void ginput_on_activate(GtkWidget *entry, gpointer gd)
{
    forms_callback([&] {
        const RoutineName name("on_key_press_event");
        if (on_key_press_enter(entry, nullptr, GDK_KEY_KP_Enter, static_cast<GlobalData_t *>(gd), 0))
            ccallbacks_finish_event(1, 1);
    });
}

void iginput_new(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    if (nargs != 7 && nargs != 9 && nargs != 10) Abort("Must have seven, nine, or ten parameters; not %d", nargs);
    const FieldRecord made = gfield_make_record(nargs, last, CM_FIELD_TYPE_GINPUT, AC_INPUT_SETUP, sizeof(input_data),
                                                "Must set the Process Control Matrix first", nullptr);
    const int min_length = intr::integer(arg(nargs, last, 2));
    const int max_length = intr::integer(arg(nargs, last, 3));
    double fraction = 0, alignment = 0;
    NumericToDBL(intr::number(arg(nargs, last, 4)), &fraction);
    NumericToDBL(intr::number(arg(nargs, last, 5)), &alignment);
    const std::string mask = nargs >= 9 ? std::string(intr::text(arg(nargs, last, 7))) : "";
    const std::string message = nargs >= 9 ? std::string(intr::text(arg(nargs, last, 8))) : "";
    const int hidden = nargs == 10 ? intr::integer(arg(nargs, last, 9)) : 0;
    if (hidden != 0 && hidden != 1) Abort("Invalid value for optional hidden parameter %d", hidden);

    const std::string type = ginput_normalise_type(intr::text(arg(nargs, last, 6)));
    const int index = made.index;
    if (!ginput_type_valid(type))
        Abort("Input Type to iginput_new is invalid; Index %d; Type '%s'", index, type.c_str());
    if (type[0] == 'p') {
        if (none(mask))
            Abort("Must supply a regular expression mask to iginput_new index %d when the type '%s' is 'p'", index,
                  type.c_str());
        if (none(message))
            Abort("Must supply an error message with the regular expression mask to iginput_new index %d when the "
                  "type '%s' is 'p'",
                  index, type.c_str());
    } else {
        if (!none(mask))
            Abort("Must not supply a regular expression mask to iginput_new index %d when the type '%s' is not 'p'",
                  index, type.c_str());
        if (!none(message))
            Abort("Must not supply an error message with the regular expression mask to iginput_new index %d when "
                  "the type '%s' is not 'p'",
                  index, type.c_str());
    }
    if (type.size() > CM_INPUT_TYPE_SIZE_A - 1) Abort("Input field type exceeds array length");

    GtkWidget *entry = gtk_text_new();
    gtk_widget_add_css_class(entry, "ginput");
    gtk_text_set_enable_emoji_completion(GTK_TEXT(entry), FALSE);
    oska_widget_show(entry);
    if (hidden) gtk_text_set_visibility(GTK_TEXT(entry), FALSE);
    // Width in characters: the fraction of the maximum length, -1 (natural) when below one.
    int width = fraction > 0.99 ? max_length : fraction < 0.01 ? 0 : static_cast<int>(fraction * max_length);
    if (width > max_length) width = max_length;
    if (width < 1) width = -1;
    gtk_text_set_max_length(GTK_TEXT(entry), std::clamp(max_length, 0, 65535));
    gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), width);
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), width);
    gtk_editable_set_alignment(GTK_EDITABLE(entry), static_cast<float>(std::clamp(alignment, 0.0, 1.0)));
    // The press is the engine's before the text's own: a click the engine refuses must not give the
    // clicked text the keyboard.
    gfield_connect(entry, "ginput-button", "ginput", G_CALLBACK(on_key_press_event), GTK_PHASE_CAPTURE,
                   GTK_PHASE_CAPTURE, &PASTE);
    const gulong filter = g_signal_connect(entry, "insert-text", G_CALLBACK(on_ginput_insert_text), global_data);
    g_object_set_data(G_OBJECT(entry), FILTER, GSIZE_TO_POINTER(filter));
    const gulong keeper = g_signal_connect(entry, "delete-text", G_CALLBACK(keep_deleted), global_data);
    g_object_set_data(G_OBJECT(entry), KEEPER, GSIZE_TO_POINTER(keeper));
    block_filter(entry, true);
    g_signal_connect_after(oska_widget_get_controller(entry, "ginput"), "key-pressed", G_CALLBACK(judge_key), nullptr);
    g_signal_connect(entry, "paste-clipboard", G_CALLBACK(on_paste), nullptr);
    gfield_judge_compositions(entry, COMPOSE);
    // After the engine's press gesture, before the text's own.
    GtkGesture *words = gtk_gesture_click_new();
    gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(words), "ginput-number-words");
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(words), GTK_PHASE_CAPTURE);
    g_signal_connect(words, "pressed", G_CALLBACK(on_editing_press), nullptr);
    gtk_widget_add_controller(entry, GTK_EVENT_CONTROLLER(words));
    g_signal_connect(entry, "activate", G_CALLBACK(ginput_on_activate), global_data);
    GtkEventController *focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(on_focus_enter), nullptr);
    gtk_widget_add_controller(entry, focus);

    input_data *r = input_of(made.record);
    r->min_length = min_length;
    r->max_length = max_length;
    std::snprintf(r->input_type, sizeof r->input_type, "%-*s", CM_INPUT_TYPE_SIZE_A - 1, type.c_str());
    r->mask = g_strdup(none(mask) ? "" : mask.c_str());
    r->message = g_strdup(none(message) ? "" : message.c_str());
    r->entry = entry;
    mlog(2, "Do ginput_new; minimum length = %d; Type = %s", min_length, type.c_str());
    gwidget_give(result, entry);
}

void ginput_register_kind()
{
    // clang-format off
    register_field_kind({
        .kind = CM_FIELD_TYPE_GINPUT,
        .type = WIDGET_INPUT,
        .record = {.free = free_input, .owns = owns_input, .principal = principal_input},
        .behaviour = {
            .value = value_input,
            .validate = validate_input,
            .pre_display = pre_display_input,
            .post_display = post_display_input,
            .display_init = display_init_input,
            .edit_form = edit_form_input,
            .focus_widget = focus_input,
            .clear = clear_input,
            // Alt-m opens the edit menu as the right mouse button does.
            .context_menu = [](ControlMatrix_t *cm, int index, void *entry, int button) -> int {
                return ginput_right_mouse_menu(cm, index, static_cast<GtkWidget *>(entry), button);
            },
        },
        .intrinsics = {
            .format = format_input,
            .max_length = max_length_input,
            .write_text = write_input,
            .format_numeric = format_numeric,
        },
    });
    // clang-format on
}
