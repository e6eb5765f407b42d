// The sample form examples/order_entry.zasm as a user meets it: lumba_run on a private X server
// with the site's own style sheet, a user (xdotool) filling the order in, saving it with the "Save"
// soft key (answering the message) and closing the window with the "Escape" key. The program's
// routines log what they were given, the run-time when each ended. The user corrects the amount by
// going back to it with Shift+Tab. A screenshot of the filled form goes to
// $LUMBA_SNAPSHOT_DIR/sample_form.png when that is set (the one kept in snapshots/ was taken so), and
// one of the amount being corrected to sample_form_corrected.png. A clerk corrects what is typed
// with BackSpace and goes back to the order code, which asks before the order is discarded, and so
// does every road out of the form while an order is not saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui_child.h"
#include "log_wait.h"
#include "site_tree.h"
#include "snapshot.h"
#include "xdotool.h"
#include "xvfb.h"

namespace {

using lumba_test::program_lines;
using lumba_test::read_all;
using lumba_test::Rgba;
using lumba_test::Snapshot;

// Whether a pixel stands out from the window's ground (the frame of an entry or a button does).
bool ink(const Snapshot &s, int x, int y, Rgba ground)
{
    const Rgba p = s.pixel(x, y);
    return std::abs(p.r - ground.r) > 20 || std::abs(p.g - ground.g) > 20 || std::abs(p.b - ground.b) > 20;
}

// The leftmost column holding a straight vertical run of ink of at least 16 pixels within rows
// [top, bottom): the left side of the first frame there (text has no such runs); -1 when none.
int left_frame(const Snapshot &s, int top, int bottom, Rgba ground)
{
    for (int x = 0; x < s.width(); ++x)
        for (int y = std::max(top, 0), run = 0; y < std::min(bottom, s.height()); ++y)
            if (!ink(s, x, y, ground))
                run = 0;
            else if (++run >= 16)
                return x;
    return -1;
}

// The first and last rows of the picture that hold ink: the form's first field and the foot of
// its soft keys.
std::pair<int, int> inked_rows(const Snapshot &s)
{
    const Rgba ground = s.pixel(2, 2);
    int top = 0, foot = s.height() - 1;
    auto row_has_ink = [&](int y) {
        for (int x = 0; x < s.width(); ++x)
            if (ink(s, x, y, ground)) return true;
        return false;
    };
    while (top < s.height() && !row_has_ink(top)) ++top;
    while (foot > top && !row_has_ink(foot)) --foot;
    return {top, foot};
}

// The soft-key bar is the foot of the form: its keys' left edge lines up with the fields' left
// edge, that is with the first field's frame in the form's first row.
void expect_keys_line_up_with_fields(const Snapshot &s)
{
    ASSERT_FALSE(s.empty());
    const Rgba ground = s.pixel(2, 2);
    const auto [top, foot] = inked_rows(s);
    const int field = left_frame(s, top, top + 24, ground), keys = left_frame(s, foot - 24, foot + 1, ground);
    ASSERT_GT(field, 0);
    EXPECT_GT(keys, field - 2) << "the soft keys start left of the fields";
    EXPECT_LT(keys, field + 2) << "the soft keys start right of the fields";
}

// A soft key in the picture: the columns of its frame's left and right sides, and its middle row.
struct Key {
    int left, right, middle;
};

// The soft keys along the foot of the picture, left to right: each side of a key's frame is a run
// of columns holding a straight vertical run of ink of at least 16 pixels in the keys' row, and the
// sides pair up. Keys standing edge to edge would run their sides together and pair up wrongly.
std::vector<Key> soft_keys(const Snapshot &s)
{
    const Rgba ground = s.pixel(2, 2);
    const int foot = inked_rows(s).second, top = foot - 24;
    std::vector<std::pair<int, int>> sides;  // first and last column of each run of frame columns
    for (int x = 0; x < s.width(); ++x) {
        bool side = false;
        for (int y = std::max(top, 0), run = 0; y <= foot && !side; ++y) {
            run = ink(s, x, y, ground) ? run + 1 : 0;
            side = run >= 16;
        }
        if (!side) continue;
        if (!sides.empty() && sides.back().second == x - 1)
            sides.back().second = x;
        else
            sides.emplace_back(x, x);
    }
    std::vector<Key> keys;
    for (std::size_t i = 0; i + 1 < sides.size(); i += 2)
        keys.push_back({sides[i].first, sides[i + 1].second, (top + foot) / 2});
    return keys;
}

}  // namespace

// The sample run by lumba_run on a private X server with the site's style sheet, its form shown,
// and a user (xdotool) at it.
class SampleForm : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(LUMBA_ORDER_ENTRY, "/usr/local/oska/apps/unit0/order_entry",
                                   std::filesystem::copy_options::overwrite_existing);
        run = std::make_unique<lumba_test::GuiChild>(
            std::vector<std::string>{LUMBA_RUN, "-w", "0", "-v", "0", "order_entry", "0"}, x.gui_env(), out);
        ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B form up")) << read_all(out);
        form = user.search("^Order entry$");
        user.focus(form);
    }

    // Keys on the form, then the log line its last routine writes (the count-th such line).
    void step(const std::vector<std::string> &keys, const std::string &line, int count = 1)
    {
        user.focus(form);
        user.key(keys);
        ASSERT_TRUE(lumba_test::wait_for_log_lines(out, "B " + line, count)) << read_all(out);
    }
    // Text typed into the field with the keyboard.
    void type(const std::string &text)
    {
        user.focus(form);
        user.type(text);
    }
    // A screenshot of the form, kept under LUMBA_SNAPSHOT_DIR when that is set.
    Snapshot screenshot(const std::string &name)
    {
        const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR");
        const std::string picture = (dir ? std::string(dir) : lumba_test::site_root()) + "/" + name;
        const int status = std::system(("import -display " + x.display() + " -window " + form + " " + picture).c_str());
        EXPECT_EQ(status, 0) << "import took the screenshot";
        return lumba_test::load_png(picture);
    }
    // A click on the middle of a soft key.
    void click(const Key &key)
    {
        user.focus(form);
        user.click(form, (key.left + key.right) / 2, key.middle);
    }
    // A screenshot of the form (or another window) to look at, under LUMBA_SNAPSHOT_DIR when that is
    // set.
    void look(const std::string &name, const std::string &window = "")
    {
        if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"))
            std::system(("import -display " + x.display() + " -window " + (window.empty() ? form : window) + " " + dir +
                         "/" + name)
                            .c_str());
    }

    lumba_test::Xvfb x;
    const std::string out = lumba_test::site_root() + "/order_entry.out";
    std::unique_ptr<lumba_test::GuiChild> run;
    const lumba_test::Xdotool user{x.display()};
    std::string form;
};

TEST_F(SampleForm, AUserEntersSavesAndClosesAnOrder)
{
    // A Nordic keyboard, whose ´ beside BackSpace is a dead key.
    const lumba_test::KeyboardLayout nordic(x.display(), "se");
    type("a12");
    step({"Tab"}, "post 1 [A12]");
    type("Smith Ltd");
    step({"Tab"}, "post 2 [Smith Ltd]");
    step({"Tab"}, "post 3 []");
    type("125.5");
    step({"Tab"}, "post 4 [125.50]");
    // Back in the amount, its value selected, the clerk slips on the dead key and an e: "é" is no
    // digit, and the amount stays as it was.
    user.focus(form);
    user.run({"key", "--delay", "20", "shift+Tab", "dead_acute", "e"});
    step({"Tab"}, "post 4 [125.50]", 2);
    // The amount was wrong: the clerk goes back to it and types the right one at once, which
    // replaces it (the field's whole text is selected when the keyboard comes back to it).
    user.focus(form);
    user.run({"key", "--delay", "20", "shift+Tab", "1", "5"});
    look("sample_form_corrected.png");
    step({"Tab"}, "post 4 [15.00]");
    step({"space", "Tab"}, "post 5 [", 3);
    // The keyboard is on Shipping, the last field: the order is saved from there (Tab would take the
    // form back to its key field, which begins a new order).

    const Snapshot shot = screenshot("sample_form.png");
    expect_keys_line_up_with_fields(shot);
    const std::vector<Key> keys = soft_keys(shot);
    // The default key set's labelled keys, Escape, Help, Save, Zoom and Delete, apart from each other
    // as buttons in a row are.
    ASSERT_EQ(keys.size(), 5u);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_GE(keys[i].left - keys[i - 1].right, 5) << "a gap before key " << i + 1;

    // A click on the "Save" soft key, the form's one road to saving: the order is saved and a
    // message says so; Return answers it.
    click(keys[2]);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B order saved")) << read_all(out);
    const std::string message = user.search("^order:");
    user.focus(message);
    user.key({"Return"});
    // The message answered, Save's routine has ended: the form takes clicks again.
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "Return value: 1 from 'basic' function save")) << read_all(out);
    // A click on the "Escape" soft key closes the window (the order saved, with no question) and the
    // run ends.
    click(keys[0]);
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B closing")) << read_all(out);
    EXPECT_EQ(run->wait(), 0) << read_all(out);
    const std::vector<std::string> lines = program_lines(read_all(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "order entry done") << read_all(out);
}

// A clerk corrects the customer's name and the amount with BackSpace as they are typed, then goes
// back to the order code with Shift+Tab: a field of the order has changed, so the form asks "Do you
// want to discard your changes?". "_No" (Escape) keeps the order and the keyboard where it was;
// "_Yes" clears the order for a new one. An order saved leaves no question behind. An order typed and
// not saved is not closed unasked either: Escape and the "Escape" soft key keep it on "_No" or the
// question closed, the window's close button closes on "_Yes". Screenshots: the corrected name and
// amount (sample_form_corrections.png), the question (sample_form_discard.png) and the close
// routine's (sample_form_close_asked.png).
TEST_F(SampleForm, AClerkCorrectsTheOrderAndIsAskedBeforeItGoes)
{
    type("a12");
    step({"Tab"}, "post 1 [A12]");
    type("Lunx");
    step({"BackSpace", "d", "Tab"}, "post 2 [Lund]");
    step({"Tab"}, "post 3 []");
    type("15");
    step({"BackSpace", "BackSpace", "2", "5", "Tab"}, "post 4 [25.00]");
    look("sample_form_corrections.png");

    // Back to the code: the amount, the date and the customer post on the way, then the question.
    step({"shift+Tab", "shift+Tab", "shift+Tab"}, "post 3 []", 2);
    user.key({"shift+Tab"});
    const std::string question = user.search("^[0-9]+-");
    look("sample_form_discard.png", question);
    user.focus(question);
    user.key({"Escape"});
    // "_No": the order stays, the keyboard on the customer.
    step({"Tab"}, "post 2 [Lund]", 3);
    step({"shift+Tab"}, "post 3 []", 3);
    user.key({"shift+Tab"});
    user.focus(user.search("^[0-9]+-"));
    user.key({"shift+Tab", "Return"});  // "_Yes", the button before the focused "_No"
    // The order is cleared: the keyboard is on the code again, and the customer is empty.
    type("b7");
    step({"Tab"}, "post 1 [B7]");
    step({"Tab"}, "post 2 []");

    // A new order saved (F2 on the last field, the message answered) is kept: Tab there takes the
    // form back to its code for the next order with no question, so what is typed is its code.
    step({"shift+Tab"}, "post 3 []", 4);
    type("Berg");
    step({"Tab"}, "post 2 [Berg]");
    step({"Tab"}, "post 3 []", 5);
    step({"Tab"}, "post 4 []");
    step({"Tab"}, "post 5 []", 2);
    step({"F2"}, "order saved");
    user.focus(user.search("^order:"));
    user.key({"Return"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "Return value: 1 from 'basic' function save")) << read_all(out);
    step({"Tab"}, "post 6 [");
    type("c9");
    step({"Tab"}, "post 1 [C9]");

    // A new order typed and not saved: each road out of the form asks before it is thrown away.
    // Escape, then "_No" (Alt+N): the order stays, and the keyboard on the customer.
    type("Holm");
    user.key({"Escape"});
    const std::string asked = user.search("^[0-9]+-");
    look("sample_form_close_asked.png", asked);
    user.focus(asked);
    user.key({"alt+n"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B order kept")) << read_all(out);
    step({"Tab"}, "post 2 [Holm]");
    // The "Escape" soft key, the question closed unanswered (Escape): the order stays.
    click(soft_keys(screenshot("sample_form_before_close.png")).front());
    user.focus(user.search("^[0-9]+-"));
    user.key({"Escape"});
    ASSERT_TRUE(lumba_test::wait_for_log_lines(out, "B order kept", 2)) << read_all(out);
    // The window's close button, then "_Yes" (Alt+Y): the order goes with the window, and the run
    // ends.
    user.close_window(form);
    user.focus(user.search("^[0-9]+-"));
    user.key({"alt+y"});
    ASSERT_TRUE(lumba_test::wait_for_log_line(out, "B closing")) << read_all(out);
    EXPECT_EQ(run->wait(), 0) << read_all(out);
    const std::vector<std::string> lines = program_lines(read_all(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "order entry done") << read_all(out);
}
