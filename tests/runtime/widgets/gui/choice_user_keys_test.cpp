// A user's keys on the choice fields, in-process: choosing in the three kinds, a list opened by Enter
// taking the keys typed at once, the chosen item's number as IP, Edit_Content before Up and Down,
// and every routed key in the open list.
#include <algorithm>
#include <gdk/gdk.h>
#include <string>
#include <vector>

#include "choice_fixture.h"
#include "gcombo.h"
#include "gradio.h"
#include "gui_env.h"
#include "xdotool.h"

using namespace choice_test;

TEST_F(ChoiceTest, AUsersKeysChooseInTheThreeKinds)
{
    ASSERT_EQ(build_choice().abort, "");
    shown(COMBO);
    combo_data *c = combo_rec();
    const lumba_test::Xdotool user(lumba_test::gui_display());
    const Pressed p = capture([&] {
        user.focus(lumba_test::x_window_id(cm()->window));
        // Space opens the list at Red, Down highlights Green, Return commits it and moves on.
        user.key({"space"});
        ASSERT_TRUE(lumba_test::wait_until([&] {
            GtkWidget *focus = gtk_root_get_focus(GTK_ROOT(cm()->window));
            return gtk_widget_get_mapped(c->list_view) && focus && gtk_widget_is_ancestor(focus, c->list_view);
        }));
        user.key({"Down", "Return"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus == RADIO; }));
        // The radio field's Right moves its choice on; Tab goes on to the toggle field, whose own
        // keys move its choice.
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(radio_rec()->active->button); }));
        user.key({"Right"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return radio_rec()->active_index == 2; }));
        user.key({"Tab"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(toggle_rec()->active->button); }));
        user.key({"Right"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return toggle_rec()->active_index == 2; }));
    });
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(c->active_index, 2);
    EXPECT_EQ(label_of(c), "Green");
    EXPECT_EQ(lit(radio_rec()), "010");
    EXPECT_EQ(lit(toggle_rec()), "010");
    EXPECT_EQ(p.logged, (std::vector<std::string>{"probe 2 -1 [Green]", "probe 2 2 [Green]", "pre 3", "probe 3 2 [Two]",
                                                  "probe 3 2 [Two]", "pre 4", "probe 4 -1 [Mid]"}));
}

// Enter on the field before the combo moves to it and opens its list; a clerk's Down and Return
// straight after it (5 ms a key) choose the second item: the first key after the opening is not
// lost.
TEST_F(ChoiceTest, AListOpenedByEnterTakesTheKeysTypedAtOnce)
{
    ASSERT_EQ(build_choice().abort, "");
    gtk_editable_set_text(GTK_EDITABLE(cget_widget_for_widget(cm_field(cm(), C_KEY).entry)), "k");
    shown(C_KEY);
    combo_data *c = combo_rec();
    const lumba_test::Xdotool user(lumba_test::gui_display());
    const Pressed p = capture([&] {
        user.focus(lumba_test::x_window_id(cm()->window));
        user.run({"key", "--delay", "5", "Return", "Down", "Return"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus == RADIO; }));
    });
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(c->active_index, 2);
    EXPECT_EQ(label_of(c), "Green");
    // Change_Content of the Down, then Post_Focus of the Return, both with the second item.
    const std::vector<std::string> combo_lines(std::find(p.logged.begin(), p.logged.end(), "pre 2"), p.logged.end());
    EXPECT_EQ(combo_lines, (std::vector<std::string>{"pre 2", "probe 2 -1 [Green]", "probe 2 2 [Green]", "pre 3"}))
        << testing::PrintToString(p.logged);
}

// A routine that reads a choice field gets the chosen item's number as IP and its text as IP$,
// and the run-time log says which it read.
TEST_F(ChoiceTest, ARoutineReadsTheChosenItemsNumberAsIP)
{
    const auto choose = [](int field, const char *text) {
        return val(CM) + num(field) + str(text) + st(in_IGCOMBO_SET, 3);
    };
    struct Case {
        int field;
        std::string logged, line;
    } cases[] = {
        {COMBO, "probe 2 3 [Blue]", "gkey_press_get_ip: Combo 'Blue' Index 3"},
        {RADIO, "probe 3 2 [Two]", "gkey_press_get_ip: Radio Button 'Two' Index 2"},
        {TOGGLE, "probe 4 3 [Right]", "gkey_press_get_ip: Toggle Button 'Right' Index 3"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(build_choice(choose(COMBO, "Blue") + choose(RADIO, "Two") + choose(TOGGLE, "Right")).abort, "");
        shown(c.field);
        record.log_level_lumbas = 2;
        const Pressed p = press(c.field, GDK_KEY_Tab);
        EXPECT_EQ(p.abort, "") << c.line;
        ASSERT_FALSE(p.logged.empty()) << c.line;
        EXPECT_EQ(p.logged.front(), c.logged);
        EXPECT_NE(
            std::find_if(p.lines.begin(), p.lines.end(), [&](const std::string &l) { return l.ends_with(c.line); }),
            p.lines.end())
            << testing::PrintToString(p.lines);
    }
}

// Up and Down on the closed combo edit it: its Edit_Content routine runs before the first of them
// moves the choice, once in the field's visit.
TEST_F(ChoiceTest, UpAndDownOnTheClosedComboRunEditContentFirst)
{
    ASSERT_EQ(build_choice(attach(CM, "Edit_Content", routine_test::PROBE, COMBO)).abort, "");
    shown(COMBO);
    combo_data *c = combo_rec();
    const Pressed down = combo_key(GDK_KEY_Down);
    EXPECT_EQ(down.abort, "");
    EXPECT_EQ(down.logged, std::vector<std::string>{"probe 2 1 [Red]"}) << "told before the choice moved";
    EXPECT_EQ(c->active_index, 2);
    const Pressed up = combo_key(GDK_KEY_Up);
    EXPECT_TRUE(up.logged.empty()) << "once in the visit";
    EXPECT_EQ(c->active_index, 1);
}

// One table routes the form's keys on the field and in the combo's open list: every key in it does
// in the open list what it does on the field (the same event, the focus where the field's key
// leaves it), but Enter, F12 and Escape, which close the list and go on as Enter on the field.
TEST_F(ChoiceTest, EveryRoutedKeyDoesInTheOpenListWhatItDoesOnTheField)
{
    struct Outcome {
        std::string abort, event;
        int focus = 0;
    };
    const auto outcome = [&](const Pressed &p) {
        return Outcome{p.abort, p.abort.empty() ? cm()->event_name : "", p.abort.empty() ? cm()->current_focus : 0};
    };
    ASSERT_FALSE(key_routes().empty());
    for (const KeyRoute &route : key_routes()) {
        const char *name = gdk_keyval_name(route.keyval);
        ASSERT_EQ(build_choice().abort, "") << name;
        shown(COMBO);
        ASSERT_EQ(open_list().abort, "") << name;
        cm()->event_name[0] = '\0';
        const Outcome in_list = outcome(list_key(route.keyval));
        EXPECT_EQ(in_list.abort, "") << name;
        EXPECT_NE(in_list.event, "") << name << ": the key's handler ran";
        if (route.action == KeyAction::enter || route.action == KeyAction::f12 || route.action == KeyAction::escape) {
            EXPECT_EQ(in_list.event, "Enter") << name;
            EXPECT_EQ(in_list.focus, RADIO) << name;
            continue;
        }
        ASSERT_EQ(build_choice().abort, "") << name;
        shown(COMBO);
        cm()->event_name[0] = '\0';
        const Outcome on_field = outcome(press(COMBO, route.keyval));
        EXPECT_EQ(on_field.abort, "") << name;
        EXPECT_EQ(in_list.event, on_field.event) << name;
        EXPECT_EQ(in_list.focus, on_field.focus) << name;
    }
}

// Tab and the function keys in the open list hold Enter's guard as on the form: while another
// event is at work (its routine waiting in a dialog) they are dropped and the list stays open.
TEST_F(ChoiceTest, KeysInTheOpenListWaitForTheEventAtWork)
{
    for (guint key : {GDK_KEY_Tab, GDK_KEY_ISO_Left_Tab, GDK_KEY_F2, GDK_KEY_F3, GDK_KEY_F5, GDK_KEY_F9}) {
        ASSERT_EQ(build_choice().abort, "");
        shown(COMBO);
        ASSERT_EQ(open_list().abort, "");
        record.activate_lock = 1;  // as while an Enter routine waits in a dialog
        const Pressed p = list_key(key);
        record.activate_lock = 0;
        EXPECT_EQ(p.abort, "") << gdk_keyval_name(key);
        EXPECT_TRUE(p.taken) << gdk_keyval_name(key);
        EXPECT_TRUE(p.logged.empty()) << gdk_keyval_name(key);
        EXPECT_EQ(combo_rec()->list_open, 1) << gdk_keyval_name(key);
        EXPECT_EQ(cm()->current_focus, COMBO) << gdk_keyval_name(key);
        gcombo_popdown_menu(combo_rec());
    }
}
