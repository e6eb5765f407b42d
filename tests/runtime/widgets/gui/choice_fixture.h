// The fixture of the in-process choice field tests: the key fixture's form with a combo, a radio
// and a toggle field (and three of the same kinds without items), routines that set a choice or move
// the focus, and the fields' records, keys and buttons.
#pragma once

#include <gdk/gdk.h>
#include <string>
#include <vector>

#include "gcombo.h"
#include "gmisc.h"
#include "gradio.h"
#include "keys_fixture.h"
#include "snapshot.h"

namespace choice_test {

using namespace keys_test;

// Field indexes of the choice form.
enum ChoiceField { C_KEY = 1, COMBO, RADIO, TOGGLE, EMPTY_COMBO, EMPTY_RADIO, EMPTY_TOGGLE, C_FIELDS = EMPTY_TOGGLE };

constexpr int choice_kinds[] = {CM_FIELD_TYPE_GCOMBO, CM_FIELD_TYPE_GTOGGLE_BUTTON, CM_FIELD_TYPE_GRADIO_BUTTON};

inline std::string items(const std::vector<std::string> &texts)
{
    std::string t;
    for (const std::string &s : texts) t += val(D) + str(s) + st(in_IGCOMBO_TEXT_ADD, 2);
    return t;
}
inline std::string combo(int index, const std::vector<std::string> &texts)
{
    return ref(CM) + num(index) + fn(in_IGCOMBO_NEW, 2) + set(D) + items(texts);
}
inline std::string radio(int index, const std::vector<std::string> &texts)
{
    return ref(CM) + num(index) + fn(in_IGRADIO_NEW, 2) + set(D) + items(texts);
}
inline std::string toggle(int index, const std::vector<std::string> &texts)
{
    return ref(CM) + num(index) + fn(in_IGTOGGLE_NEW, 2) + set(D) + items(texts);
}

// The routines after the fixture's: nfunc setter (cm, ind, IP, IP$) logs "set [<IP$>]", sets its
// own field to "Three" with IGCOMBO_SET and answers 1;
constexpr int SETTER = routine_test::FOCUSER + 1;
inline const std::string setter =
    ".nfunc r:setter I:0 I:0 I:0 I:0 I:0 I:4\n" + num(0L) + str("set [") + "loadsvi I:3 I:0 I:1 I:0 I:0 I:0\n" +
    sfn(in_STRIP, 1) + str("]") + "scat I:3\n" + st(in_IMLOG, 2) + "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" +
    "loadrvi I:1 I:0 I:1 I:0 I:0 I:0\n" + str("Three") + st(in_IGCOMBO_SET, 3) + num(1) + "exitv\n" +
    "symtab\n__ROUTINE__ setter 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\n"
    "IP$ 40 0 0x8014 0 4 -\n__END_ROUTINE__\n.end\n" +
    // nfunc mover (cm, ind, IP, IP$): ICSET_FOCUS(cm, 1), answers 1.
    ".nfunc r:mover I:0 I:0 I:0 I:0 I:0 I:4\n" + "loadrvi I:0 I:0 I:1 I:0 I:0 I:0\n" + num(1) + st(in_ICSET_FOCUS, 2) +
    num(1) + "exitv\n" +
    "symtab\n__ROUTINE__ mover 4\nCM 0 0 0x8012 0 1 -\nIND 0 0 0x8012 0 2 -\nIP 0 0 0x8012 0 3 -\n"
    "IP$ 40 0 0x8014 0 4 -\n__END_ROUTINE__\n.end\n";
constexpr int MOVER = SETTER + 1;
inline const std::string set_focus = val(CM) + num(1) + st(in_ICSET_FOCUS, 2);

inline const std::vector<std::string> colours = {"Red", "Green  ", "Blue"};
inline const std::vector<std::string> numbers = {"One", "Two", "Three"};
inline const std::vector<std::string> sides = {"Left", "Mid", "Right"};

class ChoiceTest : public KeysTest {
protected:
    void SetUp() override
    {
        RecordKindHooks own[CM_FIELD_TYPE_GMAX + 1];
        for (int kind : choice_kinds) own[kind] = record_kind(kind);
        KeysTest::SetUp();
        for (int kind : choice_kinds) register_record_kind(kind, own[kind]);
    }

    // The form: a key field, a combo (Red, "Green  ", Blue), a radio field (One, Two, Three) and a
    // toggle field (Left, Mid, Right), with Pre_Focus and Post_Focus on the window and the probe
    // for Change_Content; with empty, three fields of the same kinds without items; then extra.
    Outcome build_choice(const std::string &extra = "", bool empty = false)
    {
        std::string body = routine_test::common + window_form() +
                           add_field(input(C_KEY, 0, 10, "s"), WIDGET_INPUT, TAB_KEY, "A") +
                           add_field(combo(COMBO, colours), WIDGET_COMBO, TAB_STANDARD, "CO") +
                           add_field(radio(RADIO, numbers), WIDGET_RADIO, TAB_STANDARD, "RA") +
                           add_field(toggle(TOGGLE, sides), WIDGET_TOGGLE, TAB_STANDARD, "TO");
        if (empty)
            body += add_field(combo(EMPTY_COMBO, {}), WIDGET_COMBO, TAB_STANDARD, "EC") +
                    add_field(radio(EMPTY_RADIO, {}), WIDGET_RADIO, TAB_STANDARD, "ER") +
                    add_field(toggle(EMPTY_TOGGLE, {}), WIDGET_TOGGLE, TAB_STANDARD, "ET");
        body += attach(CM, "Pre_Focus", routine_test::COUNTER, 0) + attach(CM, "Post_Focus", routine_test::PROBE, 0) +
                attach(CM, "Change_Content", routine_test::PROBE, 0) + extra;
        cmat_free_all();
        Outcome o = form(body, routine_test::routines() + setter);
        if (o.abort.empty()) answer(1);
        return o;
    }
    // The form on screen, the focus on field index.
    void shown(int index)
    {
        gtk_window_present(GTK_WINDOW(cm()->window));
        ASSERT_TRUE(lumba_test::wait_drawn(cm()->window));
        focus(index);
    }

    combo_data *combo_rec() const { return static_cast<combo_data *>(entry_record(COMBO)); }
    radio_data *radio_rec() const { return static_cast<radio_data *>(entry_record(RADIO)); }
    toggle_data *toggle_rec() const { return static_cast<toggle_data *>(entry_record(TOGGLE)); }
    static std::string label_of(const combo_data *c) { return gtk_label_get_text(GTK_LABEL(c->label)); }
    static guint selected(const combo_data *c)
    {
        return gtk_single_selection_get_selected(
            GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(c->list_view))));
    }
    static bool is_on(const ButtonItem *item)
    {
        return GTK_IS_CHECK_BUTTON(item->button) ? gtk_check_button_get_active(GTK_CHECK_BUTTON(item->button))
                                                 : gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(item->button));
    }
    // Which buttons are on, as "100".
    template <class R> static std::string lit(const R *r)
    {
        std::string s;
        for (const ButtonItem *item = r->values; item; item = item->next) s += is_on(item) ? '1' : '0';
        return s;
    }
    static ButtonItem *nth(ButtonItem *item, int n)
    {
        while (--n > 0) item = item->next;
        return item;
    }

    // A key on the closed combo, through its own controller's handler.
    Pressed combo_key(guint keyval)
    {
        GtkEventController *keys = oska_widget_get_controller(combo_rec()->button, "gcombo");
        Pressed p = capture([&] {
            p.taken = gcombo_key_press_event(GTK_EVENT_CONTROLLER_KEY(keys), keyval, 0, GdkModifierType(0), &record);
        });
        return p;
    }
    // A key in the open list.
    Pressed list_key(guint keyval)
    {
        gboolean taken = FALSE;
        Pressed p =
            capture([&] { taken = gcombo_tv_key_press_event(nullptr, keyval, 0, GdkModifierType(0), combo_rec()); });
        p.taken = taken;
        return p;
    }
    Pressed open_list()
    {
        return capture([&] { gcombo_edit(cm(), COMBO, 0); });
    }
    // A key on the toggle field's chosen button through its own controller's handler.
    Pressed toggle_key(guint keyval)
    {
        GtkEventController *keys = oska_widget_get_controller(toggle_rec()->active->button, "gtoggle");
        gboolean taken = FALSE;
        Pressed p = capture([&] {
            taken = gtoggle_button_key_press_event(GTK_EVENT_CONTROLLER_KEY(keys), keyval, 0, GdkModifierType(0),
                                                   toggle_rec());
        });
        p.taken = taken;
        return p;
    }
};

}  // namespace choice_test
