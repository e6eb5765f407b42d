// A clerk correcting what a field holds, in-process with xdotool on the test program's X server:
// the everyday edits in each kind of typed field and the note's one-line input (the standing guard of
// the fields' editing: any key judge must let them through, dead keys and the mouse's edits
// included), a double click on a value, a drag or a triple click over one, the selection of the next
// field after an amount left, and a middle click's paste. The form's Post_Focus routine logs what
// each field posts.
#include <algorithm>
#include <cstring>
#include <span>
#include <tuple>

#include "clerk_fixture.h"
#include "dialog_script.h"
#include "gnote_field.h"
#include "snapshot.h"
#include "test_time.h"
#include "x_notices.h"

using namespace clerk_test;

namespace {

// The text selected in an editable.
std::string selected_text(GtkWidget *entry)
{
    int start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end)) return "";
    gchar *chars = gtk_editable_get_chars(GTK_EDITABLE(entry), start, end);
    std::string s(chars);
    g_free(chars);
    return s;
}

// The width of the first chars characters of an input's text as it shows them.
int text_width(GtkWidget *entry, int chars)
{
    const char *text = gtk_editable_get_text(GTK_EDITABLE(entry));
    const char *end = g_utf8_offset_to_pointer(text, std::min<long>(chars, g_utf8_strlen(text, -1)));
    PangoLayout *layout = gtk_widget_create_pango_layout(entry, std::string(text, end).c_str());
    int w = 0;
    pango_layout_get_pixel_size(layout, &w, nullptr);
    g_object_unref(layout);
    return w;
}

// Where, in its window, the point x pixels into an input's text (shown from its start,
// left-aligned) lies, half-way down.
std::pair<int, int> in_window(GtkWidget *entry, double x)
{
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(entry, GTK_WIDGET(gtk_widget_get_root(entry)), x,
                                     gtk_widget_get_height(entry) / 2.0, &wx, &wy);
    return {static_cast<int>(wx), static_cast<int>(wy)};
}

// Where, in its window, a point of character at of an input's text lies, part of its width from its
// leading edge (the middle by default).
std::pair<int, int> on_character(GtkWidget *entry, int at, double part = 0.5)
{
    const int before = text_width(entry, at);
    return in_window(entry, before + part * (text_width(entry, at + 1) - before));
}

// Where, in its window, the cursor stands before character at of an input's text (at its end when
// at is its length).
std::pair<int, int> before_character(GtkWidget *entry, int at) { return in_window(entry, text_width(entry, at)); }

// What each field holds when the clerk comes back into it, as it shows it while it is left.
const char *held_by(int field)
{
    switch (field) {
    case AMOUNT: return "1234.50";
    case COMMAS: return "1,234.50";
    case CODE: return "AB12";
    case NAME: return "Lindqvist";
    case NOTE: return "Deliver to the back door";
    default: return "Line one";
    }
}

// What the clipboard holds while the clerk edits: a note's right button pastes it.
constexpr const char *CLIPBOARD = " Ring";

// An edit: the steps (blank between) the clerk takes in the field, entered with its whole value
// selected, and what the field then posts. A step is a key (xdotool's name) or a mouse step:
// "drag:F-T" presses the primary button on character F and lets it go on character T, "click:C"
// and "shift+click:C" click where the cursor stands before character C, "right" clicks the right
// button on the middle of the field. The keys of a Nordic keyboard are at hand: ´ (dead_acute) and ¨ (dead_diaeresis)
// are dead keys, composed with the key after them. A text the field refuses on leaving (refused) is kept as typed,
// selected whole, with the keyboard in the field; the clerk types 7 over it and leaves again. bells: the bells the edit
// rings (a composition the field refuses, or none that the keys make).
struct Edit {
    int field;
    const char *steps;
    const char *posted;
    const char *refused = nullptr;
    int bells = 0;
    const char *picture = nullptr;  // the form as the clerk sees it after the steps (under LUMBA_SNAPSHOT_DIR)
};

// clang-format off
const Edit everyday_edits[] = {
    // Typed, a slip taken back with BackSpace, typed again.
    {AMOUNT, "1 5 BackSpace BackSpace 2 5", "25.00"},
    {COMMAS, "1 5 BackSpace BackSpace 2 5", "25.00"},
    {CODE,   "l u n x BackSpace d",         "LUND"},
    {NAME,   "L u n x BackSpace d",         "Lund"},
    {NOTES,  "L u n x BackSpace d",         "Lund"},
    {NOTE,   "L u n x BackSpace d",         "Lund"},
    // Typed, back one with Left, the slip deleted with Delete, typed again.
    {AMOUNT, "1 2 9 Left Delete 5",         "125.00"},
    {COMMAS, "1 2 9 Left Delete 5",         "125.00"},
    {CODE,   "l u n x Left Delete d",       "LUND"},
    {NAME,   "L u n x Left Delete d",       "Lund"},
    {NOTES,  "L u n x Left Delete d",       "Lund"},
    {NOTE,   "L u n x Left Delete d",       "Lund"},
    // BackSpace, Delete and the keypad's Delete over the value selected as the field is entered.
    {AMOUNT, "BackSpace", ""}, {AMOUNT, "Delete", ""}, {AMOUNT, "KP_Delete", ""},
    {COMMAS, "BackSpace", ""}, {COMMAS, "Delete", ""}, {COMMAS, "KP_Delete", ""},
    {CODE,   "BackSpace", ""}, {CODE,   "Delete", ""}, {CODE,   "KP_Delete", ""},
    {NAME,   "BackSpace", ""}, {NAME,   "Delete", ""}, {NAME,   "KP_Delete", ""},
    {NOTES,  "BackSpace", ""}, {NOTES,  "Delete", ""}, {NOTES,  "KP_Delete", ""},
    {NOTE,   "BackSpace", ""}, {NOTE,   "Delete", ""}, {NOTE,   "KP_Delete", ""},
    // Home, then typed before the value.
    {AMOUNT, "Home 9",                      "91234.50"},
    {COMMAS, "Home 9",                      "91234.50"},
    {CODE,   "Home x",                      "XAB12"},
    {NAME,   "Home A n n a space",          "Anna Lindqvist"},
    {NOTES,  "Home N e w space",            "New Line one"},
    {NOTE,   "Home P l e a s e space",      "Please Deliver to the back door"},
    // End, then the value's end corrected (an amount's last decimal) or typed after it.
    {AMOUNT, "End BackSpace 9",             "1234.59"},
    {COMMAS, "End BackSpace 9",             "1234.59"},
    {CODE,   "End 3",                       "AB123"},
    {NAME,   "End s",                       "Lindqvists"},
    {NOTES,  "End space t w o",             "Line one two"},
    {NOTE,   "End period",                  "Deliver to the back door."},
    // The selection given up (Home), the whole value selected again with Ctrl+A and typed over.
    {AMOUNT, "Home ctrl+a 7",               "7.00"},
    {COMMAS, "Home ctrl+a 7",               "7.00"},
    {CODE,   "Home ctrl+a z 9",             "Z9"},
    {NAME,   "Home ctrl+a B e r g",         "Berg"},
    {NOTES,  "Home ctrl+a B e r g",         "Berg"},
    {NOTE,   "Home ctrl+a B e r g",         "Berg"},
    // A lone sign or point over the selected amount is no number: refused on leaving, then typed over.
    {AMOUNT, "minus",                       "7.00", "-"},
    {AMOUNT, "period",                      "7.00", "."},
    {AMOUNT, "minus period",                "7.00", "-."},
    {AMOUNT, "KP_Subtract",                 "7.00", "-"},
    {COMMAS, "minus",                       "7.00", "-"},
    {COMMAS, "period",                      "7.00", "."},
    {COMMAS, "KP_Subtract",                 "7.00", "-"},
    // A second minus before the first makes "--", which is let through; it posts without its
    // commas and signs but the one.
    {AMOUNT, "minus Home minus",            "-"},
};

// The everyday edits of dead keys and the mouse.
const Edit composed_and_mouse_edits[] = {
    // Dead keys over the value selected: a dead key alone changes nothing; the character composed
    // is judged as the same character typed: refused, the value stays selected for what comes next
    // (a dead key with a key it does not compose with gives nothing, with the bell); taken, it
    // replaces the value.
    {AMOUNT, "dead_acute",                  "1234.50", nullptr, 0, "dead_key_pending.png"},
    {AMOUNT, "dead_acute e",                "1234.50", nullptr, 1},
    {AMOUNT, "dead_acute 1",                "1234.50", nullptr, 1},
    {AMOUNT, "dead_diaeresis a 7",          "7.00",    nullptr, 1},
    {AMOUNT, "dead_acute space 7",          "7.00",    nullptr, 1},
    {COMMAS, "dead_acute",                  "1234.50"},
    {COMMAS, "dead_acute e",                "1234.50", nullptr, 1},
    {COMMAS, "dead_acute 1",                "1234.50", nullptr, 1},
    {CODE,   "dead_acute",                  "AB12"},
    {CODE,   "dead_acute e",                "É"},
    {CODE,   "dead_diaeresis o 9",          "Ö9"},
    {CODE,   "dead_acute space",            "AB12",    nullptr, 1},
    {CODE,   "dead_acute 1",                "AB12",    nullptr, 1},
    {NAME,   "dead_acute",                  "Lindqvist"},
    {NAME,   "J o s dead_acute e",          "José"},
    {NAME,   "End dead_diaeresis o",        "Lindqvistö"},
    {NAME,   "dead_acute 1",                "Lindqvist", nullptr, 1},
    {NOTES,  "dead_acute",                  "Line one"},
    {NOTES,  "dead_acute e",                "é"},
    {NOTE,   "dead_acute",                  "Deliver to the back door"},
    {NOTE,   "dead_diaeresis o",            "ö"},
    {NOTE,   "End space dead_acute e",      "Deliver to the back door é"},
    {NOTE,   "dead_acute 1",                "Deliver to the back door", nullptr, 1},
    // The note's one-line input by the mouse: a drag selects what it passes over, and so does a
    // Shift+click from the cursor, for what is typed to replace it; the right button pastes the
    // clipboard at the cursor.
    {NOTE,   "drag:15-23",                  "Deliver to the back door", nullptr, 0, "note_dragged.png"},
    {NOTE,   "drag:15-23 f r o n t",        "Deliver to the front"},
    {NOTE,   "drag:23-15 f r o n t",        "Deliver to the front"},
    {NOTE,   "click:3 drag:0-6 F e t c h",  "Fetch to the back door"},
    {NOTE,   "click:19 BackSpace BackSpace BackSpace BackSpace f r o n t", "Deliver to the front door"},
    {NOTE,   "click:15 shift+click:24 f r o n t", "Deliver to the front"},
    {NOTE,   "End shift+click:15 g a t e",  "Deliver to the gate"},
    {NOTE,   "right",                       "Deliver to the back door Ring"},
    {NOTE,   "End right",                   "Deliver to the back door Ring"},
    {NOTE,   "Home right",                  " RingDeliver to the back door"},
    {NOTE,   "click:7 right",               "Deliver Ring to the back door"},
};
// clang-format on

// The kinds of field, by their field in the form.
struct Kind {
    int field;
    const char *name;
};
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }
const Kind kinds[] = {{AMOUNT, "Amount_n2"}, {COMMAS, "Amount_n_comma_2"}, {CODE, "Code_cu"},
                      {NAME, "Name_s"},      {NOTES, "TextField_s"},       {NOTE, "NoteLine"}};

// The tables of edits, each kind's cases of one in a test of their own, so that none runs long.
struct Table {
    std::span<const Edit> edits;
    const char *name;
};
void PrintTo(const Table &t, std::ostream *os) { *os << t.name; }
const Table tables[] = {{everyday_edits, "Keys"}, {composed_and_mouse_edits, "DeadKeysAndMouse"}};

}  // namespace

// ---- The clerk's everyday edits -----------------------------------------------------------------------

// The clerk comes back (Shift+Tab) into a field holding a value, makes one of the everyday edits
// on a Nordic keyboard and leaves with Tab: the field posts what the clerk typed, and no key rings
// the bell but those the edit should. A lone sign or point left in an amount is refused with a
// warning, not shown in its display form ("-0.00"), and what the clerk types next replaces it.
class EverydayEdits : public ClerkTest, public testing::WithParamInterface<std::tuple<Kind, Table>> {
protected:
    // The clerk leaves field index with Tab and the field refuses the text: the warning comes up,
    // and once it is answered the keyboard is back in the field, which shows the text as typed,
    // selected whole.
    void leave_refused(int index, const char *text, const lumba_test::DialogScript &script, std::size_t warned)
    {
        GtkWidget *entry = widget_of(index);
        const std::pair<int, int> whole{0, static_cast<int>(std::strlen(text))};
        user.key({"Tab"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return script.asked().size() > warned; }));
        EXPECT_EQ(script.asked().back().text, "Input a number with at most 2 decimal places");
        // The script answered the warning without the X server: the keyboard is given back to the
        // form's window as the clerk's answer leaves it.
        user.focus(window);
        EXPECT_TRUE(lumba_test::wait_until([&] {
            return gtk_window_is_active(GTK_WINDOW(cm()->window)) && gtk_widget_has_focus(entry) &&
                   field_text(entry) == text && selection(entry) == whole;
        })) << "shows \""
            << field_text(entry) << "\", active " << gtk_window_is_active(GTK_WINDOW(cm()->window)) << ", focused "
            << gtk_widget_has_focus(entry) << ", selected " << selection(entry).first << ".."
            << selection(entry).second;
        lumba_test::drain();
        EXPECT_EQ(cm()->current_focus, index);
        EXPECT_EQ(field_text(entry), text);
        EXPECT_EQ(selection(entry), whole);
    }

    // The steps of an edit in field index, in turn (see Edit).
    void take_steps(int index, const char *steps)
    {
        GtkWidget *entry = typed_widget(index);
        std::vector<std::string> keys;
        const auto press_keys = [&] {
            if (!keys.empty()) user.key(keys);
            keys.clear();
        };
        for (const std::string &step : key_names(steps)) {
            const std::size_t colon = step.find(':');
            const std::string what = step.substr(0, colon);
            if (what != "drag" && what != "click" && what != "shift+click" && what != "right") {
                keys.push_back(step);
                continue;
            }
            press_keys();
            const int from = colon == std::string::npos ? 0 : std::stoi(step.substr(colon + 1));
            const std::size_t dash = step.find('-', colon);
            const int to = dash == std::string::npos ? from : std::stoi(step.substr(dash + 1));
            // A character dragged over from its far side to its near one, whichever way the drag goes.
            const auto [x0, y] = on_character(entry, from, to < from ? 0.75 : 0.25);
            const int x1 = on_character(entry, to, to < from ? 0.25 : 0.75).first;
            const std::string at = std::to_string(y), x = std::to_string(before_character(entry, from).first);
            if (what == "drag")
                user.run({"mousemove", "--window", window, std::to_string(x0), at, "mousedown", "1", "mousemove",
                          "--window", window, std::to_string((x0 + x1) / 2), at, "mousemove", "--window", window,
                          std::to_string(x1), at, "mouseup", "1"});
            else if (what == "click")
                user.run({"mousemove", "--window", window, x, at, "click", "1"});
            else if (what == "shift+click")
                user.run({"mousemove", "--window", window, x, at, "keydown", "shift", "click", "1", "keyup", "shift"});
            else
                user.run(click_on(index, 3));
        }
        press_keys();
    }
};

TEST_P(EverydayEdits, PostWhatTheClerkTyped)
{
    const Kind kind = std::get<0>(GetParam());
    const Table table = std::get<1>(GetParam());
    const int field = kind.field;
    const lumba_test::KeyboardLayout nordic(lumba_test::gui_display(), "se");
    // Each row's presses are a clerk's first: on a quick machine the next row's press on the spot
    // of the last would be its double (a double-click drag selects words, a second right press
    // pastes nothing).
    const lumba_test::DoubleClickTime separate_clicks(1);
    open_every_kind(field + 1);
    lumba_test::XNotices bells(lumba_test::gui_display(), lumba_test::XNotices::bells);
    // The warnings of refused texts are answered with their one button.
    lumba_test::DialogScript script(std::vector<int>(table.edits.size(), 0));
    gdk_clipboard_set_text(gtk_widget_get_clipboard(cm()->window), CLIPBOARD);
    bool pictured = false;
    for (const Edit &e : table.edits) {
        if (e.field != field) continue;
        SCOPED_TRACE(e.steps);
        const std::size_t warned = script.asked().size();
        const Pressed p = capture([&] {
            come_back_to(field, held_by(field));
            const int rung = bells.count();
            take_steps(field, e.steps);
            if (e.picture && snapshot_dir()) {
                lumba_test::drain();
                lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/" + e.picture);
            }
            if (e.refused) {
                leave_refused(field, e.refused, script, warned);
                if (snapshot_dir() && !pictured) {
                    pictured = true;
                    // The field itself: the form's window is scrolled to its top-left corner.
                    lumba_test::snapshot(widget_of(field))
                        .save_png(std::string(snapshot_dir()) + "/lone_sign_refused_" + kind.name + ".png");
                }
                user.key({"7"});
            }
            if (e.bells) {
                EXPECT_TRUE(lumba_test::wait_until([&] { return bells.count() >= rung + e.bells; }));
            }
            tab_on(field);
            lumba_test::drain();
            EXPECT_EQ(bells.count(), rung + e.bells) << "the bells rung";
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(script.asked().size(), warned + (e.refused ? 1 : 0));
        EXPECT_EQ(posted(p.logged, field), e.posted);
        const std::string probe = "probe " + std::to_string(field) + " ";
        EXPECT_EQ(std::count_if(p.logged.begin(), p.logged.end(),
                                [&](const std::string &l) { return l.rfind(probe, 0) == 0; }),
                  1)
            << "posted once";
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, EverydayEdits, testing::Combine(testing::ValuesIn(kinds), testing::ValuesIn(tables)),
                         [](const testing::TestParamInfo<std::tuple<Kind, Table>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// ---- A double click on a value --------------------------------------------------------------------------

// A clerk double-clicks a value in the field that has the keyboard to replace it: GTK's own double
// click selects the word ("1234.50" is one word to it), and what is typed replaces it. A double
// click on a field that does not have the keyboard enters it as one click does, its whole value
// selected, and the second press does nothing more.
TEST_F(ClerkTest, ADoubleClickedValueIsTypedOver)
{
    open_every_kind(AMOUNT + 1, 40);
    // Two presses on one spot are one double click however busy the machine is.
    const lumba_test::DoubleClickTime long_double_click(lumba_test::scaled_ms(lumba_test::WAIT_MS));
    const struct Case {
        int focused, field;  // the field that has the keyboard, the field double-clicked
        const char *held;    // what the field double-clicked holds
        int at;              // the character double-clicked
        const char *selected, *keys, *typed, *posted;
    } cases[] = {
        {AMOUNT, AMOUNT, "1234.50", 2, "1234.50", "9 9", "99", "99.00"},
        {NAME, NAME, "Anna Lindqvist", 7, "Lindqvist", "B e r g", "Anna Berg", "Anna Berg"},
        {AMOUNT, COMMAS, "1,234.50", 2, "1234.50", "7", "7", "7.00"},
    };
    lumba_test::XNotices bells(lumba_test::gui_display(), lumba_test::XNotices::bells);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held);
        GtkWidget *entry = widget_of(c.field);
        const Pressed p = capture([&] {
            come_back_to(c.focused, c.focused == c.field ? c.held : held_by(c.focused));
            if (c.field != c.focused) ginput_write_text(entry, &record, c.held);
            const int rung = bells.count();
            const auto [x, y] = on_character(entry, c.at);
            user.run({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat", "2",
                      "--delay", "80", "1"});
            EXPECT_TRUE(lumba_test::wait_until([&] { return selected_text(entry) == c.selected; }))
                << selected_text(entry) << " of " << field_text(entry);
            lumba_test::drain();
            EXPECT_EQ(cm()->current_focus, c.field);
            if (snapshot_dir() && &c == cases)
                lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/double_click_selected.png");
            user.key(key_names(c.keys));
            EXPECT_TRUE(lumba_test::wait_until([&] { return field_text(entry) == c.typed; })) << field_text(entry);
            if (snapshot_dir() && &c == cases)
                lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/double_click_replaced.png");
            tab_on(c.field);
            lumba_test::drain();
            EXPECT_EQ(bells.count(), rung);
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(posted(p.logged, c.field), c.posted);
    }
}

// ---- Leaving a field whose text changes -----------------------------------------------------------------

// A clerk Tabs through amounts without typing: each amount left gets its display form ("1234.5"
// becomes 1234.50, or 1,234.50) in place of its selected text. That never lets the X PRIMARY
// selection go, and the next field keeps its whole text selected for what the clerk types.
TEST_F(ClerkTest, LeavingAnAmountKeepsTheNextFieldsSelection)
{
    open_every_kind(END);
    lumba_test::XNotices releases(lumba_test::gui_display(), lumba_test::XNotices::primary_released);
    for (int field : {AMOUNT, COMMAS}) ginput_write_text(widget_of(field), &record, "1234.5");
    ginput_write_text(widget_of(CODE), &record, "AB12");
    const struct Step {
        int to;
        const char *selected;
    } steps[] = {{AMOUNT, "1234.5"}, {COMMAS, "1234.5"}, {CODE, "AB12"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.to);
        const int before = releases.count();
        const Pressed p = capture([&] {
            user.key({"Tab"});
            EXPECT_TRUE(lumba_test::wait_until([&] {
                return cm()->current_focus == s.to &&
                       selection(widget_of(s.to)) == std::pair{0, static_cast<int>(std::strlen(s.selected))};
            }));
            lumba_test::drain();
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(releases.count(), before) << "PRIMARY let go";
        EXPECT_EQ(selection(widget_of(s.to)), std::pair(0, static_cast<int>(std::strlen(s.selected))));
    }
    EXPECT_EQ(field_text(widget_of(AMOUNT)), "1234.50");
    EXPECT_EQ(field_text(widget_of(COMMAS)), "1,234.50");
}

// ---- A drag or a triple click over a value --------------------------------------------------------------

// The everyday edits by the mouse: the clerk comes back (Shift+Tab) into a field, its whole value
// selected, drags over part of it (a press inside that selection) or triple-clicks it, as a clerk
// does at the X server, types over what is selected and leaves with Tab.
TEST_F(ClerkTest, DraggedOrTripleClickedTextIsTypedOver)
{
    open_every_kind(AMOUNT + 1, 40);
    const struct Case {
        int field;
        const char *held;
        int from, to;  // the characters dragged over, first and last; one character triple-clicked
        bool triple;
        const char *selected, *keys, *posted;
    } cases[] = {
        {AMOUNT, "1234.50", 1, 6, false, "234.50", "5 period 5", "15.50"},
        {AMOUNT, "1234.50", 0, 3, false, "1234", "9 9", "99.50"},
        {NAME, "Anna Lindqvist", 5, 13, false, "Lindqvist", "E k", "Anna Ek"},
        {AMOUNT, "1234.50", 5, 6, false, "50", "7 5", "1234.75"},
        {AMOUNT, "1234.50", 5, 5, true, "1234.50", "5", "5.00"},
        {COMMAS, "1,234.50", 6, 6, true, "1234.50", "5 6", "56.00"},
        {CODE, "AB12", 2, 2, true, "AB12", "z 9", "Z9"},
        {NAME, "Anna Lindqvist", 7, 7, true, "Anna Lindqvist", "B e r g", "Berg"},
        {NOTE, "Deliver to the back door", 15, 23, false, "back door", "f r o n t", "Deliver to the front"},
        {NOTE, "Deliver to the back door", 5, 5, true, "Deliver to the back door", "B e r g", "Berg"},
    };
    lumba_test::XNotices bells(lumba_test::gui_display(), lumba_test::XNotices::bells);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held) + (c.triple ? " triple-clicked at " : " dragged from ") +
                     std::to_string(c.from));
        GtkWidget *entry = typed_widget(c.field);
        const Pressed p = capture([&] {
            come_back_to(c.field, c.held);
            const int rung = bells.count();
            const auto [x0, y] = on_character(entry, c.from, c.triple ? 0.5 : 0.25);
            const auto x1 = on_character(entry, c.to, 0.75).first;
            const std::string at = std::to_string(y);
            if (c.triple)
                user.run({"mousemove", "--window", window, std::to_string(x0), at, "click", "--repeat", "3", "--delay",
                          "50", "1"});
            else
                user.run({"mousemove", "--window", window, std::to_string(x0), at, "mousedown", "1", "mousemove",
                          "--window", window, std::to_string((x0 + x1) / 2), at, "mousemove", "--window", window,
                          std::to_string(x1), at, "mouseup", "1"});
            EXPECT_TRUE(lumba_test::wait_until([&] { return selected_text(entry) == c.selected; },
                                               lumba_test::scaled_ms(lumba_test::PROMPT_MS)))
                << "selected \"" << selected_text(entry) << "\" of " << field_text(entry);
            lumba_test::drain();
            user.key(key_names(c.keys));
            if (snapshot_dir() && &c == cases) {
                lumba_test::wait_until([&] { return field_text(entry) == "15.5"; });
                lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/drag_retyped.png");
            }
            tab_on(c.field);
            lumba_test::drain();
            EXPECT_EQ(bells.count(), rung);
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(posted(p.logged, c.field), c.posted);
    }
}

// ---- A middle click's paste -----------------------------------------------------------------------------

namespace {

// The text the X PRIMARY selection holds, as a paste reads it ("" when none).
std::string primary_text(GtkWidget *widget)
{
    struct Read {
        bool done = false;
        std::string text;
    };
    // Left to the callback if the wait runs out.
    auto *read = new Read;
    gdk_clipboard_read_text_async(
        gtk_widget_get_primary_clipboard(widget), nullptr,
        [](GObject *clipboard, GAsyncResult *result, gpointer data) {
            auto *r = static_cast<Read *>(data);
            if (char *t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, nullptr)) {
                r->text = t;
                g_free(t);
            }
            r->done = true;
        },
        read);
    if (!lumba_test::wait_until([&] { return read->done; })) return "(unread)";
    const std::string text = read->text;
    delete read;
    return text;
}

void count_selection(GObject *editable, GParamSpec *, gpointer seen)
{
    int from = 0, to = 0;
    if (gtk_editable_get_selection_bounds(GTK_EDITABLE(editable), &from, &to)) ++*static_cast<int *>(seen);
}

// Counts the times an editable shows a selection from now on, until it goes.
int *selections_of(GtkWidget *editable)
{
    auto *seen = new int(0);
    // Selecting the whole text from the start moves only the cursor.
    g_signal_connect(editable, "notify::selection-bound", G_CALLBACK(count_selection), seen);
    g_signal_connect_data(
        editable, "notify::cursor-position", G_CALLBACK(count_selection), seen,
        [](gpointer n, GClosure *) { delete static_cast<int *>(n); }, GConnectFlags(0));
    return seen;
}

// Counts the button presses a window gets from now on, until it goes.
const int *presses_of(GtkWidget *window)
{
    GtkEventController *events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    auto *count = new int(0);
    g_signal_connect_data(
        events, "event", G_CALLBACK(+[](GtkEventControllerLegacy *, GdkEvent *event, gpointer n) -> gboolean {
            if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) ++*static_cast<int *>(n);
            return FALSE;
        }),
        count, [](gpointer n, GClosure *) { delete static_cast<int *>(n); }, GConnectFlags(0));
    gtk_widget_add_controller(window, events);
    return count;
}

}  // namespace

// A clerk selects text (a double click on a word in another field, or another program's selection)
// and pastes it into a field with the middle button: the click enters the field by the click rule,
// and the selection as it stood at the press goes in at the pointer (here past the field's text),
// judged as Ctrl+V judges a paste, in an input, a text and a note field alike. The field entered is
// not selected on entry, so its own text neither replaces PRIMARY nor is what goes in, and PRIMARY
// holds the clerk's selection still afterwards. A field the click rule refuses gets nothing, and
// neither does the next field when the one being left fails its check (a warning). After a paste
// refused (the bell), a refused click or a warning the clerk types on where the keyboard then is.
// A note's right button pastes the clipboard by the same rules at the cursor, which entering the
// field puts at the end of the text it selects. A click the engine drops while another event is at
// work pastes nothing.
class MiddleClickPaste : public ClerkTest {
protected:
    enum { NAME = 1, CITY, AMOUNT, LAST, REMARK, SIGN, NOTE, TAIL };

    void SetUp() override
    {
        ClerkTest::SetUp();
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", lumba_test::scaled_ms(lumba_test::WAIT_MS),
                     nullptr);
    }

    void open_form(int first)
    {
        open(add_field(input(NAME, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "N") +
                 add_field(input(CITY, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "C") +
                 add_field(input(AMOUNT, 0, 20, "n2"), WIDGET_INPUT, TAB_STANDARD, "A") +
                 add_field(input(LAST, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "L") +
                 add_field(text_field(REMARK, 0, 40, "s"), WIDGET_TEXT, TAB_STANDARD, "R") +
                 add_field(input(SIGN, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "S") + note_field(NOTE) +
                 add_field(input(TAIL, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "T"),
             first);
    }

    struct Case {
        int from;             // the field with the keyboard, which holds "Anna Lindqvist"
        const char *primary;  // the selection pasted (nullptr: "Lindqvist" double-clicked in from)
        int to;               // the field middle-clicked
        const char *held;     // what it holds
        const char *shown;    // what it shows after the click
        const char *posted;   // what it posts when left ("none": the click was refused)
        int bells;
        const char *keys = nullptr;   // typed next (xdotool's names), where the keyboard is
        const char *typed = nullptr;  // what that field shows then
        bool warned = false;          // from fails its check when left: a warning, answered
        int button = 2;               // 3: the right button pastes the clipboard, which holds primary
        bool busy = false;            // another event is at work: the engine drops the click
    };

    void paste(const Case *cases, std::size_t count, const char *picture = nullptr)
    {
        lumba_test::XNotices bells(lumba_test::gui_display(), lumba_test::XNotices::bells);
        for (const Case &c : std::span(cases, count)) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " " +
                         (c.primary ? c.primary : "(double click)"));
            messages.clear();
            open_form(c.from);
            GtkWidget *from = typed_widget(c.from), *to = typed_widget(c.to);
            if (c.from != c.to) write(c.from, c.warned ? "1.234" : "Anna Lindqvist");
            write(c.to, c.held);
            // The clipboard holds something else: a middle click pastes PRIMARY, a right one the
            // clipboard.
            const bool middle = c.button == 2;
            gdk_clipboard_set_text(gtk_widget_get_clipboard(to), middle ? "Clipboard" : c.primary);
            const int *selected = middle && GTK_IS_EDITABLE(to) && c.to != c.from ? selections_of(to) : nullptr;
            const int *pressed = presses_of(cm()->window);
            const lumba_test::DialogScript script({0});
            const bool refused = std::string(c.posted) == "none";
            GtkWidget *keyboard = refused ? from : to;
            const Pressed p = capture([&] {
                if (c.primary) {
                    gdk_clipboard_set_text(gtk_widget_get_primary_clipboard(from), middle ? c.primary : "Primary");
                } else {
                    const auto [x, y] = on_character(from, 7);
                    user.run({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                              "--repeat", "2", "--delay", "80", "1"});
                    ASSERT_TRUE(lumba_test::wait_until([&] { return selected_text(from) == "Lindqvist"; }))
                        << selected_text(from);
                }
                const int rung = bells.count();
                int x = 0, y = 0;
                lumba_test::widget_centre(to, &x, &y);
                const int presses = *pressed;
                record.activate_lock = c.busy ? 1 : 0;  // as while an Enter routine waits in a dialog
                user.run({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                          std::to_string(c.button)});
                // Past the press, so that a paste it began would be seen.
                EXPECT_TRUE(lumba_test::wait_until([&] { return *pressed > presses; }));
                EXPECT_TRUE(lumba_test::wait_until([&] {
                    if (refused) return !messages.empty() || !script.asked().empty();
                    return cm()->current_focus == c.to && field_text(to) == c.shown && bells.count() >= rung + c.bells;
                })) << field_text(to);
                lumba_test::drain();
                record.activate_lock = 0;
                EXPECT_EQ(field_text(to), refused ? c.held : c.shown);
                EXPECT_EQ(bells.count(), rung + c.bells);
                EXPECT_EQ(cm()->current_focus, refused ? c.from : c.to);
                if (!refused) {
                    if (selected) {
                        EXPECT_EQ(*selected, 0) << "the field entered selected its text";
                    }
                    if (middle) {
                        EXPECT_EQ(primary_text(to), c.primary ? c.primary : "Lindqvist") << "PRIMARY replaced";
                    }
                }
                if (picture && &c == cases && snapshot_dir())
                    lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/" + picture);
                if (c.keys) {
                    user.key(key_names(c.keys));
                    EXPECT_TRUE(lumba_test::wait_until([&] { return field_text(keyboard) == c.typed; }))
                        << field_text(keyboard);
                    EXPECT_EQ(cm()->current_focus, refused ? c.from : c.to);
                }
                if (!refused) tab_on(c.to);
            });
            EXPECT_EQ(p.abort, "");
            EXPECT_EQ(messages.size(), refused && !c.warned ? 1U : 0U);
            EXPECT_EQ(script.asked().size(), c.warned ? 1U : 0U);
            EXPECT_EQ(posted(p.logged, c.to), c.posted);
        }
    }
};

TEST_F(MiddleClickPaste, PastesTheSelectionAtThePointerAsCtrlVDoes)
{
    const Case cases[] = {
        {NAME, nullptr, CITY, "Nya ", "Nya Lindqvist", "Nya Lindqvist", 0},
        {NAME, "Lund\n", CITY, "Nya ", "Nya Lund", "Nya Lund", 0},
        {NAME, "Lu\nnd", CITY, "Nya ", "Nya ", "Nya", 1},
        {CITY, "42\n", AMOUNT, "", "42", "42.00", 0},
        {CITY, " 42", AMOUNT, "", "42", "42.00", 0},
        {CITY, "4x2", AMOUNT, "", "", "7.00", 1, "7", "7"},                 // refused: typed on there
        {CITY, "Lund", CITY, "Nya ", "Nya Lund", "Nya Lund", 0},            // the field being edited
        {NAME, "42", AMOUNT, "7", "7", "none", 0, "B e r g", "Berg"},       // a field the click rule refuses
        {AMOUNT, "Lund", LAST, "Nya ", "Nya ", "none", 0, "5", "5", true},  // a warning on leaving
        {CITY, "Lund", CITY, "Nya ", "Nya ", "Nya", 0, nullptr, nullptr, false, 2, true},  // dropped: busy
    };
    paste(cases, std::size(cases), "middle_click_paste.png");
}

TEST_F(MiddleClickPaste, IntoATextField)
{
    const Case cases[] = {
        {LAST, nullptr, REMARK, "Nya ", "Nya Lindqvist", "Nya Lindqvist", 0},
        {LAST, "Lund\n", REMARK, "Nya ", "Nya Lund", "Nya Lund", 0},
        {LAST, "Lund\r\n", REMARK, "Nya ", "Nya Lund", "Nya Lund", 0},
        {LAST, "Lu\nnd", REMARK, "Nya ", "Nya ", "Nya x", 1, "x", "Nya x"},
        {REMARK, "Lund\n", REMARK, "Nya ", "Nya Lund", "Nya Lund", 0},  // the field being edited
        {NAME, "Lund", REMARK, "Nya ", "Nya ", "none", 0},
        {REMARK, "Lund", REMARK, "Nya ", "Nya ", "Nya", 0, nullptr, nullptr, false, 2, true},  // dropped: busy
    };
    paste(cases, std::size(cases), "middle_click_paste_text.png");
}

TEST_F(MiddleClickPaste, IntoANoteField)
{
    const Case cases[] = {
        {SIGN, nullptr, NOTE, "Nya ", "Nya Lindqvist", "Nya Lindqvist", 0},
        {SIGN, "Lund\n", NOTE, "Nya ", "Nya Lund", "Nya Lund", 0},
        {SIGN, "Lu\\nd", NOTE, "Nya ", "Nya ", "Nya x", 1, "x", "Nya x"},
        {NOTE, "Lund", NOTE, "Nya ", "Nya Lund", "Nya Lund", 0},  // the field being edited
        {NAME, "Lund", NOTE, "Nya ", "Nya ", "none", 0},
        {NOTE, "Lund", NOTE, "Nya ", "Nya ", "Nya", 0, nullptr, nullptr, false, 2, true},  // dropped: busy
        // The right button: the clipboard, at the cursor.
        {SIGN, "Lund\n", NOTE, "Nya ", "Nya Lund", "Nya Lund", 0, nullptr, nullptr, false, 3},
        {SIGN, "Lu\\nd", NOTE, "Nya ", "Nya ", "Nya", 1, nullptr, nullptr, false, 3},
        {NAME, "Lund", NOTE, "Nya ", "Nya ", "none", 0, nullptr, nullptr, false, 3},
        {NOTE, "Lund", NOTE, "Nya ", "Nya ", "Nya", 0, nullptr, nullptr, false, 3, true},
    };
    paste(cases, std::size(cases), "middle_click_paste_note.png");
}
