// The note edit window's paragraph view, a GtkTextView of its own type.
//
// A text view lays its text out for its width while it is being allocated, and asks then for the
// height that text needs; GTK drops a resize asked for during an allocation, so a view could keep
// the height it had before (none at all when it was new, two lines where its text had wrapped
// before it had a width). The paragraph views ask again at the next frame.
//
// The text wraps inside the view: between words, a word longer than a line between characters.
// Pango takes time growing with the square of a word's length to wrap it so (a word of 10,000
// bytes took 6 s to show and 0.3 s a key), so while the text holds a word longer than
// LONG_WORD_BYTES every line wraps between characters, which costs what wrapping between words
// costs.
#include <algorithm>
#include <cstring>

#include "gnote_edit_parts.h"

namespace {

constexpr std::size_t LONG_WORD_BYTES = 500;

// The bytes of the longest run of text between blanks and line ends.
std::size_t longest_word(const char *text)
{
    std::size_t longest = 0;
    for (const char *p = text; *p;) {
        const std::size_t word = std::strcspn(p, " \t\n");
        longest = std::max(longest, word);
        p += word;
        if (*p) ++p;
    }
    return longest;
}

void wrap_for_text(GtkTextBuffer *buffer, gpointer view)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char *text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    const bool long_word = longest_word(text) > LONG_WORD_BYTES;
    g_free(text);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), long_word ? GTK_WRAP_CHAR : GTK_WRAP_WORD_CHAR);
}

struct NoteTextView {
    GtkTextView parent_instance;
};
struct NoteTextViewClass {
    GtkTextViewClass parent_class;
};
G_DEFINE_TYPE(NoteTextView, note_text_view, GTK_TYPE_TEXT_VIEW)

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

void note_text_view_size_allocate(GtkWidget *w, int width, int height, int baseline)
{
    const int before = natural_height(w);
    GTK_WIDGET_CLASS(note_text_view_parent_class)->size_allocate(w, width, height, baseline);
    // A tick callback runs before the next frame's layout, where the resize is kept.
    if (natural_height(w) != before) gtk_widget_add_tick_callback(w, resize_again, nullptr, nullptr);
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
    gtk_text_view_set_wrap_mode(text_view, GTK_WRAP_WORD_CHAR);
    // Each change of the text decides the wrap again (the view keeps the buffer it was made with).
    g_signal_connect_object(gtk_text_view_get_buffer(text_view), "changed", G_CALLBACK(wrap_for_text), view,
                            GConnectFlags(0));
}

}  // namespace

GtkWidget *gnote_text_view_new() { return GTK_WIDGET(g_object_new(note_text_view_get_type(), nullptr)); }
