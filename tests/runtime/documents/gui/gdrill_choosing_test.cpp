// Choosing a row of the drill window in-process: the row's value goes through the drill's Post to
// its parent's Drill_Post, what the routines run after a choice may do, windows that the parent's
// routines open as the child closes, the program that stays while its windows do, and Enter.
#include <filesystem>
#include <string>
#include <vector>

#include "applications.h"
#include "ccallback.h"
#include "cevents.h"
#include "ckeys.h"
#include "gdrill_fixture.h"
#include "gui_env.h"
#include "gwindow.h"
#include "routine_fixture.h"
#include "snapshot.h"

using namespace forms_test;
using namespace drill_test;

namespace {

using routine_test::PROBE;

// A parent form (CM) whose print handle holds the report and a drill CM (CM2) made in advance,
// with the routines of the routine fixture attached to both, then IGDRILL_SETUP completing CM2.
class DrillChoosingTest : public RoutineTest {
protected:
    void SetUp() override
    {
        RoutineTest::SetUp();
        prepare_drill_site(scratch);
    }
    void TearDown() override
    {
        RoutineTest::TearDown();
        std::filesystem::remove_all(scratch);
    }
    // With fields, the parent is a window of two buttons (fields 1 and 2) under a window of its own
    // whose Drill_Post is the probe.
    Outcome open(const std::string &drill_attachments, const std::string &parent_attachments,
                 const std::string &extra_routines = "", bool fields = false)
    {
        cmat_free_all();
        std::string t;
        if (fields) {
            const routine_test::Window w = routine_test::make_window(2);
            t = window_of("k", Y) + attach(Z, Y) + routine_test::attach(Z, "Drill_Post", PROBE, 0) + ref(CM) +
                number(w.window) + st(in_ICATTACH_WINDOW, 2) +
                routine_test::add(CM, "F1", w.buttons[0], WIDGET_BUTTON, TAB_STANDARD) +
                routine_test::add(CM, "F2", w.buttons[1], WIDGET_BUTTON, TAB_STANDARD);
        } else {
            t = window_of("k", W) + attach(CM, W);
        }
        t += parent_attachments + val(CM) + ref(R) + st(in_IPSCREATE, 2) +
             str(scratch + "/report" + std::to_string(++runs)) + str("A4") + str("") + str("mtag_base") + str("C") +
             str("N") + val(R) + ref(X) + st(in_IPSOPEN, 8);
        for (const Line &l : report)
            if (!l.heading) t += val(R) + str(l.text) + str(l.format) + str(l.value) + ref(X) + st(in_IPSWRITE, 5);
        t += val(R) + ref(X) + st(in_IPSCLOSE, 2);
        // The handle is kept in E2: ICADD, for fields of the drill's, leaves its result in R.
        t += val(R) + set(E2) + ref(CM2) + num(0L) + st(in_ICATTACH_WINDOW, 2) + drill_attachments;
        t += val(E2) + val(CM2) + str("Report") + str("") + str("V10") + str("FKZ") + str("") + num(0L) + num(0L) +
             st(in_IGDRILL_SETUP, 9);
        return form(routine_test::common + t, routine_test::routines() + extra_routines);
    }
    GtkListView *view() const
    {
        GtkWidget *box = gtk_window_get_child(GTK_WINDOW(cm_of(CM2)->window));
        return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(gtk_widget_get_first_child(box))));
    }
    // Activates the selected row as Enter does; the abort text, and the IMLOG lines.
    std::string choose(std::vector<std::string> *lines)
    {
        GtkListView *list = view();
        const guint position = gtk_single_selection_get_selected(GTK_SINGLE_SELECTION(gtk_list_view_get_model(list)));
        return logged(
            [&] {
                gdrill_row_activated_event(list, position, nullptr);
                forms_rethrow_kept();
            },
            lines);
    }
    bool drill_open() const { return cm_chain_position(drill) != 0; }
    static Application_t *application_of(const Interp_t *c)
    {
        for (Application_t *ap = applications; ap; ap = ap->next)
            if (ap->app && ap->app->interp == c) return ap;
        return nullptr;
    }

    std::string scratch;
    int runs = 0;
    ControlMatrix_t *drill = nullptr;
};

TEST_F(DrillChoosingTest, TheRowsValueGoesThroughTheDrillsPostToTheParentsDrillPost)
{
    struct Case {
        const char *what;
        long answer;
        std::vector<std::string> logged;
        bool stays;
    } cases[] = {
        {"Post false: the drill stays", 0, {"probe 0 -1 [V10]"}, true},
        {"Post true: the drill closes and the parent's Drill_Post gets the value",
         1,
         {"probe 0 -1 [V10]", "probe 0 -1 [V10]"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(
            open(routine_test::attach(CM2, "Post_Focus", PROBE, 0), routine_test::attach(CM, "Drill_Post", PROBE, 0))
                .abort,
            "");
        drill = cm_of(CM2);
        set_cell(0, c.answer);
        std::vector<std::string> lines;
        EXPECT_EQ(choose(&lines), "");
        EXPECT_EQ(lines, c.logged);
        EXPECT_EQ(drill_open(), c.stays);
    }
}

// Routines after the routine fixture's (cm, ind, IP, IP$), each answering cell 0 unless said:
// DPOSTER asks for its parent's Drill_Post (ICINVOKE_DRILL_POST); OPENER opens a window of its
// own, its control matrix made into IP (cleared first); OPENING_DPOSTER does both. WIN_POSTER,
// ZOOM_POSTER and DRILL_POSTER ask for their parent's Win_Post, Zoom_Post and Drill_Post and
// answer 1, so that their window closes.
enum { DPOSTER = routine_test::FOCUSER + 1, OPENER, OPENING_DPOSTER, WIN_POSTER, ZOOM_POSTER, DRILL_POSTER };
std::string choosing_routine(const char *name, const std::string &body,
                             const std::string &answer = lumba_test::from_cell(0))
{
    return std::string(".nfunc r:") + name + " I:0 I:0 I:0 I:0 I:0 I:4\n" + body + answer + "exitv\n";
}
std::string choosing_symbols(const char *name)
{
    return std::string("symtab\n__ROUTINE__ ") + name +
           " 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\nIP$ 40 0 0x8014 0 4 -\n"
           "__END_ROUTINE__\n.end\n";
}
const std::string opening = num(0L) + "storri I:2 I:0 I:1 I:0 I:0 I:0\nloadrai I:2 I:0 I:1 I:0 I:0 I:0\n" + str("a") +
                            fn(in_IGWIN_NEW, 1) + st(in_ICATTACH_WINDOW, 2);
const std::string choosing_routines =
    choosing_routine("dposter", lumba_test::param(0) + st(in_ICINVOKE_DRILL_POST, 1)) +
    choosing_routine("opener", opening) +
    choosing_routine("odposter", opening + lumba_test::param(0) + st(in_ICINVOKE_DRILL_POST, 1)) +
    choosing_routine("wposter", lumba_test::param(0) + st(in_ICINVOKE_WIN_POST, 1), num(1L)) +
    choosing_routine("zposter", lumba_test::param(0) + st(in_ICINVOKE_ZOOM_POST, 1), num(1L)) +
    choosing_routine("drposter", lumba_test::param(0) + st(in_ICINVOKE_DRILL_POST, 1), num(1L)) +
    choosing_symbols("dposter") + choosing_symbols("opener") + choosing_symbols("odposter") +
    choosing_symbols("wposter") + choosing_symbols("zposter") + choosing_symbols("drposter");

// What the drill's Post and the parent's routines may do after a row is chosen: each road's
// check, the parent's Pre_Focus when it has no Drill_Post, and the windows left open.
TEST_F(DrillChoosingTest, TheRoutinesAfterAChoiceAreChecked)
{
    using routine_test::attach;
    using routine_test::CLEARER;
    using routine_test::FOCUSER;
    // Fields for a drill whose Post moves the focus to its field 2.
    const routine_test::Window fields = routine_test::make_window(2);
    struct Case {
        const char *what;
        std::string drill_post, parent;
        int return_focus;
        long answer;
        const char *stop;
        std::vector<std::string> logged;
        bool drill_stays, parent_stays;
    } cases[] = {
        // clang-format off
        {"no Drill_Post: the parent's Pre_Focus of its return field", attach(CM2, "Post_Focus", PROBE, 0),
         attach(CM, "Pre_Focus", PROBE, 1), 1, 1, "", {"probe 0 -1 [V10]", "probe 1 -1 [V10]"}, false, true},
        {"no Drill_Post and no return field: nothing more", attach(CM2, "Post_Focus", PROBE, 0),
         attach(CM, "Pre_Focus", PROBE, 1), 0, 1, "", {"probe 0 -1 [V10]"}, false, true},
        {"a Post that sets the focus",
         attach(CM2, "Post_Focus", FOCUSER, 0) +
             routine_test::add(CM2, "F1", fields.buttons[0], WIDGET_BUTTON, TAB_STANDARD) +
             routine_test::add(CM2, "F2", fields.buttons[1], WIDGET_BUTTON, TAB_STANDARD),
         "", 0, 1, "Not permitted to set focus from the Post on a Drill", {}, true, true},
        {"a Post that opens a window and answers true", attach(CM2, "Post_Focus", OPENER, 0), "", 0, 1,
         "Must return false from the 'Post' function to a Drill when creating a window", {}, true, true},
        {"a Drill_Post that asks for its own parent's and answers false", attach(CM2, "Post_Focus", CLEARER, 0),
         attach(CM, "Drill_Post", DPOSTER, 0), 0, 0,
         "Must return true from the 'Drill_Post' when calling icinvoke_drill_post", {"clear 0 [V10]"}, false, true},
        {"a Drill_Post that asks for its own parent's and answers true: the parent closes, its parent's Drill_Post runs",
         attach(CM2, "Post_Focus", CLEARER, 0), attach(CM, "Drill_Post", DPOSTER, 0), 0, 1, "",
         {"clear 0 [V10]", "probe 0 -1 []"}, false, false},
        {"a Drill_Post that sets the focus", attach(CM2, "Post_Focus", CLEARER, 0), attach(CM, "Drill_Post", FOCUSER, 0),
         0, 1, "Not permitted to change focus from a function attached with the Drill_Post Action Code",
         {"clear 0 [V10]"}, false, true},
        {"a Pre_Focus that asks for the parent's Drill_Post", attach(CM2, "Post_Focus", CLEARER, 0),
         attach(CM, "Pre_Focus", DPOSTER, 1), 1, 1, "Not permitted to call icinvoke_drill_post from the 'Pre' function",
         {"clear 0 [V10]"}, false, true},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.drill_post, c.parent, choosing_routines, true).abort, "");
        drill = cm_of(CM2);
        ControlMatrix_t *parent = cm_of(CM);
        parent->return_focus = c.return_focus;
        set_cell(0, c.answer);
        std::vector<std::string> lines;
        EXPECT_EQ(choose(&lines), c.stop);
        EXPECT_EQ(lines, c.logged);
        if (*c.stop) continue;
        EXPECT_EQ(drill_open(), c.drill_stays);
        EXPECT_EQ(cm_chain_position(parent) != 0, c.parent_stays);
    }
}

// When a child window closes, a routine of its parent runs: the drill's parent's Drill_Post (or
// Pre_Focus) after a choice, and the parent's Win_Post, Zoom_Post or Drill_Post when the child's
// Escape routine, or a function key's, asked for one. Opening a window there destroys the closed
// child, and with it the program would be unloaded (a window a program made outside any routine
// takes it along) under the routine still running: it stays loaded, and the routine ends as the
// rules say. A function key's run closes its window itself, and is done with the child's record
// before the parent's routine may free it.
TEST_F(DrillChoosingTest, AParentsRoutineMayOpenAWindowAsItsChildCloses)
{
    using routine_test::attach;
    using routine_test::CLEARER;
    // The first program of a run is never unloaded: these run as one loaded after it, as a menu
    // starts them.
    ASSERT_EQ(program("").abort, "");
    enum Road { CHOICE, CLOSE, KEY };
    struct Case {
        const char *what;
        Road road;  // a row chosen, the child asked to close, or a function key pressed on it
        std::string child, parent;
        int return_focus;
        long answer;
        const char *stop;
        std::vector<std::string> logged;
        guint key = 0;
    } cases[] = {
        // clang-format off
        {"the drill's parent's Drill_Post opens a window and answers false", CHOICE,
         attach(CM2, "Post_Focus", CLEARER, 0), attach(CM, "Drill_Post", OPENER, 0), 0, 0, "", {"clear 0 [V10]"}},
        {"the drill's parent's Drill_Post opens a window and answers true", CHOICE,
         attach(CM2, "Post_Focus", CLEARER, 0), attach(CM, "Drill_Post", OPENER, 0), 0, 1, "", {"clear 0 [V10]"}},
        {"the drill's parent's Drill_Post opens a window, asks for its own parent's and answers true", CHOICE,
         attach(CM2, "Post_Focus", CLEARER, 0), attach(CM, "Drill_Post", OPENING_DPOSTER, 0), 0, 1,
         "Not permitted to create a window, return true, and call the icinvoke_drill_post from the 'Drill_Post' "
         "function",
         {"clear 0 [V10]"}},
        {"the drill's parent's Pre_Focus opens a window", CHOICE, attach(CM2, "Post_Focus", CLEARER, 0),
         attach(CM, "Pre_Focus", OPENER, 1), 1, 1, "", {"clear 0 [V10]"}},
        {"the parent's Win_Post opens a window and answers false", CLOSE, attach(CM2, "Escape", WIN_POSTER, 0),
         attach(CM, "Win_Post", OPENER, 0), 0, 0, "", {}},
        {"the parent's Win_Post opens a window and answers true", CLOSE, attach(CM2, "Escape", WIN_POSTER, 0),
         attach(CM, "Win_Post", OPENER, 0), 0, 1,
         "Not permitted to create a window when returning true from the Win_Post", {}},
        {"the parent's Zoom_Post opens a window", CLOSE, attach(CM2, "Escape", ZOOM_POSTER, 0),
         attach(CM, "Zoom_Post", OPENER, 0), 0, 0, "", {}},
        {"the parent's Drill_Post opens a window", CLOSE, attach(CM2, "Escape", DRILL_POSTER, 0),
         attach(CM, "Drill_Post", OPENER, 0), 0, 0, "", {}},
        {"F5's routine asks for the parent's Win_Post, which opens a window", KEY, attach(CM2, "F5", WIN_POSTER, 0),
         attach(CM, "Win_Post", OPENER, 0), 0, 0, "", {}, GDK_KEY_F5},
        {"F5's routine asks for the parent's Win_Post, which opens a window and answers true", KEY,
         attach(CM2, "F5", WIN_POSTER, 0), attach(CM, "Win_Post", OPENER, 0), 0, 1,
         "Not permitted to create a window when returning true from the Win_Post", {}, GDK_KEY_F5},
        {"F1's routine asks for the parent's Zoom_Post, which opens a window", KEY, attach(CM2, "F1", ZOOM_POSTER, 0),
         attach(CM, "Zoom_Post", OPENER, 0), 0, 0, "", {}, GDK_KEY_F1},
        {"F3's routine asks for the parent's Drill_Post, which opens a window", KEY, attach(CM2, "F3", DRILL_POSTER, 0),
         attach(CM, "Drill_Post", OPENER, 0), 0, 0, "", {}, GDK_KEY_F3},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.child, c.parent, choosing_routines, true).abort, "");
        drill = cm_of(CM2);
        ControlMatrix_t *parent = cm_of(CM);
        parent->return_focus = c.return_focus;
        Application_t *program = application_of(context);
        ASSERT_NE(program, nullptr);
        ASSERT_NE(program, applications);
        set_cell(0, c.answer);
        std::vector<std::string> lines;
        if (c.road == CHOICE) {
            EXPECT_EQ(choose(&lines), c.stop);
        } else if (c.road == KEY) {
            // The key's handler, and the end of its event, as the key dispatcher runs them.
            GtkWidget *window = drill->window;
            EXPECT_EQ(logged(
                          [&] {
                              if (c.key == GDK_KEY_F5)
                                  on_key_press_f5(window, global_data);
                              else if (c.key == GDK_KEY_F3)
                                  on_key_press_f3(window, c.key, global_data);
                              else
                                  on_key_press_fn(window, c.key, global_data);
                              ccallbacks_finish_event(1, 1);
                          },
                          &lines),
                      c.stop);
        } else {
            // Asked to close, as by its title bar: its Escape routine runs, then the closing rules.
            GtkWindow *window = GTK_WINDOW(drill->window);
            EXPECT_EQ(logged(
                          [&] {
                              on_gwin_new_delete(window, global_data);
                              forms_rethrow_kept();
                          },
                          &lines),
                      c.stop);
        }
        EXPECT_EQ(lines, c.logged);
        // The program is still loaded, and no longer held once its routines have ended.
        ASSERT_EQ(application_of(context), program);
        EXPECT_EQ(program->running, 0);
        EXPECT_EQ(program->busy, 0);
        if (*c.stop) continue;
        // The child has gone (its record may be reused by the window opened), the parent stays
        // with the window its routine opened.
        EXPECT_NE(cm_chain_position(parent), 0);
        ASSERT_NE(parent->next, nullptr);
        EXPECT_EQ(parent->next->next, nullptr);
        EXPECT_EQ(parent->next->type, CM_WT_WINDOW);
        EXPECT_EQ(parent->next->closing, 0);
    }
}

// A program whose main has ended (as one a menu started) lives on in its windows: the drill that
// its main made closing after a choice leaves it loaded while its form, whose routines still
// run, stays open.
TEST_F(DrillChoosingTest, AProgramStaysWhileAWindowOfItStaysOpen)
{
    ASSERT_EQ(program("").abort, "");  // the first program of the run, never unloaded
    ASSERT_EQ(
        open(routine_test::attach(CM2, "Post_Focus", PROBE, 0), routine_test::attach(CM, "Drill_Post", PROBE, 0)).abort,
        "");
    drill = cm_of(CM2);
    ControlMatrix_t *parent = cm_of(CM);
    Application_t *program = application_of(context);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program, applications);
    set_cell(0, 1);
    std::vector<std::string> lines;
    EXPECT_EQ(choose(&lines), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"probe 0 -1 [V10]", "probe 0 -1 [V10]"}));
    ASSERT_FALSE(drill_open());
    ASSERT_EQ(application_of(context), program);
    // The form's routine runs again.
    const Call again = invoke(parent, AC_DRILL_POST, 0, "IP$", "B1");
    EXPECT_EQ(again.abort, "");
    EXPECT_EQ(again.logged, std::vector<std::string>{"probe 0 -1 [B1]"});
}

TEST_F(DrillChoosingTest, AnActivationWhileOneIsHandledIsDropped)
{
    ASSERT_EQ(open(routine_test::attach(CM2, "Post_Focus", PROBE, 0), "").abort, "");
    for (int *flag : {&global_data->activate_lock, &global_data->enter_running}) {
        *flag = 1;
        std::vector<std::string> lines;
        EXPECT_EQ(choose(&lines), "");
        EXPECT_TRUE(lines.empty());
        *flag = 0;
    }
    std::vector<std::string> lines;
    set_cell(0, 0);
    EXPECT_EQ(choose(&lines), "");
    EXPECT_EQ(lines, std::vector<std::string>{"probe 0 -1 [V10]"});
}

// Enter acts on the selected row, wherever in the list the keyboard focus is (it follows the
// selection only from idles); a soft key that has the keyboard takes its own Enter.
TEST_F(DrillChoosingTest, EnterActsOnTheSelectedRowWhereverTheListsFocusIs)
{
    ASSERT_EQ(open(routine_test::attach(CM2, "Post_Focus", PROBE, 0), "").abort, "");
    drill = cm_of(CM2);
    set_cell(0, 0);  // the Post answers false: the drill stays
    GtkListView *list = view();
    GtkWidget *window = drill->window;
    ASSERT_TRUE(lumba_test::wait_drawn(window));
    // The first soft key of the window (outside the list).
    GtkWidget *soft_key = nullptr;
    for (GtkWidget *w = gtk_widget_get_first_child(gtk_window_get_child(GTK_WINDOW(window))); w && !soft_key;
         w = gtk_widget_get_next_sibling(w))
        for (GtkWidget *b = gtk_widget_get_first_child(w); b && !soft_key; b = gtk_widget_get_next_sibling(b))
            if (GTK_IS_BUTTON(b)) soft_key = b;
    ASSERT_NE(soft_key, nullptr);
    struct Case {
        const char *what;
        GtkWidget *focus;  // nullptr: none
        guint keyval;
        bool taken;
        std::vector<std::string> logged;
    } cases[] = {
        {"the list itself", GTK_WIDGET(list), GDK_KEY_Return, true, {"probe 0 -1 [V10]"}},
        {"no focus", nullptr, GDK_KEY_KP_Enter, true, {"probe 0 -1 [V10]"}},
        {"a row of the list",
         gtk_widget_get_first_child(GTK_WIDGET(list)),
         GDK_KEY_ISO_Enter,
         true,
         {"probe 0 -1 [V10]"}},
        {"a soft key", soft_key, GDK_KEY_Return, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.focus)
            gtk_widget_grab_focus(c.focus);
        else
            gtk_root_set_focus(GTK_ROOT(window), nullptr);
        std::vector<std::string> lines;
        gboolean taken = FALSE;
        EXPECT_EQ(logged(
                      [&] {
                          taken = callback_handle_drill_key_press(nullptr, c.keyval, 0, GdkModifierType(0), list);
                          forms_rethrow_kept();
                      },
                      &lines),
                  "");
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(lines, c.logged);
    }
}

}  // namespace
