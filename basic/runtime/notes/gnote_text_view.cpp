// The note edit window's paragraph view, a GtkTextView of its own type.
//
// A text view lays its text out for its width while it is being allocated, and asks then for the
// height that text needs; GTK drops a resize asked for during an allocation, so a view could keep
// the height it had before (none at all when it was new, two lines where its text had wrapped
// before it had a width). The paragraph views ask again at the next frame.
#include "gnote_edit_parts.h"

namespace {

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

void note_text_view_class_init(NoteTextViewClass *c)
{
    GTK_WIDGET_CLASS(c)->size_allocate = note_text_view_size_allocate;
}

void note_text_view_init(NoteTextView *) {}

}  // namespace

GtkWidget *gnote_text_view_new() { return GTK_WIDGET(g_object_new(note_text_view_get_type(), nullptr)); }
