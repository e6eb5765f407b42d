// Radio and toggle fields in-process: the key variants, setting by text and the routines it runs, a
// radio routine setting its own field, clearing, toggling and the toggle release, and clicks.
#include <algorithm>
#include <gdk/gdk.h>
#include <string>
#include <vector>

#include "cclear.h"
#include "cclick.h"
#include "choice_fixture.h"
#include "gcombo.h"
#include "gmisc.h"
#include "gradio.h"
#include "gui_env.h"
#include "snapshot.h"
#include "xdotool.h"

using namespace choice_test;

TEST_F(ChoiceTest, RadioAndToggleKeyVariants)
{
    enum Way { RADIO_HOOK, TOGGLE_OWN, TOGGLE_HOOK };
    struct Case {
        Way way;
        std::vector<guint> keys;
        std::string lit;                  // buttons on afterwards
        std::vector<std::string> logged;  // Change_Content runs
        gboolean taken;                   // of the last key
    } cases[] = {
        {RADIO_HOOK, {GDK_KEY_Left}, "100", {}, TRUE},
        {RADIO_HOOK, {GDK_KEY_Right}, "010", {"probe 3 2 [Two]"}, TRUE},
        {RADIO_HOOK,
         {GDK_KEY_Down, GDK_KEY_KP_Down, GDK_KEY_Down},
         "001",
         {"probe 3 2 [Two]", "probe 3 3 [Three]"},
         TRUE},
        {RADIO_HOOK, {GDK_KEY_Right, GDK_KEY_Up}, "100", {"probe 3 2 [Two]", "probe 3 1 [One]"}, TRUE},
        {RADIO_HOOK, {GDK_KEY_a}, "100", {}, FALSE},
        {TOGGLE_OWN, {GDK_KEY_Left}, "100", {}, TRUE},
        {TOGGLE_OWN, {GDK_KEY_Down, GDK_KEY_KP_Right}, "001", {"probe 4 -1 [Mid]", "probe 4 -1 [Right]"}, TRUE},
        {TOGGLE_OWN, {GDK_KEY_Right, GDK_KEY_Up}, "100", {"probe 4 -1 [Mid]", "probe 4 -1 [Left]"}, TRUE},
        {TOGGLE_HOOK, {GDK_KEY_Right, GDK_KEY_KP_Right, GDK_KEY_Right}, "001", {}, TRUE},
        {TOGGLE_HOOK, {GDK_KEY_Down}, "100", {}, FALSE},
        {TOGGLE_HOOK, {GDK_KEY_Left}, "100", {}, TRUE},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(build_choice().abort, "");
        const int field = c.way == RADIO_HOOK ? RADIO : TOGGLE;
        shown(field);
        std::vector<std::string> logged;
        gboolean taken = FALSE;
        for (guint key : c.keys) {
            GtkWidget *button = field == RADIO ? radio_rec()->active->button : toggle_rec()->active->button;
            const Pressed p = c.way == TOGGLE_OWN ? toggle_key(key) : press_on(button, key);
            EXPECT_EQ(p.abort, "");
            logged.insert(logged.end(), p.logged.begin(), p.logged.end());
            taken = p.taken;
        }
        const std::string what = std::to_string(c.way) + " " + gdk_keyval_name(c.keys.front());
        EXPECT_EQ(field == RADIO ? lit(radio_rec()) : lit(toggle_rec()), c.lit) << what;
        EXPECT_EQ(logged, c.logged) << what;
        EXPECT_EQ(taken, c.taken) << what;
        const int active = field == RADIO ? radio_rec()->active_index : toggle_rec()->active_index;
        EXPECT_EQ(active, static_cast<int>(c.lit.find('1')) + 1) << what;
        GtkWidget *focused = gtk_root_get_focus(GTK_ROOT(cm()->window));
        EXPECT_EQ(focused, field == RADIO ? radio_rec()->active->button : toggle_rec()->active->button) << what;
    }
}

TEST_F(ChoiceTest, SettingByTextRunsTheRadioRoutineButNoToggleRoutine)
{
    const std::string set_toggle = val(CM) + num(TOGGLE) + str("Right") + st(in_IGCOMBO_SET, 3);
    const std::string set_radio = val(CM) + num(RADIO) + str("Three ") + st(in_IGCOMBO_SET, 3);
    std::vector<std::string> logged;
    const Outcome toggled = build_choice(set_toggle);
    EXPECT_EQ(toggled.abort, "");
    EXPECT_EQ(lit(toggle_rec()), "001");
    for (const std::string &l : log_lines(toggled.err))
        if (l.rfind("B ", 0) == 0) logged.push_back(l.substr(2));
    EXPECT_TRUE(logged.empty()) << "no routine on a toggle field";

    const Outcome radioed = build_choice(set_radio);
    EXPECT_EQ(radioed.abort, "");
    EXPECT_EQ(lit(radio_rec()), "001");
    for (const std::string &l : log_lines(radioed.err))
        if (l.rfind("B ", 0) == 0) logged.push_back(l.substr(2));
    // The button switched off and the one switched on both run it; IP$ is the field's new text.
    EXPECT_EQ(logged, (std::vector<std::string>{"probe 3 3 [Three]", "probe 3 3 [Three]"}));
}

TEST_F(ChoiceTest, ARadioRoutineSettingItsOwnFieldDoesNotRunAgainInsideItself)
{
    ASSERT_EQ(build_choice(attach(CM, "Change_Content", SETTER, RADIO)).abort, "");
    shown(RADIO);
    const Pressed p = press_on(radio_rec()->active->button, GDK_KEY_Right);
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(p.logged, std::vector<std::string>{"set [Two]"});
    EXPECT_EQ(radio_rec()->active_index, 3);
    EXPECT_EQ(lit(radio_rec()), "001");

    // Blocking it while it runs leaves a click's two "toggled" signals (the button going off and
    // the one going on) running it once each.
    ASSERT_EQ(build_choice().abort, "");
    shown(RADIO);
    const Pressed click = capture([&] {
        GtkWidget *two = radio_rec()->values->next->button;
        widget_type(WIDGET_RADIO).click_choice(cm(), RADIO, two);
        gtk_check_button_set_active(GTK_CHECK_BUTTON(two), TRUE);
    });
    EXPECT_EQ(click.abort, "");
    EXPECT_EQ(click.logged, (std::vector<std::string>{"probe 3 2 [Two]", "probe 3 2 [Two]"}));
    EXPECT_EQ(lit(radio_rec()), "010");
}

TEST_F(ChoiceTest, ClearingTogglingAndReleasingKeepOneButtonOn)
{
    ASSERT_EQ(build_choice().abort, "");
    shown(TOGGLE);
    toggle_data *t = toggle_rec();
    // The toolkit flips the pressed button off on a click; the release puts it back in.
    ButtonItem *first = t->values;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(first->button), FALSE);
    GtkGesture *release = GTK_GESTURE(oska_widget_get_controller(first->button, "gtoggle-button-release"));
    ASSERT_NE(release, nullptr);
    gtoggle_button_release_event(GTK_GESTURE_CLICK(release), 1, 1, 1, t);
    EXPECT_EQ(lit(t), "100");

    // The focus arriving by a click on a button makes it the choice; by a key (no button) nothing.
    gtoggle_button_toggle(cm(), TOGGLE, 0, nth(t->values, 3)->button);
    EXPECT_EQ(lit(t), "001");
    EXPECT_EQ(t->active_index, 3);
    widget_type(WIDGET_TOGGLE).toggle(cm(), TOGGLE, GDK_KEY_Tab, 0, nullptr);
    EXPECT_EQ(lit(t), "001");
    widget_type(WIDGET_TOGGLE).click_choice(cm(), TOGGLE, t->values->next->button);
    EXPECT_EQ(t->active_index, 2);
    widget_type(WIDGET_TOGGLE).click_choice(cm(), TOGGLE, t->box);  // no choice of the field
    EXPECT_EQ(t->active_index, 2);
    EXPECT_EQ(lit(t), "000") << "the toolkit switches the clicked button on";

    // Clearing goes back to the first item, without a routine on a radio field.
    const Pressed cleared = capture([&] {
        gradio_button_do_set(radio_rec(), "", 2);
        cclear_fields(cm(), 1);
    });
    EXPECT_EQ(cleared.abort, "");
    EXPECT_EQ(lit(radio_rec()), "100");
    EXPECT_EQ(lit(t), "100");
    EXPECT_EQ(combo_rec()->active_index, 1);
    EXPECT_EQ(capture([&] { gradio_button_toggle(cm(), TOGGLE, 0, nullptr); }).abort,
              "Unexpectedly didn't find Radio Button internal data at index 4");
}

// A click from the field before onto one item of a radio or toggle field moves the focus there and
// makes that item the choice (the form's click handler claims the click, so the toolkit does not).
TEST_F(ChoiceTest, AClickFromAnotherFieldChoosesTheClickedItem)
{
    ASSERT_EQ(build_choice().abort, "");
    cm()->focus_initialised = 1;
    shown(COMBO);
    const Pressed radio =
        capture([&] { cclick_button_press(nth(radio_rec()->values, 3)->button, 1, 1, 5, 5, &record); });
    EXPECT_EQ(radio.abort, "");
    EXPECT_EQ(cm()->current_focus, RADIO);
    EXPECT_EQ(radio_rec()->active_index, 3);
    EXPECT_EQ(lit(radio_rec()), "001");
    // The button going off and the one going on each run Change_Content with the new text.
    EXPECT_EQ(std::count(radio.logged.begin(), radio.logged.end(), "probe 3 3 [Three]"), 2) << radio.logged.size();

    const Pressed toggle =
        capture([&] { cclick_button_press(nth(toggle_rec()->values, 2)->button, 1, 1, 5, 5, &record); });
    EXPECT_EQ(toggle.abort, "");
    EXPECT_EQ(cm()->current_focus, TOGGLE);
    EXPECT_EQ(toggle_rec()->active_index, 2);
    EXPECT_EQ(lit(toggle_rec()), "010");
}

// A user's click on the toggle field's pressed button leaves it pressed: the toolkit flips it off
// and the release puts it back in. F4 (which runs nothing) after the click shows when the X server's
// events up to the click's release have all been handled.
TEST_F(ChoiceTest, AUsersClickOnThePressedToggleLeavesItPressed)
{
    ASSERT_EQ(build_choice().abort, "");
    cm()->focus_initialised = 1;
    record.log_level_lumbas = 0;
    shown(TOGGLE);
    toggle_data *t = toggle_rec();
    ASSERT_EQ(lit(t), "100");
    ASSERT_TRUE(lumba_test::wait_drawn(t->values->button));
    int x = 0, y = 0;
    lumba_test::widget_centre(t->values->button, &x, &y);
    const lumba_test::Xdotool user(lumba_test::gui_display());
    const Pressed p = capture([&] {
        const std::string id = lumba_test::x_window_id(cm()->window);
        user.focus(id);
        user.click(id, x, y);
        user.key({"F4"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return std::string(cm()->event_name) == "F4"; }));
        // The pointer goes back to the screen's corner, where no later test's window lies under it.
        user.run({"mousemove", "--sync", "0", "0"});
    });
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(
        std::count_if(p.lines.begin(), p.lines.end(),
                      [](const std::string &l) { return l.find("A Mouse Click - button1") != std::string::npos; }),
        1)
        << "the click reached the field";
    EXPECT_EQ(lit(t), "100");
    EXPECT_EQ(t->active_index, 1);
    EXPECT_EQ(cm()->current_focus, TOGGLE);
}
