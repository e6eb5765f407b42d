// The note field's display routines: the collapsed line, the expanded display of the whole note
// and the one-line input as the field shows them, with the +/- or arrow button that goes with each.
#include "gnote_field_parts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cfield.h"
#include "gmisc.h"
#include "gnote_wrap.h"
#include "gwidget.h"
#include "mem_mgt.h"
#include "message.h"

namespace {

constexpr const char *ACTIVATE_OK = "NoteActivateButtonOk";
constexpr const char *TIP_EDIT = "Left mouse button to edit";
constexpr const char *TIP_EXPAND = "Right mouse button to expand display";
constexpr const char *TIP_COLLAPSE = "Right mouse button to collapse display";
constexpr int SPACER_HEIGHT = 5;

// Moves the keyboard focus, except while a routine fills the field's content (the program, not
// the user, is at work).
void take_focus(const NoteData_t *n, GtkWidget *widget)
{
    if (n->cm && n->cm->set_content) return;
    gtk_widget_grab_focus(widget);
}

void show_line(NoteData_t *n) { gtk_label_set_text(GTK_LABEL(n->line_label), valid_utf8(n->short_text).c_str()); }

// The field's button is named for styling as the one to press, carries tip and takes the focus.
void mark_button_ok(NoteData_t *n, const char *tip)
{
    if (n->mode != GNOTE_MODE_DISPLAY) gnote_set_tooltip(n, tip);
    gtk_widget_set_name(gnote_button_of(n), ACTIVATE_OK);
    take_focus(n, gnote_button_of(n));
}

// The window holding the field is made visible (once the field lies in one).
void show_window(const NoteData_t *n)
{
    if (GtkWidget *window = oska_widget_get_window(n->hbox)) gtk_widget_set_visible(window, TRUE);
}

// The expanded display's mark-up of a paragraph: its text escaped, so that data never becomes
// formatting, and its own bold, italic and underline runs. Kinds of run may interleave, which
// mark-up cannot nest: the text is cut at every run boundary and each piece carries the marks of
// the runs over it. Bytes that are no UTF-8 show as replacement characters (on screen only).
std::string paragraph_markup(const NoteElement_t *e)
{
    const std::string_view text = e->p.text ? e->p.text : "";
    struct Kind {
        const std::int32_t *start, *end;
        int count;
        const char *open, *close;
    } kinds[] = {{e->p.bold_start, e->p.bold_end, e->p.bold_count, "<b>", "</b>"},
                 {e->p.italic_start, e->p.italic_end, e->p.italic_count, "<i>", "</i>"},
                 {e->p.underline_start, e->p.underline_end, e->p.underline_count, "<u>", "</u>"}};
    // Positions come from the note string: clamped to the text (an end of -1 runs to its end).
    const auto clamp = [&](std::int32_t at) {
        return at < 0 || static_cast<std::size_t>(at) > text.size() ? text.size() : static_cast<std::size_t>(at);
    };
    std::vector<std::size_t> cuts{0, text.size()};
    for (const Kind &k : kinds)
        for (int i = 0; i < k.count && k.start && k.end; ++i) {
            cuts.push_back(clamp(k.start[i]));
            cuts.push_back(clamp(k.end[i]));
        }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // How many runs of each kind cover each piece, counted from where runs begin and end.
    const auto piece_at = [&](std::size_t at) {
        return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), at) - cuts.begin());
    };
    std::vector<int> cover[3];
    for (int k = 0; k < 3; ++k) {
        cover[k].assign(cuts.size(), 0);
        for (int i = 0; i < kinds[k].count && kinds[k].start && kinds[k].end; ++i) {
            const std::size_t from = clamp(kinds[k].start[i]), to = clamp(kinds[k].end[i]);
            if (from >= to) continue;
            ++cover[k][piece_at(from)];
            --cover[k][piece_at(to)];
        }
        for (std::size_t c = 1; c < cuts.size(); ++c) cover[k][c] += cover[k][c - 1];
    }
    std::string markup;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::size_t from = cuts[c], to = cuts[c + 1];
        const bool on[3] = {cover[0][c] > 0, cover[1][c] > 0, cover[2][c] > 0};
        for (int k = 0; k < 3; ++k)
            if (on[k]) markup += kinds[k].open;
        const std::string shown = valid_utf8(text.substr(from, to - from));
        gchar *escaped = g_markup_escape_text(shown.c_str(), static_cast<gssize>(shown.size()));
        markup += escaped;
        g_free(escaped);
        for (int k = 2; k >= 0; --k)
            if (on[k]) markup += kinds[k].close;
    }
    return markup;
}

}  // namespace

void gnote_set_tooltip(NoteData_t *n, const char *tip)
{
    if (n->mode != GNOTE_MODE_ONE_LINE) gtk_widget_set_tooltip_text(n->activate_button, tip);
}

GtkWidget *gnote_button_of(const NoteData_t *n)
{
    return n->mode == GNOTE_MODE_DISPLAY ? n->arrow_button : n->activate_button;
}

void gnote_set_arrow(NoteData_t *n, const char *icon)
{
    n->arrow_image = gtk_image_new_from_icon_name(icon);
    gtk_image_set_icon_size(GTK_IMAGE(n->arrow_image), GTK_ICON_SIZE_INHERIT);
    gtk_widget_set_size_request(n->arrow_image, CM_GNOTE_ARROW_SIZE, -1);
    gtk_button_set_child(GTK_BUTTON(n->arrow_button), n->arrow_image);
}

void gnote_collapse_p(NoteData_t *n)
{
    FORMS_TRACE;
    gnote_swap_back(n);
    gnote_set_tooltip(n, TIP_EDIT);
    const bool display = n->mode == GNOTE_MODE_DISPLAY;
    if (n->display_state == GNOTE_STATE_INPUT && !n->has_more) {
        gtk_widget_set_name(gnote_button_of(n), "");
        gnote_set_input_text(n, n->short_text);
        take_focus(n, n->input);
        return;
    }
    if (n->display_state == GNOTE_STATE_COLLAPSED && n->has_more) {
        show_line(n);
        mark_button_ok(n, TIP_EXPAND);
        return;
    }
    mlog(3, "Do ignote_collapse");
    switch (n->display_state) {
    case GNOTE_STATE_EXPANDED: gtk_widget_set_visible(n->full_window, FALSE); break;
    case GNOTE_STATE_COLLAPSED:
    case GNOTE_STATE_NONE: gtk_widget_set_visible(n->line_box, FALSE); break;
    case GNOTE_STATE_INPUT: gtk_widget_set_visible(n->input, FALSE); break;
    default: Abort("Invalid edit/display status");
    }
    if (display) {
        gnote_set_arrow(n, "go-down");
        gtk_widget_set_visible(n->arrow_button, TRUE);
    }
    if (n->has_more) {
        n->display_state = GNOTE_STATE_COLLAPSED;
        show_line(n);
        gtk_widget_set_visible(n->line_box, TRUE);
        mark_button_ok(n, TIP_EXPAND);
    } else if (!display) {
        gtk_widget_set_name(n->activate_button, "");
        n->display_state = GNOTE_STATE_INPUT;
        gnote_set_input_text(n, n->short_text);
        gtk_widget_set_visible(n->input, TRUE);
        take_focus(n, n->input);
    } else {
        gtk_widget_set_name(n->arrow_button, "");
        n->display_state = GNOTE_STATE_COLLAPSED;
        show_line(n);
        gtk_widget_set_visible(n->line_box, TRUE);
        take_focus(n, n->arrow_button);
    }
    show_window(n);
}

void gnote_expand_p(NoteData_t *n)
{
    FORMS_TRACE;
    gnote_swap_back(n);
    gnote_set_tooltip(n, TIP_EDIT);
    if (n->display_state == GNOTE_STATE_EXPANDED && n->has_more) {
        gnote_display_full_note(n);
        mark_button_ok(n, TIP_COLLAPSE);
        return;
    }
    mlog(3, "Do ignote_expand");
    if (n->display_state == GNOTE_STATE_INPUT) gnote_take_one_line(n);
    if (!n->has_more || n->mode == GNOTE_MODE_ONE_LINE) {
        gnote_collapse_p(n);
        return;
    }
    const bool line = n->display_state == GNOTE_STATE_COLLAPSED || n->display_state == GNOTE_STATE_NONE;
    gtk_widget_set_visible(line ? n->line_box : n->input, FALSE);
    gnote_display_full_note(n);
    if (n->mode != GNOTE_MODE_DISPLAY) {
        mark_button_ok(n, TIP_COLLAPSE);
    } else {
        gnote_set_arrow(n, "go-up");
        gtk_widget_set_name(n->arrow_button, ACTIVATE_OK);
        gtk_widget_set_visible(n->arrow_button, TRUE);
        take_focus(n, n->arrow_button);
    }
    show_window(n);
    n->display_state = GNOTE_STATE_EXPANDED;
}

void gnote_display_full_note(NoteData_t *n)
{
    FORMS_TRACE;
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(n->full_window), box);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(n->full_window), TRUE);
    n->full_label = box;
    const auto spacer = [box] {
        GtkWidget *gap = gtk_label_new("");
        gtk_widget_set_size_request(gap, -1, SPACER_HEIGHT);
        oska_box_append(box, gap, 0, 0, 0);
    };
    if (!n->note) spacer();
    if (n->note && n->note->type == CM_GNOTE_NOTE_TYPE_AM)
        Abort("gnote_display_full_note: A Note must begin with a paragraph");
    for (const NoteElement_t *e = n->note; e; e = e->next) {
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_HIDE:
            if (!n->hidden_visible) break;
            [[fallthrough]];
        case CM_GNOTE_NOTE_TYPE_P: {
            if (e->prior) spacer();
            GtkWidget *label = gtk_label_new(nullptr);
            gtk_label_set_markup(GTK_LABEL(label), paragraph_markup(e).c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
            gtk_widget_set_size_request(label, n->width - GNOTE_LABEL_INSET, -1);
            gtk_label_set_wrap(GTK_LABEL(label), TRUE);
            // A word wider than the field breaks inside it; at words it would widen the form.
            const bool wider = gnote_word_wider(label, e->p.text ? e->p.text : "", n->width - GNOTE_LABEL_INSET);
            gtk_label_set_wrap_mode(GTK_LABEL(label), wider ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD);
            oska_box_append(box, label, 0, 0, 0);
            break;
        }
        case CM_GNOTE_NOTE_TYPE_AM: {
            GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            char *amount = gnote_format_amount(&e->am.value);
            GtkWidget *label = gtk_label_new(nullptr);
            oska_label_set_markup(label, amount);
            sfree(amount);
            gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
            gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
            gtk_label_set_wrap(GTK_LABEL(label), TRUE);
            oska_box_append(column, label, 1, 1, 0);
            oska_box_append(box, column, 1, 1, 0);
            break;
        }
        case CM_GNOTE_NOTE_TYPE_TAG: break;
        default: Abort("Unexpected Note type %d @ %s:%d", e->type, "gnote_display_full_note", __LINE__);
        }
    }
    gtk_widget_set_visible(n->full_window, TRUE);
}

void gnote_toggle_display(ControlMatrix_t *cm, int index)
{
    NoteData_t *n = gnote_checked_note(cset_cm_get_ptr(cm, CM_ENTRY_PTR, index));
    if (n->display_state == GNOTE_STATE_EXPANDED)
        gnote_collapse_p(n);
    else
        gnote_expand_p(n);
}
