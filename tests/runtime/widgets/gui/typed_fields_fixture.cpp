/*
 * Sets up the typed-field tests: a GUI environment with an optional style sheet, record-kind hooks
 * for the typed kinds kept across the forms fixture's setup, helpers that focus or leave an entry
 * of the matrix and read a field's text or drawn pixels, and builders of form text. Each builder
 * makes a widget into D, and add_field packs D into box Y and adds it as an entry of CM. A
 * builder's argument count grows with the extra arguments it is given.
 */
#include "typed_fields_fixture.h"

#include "cinvoke.h"
#include "gui_env.h"
#include "handles.h"

using namespace forms_test;

namespace {

// A test program may name another style sheet than the fixture's (LUMBA_TEST_STYLE_SHEET).
#ifndef LUMBA_TEST_STYLE_SHEET
#define LUMBA_TEST_STYLE_SHEET ""
#endif
const auto *gui = lumba_test::add_gui_environment({}, LUMBA_TEST_STYLE_SHEET);

constexpr int typed_kinds[] = {CM_FIELD_TYPE_GINPUT, CM_FIELD_TYPE_GCHECKBOX, CM_FIELD_TYPE_GLABEL, CM_FIELD_TYPE_GDATE,
                               CM_FIELD_TYPE_GTEXT};

std::string args(const std::vector<std::string> &more)
{
    std::string t;
    for (const std::string &a : more) t += a;
    return t;
}

int count(const std::vector<std::string> &more) { return static_cast<int>(more.size()); }

}  // namespace

void TypedFieldsTest::SetUp()
{
    // The forms fixture puts test rows in the forms engine's table; the typed kinds keep their own.
    RecordKindHooks own[CM_FIELD_TYPE_GMAX + 1];
    // Order matters: hooks read before FormsTest::SetUp are the typed kinds' own, and registering
    // them again afterwards puts them back over the test rows; other kinds keep the fixture's
    // rows.
    for (int kind : typed_kinds) own[kind] = record_kind(kind);
    FormsTest::SetUp();
    for (int kind : typed_kinds) register_record_kind(kind, own[kind]);
}

GtkWidget *TypedFieldsTest::entry_widget(int index) const
{
    // The entry record's address is looked up as a widget handle.
    return handle_widget(reinterpret_cast<std::uintptr_t>(entry_record(index)));
}

void *TypedFieldsTest::entry_record(int index) const { return cset_cm_get_ptr(cm(), CM_ENTRY_PTR, index); }

void TypedFieldsTest::edit(int index)
{
    // The focus index is set before cinvoke_pre_display runs; leave ends the edit through
    // cinvoke_post_display.
    cm()->current_focus = index;
    cinvoke_pre_display(cm());
}

void TypedFieldsTest::leave() { cinvoke_post_display(cm(), 0); }

lumba_test::Snapshot TypedFieldsTest::drawn(GtkWidget *widget)
{
    // A failed wait is only recorded as a failure, and the snapshot is still returned, so callers
    // check it for empty.
    EXPECT_TRUE(lumba_test::wait_drawn(widget));
    return lumba_test::snapshot(widget);
}

std::string TypedFieldsTest::field_text(GtkWidget *field)
{
    // Text views hold their text in a buffer; any other field is read as a GtkEditable, and TRUE
    // keeps hidden characters in the text.
    if (!GTK_IS_TEXT_VIEW(field)) return gtk_editable_get_text(GTK_EDITABLE(field));
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    GtkTextIter from, to;
    gtk_text_buffer_get_bounds(b, &from, &to);
    gchar *t = gtk_text_buffer_get_text(b, &from, &to, TRUE);
    std::string s(t);
    g_free(t);
    return s;
}

namespace typed_test {

std::string window_form() { return window_of("a", W) + attach(CM, W) + val(W) + fn(in_IGVBOX_NEW, 1) + set(Y); }

std::string add_field(const std::string &make, int widget_type, int tab, const std::string &name)
{
    Add a;
    a.entry = val(D);
    a.type = num(widget_type);
    a.tab = num(tab);
    a.name = str(name);
    std::string pack = val(Y) + val(D);
    // Seven zeros fill the rest of the pack call, which takes nine arguments with Y and D.
    for (int i = 0; i < 7; ++i) pack += num(0L);
    return make + pack + st(in_IGHBOX_PACK, 9) + a.text();
}

std::string input(int index, int min, int max, const std::string &type, const std::vector<std::string> &more)
{
    // Seven fixed arguments plus the extras, so two extras make the call take 9.
    return ref(CM) + num(index) + num(min) + num(max) + num("0.5") + num(0L) + str(type) + args(more) +
           fn(in_IGINPUT_NEW, 7 + count(more)) + set(D);
}

std::string text_field(int index, int min, int max, const std::string &type, const std::vector<std::string> &more)
{
    return ref(CM) + num(index) + num(min) + num(max) + num(200) + num(60) + str(type) + num(2) + args(more) +
           fn(in_IGTEXT_NEW, 8 + count(more)) + set(D);
}

std::string date(int index, int four_digits)
{
    return ref(CM) + num(index) + num(four_digits) + fn(in_IGDATE_NEW, 3) + set(D);
}

std::string checkbox(int index, const std::vector<std::string> &more)
{
    return ref(CM) + num(index) + args(more) + fn(in_IGCHECKBOX_NEW, 2 + count(more)) + set(D);
}

std::string label(int index, int field, int clickable, const std::string &text, const std::vector<std::string> &more)
{
    return ref(CM) + num(index) + num(field) + num(clickable) + str(text) + num("0.0") + num(20) + args(more) +
           fn(in_IGLABEL_NEW, 7 + count(more)) + set(D);
}

}  // namespace typed_test
