// Widget handles checked in the registry of issued handles, the per-kind table of field records
// and the registration of a field kind's descriptor, and the construction pattern of field
// constructors.
#include "gwidget.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cases.h"
#include "cattach.h"
#include "ccallback.h"
#include "cclick.h"
#include "cfield.h"
#include "cinvoke.h"
#include "cmatrix.h"
#include "handles.h"
#include "kinds.h"
#include "message.h"

namespace {

FieldKindHooks rows[CM_FIELD_TYPE_GMAX + 1];

[[noreturn]] void invalid(long value) { Abort("Invalid widget handle %lX", static_cast<unsigned long>(value)); }

void check_kind(int kind)
{
    if (kind < 1 || kind > CM_FIELD_TYPE_GMAX) Abort("Unexpected widget type %d", kind);
}

}  // namespace

// ---- Handles ------------------------------------------------------------------------------------------

WidgetHandle gwidget_handle(long value)
{
    const auto v = static_cast<std::uintptr_t>(value);
    if (void *record = handle_record(v)) return {handle_kind(record), record, nullptr, nullptr};
    if (GtkWidget *widget = handle_widget(v)) return {0, nullptr, widget, nullptr};
    if (GObject *object = handle_object(v)) return {-1, nullptr, nullptr, object};
    invalid(value);
}

WidgetHandle gwidget_handle_arg(const Stack &entry) { return gwidget_handle(intr::long_integer(entry)); }

GtkWidget *gwidget_arg(const Stack &entry)
{
    const long value = intr::long_integer(entry);
    const WidgetHandle h = gwidget_handle(value);
    if (h.record) return cget_widget_for_widget(h.record);
    if (!h.widget) invalid(value);
    return h.widget;
}

GtkWidget *gwidget_arg_of(const Stack &entry, GType type)
{
    const long value = intr::long_integer(entry);
    const WidgetHandle h = gwidget_handle(value);
    if (!h.widget || !g_type_is_a(G_OBJECT_TYPE(h.widget), type)) invalid(value);
    return h.widget;
}

void gwidget_give(Stack *result, GtkWidget *widget)
{
    handle_issue_widget(widget);
    intr::set_number(result, static_cast<long>(reinterpret_cast<std::uintptr_t>(widget)));
}

void gwidget_give_record(Stack *result, void *record)
{
    intr::set_number(result, static_cast<long>(reinterpret_cast<std::uintptr_t>(record)));
}

void gwidget_give_object(Stack *result, GObject *object)
{
    handle_issue_object(object);
    intr::set_number(result, static_cast<long>(reinterpret_cast<std::uintptr_t>(object)));
}

// ---- Per-kind table -----------------------------------------------------------------------------------

bool field_kind_has_widgets(int kind)
{
    switch (kind) {
    case CM_FIELD_TYPE_GNOTE:
    case CM_FIELD_TYPE_GCOMBO:
    case CM_FIELD_TYPE_GCHECKBOX:
    case CM_FIELD_TYPE_GLABEL:
    case CM_FIELD_TYPE_GIMAGE:
    case CM_FIELD_TYPE_GTOGGLE_BUTTON:
    case CM_FIELD_TYPE_GRADIO_BUTTON:
    case CM_FIELD_TYPE_GTEXT: return true;
    default: return false;
    }
}

FieldKindHooks register_field_kind(int kind, const FieldKindHooks &hooks)
{
    check_kind(kind);
    return std::exchange(rows[kind], hooks);
}

const FieldKindHooks &field_kind(int kind)
{
    check_kind(kind);
    return rows[kind];
}

FieldKindDescriptor register_field_kind(const FieldKindDescriptor &descriptor)
{
    // The lookups check both numbers, so a bad one changes no row.
    const FieldKindDescriptor replaced{descriptor.kind, descriptor.type, record_kind(descriptor.kind),
                                       widget_type(descriptor.type), field_kind(descriptor.kind)};
    register_record_kind(descriptor.kind, descriptor.record);
    register_widget_type(descriptor.type, descriptor.behaviour);
    register_field_kind(descriptor.kind, descriptor.intrinsics);
    return replaced;
}

// ---- Construction pattern -------------------------------------------------------------------------------

FieldRecord gfield_make_record(int nargs, int last, int kind, int code, std::size_t size, const char *no_cm_message,
                               const char *twice_message)
{
    ControlMatrix_t *cm = cutil_get_cm(global_data, &intr::arg(nargs, last, 0));
    if (!cm) Abort("%s", no_cm_message);
    const int index = intr::integer(intr::arg(nargs, last, 1));
    if (twice_message && cmat_get_fn_ptr(cm, index, code)) Abort(twice_message, index);
    SubControlMatrix_t *scm = cutil_cp_stack(cm, nullptr, 0, index, code, nullptr, nullptr, 1);
    return {cm, index, cutil_new_setup(scm, kind, size)};
}

FieldArgument gfield_argument(int nargs, int last, const char *no_cm_message)
{
    ControlMatrix_t *cm = cm_argument(nargs, last, 0, no_cm_message);
    const Stack &field = intr::arg(nargs, last, 1);
    if (intr::is_number(field)) return {cm, intr::integer(field)};
    if (!intr::is_text(field)) Abort("Invalid data type to second parameter");
    std::string name(intr::text(field));
    name.resize(name.find_last_not_of(' ') + 1);
    return {cm, cset_cm_get_index(cm, CM_NAME, name, 1)};
}

namespace {

// The press of a field's click gesture that pastes (user data its FieldPaste), blocked while it is
// handled as the engine's own press handler is.
void on_field_press(GtkGestureClick *gesture, int n_press, double x, double y, gpointer paste)
{
    const BlockedHandler self(gesture, G_CALLBACK(on_field_press), paste);
    if (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == GDK_BUTTON_MIDDLE)
        gfield_click_paste(gesture, n_press, x, y, *static_cast<const FieldPaste *>(paste));
    else
        on_button_press_event(gesture, n_press, x, y, global_data);
}

}  // namespace

GtkGesture *gfield_connect(GtkWidget *focusable, const char *click_name, const char *key_name, GCallback key_handler,
                           GtkPropagationPhase key_phase, GtkPropagationPhase click_phase, const FieldPaste *paste)
{
    GtkGesture *click = gtk_gesture_click_new();
    gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(click), click_name);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), click_phase);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_gesture_single_set_exclusive(GTK_GESTURE_SINGLE(click), TRUE);
    if (paste)
        g_signal_connect(click, "pressed", G_CALLBACK(on_field_press), const_cast<FieldPaste *>(paste));
    else
        g_signal_connect(click, "pressed", G_CALLBACK(on_button_press_event), global_data);
    gtk_widget_add_controller(focusable, GTK_EVENT_CONTROLLER(click));

    GtkEventController *keys = gtk_event_controller_key_new();
    gtk_event_controller_set_name(keys, key_name);
    gtk_event_controller_set_propagation_phase(keys, key_phase);
    g_signal_connect(keys, "key-pressed", key_handler, global_data);
    gtk_widget_add_controller(focusable, keys);
    return click;
}

// ---- Handlers ------------------------------------------------------------------------------------------

BlockedHandler::BlockedHandler(gpointer instance, GCallback handler, gpointer data)
    : instance(instance), handler(handler), data(data)
{
    g_signal_handlers_block_matched(instance, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA),
                                    0, 0, nullptr, reinterpret_cast<gpointer>(handler), data);
}

BlockedHandler::~BlockedHandler()
{
    g_signal_handlers_unblock_matched(instance,
                                      static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0,
                                      nullptr, reinterpret_cast<gpointer>(handler), data);
}
// ---- Change_Content of the choice fields ----------------------------------------------------------------

void gfield_run_change(ControlMatrix_t *cm, int index, int type, const char *text, const ChangeRules &rules)
{
    ccallback_do_edit(cm, index, type, GdkModifierType(0), GDK_KEY_Up);
    const int windows = cutil_count_next_real_cm(cm);
    int at = index, closing = 0;
    cinvoke_routine({.cm = cm, .code = AC_CHANGE_CONTENT, .index = &at, .text = text, .closing = &closing});
    if (closing || cm->closing) Abort("%s", rules.exits);
    if (rules.creates && cutil_count_next_real_cm(cm) > windows) Abort("%s", rules.creates);
    if (at != index) Abort("%s", rules.moves);
}

// ---- Pastes into a field being edited ------------------------------------------------------------------

namespace {

// A paste under way: its text is taken once the clipboard has been read and, for a click, once the
// click has been handled.
struct PasteRead {
    GtkWidget *widget;  // held until the text is taken
    FieldPaste paste;
    std::optional<graphene_point_t> at;  // the pointer's point, where it goes
    bool at_cursor;                      // else at the cursor, the selection given up; else in its place
    std::optional<std::string> text;     // once read; none when the clipboard held no text
    int waiting;                         // the steps still to come
};

// One step of a paste is over; after the last, the text is taken if the field is edited then.
void paste_step(PasteRead *read)
{
    if (--read->waiting > 0) return;
    const std::unique_ptr<PasteRead> done(read);
    if (read->text && g_object_get_data(G_OBJECT(read->widget), read->paste.editing)) {
        if (read->at_cursor && GTK_IS_EDITABLE(read->widget))
            gtk_editable_set_position(GTK_EDITABLE(read->widget),
                                      gtk_editable_get_position(GTK_EDITABLE(read->widget)));
        forms_callback([&] { read->paste.take(read->widget, read->text->c_str(), read->at ? &*read->at : nullptr); });
    }
    g_object_unref(read->widget);
}

void paste_read(GObject *clipboard, GAsyncResult *result, gpointer data)
{
    auto *read = static_cast<PasteRead *>(data);
    if (char *text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, nullptr)) {
        read->text = text;
        g_free(text);
    }
    paste_step(read);
}

gboolean paste_kept(gpointer data)
{
    paste_step(static_cast<PasteRead *>(data));
    return G_SOURCE_REMOVE;
}

// The text of a clipboard this program holds, read now: GDK reads its own clipboard lazily, after
// what happens next (a field left, its selection dropped) may have replaced it.
bool local_text(GdkClipboard *clipboard, std::string *text)
{
    GdkContentProvider *content = gdk_clipboard_get_content(clipboard);
    if (!content) return false;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    const bool got = gdk_content_provider_get_value(content, &value, nullptr) && g_value_get_string(&value);
    if (got) *text = g_value_get_string(&value);
    g_value_unset(&value);
    return got;
}

// Begins a paste into widget from clipboard, with steps more steps besides the read.
PasteRead *begin_paste(GtkWidget *widget, const FieldPaste &paste, GdkClipboard *clipboard,
                       std::optional<graphene_point_t> at, bool at_cursor, int steps)
{
    auto *read = new PasteRead{GTK_WIDGET(g_object_ref(widget)), paste, at, at_cursor, std::nullopt, 1 + steps};
    std::string text;
    // Taken once the event that began the paste has been handled, as a read of another program's.
    if (local_text(clipboard, &text)) {
        read->text = std::move(text);
        g_idle_add_full(G_PRIORITY_HIGH, paste_kept, read, nullptr);
    } else {
        gdk_clipboard_read_text_async(clipboard, nullptr, paste_read, read);
    }
    return read;
}

}  // namespace

void gfield_on_paste(GtkWidget *widget, const FieldPaste &paste)
{
    if (!g_object_get_data(G_OBJECT(widget), paste.editing)) return;
    g_signal_stop_emission_by_name(widget, "paste-clipboard");
    begin_paste(widget, paste, gtk_widget_get_clipboard(widget), std::nullopt, false, 0);
}

void gfield_click_paste(GtkGestureClick *gesture, int n_press, double x, double y, const FieldPaste &paste)
{
    GtkWidget *widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    const bool middle = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == GDK_BUTTON_MIDDLE;
    // Read before the click, which may leave the field that holds PRIMARY; a second press of a
    // double click, or a click dropped while another event is at work, pastes nothing, as the
    // engine does nothing for it.
    PasteRead *read = nullptr;
    if (n_press == 1 && !cclick_busy(global_data)) {
        GdkClipboard *clipboard = middle ? gtk_widget_get_primary_clipboard(widget) : gtk_widget_get_clipboard(widget);
        std::optional<graphene_point_t> at;
        if (middle) at = graphene_point_t{static_cast<float>(x), static_cast<float>(y)};
        read = begin_paste(widget, paste, clipboard, at, !middle, 1);
    }
    on_button_press_event(gesture, n_press, x, y, global_data);
    if (read) paste_step(read);
    // A press on the field edited is left to the widget by the engine: the paste is this one.
    if (g_object_get_data(G_OBJECT(widget), paste.editing))
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

void gfield_press_on_text(GtkGesture *gesture)
{
    GtkWidget *text = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    const auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    int start = 0, end = 0;
    if (!(state & GDK_SHIFT_MASK) && gtk_editable_get_selection_bounds(GTK_EDITABLE(text), &start, &end))
        gtk_editable_set_position(GTK_EDITABLE(text), start);
}

int gfield_text_position(GtkWidget *text, const graphene_point_t &at)
{
    const int length = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(text)), -1));
    int nearest = 0;
    float best = G_MAXFLOAT;
    for (int i = 0; i <= length; ++i) {
        graphene_rect_t cursor;
        gtk_text_compute_cursor_extents(GTK_TEXT(text), static_cast<gsize>(i), &cursor, nullptr);
        if (const float off = std::abs(cursor.origin.x - at.x); off < best) best = off, nearest = i;
    }
    return nearest;
}

// ---- Compositions typed into a field being edited ------------------------------------------------------

namespace {

// The input method of a GtkText or GtkTextView: that of its own key controller.
GtkIMContext *input_method_of(GtkWidget *widget)
{
    GListModel *controllers = gtk_widget_observe_controllers(widget);
    GtkIMContext *method = nullptr;
    for (guint i = 0; !method && i < g_list_model_get_n_items(controllers); ++i) {
        auto *controller = static_cast<GObject *>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller))
            method = gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return method;
}

// The widget's own handlers of a signal of its input method (their user data is the widget),
// blocked or unblocked; how many.
guint block_own(GtkIMContext *method, const char *signal, GtkWidget *widget, bool blocked)
{
    const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    const guint id = g_signal_lookup(signal, GTK_TYPE_IM_CONTEXT);
    return blocked ? g_signal_handlers_block_matched(method, match, id, 0, nullptr, nullptr, widget)
                   : g_signal_handlers_unblock_matched(method, match, id, 0, nullptr, nullptr, widget);
}

// Object data of a widget whose compositions are judged: its input method.
constexpr const char *METHOD = "oska-input-method";

struct Composing {
    GtkWidget *widget;  // the input method's owner: it goes before the method
    const FieldCompose *compose;
};

// The method's "commit", in the place of the widget's own handler: the widget takes the text
// through its own handler, emitted again for it alone, only when the field takes it.
void on_commit(GtkIMContext *method, const char *text, gpointer data)
{
    const auto *c = static_cast<const Composing *>(data);
    if (g_object_get_data(G_OBJECT(c->widget), c->compose->editing) && !c->compose->takes(c->widget, text)) return;
    const BlockedHandler self(method, G_CALLBACK(on_commit), data);
    block_own(method, "commit", c->widget, false);
    g_signal_emit_by_name(method, "commit", text);
    block_own(method, "commit", c->widget, true);
}

}  // namespace

void gfield_judge_compositions(GtkWidget *widget, const FieldCompose &compose)
{
    GtkIMContext *method = input_method_of(widget);
    if (!method) return;
    g_object_set_data(G_OBJECT(widget), METHOD, method);
    // GTK deletes the selection as a composition begins.
    block_own(method, "preedit-start", widget, true);
    // A dead key left unfinished is forgotten with the field (GTK keeps it, to compose with the first
    // key typed when the clerk comes back).
    GtkEventController *focus = gtk_event_controller_focus_new();
    g_signal_connect_object(focus, "leave", G_CALLBACK(gtk_im_context_reset), method, G_CONNECT_SWAPPED);
    gtk_widget_add_controller(widget, focus);
    if (!block_own(method, "commit", widget, true)) return;
    g_signal_connect_data(
        method, "commit", G_CALLBACK(on_commit), new Composing{widget, &compose},
        [](gpointer c, GClosure *) { delete static_cast<Composing *>(c); }, GConnectFlags(0));
}

bool gfield_composing(GtkWidget *widget)
{
    auto *method = static_cast<GtkIMContext *>(g_object_get_data(G_OBJECT(widget), METHOD));
    if (!method) return false;
    gchar *preedit = nullptr;
    gtk_im_context_get_preedit_string(method, &preedit, nullptr, nullptr);
    const bool composing = preedit && *preedit;
    g_free(preedit);
    return composing;
}

// ---- The X PRIMARY selection of a field left ------------------------------------------------------------

void gfield_keep_primary(GtkWidget *editable)
{
    int start = 0, end = 0;
    if (!GTK_IS_EDITABLE(editable) || !gtk_editable_get_selection_bounds(GTK_EDITABLE(editable), &start, &end)) return;
    gchar *selected = gtk_editable_get_chars(GTK_EDITABLE(editable), start, end);
    gdk_clipboard_set_text(gtk_widget_get_primary_clipboard(editable), selected);
    g_free(selected);
}

// ---- Small helpers ----------------------------------------------------------------------------------------

std::string_view trimmed(std::string_view text)
{
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string valid_utf8(std::string_view text)
{
    gchar *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string s(valid);
    g_free(valid);
    return s;
}

std::vector<gunichar> characters(std::string_view text)
{
    std::vector<gunichar> out;
    for (std::size_t i = 0; i < text.size();) {
        const gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(static_cast<gunichar>(-1));
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
    }
    return out;
}

void append_char(std::string &text, gunichar c)
{
    char bytes[6];
    text.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

std::string typed_text(guint keyval, GdkModifierType state)
{
    // BackSpace, Delete, Return, Tab and Escape have characters too (U+0008, U+007F, ...), but GTK
    // takes them as editing and moving commands, as it does keys without a character: none of
    // them types anything.
    const gunichar c = gdk_keyval_to_unicode(keyval);
    std::string text;
    if (c && !g_unichar_iscntrl(c) && !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_META_MASK | GDK_SUPER_MASK)))
        append_char(text, c);
    return text;
}
