// A clerk at the keyboard and mouse of a form in-process: xdotool on the test program's X server,
// with a clerk's timings. The form's Post_Focus routine logs what each field posts.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cattach.h"
#include "ginput.h"
#include "gnote_field.h"
#include "gtext.h"
#include "gui_env.h"
#include "keys_fixture.h"
#include "xdotool.h"

namespace clerk_test {

// What field index posted in the last of the lines: the IP$ of its last "probe" line, or "none".
inline std::string posted(const std::vector<std::string> &logged, int index)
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

// Where pictures to look at go (LUMBA_SNAPSHOT_DIR), or nullptr.
inline const char *snapshot_dir() { return std::getenv("LUMBA_SNAPSHOT_DIR"); }

// The keys the widgets of the test program are given, as each key's handling begins (an
// emission hook runs before the handlers): once one is seen, the whole key before it has been
// handled.
class KeysSeen {
public:
    KeysSeen() : signal_(g_signal_lookup("key-pressed", GTK_TYPE_EVENT_CONTROLLER_KEY))
    {
        hook_ = g_signal_add_emission_hook(signal_, 0, seen, this, nullptr);
    }
    ~KeysSeen() { g_signal_remove_emission_hook(signal_, hook_); }
    KeysSeen(const KeysSeen &) = delete;
    KeysSeen &operator=(const KeysSeen &) = delete;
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
inline std::pair<int, int> selection(GtkWidget *w)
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

// xdotool's key names in a text, blank between.
inline std::vector<std::string> key_names(const char *keys)
{
    gchar **names = g_strsplit(keys, " ", -1);
    std::vector<std::string> out(names, names + g_strv_length(names));
    g_strfreev(names);
    return out;
}

// The fields of the form of every typed kind (open_every_kind).
enum { AMOUNT = 1, COMMAS, CODE, NAME, NOTES, NOTE, END };

}  // namespace clerk_test

class ClerkTest : public KeysTest {
protected:
    void SetUp() override
    {
        // The forms fixture puts test rows in the forms engine's table; the note kind keeps its own.
        const RecordKindHooks note_row = record_kind(CM_FIELD_TYPE_GNOTE);
        KeysTest::SetUp();
        register_record_kind(CM_FIELD_TYPE_GNOTE, note_row);
    }

    // A form of fields (add_field texts) with Pre_Focus and Post_Focus routines on the whole window
    // (Post_Focus logs "probe <ind> <IP> [<IP$>]" and answers true), shown with the keyboard on
    // field first; arrange, when given, changes the form before it is shown.
    void open(const std::string &fields, int first, const std::function<void()> &arrange = {})
    {
        cmat_free_all();
        ASSERT_EQ(form(routine_test::common + window_form() + fields +
                           attach(CM, "Pre_Focus", routine_test::COUNTER, 0) +
                           attach(CM, "Post_Focus", routine_test::PROBE, 0),
                       routine_test::routines())
                      .abort,
                  "");
        if (arrange) arrange();
        answer(1);
        cm()->focus_initialised = 1;
        focus(first);
        gtk_window_present(GTK_WINDOW(cm()->window));
        for (int i = 1; i <= cm()->field_count; ++i) ASSERT_TRUE(lumba_test::wait_drawn(widget_of(i)));
        window = lumba_test::x_window_id(cm()->window);
        user.focus(window);
    }

    // IGNOTE_NEW (cm, index, max length 40, min 0, name, width 300, expanded height 120, edit
    // window 500 x 400, placement 0, margin 2, edit mode) with the routines a note must have.
    static std::string note_field(int index)
    {
        const std::string note = ref(CM) + num(index) + num(40) + num(0L) + str("NoteF") + num(300) + num(120) +
                                 num(500) + num(400) + num(0L) + num(2) + num(2) + fn(in_IGNOTE_NEW, 12) + set(D);
        return add_field(note, WIDGET_NOTE, TAB_STANDARD, "O") +
               attach(CM, "Edit_Content", routine_test::COUNTER, index) +
               attach(CM, "Escape", routine_test::PLAINFN, index, false);
    }

    // The form of every typed kind: an amount (n2), an amount shown with commas (n,2), a code (cu,
    // 6 characters), a name (s), a text field (s), a note (its one-line input) and a last input, of
    // at most max characters each (the code 6, the note 40), with the keyboard on first.
    void open_every_kind(int first, int max = 20)
    {
        using namespace clerk_test;
        open(add_field(input(AMOUNT, 0, max, "n2"), WIDGET_INPUT, TAB_STANDARD, "A") +
                 add_field(input(COMMAS, 0, max, "n,2"), WIDGET_INPUT, TAB_STANDARD, "B") +
                 add_field(input(CODE, 0, 6, "cu"), WIDGET_INPUT, TAB_STANDARD, "C") +
                 add_field(input(NAME, 0, max, "s"), WIDGET_INPUT, TAB_STANDARD, "N") +
                 add_field(text_field(NOTES, 0, 40, "s"), WIDGET_TEXT, TAB_STANDARD, "T") + note_field(NOTE) +
                 add_field(input(END, 0, 10, "s"), WIDGET_INPUT, TAB_STANDARD, "E"),
             first);
    }

    // The widget a clerk types into: an input's text, a text field's view, a note's one-line input.
    GtkWidget *typed_widget(int index)
    {
        switch (cm_field(cm(), index).type) {
        case WIDGET_TEXT: return static_cast<text_data *>(cm_field(cm(), index).entry)->view;
        case WIDGET_NOTE: return static_cast<NoteData_t *>(cm_field(cm(), index).entry)->input;
        default: return widget_of(index);
        }
    }

    // Writes what field index holds as the program would, into the widget a clerk types into.
    void write(int index, const char *text)
    {
        void *entry = cm_field(cm(), index).entry;
        switch (cm_field(cm(), index).type) {
        case WIDGET_TEXT: gtext_write_text(typed_widget(index), static_cast<text_data *>(entry), text); break;
        case WIDGET_NOTE: gnote_set_input_text(static_cast<NoteData_t *>(entry), text); break;
        default: ginput_write_text(typed_widget(index), &record, text);
        }
    }

    // The clerk comes back (Shift+Tab, from the field after) into field index, which holds held:
    // its whole text is selected as it is entered (a text field's by Ctrl+A). Returns the text it
    // shows then (an amount without its commas).
    std::string come_back_to(int index, const char *held)
    {
        while (cm()->current_focus != index + 1) {
            const int from = cm()->current_focus;
            user.key({"Tab"});
            EXPECT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus != from; }));
        }
        GtkWidget *field = typed_widget(index);
        const bool text = GTK_IS_TEXT_VIEW(field);
        write(index, held);
        user.key(text ? std::vector<std::string>{"shift+Tab", "ctrl+a"} : std::vector<std::string>{"shift+Tab"});
        const auto *input = cm_field(cm(), index).type != WIDGET_INPUT
                                ? nullptr
                                : static_cast<const input_data *>(ginput_get_mintype(cm(), index));
        const bool number = input && (input->input_type[0] == 'n' || input->input_type[0] == 'm');
        const std::string shown = number ? ginput_remove_commas(held) : held;
        const std::pair<int, int> whole{0, static_cast<int>(g_utf8_strlen(shown.c_str(), -1))};
        EXPECT_TRUE(lumba_test::wait_until([&] {
            return cm()->current_focus == index && field_text(field) == shown && clerk_test::selection(field) == whole;
        })) << field_text(field);
        return shown;
    }

    // The clerk leaves field index with Tab, for the field after.
    void tab_on(int index)
    {
        user.key({"Tab"});
        ASSERT_TRUE(lumba_test::wait_until([&] { return cm()->current_focus == index + 1; }));
    }

    // Where a click (of button, 1 the primary) on field index lands: the middle of the widget typed
    // into.
    std::vector<std::string> click_on(int index, int button = 1)
    {
        int x = 0, y = 0;
        lumba_test::widget_centre(typed_widget(index), &x, &y);
        // The X server takes the move and the click in turn: no --sync, which would wait many seconds
        // when the pointer is there already.
        return {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", std::to_string(button)};
    }

    const lumba_test::Xdotool user{lumba_test::gui_display()};
    std::string window;
};
