// The drill's rows and their mark-up, without a window: the row to select, the items of a line and
// where they are placed, the labels' mark-up, alignment by the label's width, and the fonts the
// report's faces resolve to.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <utility>
#include <vector>

#include "gdrill.h"
#include "test_host.h"

using lumba_test::abort_text;

namespace {

// The expected rows, traced from the cases. Over "A", "", "BA", "Z" with initial "B", the pick is
// row 2 when initial_focus is 0 and row 3 when it is 1. "ZZ" sorts past every value and gives row
// 0. With non_alphabetical set, "BX" gives row 3 where that exact value stands, and row 2 when it
// is missing. Values that are all empty give -1 either way.
TEST(GdrillRows, RowToSelect)
{
    struct Case {
        std::vector<std::string> values;
        const char *initial;
        int non_alphabetical, initial_focus, row;
    } cases[] = {
        {{"A", "", "BA", "Z"}, "B", 0, 0, 2},  {{"A", "", "BA", "Z"}, "B", 0, 1, 3},
        {{"A", "", "BA", "Z"}, "ZZ", 0, 0, 0}, {{"Z", "BA", "BX1", "BX"}, "BX", 1, 0, 3},
        {{"Z", "BA", "BX1"}, "BX", 1, 0, 2},   {{"Z", "BA"}, "Q", 1, 0, 0},
        {{"", "", ""}, "B", 0, 0, -1},         {{"", "", ""}, "B", 1, 0, -1},
    };
    // The initial string is streamed on failure, so the case that broke can be told apart.
    for (const Case &c : cases)
        EXPECT_EQ(gdrill_row_to_select(c.values, c.initial, c.non_alphabetical, c.initial_focus), c.row) << c.initial;
}

// A span holding only blanks and ">" counts as empty, while any other text, here "x", does not.
TEST(GdrillRows, EmptyMarkup)
{
    EXPECT_TRUE(gdrill_markup_empty("<span font_desc=\"Courier 10\"> > </span>"));
    EXPECT_FALSE(gdrill_markup_empty("<span>x</span>"));
}

TEST(GdrillMarkup, ItemsArePlacedFromTheirStart)
{
    // The same start of 5.45 lands at 151.2 in portrait and 169.722 in landscape, so the placement
    // depends on the global gdrill_landscape.
    for (auto [landscape, x] : {std::pair{0, 151.2}, std::pair{1, 169.722}}) {
        gdrill_landscape = landscape;
        const auto items = gdrill_layout_get_item("lead<posn start=\"5.45\" align=\"0\"><span>x</span></posn>tail");
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].markup, "lead");
        EXPECT_EQ(items[1].markup, "<span>x</span>");
        EXPECT_NEAR(items[1].x, x, 0.001);
        EXPECT_EQ(items[2].markup, "tail");
    }
    // gdrill_landscape is process-wide: it is reset so later tests start in portrait.
    gdrill_landscape = 0;
    // abort_text runs the call and returns the text it stopped with. Here a 24-character start and
    // a non-numeric align each stop the layout.
    EXPECT_EQ(
        abort_text([] { gdrill_layout_get_item("<posn start=\"123456789012345678901234\" align=\"0\">x</posn>"); }),
        "The start position for an item has too many characters");
    EXPECT_EQ(abort_text([] { gdrill_layout_get_item("<posn start=\"1\" align=\"x\">x</posn>"); }),
              "Error in align of item");
}

TEST(GdrillMarkup, LabelMarkup)
{
    // The scale is global and feeds every conversion below. At 1.25, Helvetica 10 becomes 11,
    // Courier 8 becomes 9 and Times-Roman 12 becomes 14, and background attributes are dropped.
    gdrill_factor = 1.25f;
    // A line tag without a length gives 143 underscores. "10.00" gives 54, and "99.00" is held to
    // the same 143.
    const std::string rule143 = "<span font_desc=\"Courier 8\">" + std::string(143, '_') + "</span>";
    const std::string rule54 = "<span font_desc=\"Courier 8\">" + std::string(54, '_') + "</span>";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<line />", rule143},
        {"<line length=\"10.00\" />", rule54},
        {"<line length=\"99.00\" />", rule143},
        {"<span background=\"#ffff00\" font_desc=\"Helvetica 10\">1,234.50</span>",
         "<span font_desc=\"Helvetica 11\">1,234.50</span>"},
        {"<span font_desc=\"Courier Italic 8\">a</span><span background=\"#010101\" font_desc=\"Times-Roman "
         "12\">b</span>",
         "<span font_desc=\"Courier Italic 9\">a</span><span font_desc=\"Times-Roman 14\">b</span>"},
        {"plain & text", "plain & text"},
    };
    for (const Case &c : cases) EXPECT_EQ(gdrill_label_set_markup(c.in), c.out) << c.in;
    struct Stop {
        const char *in, *stop;
    } stops[] = {
        {"<span font_desc=\"Courier\" background=\"#ffffff\">", "font_desc appears before background"},
        {"<span font_desc=\"Courier\">x</span>", "Font size not found in font_desc tag"},
        {"<span font_desc=\"Courier 10>x", "Unexpected tag format in font_desc"},
        {"<span font_desc=\"Courier 10 x>\"", "Missing close quotes in font_desc"},
        {"<span font_desc=\"Courier 90\">", "Font size too large"},
        {"<line length=\"1234567890123456789\" />", "Malformed line tag"},
    };
    // Each malformed tag stops the conversion with its own message rather than producing mark-up.
    for (const Stop &s : stops) EXPECT_EQ(abort_text([&] { gdrill_label_set_markup(s.in); }), s.stop) << s.in;
    // A line of any length is converted whole.
    const std::string long_line(100 * 1024, 'x');
    EXPECT_EQ(gdrill_label_set_markup("<span font_desc=\"Courier 8\">" + long_line + "</span>"),
              "<span font_desc=\"Courier 9\">" + long_line + "</span>");
    // Put back so the factor does not leak into other tests in the same process.
    gdrill_factor = 1.0f;
}

TEST(GdrillMarkup, AlignmentUsesTheLabelsWidth)
{
    auto width_of = [](const char *text) {
        GtkWidget *label = gtk_label_new(text);
        // gtk_label_new returns a floating reference. Sinking it makes the later unref free the
        // label.
        g_object_ref_sink(label);
        int w = 0, h = 0;
        pango_layout_get_size(gtk_label_get_layout(GTK_LABEL(label)), &w, &h);
        g_object_unref(label);
        // Pango sizes are in units of PANGO_SCALE; the integer division truncates to whole pixels,
        // matching what gdrill_aligned_x is compared against.
        return static_cast<double>(w / PANGO_SCALE);
    };
    auto placed = [](const char *text, double x, int align) {
        GtkWidget *label = gtk_label_new(text);
        g_object_ref_sink(label);
        const double at = gdrill_aligned_x(GTK_LABEL(label), x, align);
        g_object_unref(label);
        return at;
    };
    // Align 0 keeps x, 1 ends the text at x, and 2 centres it. For 3 the part before the decimal
    // point ends at x: "1,234.50" is placed by the width of "1,234", and "17-" by "17". "17--" is
    // placed by its whole width.
    EXPECT_DOUBLE_EQ(placed("1,234.50", 300, 0), 300);
    EXPECT_DOUBLE_EQ(placed("1,234.50", 300, 1), 300 - width_of("1,234.50"));
    EXPECT_DOUBLE_EQ(placed("1,234.50", 300, 2), 300 - width_of("1,234.50") / 2);
    EXPECT_DOUBLE_EQ(placed("1,234.50", 300, 3), 300 - width_of("1,234"));
    EXPECT_DOUBLE_EQ(placed("17-", 300, 3), 300 - width_of("17"));
    EXPECT_DOUBLE_EQ(placed("17--", 300, 3), 300 - width_of("17--"));
    // Right-aligning at x = 1 would go negative, and the result is held at 0.
    EXPECT_DOUBLE_EQ(placed("1,234.50", 1, 1), 0);
}

// The family Pango resolves for a font description, and the width of a text in it (Pango units).
std::pair<std::string, int> resolved(const char *description, const char *text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    g_object_ref_sink(label);
    PangoContext *context = gtk_widget_get_pango_context(label);
    PangoFontDescription *wanted = pango_font_description_from_string(description);
    // The font Pango actually loads is described to learn the family it fell back to. The width is
    // measured with the description as asked.
    PangoFont *font = pango_context_load_font(context, wanted);
    PangoFontDescription *got = pango_font_describe(font);
    std::string family = pango_font_description_get_family(got);
    PangoLayout *layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, wanted);
    pango_layout_set_text(layout, text, -1);
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    g_object_unref(layout);
    pango_font_description_free(got);
    g_object_unref(font);
    pango_font_description_free(wanted);
    g_object_unref(label);
    return {family, width};
}

// The report's serif face is named "Times-Roman" in the mark-up, as PostScript names it: the site's
// fonts must give it the metrics of Times.
TEST(GdrillFonts, TimesRomanIsTimes)
{
    const auto times = resolved("Times 10", "Balance brought forward 1,234.50");
    const auto roman = resolved("Times-Roman 10", "Balance brought forward 1,234.50");
    EXPECT_EQ(roman.first, times.first);
    EXPECT_EQ(roman.second, times.second);
    // Helvetica must resolve to another family, or the equality above would pass with every face
    // falling back to one font.
    EXPECT_NE(times.first, resolved("Helvetica 10", "x").first);
}

}  // namespace
