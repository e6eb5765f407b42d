// The note field under the style sheet a site gets (site/conf/gtk/gtk3.css): its one-line input
// is framed like the typed fields and shows when it has the keyboard; its collapsed line is
// read-only text, where a typed character rings the bell; the edit window's views are framed, a
// hidden comment grey. Pictures under LUMBA_SNAPSHOT_DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gmisc.h"
#include "gui_env.h"
#include "note_field_fixture.h"
#include "xdotool.h"

using namespace forms_test;
using namespace note_test;
using lumba_test::Rgba;

namespace {

int luminance(Rgba c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

}  // namespace

TEST_F(NoteFieldTest, TheInputIsFramedAndShowsItsFocus)
{
    // A second note field to take the keyboard away.
    ASSERT_EQ(note_program(note_form(2) + note_new(2, 0, 2) + val(Y) + val(D) + num(0L) + num(0L) + num(0L) + num(0L) +
                           num(0L) + num(0L) + num(0L) + st(in_IGHBOX_PACK, 9))
                  .abort,
              "");
    NoteData_t *n = note();
    auto *other = reinterpret_cast<NoteData_t *>(handle(D));
    on_screen();
    const lumba_test::Xdotool user(lumba_test::gui_display());
    user.focus(lumba_test::x_window_id(cm()->window));
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_window_is_active(GTK_WINDOW(cm()->window)); }, 5000));

    gtk_widget_grab_focus(other->input);
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(other->input); }));
    const lumba_test::Snapshot idle = drawn(n->input);
    ASSERT_FALSE(idle.empty());
    const int middle = idle.height() / 2;
    const Rgba frame = idle.pixel(0, middle);
    EXPECT_LT(luminance(frame), 200) << "a frame on the left edge";
    EXPECT_EQ(luminance(idle.pixel(2, middle)), 255) << "a white ground inside it";
    EXPECT_LT(luminance(idle.pixel(idle.width() / 2, 0)), 200) << "the frame's top";

    gtk_widget_grab_focus(n->input);
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(n->input); }));
    const lumba_test::Snapshot focused = drawn(n->input);
    const Rgba ring = focused.pixel(0, middle);
    EXPECT_GT(ring.b, ring.r + 80) << "a blue frame while it has the keyboard";

    save(lumba_test::Snapshot::side_by_side({idle, focused}), "note_framed.png");
}

// A note of more than its line shows the line as the read-only text it is, in Edit and in Display
// mode: no frame and no white ground of an input, the window's own ground round its text. The
// keyboard is on the field's button there, and a character typed on it, which the note does not
// take, rings the bell (logged at level 3); Return still opens the edit window.
TEST_F(NoteFieldTest, TheCollapsedLineIsReadOnlyTextAndATypedKeyRingsTheBell)
{
    struct Case {
        int mode;
        const char *controller;
    } cases[] = {{2, "gnote-activate-button"}, {1, "gnote"}};
    std::vector<lumba_test::Snapshot> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(note_program(note_form(c.mode) + print("N1", xml({"Deliver to the back door", "Ring twice"}), c.mode))
                      .abort,
                  "");
        NoteData_t *n = note();
        ASSERT_EQ(n->display_state, GNOTE_STATE_COLLAPSED);
        on_screen();
        // The line drawn alone: nothing is painted but its text (a frame or a ground would be).
        const lumba_test::Snapshot line = drawn(n->line_box);
        ASSERT_FALSE(line.empty());
        const int middle = line.height() / 2;
        EXPECT_EQ(line.pixel(0, middle).a, 0) << "no frame on the left edge";
        EXPECT_EQ(line.pixel(line.width() / 2, 0).a, 0) << "nor on the top";
        EXPECT_EQ(line.pixel(line.width() - 3, middle).a, 0) << "no ground of an input";
        EXPECT_GT(line.dark_pixels(), 20) << "the text shows";
        lines.push_back(line);

        const std::string before = xml_of(n);
        GtkWidget *button = c.mode == 1 ? n->arrow_button : n->activate_button;
        edit(1);
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(button); }));
        auto *keys = GTK_EVENT_CONTROLLER_KEY(oska_widget_get_controller(button, c.controller));
        ASSERT_NE(keys, nullptr);
        record.log_level_lumbas = 3;
        testing::internal::CaptureStderr();
        gboolean taken = FALSE;
        g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_x, 0u, GdkModifierType(0), &taken);
        const std::vector<std::string> log = log_lines(testing::internal::GetCapturedStderr());
        record.log_level_lumbas = -1;
        EXPECT_TRUE(taken);
        EXPECT_EQ(kept(), "");
        EXPECT_EQ(std::count(log.begin(), log.end(), "      Bell - function has been called:"), 1)
            << testing::PrintToString(log);
        EXPECT_EQ(edit_cm(), nullptr) << "no edit window";
        EXPECT_EQ(xml_of(n), before) << "the note as it was";
        // A key of the forms engine is no refusal: Up moves nothing here, and rings nothing.
        testing::internal::CaptureStderr();
        record.log_level_lumbas = 3;
        g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Up, 0u, GdkModifierType(0), &taken);
        const std::vector<std::string> up = log_lines(testing::internal::GetCapturedStderr());
        record.log_level_lumbas = -1;
        EXPECT_EQ(std::count(up.begin(), up.end(), "      Bell - function has been called:"), 0);
        leave();
    }
    save(lumba_test::Snapshot::side_by_side(lines), "note_collapsed_line.png");
}

// A form whose first field is a note with more than its line: the keyboard is on the note's "+"
// button from the start, and the button shows it by its ring (the site's outline in the selection
// colour) before any key is typed.
TEST_F(NoteFieldTest, TheFirstFocusOnTheButtonShowsItsRingBeforeAnyKey)
{
    ASSERT_EQ(note_program(note_form(2) + print("N1", xml({"Deliver to the back door", "Ring twice"}), 2) + val(CM) +
                           num(1) + st(in_ICSET_FOCUS, 2))
                  .abort,
              "");
    NoteData_t *n = note();
    ASSERT_EQ(n->display_state, GNOTE_STATE_COLLAPSED);
    on_screen();
    ASSERT_TRUE(
        lumba_test::wait_until([&] { return gtk_root_get_focus(GTK_ROOT(cm()->window)) == n->activate_button; }));
    const lumba_test::Snapshot button = drawn(n->activate_button);
    ASSERT_FALSE(button.empty());
    int ring = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x) {
            const Rgba p = button.pixel(x, y);
            ring += p.b > p.r + 80;
        }
    EXPECT_GT(ring, 2 * button.width()) << "a 2-pixel ring round the button";
    save(drawn(cm()->window), "note_button_first_focus.png");
}

// The edit window's paragraph views are framed and show the keyboard like the typed fields.
TEST_F(NoteFieldTest, TheEditWindowsViewsAreFramedAndShowTheirFocus)
{
    ASSERT_EQ(note_program(note_form(2) + print("N1", xml({"First", "Second"}), 2)).abort, "");
    NoteData_t *n = open_edit_window();
    ControlMatrix_t *w = edit_cm();
    ASSERT_NE(w, nullptr);
    const lumba_test::Xdotool user(lumba_test::gui_display());
    user.focus(lumba_test::x_window_id(w->window));
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_window_is_active(GTK_WINDOW(w->window)); }, 5000));
    GtkWidget *first = n->note->p.view, *second = n->note->next->p.view;
    gtk_widget_grab_focus(second);
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(second); }));
    const lumba_test::Snapshot idle = drawn(first);
    ASSERT_FALSE(idle.empty());
    const int middle = idle.height() / 2;
    EXPECT_LT(luminance(idle.pixel(0, middle)), 200) << "a frame on the left edge";
    EXPECT_LT(luminance(idle.pixel(idle.width() / 2, 0)), 200) << "the frame's top";
    const lumba_test::Snapshot focused = drawn(second);
    const Rgba ring = focused.pixel(0, focused.height() / 2);
    EXPECT_GT(ring.b, ring.r + 80) << "a blue frame while it has the keyboard";
    EXPECT_TRUE(gtk_window_get_focus_visible(GTK_WINDOW(w->window))) << "its buttons show the keyboard too";
    save(drawn(w->window), "note_window_site.png");
    close_edit();
}

namespace {

// The darkest pixel inside a widget's picture, its frame left out.
int darkest(const lumba_test::Snapshot &s)
{
    int dark = 255;
    for (int y = 4; y < s.height() - 4; ++y)
        for (int x = 4; x < s.width() - 4; ++x) dark = std::min(dark, luminance(s.pixel(x, y)));
    return dark;
}

}  // namespace

// In Template mode a hidden comment has a framed view of its own whose text is grey beside the
// black of a paragraph; a block's tags show as labels around it.
TEST_F(NoteFieldTest, AHiddenCommentIsGreyAndFramedInTemplateMode)
{
    const std::string text = "<note ver=\"1\"><p datatype=\"P\" position=\"0\"><![CDATA[Opening words]]></p>"
                             "<tag name=\"T1\" start=\"true\">Terms</tag>"
                             "<p datatype=\"P\" position=\"0\"><![CDATA[Inside the block]]></p>"
                             "<tag name=\"T1\" start=\"false\">End of terms</tag>"
                             "<p datatype=\"H\" position=\"0\"><![CDATA[A comment for the office]]></p>"
                             "<p datatype=\"P\" position=\"0\"><![CDATA[Closing words]]></p></note>";
    ASSERT_EQ(note_program(note_form(3) + print("N1", text, 3)).abort, "");
    NoteData_t *n = open_edit_window();
    ControlMatrix_t *w = edit_cm();
    ASSERT_NE(w, nullptr);
    NoteElement_t *hidden = n->note;
    while (hidden && hidden->type != CM_GNOTE_NOTE_TYPE_HIDE) hidden = hidden->next;
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(hidden->p.view, nullptr);
    const lumba_test::Snapshot comment = drawn(hidden->p.view), paragraph = drawn(n->note->p.view);
    ASSERT_FALSE(comment.empty());
    EXPECT_LT(luminance(comment.pixel(0, comment.height() / 2)), 200) << "a frame on the left edge";
    EXPECT_LT(darkest(paragraph), 60) << "a paragraph's text is black";
    EXPECT_GT(darkest(comment), 80) << "a hidden comment's text is grey";
    EXPECT_LT(darkest(comment), 160) << "and still there";
    save(drawn(w->window), "note_window_tag_hidden_site.png");
    close_edit();
}

namespace {

// The selection colour of the typed fields under the site's sheet.
constexpr Rgba SELECTION{0x99, 0xc1, 0xf1, 0xff};

// The share of a widget's pixels in the selection colour.
double selection_share(GtkWidget *w)
{
    const lumba_test::Snapshot s = lumba_test::snapshot(w);
    return s.empty() ? 0.0 : double(s.count(SELECTION, 8)) / (s.width() * s.height());
}

}  // namespace

// A block selected in Template mode (from a pressed paragraph to an amount: the paragraph, the
// hidden comment and the amount) shows in the typed fields' selection colour; the paragraphs
// outside it do not.
TEST_F(NoteFieldTest, ATemplateSelectionShowsInTheSelectionColour)
{
    const std::string elements = para("Before the block") + para("Terms of payment") + para("For the office only", H) +
                                 amount("1500") + para("After the block");
    ASSERT_EQ(note_program(note_form(3) + print("N1", note_of(elements), 3)).abort, "");
    NoteData_t *n = open_edit_window();
    ControlMatrix_t *w = edit_cm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(lumba_test::wait_drawn(w->window));
    element(n, 1)->press_mark = 1;
    NoteElement_t *am = element(n, 3);
    pointer_enters(am);
    EXPECT_EQ(kept(), "");
    for (int i : {1, 2, 3}) ASSERT_EQ(element(n, i)->selected, 1) << i;
    const lumba_test::Snapshot window = drawn(w->window);
    save(window, "note_template_selection.png");
    EXPECT_GT(selection_share(element(n, 1)->p.view), 0.5) << "the selected paragraph";
    EXPECT_GT(selection_share(element(n, 2)->p.view), 0.5) << "the selected hidden comment";
    EXPECT_GT(selection_share(am->am.input), 0.5) << "the selected amount";
    // Outside it the ground right of the text is white (the focused view's frame is blue).
    for (int i : {0, 4}) {
        const lumba_test::Snapshot s = drawn(element(n, i)->p.view);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(luminance(s.pixel(s.width() - 12, s.height() / 2)), 255) << "paragraph " << i << " outside it";
    }
    close_edit();
}
