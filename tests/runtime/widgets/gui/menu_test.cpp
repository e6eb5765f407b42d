// The menu screen in-process: the definition list's loader (a case per refusal, and what it
// accepts), the window IGMENU_SETUP builds (size, header with thought of the day and logo, grid,
// footer, the soft-key bar) and its redraw as pixels show it, and the intrinsics that rebuild it.
// Navigation, and the launch with the forms engine's own routine runs, have files of their own.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmatrix.h"
#include "gmenu.h"
#include "gmisc.h"
#include "gsoftkeys.h"
#include "gui_env.h"
#include "ilist.h"
#include "menu_fixture.h"

using namespace menu_test;

// ---- The definition list ------------------------------------------------------------------------------

TEST_F(MenuTest, EveryRuleOfTheListStopsTheRunWithItsMessage)
{
    // top1 and top2 are valid first-level items, and they are reused as prefixes so the later
    // cases get past the first-entry rule and reach the parent checks. Each Item is listed in this
    // order: keystroke, type, row, description, colour, program, short cut.
    const Item top1 = {"1", "2", "1", "One", "A", "", ""};
    const Item top2 = {"2", "2", "2", "Two", "A", "", ""};
    // This is one character more than the 63-character description that
    // LongestDescriptionWithMarkupCharactersCanBeSelected loads, so it is the shortest description
    // the loader refuses.
    const std::string long_text(64, 'd');
    // Each case pairs a list that breaks exactly one rule with the whole abort text. The messages
    // are compared in full, so a change to any wording fails here.
    struct Case {
        std::vector<Item> items;
        std::string message;
    } cases[] = {
        {{{"1", "2", "x", "D", "A", "", ""}}, "Menu row number x not numeric"},
        {{{"1", "2", "21", "D", "A", "", ""}}, "Menu row number out of range 21"},
        {{{"", "2", "1", "D", "A", "", ""}}, "Menu keystroke must not be empty"},
        {{{"3.x", "1", "1", "D", "A", "", ""}}, "Menu keystroke 3.x not numeric"},
        {{{"1.2.3", "3", "1", "D", "A", "", ""}}, "Invalid Menu-Label Keystroke Value 1.2.3 encountered"},
        {{{"4.2.1.1", "1", "1", "D", "A", "", ""}}, "Invalid Menu Keystroke Value 4.2.1.1 encountered"},
        {{{"4.2.1", "2", "1", "D", "A", "", ""}}, "Invalid Sub-Menu Keystroke Value 4.2.1 encountered"},
        {{{"1", "4", "1", "D", "A", "", ""}}, "Invalid Menu Type 4 encountered"},
        {{{"21", "1", "1", "D", "A", "", ""}}, "Menu key one out of range 21"},
        {{{"1.21", "3", "1", "D", "A", "", ""}}, "Menu key two out of range 1.21"},
        {{{"22", "2", "1", "D", "A", "", ""}}, "Menu key three out of range 22"},
        {{{"1", "2", "1", long_text, "A", "", ""}}, "Menu description too long"},
        {{{"1", "2", "1", "D", std::string(26, 'A'), "", ""}}, "Menu colour too long"},
        {{{"1", "2", "1", "D", "A", "0712345678", ""}}, "Menu program too long"},
        {{{"1", "2", "1", "D", "A", "", "abcdefghij"}}, "Menu shortcut too long (10>9:|abcdefghij|)"},
        {{{"1", "2", "1", "D", "AB", "", ""}}, "Invalid menu colour 'AB'"},
        {{{"1", "2", "1", "D", "b", "", ""}}, "Menu colour 'b' invalid"},
        {{{"1.1", "2", "1", "D", "A", "", ""}},
         "First entry in file after the heading must be a first level menu item"},
        {{top1, {"2.1", "1", "4", "D", "A", "", ""}}, "Second level menu 2.0.1, position 4 has no parent"},
        {{top1, top2, {"2.1.1", "1", "5", "D", "A", "", ""}},
         "Expecting first second level menu item while attempting to add menu 2.1.1, position 5"},
        {{top1, top2, {"2.1", "1", "3", "D", "A", "", ""}, {"2.3.1", "1", "6", "D", "A", "", ""}},
         "Third level menu 2.3.1, position 6 has no parent"},
    };
    // Each case gets a fresh zeroed store. The store is deleted even though the load stopped
    // partway, so no item built before the abort carries into the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        menu_data v{};
        IList_t *l = list(c.items);
        // abort_text runs the call and returns the message the run stopped with. The loader never
        // returns normally in these cases.
        EXPECT_EQ(lumba_test::abort_text([&] { gmenu_fill_data_store(l, &v); }), c.message);
        gmenu_delete_data_store(&v);
    }
    // Fifteen elements: two items and a third whose row is empty.
    std::vector<Item> fifteen = {top1, top2, {"3"}};
    // The fourth Item gives only a keystroke, so its row, and every field after it, is empty.
    menu_data v{};
    IList_t *l = list(fifteen);
    // The two blanks in the expected text are the empty row value, placed between "number" and
    // "not".
    EXPECT_EQ(lumba_test::abort_text([&] { gmenu_fill_data_store(l, &v); }), "Menu row number  not numeric");
    gmenu_delete_data_store(&v);
}

TEST_F(MenuTest, ListBuildsTheTree)
{
    // The background number is appended to each item's style. With colour A and background 3 the
    // style is "MenuAM3", and the same rule gives "MenuBM3" for Orders below.
    menu_bg_no = 3;
    menu_data v{};
    gmenu_fill_data_store(list(tree), &v);
    // The root chain holds the list's first-level entries, and each item's children hang from its
    // children pointer.
    EXPECT_EQ(paths(v.root), (std::vector<std::string>{"0.0.1", "0.0.2", "0.0.3", "0.0.4"}));
    const menu_item *sales = v.root, *three = v.root->next->next;
    EXPECT_EQ(paths(sales->children), (std::vector<std::string>{"1.0.1", "1.0.2"}));
    EXPECT_EQ(paths(sales->children->next->children), std::vector<std::string>{"1.2.1"});
    EXPECT_EQ(paths(three->children), std::vector<std::string>{"3.0.0"}) << "type 1 with one component: a line";
    EXPECT_STREQ(three->key, "3a") << "3a reads as 3";
    // A row of 0 is accepted for a first-level item, although the row check refuses 21.
    EXPECT_EQ(v.root->next->next->next->row, 0) << "row 0 loads";
    const menu_item *orders = sales->children;
    // Descriptions are stored already escaped for Pango markup: "&", "<" and ">" become entities
    // here, and "/" becomes "&#47;" in Day/night below.
    EXPECT_STREQ(orders->description, "Orders &amp; &lt;more&gt;");
    EXPECT_STREQ(orders->style, "MenuBM3");
    EXPECT_STREQ(orders->program, "07ord");
    EXPECT_STREQ(orders->short_cut, "ord");
    EXPECT_EQ(orders->parent, sales);
    EXPECT_STREQ(sales->children->next->children->description, "Day&#47;night");
    gmenu_delete_data_store(&v);
    // A key path of fifteen characters is kept whole.
    gmenu_fill_data_store(list({{"0001", "2", "1", "D", "A", "", ""},
                                {"0001.0002", "2", "2", "D", "A", "", ""},
                                {"0001.0002.0003", "1", "3", "D", "A", "07p", ""}}),
                          &v);
    // The key is stored as written, leading zeros included, not rebuilt from its numeric
    // components.
    EXPECT_STREQ(v.root->children->children->key, "0001.0002.0003");
    gmenu_delete_data_store(&v);
    // Deleting the store clears the root pointer, so the same menu_data can be filled again or
    // deleted twice.
    EXPECT_EQ(v.root, nullptr);
}

// The results show that a count reading as zero falls back to ButtonNormal. That covers "0", " 00"
// and non-numeric "abc". An empty count and "7" keep the group style.
TEST_F(MenuTest, ButtonsTakeTheirGroupStyleUnlessTheCountReadsZero)
{
    struct Case {
        const char *count, *style;
    } cases[] = {{"0", "ButtonNormal"},
                 {"abc", "ButtonNormal"},
                 {"", "IncomingMenuButtonIssue"},
                 {"7", "IncomingMenuButtonIssue"},
                 {" 00", "ButtonNormal"}};
    for (const Case &c : cases) {
        menu_button b{};
        // The call copies the program, the count and the chosen style into b, and the loop frees
        // all three afterwards with g_free.
        gmenu_get_button_param(&b, "07inc", c.count, "IncomingMenuButtonIssue", 2);
        EXPECT_STREQ(b.style, c.style) << c.count;
        EXPECT_STREQ(b.count, c.count);
        g_free(b.program);
        g_free(b.count);
        g_free(b.style);
    }
}

// ---- The window ---------------------------------------------------------------------------------------------

TEST_F(MenuTest, SetupBuildsTheWindowAsTheFirstCM)
{
    // menu() builds the standard menu through IGMENU_SETUP, with the tree list and a background of
    // 3, as the cell style MenuAM3 shows.
    menu_data *v = menu();
    ASSERT_NE(v, nullptr);
    ControlMatrix_t *cm = cm_of(CM);
    // The menu must be the run's first control matrix. The last check in this test shows that a
    // second setup is refused.
    EXPECT_EQ(cm, global_data->first_cm);
    EXPECT_EQ(cm->type, CM_WT_MENU);
    EXPECT_EQ(cm->window, window());
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window())), "*** OSKA Application Manager ***");
    int w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(window()), &w, &h);
    EXPECT_EQ(w, 939);  // the launch area of 1010 x 630
    EXPECT_EQ(h, 630);
    // The menu code is published on the run's global data.
    EXPECT_STREQ(global_data->menu_code, "ABCDEF");
    EXPECT_STREQ(gtk_widget_get_name(cm->child_container), "cm_container");
    EXPECT_STREQ(gtk_widget_get_name(cm->extra_widget), "cm_content");
    // The content box holds exactly four children, in order: header, grid, footer and soft-key
    // bar.
    std::vector<GtkWidget *> parts;
    for (GtkWidget *c = gtk_widget_get_first_child(cm->extra_widget); c; c = gtk_widget_get_next_sibling(c))
        parts.push_back(c);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], v->header);
    EXPECT_EQ(parts[1], v->grid);
    EXPECT_EQ(parts[2], v->footer);
    EXPECT_STREQ(gtk_widget_get_name(v->footer), "footer_gmenu_setup");
    EXPECT_STREQ(gtk_widget_get_name(parts[3]), "functionkeys");
    EXPECT_EQ(GFindSoftkeys(window())->keyset, &fka);
    // A button in slot 12 means the bar was built with every key from slot 0 to slot 12.
    EXPECT_NE(GFindSoftkeys(window())->slots[12].button, nullptr) << "all thirteen keys";
    // Enter in the window activates the short-cut entry as the default widget.
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window())), v->short_cut);
    EXPECT_TRUE(gtk_widget_has_css_class(v->short_cut, "gmenu"));
    // The buttons: Project View, then three Incoming and three Tarvel counts.
    const char *styles[] = {"ProjViewMenuTitleM",   "IncomingMenuButtonProblem", "ButtonNormal",
                            "IncomingMenuButtonOk", "TarvelMenuButtonProblem",   "ButtonNormal",
                            "TarvelMenuButtonOk"};
    // Button 0 is Project View. Buttons 1–3 and 4–6 take the Incoming and Tarvel styles, which
    // gmenu_get_button_param picks from each count.
    for (int i = 0; i < GMENU_BUTTONS; ++i) EXPECT_STREQ(gtk_widget_get_name(v->buttons[i].button), styles[i]);
    // The count is the markup of the button's child label, not the button's own label.
    auto count_markup = [&](int i) {
        return std::string(gtk_label_get_label(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(v->buttons[i].button)))));
    };
    // Counts are padded to three characters in monospace: 1 shows as "  1", 1234 fills four
    // characters, and nine characters is the widest shown.
    EXPECT_EQ(count_markup(1), "<tt>  1</tt>");
    EXPECT_EQ(count_markup(4), "<tt>1234</tt>");
    EXPECT_EQ(count_markup(6), "<tt>123456789</tt>") << "nine characters at most";
    // The grid: top-level items in column 0, nothing selected, arrows for sub-menus only.
    EXPECT_EQ(cell_text(0, 1), "<tt>  1.</tt> Sales");
    EXPECT_EQ(cell_text(0, 2), "<tt>  2.</tt> Stock");
    // A row with no item shows a single blank, not an empty label.
    EXPECT_EQ(cell_text(0, 3), " ");
    EXPECT_STREQ(gtk_widget_get_name(v->cells[0][0].box), "MenuAM3");
    EXPECT_TRUE(gtk_widget_get_visible(v->cells[0][0].arrow));
    EXPECT_FALSE(gtk_widget_get_visible(v->cells[0][1].arrow)) << "an item with a program";
    // Before any selection the second column holds no items, so its first cell has no arrow
    // widget.
    EXPECT_EQ(v->cells[1][0].arrow, nullptr);
    EXPECT_EQ(entry_text(), "");
    // Three blanks stand in for the short cut while none has been typed.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(v->short_cut_label)), "   ");
    // Another menu, or a menu after another window: refused.
    EXPECT_EQ(form(setup(list(tree))).abort, "The menu must be built before any other window");
}

TEST_F(MenuTest, WindowSizeFollowsTheApplicationArea)
{
    struct Case {
        int area_w, area_h, w, h;
    } cases[] = {{1010, 630, 939, 630}, {800, 600, 800, 536}, {1280, 1024, 1014, 680}};
    for (const Case &c : cases) {
        // Traced through the table: an area of 800 x 600 gives 800 x 536, and 1280 x 1024 is held
        // to 1014 x 680.
        const MenuSize s = gmenu_window_size(c.area_w, c.area_h);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
    }
    // Setup reads the area from the global data, so the size must be set before menu() builds the
    // window.
    global_data->oae_app_width = 800;
    global_data->oae_app_height = 600;
    menu();
    int w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(window()), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 536);
}

TEST_F(MenuTest, ThoughtOfTheDayOnRequestAndByLength)
{
    menu_data *v = menu();
    // The thought starts as a plain label filled at build time.
    ASSERT_TRUE(GTK_IS_LABEL(v->thought_widget));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v->thought_widget)), "Thought of the day\n");
    // The hour of the last thought is kept so a later redraw can tell when it is stale.
    EXPECT_EQ(v->thought_hour, gmenu_get_time());
    struct Case {
        const char *request;
        bool scrolled;
        const char *text;
    } cases[] = {{"@5", false, "a\nb\nc\nd\ne\n"}, {"@6", true, "one\ntwo\nthree\nfour\nfive\nsix\n"}};
    for (const Case &c : cases) {
        // A leading "@" switches the entry from key-path mode to thought mode, in which no key is
        // taken as navigation.
        type_text(c.request);
        EXPECT_EQ(entry_text(), c.request) << "the at sign passes every key";
        EXPECT_EQ(v->entry_mode, GMENU_MODE_THOUGHT);
        // Enter runs the request, then empties the entry and returns it to key-path mode.
        enter();
        EXPECT_EQ(entry_text(), "");
        EXPECT_EQ(v->entry_mode, GMENU_MODE_PATH);
        // The new thought widget is placed in thought_box, whether it is a label or a scrolled
        // window.
        GtkWidget *label = v->thought_widget;
        EXPECT_EQ(gtk_widget_get_parent(label), v->thought_box);
        EXPECT_EQ(GTK_IS_SCROLLED_WINDOW(label), c.scrolled);
        if (c.scrolled) label = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(label));
        // A scrolled window may wrap a label in a viewport, so the viewport is unwrapped before
        // the label is read.
        if (GTK_IS_VIEWPORT(label)) label = gtk_viewport_get_child(GTK_VIEWPORT(label));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), c.text);
        int children = 0;
        for (GtkWidget *w = gtk_widget_get_first_child(v->thought_box); w; w = gtk_widget_get_next_sibling(w))
            ++children;
        EXPECT_EQ(children, 1) << "the new thought replaces the old";
    }
}

// The thought program starts with every signal at its default and none blocked, even though the
// run ignores SIGPIPE and keeps SIGWINCH as its own parent left it (here ignored): the program
// shows what /proc tells of its own signals.
TEST_F(MenuTest, TheThoughtProgramStartsWithDefaultSignals)
{
    menu_data *v = menu();
    // Both signals are set to ignored, and their previous handlers are saved so they can be put
    // back after the request.
    struct sigaction ignore {
    }, pipe_before{}, winch_before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_before);
    sigaction(SIGWINCH, &ignore, &winch_before);
    type_text("@9");
    enter();
    // The saved dispositions are restored at once, so later tests see the process as it was.
    sigaction(SIGPIPE, &pipe_before, nullptr);
    sigaction(SIGWINCH, &winch_before, nullptr);
    ASSERT_TRUE(GTK_IS_LABEL(v->thought_widget));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v->thought_widget)),
                 "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(MenuTest, LogoPathAndSize)
{
    // A real picture file is needed because gmenu_get_logo refuses names that do not exist.
    // convert makes a 350 x 100 PNG in one colour.
    const std::string big = "/tmp/menu-logo-350x100.png";
    ASSERT_EQ(std::system(("convert -size 350x100 xc:'#ff8000' " + big).c_str()), 0);
    const std::string fallback = PPATH_ROOT "/graphics/oska_menu_logo.png";
    // A name that exists is returned unchanged, and anything refused falls back to the installed
    // default logo.
    EXPECT_EQ(gmenu_get_logo("site", big.c_str()), big);
    EXPECT_EQ(gmenu_get_logo("site", (big + " trailing words").c_str()), big) << "cut at white space";
    EXPECT_EQ(gmenu_get_logo("site", "abc"), fallback) << "shorter than 4";
    EXPECT_EQ(gmenu_get_logo("site", "/no/such/logo.png"), fallback);
    EXPECT_EQ(gmenu_get_logo("site", "logo.png"), fallback) << "looked up under the site data directory";
    EXPECT_EQ(gmenu_get_logo("site", ("/" + std::string(300, 'a')).c_str()), fallback) << "too long a name";
    struct Case {
        int w, h, shown_w, shown_h;
    } cases[] = {{350, 100, 175, 50}, {100, 200, 25, 50}, {100, 40, 100, 40}};
    for (const Case &c : cases) {
        int w = c.w, h = c.h;
        gmenu_logo_size(&w, &h);
        EXPECT_EQ(w, c.shown_w);
        EXPECT_EQ(h, c.shown_h);
    }
    // This setup passes background "3" and the big picture as the logo.
    ASSERT_EQ(form(setup(list(tree), "3", big)).abort, "");
    // The logo is the last child of the header's first row.
    GtkWidget *logo = gtk_widget_get_last_child(gtk_widget_get_first_child(gmenu_data(gmenu_cm())->header));
    ASSERT_TRUE(GTK_IS_PICTURE(logo));
    int w = 0, h = 0;
    gtk_widget_get_size_request(logo, &w, &h);
    EXPECT_EQ(w, 175);
    EXPECT_EQ(h, 50);
    // CONTAIN scales the picture into the 175 x 50 request without cropping.
    EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(logo)), GTK_CONTENT_FIT_CONTAIN);
    // The picture lives in /tmp, so it is removed by hand.
    std::remove(big.c_str());
}

TEST_F(MenuTest, RedrawShowsTheSelectedPathInPixels)
{
    menu_data *v = menu();
    // The window must be drawn once before pixels can be read from it.
    ASSERT_TRUE(lumba_test::wait_drawn(window()));
    // A key path returns 0 here, while the short cuts in later tests return 1.
    EXPECT_EQ(gmenu_display_short_cut("1.2", global_data), 0);
    EXPECT_EQ(entry_text(), "1.2");
    // The selected path is shown in bold, with its description in italic. Choosing 1.2 shows
    // Sales's children in column 1 and Reports's children in column 2.
    EXPECT_EQ(cell_text(0, 1), "<b><tt>  1.</tt><i> Sales</i></b>");
    EXPECT_EQ(cell_text(1, 3), "<b><tt>  2.</tt><i> Reports</i></b>");
    EXPECT_EQ(cell_text(1, 2), "<tt>  1.</tt> Orders &amp; &lt;more&gt;");
    EXPECT_EQ(cell_text(2, 4), "<tt>  1.</tt> Day&#47;night");
    // A MenuCM3 cell is painted in its style's colour, as are the empty cells after it.
    ASSERT_TRUE(lumba_test::wait_until([&] {
        lumba_test::Snapshot s = lumba_test::snapshot(v->cells[1][2].box);
        return !s.empty() && s.count({0x80, 0xff, 0x00, 0xff}, 8) > 0;
    }));
    EXPECT_GT(lumba_test::snapshot(v->cells[2][3].box).count({0x00, 0x80, 0x80, 0xff}, 8), 0) << "MenuDM3";
    // cells[2][19] is row 20, the last row of the third column, which holds no item.
    lumba_test::Snapshot empty = lumba_test::snapshot(v->cells[2][19].box);
    EXPECT_GT(empty.count({0x80, 0xff, 0x00, 0xff}, 8), 0) << "MenuCM3, the style of the last item drawn";
    // The selected item's bold italic text carries more ink than the same text plain.
    GtkWidget *plain = gtk_label_new(nullptr), *bold = gtk_label_new(nullptr);
    oska_label_set_markup(plain, "<tt>  2.</tt> Reports");
    oska_label_set_markup(bold, cell_text(1, 3).c_str());
    GtkWidget *probe = gtk_window_new(), *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), plain);
    gtk_box_append(GTK_BOX(box), bold);
    gtk_window_set_child(GTK_WINDOW(probe), box);
    gtk_window_present(GTK_WINDOW(probe));
    ASSERT_TRUE(lumba_test::wait_drawn(bold));
    // A bold glyph covers more pixels than a plain one, so the bold label has more dark pixels.
    EXPECT_GT(lumba_test::snapshot(bold).dark_pixels(), lumba_test::snapshot(plain).dark_pixels());
    gtk_window_destroy(GTK_WINDOW(probe));
}

TEST_F(MenuTest, LongestDescriptionWithMarkupCharactersCanBeSelected)
{
    // With 61 x's, "&<" makes 63 characters, the longest description the loader accepts. Escaping
    // turns the last two into "&amp;&lt;", so the stored text is 70 bytes.
    const std::string description = std::string(61, 'x') + "&<";
    ASSERT_EQ(description.size(), 63u);
    ASSERT_EQ(form(setup(list({{"1", "2", "1", description, "A", "07long", "lg"}}))).abort, "");
    EXPECT_EQ(gmenu_display_short_cut("lg", global_data), 1);
    menu_data *v = gmenu_data(gmenu_cm());
    const std::string markup = cell_text(0, 1);
    EXPECT_EQ(markup, "<b><tt>  1.</tt><i> " + std::string(61, 'x') + "&amp;&lt;</i></b>");
    // The bold and italic wrapping must still parse after escaping, so no entity was cut at the
    // length limit.
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr));
    // The selected description is kept in its escaped form.
    EXPECT_STREQ(v->selected_description, (std::string(61, 'x') + "&amp;&lt;").c_str());
    EXPECT_STREQ(v->selected_program, "07long");
}

TEST_F(MenuTest, ALongDescriptionEndsInAnEllipsisInsideTheWindow)
{
    // On a screen of 1024 the window keeps its default width: the logo, the version and the last
    // function key stay in it.
    record.oae_app_width = 1024;
    // On a 1024 x 768 area the default width comes out as 1014, the same cap a 1280 x 1024 area
    // gave above.
    record.oae_app_height = 768;
    const std::string description = "Monthly statement of all open items by customer, region, agents";
    ASSERT_EQ(description.size(), 63u);
    ASSERT_EQ(form(setup(list({{"1", "2", "1", description, "A", "07long", "lg"},
                               {"2", "2", "2", description, "A", "07long2", "lh"}})))
                  .abort,
              "");
    EXPECT_EQ(gmenu_display_short_cut("lg", global_data), 1) << "the selected item: bold and italic";
    menu_data *v = gmenu_data(gmenu_cm());
    gtk_window_present(GTK_WINDOW(window()));
    // drawn presents the window and returns a snapshot once it has been painted.
    const lumba_test::Snapshot picture = drawn(window());
    int default_width = 0, default_height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window()), &default_width, &default_height);
    const int width = gtk_widget_get_width(window());
    EXPECT_EQ(width, default_width);
    EXPECT_EQ(default_width, 1014);
    GtkWidget *row_one = gtk_widget_get_first_child(v->header);
    GtkWidget *row_two = gtk_widget_get_next_sibling(row_one);
    struct Part {
        const char *what;
        GtkWidget *widget;
    } parts[] = {{"logo", gtk_widget_get_last_child(row_one)},
                 {"version", gtk_widget_get_last_child(row_two)},
                 {"F12", GFindSoftkeys(window())->slots[12].button}};
    for (const Part &p : parts) {
        graphene_rect_t r{};
        // Bounds are taken in window coordinates, so a right edge past the width means the part
        // was pushed out of the window.
        ASSERT_TRUE(gtk_widget_compute_bounds(p.widget, window(), &r)) << p.what;
        EXPECT_GT(r.size.width, 0) << p.what;
        EXPECT_LE(r.origin.x + r.size.width, width) << p.what << " inside the window";
    }
    PangoLayout *layout = gtk_label_get_layout(GTK_LABEL(v->cells[0][0].label));
    // The long description is ellipsized inside its cell instead of widening the grid.
    EXPECT_TRUE(pango_layout_is_ellipsized(layout)) << "the cell cut its text";
    // Set LUMBA_SNAPSHOT_DIR to keep the picture for inspection.
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR")) picture.save_png(std::string(dir) + "/menu_long.png");
}

// ---- Rebuilding intrinsics -------------------------------------------------------------------------------

TEST_F(MenuTest, ResetSetButtonsShortCutsAndRefresh)
{
    // The reset replaces the tree, the title and the buttons, and the grid is rebuilt as a new
    // widget.
    menu_data *v = menu();
    GtkWidget *old_grid = v->grid;
    const std::string menu_cm = number(gmenu_cm());  // a later program's own variables start at 0
    const std::string reset = menu_cm + str("New title") + str("site") + str("") +
                              number(list({{"5", "2", "1", "Five", "C", "07five", "fv"}})) + str("07inc") +
                              str("07790m") + str("07tar") + str("0") + str("2") + str("3") + str("4") + str("5") +
                              str("6") + str("x") + st(in_IGMENU_RESET, 15);
    // The six counts go to buttons 1 to 6 in order, so buttons[2] gets "0". Set-buttons changes
    // counts only: buttons[2] keeps the Issue style that the reset gave for its count of "2", and
    // buttons[1] stays ButtonNormal from the reset's "0".
    const std::string buttons =
        menu_cm + str("9") + str("0") + str("8") + str("7") + str("6") + str("5") + st(in_IGMENU_SET_BUTTONS, 7);
    // A value of 1 turns short cuts on, and the short-cut label shows the matched short cut
    // instead of blanks.
    const std::string shortcuts = menu_cm + num(1) + st(in_IGMENU_SET_SHORTCUT, 2);
    // All four calls run in one program, in order, against the menu's own control matrix.
    ASSERT_EQ(form(reset + buttons + shortcuts + st(in_IGMENU_REFRESH, 0)).abort, "");
    EXPECT_NE(v->grid, old_grid);
    ControlMatrix_t *cm = gmenu_cm();
    EXPECT_STREQ(v->code, "ABCDEFGH") << "the code stays";
    EXPECT_STREQ(v->title, "New title");
    EXPECT_EQ(cell_text(0, 1), "<tt>  5.</tt> Five");
    EXPECT_STREQ(v->root->style, "MenuCM0") << "a background that is no number reads 0";
    EXPECT_STREQ(gtk_widget_get_name(v->footer), "footer_set_buttons");
    EXPECT_STREQ(v->buttons[2].count, "0");
    EXPECT_STREQ(v->buttons[1].style, "ButtonNormal") << "the styles stay as the reset left them";
    EXPECT_STREQ(v->buttons[2].style, "IncomingMenuButtonIssue");
    GtkWidget *content = cm->extra_widget;
    // After the rebuild the content keeps the header first and the soft-key bar last.
    EXPECT_EQ(gtk_widget_get_first_child(content), v->header);
    EXPECT_STREQ(gtk_widget_get_name(gtk_widget_get_last_child(content)), "functionkeys");
    EXPECT_EQ(v->show_short_cuts, 1);
    EXPECT_EQ(cm->menu_refresh_due, 1);
    // The default widget is set again on the rebuilt window, so Enter still reaches the short-cut
    // entry.
    EXPECT_EQ(gtk_window_get_default_widget(cm_real_window(cm)), v->short_cut);
    EXPECT_EQ(gmenu_display_short_cut("fv", global_data), 1);
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(v->short_cut_label)), "fv") << "short cuts shown";
    // On anything but the menu.
    struct Case {
        // A control matrix of 0 is not a menu, so each intrinsic refuses before reading its other
        // arguments.
        std::string call, message;
    } cases[] = {
        {num(0L) + str("t") + str("s") + str("l") + num(0L) + str("a") + str("b") + str("c") + str("1") + str("2") +
             str("3") + str("4") + str("5") + str("6") + str("0") + st(in_IGMENU_RESET, 15),
         "May only use igmenu_reset on a Menu"},
        {num(0L) + str("1") + str("2") + str("3") + str("4") + str("5") + str("6") + st(in_IGMENU_SET_BUTTONS, 7),
         "May only use igmenu_set_buttons on a Menu"},
        {num(0L) + num(1) + st(in_IGMENU_SET_SHORTCUT, 2), "May only use igmenu_set_shortcut on a Menu"},
        {num(0L) + sref(TS) + st(in_IGMENU_GET, 2), "May only use igmenu_get on a Menu"},
    };
    for (const Case &c : cases) EXPECT_EQ(form(c.call).abort, c.message);
}
