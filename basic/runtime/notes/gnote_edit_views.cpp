// The note edit window's views: a text view for each paragraph, an input for each amount and a
// label for each tag, built into the views box and sized for the scroller, their text changes
// checked with the field's Edit_Content routine, the views Return and BackSpace change in place,
// and the views taken back into the element list.
#include "gnote_edit_parts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "ccallback.h"
#include "ginput.h"
#include "gmisc.h"
#include "gwidget.h"
#include "mem_mgt.h"
#include "message.h"
#include "numerics.h"

namespace {

constexpr int SPACER_HEIGHT = 7;
constexpr char SPACER_KEY[] = "note-spacer";
constexpr int AMOUNT_CHARS = 20;

// ---- The edit refusal on every change of text ---------------------------------------------------------
// Paste, cut, input-method text and non-ASCII characters change a view without a key the key
// handlers know; the buffers' and inputs' own change signals run the check for them too.

// Any text: a paste, input-method text, text dropped on the view. What comes after a selection
// is taken out is judged against the text left.
void paragraph_insert_checked(GtkTextBuffer *buffer, GtkTextIter *, char *text, int length, gpointer element)
{
    auto *e = static_cast<NoteElement_t *>(element);
    bool refused = false;
    forms_callback([&] {
        const std::size_t bytes = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
        refused = !gnote_paragraph_takes(e->p.view, bytes, false) ||
                  gnote_edit_refused(e->note_data, GdkModifierType(0), GDK_KEY_space);
    });
    if (refused) g_signal_stop_emission_by_name(buffer, "insert-text");
}

void paragraph_delete_checked(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end, gpointer element)
{
    if (gtk_text_iter_equal(start, end)) return;
    auto *e = static_cast<NoteElement_t *>(element);
    bool refused = false;
    forms_callback([&] { refused = gnote_edit_refused(e->note_data, GdkModifierType(0), GDK_KEY_Delete); });
    if (refused) g_signal_stop_emission_by_name(buffer, "delete-range");
}

void amount_insert_checked(GtkEditable *editable, const char *, int, int *, gpointer element)
{
    auto *e = static_cast<NoteElement_t *>(element);
    bool refused = false;
    forms_callback([&] { refused = gnote_edit_refused(e->note_data, GdkModifierType(0), GDK_KEY_space); });
    if (refused) g_signal_stop_emission_by_name(editable, "insert-text");
}

void amount_delete_checked(GtkEditable *editable, int start, int end, gpointer element)
{
    if (start == end) return;
    auto *e = static_cast<NoteElement_t *>(element);
    bool refused = false;
    forms_callback([&] { refused = gnote_edit_refused(e->note_data, GdkModifierType(0), GDK_KEY_Delete); });
    if (refused) g_signal_stop_emission_by_name(editable, "delete-text");
}

int scroller_width(NoteData_t *n)
{
    int width = 0;
    gtk_widget_measure(n->edit_scroller, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
    return width;
}

void size_view(GtkWidget *view, int width)
{
    int natural = 0;
    gtk_widget_measure(view, GTK_ORIENTATION_VERTICAL, width, nullptr, &natural, nullptr, nullptr);
    gtk_widget_set_size_request(view, width, natural);
}

// Sizes the views for the scroller: the views box asks for the scroller's minimum width and its
// minimum height at that width, every view for that width and its natural height there. GTK 4
// measures a scrolled window by its scroll bar and a text view not yet laid out by its frame, so
// these are floors the box layout goes beyond: a view still follows its text as it wraps and grows.
void size_views(NoteData_t *n)
{
    const int width = scroller_width(n);
    int height = 0;
    gtk_widget_measure(n->edit_scroller, GTK_ORIENTATION_VERTICAL, width, &height, nullptr, nullptr, nullptr);
    gtk_widget_set_size_request(n->views_box, width, height);
    gtk_widget_queue_resize(n->views_box);
    for (GtkWidget *view = gtk_widget_get_first_child(n->views_box); view; view = gtk_widget_get_next_sibling(view))
        size_view(view, width);
}

// The arrays of one kind of run of a paragraph.
struct RunKind {
    std::int32_t *NoteParagraph_t::*start;
    std::int32_t *NoteParagraph_t::*end;
    std::int32_t NoteParagraph_t::*count;
};
constexpr RunKind run_kinds[] = {
    {&NoteParagraph_t::bold_start, &NoteParagraph_t::bold_end, &NoteParagraph_t::bold_count},
    {&NoteParagraph_t::italic_start, &NoteParagraph_t::italic_end, &NoteParagraph_t::italic_count},
    {&NoteParagraph_t::underline_start, &NoteParagraph_t::underline_end, &NoteParagraph_t::underline_count},
};

// Where byte position at of text lies in shown, the text its view was filled with, reached by
// characters as the view's runs were applied.
std::int32_t shown_position(const char *text, const std::string &shown, std::int32_t at)
{
    if (at < 0) return at;
    const glong chars = std::min<glong>(gnote_byte_to_char(text, at), g_utf8_strlen(shown.c_str(), -1));
    return static_cast<std::int32_t>(g_utf8_offset_to_pointer(shown.c_str(), chars) - shown.c_str());
}

// A paragraph taken back from its view just as the view was filled, runs included, keeps its own
// bytes and runs: the view had to show bytes that are no UTF-8 as replacement characters, which are
// no change of the clerk's.
void keep_unchanged_bytes(NoteParagraph_t &now, const NoteParagraph_t &before)
{
    if (!before.text || !now.text || g_utf8_validate(before.text, -1, nullptr)) return;
    const std::string shown = valid_utf8(before.text);
    if (shown != now.text) return;
    for (const RunKind &k : run_kinds) {
        if (now.*k.count != before.*k.count) return;
        for (int i = 0; i < now.*k.count; ++i)
            if ((now.*k.start)[i] != shown_position(before.text, shown, (before.*k.start)[i]) ||
                (now.*k.end)[i] != shown_position(before.text, shown, (before.*k.end)[i]))
                return;
    }
    sfree(now.text);
    now.text = copy_text(before.text);
    for (const RunKind &k : run_kinds)
        for (int i = 0; i < now.*k.count; ++i) {
            (now.*k.start)[i] = (before.*k.start)[i];
            (now.*k.end)[i] = (before.*k.end)[i];
        }
}
}  // namespace

// The views of an element without one now are stale: forget them.
void gnote_forget_views(NoteElement_t *e)
{
    e->p.view = nullptr;
    e->p.buffer = nullptr;
    e->p.bold_tag = e->p.italic_tag = e->p.underline_tag = nullptr;
    e->p.click_controller = e->p.key_controller = e->p.focus_controller = e->p.motion_controller = nullptr;
}

// ---- Offsets ---------------------------------------------------------------------------------------------

int gnote_char_to_byte(const char *text, int chars)
{
    if (!text || chars <= 0) return 0;
    const char *p = text;
    for (int i = 0; i < chars && *p; ++i) p = g_utf8_next_char(p);
    return static_cast<int>(p - text);
}

int gnote_byte_to_char(const char *text, int bytes)
{
    if (!text || bytes <= 0) return 0;
    // Counted as the view shows the text (valid_utf8): a byte that is no UTF-8 is one replacement
    // character there, so a run after it is applied where its text shows.
    int chars = 0;
    const char *p = text;
    while (*p && p - text < bytes) {
        const gunichar c = g_utf8_get_char_validated(p, -1);
        p = c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? p + 1 : g_utf8_next_char(p);
        ++chars;
    }
    return chars;
}

// ---- The views -------------------------------------------------------------------------------------------

namespace {

// Applies the runs of one kind ("bold", "italic", "underline") to the paragraph's buffer.
void gnote_apply_format_tag(NoteElement_t *e, const char *tag_name)
{
    const std::int32_t *starts, *ends;
    int count;
    switch (tag_name[0]) {
    case 'b': starts = e->p.bold_start, ends = e->p.bold_end, count = e->p.bold_count; break;
    case 'i': starts = e->p.italic_start, ends = e->p.italic_end, count = e->p.italic_count; break;
    case 'u': starts = e->p.underline_start, ends = e->p.underline_end, count = e->p.underline_count; break;
    default: Abort("gnote_apply_format_tag unexpected format type");
    }
    const char *text = e->p.text ? e->p.text : "";
    for (int i = 0; i < count; ++i) {
        GtkTextIter from, to;
        gtk_text_buffer_get_iter_at_offset(e->p.buffer, &from, gnote_byte_to_char(text, starts[i]));
        if (ends[i] < 0)
            gtk_text_buffer_get_end_iter(e->p.buffer, &to);
        else
            gtk_text_buffer_get_iter_at_offset(e->p.buffer, &to, gnote_byte_to_char(text, ends[i]));
        gtk_text_buffer_apply_tag_by_name(e->p.buffer, tag_name, &from, &to);
    }
}

// A paragraph after anything but a tag is kept apart from it by a spacer.
GtkWidget *paragraph_spacer(const NoteElement_t *e)
{
    if (!e->prior || e->prior->type == CM_GNOTE_NOTE_TYPE_TAG) return nullptr;
    GtkWidget *spacer = gtk_label_new(" ");
    gtk_widget_set_size_request(spacer, -1, SPACER_HEIGHT);
    g_object_set_data(G_OBJECT(spacer), SPACER_KEY, GINT_TO_POINTER(1));
    return spacer;
}

// The buffer's text and runs are the element's, without asking the Edit_Content routine: the
// element changed already.
void fill_buffer(NoteElement_t *e)
{
    g_signal_handlers_block_matched(e->p.buffer, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, e);
    gtk_text_buffer_set_text(e->p.buffer, valid_utf8(e->p.text ? e->p.text : "").c_str(), -1);
    gnote_apply_format_tag(e, "bold");
    gnote_apply_format_tag(e, "italic");
    gnote_apply_format_tag(e, "underline");
    g_signal_handlers_unblock_matched(e->p.buffer, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, e);
}

// Reads the paragraph view of from (its buffer and format tags) into the text and runs of into,
// which holds no runs.
void read_paragraph_view(const NoteElement_t *from, NoteElement_t *into)
{
    GtkTextIter it, end;
    gtk_text_buffer_get_bounds(from->p.buffer, &it, &end);
    char *text = gtk_text_buffer_get_text(from->p.buffer, &it, &end, TRUE);
    sfree(into->p.text);
    into->p.text = copy_text(text);
    g_free(text);
    // Runs are recorded at byte positions: each character advances the position by its length.
    int bold = 0, italic = 0, underline = 0, at = 0;
    for (; !gtk_text_iter_is_end(&it); gtk_text_iter_forward_char(&it)) {
        if (gtk_text_iter_toggles_tag(&it, nullptr)) {
            if (gtk_text_iter_starts_tag(&it, from->p.bold_tag))
                bold = gnote_add_format_tag_position(into, "bold", at, bold);
            if (gtk_text_iter_starts_tag(&it, from->p.italic_tag))
                italic = gnote_add_format_tag_position(into, "italic", at, italic);
            if (gtk_text_iter_starts_tag(&it, from->p.underline_tag))
                underline = gnote_add_format_tag_position(into, "underline", at, underline);
            if (gtk_text_iter_ends_tag(&it, from->p.bold_tag))
                bold = gnote_end_format_tag_position(into, "bold", at, bold);
            if (gtk_text_iter_ends_tag(&it, from->p.italic_tag))
                italic = gnote_end_format_tag_position(into, "italic", at, italic);
            if (gtk_text_iter_ends_tag(&it, from->p.underline_tag))
                underline = gnote_end_format_tag_position(into, "underline", at, underline);
        }
        char utf8[6];
        at += g_unichar_to_utf8(gtk_text_iter_get_char(&it), utf8);
    }
    if (bold) gnote_end_format_tag_position(into, "bold", at, bold);
    if (italic) gnote_end_format_tag_position(into, "italic", at, italic);
    if (underline) gnote_end_format_tag_position(into, "underline", at, underline);
}

bool same_positions(const std::int32_t *a, const std::int32_t *b, int count)
{
    return count <= 0 || std::memcmp(a, b, sizeof(std::int32_t) * count) == 0;
}

bool same_text_and_runs(const NoteParagraph_t &a, const NoteParagraph_t &b)
{
    return std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0 && a.bold_count == b.bold_count &&
           a.italic_count == b.italic_count && a.underline_count == b.underline_count &&
           same_positions(a.bold_start, b.bold_start, a.bold_count) &&
           same_positions(a.bold_end, b.bold_end, a.bold_count) &&
           same_positions(a.italic_start, b.italic_start, a.italic_count) &&
           same_positions(a.italic_end, b.italic_end, a.italic_count) &&
           same_positions(a.underline_start, b.underline_start, a.underline_count) &&
           same_positions(a.underline_end, b.underline_end, a.underline_count);
}

void swap_text_and_runs(NoteParagraph_t &a, NoteParagraph_t &b)
{
    std::swap(a.text, b.text);
    std::swap(a.bold_start, b.bold_start), std::swap(a.bold_end, b.bold_end), std::swap(a.bold_count, b.bold_count);
    std::swap(a.italic_start, b.italic_start), std::swap(a.italic_end, b.italic_end);
    std::swap(a.italic_count, b.italic_count);
    std::swap(a.underline_start, b.underline_start), std::swap(a.underline_end, b.underline_end);
    std::swap(a.underline_count, b.underline_count);
}

void gnote_view_add_paragraph(NoteData_t *n, GtkWidget *box, NoteElement_t *e)
{
    if (box) {
        if (GtkWidget *spacer = paragraph_spacer(e)) oska_box_append(box, spacer, 0, 0, 0);
    }
    e->p.view = gnote_text_view_new();
    if (box) oska_box_append(box, e->p.view, 1, 0, 0);
    e->p.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(e->p.view));
    gtk_text_buffer_set_text(e->p.buffer, valid_utf8(e->p.text ? e->p.text : "").c_str(), -1);
    e->p.bold_tag = gtk_text_buffer_create_tag(e->p.buffer, "bold", "weight", 900, nullptr);
    e->p.italic_tag = gtk_text_buffer_create_tag(e->p.buffer, "italic", "style", PANGO_STYLE_ITALIC, nullptr);
    e->p.underline_tag =
        gtk_text_buffer_create_tag(e->p.buffer, "underline", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    GtkWidget *view = e->p.view;
    if (n->mode == GNOTE_MODE_TEMPLATE || e->type != CM_GNOTE_NOTE_TYPE_HIDE) {
        if (!gnote_is_paragraph(e)) Abort("Unexpected note type @ %s", "gnote_view_add_paragraph");
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), TRUE);
        gnote_edit_controllers_install(view, e);
        gnote_edit_keys_install(view, e);
        g_signal_connect(e->p.buffer, "insert-text", G_CALLBACK(paragraph_insert_checked), e);
        g_signal_connect(e->p.buffer, "delete-range", G_CALLBACK(paragraph_delete_checked), e);
        gnote_edit_inserts_install(view);
    } else {
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    }
    gnote_apply_format_tag(e, "bold");
    gnote_apply_format_tag(e, "italic");
    gnote_apply_format_tag(e, "underline");
    const bool hidden = e->type == CM_GNOTE_NOTE_TYPE_HIDE;
    gtk_widget_set_name(view, e->selected ? (hidden ? "HideNoteSelect" : "ParNoteSelect")
                                          : (hidden ? "HideNoteEditHide" : "ParNoteEdit"));
}

void gnote_view_add_amount(GtkWidget *box, NoteElement_t *e)
{
    e->am.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(e->am.box, GTK_ALIGN_END);
    gtk_box_set_homogeneous(GTK_BOX(e->am.box), FALSE);
    gtk_widget_set_name(e->am.box, "AmtNoteBackground");
    oska_box_append(box, e->am.box, 0, 0, 0);
    gtk_widget_set_valign(e->am.box, GTK_ALIGN_START);
    e->am.input = gtk_entry_new();
    GtkWidget *input = e->am.input;
    gtk_widget_add_css_class(input, "ginput");
    g_object_set(input, "enable-emoji-completion", FALSE, nullptr);
    gtk_entry_set_alignment(GTK_ENTRY(input), 1.0f);
    gtk_entry_set_max_length(GTK_ENTRY(input), AMOUNT_CHARS);
    oska_box_append_end(e->am.box, input, 0, 0, 0);
    gnote_edit_controllers_install(input, e);
    gnote_edit_keys_install(input, e);
    char *text = gnote_format_amount(&e->am.value);
    gtk_editable_set_text(GTK_EDITABLE(input), text);
    sfree(text);
    GtkEditable *delegate = gtk_editable_get_delegate(GTK_EDITABLE(input));
    g_signal_connect(delegate, "insert-text", G_CALLBACK(amount_insert_checked), e);
    g_signal_connect(delegate, "delete-text", G_CALLBACK(amount_delete_checked), e);
    gtk_widget_set_name(input, e->selected ? "AmtNoteSelect" : "AmtNoteEdit");
}

void gnote_view_add_tag(GtkWidget *box, NoteElement_t *e)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    const std::string text = std::string(e->tag.name ? e->tag.name : "") + " " + (e->tag.text ? e->tag.text : "");
    e->tag.view = gtk_label_new(valid_utf8(text).c_str());
    gtk_widget_set_name(e->tag.view, "lNoteEditTag");
    // A long tag text ends in an ellipsis rather than widen every view past the window.
    gtk_label_set_ellipsize(GTK_LABEL(e->tag.view), PANGO_ELLIPSIZE_END);
    oska_box_append(row, e->tag.view, 0, 0, 0);
    oska_box_append(box, row, 0, 0, 0);
}

}  // namespace

// Builds one view per element into views_box and picks the focus widget.
void gnote_display_edit_note(NoteData_t *n)
{
    FORMS_TRACE;
    GtkWidget *box = n->views_box;
    GtkWidget *last_paragraph = nullptr;
    bool focused = false;
    for (NoteElement_t *e = n->note; e; e = e->next) {
        switch (e->type) {
        case CM_GNOTE_NOTE_TYPE_HIDE:
            // In Template mode, where hidden paragraphs are made, they always have their view.
            if (!gnote_hidden_shown(n)) {
                gnote_forget_views(e);
                break;
            }
            [[fallthrough]];
        case CM_GNOTE_NOTE_TYPE_P:
            gnote_view_add_paragraph(n, box, e);
            last_paragraph = e->p.view;
            break;
        case CM_GNOTE_NOTE_TYPE_AM: gnote_view_add_amount(box, e); break;
        case CM_GNOTE_NOTE_TYPE_TAG: gnote_view_add_tag(box, e); break;
        default: Abort("Unexpected note type @ %s:%d", "gnote_display_edit_note", __LINE__);
        }
        if (e->focus && gnote_element_widget(e)) {
            n->focus_widget = gnote_element_widget(e);
            focused = true;
        }
    }
    NoteElement_t *last = n->note;
    while (last && last->next) last = last->next;
    if (!last || !gnote_is_paragraph(last)) {
        NoteElement_t *p = gmenu_parse_xml_add(n, "p");
        p->p.text = copy_text("");
        gnote_view_add_paragraph(n, box, p);
        last_paragraph = p->p.view;
    }
    if (!focused) {
        if (!last_paragraph) Abort("Unexpected missing paragraph block from Note");
        n->focus_widget = last_paragraph;
    }
    gnote_set_total_amount(n);
    size_views(n);
}

namespace {

// Takes one view or input back into its element.
void gnote_get_screen_element(GtkWidget *widget, NoteData_t *n)
{
    if (!GTK_IS_TEXT_VIEW(widget)) {
        for (NoteElement_t *e = n->note; e; e = e->next) {
            if (e->type != CM_GNOTE_NOTE_TYPE_AM || e->am.input != widget) continue;
            const std::string plain = ginput_remove_commas(gtk_editable_get_text(GTK_EDITABLE(widget)));
            if (NumericCvASC(plain.c_str(), static_cast<int>(plain.size()), &e->am.value) != 0 ||
                NumericCmp(&e->am.value, &e->am.value) != 0)
                NumericCvINT(0, &e->am.value);
            // Two decimals, as the input shows it on leaving: what is written is what was shown.
            gnote_round_amount(&e->am.value);
            return;
        }
        return;
    }
    for (NoteElement_t *e = n->note; e; e = e->next) {
        const bool hidden = e->type == CM_GNOTE_NOTE_TYPE_HIDE && gnote_hidden_shown(n);
        if ((e->type != CM_GNOTE_NOTE_TYPE_P && !hidden) || e->p.view != widget) continue;
        read_paragraph_view(e, e);
        return;
    }
}

}  // namespace

std::size_t gnote_paragraph_bytes(GtkTextBuffer *buffer)
{
    // Line by line: the text is not copied for each key.
    std::size_t bytes = 0;
    const int lines = gtk_text_buffer_get_line_count(buffer);
    for (int line = 0; line < lines; ++line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, line);
        bytes += static_cast<std::size_t>(gtk_text_iter_get_bytes_in_line(&at));
    }
    return bytes;
}

bool gnote_paragraph_takes(GtkWidget *view, std::size_t bytes, bool selection)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    std::size_t kept = gnote_paragraph_bytes(buffer);
    GtkTextIter from, to;
    if (selection && gtk_text_buffer_get_selection_bounds(buffer, &from, &to)) {
        char *selected = gtk_text_buffer_get_text(buffer, &from, &to, TRUE);
        kept -= std::strlen(selected);
        g_free(selected);
    }
    if (kept + bytes <= static_cast<std::size_t>(GNOTE_EDIT_PARAGRAPH_LIMIT)) return true;
    ring_bell(view, "gnote_paragraph_takes");
    return false;
}

void gnote_take_paragraph(NoteElement_t *e)
{
    PROGRAM_ASSERT(gnote_is_paragraph(e) && e->p.view);
    NoteData_t *n = e->note_data;
    NoteElement_t *taken = gmenu_parse_xml_add_tag(n, e->type == CM_GNOTE_NOTE_TYPE_HIDE ? "hide" : "p");
    read_paragraph_view(e, taken);
    if (!same_text_and_runs(e->p, taken->p)) n->modified = 1;
    swap_text_and_runs(e->p, taken->p);
    gnote_free_xml_p(&taken);
}

void gnote_view_refill_paragraph(NoteElement_t *e)
{
    if (e->p.view) fill_buffer(e);
}

void gnote_view_insert_paragraph_after(NoteData_t *n, NoteElement_t *after, NoteElement_t *e)
{
    PROGRAM_ASSERT(after->p.view && gtk_widget_get_parent(after->p.view) == n->views_box);
    GtkWidget *place = after->p.view;
    const int width = scroller_width(n);
    if (GtkWidget *spacer = paragraph_spacer(e)) {
        oska_box_append(n->views_box, spacer, 0, 0, 0);
        gtk_box_reorder_child_after(GTK_BOX(n->views_box), spacer, place);
        size_view(spacer, width);
        place = spacer;
    }
    gnote_view_add_paragraph(n, nullptr, e);
    oska_box_append(n->views_box, e->p.view, 1, 0, 0);
    gtk_box_reorder_child_after(GTK_BOX(n->views_box), e->p.view, place);
    size_view(e->p.view, width);
}

void gnote_view_remove_paragraph(NoteData_t *n, NoteElement_t *e)
{
    GtkWidget *view = e->p.view;
    if (!view || gtk_widget_get_parent(view) != n->views_box) return;
    // The spacer before the view goes with it (a view after a tag has none).
    GtkWidget *before = gtk_widget_get_prev_sibling(view);
    if (before && g_object_get_data(G_OBJECT(before), SPACER_KEY)) gtk_box_remove(GTK_BOX(n->views_box), before);
    if (n->focus_widget == view) n->focus_widget = nullptr;
    gtk_box_remove(GTK_BOX(n->views_box), view);
    gnote_forget_views(e);
}

GtkWidget *gnote_element_widget(const NoteElement_t *e)
{
    switch (e->type) {
    case CM_GNOTE_NOTE_TYPE_P:
    case CM_GNOTE_NOTE_TYPE_HIDE: return e->p.view;
    case CM_GNOTE_NOTE_TYPE_AM: return e->am.input;
    case CM_GNOTE_NOTE_TYPE_TAG: return e->tag.view;
    default: return nullptr;
    }
}

// ---- Taking the views back ---------------------------------------------------------------------------------

void gnote_parse_text2XML(NoteData_t *n)
{
    FORMS_TRACE;
    NoteData_t scratch{};
    scratch.cm = n->cm;
    scratch.note = n->note;
    n->note = nullptr;
    gnote_copy_note_shell(n, scratch.note);
    for (GtkWidget *child = gtk_widget_get_first_child(n->views_box); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_BOX(child)) {
            for (GtkWidget *c = gtk_widget_get_first_child(child); c; c = gtk_widget_get_next_sibling(c))
                gnote_get_screen_element(c, n);
        } else {
            gnote_get_screen_element(child, n);
        }
    }
    // The shell is the old list's copy, element for element.
    for (NoteElement_t *now = n->note, *before = scratch.note; now && before; now = now->next, before = before->next)
        if (now->type == before->type && gnote_is_paragraph(now)) keep_unchanged_bytes(now->p, before->p);
    n->modified = gnote_compare_notes(n->modified, n->note, scratch.note);
    const NoteElement_t *first = n->note;
    while (first && (first->type == CM_GNOTE_NOTE_TYPE_TAG || first->type == CM_GNOTE_NOTE_TYPE_HIDE))
        first = first->next;
    if (!first || first->type == CM_GNOTE_NOTE_TYPE_AM)
        Abort("gnote_parse_text2XML: A Note must begin with a paragraph");
    gnote_edit_field().short_note(n);
    gnote_free_xml(&scratch);
}
