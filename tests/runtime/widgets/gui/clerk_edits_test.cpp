// A clerk correcting what a field holds, in-process with xdotool on the test program's X server:
// the everyday edits in each kind of typed field (the standing guard of the fields' editing: any
// key judge must let them through), a double click on the focused field, and pastes that are too
// long or come from a spreadsheet cell or a mail with a line end. The form's Post_Focus routine
// logs what each field posts.
#include "bells.h"
#include "clerk_fixture.h"
#include "snapshot.h"

using namespace clerk_test;

namespace {

// What each field holds when the clerk comes back into it, as it shows it while it is left.
const char *held_by(int field)
{
    switch (field) {
    case AMOUNT: return "1234.50";
    case COMMAS: return "1,234.50";
    case CODE: return "AB12";
    case NAME: return "Lindqvist";
    default: return "Line one";
    }
}

// An edit: the keys typed (xdotool's names, blank between) into the field, entered with its whole
// value selected, and what the field then posts.
struct Edit {
    int field;
    const char *keys;
    const char *posted;
};

// clang-format off
const Edit everyday_edits[] = {
    // Typed, a slip taken back with BackSpace, typed again.
    {AMOUNT, "1 5 BackSpace BackSpace 2 5", "25.00"},
    {COMMAS, "1 5 BackSpace BackSpace 2 5", "25.00"},
    {CODE,   "l u n x BackSpace d",         "LUND"},
    {NAME,   "L u n x BackSpace d",         "Lund"},
    {NOTES,  "L u n x BackSpace d",         "Lund"},
    // Typed, back one with Left, the slip deleted with Delete, typed again.
    {AMOUNT, "1 2 9 Left Delete 5",         "125.00"},
    {COMMAS, "1 2 9 Left Delete 5",         "125.00"},
    {CODE,   "l u n x Left Delete d",       "LUND"},
    {NAME,   "L u n x Left Delete d",       "Lund"},
    {NOTES,  "L u n x Left Delete d",       "Lund"},
    // BackSpace, Delete and the keypad's Delete over the value selected as the field is entered.
    {AMOUNT, "BackSpace", ""}, {AMOUNT, "Delete", ""}, {AMOUNT, "KP_Delete", ""},
    {COMMAS, "BackSpace", ""}, {COMMAS, "Delete", ""}, {COMMAS, "KP_Delete", ""},
    {CODE,   "BackSpace", ""}, {CODE,   "Delete", ""}, {CODE,   "KP_Delete", ""},
    {NAME,   "BackSpace", ""}, {NAME,   "Delete", ""}, {NAME,   "KP_Delete", ""},
    {NOTES,  "BackSpace", ""}, {NOTES,  "Delete", ""}, {NOTES,  "KP_Delete", ""},
    // Home, then typed before the value.
    {AMOUNT, "Home 9",                      "91234.50"},
    {COMMAS, "Home 9",                      "91234.50"},
    {CODE,   "Home x",                      "XAB12"},
    {NAME,   "Home A n n a space",          "Anna Lindqvist"},
    {NOTES,  "Home N e w space",            "New Line one"},
    // End, then the value's end corrected (an amount's last decimal) or typed after it.
    {AMOUNT, "End BackSpace 9",             "1234.59"},
    {COMMAS, "End BackSpace 9",             "1234.59"},
    {CODE,   "End 3",                       "AB123"},
    {NAME,   "End s",                       "Lindqvists"},
    {NOTES,  "End space t w o",             "Line one two"},
    // The selection given up (Home), the whole value selected again with Ctrl+A and typed over.
    {AMOUNT, "Home ctrl+a 7",               "7.00"},
    {COMMAS, "Home ctrl+a 7",               "7.00"},
    {CODE,   "Home ctrl+a z 9",             "Z9"},
    {NAME,   "Home ctrl+a B e r g",         "Berg"},
    {NOTES,  "Home ctrl+a B e r g",         "Berg"},
};
// clang-format on

// The kinds of field, by their field in the form.
struct Kind {
    int field;
    const char *name;
};
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }
const Kind kinds[] = {
    {AMOUNT, "Amount_n2"}, {COMMAS, "Amount_n_comma_2"}, {CODE, "Code_cu"}, {NAME, "Name_s"}, {NOTES, "TextField_s"}};

}  // namespace

// ---- The clerk's everyday edits -----------------------------------------------------------------------

// The clerk comes back (Shift+Tab) into a field holding a value, makes one of the everyday edits
// and leaves with Tab: the field posts what the clerk typed, and no key rings the bell.
class EverydayEdits : public ClerkTest, public testing::WithParamInterface<Kind> {};

TEST_P(EverydayEdits, PostWhatTheClerkTyped)
{
    const int field = GetParam().field;
    open_every_kind(field + 1);
    lumba_test::Bells bells(lumba_test::gui_display());
    for (const Edit &e : everyday_edits) {
        if (e.field != field) continue;
        SCOPED_TRACE(e.keys);
        const Pressed p = capture([&] {
            come_back_to(field, held_by(field));
            const int rung = bells.count();
            user.key(key_names(e.keys));
            tab_on(field);
            lumba_test::drain();
            EXPECT_EQ(bells.count(), rung) << "a key rang the bell";
        });
        EXPECT_EQ(p.abort, "");
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(posted(p.logged, field), e.posted);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, EverydayEdits, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind> &i) { return std::string(i.param.name); });
