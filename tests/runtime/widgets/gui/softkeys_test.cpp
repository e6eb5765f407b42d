// The soft-key bar in-process: the buttons a key set gives (labelled keys only, or all thirteen),
// their registration in the CM and the sensitivity that follows it, a bar built again replacing
// the first, the bar's refusals, and what a press or a key replays on the forms engine (watched
// through the table of calls the widgets make into it).
#include "cattach.h"
#include "ccallback.h"
#include "cmatrix.h"
#include "gmisc.h"
#include "gsoftkeys.h"
#include "gui_env.h"
#include "widgets_fixture.h"
#include "xdotool.h"

#include <algorithm>

using namespace forms_test;
using namespace widgets_test;

namespace {

// What the forms engine was asked to do, with the softkey_event flag of the newest CM at the time.
std::vector<std::string> &replayed()
{
    // A function-local static, so every recorder callback appends to the same list; SetUp and the
    // tests clear it.
    static std::vector<std::string> v;
    return v;
}
// The value the recorded F12 handler returns; SetUp resets it to 1, and KeysOnTheBar sets it to 0
// to see a key on the F12 button pass that answer on.
int f12_answer = 1;

// Names what a handler was given: "window" for any GtkWindow, otherwise the GType name, for
// example "GtkButton" for a soft-key button.
std::string target_name(GtkWidget *w) { return GTK_IS_WINDOW(w) ? "window" : G_OBJECT_TYPE_NAME(w); }
ControlMatrix_t *watched;  // the CM whose flag is noted; the newest when none
// Reads softkey_event of the watched CM, or of global_data->last_cm when none is watched, giving a
// suffix such as " softkey_event=1".
std::string flag()
{
    return " softkey_event=" + std::to_string((watched ? watched : global_data->last_cm)->softkey_event);
}
void note(const std::string &what) { replayed().push_back(what + flag()); }

// The call table SetUp installs: each entry notes its call and arguments instead of acting, in the
// order key dispatcher, Escape, F-key, F3, F5, F8, F9, F12, cursor change and routine invoke.
const FormsEventCalls recorder{
    [](GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer) -> gboolean {
        note("key " + std::string(gdk_keyval_name(keyval)));
        // The dispatcher always answers TRUE, so a key that reaches it reports as handled in
        // KeysOnTheBar.
        return TRUE;
    },
    [](GtkWidget *w, GtkEventController *, GlobalData_t *, int block) {
        note("escape " + target_name(w) + " block=" + std::to_string(block));
        // Escape answers 0, which the Escape press case is run with.
        return 0;
    },
    [](GtkWidget *w, guint keyval, GlobalData_t *) {
        note("fn " + std::string(gdk_keyval_name(keyval)) + " " + target_name(w));
    },
    [](GtkWidget *w, guint, GlobalData_t *) { note("f3 " + target_name(w)); },
    [](GtkWidget *w, GlobalData_t *) { note("f5 " + target_name(w)); },
    [](GtkWidget *w, GtkEventController *, GlobalData_t *, int shift, int block) {
        note("f8 " + target_name(w) + " shift=" + std::to_string(shift) + " block=" + std::to_string(block));
        // F8 always answers 1.
        return 1;
    },
    [](GtkWidget *w, GlobalData_t *, guint page) { note("f9 " + target_name(w) + " page=" + std::to_string(page)); },
    [](GtkWidget *w, GtkEventController *, GlobalData_t *, int block) {
        note("f12 " + target_name(w) + " block=" + std::to_string(block));
        // F12's answer comes from f12_answer, so a test can choose what the F12 button's key
        // controller passes back.
        return f12_answer;
    },
    [] { replayed().push_back("change cursor"); },
    [](ControlMatrix_t *cm, ControlMatrix_t **, int code, int *index, int *, GlobalData_t *, const char *variable,
       const char *, int, int must_exist, char **, int *, int close) {
        // For example, a press of the fourth button with field 1 focused notes "invoke 34 index=1
        // IP$ event=F4 must=0 close=1".
        note("invoke " + std::to_string(code) + " index=" + std::to_string(*index) + " " + variable +
             " event=" + cm->event_name + " must=" + std::to_string(must_exist) + " close=" + std::to_string(close));
        return 1;
    },
};

// Key sets of the tests: FKZ labels Escape, F5 and F12; BLANK labels none.
KeySet_t fkz{const_cast<char *>("FKZ"), 0, 1 | 1 << 5 | 1 << 12, {}, nullptr};
// BLANK has no key bits and no labels; FKZ's mask is 1 + 32 + 4096 = 4129, bits 0, 5 and 12. SetUp
// chains blank after fkz.
KeySet_t blank{const_cast<char *>("BLANK"), 0, 0, {}, nullptr};

// A form: window W with CM, its content box Y, a button field 1 (its widget in E2), and a bar
// of key set `set` built into Y by IGSOFTKEY_BOX with the further arguments, its handle in E.
std::string bar_form(const std::string &key_set, const std::string &all = "")
{
    // Field 1 of the form, whose widget is the button stored in E2.
    Add field;
    field.entry = val(E2);
    // The set name and the optional all flag follow the box Y. IGSOFTKEY_BOX takes three arguments
    // when a flag is given and two otherwise, and the bar's handle goes to E.
    return window_of("a", W) + attach(CM, W) + val(W) + fn(in_IGVBOX_NEW, 1) + set(Y) + fn(in_IGBUTTON_NEW, 0) +
           set(E2) + field.text() + val(Y) + str(key_set) + all + fn(in_IGSOFTKEY_BOX, all.empty() ? 2 : 3) + set(E);
}

// The direct children in their order in the box.
std::vector<GtkWidget *> children(GtkWidget *box)
{
    std::vector<GtkWidget *> v;
    for (GtkWidget *c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) v.push_back(c);
    return v;
}

// Only the buttons' labels; the label spacers at either end are skipped.
std::vector<std::string> button_labels(GtkWidget *bar)
{
    std::vector<std::string> v;
    for (GtkWidget *c : children(bar))
        if (GTK_IS_BUTTON(c)) v.push_back(gtk_button_get_label(GTK_BUTTON(c)));
    return v;
}

// Counts the records in the gtk_softkeys list that belong to window; a bar built twice leaves two.
int records_of(const GtkWidget *window)
{
    int n = 0;
    for (GSoftkeys *k = gtk_softkeys; k; k = k->next) n += k->window == window;
    return n;
}

// Emits "pressed" with one press at (5, 5) on the named controller; if no controller has that
// name, the assertion fails and the function returns early.
void press(GtkWidget *button, const char *gesture)
{
    GtkEventController *click = oska_widget_get_controller(button, gesture);
    ASSERT_NE(click, nullptr) << gesture;
    g_signal_emit_by_name(click, "pressed", 1, 5.0, 5.0);
}

// Emits key-pressed with keycode 0 and no modifiers, and returns what the handler answered, FALSE
// when no handler claims the key.
gboolean key(GtkWidget *widget, const char *controller, guint keyval)
{
    gboolean handled = FALSE;
    g_signal_emit_by_name(oska_widget_get_controller(widget, controller), "key-pressed", keyval, 0u, GdkModifierType(0),
                          &handled);
    return handled;
}

class SoftkeysTest : public WidgetsTest {
protected:
    void SetUp() override
    {
        WidgetsTest::SetUp();
        // fkz is a global shared by the tests, so its labels are set again each time: Escape
        // "Cancel", F5 "_Search" with a mnemonic underline, and F12 "Pick".
        fkz.labels[0] = const_cast<char *>("Cancel");
        fkz.labels[5] = const_cast<char *>("_Search");
        fkz.labels[12] = const_cast<char *>("Pick");
        fkz.next = &blank;
        // The program's key sets become the chain FKZ then BLANK, so any other name, such as XYZ,
        // is not found; TearDown puts the saved chain back.
        saved_sets = keysets;
        keysets = &fkz;
        // Returns the table in use, which TearDown restores and which
        // AnFKeyButtonRunsTheKeyHandler puts back early to reach the real handlers.
        saved_calls = set_forms_event_calls(recorder);
        replayed().clear();
        f12_answer = 1;
        watched = nullptr;
    }
    void TearDown() override
    {
        // The base TearDown runs first, so the CMs and their soft-key records are gone before the
        // list is checked.
        WidgetsTest::TearDown();
        EXPECT_EQ(gtk_softkeys, nullptr) << "every record went with its window's CM";
        set_forms_event_calls(saved_calls);
        keysets = saved_sets;
    }
    GtkWidget *window() const { return reinterpret_cast<GtkWidget *>(handle(W)); }
    GtkWidget *bar() const { return reinterpret_cast<GtkWidget *>(handle(E)); }
    // Looks in the record GFindSoftkeys returns, which is the newest when a window has two bars.
    GtkWidget *button(int slot) const { return GFindSoftkeys(window())->slots[slot].button; }

    KeySet_t *saved_sets = nullptr;
    FormsEventCalls saved_calls{};
};

}  // namespace

TEST_F(SoftkeysTest, LabelledKeysOnlyOrAllThirteen)
{
    // Thirteen labels, Escape and F1 to F12, empty where FKZ labels nothing.
    const std::vector<std::string> all_fkz{"Cancel", "", "", "", "", "_Search", "", "", "", "", "", "", "Pick"};
    struct Case {
        const char *set, *all;
        std::vector<std::string> labels;
    } cases[] = {
        {"FKZ", "0", {"Cancel", "_Search", "Pick"}},
        {"FKZ", "", all_fkz},  // the flag defaults to all
        {"FKZ", "7", all_fkz},
        {"BLANK", "0", {}},
        {"BLANK", "1", std::vector<std::string>(13, "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " all " + c.all);
        // A case whose all is empty passes no flag, so IGSOFTKEY_BOX gets two arguments.
        ASSERT_EQ(form(bar_form(c.set, *c.all ? num(c.all) : "")).abort, "");
        GtkWidget *b = bar();
        EXPECT_STREQ(gtk_widget_get_name(b), "functionkeys");
        EXPECT_EQ(gtk_widget_get_parent(b), reinterpret_cast<GtkWidget *>(handle(Y)));
        EXPECT_EQ(button_labels(b), c.labels);
        const std::vector<GtkWidget *> parts = children(b);
        // The buttons plus a spacer at each end: FKZ with flag 0 gives 3 + 2 = 5 children.
        ASSERT_EQ(parts.size(), c.labels.size() + 2);
        EXPECT_TRUE(GTK_IS_LABEL(parts.front())) << "the leading spacer";
        EXPECT_TRUE(GTK_IS_LABEL(parts.back())) << "the trailing spacer";
        EXPECT_EQ(gtk_widget_get_halign(parts.back()), GTK_ALIGN_END);
        for (GtkWidget *p : parts) {
            if (GTK_IS_BUTTON(p)) {
                EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(p)));
            }
        }
        EXPECT_NE(oska_widget_get_controller(window(), "gsoftkey-window-key"), nullptr);
        EXPECT_EQ(context->keyset, c.set == std::string("FKZ") ? &fkz : &blank) << "the program's current set";
        // Frees every CM, and with them their records, so that each case builds its bar afresh.
        cmat_free_all();
    }
}

TEST_F(SoftkeysTest, EachButtonIsRegisteredWithItsActionCodeAndControllers)
{
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    const char *keys[] = {"Esc", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    // The action code each slot must register; F4's differs from the run that the other F-keys
    // follow.
    const std::uint32_t codes[] = {2, 51, 52, 53, 34, 55, 56, 57, 58, 59, 60, 61, 62};
    FunctionKey_t *k = cm_of(CM)->function_keys;
    // Walks the CM's function_keys list in step with the slots; after the thirteenth slot the list
    // must end.
    for (int slot = 0; slot < 13; ++slot, k = k->next) {
        SCOPED_TRACE(keys[slot]);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->button, button(slot));
        EXPECT_EQ(k->action_code, codes[slot]);
        auto *click =
            oska_widget_get_controller(button(slot), ("gsoftkey-" + std::string(keys[slot]) + "-button").c_str());
        ASSERT_TRUE(click && GTK_IS_GESTURE_CLICK(click));
        // Button 0 means that the click gesture answers any mouse button.
        EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(click)), 0u);
        EXPECT_TRUE(gtk_gesture_single_get_exclusive(GTK_GESTURE_SINGLE(click)));
        auto *keyc = oska_widget_get_controller(button(slot), ("gsoftkey-" + std::string(keys[slot])).c_str());
        ASSERT_TRUE(keyc && GTK_IS_EVENT_CONTROLLER_KEY(keyc));
        // Only the Escape button's key controller runs in the capture phase.
        EXPECT_EQ(gtk_event_controller_get_propagation_phase(keyc), slot == 0 ? GTK_PHASE_CAPTURE : GTK_PHASE_BUBBLE);
    }
    EXPECT_EQ(k, nullptr);
    // A gsoftkey slot lookup by button, and its refusals.
    EXPECT_EQ(gfindsoftkey_by_widgit(window(), button(5))->label, fkz.labels[5]);
    // The labelled F5 is in state 2, the unlabelled F6 in state 1.
    EXPECT_EQ(gfindsoftkey_by_widgit(window(), button(5))->state, 2);
    EXPECT_EQ(gfindsoftkey_by_widgit(window(), button(6))->state, 1);
    // A button that no bar registered, kept alive by the fixture for the refusals below.
    GtkWidget *stranger = keep(gtk_button_new());
    EXPECT_EQ(lumba_test::abort_text([&] { gfindsoftkey_by_widgit(window(), stranger); }),
              "Failed to find softkey registered for widget with address 0x" + hex(stranger));
    EXPECT_EQ(lumba_test::abort_text([&] { set_fkey_label_by_widget(window(), stranger); }),
              "Failed to find key in set_fkey_label_by_widget()");
    // Slots run from 0 to 12, so 13 is refused before the window is looked up.
    EXPECT_EQ(lumba_test::abort_text([&] { GAddKey(window(), stranger, 13); }),
              "Invalid keynum 13 passed to GAddKey()");
    // Slot 3 already holds the bar's F3 button.
    EXPECT_EQ(lumba_test::abort_text([&] { GAddKey(window(), stranger, 3); }),
              "Key 3 already has widget 0x" + hex(button(3)) + " in GAddKey()");
    EXPECT_EQ(lumba_test::abort_text([&] { GAddKey(stranger, stranger, 3); }),
              "No parent window with address 0x" + hex(stranger) + " in GAddKey()");
    EXPECT_EQ(lumba_test::abort_text([&] { gfindsoftkey_by_widgit(stranger, stranger); }),
              "No parent window with address 0x" + hex(stranger));
}

TEST_F(SoftkeysTest, SensitivityFollowsWhatIsAttached)
{
    // F1's routine is attached at index 0 and Screen_Capture at index 1, each by ICATTACH_FUN with
    // four arguments.
    const std::string attach_f1 = str("F1") + num(2) + val(CM) + num(0L) + st(in_ICATTACH_FUN, 4);
    const std::string attach_capture = str("Screen_Capture") + num(2) + val(CM) + num(1) + st(in_ICATTACH_FUN, 4);
    struct Case {
        std::string attached;
        bool f1, f4;
    } cases[] = {{"", false, false}, {attach_f1, true, false}, {attach_capture, false, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(form(bar_form("FKZ", num(1)) + c.attached).abort, "");
        // Recomputes the buttons' sensitivity from what is attached to the CM.
        cutil_set_active_function_keys(cm_of(CM), 1);
        EXPECT_EQ(gtk_widget_get_sensitive(button(1)), c.f1);
        EXPECT_EQ(gtk_widget_get_sensitive(button(4)), c.f4) << "the fourth button follows Screen_Capture";
        EXPECT_FALSE(gtk_widget_get_sensitive(button(2)));
        EXPECT_TRUE(gtk_widget_get_sensitive(button(0))) << "Escape always";
        EXPECT_TRUE(gtk_widget_get_sensitive(button(8))) << "F8 always";
        cmat_free_all();
    }
}

TEST_F(SoftkeysTest, ABarBuiltAgainReplacesTheFirst)
{
    // A bar of labelled keys only (flag 0), then a second bar of all keys into the same box Y, its
    // handle in X.
    ASSERT_EQ(form(bar_form("FKZ", num(0L)) + val(Y) + str("FKZ") + num(1) + fn(in_IGSOFTKEY_BOX, 3) + set(X)).abort,
              "");
    GtkWidget *second = reinterpret_cast<GtkWidget *>(handle(X));
    std::vector<GtkWidget *> bars;
    for (GtkWidget *c : children(reinterpret_cast<GtkWidget *>(handle(Y))))
        if (std::string(gtk_widget_get_name(c)) == "functionkeys") bars.push_back(c);
    // Only the second bar stays in the box, but each bar leaves its own record.
    EXPECT_EQ(bars, std::vector<GtkWidget *>{second});
    EXPECT_EQ(records_of(window()), 2) << "a record per bar";
    EXPECT_EQ(gtk_widget_get_parent(button(1)), second) << "lookups find the newest";
    // The window's key controller is counted by name: the second bar must not add another.
    int window_controllers = 0;
    GListModel *list = gtk_widget_observe_controllers(window());
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto *c = static_cast<GtkEventController *>(g_list_model_get_item(list, i));
        window_controllers += g_strcmp0(gtk_event_controller_get_name(c), "gsoftkey-window-key") == 0;
        g_object_unref(c);
    }
    g_object_unref(list);
    EXPECT_EQ(window_controllers, 1);
    const GSoftkeys *newest = GFindSoftkeys(window());
    // Deleting takes the newest record; the first bar's record has no button for the unlabelled
    // F1.
    GDeleteSoftkeys(window());
    EXPECT_EQ(records_of(window()), 1) << "deletion takes the newest";
    ASSERT_NE(GFindSoftkeys(window()), newest);
    EXPECT_EQ(GFindSoftkeys(window())->slots[1].button, nullptr) << "the first bar's record: labelled keys only";
}

TEST_F(SoftkeysTest, BarRefusals)
{
    // A key set nobody loaded.
    EXPECT_EQ(form(bar_form("XYZ", num(1))).abort, "Cannot find keyset named - XYZ");
    // Clears the failed form's CM before the next form is built.
    cmat_free_all();
    // A box of another window than the CM's: refused before anything is made.
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    // A window of its own whose box is not part of the CM.
    GtkWidget *other = gtk_window_new();
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(GTK_WINDOW(other), box);
    EXPECT_EQ(lumba_test::abort_text([&] { gsoftkey_box(cm_of(CM), 1, "FKZ", box, nullptr); }),
              "Attempting to add Softkeys in a vbox that does not appear in the current Control Matrix");
    EXPECT_EQ(records_of(other), 0);
    EXPECT_EQ(gtk_widget_get_first_child(box), nullptr);
    // The stray window is not owned by the fixture, so it is destroyed here.
    gtk_window_destroy(GTK_WINDOW(other));
}

TEST_F(SoftkeysTest, PressReplaysTheKeyOnTheFocusedFieldAndEndsTheEvent)
{
    struct Case {
        int slot;
        int focus;
        // The first call noted for the press, flag included: the F-keys run with softkey_event 1,
        // Escape with 0.
        std::string expected;
    } cases[] = {
        {0, 1, "escape GtkButton block=1 softkey_event=0"},
        {1, 1, "fn F1 GtkButton softkey_event=1"},
        {2, 0, "fn F2 window softkey_event=1"},
        {3, 1, "f3 GtkButton softkey_event=1"},
        {4, 1, "invoke 34 index=1 IP$ event=F4 must=0 close=1 softkey_event=1"},
        {4, 0, "invoke 34 index=0 IP$ event=F4 must=0 close=1 softkey_event=1"},
        {5, 1, "f5 GtkButton softkey_event=1"},
        {6, 1, "fn F6 GtkButton softkey_event=1"},
        {7, 1, "fn F7 GtkButton softkey_event=1"},
        {8, 1, "f8 GtkButton shift=0 block=1 softkey_event=1"},
        {9, 1, "f9 GtkButton page=0 softkey_event=1"},
        {10, 1, "fn F10 GtkButton softkey_event=1"},
        {11, 1, "fn F11 GtkButton softkey_event=1"},
        {12, 1, "f12 GtkButton block=1 softkey_event=1"},
    };
    const char *gestures[] = {"gsoftkey-Esc-button", "gsoftkey-F1-button", "gsoftkey-F2-button",  "gsoftkey-F3-button",
                              "gsoftkey-F4-button",  "gsoftkey-F5-button", "gsoftkey-F6-button",  "gsoftkey-F7-button",
                              "gsoftkey-F8-button",  "gsoftkey-F9-button", "gsoftkey-F10-button", "gsoftkey-F11-button",
                              "gsoftkey-F12-button"};
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    ControlMatrix_t *form_cm = cm_of(CM);
    // flag() reads the form's CM, because the newer CM below becomes last_cm.
    watched = form_cm;
    ControlMatrix_t *newer = cset_new(global_data, nullptr, 0);  // a second CM, whose flag is cleared too
    for (const Case &c : cases) {
        SCOPED_TRACE(gestures[c.slot]);
        replayed().clear();
        form_cm->current_focus = c.focus;
        // Set again each case, so its clearing after a press shows.
        newer->softkey_event = 1;
        press(button(c.slot), gestures[c.slot]);
        // Raises here any error that the handler kept while the signal was being emitted.
        forms_rethrow_kept();
        ASSERT_FALSE(replayed().empty());
        EXPECT_EQ(replayed().front(), c.expected);
        EXPECT_EQ(form_cm->softkey_event, 0);
        if (c.slot == 0) {
            EXPECT_EQ(newer->softkey_event, 1) << "the Escape button leaves the flags alone";
            EXPECT_EQ(replayed().back(), "change cursor") << "with more than one CM";
        } else {
            EXPECT_EQ(newer->softkey_event, 0) << "after an F-key every CM's flag is clear";
            EXPECT_EQ(replayed().size(), 1u);
        }
    }
}

TEST_F(SoftkeysTest, KeysOnTheBar)
{
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    // On the window and the buttons, Escape and F1 .. F12 go to the key dispatcher; other keys to GTK.
    EXPECT_FALSE(key(window(), "gsoftkey-window-key", GDK_KEY_a));
    EXPECT_FALSE(key(button(3), "gsoftkey-F3", GDK_KEY_Tab));
    EXPECT_TRUE(key(button(3), "gsoftkey-F3", GDK_KEY_F5));
    EXPECT_TRUE(key(window(), "gsoftkey-window-key", GDK_KEY_Escape));
    // Both keys reach the dispatcher with the flag clear: a key does not set it the way a press
    // does.
    EXPECT_EQ(replayed(), (std::vector<std::string>{"key F5 softkey_event=0", "key Escape softkey_event=0"}));
    // On the F12 button every key runs F12, answering the F12 action's answer.
    replayed().clear();
    f12_answer = 0;
    // On the F12 button even a letter runs F12 on the window with the flag set, and its answer 0
    // comes back as FALSE.
    EXPECT_FALSE(key(button(12), "gsoftkey-F12", GDK_KEY_a));
    EXPECT_EQ(replayed(), std::vector<std::string>{"f12 window block=1 softkey_event=1"});
}

TEST_F(SoftkeysTest, AnFKeyButtonRunsTheKeyHandler)
{
    // The table in use before SetUp, so the real forms-engine handlers run.
    set_forms_event_calls(saved_calls);
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    press(button(1), "gsoftkey-F1-button");
    EXPECT_EQ(lumba_test::abort_text([] { forms_rethrow_kept(); }), "");
    EXPECT_STREQ(cm_of(CM)->event_name, "F1") << "the real F1 handler took the press";
}

// A user at the keyboard on a focused soft key (xdotool): Return and Space run it as a press does,
// once each time, and a key pressed twice runs twice.
TEST_F(SoftkeysTest, ReturnAndSpaceOnAFocusedKeyRunIt)
{
    ASSERT_EQ(form(bar_form("FKZ", num(1))).abort, "");
    cm_of(CM)->current_focus = 1;
    // Shown so that the X server can give its window the keyboard.
    gtk_window_present(GTK_WINDOW(window()));
    ASSERT_TRUE(lumba_test::wait_drawn(button(12)));
    const lumba_test::Xdotool user(lumba_test::gui_display());
    user.focus(lumba_test::x_window_id(window()));
    struct Case {
        int slot;
        const char *key;
        std::string replayed;
    } cases[] = {
        {5, "Return", "f5 GtkButton softkey_event=1"},
        {5, "space", "f5 GtkButton softkey_event=1"},
        {2, "KP_Enter", "fn F2 GtkButton softkey_event=1"},
        {0, "space", "escape GtkButton block=1 softkey_event=0"},
        {12, "Return", "f12 GtkButton block=1 softkey_event=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " on slot " + std::to_string(c.slot));
        // The end of each event makes the keys without a routine insensitive: this one has one.
        gtk_widget_set_sensitive(button(c.slot), TRUE);
        // Focus moves asynchronously, so the test waits until the button has it before pressing
        // the key.
        gtk_widget_grab_focus(button(c.slot));
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_has_focus(button(c.slot)); }));
        replayed().clear();
        user.key({c.key});
        // Waits for the first call, then drains the pending events so that a second run of the
        // same key would be counted too.
        ASSERT_TRUE(lumba_test::wait_until([&] { return !replayed().empty(); }));
        lumba_test::drain();
        forms_rethrow_kept();
        EXPECT_EQ(replayed().front(), c.replayed);
        EXPECT_EQ(std::count(replayed().begin(), replayed().end(), c.replayed), 1) << "once";
    }
}
