// A form in a window smaller than the form (250 x 150), in-process with xdotool on the test
// program's X server: the form scrolls in both directions, and a field wider than the view keeps
// its start in view (a right-aligned amount its end), the first field too, as the window shows.
#include "clerk_fixture.h"
#include "snapshot.h"

using namespace clerk_test;

namespace {

// The form's fields: a name and an amount wider than the view, and a short code.
enum { WIDE_NAME = 1, WIDE_AMOUNT, SHORT_CODE };

// IGINPUT_NEW of a field as wide as its maximum, its text aligned as given (0 left, 1 right).
std::string wide_input(int index, int max, const std::string &type, const char *alignment)
{
    return ref(CM) + num(index) + num(0L) + num(max) + num("1.0") + num(alignment) + str(type) + fn(in_IGINPUT_NEW, 7) +
           set(D);
}

// Where a field lies in the form's scrolled content, and the view's adjustments.
struct View {
    double x, width, y, height;
    GtkAdjustment *h, *v;

    bool start_seen() const { return x >= value(h) && x < value(h) + page(h); }
    bool end_seen() const { return x + width > value(h) && x + width <= value(h) + page(h); }
    bool rows_seen() const { return y >= value(v) && y + height <= value(v) + page(v); }
    static double value(GtkAdjustment *a) { return gtk_adjustment_get_value(a); }
    static double page(GtkAdjustment *a) { return gtk_adjustment_get_page_size(a); }
};

std::ostream &operator<<(std::ostream &os, const View &w)
{
    return os << "field x " << w.x << " width " << w.width << " y " << w.y << "; view x " << View::value(w.h)
              << " width " << View::page(w.h) << " y " << View::value(w.v) << " height " << View::page(w.v);
}

}  // namespace

class SmallWindowTest : public ClerkTest {
protected:
    // The form, its fields behind a column of prompts 110 pixels wide (their left margin) and below a
    // heading 200 pixels tall, in a window of 250 x 150, the keyboard on the wide name.
    void SetUp() override
    {
        ClerkTest::SetUp();
        open(add_field(wide_input(WIDE_NAME, 40, "s", "0"), WIDGET_INPUT, TAB_STANDARD, "N") +
                 add_field(wide_input(WIDE_AMOUNT, 40, "n2", "1.0"), WIDGET_INPUT, TAB_STANDARD, "A") +
                 add_field(wide_input(SHORT_CODE, 8, "cu", "0"), WIDGET_INPUT, TAB_STANDARD, "C"),
             WIDE_NAME, [&] {
                 GtkWidget *heading = gtk_label_new("");
                 gtk_widget_set_size_request(heading, 10, 200);
                 gtk_box_prepend(GTK_BOX(handle_widget(static_cast<std::uintptr_t>(handle(Y)))), heading);
                 for (int i = WIDE_NAME; i <= SHORT_CODE; ++i) gtk_widget_set_margin_start(widget_of(i), 110);
                 gtk_window_set_default_size(GTK_WINDOW(cm()->window), 250, 150);
             });
    }

    // Where field index lies and what the view shows.
    View view(int index)
    {
        GtkWidget *scrolled = gtk_window_get_child(GTK_WINDOW(cm()->window));
        GtkWidget *content =
            gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled))));
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(widget_of(index), content, &b));
        return {b.origin.x,
                b.size.width,
                b.origin.y,
                b.size.height,
                gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled))};
    }

    // The field's start (its end) and its rows are in view.
    void expect_seen(int index, bool end)
    {
        EXPECT_TRUE(lumba_test::wait_until([&] {
            const View w = view(index);
            return (end ? w.end_seen() : w.start_seen()) && w.rows_seen();
        })) << view(index);
    }

    void save(const std::string &name)
    {
        if (snapshot_dir()) lumba_test::snapshot(cm()->window).save_png(std::string(snapshot_dir()) + "/" + name);
    }
};

TEST_F(SmallWindowTest, AFieldWiderThanTheViewKeepsItsStartInView)
{
    ASSERT_LT(gtk_widget_get_width(cm()->window), 300) << "the window is smaller than the form";
    ASSERT_GT(view(WIDE_NAME).width, View::page(view(WIDE_NAME).h)) << "the name is wider than the view";
    // The first field, focused before the window showed, is in view once it shows.
    expect_seen(WIDE_NAME, false);
    const Pressed p = capture([&] {
        user.type("Anna Lindqvist");
        ASSERT_TRUE(lumba_test::wait_until([&] { return field_text(widget_of(WIDE_NAME)) == "Anna Lindqvist"; }));
        expect_seen(WIDE_NAME, false);
        save("small_window_name.png");
        tab_on(WIDE_NAME);
        expect_seen(WIDE_AMOUNT, true);
        user.type("1234.50");
        ASSERT_TRUE(lumba_test::wait_until([&] { return field_text(widget_of(WIDE_AMOUNT)) == "1234.50"; }));
        expect_seen(WIDE_AMOUNT, true);
        save("small_window_amount.png");
        tab_on(WIDE_AMOUNT);
        expect_seen(SHORT_CODE, false);
        // Tab from the last field comes round to the first.
        user.key({"Tab"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus == WIDE_NAME; }));
        expect_seen(WIDE_NAME, false);
    });
    EXPECT_EQ(p.abort, "");
    EXPECT_EQ(posted(p.logged, WIDE_NAME), "Anna Lindqvist");
    EXPECT_EQ(posted(p.logged, WIDE_AMOUNT), "1234.50");
}
