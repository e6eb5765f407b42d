// How note text wraps, in the edit window's paragraph views and the field's expanded display:
// between words, and between characters only while a word is wider than a line. Pango lays text
// out between characters two to four times as slowly, and between words and characters both
// (PANGO_WRAP_WORD_CHAR) several times more slowly still: a label measures its text many times, so
// a paragraph at the edit window's limit wrapped so would hold the screen for seconds.
#pragma once

#include <gtk/gtk.h>

// Whether a word of text is wider than width pixels, measured in widget's font and bold, the
// widest a note shows it.
bool gnote_word_wider(GtkWidget *widget, const char *text, int width);
