// The drill-down report viewer in-process on a private X server: IGDRILL_SETUP over a report a
// program wrote through its print handle (its argument checks, the window and its rows), the keys
// and the value the forms engine asks for. Choosing a row, and the rows' mark-up without a
// window, have files of their own.
#include <cstdio>
#include <string>
#include <vector>

#include "ccallback.h"
#include "gdrill_fixture.h"
#include "glib_criticals.h"
#include "gui_env.h"
#include "snapshot.h"
#include "xdotool.h"

using namespace forms_test;
using namespace drill_test;
using lumba_test::abort_text;

namespace {

const auto *gui = lumba_test::add_gui_environment();

// ---- IGDRILL_SETUP's arguments ------------------------------------------------------------------------

TEST_F(DrillTest, SetupArgumentsAreChecked)
{
    struct Case {
        int non_alphabetical, initial_focus;
        const char *layout;
        const char *stop;
    } cases[] = {
        {0, 2, "", "Initial focus flag invalid 2"},
        {2, 0, "", "Return list non-alphabetical flag invalid 2"},
        {1, 1, "", "Initial cursor position flag must be false when Return list non-alphabetical flag is true"},
        {0, 0, "a5", "Page Layout 'a5' is incorrect, should be either a4,a4p,a4l,a3,a3p,a3l"},
        {0, 0, "", ""},
        {0, 0, "A4L", ""},
        {1, 0, "a3p", ""},
    };
    for (const Case &c : cases) {
        DrillArgs s;
        s.non_alphabetical = c.non_alphabetical;
        s.initial_focus = c.initial_focus;
        s.layout = c.layout;
        EXPECT_EQ(drill(report, s).abort, c.stop) << c.layout << c.non_alphabetical << c.initial_focus;
        if (!*c.stop) {
            EXPECT_EQ(gdrill_landscape, std::string(c.layout) == "A4L" ? 1 : 0) << c.layout;
            EXPECT_EQ(drill_cm()->type, CM_WT_DRILL);
        }
    }
}

TEST_F(DrillTest, HandlesAreChecked)
{
    DrillArgs none;
    none.handle = num(0L);
    EXPECT_EQ(drill(report, none).abort, "Print Handle must not be NULL");
    int stray = 0;
    DrillArgs stray_handle;
    stray_handle.handle = number(&stray);
    EXPECT_EQ(drill(report, stray_handle).abort, "Invalid Print Handle");
}

// A line format the print state refuses stops the drill with its text: one it reads, one it rescales.
TEST_F(DrillTest, FaultyFormatsStop)
{
    EXPECT_EQ(drill({{"A10  Alpha", "1,3,,,mtag_base;2,3,,,mtag_head", "A10"}}).abort,
              "igdrill: Style Tag 'mtag_head' spans source text positions of multiple prior tags");
    // White space counts in the rescaled item, not in the one read.
    EXPECT_EQ(drill({{"A10  Alpha", "1,3,1" + std::string(28, ' ') + ",,mtag_base", "A10"}}).abort,
              "Buffer overflow in psprint_drill_conv_field");
}

TEST_F(DrillTest, RetiredIntrinsicStops)
{
    EXPECT_EQ(form(num(0L) + num(0L) + st(in_IGDRILL, 2)).abort, "This procedure is no longer in use");
}

// ---- The window ----------------------------------------------------------------------------------------

TEST_F(DrillTest, WindowShowsTheReport)
{
    record.oae_app_width = 1600;
    DrillArgs s;
    s.initial = "V10";
    ASSERT_EQ(drill(report, s).abort, "");
    EXPECT_FLOAT_EQ(gdrill_factor, 1.25f);
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(drill_cm()->window), &width, &height);
    EXPECT_EQ(width, 1268);
    EXPECT_EQ(height, 850);
    EXPECT_EQ(drill_cm()->geometry_tracked, 1);
    EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(list_view())), "gDrillFixedFont");
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection())), 4u);
    EXPECT_EQ(value_at(0), "");
    EXPECT_EQ(value_at(selected()), "V10");
    // The forms engine asks through the window kind's row, for the function-key routines.
    char *ip = window_kind(CM_WT_DRILL).value(drill_cm());
    EXPECT_STREQ(ip, "V10");
    g_free(ip);
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(list_view())); }));
    lumba_test::drain();
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"); dir && *dir)
        lumba_test::snapshot(drill_cm()->window).save_png(std::string(dir) + "/gdrill-portrait.png");
}

// A report with headings, amounts (one negative, in red), a rule and a text wrapped over lines;
// with LUMBA_SNAPSHOT_DIR set its window is saved in portrait and landscape for a look.
TEST_F(DrillTest, ReportWithAmountsAndRules)
{
    const std::vector<Line> lines = {
        {"Stock valuation", "1,,,,mtag_head", "", true},
        {"Item      Amount", "1,4,2.0,,mtag_base;11,6,12.0,,mtag_base", "", true},
        {"Bolts     1,234.50", "1,5,2.0,,mtag_base;11,8,12.0,,mtag_amount", "B1"},
        {"Nuts      17-", "1,4,2.0,,mtag_base;11,3,12.0,,mtag_amount", "N1"},
        {"Washers with a long description that wraps", "1,,2.0,,mtag_wrap", "W1"},
        {"-", "1,1,2.0,10.0,mtag_rule", ""},
        {"Total     1,217.50", "1,5,2.0,,mtag_base;11,8,12.0,,mtag_amount", "T1"},
    };
    for (const char *layout : {"a4", "a4l"}) {
        DrillArgs s;
        s.layout = layout;
        s.initial = "N1";
        ASSERT_EQ(drill(lines, s).abort, "") << layout;
        EXPECT_EQ(value_at(selected()), "N1");
        EXPECT_GE(g_list_model_get_n_items(G_LIST_MODEL(selection())), 7u);
        ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(list_view())); }));
        lumba_test::drain();
        if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"); dir && *dir)
            lumba_test::snapshot(drill_cm()->window).save_png(std::string(dir) + "/gdrill-" + layout + ".png");
    }
}

// The label of the window that shows text (nullptr when none does), and the row that holds it.
GtkWidget *label_showing(GtkListView *view, const char *text, GtkWidget **row_child)
{
    for (GtkWidget *row = gtk_widget_get_first_child(GTK_WIDGET(view)); row; row = gtk_widget_get_next_sibling(row)) {
        GtkWidget *fixed = gtk_widget_get_first_child(row);
        if (!fixed || !GTK_IS_FIXED(fixed)) continue;
        for (GtkWidget *label = gtk_widget_get_first_child(fixed); label; label = gtk_widget_get_next_sibling(label))
            if (GTK_IS_LABEL(label) && std::string(gtk_label_get_text(GTK_LABEL(label))) == text) {
                *row_child = fixed;
                return label;
            }
    }
    return nullptr;
}

// Dark pixels (text ink) of the picture in the box [x0, x1) x [y0, y1).
int dark_in(const lumba_test::Snapshot &picture, int x0, int y0, int x1, int y1)
{
    int dark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const lumba_test::Rgba p = picture.pixel(x, y);
            dark += p.a > 0 && p.r < 96 && p.g < 96 && p.b < 96;
        }
    return dark;
}

// Capitals with marks above show them: the rows are tall enough for what their letters reach above
// the ascent their fonts declare (the row clips its labels). Probed in the picture: between the
// top of the mark (Pango's ink of the letter) and the top of the bare capital, inside the letter's
// row, the marked capital has ink and the bare one none. With LUMBA_SNAPSHOT_DIR set the window is
// saved for a look (snapshots/).
TEST_F(DrillTest, AccentedCapitalsShowTheirMarks)
{
    const std::vector<Line> lines = {
        {"Suppliers", "1,,,,mtag_head", "", true},
        {"\u00d6berg \u00c5ngstr\u00f6m \u00c9lan \u0141ukasz \u00f6berg", "1,,2.0,,mtag_base", "S1"},
        {"\u00c4rzte \u00dcBER \u00celes \u00c7a", "1,,2.0,,mtag_wrap", "S2"},
        {"\u00d6", "1,,2.0,,mtag_big", "P1"},
        {"O", "1,,2.0,,mtag_big", "P2"},
        {"\u00c5", "1,,2.0,,mtag_big", "P3"},
        {"A", "1,,2.0,,mtag_big", "P4"},
    };
    ASSERT_EQ(drill(lines).abort, "");
    GtkWidget *window = drill_cm()->window;
    ASSERT_TRUE(lumba_test::wait_drawn(window));
    ASSERT_TRUE(lumba_test::wait_until([&] { return shown_rows().size() == lines.size(); }));
    const lumba_test::Snapshot picture = lumba_test::snapshot(window);
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"); dir && *dir)
        picture.save_png(std::string(dir) + "/gdrill-accented-capitals.png");
    for (auto [marked, bare] : {std::pair{"\u00d6", "O"}, std::pair{"\u00c5", "A"}}) {
        SCOPED_TRACE(marked);
        // Where the mark is drawn, from the layouts of both letters in the same font.
        GtkWidget *marked_row = nullptr, *bare_row = nullptr;
        GtkWidget *marked_label = label_showing(list_view(), marked, &marked_row);
        GtkWidget *bare_label = label_showing(list_view(), bare, &bare_row);
        ASSERT_NE(marked_label, nullptr);
        ASSERT_NE(bare_label, nullptr);
        PangoRectangle marked_ink, bare_ink;
        pango_layout_get_extents(gtk_label_get_layout(GTK_LABEL(marked_label)), &marked_ink, nullptr);
        pango_layout_get_extents(gtk_label_get_layout(GTK_LABEL(bare_label)), &bare_ink, nullptr);
        const int mark_top = PANGO_PIXELS_FLOOR(marked_ink.y), body_top = PANGO_PIXELS_FLOOR(bare_ink.y);
        ASSERT_LT(mark_top + 2, body_top) << "a mark of a few pixels at 24 points";
        // The box over the letter from the mark's top to the capital's, in each row, inside the row.
        auto ink_over = [&](GtkWidget *label, GtkWidget *row) {
            graphene_rect_t at, clip;
            EXPECT_TRUE(gtk_widget_compute_bounds(label, window, &at));
            EXPECT_TRUE(gtk_widget_compute_bounds(row, window, &clip));
            const int top = static_cast<int>(at.origin.y);  // the label's box, inside its margins
            const int left = static_cast<int>(at.origin.x) + PANGO_PIXELS_FLOOR(marked_ink.x);
            const int y0 = std::max(top + mark_top, static_cast<int>(clip.origin.y));
            const int y1 = std::min(top + body_top, static_cast<int>(clip.origin.y + clip.size.height));
            return dark_in(picture, left, y0, left + PANGO_PIXELS_CEIL(marked_ink.width), y1);
        };
        EXPECT_GE(ink_over(marked_label, marked_row), 4);
        EXPECT_EQ(ink_over(bare_label, bare_row), 0);
    }
}

// Routine 4: Get_Note (cm, ind, IP, IP$) gives "Remark for <IP$>", "middle line" and "second line".
const std::string getnote_routine =
    standard_routines() + ".sfunc r:getnote I:0 I:0 I:0 I:0 I:0 I:4\n" + str("Remark for ") +
    "loadsvi I:3 I:0 I:1 I:0 I:0 I:0\n" + lumba_test::sfn(in_STRIP, 1) + str("\\nmiddle line\\nsecond line") +
    "scat I:3\nexitv\n" +
    "symtab\n__ROUTINE__ getnote 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\n"
    "IP$ 40 0 0x8014 0 4 -\n__END_ROUTINE__\n.end\n";

// A note's further lines are rows of their own under its line, with its value; the cursor still
// lands on the line the initial string names, not on a row the note pushed into its place.
TEST_F(DrillTest, NoteLinesAreRowsOfTheirOwn)
{
    const std::string get_note =
        str("Get_Note") + num(4L) + val(CM) + num(0L) + ref(IP) + sref(IPS) + st(in_ICATTACH_FUN, 6);
    DrillArgs s;
    s.initial = "W1";
    s.after_close = val(R) + ref(X) + st(in_IPSPRINT, 2);
    ASSERT_EQ(drill({{"See N1", "1,4,2;5,,6,,mtag_note", "N1"}, {"Washers", "1,,2,,mtag_base", "W1"}}, s, get_note,
                    getnote_routine)
                  .abort,
              "");
    // The print carries the note on: its middle line on the next report line, its last at the end.
    const std::string printed = file_text(report_path());
    std::size_t at = 0;
    for (const char *piece : {"(Remark for N1)", "(Washers)", "(middle line)", "(second line)"}) {
        at = printed.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << " printed in order\n" << printed;
    }
    // The window: every line of the note, each further one a row of its own under the line.
    const std::vector<std::string> shown = {"Remark for N1", "middle line", "second line", "Washers"};
    const std::vector<std::string> values = {"N1", "N1", "N1", "W1"};
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection())), shown.size());
    for (guint r = 0; r < shown.size(); ++r) {
        EXPECT_EQ(value_at(r), values[r]) << r;
        EXPECT_NE(markup_at(r).find(">" + shown[r] + "<"), std::string::npos) << r << ": " << markup_at(r);
    }
    EXPECT_EQ(selected(), shown.size() - 1);
}

// A remark of five lines in a multi-line field that asks for completion prints whole: its first
// line where it stands, the others on lines of their own before the next line. The window shows it
// as printed: rows of their own under its line, with its value, also when it is the report's last
// line. With LUMBA_SNAPSHOT_DIR set the window is saved for a look (snapshots/).
TEST_F(DrillTest, MultiLineTextsShowEveryLineAsPrinted)
{
    const std::string remark = "first\\nsecond\\nthird\\nfourth\\nfifth";
    const std::vector<Line> lines = {
        {"Stock remarks", "1,,,,mtag_head", "", true},
        {"R1 " + remark, "1,3,2.0,,mtag_base;4,,5.0,,mtag_remark", "R1"},
        {"N1 next line", "1,,2.0,,mtag_base", "N1"},
        {"L1 " + remark, "1,3,2.0,,mtag_base;4,,5.0,,mtag_remark", "L1"},
    };
    DrillArgs s;
    s.after_close = val(R) + ref(X) + st(in_IPSPRINT, 2);
    ASSERT_EQ(drill(lines, s).abort, "");
    // The print: every line of both remarks, in order.
    const std::string printed = file_text(report_path());
    std::size_t at = 0;
    for (const char *piece : {"(R1)", "(first)", "(second)", "(third)", "(fourth)", "(fifth)", "(N1 next line)", "(L1)",
                              "(first)", "(second)", "(third)", "(fourth)", "(fifth)"}) {
        at = printed.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << " printed in order\n" << printed;
    }
    // The window: the same lines, row by row.
    const std::vector<std::string> expected = {"Stock remarks", "R1 first", "second", "third", "fourth", "fifth",
                                               "N1 next line",  "L1 first", "second", "third", "fourth", "fifth"};
    const std::vector<std::string> values = {"", "R1", "R1", "R1", "R1", "R1", "N1", "L1", "L1", "L1", "L1", "L1"};
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection())), expected.size());
    for (guint r = 0; r < expected.size(); ++r) EXPECT_EQ(value_at(r), values[r]) << r;
    GtkWidget *window = drill_cm()->window;
    ASSERT_TRUE(lumba_test::wait_drawn(window));
    EXPECT_TRUE(lumba_test::wait_until([&] { return shown_rows().size() == expected.size(); }));
    EXPECT_EQ(shown_rows(), expected);
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"); dir && *dir)
        lumba_test::snapshot(window).save_png(std::string(dir) + "/gdrill-multi-line-remark.png");
}

// The text ghostscript reads off the report's pages (UTF-8).
std::string ghostscript_text(const std::string &report)
{
    const char *argv[] = {
        "gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=-", report.c_str(), nullptr};
    gchar *out = nullptr, *err = nullptr;
    int status = 0;
    GError *error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                      &status, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return "";
    }
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
    std::string text = out ? out : "";
    g_free(out);
    g_free(err);
    return text;
}

// A program laid its columns out one byte a letter: the name column (17 bytes) ends inside the "ö"
// of "Ångström". The cut moves before the letter: the window draws both items of the row in whole
// letters, without a warning, and the print shows the same two items. With LUMBA_SNAPSHOT_DIR set
// the window is saved for a look (snapshots/).
TEST_F(DrillTest, AColumnCutInsideALetterShowsWholeLetters)
{
    const std::string name = "C13 Zo\u00eb \u00c5ngstr", rest = "\u00f6m   87.00";
    DrillArgs s;
    s.after_close = val(R) + ref(X) + st(in_IPSPRINT, 2);
    const std::size_t warnings = lumba_test::warnings_logged();
    ASSERT_EQ(drill({{name + rest, "1,17,2.0,,mtag_base;18,,14.0,4,mtag_base", "C13"}}, s).abort, "");
    GtkWidget *window = drill_cm()->window;
    ASSERT_TRUE(lumba_test::wait_drawn(window));
    EXPECT_TRUE(lumba_test::wait_until([&] { return shown_rows().size() == 1; }));
    EXPECT_EQ(shown_rows(), std::vector<std::string>{name + " " + rest});
    EXPECT_EQ(lumba_test::warnings_since(warnings), "");
    // The print holds the same items, each where its column begins.
    const std::string printed = ghostscript_text(report_path());
    EXPECT_NE(printed.find(name + " "), std::string::npos) << printed;
    EXPECT_NE(printed.find(" " + rest), std::string::npos) << printed;
    EXPECT_EQ(printed.find('?'), std::string::npos) << printed;
    // Both items have ink where their labels are.
    const lumba_test::Snapshot picture = lumba_test::snapshot(window);
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR"); dir && *dir)
        picture.save_png(std::string(dir) + "/gdrill-cut-letter.png");
    for (const std::string &item : {name, rest}) {
        SCOPED_TRACE(item);
        GtkWidget *row = nullptr;
        GtkWidget *label = label_showing(list_view(), item.c_str(), &row);
        ASSERT_NE(label, nullptr);
        graphene_rect_t at;
        ASSERT_TRUE(gtk_widget_compute_bounds(label, window, &at));
        EXPECT_GT(dark_in(picture, static_cast<int>(at.origin.x), static_cast<int>(at.origin.y),
                          static_cast<int>(at.origin.x + at.size.width),
                          static_cast<int>(at.origin.y + at.size.height)),
                  20);
    }
}

// Routine 4: a drill Post (cm, ind, IP, IP$) that asks for its parent's Drill_Post and answers 1.
const std::string drill_poster_routine =
    standard_routines() + ".nfunc r:dposter I:0 I:0 I:0 I:0 I:0 I:4\n" + lumba_test::param(0) +
    st(in_ICINVOKE_DRILL_POST, 1) + num(1L) + "exitv\n" +
    "symtab\n__ROUTINE__ dposter 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\n"
    "IP$ 40 0 0x8014 0 4 -\n__END_ROUTINE__\n.end\n";

TEST_F(DrillTest, APostThatAsksForTheParentsDrillPostEnds)
{
    DrillArgs s;
    s.initial = "V10";
    s.drill_attachments =
        str("Post_Focus") + num(4L) + val(CM2) + num(0L) + ref(IP) + sref(IPS) + st(in_ICATTACH_FUN, 6);
    ASSERT_EQ(drill(report, s, "", drill_poster_routine).abort, "");
    GtkListView *view = list_view();
    EXPECT_EQ(abort_text([&] {
                  gdrill_row_activated_event(view, selected(), nullptr);
                  forms_rethrow_kept();
              }),
              "May only run icinvoke_drill_post in the Drill_Post function, and not in the Post function. Note that "
              "icinvoke_drill_post invokes the Drill_Post of the parent, from the Drill_Post of the child.");
}

TEST_F(DrillTest, EmptyReportShowsALabel)
{
    ASSERT_EQ(drill({{"Only a heading", "1,,,,mtag_head", "", true}}).abort, "");
    ASSERT_EQ(drill({}).abort, "");
    EXPECT_EQ(drill_cm()->type, CM_WT_WINDOW);
    GtkWidget *box = gtk_window_get_child(GTK_WINDOW(drill_cm()->window));
    GtkWidget *shown = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(gtk_widget_get_first_child(box)));
    if (GTK_IS_VIEWPORT(shown)) shown = gtk_viewport_get_child(GTK_VIEWPORT(shown));
    ASSERT_TRUE(GTK_IS_LABEL(shown));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), "No data provided to the Drill window");
}

TEST_F(DrillTest, KeysMoveBetweenRowsWithValues)
{
    std::vector<Line> lines = report;
    lines.insert(lines.begin() + 3, {"-- sub heading --", "1,,,,mtag_head", "", true});
    ASSERT_EQ(drill(lines).abort, "");
    // Rows: heading, A10, V10, sub heading, Z10.
    EXPECT_EQ(selected(), 1u);
    struct Step {
        guint keyval;
        guint row;
    } steps[] = {{GDK_KEY_End, 4},     {GDK_KEY_Up, 2},   {GDK_KEY_KP_Up, 1},   {GDK_KEY_Up, 1},     {GDK_KEY_Down, 2},
                 {GDK_KEY_KP_Down, 4}, {GDK_KEY_Down, 4}, {GDK_KEY_KP_Home, 1}, {GDK_KEY_KP_End, 4}, {GDK_KEY_Home, 1}};
    for (const Step &s : steps) {
        key(s.keyval);
        EXPECT_EQ(selected(), s.row) << gdk_keyval_name(s.keyval);
    }
    EXPECT_FALSE(callback_handle_drill_key_press(nullptr, GDK_KEY_a, 0, GdkModifierType(0), list_view()));
}

// Up onto the first row with a value brings the headings above it back into view.
TEST_F(DrillTest, UpOntoTheFirstValueShowsTheHeadings)
{
    std::vector<Line> lines;
    for (int h = 0; h < 6; ++h) lines.push_back({"Heading line " + std::to_string(h), "1,,,,mtag_head", "", true});
    for (int r = 0; r < 80; ++r)
        lines.push_back({"Line " + std::to_string(r), "1,,2.0,,mtag_base", "L" + std::to_string(r)});
    DrillArgs s;
    s.initial = "L3";
    ASSERT_EQ(drill(lines, s).abort, "");
    ASSERT_TRUE(lumba_test::wait_drawn(GTK_WIDGET(list_view())));
    GtkAdjustment *v =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(GTK_WIDGET(list_view()))));
    lumba_test::drain();
    // A little way down, less than half a page (the list laid out: it scrolls that far).
    gtk_adjustment_set_value(v, 40);
    ASSERT_EQ(gtk_adjustment_get_value(v), 40);
    lumba_test::drain();
    for (int i = 0; i < 3; ++i) key(GDK_KEY_Up);
    EXPECT_EQ(value_at(selected()), "L0");
    EXPECT_TRUE(lumba_test::wait_until([&] {
        lumba_test::drain();
        return gtk_adjustment_get_value(v) == 0;
    })) << gtk_adjustment_get_value(v);
}

// The same keys typed on the window: the window's own capture-phase controller takes them.
TEST_F(DrillTest, KeysTypedOnTheWindow)
{
    std::vector<Line> lines = report;
    lines.insert(lines.begin() + 3, {"-- sub heading --", "1,,,,mtag_head", "", true});
    ASSERT_EQ(drill(lines).abort, "");
    ASSERT_TRUE(lumba_test::wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(list_view())); }));
    const lumba_test::Xdotool user(lumba_test::gui_display());
    user.focus(lumba_test::x_window_id(drill_cm()->window));
    struct Step {
        const char *key;
        guint row;
    } steps[] = {{"End", 4}, {"Home", 1}, {"Down", 2}, {"Down", 4}, {"Up", 2}};
    for (const Step &s : steps) {
        user.key({s.key});
        EXPECT_TRUE(lumba_test::wait_until([&] { return selected() == s.row; })) << s.key << " left " << selected();
    }
}

TEST_F(DrillTest, OnlyHeadingsSelectTheLastLineAndKeysKeepIt)
{
    ASSERT_EQ(drill({{"First", "1,,,,mtag_head", "", true}, {"Second", "", "", false}, {"Third", "", "", false}}).abort,
              "");
    EXPECT_EQ(selected(), 2u);
    for (guint k : {GDK_KEY_Home, GDK_KEY_End, GDK_KEY_Up, GDK_KEY_Down}) {
        key(k);
        EXPECT_EQ(selected(), 2u) << gdk_keyval_name(k);
    }
}

}  // namespace
