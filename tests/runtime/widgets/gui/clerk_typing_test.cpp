// A clerk at the keyboard and mouse of a form in-process (xdotool on the test program's X server,
// with a clerk's timings): a date typed right after the click that enters its field, and keys and
// pastes over the value a field holds: refused ones, pastes from spreadsheet cells and mails, and
// pastes too long for the field. The form's Post_Focus routine logs what each field posts.
#include <map>

#include "clerk_fixture.h"
#include "dialog_script.h"
#include "gdate.h"
#include "snapshot.h"
#include "x_notices.h"

using namespace clerk_test;

namespace {

// The date form's fields.
enum { CODE_FIELD = 1, WHEN, TOWN };

}  // namespace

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
    open(add_field(input(CODE_FIELD, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "C") +
             add_field(date(WHEN, 1), WIDGET_DATE, TAB_STANDARD, "W") +
             add_field(input(TOWN, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "T"),
         CODE_FIELD);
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
    open(add_field(input(CODE_FIELD, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "C") +
             add_field(date(WHEN, 1), WIDGET_DATE, TAB_STANDARD, "W"),
         CODE_FIELD);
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

// A clerk goes back (Shift+Tab) into a field that holds a value, which is selected whole as the
// field is entered (a text field's by Ctrl+A), and types a key or pastes a text (Ctrl+V) over it,
// then leaves with Tab. A key or paste the field refuses leaves the value and its selection as they
// were, and the field posts the value; one it takes replaces the value.
class TypedOverTest : public ClerkTest {
protected:
    struct Case {
        int field;
        const char *key;    // xdotool's names of the keys typed (blank between), or nullptr for a paste
        const char *paste;  // the text pasted, or what the last key types
        const char *shown;  // the text then, nullptr when it stays as it was, selected whole
        const char *posted;
        int bells;
    };

    // The cases in turn on the form of every kind, its fields of at most max characters.
    void type_over(const std::vector<Case> &cases, int max)
    {
        open_every_kind(AMOUNT + 1, max);
        // What each field holds when the clerk goes back into it, as it shows it there.
        const std::map<int, const char *> held = {
            {AMOUNT, "1234.50"}, {COMMAS, "1,234.50"}, {CODE, "AB12"}, {NAME, "Smith & Co"}, {NOTES, "Line one"}};
        KeysSeen keys;
        lumba_test::XNotices bells(lumba_test::gui_display(), lumba_test::XNotices::bells);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.field) + " " + (c.key ? c.key : "paste") + " [" + c.paste + "]");
            GtkWidget *field = typed_widget(c.field);
            const Pressed p = capture([&] {
                const std::string before = come_back_to(c.field, held.at(c.field));
                const std::pair<int, int> whole{0, static_cast<int>(g_utf8_strlen(before.c_str(), -1))};
                keys.clear();
                const int rung = bells.count();
                if (!c.key) gdk_clipboard_set_text(gtk_widget_get_clipboard(field), c.paste);
                user.key(c.key ? key_names(c.key) : std::vector<std::string>{"ctrl+v"});
                const std::string after = c.shown ? c.shown : before;
                if (c.key) {
                    ASSERT_TRUE(lumba_test::wait_until([&] { return keys.saw(gdk_unicode_to_keyval(c.paste[0])); }));
                } else {
                    ASSERT_TRUE(lumba_test::wait_until([&] {
                        return bells.count() >= rung + c.bells && field_text(field) == after;
                    })) << field_text(field);
                }
                lumba_test::drain();
                EXPECT_EQ(field_text(field), after);
                if (!c.shown) {
                    EXPECT_EQ(selection(field), whole);
                }
                if (c.bells) {
                    EXPECT_TRUE(lumba_test::wait_until([&] { return bells.count() > rung; }));
                }
                EXPECT_EQ(bells.count(), rung + c.bells);
                // The amount as the clerk sees it after a refused key, once.
                if (snapshot_dir() && c.field == COMMAS && c.key && std::string(c.key) == "a")
                    lumba_test::snapshot(cm()->window)
                        .save_png(std::string(snapshot_dir()) + "/refused_key_amount.png");
                tab_on(c.field);
            });
            EXPECT_EQ(p.abort, "");
            EXPECT_EQ(messages, std::vector<std::string>{});
            EXPECT_EQ(posted(p.logged, c.field), c.posted);
        }
    }
};

TEST_F(TypedOverTest, ARefusedKeyOrPasteLeavesTheValueItWasTypedOver)
{
    type_over(
        {
            {AMOUNT, "a", "a", nullptr, "1234.50", 1},
            {AMOUNT, "comma", ",", nullptr, "1234.50", 1},
            {AMOUNT, "space", " ", nullptr, "1234.50", 0},         // a blank over the whole amount is dropped
            {AMOUNT, nullptr, "1,234.56", nullptr, "1234.50", 1},  // the field shows no commas
            {AMOUNT, nullptr, "12a", nullptr, "1234.50", 1},
            {AMOUNT, nullptr, "4 2", nullptr, "1234.50", 1},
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
        },
        20);
}

// Text copied from a spreadsheet cell or a mail ends in a line end, and an amount copied may have
// blanks around it: a single-line field, and a text field whose type breaks no lines, take the text
// without one final line end (LF or CR LF), and a number field without the blanks around the number
// too. A line end inside the text is still refused. A paste that would make a number longer than
// the field's maximum (12 here) is refused whole, as other refused pastes are; a name keeps its
// start, cut with the bell.
TEST_F(TypedOverTest, PastesFromCellsAndMailsAndTooLongOnes)
{
    type_over(
        {
            {AMOUNT, nullptr, "42\n", "42", "42.00", 0},
            {AMOUNT, nullptr, "42\r\n", "42", "42.00", 0},
            {AMOUNT, nullptr, " 42", "42", "42.00", 0},
            {AMOUNT, nullptr, "42 ", "42", "42.00", 0},
            {AMOUNT, nullptr, " 42 \n", "42", "42.00", 0},
            {COMMAS, nullptr, "1,234.56\n", "1234.56", "1234.56", 0},
            {NAME, nullptr, "Lund\n", "Lund", "Lund", 0},
            {CODE, nullptr, "ab1\r\n", "AB1", "AB1", 0},
            {NOTES, nullptr, "Lund\n", "Lund", "Lund", 0},
            {NOTES, nullptr, "Lund\r\n", "Lund", "Lund", 0},
            {AMOUNT, nullptr, "4\n2", nullptr, "1234.50", 1},
            {AMOUNT, nullptr, "42\n\n", nullptr, "1234.50", 1},
            {NAME, nullptr, "Lu\nnd", nullptr, "Smith & Co", 1},
            {NAME, nullptr, "Lund\n\n", nullptr, "Smith & Co", 1},
            {NOTES, nullptr, "Lu\nnd", nullptr, "Line one", 1},
            {AMOUNT, nullptr, "1000000000000", nullptr, "1234.50", 1},
            {COMMAS, nullptr, "1,234,567,890.12", nullptr, "1234.50", 1},
            {AMOUNT, nullptr, "100000000.5", "100000000.5", "100000000.50", 0},
            {NAME, nullptr, "Anna Lindqvist-Berg", "Anna Lindqvi", "Anna Lindqvi", 1},
        },
        12);
}
