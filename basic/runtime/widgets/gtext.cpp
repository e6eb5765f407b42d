// The text field: IGTEXT_NEW, its key filter (Shift+Return breaks a line only for r types), the
// insert filter on its buffer that judges each typed character and keeps the text within its
// maximum, the Enter check, the program-form text (carriage returns), and what the field hands the
// forms engine and the widget intrinsics.
//
// The insert filter is connected blocked: the forms engine unblocks it while the field is edited.
#include "gtext.h"

#include <algorithm>
#include <cstring>

#include "cases.h"
#include "cattach.h"
#include "ccallback.h"
#include "cfield.h"
#include "cmatrix.h"
#include "ginput.h"
#include "gmessage.h"
#include "gmisc.h"
#include "gwidget.h"
#include "kinds.h"
#include "message.h"

namespace {

using intr::arg;

// Object data of a view: the insert filter's handler and the handler that keeps what a deletion
// took (both on its buffer), and whether the field is being edited.
constexpr const char *FILTER = "oska-text-filter";
constexpr const char *KEEPER = "oska-text-keeper";
constexpr const char *EDITING = "oska-text-editing";

text_data *text_of(const void *record) { return static_cast<text_data *>(const_cast<void *>(record)); }

std::string_view type_of(const text_data *r) { return {r->input_type, strnlen(r->input_type, sizeof r->input_type)}; }

bool breaks_lines(std::string_view type)
{
    return (type.size() > 1 && type[1] == 'r') || (type.size() > 2 && type[2] == 'r');
}

// The field whose entry the view is, and its record; nullptr (with must_exist false) when the view
// is no field's.
struct Field {
    ControlMatrix_t *cm;
    int index;
    text_data *record;
};
Field field_of(GtkWidget *view, bool must_exist)
{
    GtkWidget *window = gtk_widget_get_ancestor(view, GTK_TYPE_WINDOW);
    ControlMatrix_t *cm = window ? cget_cm_for_window(global_data, window, 0) : nullptr;
    if (!cm && must_exist) cm = cget_cm_for_widget(global_data, view);
    const int index = cm ? cget_index_for_ptr(cm, CM_ENTRY_PTR, view, must_exist) : -1;
    if (index < 1) return {cm, index, nullptr};
    return {cm, index, text_of(gtext_get_mintype(cm, index))};
}

GtkTextBuffer *buffer_of(GtkWidget *view) { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)); }

// Blocks the insert filter and the deletion keeper of a view's buffer, or unblocks them.
void block_filter(GtkWidget *view, bool blocked)
{
    for (const char *key : {FILTER, KEEPER})
        if (const gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), key))) {
            if (blocked)
                g_signal_handler_block(buffer_of(view), id);
            else
                g_signal_handler_unblock(buffer_of(view), id);
        }
}

void set_editing(GtkWidget *view, bool editing)
{
    const bool now = g_object_get_data(G_OBJECT(view), EDITING) != nullptr;
    if (!g_object_get_data(G_OBJECT(view), FILTER) || now == editing) return;
    block_filter(view, !editing);
    g_object_set_data(G_OBJECT(view), EDITING, editing ? GINT_TO_POINTER(1) : nullptr);
}

std::string buffer_text(GtkWidget *view)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer_of(view), &start, &end);
    gchar *t = gtk_text_buffer_get_text(buffer_of(view), &start, &end, TRUE);
    std::string s(t);
    g_free(t);
    return s;
}

void select_all(GtkWidget *view)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer_of(view), &start, &end);
    gtk_text_buffer_select_range(buffer_of(view), &start, &end);
}

// ---- A key or paste typed over the selection ------------------------------------------------------------

// A key or a paste replaces the selection: the field judges what it would insert before GTK deletes
// anything, so that one it refuses leaves the text and its selection as they were. (Taking the
// selection back after GTK has deleted it would not do: the X PRIMARY selection let go and claimed
// again in one turn makes GTK drop the selection once more when the server's news of it comes in.)

// Whether the field refuses text: the bell rings for it.
bool refuses(GtkWidget *view, std::string_view text)
{
    const std::string_view type = type_of(field_of(view, true).record);
    for (gunichar c : characters(text))
        if (!gtext_is_valid_char(type, c)) {
            ring_bell(view, "gtext_insert_text_handler");
            return true;
        }
    return false;
}

// Whether the field takes text typed in place of its selection; the bell rings for text it refuses.
bool takes_typed(GtkWidget *view, const char *typed)
{
    bool refused = false;
    forms_callback([&] { refused = refuses(view, typed); });
    return !refused;
}

// A key that types a character the field refuses is taken with the bell; GTK never gets it.
gboolean refused_key(GtkWidget *view, guint keyval, GdkModifierType state)
{
    const std::string typed = typed_text(keyval, state);
    if (typed.empty() || !g_object_get_data(G_OBJECT(view), EDITING) || gfield_composing(view)) return FALSE;
    return takes_typed(view, typed.c_str()) ? FALSE : TRUE;
}

// A dead key's composition is judged as the character it gives, as that character typed would be.
constexpr FieldCompose COMPOSE{EDITING, takes_typed};

// A paste (Ctrl+V, a middle click): the field puts the clipboard's text in place of the selection,
// or at the pointer where a middle click puts the cursor, through its insert filter, only when it
// takes the whole text.
// A type that breaks no lines takes a text copied from a cell or a mail without its one final line
// end, as an input field does.
void take_paste(GtkWidget *view, const char *pasted, const graphene_point_t *at)
{
    const std::string_view type = type_of(field_of(view, true).record);
    const std::string kept = breaks_lines(type) ? std::string(pasted) : ginput_pasted_text(type, pasted);
    const char *text = kept.c_str();
    GtkTextBuffer *buffer = buffer_of(view);
    if (at) {
        int x = 0, y = 0;
        gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_WIDGET, static_cast<int>(at->x),
                                              static_cast<int>(at->y), &x, &y);
        GtkTextIter point;
        gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(view), &point, x, y);
        gtk_text_buffer_place_cursor(buffer, &point);
    }
    if (refuses(view, text)) return;
    const gboolean editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(view));
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, editable);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, text, -1, editable);
    gtk_text_buffer_end_user_action(buffer);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), gtk_text_buffer_get_insert(buffer));
}

constexpr FieldPaste PASTE{EDITING, take_paste};

// A field not being edited takes a paste as GTK gives it, unfiltered as a program's text.
void on_paste(GtkTextView *view, gpointer) { gfield_on_paste(GTK_WIDGET(view), PASTE); }

// The key filter: with Shift, Return and keypad Enter break a line (left to the view) in a type
// that allows it, and do nothing in another; every other key goes to the forms engine.
gboolean on_gtext_key(GtkEventControllerKey *controller, guint keyval, guint keycode, GdkModifierType state,
                      gpointer gd)
{
    if ((state & GDK_SHIFT_MASK) && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter)) {
        bool lines = false;
        forms_callback([&] {
            const Field f = field_of(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), false);
            lines = f.record && breaks_lines(type_of(f.record));
        });
        return lines ? FALSE : TRUE;
    }
    if (on_key_press_event(controller, keyval, keycode, state, gd)) return TRUE;
    return refused_key(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), keyval, state);
}

// Any other road that deletes the selection before its insertion (text dropped on it): what the
// deletion took is kept until the main loop turns, so that an insertion the filter refuses in its
// place puts it back.
constexpr const char *DELETED = "oska-text-deleted";

struct Deleted {
    std::string text;           // what was deleted
    int start = 0;              // its offset
    int cursor = 0, bound = 0;  // the offsets of the cursor and of the selection's other end before
};

Deleted *deleted_of(GtkWidget *view) { return static_cast<Deleted *>(g_object_get_data(G_OBJECT(view), DELETED)); }

gboolean forget_deleted(gpointer view)
{
    g_object_set_data(G_OBJECT(view), DELETED, nullptr);
    return G_SOURCE_REMOVE;
}

int offset_of(GtkTextBuffer *buffer, GtkTextMark *mark)
{
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, mark);
    return gtk_text_iter_get_offset(&at);
}

// The deletion keeper (the buffer's "delete-range", before the text goes; user data the view).
void keep_deleted(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end, gpointer data)
{
    auto *view = static_cast<GtkWidget *>(data);
    gchar *text = gtk_text_buffer_get_text(buffer, start, end, TRUE);
    auto *d = new Deleted{text, std::min(gtk_text_iter_get_offset(start), gtk_text_iter_get_offset(end)),
                          offset_of(buffer, gtk_text_buffer_get_insert(buffer)),
                          offset_of(buffer, gtk_text_buffer_get_selection_bound(buffer))};
    g_free(text);
    if (!deleted_of(view)) g_idle_add_full(G_PRIORITY_HIGH, forget_deleted, g_object_ref(view), g_object_unref);
    g_object_set_data_full(G_OBJECT(view), DELETED, d, [](gpointer p) { delete static_cast<Deleted *>(p); });
}

// An insertion refused at location: the deletion it was to replace is put back and selected as
// before.
void put_back(GtkWidget *view, GtkTextBuffer *buffer, const GtkTextIter *location)
{
    const Deleted *d = deleted_of(view);
    if (!d || d->start != gtk_text_iter_get_offset(location)) return;
    GtkTextIter at = *location;
    block_filter(view, true);
    gtk_text_buffer_insert(buffer, &at, d->text.data(), static_cast<int>(d->text.size()));
    block_filter(view, false);
    GtkTextIter cursor, bound;
    gtk_text_buffer_get_iter_at_offset(buffer, &cursor, d->cursor);
    gtk_text_buffer_get_iter_at_offset(buffer, &bound, d->bound);
    gtk_text_buffer_select_range(buffer, &cursor, &bound);
}

// The insert filter (the buffer's "insert-text"; user data the view).
void gtext_insert_text_handler(GtkTextBuffer *buffer, GtkTextIter *location, char *text, int length, gpointer data)
{
    forms_callback([&] {
        auto *view = static_cast<GtkWidget *>(data);
        const text_data *r = field_of(view, true).record;
        const std::string_view type = type_of(r);
        std::string accepted;
        const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
        for (gunichar c : characters({text, n})) {
            if (!gtext_is_valid_char(type, c)) {
                put_back(view, buffer, location);
                g_object_set_data(G_OBJECT(view), DELETED, nullptr);
                ring_bell(view, "gtext_insert_text_handler");
                return;
            }
            append_char(accepted, ginput_convert_toupper(c, type));
        }
        g_object_set_data(G_OBJECT(view), DELETED, nullptr);
        block_filter(view, true);
        gtk_text_buffer_insert_interactive_at_cursor(buffer, accepted.data(), static_cast<int>(accepted.size()),
                                                     gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
        block_filter(view, false);
        const int most = std::max(r->max_chars, 0);
        if (gtk_text_buffer_get_char_count(buffer) > most) {
            GtkTextIter from, end;
            gtk_text_buffer_get_iter_at_offset(buffer, &from, most);
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_delete(buffer, &from, &end);
        }
    });
    // The insertion has been made here (or refused): the default one must not follow, and the
    // caller's iterator is made valid again.
    gtk_text_buffer_get_iter_at_mark(buffer, location, gtk_text_buffer_get_insert(buffer));
    g_signal_stop_emission_by_name(buffer, "insert-text");
}

// No mask is an empty text or a single blank.
bool none(std::string_view t) { return t.empty() || t == " "; }

std::string replaced(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// ---- The rows of the text kind --------------------------------------------------------------------------

void free_text(void *record)
{
    text_data *r = text_of(record);
    g_free(r->mask);
    g_free(r->message);
}
int owns_text(const void *record, const GtkWidget *widget)
{
    const text_data *r = text_of(record);
    return widget && (widget == r->view || widget == r->scrolled_window || widget == r->box);
}
GtkWidget *box_of(const void *record) { return text_of(record)->box; }
GtkWidget *view_of(const void *record) { return text_of(record)->view; }
int *index_of(void *record) { return &text_of(record)->index; }
void set_sensitive_text(ControlMatrix_t *, int, void *record, int sensitive, int)
{
    gtk_widget_set_sensitive(text_of(record)->view, sensitive != 0);
}
void destroy_text(void *record) { oska_widget_destroy(text_of(record)->box); }
void set_name_text(void *record, const char *name) { gtk_widget_set_name(text_of(record)->view, name); }
const char *format_text(const void *record) { return text_of(record)->input_type; }
int max_length_text(const void *record) { return text_of(record)->max_chars; }
void write_text(void *record, GtkWidget *widget, const char *text) { gtext_write_text(widget, text_of(record), text); }

char *value_text(ControlMatrix_t *, int, void *entry, int *, char **, int *)
{
    char *text = gtext_get_text(text_of(entry));
    mlog(2, "gkey_press_get_ip: Text '%s'", text);
    return text;
}
// gtext_val_return_press for record r of the field at index, or of the field whose view is r's
// (cm nullptr).
gboolean accepts(text_data *r, ControlMatrix_t *cm, int index);

int validate_text(ControlMatrix_t *cm, int index, void *entry) { return accepts(text_of(entry), cm, index); }
void pre_display_text(ControlMatrix_t *, int, void *entry)
{
    text_data *r = text_of(entry);
    gtk_widget_grab_focus(r->view);
    set_editing(r->view, true);
}
void post_display_text(ControlMatrix_t *, int, void *entry) { set_editing(text_of(entry)->view, false); }
void display_init_text(ControlMatrix_t *, int, void *) {}
GtkWidget *focus_text(ControlMatrix_t *, int, void *entry) { return text_of(entry)->view; }
void clear_text(ControlMatrix_t *, int, void *entry) { gtext_clear(text_of(entry)); }

}  // namespace

bool gtext_type_valid(std::string_view type)
{
    if (type.empty() || std::string_view("acps").find(type[0]) == std::string_view::npos) return false;
    const std::string_view rest = type.substr(1);
    return rest.empty() || rest == "u" || rest == "r" || rest == "ur";
}

// Whole characters by GLib's Unicode classes, as the input field judges them.
bool gtext_is_valid_char(std::string_view type, gunichar c)
{
    if (type.size() >= 16) Abort("Invalid Input Type: '%.*s'", static_cast<int>(type.size()), type.data());
    const char letter = type.empty() ? '\0' : type[0];
    if (letter != 'a' && letter != 'c' && letter != 'p' && letter != 's')
        Abort("gtext_is_valid_char: Invald input type");
    if (c == '\n') return breaks_lines(type);
    if (letter == 'a') return g_unichar_isalpha(c) != 0;
    if (letter == 'c') return g_unichar_isalpha(c) || g_unichar_isdigit(c);
    return g_unichar_isprint(c) != 0 && c != '\\';
}

std::string gtext_value_message(std::string_view type, std::string_view value, int min_chars, int max_chars,
                                bool required)
{
    const std::string v(trimmed(value));
    const auto count = static_cast<int>(g_utf8_strlen(v.c_str(), static_cast<gssize>(v.size())));
    if (count < min_chars && (required || !v.empty()))
        return "Entered " + std::to_string(count) + " characters, minimum number required is " +
               std::to_string(min_chars) + ".";
    if (count > max_chars)
        return "Entered " + std::to_string(count) + " characters, maximum number allowed is " +
               std::to_string(max_chars) + ".";
    const char letter = type.empty() ? '\0' : type[0];
    if (letter == 'p') Abort("The coding for Pattern Matching in Text widgets is yet to be completed!");
    const bool lines = breaks_lines(type);
    for (gunichar c : characters(v)) {
        if (c == '\r' && lines) continue;
        if (letter == 's' && (!g_unichar_isprint(c) || c == '\\'))
            return "Text must be printable character or space and not '\\'";
        if (letter == 'a' && !g_unichar_isalpha(c)) return "Text must be alphabetic character";
        if (letter == 'c' && !g_unichar_isalpha(c) && !g_unichar_isdigit(c))
            return "Text must be alphabetic character or a digit";
    }
    return {};
}

gboolean gtext_val_return_press(text_data *r, GlobalData_t *) { return accepts(r, nullptr, 0); }

namespace {

gboolean accepts(text_data *r, ControlMatrix_t *cm, int index)
{
    const std::string_view type = type_of(r);
    const std::string text = buffer_text(r->view);
    std::string checked;
    bool refused = false;
    for (gunichar c : characters(text)) {
        if (!gtext_is_valid_char(type, c)) {
            refused = true;
            break;
        }
        append_char(checked, ginput_convert_toupper(c, type));
    }
    if (!refused && checked != text) gtext_write_text(r->view, r, checked.c_str());
    std::string message;
    if (!refused) {
        const Field f = cm ? Field{cm, index, r} : field_of(r->view, true);
        const int tab = cset_cm_get_int(f.cm, CM_TAB_SEQ, f.index);
        message = gtext_value_message(type, replaced(checked, '\n', '\r'), r->min_chars, r->max_chars,
                                      tab == TAB_KEY || tab == TAB_REQUIRED);
        if (message.empty()) return TRUE;
        gmessage(message.c_str(), "Warning");
    }
    select_all(r->view);
    return FALSE;
}

}  // namespace

char *gtext_get_text(const text_data *r) { return g_strdup(replaced(buffer_text(r->view), '\n', '\r').c_str()); }

void gtext_write_text(GtkWidget *view, text_data *, const char *text)
{
    const std::string t = replaced(valid_utf8(text ? text : ""), '\r', '\n');
    block_filter(view, true);
    gtk_text_buffer_set_text(buffer_of(view), t.c_str(), static_cast<int>(t.size()));
    block_filter(view, false);
}

void gtext_clear(text_data *r) { gtext_write_text(r->view, r, ""); }

void igtext_new(int nargs, int last, Stack *result)
{
    FORMS_TRACE;
    if (nargs != 8 && nargs != 10) Abort("Must have eight or ten parameters not %d", nargs);
    const FieldRecord made = gfield_make_record(nargs, last, CM_FIELD_TYPE_GTEXT, AC_TEXT_SETUP, sizeof(text_data),
                                                "Must set the Process Control Matrix first", nullptr);
    const int index = made.index;
    const int min_chars = intr::integer(arg(nargs, last, 2)), max_chars = intr::integer(arg(nargs, last, 3));
    const int width = intr::integer(arg(nargs, last, 4)), height = intr::integer(arg(nargs, last, 5));
    std::string type(intr::text(arg(nargs, last, 6)));
    type.resize(type.find_last_not_of(' ') + 1);
    const int margin = intr::integer(arg(nargs, last, 7));
    const std::string mask = nargs == 10 ? std::string(intr::text(arg(nargs, last, 8))) : "";
    const std::string message = nargs == 10 ? std::string(intr::text(arg(nargs, last, 9))) : "";

    if (type.empty() || std::string_view("acps").find(type[0]) == std::string_view::npos)
        Abort("Invalid type '%s' to igtext_new", type.c_str());
    if (!gtext_type_valid(type)) Abort("Input Type to igtext_new is invalid; Index %d; Type '%s'", index, type.c_str());
    if (type[0] == 'p') {
        if (none(mask))
            Abort("Must supply a regular expression mask to igtext_new at index %d when the type '%s' is 'p'", index,
                  type.c_str());
        if (none(message))
            Abort("Must supply an error message with the regular expression mask to igtext_new at index %d when the "
                  "type '%s' is 'p'",
                  index, type.c_str());
    } else {
        if (!none(mask))
            Abort("Must not supply a regular expression mask to igtext_new at index %d when the type '%s' is not 'p'",
                  index, type.c_str());
        if (!none(message))
            Abort("Must not supply an error message with the regular expression mask to igtext_new at index %d when "
                  "the type '%s' is not 'p'",
                  index, type.c_str());
    }
    if (type.size() >= CM_TEXT_TYPE_SIZE) Abort("Text field type exceeds array length");

    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), width);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), height);
    GtkWidget *view = gtk_text_view_new();
    gtk_widget_set_size_request(view, width, height);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_widget_set_name(view, "ViewText");
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(box), FALSE);
    gtk_widget_set_hexpand(box, FALSE);
    gtk_widget_set_vexpand(box, TRUE);
    oska_box_append(box, scrolled, 0, 0, margin);
    oska_widget_show(box);

    text_data *r = text_of(made.record);
    r->min_chars = min_chars;
    r->max_chars = max_chars;
    std::memcpy(r->input_type, type.c_str(), type.size() + 1);
    r->mask = g_strdup(none(mask) ? "" : mask.c_str());
    r->message = g_strdup(none(message) ? "" : message.c_str());
    r->view = view;
    r->scrolled_window = scrolled;
    r->box = box;
    r->index = index;

    // The press is the engine's before the view's own: a click the engine refuses must not give the
    // clicked view the keyboard.
    gfield_connect(view, "gtext-button", "gtext", G_CALLBACK(on_gtext_key), GTK_PHASE_CAPTURE, GTK_PHASE_CAPTURE,
                   &PASTE);
    const gulong filter = g_signal_connect_object(buffer_of(view), "insert-text", G_CALLBACK(gtext_insert_text_handler),
                                                  view, GConnectFlags(0));
    g_object_set_data(G_OBJECT(view), FILTER, GSIZE_TO_POINTER(filter));
    const gulong keeper =
        g_signal_connect_object(buffer_of(view), "delete-range", G_CALLBACK(keep_deleted), view, GConnectFlags(0));
    g_object_set_data(G_OBJECT(view), KEEPER, GSIZE_TO_POINTER(keeper));
    block_filter(view, true);
    g_signal_connect(view, "paste-clipboard", G_CALLBACK(on_paste), nullptr);
    gfield_judge_compositions(view, COMPOSE);
    gwidget_give_record(result, r);
}

void gtext_register_kind()
{
    // clang-format off
    register_field_kind({
        .kind = CM_FIELD_TYPE_GTEXT,
        .type = WIDGET_TEXT,
        .record = {
            .free = free_text,
            .owns = owns_text,
            .principal = box_of,
            .own_index = index_of,
            .set_sensitive = set_sensitive_text,
        },
        .behaviour = {
            .value = value_text,
            .validate = validate_text,
            .pre_display = pre_display_text,
            .post_display = post_display_text,
            .display_init = display_init_text,
            .focus_widget = focus_text,
            .clear = clear_text,
        },
        .intrinsics = {
            .packed = box_of,
            .tooltip = view_of,
            .text = view_of,
            .destroy = destroy_text,
            .set_name = set_name_text,
            .format = format_text,
            .max_length = max_length_text,
            .write_text = write_text,
        },
    });
    // clang-format on
}
