// The note edit window's paragraph view, a GtkTextView of its own type.
//
// A text view lays its text out for its width while it is being allocated, and asks then for the
// height that text needs; GTK drops a resize asked for during an allocation, so a view could keep
// the height it had before (none at all when it was new, two lines where its text had wrapped
// before it had a width). The paragraph views ask again at the next frame.
//
// The text wraps inside the view between words. A word wider than a line would run past the view's
// edge, and is broken between characters: while the text holds one, all its lines wrap between
// characters (gnote_wrap.h says why only then: a paragraph at the window's limit took 200 ms to
// open so in place of 60).
#include "gnote_edit_parts.h"
#include "gnote_wrap.h"

namespace {

struct NoteTextView {
    GtkTextView parent_instance;
    int wrapped_for;  // the width of the lines the wrap was chosen for, 0 before the view has one
};
struct NoteTextViewClass {
    GtkTextViewClass parent_class;
};
G_DEFINE_TYPE(NoteTextView, note_text_view, GTK_TYPE_TEXT_VIEW)

// The width of the view's lines: its own, or before it has one the width it asks for (the views
// box sizes it so), without its margins.
int line_width(GtkWidget *view)
{
    int width = gtk_widget_get_width(view);
    if (width <= 0) gtk_widget_get_size_request(view, &width, nullptr);
    GtkTextView *text_view = GTK_TEXT_VIEW(view);
    return width - gtk_text_view_get_left_margin(text_view) - gtk_text_view_get_right_margin(text_view);
}

// Chooses the wrap for the view's text and the width of its lines; nothing before it has a width.
void choose_wrap(GtkWidget *view)
{
    const int width = line_width(view);
    if (width <= 0) return;
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char *text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    const bool wider = gnote_word_wider(view, text, width);
    g_free(text);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), wider ? GTK_WRAP_CHAR : GTK_WRAP_WORD);
    reinterpret_cast<NoteTextView *>(view)->wrapped_for = width;
}

void text_changed(GtkTextBuffer *, gpointer view) { choose_wrap(GTK_WIDGET(view)); }

int natural_height(GtkWidget *w)
{
    int natural = 0;
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    return natural;
}

gboolean resize_again(GtkWidget *w, GdkFrameClock *, gpointer)
{
    gtk_widget_queue_resize(w);
    return G_SOURCE_REMOVE;
}

gboolean wrap_again(GtkWidget *w, GdkFrameClock *, gpointer)
{
    choose_wrap(w);
    return G_SOURCE_REMOVE;
}

void note_text_view_size_allocate(GtkWidget *w, int width, int height, int baseline)
{
    const int before = natural_height(w);
    GTK_WIDGET_CLASS(note_text_view_parent_class)->size_allocate(w, width, height, baseline);
    // A tick callback runs before the next frame's layout, where the resize is kept, as a wrap
    // chosen again for lines of another width.
    if (natural_height(w) != before) gtk_widget_add_tick_callback(w, resize_again, nullptr, nullptr);
    if (line_width(w) != reinterpret_cast<NoteTextView *>(w)->wrapped_for)
        gtk_widget_add_tick_callback(w, wrap_again, nullptr, nullptr);
}

// GTK makes the emoji chooser when it is first asked for: a pick there is judged like typed text.
void note_text_view_insert_emoji(GtkTextView *view)
{
    GTK_TEXT_VIEW_CLASS(note_text_view_parent_class)->insert_emoji(view);
    gnote_judge_emoji(GTK_WIDGET(view));
}

// The view's menu asks for the chooser by the road of its key.
void insert_emoji_action(GtkWidget *view, const char *, GVariant *) { g_signal_emit_by_name(view, "insert-emoji"); }

void note_text_view_class_init(NoteTextViewClass *c)
{
    GTK_WIDGET_CLASS(c)->size_allocate = note_text_view_size_allocate;
    GTK_TEXT_VIEW_CLASS(c)->insert_emoji = note_text_view_insert_emoji;
    gtk_widget_class_install_action(GTK_WIDGET_CLASS(c), "misc.insert-emoji", nullptr, insert_emoji_action);
}

void note_text_view_init(NoteTextView *view)
{
    GtkTextView *text_view = GTK_TEXT_VIEW(view);
    gtk_text_view_set_wrap_mode(text_view, GTK_WRAP_WORD);
    // Each change of the text chooses the wrap again (the view keeps the buffer it was made with).
    g_signal_connect_object(gtk_text_view_get_buffer(text_view), "changed", G_CALLBACK(text_changed), view,
                            GConnectFlags(0));
}

}  // namespace

GtkWidget *gnote_text_view_new() { return GTK_WIDGET(g_object_new(note_text_view_get_type(), nullptr)); }
