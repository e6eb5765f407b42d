// The fixture of the in-process menu tests: the test menu's definition list, the site's programs
// and thought-of-the-day program, a recorder of what the forms engine is asked, and a menu built by
// IGMENU_SETUP with its entry driven by key values.
#pragma once

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ccallback.h"
#include "gmenu.h"
#include "gsoftkeys.h"
#include "ilist.h"
#include "widgets_fixture.h"

namespace menu_test {

using namespace forms_test;
using namespace widgets_test;

using Item = std::vector<std::string>;

inline IList_t *list_of(const std::vector<Item> &items)
{
    IList_t *list = ilist_declare(ILIST_STRING);
    for (const Item &item : items)
        for (const std::string &e : item) ilist_addselt(list, e.c_str(), static_cast<int>(e.size()), 0, nullptr);
    return list;
}

// The test menu: top-level sub-menus 1 ("Sales") and 3 (written "3a"), a top-level item 2 with a
// program, under 1 the item 1.1 and the sub-menu 1.2 with its item 1.2.1, under 3 an unnumbered
// line with a short cut, and a sub-menu 4 in row 0.
inline const std::vector<Item> tree = {
    {"1", "2", "1", "Sales", "A", "", ""},           {"1.1", "1", "2", "Orders & <more>", "B", "07ord", "ord"},
    {"1.2", "2", "3", "Reports", "C", "", ""},       {"1.2.1", "1", "4", "Day/night", "D", "07day", "day"},
    {"2", "2", "2", "Stock", "E", "07stock", "stk"}, {"3a", "2", "5", "Three", "C", "", ""},
    {"3", "1", "6", "Line", "A", "07line", "line"},  {"4", "2", "0", "Hidden", "A", "", ""},
};

inline std::string path_of(const menu_item *i)
{
    return std::to_string(i->key_one) + "." + std::to_string(i->key_two) + "." + std::to_string(i->number);
}

inline std::vector<std::string> paths(const menu_item *first)
{
    std::vector<std::string> v;
    for (const menu_item *i = first; i; i = i->next) v.push_back(path_of(i));
    return v;
}

// A program file the launch finds: PPATH/apps/unit7/<name>.
inline void install_program(const std::string &name)
{
    mkdir(APPS_ROOT "/unit7", 0755);
    std::ofstream(std::string(APPS_ROOT "/unit7/") + name) << "x\n";
}

// The site's thought-of-the-day program: its output depends on the number it is given.
inline void install_crumb()
{
    mkdir(BIN_DIR, 0755);
    const std::string path = BIN_DIR "/crumb";
    std::ofstream(path) << "#!/bin/sh\ncase \"$1\" in\n"
                           "0) printf 'Thought of the day\\n' ;;\n"
                           "5) printf 'a\\nb\\nc\\nd\\ne\\n' ;;\n"
                           "6) printf 'one\\ntwo\\nthree\\nfour\\nfive\\nsix\\n' ;;\n"
                           "9) grep -E '^Sig(Blk|Ign):' /proc/self/status ;;\n"
                           "esac\n";
    chmod(path.c_str(), 0755);
}

// What the forms engine was asked: routine runs and Escapes.
inline std::vector<std::string> &asked()
{
    static std::vector<std::string> v;
    return v;
}

inline FormsEventCalls recorder()
{
    FormsEventCalls calls = forms_event_calls();
    calls.escape = [](GtkWidget *, GtkEventController *, GlobalData_t *, int block) {
        asked().push_back("escape block=" + std::to_string(block));
        return 1;
    };
    calls.invoke = [](ControlMatrix_t *, ControlMatrix_t **, int code, int *index, int *, GlobalData_t *, const char *,
                      const char *, int, int must_exist, char **, int *, int) {
        asked().push_back("invoke " + std::to_string(code) + " index=" + std::to_string(*index) + " must=" +
                          std::to_string(must_exist) + " program=" + gmenu_data(gmenu_cm())->selected_program);
        return 1;
    };
    return calls;
}

inline KeySet_t fka{const_cast<char *>("FKA"), 0, 1 | 1 << 1, {}, nullptr};

class MenuTest : public WidgetsTest {
protected:
    void SetUp() override
    {
        WidgetsTest::SetUp();
        fka.labels[0] = const_cast<char *>("Exit");
        fka.labels[1] = const_cast<char *>("Help");
        saved_sets = keysets;
        keysets = &fka;
        saved_calls = set_forms_event_calls(recorder());
        asked().clear();
        install_crumb();
        menu_bg_no = 0;
    }
    void TearDown() override
    {
        WidgetsTest::TearDown();
        set_forms_event_calls(saved_calls);
        keysets = saved_sets;
        for (IList_t *l : lists) ilist_destroy(l);
    }

    IList_t *list(const std::vector<Item> &items)
    {
        lists.push_back(list_of(items));
        return lists.back();
    }
    // IGMENU_SETUP of a definition list, the CM into CM and the window into W.
    std::string setup(IList_t *l, const std::string &background = "3", const std::string &logo = "") const
    {
        std::string s = ref(CM) + str("ABCDEFGH") + str("Main Menu") + str("site") + str(logo) + number(l) +
                        str("07inc") + str("07790m") + str("07tar");
        for (const char *count : {"1", "0", "", "1234", "abc", "123456789012"}) s += str(count);
        return s + str(background) + fn(in_IGMENU_SETUP, 16) + set(W);
    }
    // Builds the test menu and answers its record.
    menu_data *menu(const std::string &background = "3")
    {
        const Outcome o = form(setup(list(tree), background));
        EXPECT_EQ(o.abort, "");
        return gmenu_cm() ? gmenu_data(gmenu_cm()) : nullptr;
    }
    GtkWidget *window() const { return reinterpret_cast<GtkWidget *>(handle(W)); }
    std::string entry_text() const { return gtk_editable_get_text(GTK_EDITABLE(gmenu_data(gmenu_cm())->short_cut)); }
    std::string cell_text(int column, int row) const
    {
        return gtk_label_get_label(GTK_LABEL(gmenu_data(gmenu_cm())->cells[column][row - 1].label));
    }
    // A key pressed in the entry; a key the handler passes on reaches the entry as GTK would type it.
    bool type(guint keyval)
    {
        GtkWidget *entry = gmenu_data(gmenu_cm())->short_cut;
        gboolean handled = FALSE;
        g_signal_emit_by_name(oska_widget_get_controller(entry, "gmenu-setup"), "key-pressed", keyval, 0u,
                              GdkModifierType(0), &handled);
        forms_rethrow_kept();
        const gunichar c = gdk_keyval_to_unicode(keyval);
        if (!handled && c >= ' ' && c <= '~') {
            const std::string text = gtk_editable_get_text(GTK_EDITABLE(entry)) + std::string(1, static_cast<char>(c));
            gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
        } else if (!handled && keyval == GDK_KEY_BackSpace) {
            std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
            if (!text.empty()) text.pop_back();
            gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
        }
        return handled;
    }
    void type_text(const std::string &keys)
    {
        for (char c : keys) type(static_cast<guint>(c));
    }
    void enter()
    {
        g_signal_emit_by_name(gmenu_data(gmenu_cm())->short_cut, "activate");
        forms_rethrow_kept();
    }

    std::vector<IList_t *> lists;
    KeySet_t *saved_sets = nullptr;
    FormsEventCalls saved_calls{};
};

}  // namespace menu_test
