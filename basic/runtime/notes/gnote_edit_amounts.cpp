// The amounts of the note edit window: the Add Amount action, inserting an amount into the element
// list, the amounts taken from their inputs with the total they make, and the intrinsics through
// which a program's Get_Note_Amount routine reads, sets and deletes the current amount from a
// window it opened over the edit window.
// gnote_edit_amounts_install connects Add Amount to the window's action.
#include <cstring>
#include <string>

#include <gdk/gdkkeysyms.h>

#include "cases.h"
#include "ccallback.h"
#include "cevents.h"
#include "cinvoke.h"
#include "cmatrix.h"
#include "gdata.h"
#include "ginput.h"
#include "gmisc.h"
#include "gnote_edit_parts.h"
#include "gnote_store.h"
#include "mem_mgt.h"
#include "message.h"
#include "numerics.h"

namespace {

using intr::arg;

constexpr int TOTAL_MARGIN = 25;

bool is_amount(const NoteElement_t *e) { return e->type == CM_GNOTE_NOTE_TYPE_AM; }

// The element an amount is inserted after or written into: a paragraph or an amount as it is; a
// hidden paragraph or a tag stands for the nearest paragraph before it, so that the new amount
// still follows a paragraph (nullptr when there is none).
NoteElement_t *amount_anchor(NoteElement_t *e)
{
    if (e->type == CM_GNOTE_NOTE_TYPE_P || is_amount(e)) return e;
    if (e->type != CM_GNOTE_NOTE_TYPE_HIDE && e->type != CM_GNOTE_NOTE_TYPE_TAG) Abort("Unexpected note type");
    for (NoteElement_t *b = e->prior; b; b = b->prior)
        if (b->type == CM_GNOTE_NOTE_TYPE_P) return b;
    return nullptr;
}

NoteElement_t *new_paragraph(NoteData_t *n, int selected)
{
    NoteElement_t *p = gmenu_parse_xml_add_tag(n, "p");
    p->p.text = Strcpy("");
    p->selected = selected;
    return p;
}

void write_settings(NoteElement_t *a, const dec_t *value, int required, int next, int protect, int orsecvalue,
                    int orsec)
{
    a->am.required = required;
    a->am.next = next;
    a->am.protect = protect;
    a->am.orsecvalue = orsecvalue;
    a->am.orsec = orsec;
    NumericCopy(&a->am.value, value);
}

// The new amount A after paragraph F, by what follows F.
NoteElement_t *insert_after_paragraph(NoteData_t *n, NoteElement_t *f)
{
    NoteElement_t *x = f->next;
    NoteElement_t *a = gmenu_parse_xml_add_tag(n, "am");
    a->selected = f->selected;
    if (x && x->type == CM_GNOTE_NOTE_TYPE_P) {  // F, A, X
        note_link_after(f, a);
    } else if (!x || x->type == CM_GNOTE_NOTE_TYPE_TAG || x->type == CM_GNOTE_NOTE_TYPE_HIDE) {  // F, A, P[, X]
        note_link_after(f, a);
        note_link_after(a, new_paragraph(n, f->selected));
    } else {  // F, N, P, A[, Q], X: the amount N keeps its place after F
        if (!x->next) {
            gnote_free_xml_am(&a);
            Abort("Failed to find a pair of elements following a paragraph");
        }
        NoteElement_t *p = new_paragraph(n, f->selected);
        note_link_after(x, p);
        note_link_after(p, a);
        if (a->next->type == CM_GNOTE_NOTE_TYPE_TAG) note_link_after(a, new_paragraph(n, f->selected));
    }
    return a;
}

// Inserts an amount of these settings after the current paragraph (an empty paragraph keeping it
// apart from what follows where needed), or overwrites the current amount; the views are rebuilt
// with the amount's text selected. A current hidden paragraph or tag stands for the nearest
// paragraph before it; with none, nothing happens.
void gnote_add_amount_field(NoteData_t *note, const dec_t *value, int required, int next, int protect, int orsecvalue,
                            int orsec)
{
    FORMS_TRACE;
    // Nothing is touched when there is no paragraph for the amount to follow.
    if (!amount_anchor(gnote_get_current_focus(note))) return;
    gnote_remove_sigs(note->note);
    gnote_parse_text2XML(note);
    NoteElement_t *current = gnote_get_current_focus(note);
    current->focus = 0;
    NoteElement_t *f = amount_anchor(current);
    NoteElement_t *target = f;
    if (is_amount(f))
        write_settings(f, value, required, next, protect, orsecvalue, orsec);
    else {
        target = insert_after_paragraph(note, f);
        write_settings(target, value, required, next, protect, orsecvalue, orsec);
    }
    target->focus = 1;
    gnote_redraw_note(note, target, 0, -1);
}

// Add Amount: in Template mode the form's Get_Note_Amount routine adds it (with
// IGNOTE_PRINT_AMOUNT); otherwise a nil amount goes after the current paragraph or amount.
void gnote_edit_amount_event(GtkWidget *, NoteData_t *note_data)
{
    const TryLock lock(&note_data->lock);
    if (!lock.taken()) return;
    if (note_data->mode == GNOTE_MODE_TEMPLATE) {
        PROGRAM_ASSERT(note_data->cm);
        int closing = 0;
        cinvoke_routine({.cm = note_data->cm, .code = AC_GET_NOTE_AMOUNT, .closing = &closing});
        if (closing) Abort("Not permitted to exit from window here");
        return;
    }
    if (!amount_anchor(gnote_get_current_focus(note_data))) return;
    gnote_remove_sigs(note_data->note);
    gnote_parse_text2XML(note_data);
    NoteElement_t *note = gnote_get_current_focus(note_data);
    if (is_amount(note)) {
        PROGRAM_ASSERT(note->prior);
        note->focus = 0;
        note->prior->focus = 1;
    }
    dec_t zero;
    NumericCvINT(0, &zero);
    gnote_add_amount_field(note_data, &zero, 1, 1, 0, 0, 0);
}

void gnote_edit_edit_amount_event(GSimpleAction *, GVariant *, gpointer note)
{
    forms_callback([&] {
        auto *n = static_cast<NoteData_t *>(note);
        if (!n->edit_scroller) return;
        if (!gnote_edit_refused(n, GdkModifierType(0), GDK_KEY_space)) gnote_edit_amount_event(nullptr, n);
        // In Template mode the program's routine may open and close windows of its own over the
        // edit window: the end of the event destroys those, and gives the edit window the keys
        // again.
        ccallbacks_finish_event(1, 0);
    });
}

// Sets an amount input's text as the window's own doing, not an edit: the input's Edit_Content
// checks (connected with the element as their data) stay out of it.
void set_amount_text(NoteElement_t *am, const char *text)
{
    GtkEditable *input = GTK_EDITABLE(am->am.input);
    if (std::strcmp(gtk_editable_get_text(input), text) == 0) return;
    GtkEditable *delegate = gtk_editable_get_delegate(input);
    g_signal_handlers_block_matched(delegate, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, am);
    gtk_editable_set_text(input, text);
    g_signal_handlers_unblock_matched(delegate, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, am);
}

}  // namespace

void gnote_round_amount(dec_t *value)
{
    if (value->dec_pos == -1) return;
    char field[GNOTE_AMOUNT_TEXT_MAX + 1];
    if (NumericToASC(value, field, GNOTE_AMOUNT_TEXT_MAX, 2) != 0) return;
    field[GNOTE_AMOUNT_TEXT_MAX] = '\0';
    const int length = static_cast<int>(std::strcspn(field, " "));
    dec_t rounded;
    if (length > 0 && NumericCvASC(field, length, &rounded) == 0) *value = rounded;
}

void gnote_edit_amounts_install(GActionMap *actions, NoteData_t *note)
{
    gnote_edit_on_action(actions, "amount", G_CALLBACK(gnote_edit_edit_amount_event), note);
}

// ---- The amounts' inputs and total ------------------------------------------------------------------

void gnote_take_amount(NoteElement_t *am)
{
    const char *text = gtk_editable_get_text(GTK_EDITABLE(am->am.input));
    if (std::strcmp(text, "nil") == 0 || NumericCvASC(text, static_cast<int>(std::strlen(text)), &am->am.value) != 0 ||
        am->am.value.dec_pos == DECPOSNULL)
        NumericCvINT(0, &am->am.value);
    // Two decimals, so that what is shown, written and totalled is one number.
    gnote_round_amount(&am->am.value);
    char *shown = gnote_format_amount(&am->am.value);
    set_amount_text(am, shown);
    sfree(shown);
    gnote_set_total_amount(am->note_data);
}

void gnote_take_edited_amount(NoteData_t *n)
{
    for (NoteElement_t *e = n->note; e; e = e->next) {
        if (e->type != CM_GNOTE_NOTE_TYPE_AM || !e->am.input) continue;
        GtkRoot *root = gtk_widget_get_root(e->am.input);
        GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
        if (!focus || (focus != e->am.input && !gtk_widget_is_ancestor(focus, e->am.input))) continue;
        // The window going inactive (another window over it) took the amount already and showed
        // it formatted, its commas included, while the input kept the window's focus: taken again
        // that text would be no number.
        char *shown = gnote_format_amount(&e->am.value);
        const bool taken = std::strcmp(shown, gtk_editable_get_text(GTK_EDITABLE(e->am.input))) == 0;
        sfree(shown);
        if (!taken) gnote_take_amount(e);
        return;
    }
}

void gnote_remove_commas(NoteElement_t *am)
{
    const std::string plain = ginput_remove_commas(gtk_editable_get_text(GTK_EDITABLE(am->am.input)));
    set_amount_text(am, plain.c_str());
}

void gnote_set_total_amount(NoteData_t *n)
{
    dec_t sum;
    NumericCvINT(0, &sum);
    for (const NoteElement_t *e = n->note; e; e = e->next)
        if (e->type == CM_GNOTE_NOTE_TYPE_AM) NumericAdd(&sum, &e->am.value, &sum);
    if (NumericCmp(&sum, &n->total) != 0) n->modified = 1;
    n->total = sum;
    GtkWidget *box = n->total_label ? gtk_widget_get_parent(n->total_label) : nullptr;
    if (!box) return;
    gtk_box_remove(GTK_BOX(box), n->total_label);
    char *text = gnote_format_amount(&sum);
    n->total_label = gtk_label_new(text);
    sfree(text);
    gtk_widget_set_name(n->total_label, "l3NoteEdit");
    oska_box_append_end(box, n->total_label, 1, 0, TOTAL_MARGIN);
    gtk_widget_set_visible(n->total_label, TRUE);
}

// ---- The intrinsics ------------------------------------------------------------------------------------

NoteData_t *gnote_edit_window_note(int nargs, int last, const char *intrinsic)
{
    ControlMatrix_t *cm = cutil_get_cm(global_data, &arg(nargs, last, 0));
    if (!cm) Abort("Must set the Process Control Matrix first");
    if (!cm->prior || cm->prior->type != CM_WT_NOTE || !cm->prior->window_data)
        Abort("An attept was made to run %s in context other than for a Note edit window", intrinsic);
    return static_cast<NoteData_t *>(cm->prior->window_data);
}

namespace {

// IGNOTE_GET_AMOUNT, IGNOTE_PRINT_AMOUNT and IGNOTE_DELETE_AMOUNT, on the matrix of a window
// opened over the note edit window.
void ignote_get_amount(int nargs, int last, Stack *result)
{
    mlog(3, "Do ignote_get_amount");
    if (nargs != 7) Abort("ignote_get_amount must have seven parameters");
    NoteData_t *n = gnote_edit_window_note(nargs, last, "ignote_print_amount");
    const NoteElement_t *e = gnote_get_current_focus(n);
    if (is_amount(e)) {
        gnote_store_number(arg(nargs, last, 1), e->am.value, "IGNOTE_GET_AMOUNT");
        gnote_store_int(arg(nargs, last, 2), e->am.required, "IGNOTE_GET_AMOUNT");
        gnote_store_int(arg(nargs, last, 3), e->am.next, "IGNOTE_GET_AMOUNT");
        gnote_store_int(arg(nargs, last, 4), e->am.protect, "IGNOTE_GET_AMOUNT");
        gnote_store_int(arg(nargs, last, 5), e->am.orsecvalue, "IGNOTE_GET_AMOUNT");
        gnote_store_int(arg(nargs, last, 6), e->am.orsec, "IGNOTE_GET_AMOUNT");
        intr::set_number(result, 1);
        return;
    }
    constexpr int defaults[6] = {0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) gnote_store_int(arg(nargs, last, 1 + i), defaults[i], "IGNOTE_GET_AMOUNT");
    intr::set_number(result, 0);
}

void ignote_print_amount(int nargs, int last)
{
    mlog(3, "Do ignote_print_amount");
    if (nargs != 7) Abort("ignote_print_amount must have seven parameters");
    NoteData_t *n = gnote_edit_window_note(nargs, last, "ignote_print_amount");
    dec_t value = *intr::number(arg(nargs, last, 1));
    gnote_round_amount(&value);
    int settings[5];
    for (int i = 0; i < 5; ++i) settings[i] = intr::integer(arg(nargs, last, 2 + i));
    gnote_add_amount_field(n, &value, settings[0], settings[1], settings[2], settings[3], settings[4]);
}

void ignote_delete_amount(int nargs, int last)
{
    mlog(3, "Do ignote_delete_amount");
    if (nargs != 1) Abort("ignote_delete_amount must have one parameter");
    delete_amount(gnote_edit_window_note(nargs, last, "ignote_delete_amount"));
}

constexpr IntrinsicRow amount_rows[] = {
    {in_IGNOTE_GET_AMOUNT, ignote_get_amount, ANY_COUNT, WINDOWS_ONLY},
    {in_IGNOTE_PRINT_AMOUNT, ignote_print_amount, ANY_COUNT, WINDOWS_ONLY},
    {in_IGNOTE_DELETE_AMOUNT, ignote_delete_amount, ANY_COUNT, WINDOWS_ONLY},
};

}  // namespace

std::span<const IntrinsicRow> gnote_amount_intrinsics() { return amount_rows; }
