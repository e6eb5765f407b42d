/*
 * Builds the zasm text the note tests run (IGNOTE_NEW, IGNOTE_PRINT and IGNOTE_GET calls, note XML
 * strings) and the helpers that read and drive a live note field's GTK state. Each text builder
 * pushes its values in the order the intrinsic takes them and ends with the call and its argument
 * count. The GTK helpers reach an element's buffer, view or input and emit signals on the
 * controllers the window installed, found by name. NoteFieldTest runs a program with room for the
 * XML variable, then calls the forms hooks directly to begin editing, open the edit window and
 * close it.
 */
#include "note_field_fixture.h"

#include <cstdlib>
#include <cstring>

#include "ccallback.h"
#include "cfield.h"
#include "cinvoke.h"
#include "gmisc.h"
#include "gnote_edit.h"
#include "gnote_edit_parts.h"  // gnote_element_widget: the widget a user focuses
#include "gui_env.h"
#include "mem_mgt.h"
#include "run_time.h"
#include "softkeys.h"
#include "typed_fields_fixture.h"

using namespace forms_test;

namespace note_test {

std::string xml_ref() { return lumba_test::ref_str(XML_AT, XML_SIZE); }

std::string note_new(int index, int min, int mode, const std::string &name)
{
    // The twelve values before the call (ref CM, index, 40, min, name, 300, 120, 500, 400, 0, 2,
    // mode) are the 12 fn passes; set(D) keeps the handle it returns.
    return ref(CM) + num(index) + num(40) + num(min) + str(name) + num(300) + num(120) + num(500) + num(400) + num(0L) +
           num(2) + num(mode) + fn(in_IGNOTE_NEW, 12) + set(D);
}

std::string note_form(int mode, int min, int tab)
{
    // The routines a note field must have: Edit_Content (answering COMMON cell 0) and Escape.
    return typed_test::window_form() + typed_test::add_field(note_new(1, min, mode), WIDGET_NOTE, tab, "N") +
           routine_test::attach(CM, "Edit_Content", routine_test::PROBE, 1) +
           routine_test::attach(CM, "Escape", routine_test::PLAINFN, 1, false);
}

std::string text(const std::string &v)
{
    std::string quoted;
    // Quotes and backslashes get a backslash and a line feed becomes \n, so a"b becomes a\"b and
    // the zasm string still ends at the right quote.
    for (char c : v) {
        if (c == '"' || c == '\\')
            quoted += '\\', quoted += c;
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return str(quoted);
}

std::string print(const std::string &number, const std::string &note, int mode, const int (&flags)[8],
                  const std::string &type, const std::string &descriptor, const std::string &rpc)
{
    // Seven values here, eight flags, rpc and 0 make the 17 arguments st declares.
    std::string t = val(CM) + num(1) + text(number) + text(note) + text(type) + text(descriptor) + num(mode);
    for (int f : flags) t += num(f);
    return t + text(rpc) + num(0L) + st(in_IGNOTE_PRINT, 17);
}

std::string get(int nargs)
{
    // Ten values are pushed up to CM2; E2 is added only when nargs is 11.
    std::string t = val(CM) + num(1) + sref(IPS) + xml_ref() + sref(TS) + ref(E) + ref(IP) + ref(X) + ref(L) + ref(CM2);
    if (nargs == 11) t += ref(E2);
    return t + st(in_IGNOTE_GET, nargs);
}

std::string on_field(int code) { return val(CM) + num(1) + st(code, 2); }

std::string xml(const std::vector<std::string> &paragraphs)
{
    std::string t = "<note ver=\"1\">";
    for (const std::string &p : paragraphs) {
        std::string escaped;
        // Each &, < and > becomes its entity, so "a<b" goes into the CDATA as a&lt;b.
        for (char c : p) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        t += "<p datatype=\"P\" position=\"0\"><![CDATA[" + escaped + "]]></p>";
    }
    return t + "</note>";
}

std::string note_of(const std::string &elements) { return "<note ver=\"1\">" + elements + "</note>"; }

// kind is the opening tag up to the CDATA start, so para("x") gives P followed by x]]></p>.
std::string para(const std::string &content, const char *kind) { return kind + content + "]]></p>"; }

std::string amount(const std::string &value, int orsecvalue, int orsec, const char *next)
{
    return std::string(R"(<am required="true" next=")") + next + R"(" protect="false" orsec=")" +
           std::to_string(orsec) + R"(" orsecvalue=")" + std::to_string(orsecvalue) + R"(">)" + value + "</am>";
}

std::string kept()
{
    // abort_text gives the text of whatever forms_rethrow_kept raises, so an empty string means
    // nothing was kept.
    return lumba_test::abort_text([] { forms_rethrow_kept(); });
}

NoteElement_t *element(NoteData_t *n, int i)
{
    // i = 0 gives the first element; each step follows one next link, and a list shorter than i
    // ends in nullptr.
    NoteElement_t *e = n->note;
    while (e && i-- > 0) e = e->next;
    return e;
}

std::string xml_of(NoteData_t *n)
{
    char *x = gnote_get_xml(n);
    std::string s = x;
    // The string is copied before sfree releases the buffer gnote_get_xml returned.
    sfree(x);
    return s;
}

std::string buffer_text(const NoteElement_t *e)
{
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(e->p.buffer, &a, &b);
    // TRUE keeps hidden characters in the text, so the result is the whole buffer, not only what
    // is shown.
    char *t = gtk_text_buffer_get_text(e->p.buffer, &a, &b, TRUE);
    std::string s = t;
    g_free(t);
    return s;
}

int cursor_of(const NoteElement_t *e)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(e->p.buffer, &it, gtk_text_buffer_get_insert(e->p.buffer));
    // The offset counts characters, not bytes: after "Café" it is 4.
    return gtk_text_iter_get_offset(&it);
}

void select_chars(NoteElement_t *e, int from, int to)
{
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(e->p.buffer, &a, from);
    gtk_text_buffer_get_iter_at_offset(e->p.buffer, &b, to);
    gtk_text_buffer_select_range(e->p.buffer, &a, &b);
}

void focus_on(NoteData_t *n, int i)
{
    NoteElement_t *e = element(n, i);
    gtk_widget_grab_focus(gnote_element_widget(e));
    // On failure ASSERT_EQ returns only from this helper; the calling test goes on.
    ASSERT_EQ(gnote_get_current_focus(n), e);
}

namespace {

GtkEventController *controller_of(NoteElement_t *e, const char *paragraph, const char *amount)
{
    // Amount elements carry their controllers on the amount input, every other kind on the
    // paragraph view; the name picks which controller of that widget.
    GtkEventController *c = e->type == CM_GNOTE_NOTE_TYPE_AM ? oska_widget_get_controller(e->am.input, amount)
                                                             : oska_widget_get_controller(e->p.view, paragraph);
    EXPECT_NE(c, nullptr) << "the element has no controller " << paragraph << " / " << amount;
    return c;
}

}  // namespace

bool press_key(NoteElement_t *e, guint keyval, GdkModifierType state)
{
    GtkEventController *c = controller_of(e, "gnote-view-paragraph", "gnote-view-amount");
    gboolean handled = FALSE;
    // handled stays FALSE when no controller is found, so the key reads as not taken; the keycode
    // passed is 0.
    if (c) g_signal_emit_by_name(c, "key-pressed", keyval, 0u, state, &handled);
    return handled;
}

void pointer_enters(NoteElement_t *e)
{
    if (GtkEventController *c = controller_of(e, "gnote-view-paragraph-motion", "gnote-view-amount-motion"))
        g_signal_emit_by_name(c, "enter", 1.0, 1.0);
}

void focus_leaves(NoteElement_t *e)
{
    if (GtkEventController *c = controller_of(e, "gnote-view-paragraph-focus", "gnote-view-amount-focus"))
        g_signal_emit_by_name(c, "leave");
}

GtkWidget *tool_button(GtkWidget *w, const char *tooltip)
{
    const char *t = gtk_widget_get_tooltip_text(w);
    // The search is depth first in child order, and the first button with that tooltip wins.
    if (GTK_IS_BUTTON(w) && t && std::strcmp(t, tooltip) == 0) return w;
    for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget *f = tool_button(c, tooltip)) return f;
    return nullptr;
}

}  // namespace note_test

void NoteFieldTest::SetUp()
{
    // The forms fixture puts test rows in the forms engine's table; the note and input kinds keep
    // their own.
    const RecordKindHooks note_row = record_kind(CM_FIELD_TYPE_GNOTE);
    // The hooks are read before RoutineTest::SetUp replaces the table and put back after it, so
    // these two kinds keep the run-time's own.
    const RecordKindHooks input_row = record_kind(CM_FIELD_TYPE_GINPUT);
    RoutineTest::SetUp();
    register_record_kind(CM_FIELD_TYPE_GNOTE, note_row);
    register_record_kind(CM_FIELD_TYPE_GINPUT, input_row);
    // The application area of a launch without options: the form's window ("a") opens at 939 x 630.
    record.oae_app_width = 1010;
    record.oae_app_height = 630;
    // The site's key sets, as start-up loads them: the edit window's bar is "FKN".
    ASSERT_GT(LoadKeySets(PPATH_ROOT "/conf/softkeys"), 0);
}

ExecTest::Outcome NoteFieldTest::note_program(const std::string &body, const std::string &routines)
{
    std::string t = form_text(routine_test::common + body, routines);
    const std::string chars = " I:" + std::to_string(CHARS) + " I:0 I:0\n";
    const std::string more = " I:" + std::to_string(note_test::XML_AT + note_test::XML_SIZE) + " I:0 I:0\n";
    // main's text variable declaration of CHARS is widened to XML_AT + XML_SIZE (680), so the
    // 600-byte XML variable at 80 fits.
    t.replace(t.find(chars), chars.size(), more);
    const Outcome outcome = run(t);
    set_cell(0, 1);  // the routines accept unless a test says otherwise
    return outcome;
}

NoteData_t *NoteFieldTest::note(int index) const
{
    return static_cast<NoteData_t *>(cset_cm_get_ptr(cm(), CM_ENTRY_PTR, index));
}

ControlMatrix_t *NoteFieldTest::edit_cm() const
{
    ControlMatrix_t *next = cm()->next;
    // Only a matrix linked straight after the form's and of the note window type counts; anything
    // else gives nullptr.
    return next && next->type == CM_WT_NOTE ? next : nullptr;
}

NoteData_t *NoteFieldTest::open_edit_window()
{
    NoteData_t *n = note();
    edit(1);
    on_screen();
    EXPECT_EQ(lumba_test::abort_text([&] { widget_type(WIDGET_NOTE).edit(cm(), 1, 0); }), "");
    EXPECT_NE(edit_cm(), nullptr);
    return n;
}

void NoteFieldTest::close_edit()
{
    ControlMatrix_t *window = edit_cm();
    ASSERT_NE(window, nullptr);
    // The window's cancel hook is given the Escape key, as if the user had pressed it.
    window_kind(CM_WT_NOTE).cancel(window, GDK_KEY_Escape);
}

std::string NoteFieldTest::xml_variable() const
{
    // Reads XML_SIZE bytes of main's storage from XML_AT.
    return text(static_cast<Text>(note_test::XML_AT), note_test::XML_SIZE);
}

void NoteFieldTest::edit(int index)
{
    // The focus index is set first because cinvoke_pre_display begins editing on the current
    // field.
    cm()->current_focus = index;
    cinvoke_pre_display(cm());
}

void NoteFieldTest::leave() { cinvoke_post_display(cm(), 0); }

void NoteFieldTest::on_screen()
{
    gtk_window_present(GTK_WINDOW(cm()->window));
    ASSERT_TRUE(lumba_test::wait_drawn(cm()->window));
}

lumba_test::Snapshot NoteFieldTest::drawn(GtkWidget *widget)
{
    EXPECT_TRUE(lumba_test::wait_drawn(widget));
    return lumba_test::snapshot(widget);
}

void NoteFieldTest::save(const lumba_test::Snapshot &s, const std::string &name)
{
    // Without LUMBA_SNAPSHOT_DIR nothing is written and the test does not check the picture.
    if (const char *dir = std::getenv("LUMBA_SNAPSHOT_DIR")) {
        EXPECT_TRUE(s.save_png(std::string(dir) + "/" + name));
    }
}
