// What the note field's own files share: gnote_field.cpp, the field with its rows, hooks, buttons
// and one-line input, and gnote_field_display.cpp, its display routines. Nothing else includes it.
#pragma once

#include "gnote_field.h"

// The expanded display's labels are this much narrower than the field.
inline constexpr int GNOTE_LABEL_INSET = 26;

// ---- The field (gnote_field.cpp) --------------------------------------------------------------------------

// The record of a field entry, which must be a note.
NoteData_t *gnote_checked_note(void *entry);
// A state 4 (edit window open) gives way to the state the field had before.
void gnote_swap_back(NoteData_t *note);
// The one-line input's text taken into the note by the expand routine.
void gnote_take_one_line(NoteData_t *note);

// ---- The display (gnote_field_display.cpp) ----------------------------------------------------------------

// The tip of the +/- button (none in Edit One Line mode).
void gnote_set_tooltip(NoteData_t *note, const char *tip);
// The widget that stands for the field's button: the arrow in Display mode, else the +/- button.
GtkWidget *gnote_button_of(const NoteData_t *note);
// A new arrow of icon (go-down or go-up) in the arrow button.
void gnote_set_arrow(NoteData_t *note, const char *icon);
