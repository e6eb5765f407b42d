// Navigating the menu in-process: the selection entry's keys by direct calls with key values,
// selection by path and short cut, Enter, clicks, footer buttons and the launch (the forms engine's
// routine runs watched through the table of calls the widgets make into it), and a form that
// borrows the menu's window.
#include <string>
#include <vector>

#include "ccallback.h"
#include "cevents.h"
#include "dialog_script.h"
#include "gmenu.h"
#include "gmisc.h"
#include "gsoftkeys.h"
#include "gui_env.h"
#include "menu_fixture.h"

using namespace menu_test;

TEST_F(MenuTest, EntryKeysInTheThreeModes)
{
    menu();
    struct Case {
        const char *keys;
        const char *entry;
    } cases[] = {
        {"12345678901", "1234567890"},  // an eleventh digit is dropped (no item 12... is opened)
        {"Q", ""},                      // a first capital is dropped
        {"qQ", "qq"},                   // after a lower-case first letter, capitals are added in lower case
        {"abcdefghijk", "abcdefghij"},  // an eleventh letter is dropped
        {"abcdefghijQ", "abcdefghij"},
        {"1a*+", "1"},     // letters and operators after a digit are dropped
        {"1 ", "1 "},      // space reaches the entry
        {"@Q.1", "@Q.1"},  // after the at sign every key reaches the entry
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        gtk_editable_set_text(GTK_EDITABLE(gmenu_data(gmenu_cm())->short_cut), "");
        type_text(c.keys);
        EXPECT_EQ(entry_text(), c.entry);
    }
    // In thought mode the function keys and Escape pass as well.
    EXPECT_FALSE(type(GDK_KEY_Escape));
    EXPECT_FALSE(type(GDK_KEY_F1));
    EXPECT_TRUE(asked().empty());
    // Backspace passes in every mode; in path mode Tab and arrows are dropped, F5 passed.
    gtk_editable_set_text(GTK_EDITABLE(gmenu_data(gmenu_cm())->short_cut), "");
    type_text("1");
    EXPECT_FALSE(type(GDK_KEY_BackSpace));
    EXPECT_TRUE(type(GDK_KEY_Tab));
    EXPECT_TRUE(type(GDK_KEY_Left));
    EXPECT_FALSE(type(GDK_KEY_F5));
    EXPECT_FALSE(type(GDK_KEY_Return));
}

TEST_F(MenuTest, DotOpensASubMenuAndClears)
{
    menu_data *v = menu();
    type_text("1.");
    EXPECT_EQ(entry_text(), "1.");
    EXPECT_EQ(cell_text(1, 2), "<tt>  1.</tt> Orders &amp; &lt;more&gt;") << "column 1 opened";
    type_text("2.");
    EXPECT_EQ(entry_text(), "1.2.");
    EXPECT_EQ(cell_text(2, 4), "<tt>  1.</tt> Day&#47;night");
    type_text(".");  // after a dot: clears
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(cell_text(1, 2), " ");
    EXPECT_EQ(v->root->selected, 0);
    type_text(".");  // on an empty entry: clears
    EXPECT_EQ(entry_text(), "");
    // A dot after a path naming an item with a program: the item is chosen and the dot appended.
    type_text("2.");
    EXPECT_EQ(entry_text(), "2.");
    EXPECT_STREQ(v->selected_program, "07stock");
    // In short-cut mode a dot always clears.
    gtk_editable_set_text(GTK_EDITABLE(v->short_cut), "");
    type_text("st.");
    EXPECT_EQ(entry_text(), "");
    // Typing 9 and a dot with no top-level 9: the message, and the entry stays empty.
    lumba_test::DialogScript script({0});
    type_text("9.");
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, "Invalid menu selection");
    EXPECT_EQ(script.asked()[0].style, "error");
    EXPECT_EQ(entry_text(), "");
}

TEST_F(MenuTest, FunctionKeysAndEscapeRunTheMenusRoutines)
{
    menu();
    struct Case {
        guint keyval;
        std::string run;
    } cases[] = {
        {GDK_KEY_F1, "invoke 51 index=0 must=1 program="},  {GDK_KEY_F2, "invoke 52 index=0 must=1 program="},
        {GDK_KEY_F3, "invoke 53 index=0 must=1 program="},  {GDK_KEY_F8, "invoke 58 index=0 must=1 program="},
        {GDK_KEY_F12, "invoke 62 index=0 must=0 program="}, {GDK_KEY_Escape, "escape block=1"},
    };
    for (const Case &c : cases) {
        asked().clear();
        EXPECT_TRUE(type(c.keyval));
        EXPECT_EQ(asked(), std::vector<std::string>{c.run});
    }
    asked().clear();
    EXPECT_FALSE(type(GDK_KEY_F5)) << "F5 does nothing here";
    EXPECT_TRUE(asked().empty());
}

TEST_F(MenuTest, SelectionByPathShortCutAndBadPath)
{
    menu_data *v = menu();
    GlobalData_t *gd = global_data;
    EXPECT_EQ(gmenu_display_short_cut("1.1", gd), 1);
    EXPECT_STREQ(v->selected_program, "07ord");
    EXPECT_STREQ(v->selected_key, "1.1");
    EXPECT_STREQ(v->selected_short_cut, "ord");
    EXPECT_EQ(gmenu_display_short_cut("day", gd), 1) << "by short cut";
    EXPECT_STREQ(v->selected_program, "07day");
    EXPECT_EQ(entry_text(), "1.2.1");
    EXPECT_EQ(v->root->selected, 1) << "its ancestors marked";
    EXPECT_EQ(gmenu_display_short_cut("line", gd), 1) << "the unnumbered line, by short cut only";
    EXPECT_EQ(gmenu_display_short_cut("nothing", gd), 0) << "no message for an unknown short cut";
    EXPECT_EQ(gmenu_display_short_cut("", gd), 0);
    lumba_test::DialogScript script({0, 0});
    EXPECT_EQ(gmenu_display_short_cut("9", gd), 0);
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(gmenu_display_short_cut("1.9", gd), 0);
    EXPECT_EQ(entry_text(), "1") << "the valid part";
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_EQ(script.asked()[1].text, "Invalid menu selection");
    EXPECT_EQ(gmenu_display_short_cut("4", gd), 0) << "the row-0 sub-menu is reached by its path";
    EXPECT_EQ(entry_text(), "4");
    EXPECT_EQ(gmenu_clear_selected(gd), 1);
    EXPECT_EQ(v->root->next->next->next->selected, 0);
}

TEST_F(MenuTest, EnterLaunchesThroughThePostFocusRoutine)
{
    menu_data *v = menu();
    install_program("07ord");
    // The path of an existing program: the menu's Post_Focus routine at index 0 runs, IGMENU_GET
    // giving it the program.
    type_text("1.1");
    enter();
    EXPECT_EQ(asked(), std::vector<std::string>{"invoke 1 index=0 must=1 program=07ord"});
    EXPECT_EQ(entry_text(), "1.1");
    ASSERT_EQ(form(number(gmenu_cm()) + sref(TS) + st(in_IGMENU_GET, 2) + sfn(in_IGMENU_KEY, 0) + sset(IPS)).abort, "");
    EXPECT_EQ(text(TS, 5), "07ord");
    EXPECT_EQ(text(IPS), "1") << "the entry as the last key found it (\"1.\"), less its trailing dot";
    // Its short cut: the entry shows the path first.
    asked().clear();
    gtk_editable_set_text(GTK_EDITABLE(v->short_cut), "");
    type_text("ord");
    enter();
    EXPECT_EQ(asked(), std::vector<std::string>{"invoke 1 index=0 must=1 program=07ord"});
    EXPECT_EQ(entry_text(), "1.1");
    EXPECT_EQ(v->entry_mode, GMENU_MODE_PATH);
    // A program whose file is missing, and the Project View program's own message.
    asked().clear();
    lumba_test::DialogScript script({0, 0, 0});
    gtk_editable_set_text(GTK_EDITABLE(v->short_cut), "");
    type_text("2");
    enter();
    g_strlcpy(v->selected_program, "07790m  ", sizeof v->selected_program);
    gmenu_finish(nullptr, v, v->short_cut, global_data);
    // A bad path: the message, the entry keeps the valid part and a dot.
    gtk_editable_set_text(GTK_EDITABLE(v->short_cut), "");
    type_text("1.9");
    enter();
    EXPECT_EQ(entry_text(), "1.");
    EXPECT_TRUE(asked().empty());
    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_EQ(script.asked()[0].text, "This will be the 07stock program");
    EXPECT_EQ(script.asked()[0].style, "info");
    EXPECT_EQ(script.asked()[1].text, "This will be the Project View program");
    EXPECT_EQ(script.asked()[2].text, "Invalid menu selection");
    // A busy search lock drops the Enter.
    global_data->menu_search_lock = 1;
    gtk_editable_set_text(GTK_EDITABLE(v->short_cut), "1.1");
    enter();
    global_data->menu_search_lock = 0;
    EXPECT_TRUE(asked().empty());
}

TEST_F(MenuTest, ClicksOnCellsAndFooterButtons)
{
    menu_data *v = menu();
    install_program("07stock");
    install_program("07790m");
    auto click = [](GtkWidget *w, const char *gesture) {
        g_signal_emit_by_name(oska_widget_get_controller(w, gesture), "pressed", 1, 5.0, 5.0);
        forms_rethrow_kept();
    };
    click(v->cells[1][1].box, "gmenu-setup--button");
    EXPECT_EQ(entry_text(), "") << "column 1 with nothing marked changes nothing visible";
    click(v->cells[0][0].box, "gmenu-setup--button");
    EXPECT_EQ(entry_text(), "1");
    EXPECT_EQ(cell_text(1, 2), "<tt>  1.</tt> Orders &amp; &lt;more&gt;");
    click(v->cells[0][1].box, "gmenu-setup--button");
    EXPECT_EQ(asked(), std::vector<std::string>{"invoke 1 index=0 must=1 program=07stock"});
    // The Project View button launches its program; the selection is cleared first.
    asked().clear();
    click(v->buttons[0].button, "gmenu-add-button");
    EXPECT_EQ(asked(), std::vector<std::string>{"invoke 1 index=0 must=1 program=07790m"});
    EXPECT_EQ(entry_text(), "");
    EXPECT_STREQ(v->selected_key, "");
}

TEST_F(MenuTest, AKeyPathOfFifteenCharactersIsChosenWhole)
{
    ASSERT_EQ(form(setup(list({{"0001", "2", "1", "D", "A", "", ""},
                               {"0001.0002", "2", "2", "D", "A", "", ""},
                               {"0001.0002.0003", "1", "3", "D", "A", "07p", ""}})))
                  .abort,
              "");
    EXPECT_EQ(gmenu_display_short_cut("1.2.3", global_data), 1);
    EXPECT_STREQ(gmenu_data(gmenu_cm())->selected_key, "0001.0002.0003");
}

TEST_F(MenuTest, AFormBorrowsTheWindowAndGivesItBack)
{
    menu_data *v = menu();
    ControlMatrix_t *menu_cm = gmenu_cm();
    GtkWidget *content = menu_cm->extra_widget;
    ASSERT_EQ(form(str("b") + fn(in_IGWIN_NEW, 1) + set(E) + ref(CM2) + val(E) + st(in_ICATTACH_WINDOW, 2) + val(E) +
                   fn(in_IGVBOX_NEW, 1) + set(Y))
                  .abort,
              "");
    GtkWidget *menu_window = reinterpret_cast<GtkWidget *>(handle(E));
    EXPECT_EQ(menu_cm->window, CM_WINDOWLESS);
    EXPECT_EQ(gtk_widget_get_parent(content), nullptr) << "the menu's content is put aside";
    EXPECT_EQ(GFindSoftkeys(menu_window), nullptr);
    EXPECT_EQ(menu_cm->function_keys, nullptr);
    ControlMatrix_t *form_cm = cm_of(CM2);
    EXPECT_EQ(form_cm->window, menu_window);
    // Keys in the hidden entry are not the menu's now.
    EXPECT_FALSE(type(GDK_KEY_F1));
    EXPECT_TRUE(asked().empty());
    // The form closes: the menu takes its window back with its bar.
    form_cm->closing = 1;
    ccallbacks_finish_event(1, 1);
    forms_rethrow_kept();
    EXPECT_EQ(global_data->last_cm, menu_cm);
    EXPECT_EQ(menu_cm->window, menu_window);
    EXPECT_EQ(gtk_widget_get_parent(content), menu_cm->child_container);
    EXPECT_TRUE(gtk_widget_get_visible(content));
    EXPECT_EQ(gtk_widget_get_first_child(menu_cm->child_container), content) << "the form's content is gone";
    ASSERT_NE(GFindSoftkeys(menu_window), nullptr);
    EXPECT_STREQ(gtk_widget_get_name(gtk_widget_get_last_child(content)), "functionkeys");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(menu_window)), "*** OSKA Application Manager ***");
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(menu_window)), v->short_cut);
    int w = 0, h = 0;
    gtk_window_get_default_size(GTK_WINDOW(menu_window), &w, &h);
    EXPECT_EQ(w, 939);
    EXPECT_EQ(h, 630);
    EXPECT_FALSE(gtk_widget_get_sensitive(GFindSoftkeys(menu_window)->slots[1].button)) << "F1: nothing attached";
    EXPECT_TRUE(gtk_widget_get_sensitive(GFindSoftkeys(menu_window)->slots[0].button));
}
