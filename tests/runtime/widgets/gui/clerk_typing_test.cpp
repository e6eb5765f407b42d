// A clerk at the keyboard and mouse of a form in-process (xdotool on the test program's X server,
// with a clerk's timings): a date typed right after the click that enters its field, and keys and
// pastes a field refuses over the value it holds. The form's Post_Focus routine logs what each
// field posts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "bells.h"
#include "dialog_script.h"
#include "gdate.h"
#include "ginput.h"
#include "gtext.h"
#include "gui_env.h"
#include "keys_fixture.h"
#include "snapshot.h"
#include "xdotool.h"

using namespace keys_test;

namespace {

// The form's fields.
enum { CODE = 1, WHEN, TOWN };

// What field index posted in the last of the lines: the IP$ of its last "probe" line, or "none".
std::string posted(const std::vector<std::string> &logged, int index)
{
    std::string found = "none";
    const std::string head = "probe " + std::to_string(index) + " ";
    for (const std::string &line : logged)
        if (line.rfind(head, 0) == 0) {
            const std::size_t open = line.find('[');
            found = line.substr(open + 1, line.size() - open - 2);
        }
    return found;
}

const char *snapshot_dir() { return std::getenv("LUMBA_SNAPSHOT_DIR"); }

}  // namespace

class ClerkTest : public KeysTest {
protected:
    // A form of fields (add_field texts) with Pre_Focus and Post_Focus routines on the whole window
    // (Post_Focus logs "probe <ind> <IP> [<IP$>]" and answers true), shown with the keyboard on
    // field first.
    void open(const std::string &fields, int first)
    {
        cmat_free_all();
        ASSERT_EQ(form(routine_test::common + window_form() + fields +
                           attach(CM, "Pre_Focus", routine_test::COUNTER, 0) +
                           attach(CM, "Post_Focus", routine_test::PROBE, 0),
                       routine_test::routines())
                      .abort,
                  "");
        answer(1);
        cm()->focus_initialised = 1;
        focus(first);
        gtk_window_present(GTK_WINDOW(cm()->window));
        for (int i = 1; i <= cm()->field_count; ++i) ASSERT_TRUE(lumba_test::wait_drawn(widget_of(i)));
        window = lumba_test::x_window_id(cm()->window);
        user.focus(window);
    }

    // Where a click on field index lands: the middle of its widget.
    std::vector<std::string> click_on(int index)
    {
        int x = 0, y = 0;
        lumba_test::widget_centre(widget_of(index), &x, &y);
        // The X server takes the move and the click in turn: no --sync, which would wait many seconds
        // when the pointer is there already.
        return {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"};
    }

    const lumba_test::Xdotool user{lumba_test::gui_display()};
    std::string window;
};

// ---- A date typed right after the click ----------------------------------------------------------------

// A clerk clicks into a date field (four-digit years) between two input fields, empty or holding
// a date, and types eight digits at 100 ms a key, starting at once, 150 or 250 ms after the click,
// then leaves it with Tab: the field posts the date typed. GTK ends its wait for a second press
// about 400 ms after the first, in the middle of the typing; the cursor, put at the start by the
// click, must not go back there then. The first click comes from the field before (the Tab stop),
// every later one from the field after (a Back-Tab).
class DateAfterAClick : public ClerkTest, public testing::WithParamInterface<bool> {};

TEST_P(DateAfterAClick, PostsTheDateTyped)
{
    const bool filled = GetParam();
    open(add_field(input(CODE, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "C") +
             add_field(date(WHEN, 1), WIDGET_DATE, TAB_STANDARD, "W") +
             add_field(input(TOWN, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "T"),
         CODE);
    GtkWidget *entry = widget_of(WHEN);
    struct Try {
        const char *after_click;  // seconds, xdotool's sleep
        const char *digits, *editing, *stored;
    } tries[] = {
        {nullptr, "10012027", "10/01/2027", "2027-01-10"}, {"0.15", "11022028", "11/02/2028", "2028-02-11"},
        {"0.25", "23062031", "23/06/2031", "2031-06-23"},  {nullptr, "05112029", "05/11/2029", "2029-11-05"},
        {"0.15", "30091999", "30/09/1999", "1999-09-30"},  {"0.25", "17032026", "17/03/2026", "2026-03-17"},
    };
    // A scrambled date may be refused: its message is answered and counted.
    lumba_test::DialogScript script(std::vector<int>(std::size(tries), 0));
    for (const Try &t : tries) {
        SCOPED_TRACE(t.digits);
        const std::size_t refused = script.asked().size();
        // The date the field holds while the clerk is in another field, in its display form.
        gdate_write_text(entry, &record, filled ? "28Feb2024" : "");
        std::vector<std::string> steps = click_on(WHEN);
        if (t.after_click) steps.insert(steps.end(), {"sleep", t.after_click});
        // Last: xdotool types every argument after its options. Its delay is twice the time from one
        // key to the next.
        steps.insert(steps.end(), {"type", "--delay", "200", t.digits});
        const Pressed p = capture([&] {
            user.run(steps);
            // The field as the clerk sees it before leaving, once.
            if (snapshot_dir() && &t == tries) {
                EXPECT_TRUE(lumba_test::wait_until([&] { return field_text(entry) == t.editing; }))
                    << field_text(entry);
                lumba_test::snapshot(cm()->window)
                    .save_png(std::string(snapshot_dir()) + "/date_after_click_" + (filled ? "filled" : "empty") +
                              ".png");
            }
            user.key({"Tab"});
            ASSERT_TRUE(
                lumba_test::wait_until([&] { return cm()->current_focus == TOWN || script.asked().size() > refused; }));
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(script.asked().size(), refused) << script.asked().back().text;
        EXPECT_EQ(posted(p.logged, WHEN), t.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Dates, DateAfterAClick, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Filled" : "Empty"; });

// A click and no key: the cursor is at the start once GTK has ended its wait for a second press,
// wherever the click put it.
TEST_F(ClerkTest, AClickWithoutTypingLeavesTheDateCursorAtTheStart)
{
    open(add_field(input(CODE, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "C") +
             add_field(date(WHEN, 1), WIDGET_DATE, TAB_STANDARD, "W"),
         CODE);
    GtkWidget *entry = widget_of(WHEN);
    gdate_write_text(entry, &record, "28Feb2024");
    int stops = 0;
    GListModel *controllers = gtk_widget_observe_controllers(entry);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto *c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (g_strcmp0(gtk_event_controller_get_name(c), "gdate-button") == 0)
            g_signal_connect_swapped(c, "stopped", G_CALLBACK(+[](int *n) { ++*n; }), &stops);
        g_object_unref(c);
    }
    g_object_unref(controllers);
    const Pressed p = capture([&] {
        user.run(click_on(WHEN));
        ASSERT_TRUE(lumba_test::wait_until([&] { return stops > 0; }));
        lumba_test::drain();
    });
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(cm()->current_focus, WHEN);
    EXPECT_EQ(field_text(entry), "28/02/2024");
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 0);
}

// ---- Keys and pastes a field refuses over the value it holds --------------------------------------------

namespace {

// The keys the widgets of the test program are given, as each key's handling begins (an
// emission hook runs before the handlers): once one is seen, the whole key has been handled.
class KeysSeen {
public:
    KeysSeen() : signal_(g_signal_lookup("key-pressed", GTK_TYPE_EVENT_CONTROLLER_KEY))
    {
        hook_ = g_signal_add_emission_hook(signal_, 0, seen, this, nullptr);
    }
    ~KeysSeen() { g_signal_remove_emission_hook(signal_, hook_); }
    bool saw(guint keyval) const { return std::find(keys_.begin(), keys_.end(), keyval) != keys_.end(); }
    void clear() { keys_.clear(); }

private:
    static gboolean seen(GSignalInvocationHint *, guint, const GValue *values, gpointer self)
    {
        static_cast<KeysSeen *>(self)->keys_.push_back(g_value_get_uint(&values[1]));
        return TRUE;
    }
    guint signal_;
    gulong hook_ = 0;
    std::vector<guint> keys_;
};

// The selection of a field: an editable's, or a text view's.
std::pair<int, int> selection(GtkWidget *w)
{
    int start = 0, end = 0;
    if (!GTK_IS_TEXT_VIEW(w)) {
        gtk_editable_get_selection_bounds(GTK_EDITABLE(w), &start, &end);
        return {start, end};
    }
    GtkTextIter from, to;
    gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), &from, &to);
    return {gtk_text_iter_get_offset(&from), gtk_text_iter_get_offset(&to)};
}

}  // namespace

// A clerk goes back (Shift+Tab) into a field that holds a value, which is selected whole as the
// field is entered (a text field's by Ctrl+A), and types a key or pastes a text (Ctrl+V) over it,
// then leaves with Tab. A key or paste the field refuses leaves the value and its selection as they
// were, and the field posts the value; one it takes replaces the value.
TEST_F(ClerkTest, ARefusedKeyOrPasteLeavesTheValueItWasTypedOver)
{
    enum { AMOUNT = 1, COMMAS, CODE, NAME, NOTES, END };
    open(add_field(input(AMOUNT, 0, 20, "n2"), WIDGET_INPUT, TAB_STANDARD, "A") +
             add_field(input(COMMAS, 0, 20, "n,2"), WIDGET_INPUT, TAB_STANDARD, "B") +
             add_field(input(CODE, 0, 6, "cu"), WIDGET_INPUT, TAB_STANDARD, "C") +
             add_field(input(NAME, 0, 20, "s"), WIDGET_INPUT, TAB_STANDARD, "N") +
             add_field(text_field(NOTES, 0, 40, "s"), WIDGET_TEXT, TAB_STANDARD, "T") +
             add_field(input(END, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "E"),
         AMOUNT + 1);
    struct Case {
        int field;
        const char *key;    // xdotool's names of the keys typed (blank between), or nullptr for a paste
        const char *paste;  // the text pasted, or what the last key types
        const char *shown;  // the text then, nullptr when it stays as it was, selected whole
        const char *posted;
        int bells;
    } cases[] = {
        {AMOUNT, "a", "a", nullptr, "1234.50", 1},
        {AMOUNT, "comma", ",", nullptr, "1234.50", 1},
        {AMOUNT, "space", " ", nullptr, "1234.50", 0},         // a blank over the whole amount is dropped
        {AMOUNT, nullptr, "1,234.56", nullptr, "1234.50", 1},  // the field shows no commas
        {AMOUNT, nullptr, "12a", nullptr, "1234.50", 1},
        {AMOUNT, nullptr, " 42 ", nullptr, "1234.50", 1},
        {AMOUNT, nullptr, "3.14159", nullptr, "1234.50", 1},
        {AMOUNT, "1", "1", "1", "1.00", 0},
        {AMOUNT, "x 1", "1", "1", "1.00", 1},  // the refused key leaves the amount selected for the next
        {AMOUNT, nullptr, "42", "42", "42.00", 0},
        {COMMAS, "a", "a", nullptr, "1234.50", 1},
        {COMMAS, "comma", ",", nullptr, "1234.50", 1},
        {COMMAS, "space", " ", nullptr, "1234.50", 0},
        {COMMAS, nullptr, "12,34", nullptr, "1234.50", 1},
        {COMMAS, nullptr, "3.14159", nullptr, "1234.50", 1},
        {COMMAS, nullptr, "1,234.56", "1234.56", "1234.56", 0},  // as the field shows an amount
        {COMMAS, "7", "7", "7", "7.00", 0},
        {CODE, "minus", "-", nullptr, "AB12", 1},
        {CODE, nullptr, "a-b", nullptr, "AB12", 1},
        {CODE, "z", "z", "Z", "Z", 0},
        {NAME, "backslash", "\\", nullptr, "Smith & Co", 1},
        {NAME, nullptr, "a\\b", nullptr, "Smith & Co", 1},
        {NAME, nullptr, "Jones", "Jones", "Jones", 0},
        {NOTES, "backslash", "\\", nullptr, "Line one", 1},
        {NOTES, nullptr, "x\\y", nullptr, "Line one", 1},
        {NOTES, "k", "k", "k", "k", 0},
    };
    // What each field holds when the clerk goes back into it, as it shows it there.
    const std::map<int, const char *> held = {
        {AMOUNT, "1234.50"}, {COMMAS, "1,234.50"}, {CODE, "AB12"}, {NAME, "Smith & Co"}, {NOTES, "Line one"}};
    KeysSeen keys;
    lumba_test::Bells bells(lumba_test::gui_display());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + (c.key ? c.key : "paste") + " [" + c.paste + "]");
        auto *notes = static_cast<text_data *>(cm_field(cm(), NOTES).entry);
        GtkWidget *field = c.field == NOTES ? notes->view : widget_of(c.field);
        const Pressed p = capture([&] {
            // The clerk comes from the field after this one.
            while (cm()->current_focus != c.field + 1) {
                const int from = cm()->current_focus;
                user.key({"Tab"});
                ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus != from; }));
            }
            if (c.field == NOTES)
                gtext_write_text(field, notes, held.at(c.field));
            else
                ginput_write_text(field, &record, held.at(c.field));
            user.key(c.field == NOTES ? std::vector<std::string>{"shift+Tab", "ctrl+a"}
                                      : std::vector<std::string>{"shift+Tab"});
            const std::string before = c.field == COMMAS ? "1234.50" : held.at(c.field);
            const std::pair<int, int> whole{0, static_cast<int>(g_utf8_strlen(before.c_str(), -1))};
            ASSERT_TRUE(lumba_test::wait_until([&] {
                return cm()->current_focus == c.field && field_text(field) == before && selection(field) == whole;
            })) << field_text(field);
            keys.clear();
            const int rung = bells.count();
            if (!c.key) gdk_clipboard_set_text(gtk_widget_get_clipboard(field), c.paste);
            if (c.key) {
                gchar **names = g_strsplit(c.key, " ", -1);
                user.key(std::vector<std::string>(names, names + g_strv_length(names)));
                g_strfreev(names);
            } else {
                user.key({"ctrl+v"});
            }
            const std::string after = c.shown ? c.shown : before;
            if (c.key)
                ASSERT_TRUE(lumba_test::wait_until([&] { return keys.saw(gdk_unicode_to_keyval(c.paste[0])); }));
            else
                ASSERT_TRUE(lumba_test::wait_until(
                    [&] { return c.bells ? bells.count() > rung : field_text(field) == after; }));
            lumba_test::drain();
            EXPECT_EQ(field_text(field), after);
            if (!c.shown) EXPECT_EQ(selection(field), whole);
            if (c.bells) EXPECT_TRUE(lumba_test::wait_until([&] { return bells.count() > rung; }));
            EXPECT_EQ(bells.count(), rung + c.bells);
            // The amount as the clerk sees it after a refused key, once.
            if (snapshot_dir() && c.field == COMMAS && c.key && std::string(c.key) == "a")
                lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/refused_key_amount.png");
            user.key({"Tab"});
            ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus == c.field + 1; }));
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(posted(p.logged, c.field), c.posted);
    }
}
