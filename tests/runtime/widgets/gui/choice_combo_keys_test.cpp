// The combo's keys in-process, closed and open: moves without a routine on the closed combo, moves in
// the open list that run Change_Content and keys that commit, keys faster than the loop, the list's
// mouse handlers, F12 and Escape on the form, and the form's first check.
#include <algorithm>
#include <gdk/gdk.h>
#include <string>
#include <vector>

#include "choice_fixture.h"
#include "cinvoke.h"
#include "gcombo.h"
#include "gmisc.h"
#include "gradio.h"
#include "gui_env.h"

using namespace choice_test;

TEST_F(ChoiceTest, ClosedComboKeysMoveTheChoiceWithoutARoutine)
{
    ASSERT_EQ(build_choice().abort, "");
    shown(COMBO);
    combo_data *c = combo_rec();
    struct Case {
        guint key;
        int active;
        const char *label;
    } cases[] = {
        {GDK_KEY_Up, 1, "Green"},  // at item 1 nothing changes (the label still shows the longest text)
        {GDK_KEY_Down, 2, "Green"}, {GDK_KEY_Down, 3, "Blue"}, {GDK_KEY_Down, 3, "Blue"},
        {GDK_KEY_Home, 1, "Red"},   {GDK_KEY_End, 3, "Blue"},  {GDK_KEY_uparrow, 2, "Green"},
    };
    for (const Case &k : cases) {
        const Pressed p = combo_key(k.key);
        EXPECT_EQ(p.abort, "") << gdk_keyval_name(k.key);
        EXPECT_TRUE(p.taken);
        EXPECT_TRUE(p.logged.empty()) << gdk_keyval_name(k.key) << ": no routine";
        EXPECT_EQ(c->active_index, k.active) << gdk_keyval_name(k.key);
        EXPECT_EQ(label_of(c), k.label) << gdk_keyval_name(k.key);
    }
    // Left goes on to the form's dispatcher, which swallows it on a combo.
    const Pressed left = combo_key(GDK_KEY_Left);
    EXPECT_TRUE(left.taken);
    EXPECT_EQ(c->active_index, 2);
    // Space opens the list at the chosen item.
    EXPECT_EQ(combo_key(GDK_KEY_space).abort, "");
    EXPECT_EQ(c->list_open, 1);
    EXPECT_EQ(selected(c), 1u);
    EXPECT_NE(c->key_handler, 0u);
    gcombo_popdown_menu(c);
    EXPECT_EQ(c->key_handler, 0u);
}

TEST_F(ChoiceTest, MovesInTheOpenListRunChangeContentAndOnlyConfirmingKeysCommit)
{
    struct Case {
        const char *name;
        std::vector<guint> keys;          // in the open list, the choice being item 3 (Blue)
        std::vector<std::string> logged;  // routines of the keys
        int active;                       // afterwards
        int focus;                        // afterwards
    } cases[] = {
        // Down on the last row wraps to the first: Change_Content gets "Red", the choice stays.
        {"down wraps", {GDK_KEY_Down}, {"probe 2 -1 [Red]"}, 3, COMBO},
        {"up", {GDK_KEY_Up}, {"probe 2 -1 [Green]"}, 3, COMBO},
        {"escape keeps", {GDK_KEY_Down, GDK_KEY_Escape}, {"probe 2 -1 [Red]", "probe 2 3 [Blue]", "pre 3"}, 3, RADIO},
        {"enter commits", {GDK_KEY_Down, GDK_KEY_Return}, {"probe 2 -1 [Red]", "probe 2 1 [Red]", "pre 3"}, 1, RADIO},
        {"F12 commits", {GDK_KEY_Up, GDK_KEY_F12}, {"probe 2 -1 [Green]", "probe 2 2 [Green]", "pre 3"}, 2, RADIO},
        {"tab commits", {GDK_KEY_Down, GDK_KEY_Tab}, {"probe 2 -1 [Red]", "probe 2 1 [Red]", "pre 3"}, 1, RADIO},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(build_choice().abort, "");
        shown(COMBO);
        combo_data *combo = combo_rec();
        combo_key(GDK_KEY_End);
        ASSERT_EQ(open_list().abort, "");
        ASSERT_EQ(selected(combo), 2u);
        std::vector<std::string> logged;
        for (guint key : c.keys) {
            const Pressed p = list_key(key);
            EXPECT_EQ(p.abort, "") << c.name;
            EXPECT_TRUE(p.taken) << c.name;
            logged.insert(logged.end(), p.logged.begin(), p.logged.end());
        }
        EXPECT_EQ(logged, c.logged) << c.name;
        EXPECT_EQ(combo->active_index, c.active) << c.name;
        EXPECT_STREQ(combo->active->text,
                     colours[static_cast<std::size_t>(c.active - 1)].substr(0, c.active == 2 ? 5 : 4).c_str())
            << c.name;
        EXPECT_EQ(cm()->current_focus, c.focus) << c.name;
        if (c.focus != COMBO) {
            EXPECT_EQ(combo->list_open, 0) << c.name << ": closed and done";
            EXPECT_FALSE(gtk_widget_get_visible(combo->popover)) << c.name;
        }
    }
}

// Keys faster than the main loop (a quick user on a busy machine): Down and Return in the open
// list are handled before the list's own work at the next idle moment (the selected row taking
// the keyboard) has run; that work then finds the list closed and leaves the keyboard on the next
// field.
TEST_F(ChoiceTest, KeysFasterThanTheLoopLeaveTheKeyboardOnTheNextField)
{
    ASSERT_EQ(build_choice().abort, "");
    shown(COMBO);
    ASSERT_EQ(open_list().abort, "");
    EXPECT_EQ(list_key(GDK_KEY_Down).abort, "");
    EXPECT_EQ(list_key(GDK_KEY_Return).abort, "");
    ASSERT_EQ(cm()->current_focus, RADIO);
    lumba_test::drain();
    EXPECT_FALSE(gtk_widget_get_visible(combo_rec()->popover));
    GtkWidget *focus = gtk_root_get_focus(GTK_ROOT(cm()->window));
    EXPECT_EQ(focus, radio_rec()->active->button) << (focus ? G_OBJECT_TYPE_NAME(focus) : "no focus");
}

TEST_F(ChoiceTest, APressInTheListRunsChangeContentAndItsActivationCommits)
{
    ASSERT_EQ(build_choice().abort, "");
    shown(COMBO);
    combo_data *c = combo_rec();
    ASSERT_EQ(open_list().abort, "");
    auto *selection = GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(c->list_view)));
    GtkGesture *press = GTK_GESTURE(oska_widget_get_controller(c->list_view, "button-press-button"));
    ASSERT_NE(press, nullptr);

    // A press on the chosen row runs nothing; on another row it runs Change_Content.
    Pressed same = capture([&] { gcombo_tv_button_press_event(GTK_GESTURE_CLICK(press), 1, 1, 1, c); });
    EXPECT_TRUE(same.logged.empty());
    gtk_single_selection_set_selected(selection, 2);
    Pressed other = capture([&] { gcombo_tv_button_press_event(GTK_GESTURE_CLICK(press), 1, 1, 1, c); });
    EXPECT_EQ(other.abort, "");
    EXPECT_EQ(other.logged, std::vector<std::string>{"probe 2 -1 [Blue]"});
    EXPECT_EQ(c->pending_index, 3);
    EXPECT_EQ(c->active_index, 1) << "pending until the row is activated";

    // A click elsewhere in the form commits the pending choice (the click handler's row member).
    widget_type(WIDGET_COMBO).commit_pending(cm(), COMBO);
    EXPECT_EQ(c->active_index, 3);
    EXPECT_EQ(c->pending_index, -1);
    EXPECT_EQ(label_of(c), "Blue");

    // The activation of a row commits it and runs the Enter handling.
    Pressed activated = capture([&] { gcombo_row_activated(GTK_LIST_VIEW(c->list_view), 1, c); });
    EXPECT_EQ(activated.abort, "");
    EXPECT_EQ(activated.logged, (std::vector<std::string>{"probe 2 2 [Green]", "pre 3"}));
    EXPECT_EQ(c->active_index, 2);
    EXPECT_EQ(c->list_open, 0);
    EXPECT_EQ(cm()->current_focus, RADIO);
}

TEST_F(ChoiceTest, F12AndEscapeOnTheFormReachAnOpenList)
{
    for (const bool save : {true, false}) {
        ASSERT_EQ(build_choice().abort, "");
        shown(COMBO);
        combo_data *c = combo_rec();
        EXPECT_EQ(gcombo_button_press_save(cm(), COMBO), 0) << "no list open";
        EXPECT_EQ(gcombo_button_press_save(cm(), RADIO), 0) << "no combo";
        ASSERT_EQ(open_list().abort, "");
        // As while the form's Enter handling runs for a choice made in the list: editing has
        // ended and the choice waits.
        cinvoke_post_display(cm(), 0);
        c->list_open = 1;
        c->pending = c->values->next;
        c->pending_index = 2;
        const Pressed p = press(COMBO, save ? GDK_KEY_F12 : GDK_KEY_Escape);
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(c->active_index, save ? 2 : 1) << "F12 commits the pending choice, Escape does not";
        EXPECT_TRUE(p.taken);
        if (save) {
            EXPECT_EQ(p.logged, (std::vector<std::string>{"probe 2 2 [Green]", "pre 3"}));
            EXPECT_EQ(cm()->current_focus, RADIO);
        } else {
            // Escape holds its guard, so the Enter handling it asks for is dropped as any Enter
            // arriving during Escape's work is: nothing runs, the list's choice still waits.
            EXPECT_TRUE(p.logged.empty());
            EXPECT_EQ(cm()->current_focus, COMBO);
            EXPECT_EQ(c->list_open, 1);
        }
    }
}

TEST_F(ChoiceTest, TheFormsFirstCheckSetsTheComboAndChangeRoutinesMayNotMoveTheFocus)
{
    ASSERT_EQ(build_choice("", true).abort, "");
    auto *empty = static_cast<combo_data *>(entry_record(EMPTY_COMBO));
    EXPECT_EQ(capture([&] { gcombo_popup_menu(empty); }).abort, "Unable to find active item");
    EXPECT_EQ(capture([&] { gcombo_edit(cm(), RADIO, 0); }).abort, "Unexpected type found in Combo");
    EXPECT_EQ(capture([&] { gcombo_edit(cm(), EMPTY_COMBO, 1); }).abort, "") << "flag 1 opens nothing";
    EXPECT_EQ(build_choice(set_focus, true).abort, "Must call igcombo_text_add before calling igcombo_set");

    ASSERT_EQ(build_choice(set_focus + attach(CM, "Change_Content", MOVER, COMBO) +
                           attach(CM, "Change_Content", MOVER, RADIO) + attach(CM, "Change_Content", MOVER, TOGGLE))
                  .abort,
              "");
    EXPECT_EQ(label_of(combo_rec()), "Red") << "the first check set the combo to its first item";
    shown(COMBO);
    ASSERT_EQ(open_list().abort, "");
    EXPECT_EQ(
        list_key(GDK_KEY_Down).abort,
        "in gcombo.c   Not permitted to change focus from a function attached with the Change_Content Action Code");
    shown(RADIO);
    EXPECT_EQ(press_on(radio_rec()->active->button, GDK_KEY_Right).abort,
              "in gradio.c Not permitted to change focus from a function attached with the Change_Content Action Code");
    shown(TOGGLE);
    EXPECT_EQ(toggle_key(GDK_KEY_Right).abort,
              "in gtoggle.c   Not permitted to change focus from a function attached with the Change_Content Action "
              "Code");
}
