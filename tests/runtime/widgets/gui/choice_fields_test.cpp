// Combo, radio and toggle fields in-process on a private X server: the choice intrinsics over the
// three kinds, the constructors' refusals, and the combo's list placement (as a function and on the
// screen). The combo's keys, the radio and toggle fields, and a user's keys have files of their
// own.
#include <algorithm>
#include <gdk/gdk.h>
#include <string>
#include <vector>

#include "choice_fixture.h"
#include "gcombo.h"
#include "gradio.h"
#include "gui_env.h"

using namespace choice_test;

// Each kind runs the same table of cases, with its own field index, name, word and texts
// substituted.
TEST_F(ChoiceTest, TheChoiceIntrinsicsServeTheThreeKindsAlike)
{
    // The texts are the items as they read back, without trailing blanks; the fixture's combo item
    // "Green  " reads as "Green".
    struct Kind {
        int field;
        int empty;
        const char *name;  // field name
        const char *word;  // the kind in messages
        std::vector<std::string> texts;
    } kinds[] = {
        {COMBO, EMPTY_COMBO, "CO", "Combo", {"Red", "Green", "Blue"}},
        {RADIO, EMPTY_RADIO, "RA", "Radio Button", {"One", "Two", "Three"}},
        {TOGGLE, EMPTY_TOGGLE, "TO", "Toggle Button", {"Left", "Mid", "Right"}},
    };
    // SET, GET and VALID stand for the IGCOMBO_SET statement, the IGCOMBO_GET string function and
    // the IGCOMBO_VALIDATE_SET numeric function.
    enum Call { SET, GET, VALID };
    struct Case {
        Call call;
        bool by_name;
        std::string item;    // a text argument ("#n": the number n)
        std::string result;  // GET: the text; VALID: "1" or "0"
        int active;          // active_index afterwards (0: unchanged from 1)
        std::string abort;   // "%K" the kind's word, "%F" the field index
        // True when the call targets the kind's item-less field, which must refuse SET and GET,
        // and answer 0 to VALID.
        bool empty_field = false;
    };
    for (const Kind &k : kinds) {
        // The index is 1-based, so text_of(2) is the second item.
        auto text_of = [&](int n) { return k.texts[static_cast<std::size_t>(n - 1)]; };
        // Matching ignores trailing blanks ("Green   " picks item 2), "#0" picks the first item,
        // an empty text is reported as index -1, and the abort cases still name active 1 although
        // the record is not checked for them.
        const Case cases[] = {
            {SET, false, text_of(2) + "   ", "", 2, ""},
            {SET, true, text_of(3), "", 3, ""},
            {SET, false, "#0", "", 1, ""},
            {SET, false, "#1", "", 1, ""},
            {SET, false, "#3", "", 3, ""},
            {SET, false, "#4", "", 1, "Invalid index 4 in %K"},
            {SET, false, "#-1", "", 1, "Invalid content at index -1 for field %F"},
            {SET, false, "Purple", "", 1, "Value 'Purple' not found in %K"},
            {SET, false, "2", "", 1, "Value '2' not found in %K"},  // a text is never an item number
            {SET, false, "", "", 1, "Invalid content at index -1 for field %F"},
            {GET, false, "#0", text_of(1), 1, ""},
            {GET, true, "#3", text_of(3), 1, ""},
            {GET, false, "#4", "", 1, "Invalid index 4 in %K"},
            {GET, false, "#-2", "", 1, "Invalid content at index -2 for field %F"},
            {GET, false, text_of(1), "", 1, "Invalid data type in third parameter"},
            {VALID, false, text_of(3) + " ", "1", 1, ""},
            {VALID, false, "Purple", "0", 1, ""},
            {VALID, false, "#3", "1", 1, ""},
            {VALID, false, "#4", "0", 1, ""},
            {VALID, false, "#0", "1", 1, ""},
            {VALID, false, "#-1", "", 1, "Invalid content at index -1 for field %F"},
            {SET, false, "#1", "", 0, "Must call igcombo_text_add before calling igcombo_set", true},
            {GET, false, "#1", "", 0, "Must call igcombo_text_add before calling igcombo_get", true},
            {VALID, false, "#1", "0", 0, "", true},
            {VALID, false, text_of(1), "0", 0, "", true},
        };
        // build_choice rebuilds the whole form for every case, so each case begins with the first
        // item chosen.
        for (const Case &c : cases) {
            const int field = c.empty_field ? k.empty : k.field;
            // A "#n" item becomes a numeric argument, so "#-1" passes -1; anything else stays a
            // string, which is why "2" is looked up as a text and not found.
            std::string item = c.item.rfind('#', 0) == 0 ? num(std::stol(c.item.substr(1))) : str(c.item);
            // The name carries two trailing blanks, and the by-name cases still succeed, so the
            // padded name finds the field.
            std::string call = val(CM) + (c.by_name ? str(std::string(k.name) + "  ") : num(field)) + item;
            // SET is a statement; GET stores its text in TS and VALID its number in X, each with
            // three arguments.
            call += c.call == SET   ? st(in_IGCOMBO_SET, 3)
                    : c.call == GET ? sfn(in_IGCOMBO_GET, 3) + sset(TS)
                                    : fn(in_IGCOMBO_VALIDATE_SET, 3) + set(X);
            // The second argument adds the three item-less fields; the outcome's abort is empty
            // when the call ran through.
            const Outcome o = build_choice(call, true);
            std::string abort = c.abort;
            if (auto at = abort.find("%K"); at != std::string::npos) abort.replace(at, 2, k.word);
            // Each message holds at most one of each placeholder; for the combo, "%F" becomes 2,
            // its field index.
            if (auto at = abort.find("%F"); at != std::string::npos) abort.replace(at, 2, std::to_string(field));
            const std::string what = std::string(k.word) + " case " + c.item + " call " + std::to_string(c.call);
            EXPECT_EQ(o.abort, abort) << what;
            // After an abort, neither the stored results nor the record are checked.
            if (!abort.empty()) continue;
            if (c.call == GET) {
                EXPECT_EQ(text(TS), c.result) << what;
            }
            if (c.call == VALID) {
                // VALID stores a number, so "1" or "0" is compared as a double.
                EXPECT_EQ(value(X), std::stod(c.result)) << what;
            }
            // The record accessors read only the item-carrying fields, so item-less cases stop
            // here.
            if (c.empty_field) continue;
            const int active = k.field == COMBO   ? combo_rec()->active_index
                               : k.field == RADIO ? radio_rec()->active_index
                                                  : toggle_rec()->active_index;
            EXPECT_EQ(active, c.active) << what;
            // Exactly the active button is on: active 2 gives "010", and the GET and VALID cases
            // leave "100".
            if (k.field == RADIO) {
                EXPECT_EQ(lit(radio_rec()), std::string(3, '0').replace(c.active - 1, 1, "1")) << what;
            }
            if (k.field == TOGGLE) {
                EXPECT_EQ(lit(toggle_rec()), std::string(3, '0').replace(c.active - 1, 1, "1")) << what;
            }
            // The label is only checked after SET, since before one the combo shows its longest
            // text (see the test below).
            if (k.field == COMBO && c.call == SET) {
                EXPECT_EQ(label_of(combo_rec()), text_of(c.active)) << what;
            }
        }
    }
}

TEST_F(ChoiceTest, AddingTextsAndTheWrongCallsStopWithTheirMessages)
{
    // Fetches the field's entry pointer into E so that IGCOMBO_TEXT_ADD can be called on it with a
    // text.
    auto entry = [&](int field) { return val(CM) + num(field) + fn(in_ICGET_FIELD_ENTRY_PTR, 2) + set(E); };
    struct Case {
        std::string code;
        std::string abort;
    } cases[] = {
        {entry(EMPTY_RADIO) + val(E) + str("") + st(in_IGCOMBO_TEXT_ADD, 2), "Empty values not permitted"},
        {entry(EMPTY_RADIO) + val(E) + str("   ") + st(in_IGCOMBO_TEXT_ADD, 2), "Empty values not permitted"},
        {entry(EMPTY_TOGGLE) + val(E) + str("  ") + st(in_IGCOMBO_TEXT_ADD, 2), "Empty values not permitted"},
        {entry(EMPTY_COMBO) + val(E) + str("  ") + st(in_IGCOMBO_TEXT_ADD, 2) + val(CM) + num(EMPTY_COMBO) + num(1) +
             sfn(in_IGCOMBO_GET, 3) + sset(TS),
         ""},
        {entry(C_KEY) + val(E) + str("x") + st(in_IGCOMBO_TEXT_ADD, 2), "Invalid Widget Type"},
        {entry(COMBO) + val(E) + st(in_IGCOMBO_TEXT_ADD, 1), "Invalid number of parameters"},
        {entry(COMBO) + val(E) + str("x") + str("y") + st(in_IGCOMBO_TEXT_ADD, 3), "Invalid number of parameters"},
        {val(CM) + num(C_KEY) + num(1) + st(in_IGCOMBO_SET, 3), "Invalid widget type"},
        {val(CM) + num(COMBO) + st(in_IGCOMBO_SET, 2), "Unexpected number of parameters 2"},
        {num(0L) + num(COMBO) + num(1) + st(in_IGCOMBO_SET, 3), "No Process Control Matrix found"},
        {ref(CM) + num(COMBO) + fn(in_IGCOMBO_NEW, 2), "An attempt was made to create a combo box twice"},
        {ref(CM) + num(9) + num(0L) + fn(in_IGRADIO_NEW, 3), "Invalid width 0"},
        {ref(CM) + num(9) + num(10) + num(1) + fn(in_IGRADIO_NEW, 4), "May have two or three parameters; not 4"},
        {ref(CM) + num(RADIO) + fn(in_IGRADIO_NEW, 2), "An attempt was made to create a Radio Button twice at index 3"},
        {ref(CM) + num(9) + num(1) + fn(in_IGTOGGLE_NEW, 3), "Wrong number of parameters 3"},
        {ref(CM) + num(TOGGLE) + fn(in_IGTOGGLE_NEW, 2),
         "An attempt was made to create a Toggle Button twice at index 4"},
    };
    // Each case is built alone with the item-less fields, so one case's abort does not carry into
    // the next.
    for (const Case &c : cases) {
        const Outcome o = build_choice(c.code, true);
        EXPECT_EQ(o.abort, c.abort) << c.abort;
    }
    // The combo case stored its GET of the blank item in TS; radio and toggle refuse a blank text,
    // while the combo accepts it and it reads back empty.
    EXPECT_EQ(text(TS), "") << "the blank item was added as an empty text";
}

TEST_F(ChoiceTest, TheComboShowsItsLongestTextUntilSetAndAWidthStacksRadioButtons)
{
    ASSERT_EQ(build_choice().abort, "");
    combo_data *c = combo_rec();
    // "Green  " is the longest text at seven characters against "Blue" and "Red", and it is shown
    // without its blanks.
    EXPECT_EQ(label_of(c), "Green") << "the longest text, without its blanks";
    // Showing the longest text does not change the choice; the first item stays active.
    EXPECT_EQ(c->active_index, 1);
    EXPECT_STREQ(c->active->text, "Red");
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(c->store)), 3u);
    // Clearing the display replaces the longest text with the active item's text.
    gcombo_clear_display(c);
    EXPECT_EQ(label_of(c), "Red");

    // The third argument, 80, gives the new radio field at index 9 a width; its record lands in E
    // and gets items a and b.
    ASSERT_EQ(build_choice(ref(CM) + num(9) + num(80) + fn(in_IGRADIO_NEW, 3) + set(E) + val(E) + str("a") +
                           st(in_IGCOMBO_TEXT_ADD, 2) + val(E) + str("b") + st(in_IGCOMBO_TEXT_ADD, 2))
                  .abort,
              "");
    auto *stacked = reinterpret_cast<radio_data *>(handle(E));
    // With a width there is no row: the second button's parent is the box, so the buttons stack.
    EXPECT_EQ(stacked->row, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(stacked->values->next->button), stacked->box);
    int w = 0;
    // Each button asks for the given width.
    gtk_widget_get_size_request(stacked->values->button, &w, nullptr);
    EXPECT_EQ(w, 80);
    // The fixture's radio field, built without a width, keeps its buttons in its row.
    EXPECT_EQ(gtk_widget_get_parent(radio_rec()->values->button), radio_rec()->row);
}

// ---- Placement ----------------------------------------------------------------------------------------

TEST(ComboPlacement, BelowAboveTheLargerSideAndTheEdges)
{
    const GdkRectangle monitor{0, 0, 1000, 800};
    // The input order is the button's x, y, width and height, the items' width, the list height
    // and the monitor; the output order is x, y, width, height, then the horizontal and vertical
    // scroll flags.
    struct Case {
        ComboListGeometry in;
        ComboListPlace out;
    } cases[] = {
        // Fits below.
        {{100, 100, 120, 30, 100, 200, monitor}, {100, 130, 120, 200, false, false}},
        // Not below, fits above.
        {{100, 700, 120, 30, 100, 200, monitor}, {100, 500, 120, 200, false, false}},
        // Neither: more room above (y 500) than below (270): cut to the room above.
        {{100, 500, 120, 30, 100, 700, monitor}, {100, 0, 120, 500, false, true}},
        // Neither: more room below (500) than above (270).
        {{100, 270, 120, 30, 100, 700, monitor}, {100, 300, 120, 500, false, true}},
        // Equal room goes above.
        {{100, 385, 120, 30, 100, 700, monitor}, {100, 0, 120, 385, false, true}},
        // Items wider than the button: a horizontal scrollbar.
        {{100, 100, 120, 30, 300, 50, monitor}, {100, 130, 120, 50, true, false}},
        // Past the right edge and before the left one.
        {{950, 100, 120, 30, 100, 50, monitor}, {880, 130, 120, 50, false, false}},
        {{-20, 100, 120, 30, 100, 50, monitor}, {0, 130, 120, 50, false, false}},
        // A monitor that does not begin at the origin.
        {{1010, 1700, 100, 30, 80, 150, {1000, 1000, 800, 800}}, {1010, 1550, 100, 150, false, false}},
    };
    // Worked example: a button at y 500 of height 30 leaves 270 below (800-530) and 500 above, so
    // a 700-high list is cut to 500 at y 0 and scrolls vertically.
    for (const Case &c : cases) {
        const ComboListPlace p = gcombo_list_place(c.in);
        const std::string what = "button at " + std::to_string(c.in.x) + "," + std::to_string(c.in.y);
        EXPECT_EQ(p.x, c.out.x) << what;
        EXPECT_EQ(p.y, c.out.y) << what;
        EXPECT_EQ(p.width, c.out.width) << what;
        EXPECT_EQ(p.height, c.out.height) << what;
        EXPECT_EQ(p.scroll_horizontal, c.out.scroll_horizontal) << what;
        EXPECT_EQ(p.scroll_vertical, c.out.scroll_vertical) << what;
    }
}

TEST_F(ChoiceTest, AComboNearTheScreensBottomOpensItsListAbove)
{
    // The first pass leaves the fields near the top, and the second pushes them to the foot of the
    // screen.
    for (const bool low : {false, true}) {
        // Each pass starts from a newly built form, so the spacer of the low pass is the only
        // difference.
        ASSERT_EQ(build_choice().abort, "");
        if (low) {
            // A spacer pushes the fields to the foot of the 1024-pixel screen.
            GtkWidget *spacer = gtk_label_new("");
            gtk_widget_set_size_request(spacer, 10, 960);
            // The spacer goes first in the box whose handle is in Y, ahead of the fields.
            gtk_box_prepend(GTK_BOX(handle_widget(static_cast<std::uintptr_t>(handle(Y)))), spacer);
        }
        shown(COMBO);
        EXPECT_EQ(open_list().abort, "");
        combo_data *c = combo_rec();
        // The list maps some time after the edit call returns, so the checks wait for it.
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_get_mapped(c->list_view); }));
        GdkRectangle rect{};
        // The pointing rectangle is relative to the button, so a negative y means the list opens
        // above it.
        ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(c->popover), &rect));
        graphene_point_t origin = GRAPHENE_POINT_INIT(0.f, 0.f), at{};
        // The button's origin in window coordinates confirms the spacer pushed it past y 900.
        ASSERT_TRUE(gtk_widget_compute_point(c->button, cm()->window, &origin, &at));
        if (low) {
            EXPECT_GT(at.y, 900.f) << "the combo lies near the bottom";
            EXPECT_LT(rect.y, 0) << "the list hangs above the button";
        } else {
            // Opening below, the list points one pixel above the button's bottom edge.
            EXPECT_EQ(rect.y, gtk_widget_get_allocated_height(c->button) - 1) << "the list hangs below the button";
        }
        EXPECT_EQ(c->list_open, 1);
        // Closing the list clears list_open, so the next pass starts with it closed.
        gcombo_popdown_menu(c);
        EXPECT_EQ(c->list_open, 0);
    }
}
