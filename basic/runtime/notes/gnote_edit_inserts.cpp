// The roads by which GTK itself puts text into a paragraph view of the note edit window, besides
// the keys the window handles: a paste (Ctrl+V, the view's menu), the middle button's paste of
// PRIMARY, input-method text, a picked emoji and text dropped on the view. GTK takes the selection
// out before it inserts (and tells the source of a drop that the drop was taken), and the buffer's
// own insert check, which refuses text that would take the paragraph past its bound, comes too late
// to keep anything: each road is judged whole first, and GTK's own handling follows only for text
// the paragraph takes. gnote_edit_inserts_install puts the judgements on a view, gnote_judge_emoji
// on its emoji chooser, which GTK makes when it is first asked for.
#include <cstring>
#include <string>

#include "ccallback.h"
#include "gnote_edit_parts.h"

namespace {

// ---- A paste --------------------------------------------------------------------------------------------
// Judged with the clipboard's text before GTK's own paste takes the selection out for it. GTK reads
// the clipboard again for its paste, which keeps the formats of text copied within the paragraph.

void paragraph_paste_read(GObject *clipboard, GAsyncResult *result, gpointer data);

void paragraph_paste(GtkTextView *view, gpointer)
{
    g_signal_stop_emission_by_name(view, "paste-clipboard");
    gdk_clipboard_read_text_async(gtk_widget_get_clipboard(GTK_WIDGET(view)), nullptr, paragraph_paste_read,
                                  g_object_ref(view));
}

// The view may have left the window while its clipboard was read (the note saved, a paragraph
// joined).
bool still_edited(GtkWidget *view)
{
    return gtk_widget_get_root(view) && gtk_text_view_get_editable(GTK_TEXT_VIEW(view));
}

void paragraph_paste_read(GObject *clipboard, GAsyncResult *result, gpointer data)
{
    GtkWidget *view = GTK_WIDGET(data);
    char *text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, nullptr);
    forms_callback([&] {
        if (!text || !still_edited(view) || !gnote_paragraph_takes(view, std::strlen(text), true)) return;
        g_signal_handlers_block_by_func(view, reinterpret_cast<gpointer>(paragraph_paste), nullptr);
        g_signal_emit_by_name(view, "paste-clipboard");
        g_signal_handlers_unblock_by_func(view, reinterpret_cast<gpointer>(paragraph_paste), nullptr);
    });
    g_free(text);
    g_object_unref(view);
}

// ---- The middle button --------------------------------------------------------------------------------
// PRIMARY goes where the button was pressed, in place of the selection when pressed inside it, as
// GTK's own click pastes it; its text is read and judged first. GTK's click does not see the press.

struct PrimaryPaste {
    GtkWidget *view;
    GtkTextMark *at;  // where the button was pressed, kept while PRIMARY is read
};

void primary_read(GObject *clipboard, GAsyncResult *result, gpointer data)
{
    auto *paste = static_cast<PrimaryPaste *>(data);
    char *text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, nullptr);
    GtkTextBuffer *buffer = gtk_text_mark_get_buffer(paste->at);
    forms_callback([&] {
        if (!text || !buffer || !still_edited(paste->view)) return;
        GtkTextIter at, from, to;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, paste->at);
        const bool replaces = gtk_text_buffer_get_selection_bounds(buffer, &from, &to) &&
                              (gtk_text_iter_in_range(&at, &from, &to) || gtk_text_iter_equal(&at, &to));
        if (!gnote_paragraph_takes(paste->view, std::strlen(text), replaces)) return;
        gtk_text_buffer_paste_clipboard(buffer, GDK_CLIPBOARD(clipboard), &at, TRUE);
    });
    g_free(text);
    if (buffer) gtk_text_buffer_delete_mark(buffer, paste->at);
    g_object_unref(paste->at);
    g_object_unref(paste->view);
    delete paste;
}

void paste_primary(GtkWidget *view, double x, double y)
{
    gtk_widget_grab_focus(view);
    GtkTextView *text_view = GTK_TEXT_VIEW(view);
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(text_view, GTK_TEXT_WINDOW_WIDGET, static_cast<int>(x), static_cast<int>(y),
                                          &bx, &by);
    GtkTextIter at;
    gtk_text_view_get_iter_at_location(text_view, &at, bx, by);
    GtkTextMark *mark = gtk_text_buffer_create_mark(gtk_text_view_get_buffer(text_view), nullptr, &at, FALSE);
    auto *paste = new PrimaryPaste{GTK_WIDGET(g_object_ref(view)), GTK_TEXT_MARK(g_object_ref(mark))};
    gdk_clipboard_read_text_async(gtk_widget_get_primary_clipboard(view), nullptr, primary_read, paste);
}

void middle_pressed(GtkGestureClick *gesture, int n_press, double x, double y, gpointer)
{
    GtkWidget *view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    gboolean enabled = TRUE;
    g_object_get(gtk_widget_get_settings(view), "gtk-enable-primary-paste", &enabled, nullptr);
    if (!enabled) return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    if (n_press == 1) forms_callback([&] { paste_primary(view, x, y); });
}

// ---- GTK's own handlers put behind a judgement ---------------------------------------------------------
// GTK connects its handlers of a view's input-method commit, of its emoji chooser's pick and of its
// drop target with the view as their data. Such a handler is blocked, a judgement is connected,
// and the judgement hands a change it takes on to GTK's handler by emitting the signal again,
// itself blocked meanwhile.

struct Judged {
    gulong gtk, judgement;
};

std::string judged_key(const char *signal) { return std::string("gnote-judged-") + signal; }

void judge_before_gtk(gpointer instance, const char *signal, GCallback judgement, GtkWidget *view)
{
    const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(instance));
    const gulong gtk = g_signal_handler_find(instance, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), id, 0,
                                             nullptr, nullptr, view);
    // Without GTK's handler there is nothing to put behind the judgement: the buffer's insert check
    // stays the last guard.
    if (!gtk) return;
    g_signal_handler_block(instance, gtk);
    auto *judged = new Judged{gtk, g_signal_connect(instance, signal, judgement, view)};
    g_object_set_data_full(G_OBJECT(instance), judged_key(signal).c_str(), judged,
                           [](gpointer j) { delete static_cast<Judged *>(j); });
}

// GTK's own handler of a signal runs while it lives, the judgement blocked.
class HandedOn {
public:
    HandedOn(gpointer instance, const char *signal)
        : instance_(instance),
          judged_(static_cast<Judged *>(g_object_get_data(G_OBJECT(instance), judged_key(signal).c_str())))
    {
        g_signal_handler_block(instance_, judged_->judgement);
        g_signal_handler_unblock(instance_, judged_->gtk);
    }
    ~HandedOn()
    {
        g_signal_handler_block(instance_, judged_->gtk);
        g_signal_handler_unblock(instance_, judged_->judgement);
    }
    HandedOn(const HandedOn &) = delete;
    HandedOn &operator=(const HandedOn &) = delete;

private:
    gpointer instance_;
    Judged *judged_;
};

// Input-method text (a character composed, or typed on another layout) and a picked emoji go in
// place of the selection.
void text_judged(GObject *instance, const char *text, gpointer view)
{
    bool taken = false;
    forms_callback([&] { taken = gnote_paragraph_takes(GTK_WIDGET(view), std::strlen(text), true); });
    if (!taken) return;
    const guint signal = g_signal_get_invocation_hint(instance)->signal_id;
    const HandedOn gtk(instance, g_signal_name(signal));
    g_signal_emit(instance, signal, 0, text);
}

// ---- Text dropped on the view ----------------------------------------------------------------------
// Dropped text goes in where it is dropped, the selection kept. The drop target loads the dragged
// text as the drag enters and the text is judged once it is known, with the bell once for a drag:
// until it is known, and when the paragraph does not take it, the drag is denied at every move, so
// that its source, told of no drop, keeps the text it would move (GTK's source deletes the text of
// a move whose drop it was told could be taken, however the drop ends).

struct DropJudgement {
    GdkDrop *drop = nullptr;  // the drag judged, compared only
    bool taken = false;
};
constexpr char DROP_KEY[] = "gnote-drop-judgement";

DropJudgement &judgement(GtkDropTarget *target)
{
    return *static_cast<DropJudgement *>(g_object_get_data(G_OBJECT(target), DROP_KEY));
}

// Whether the paragraph takes the text of the drag now over it, judged once for the drag; false
// while the text is not known.
bool drag_taken(GtkDropTarget *target, GtkWidget *view)
{
    const GValue *value = gtk_drop_target_get_value(target);
    GdkDrop *drop = gtk_drop_target_get_current_drop(target);
    if (!value || !drop) return false;
    DropJudgement &j = judgement(target);
    if (j.drop != drop) {
        j.drop = drop;
        const char *text = G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
        j.taken = false;
        forms_callback([&] { j.taken = text && gnote_paragraph_takes(view, std::strlen(text), false); });
    }
    return j.taken;
}

// The action GTK gives the drag at (x, y) (its drop place shown), or none while it is not taken.
GdkDragAction drag_action(GtkDropTarget *target, const char *signal, double x, double y, GtkWidget *view)
{
    GdkDragAction action = GdkDragAction(0);
    {
        const HandedOn gtk(target, signal);
        g_signal_emit_by_name(target, signal, x, y, &action);
    }
    return drag_taken(target, view) ? action : GdkDragAction(0);
}

GdkDragAction enter_judged(GtkDropTarget *target, double x, double y, gpointer view)
{
    return drag_action(target, "enter", x, y, GTK_WIDGET(view));
}

GdkDragAction motion_judged(GtkDropTarget *target, double x, double y, gpointer view)
{
    return drag_action(target, "motion", x, y, GTK_WIDGET(view));
}

void drag_left(GtkDropTarget *target, gpointer) { judgement(target).drop = nullptr; }

// A drop refused, or put in by GTK but refused by the Edit_Content routine, fails.
gboolean drop_judged(GtkDropTarget *target, const GValue *value, double x, double y, gpointer view)
{
    if (!drag_taken(target, GTK_WIDGET(view))) return FALSE;
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    const int before = gtk_text_buffer_get_char_count(buffer);
    gboolean dropped = FALSE;
    {
        const HandedOn gtk(target, "drop");
        g_signal_emit_by_name(target, "drop", value, x, y, &dropped);
    }
    return dropped && gtk_text_buffer_get_char_count(buffer) != before;
}

void judge_drops(GtkDropTarget *target, GtkWidget *view)
{
    g_object_set_data_full(G_OBJECT(target), DROP_KEY, new DropJudgement,
                           [](gpointer j) { delete static_cast<DropJudgement *>(j); });
    gtk_drop_target_set_preload(target, TRUE);
    judge_before_gtk(target, "enter", G_CALLBACK(enter_judged), view);
    judge_before_gtk(target, "motion", G_CALLBACK(motion_judged), view);
    judge_before_gtk(target, "drop", G_CALLBACK(drop_judged), view);
    g_signal_connect(target, "leave", G_CALLBACK(drag_left), nullptr);
}

// The view's own controller of a kind, found among its controllers.
template <class Match> GtkEventController *own_controller(GtkWidget *view, Match &&match)
{
    GListModel *controllers = gtk_widget_observe_controllers(view);
    GtkEventController *found = nullptr;
    for (guint i = 0; !found && i < g_list_model_get_n_items(controllers); ++i) {
        auto *c = static_cast<GtkEventController *>(g_list_model_get_item(controllers, i));
        if (match(c)) found = c;
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

}  // namespace

void gnote_edit_inserts_install(GtkWidget *view)
{
    g_signal_connect(view, "paste-clipboard", G_CALLBACK(paragraph_paste), nullptr);
    // In the capture phase: the press is decided before GTK's own click sees it.
    GtkGesture *middle = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(middle), GDK_BUTTON_MIDDLE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(middle), GTK_PHASE_CAPTURE);
    g_signal_connect(middle, "pressed", G_CALLBACK(middle_pressed), nullptr);
    gnote_edit_add_controller(GTK_EVENT_CONTROLLER(middle), "gnote-view-paragraph-middle", view);
    if (GtkEventController *keys = own_controller(view, [](GtkEventController *c) {
            return GTK_IS_EVENT_CONTROLLER_KEY(c) &&
                   gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(c));
        }))
        judge_before_gtk(gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(keys)), "commit",
                         G_CALLBACK(text_judged), view);
    if (GtkEventController *drop = own_controller(view, [](GtkEventController *c) { return GTK_IS_DROP_TARGET(c); }))
        judge_drops(GTK_DROP_TARGET(drop), view);
}

void gnote_judge_emoji(GtkWidget *view)
{
    for (GtkWidget *c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_EMOJI_CHOOSER(c) && !g_object_get_data(G_OBJECT(c), judged_key("emoji-picked").c_str()))
            judge_before_gtk(c, "emoji-picked", G_CALLBACK(text_judged), view);
}
