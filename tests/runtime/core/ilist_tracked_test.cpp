// The application's tracking of program lists: a declared list is registered with the line that
// declared it and forgotten when destroyed, leftovers go with the application; and extended texts,
// program text fields under the pointer accounting.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "applications.h"
#include "ilist.h"
#include "ilist_fixture.h"
#include "mem_mgt.h"
#include "message.h"
#include "structops.h"
#include "test_host.h"

namespace {

using namespace ilist_test;

class TrackedLists : public Lists {
protected:
    void SetUp() override
    {
        ap = AddApplication("prog__A");
        ap->app = NewApplicationMem(1, 0, 0, 0);
        AddLoadedFile("main.src", &ap->app->loaded_files);
        current_application = ap;
        src_line_number = 42;
        src_file_index = 0;
    }
    void TearDown() override
    {
        ++last_ap_delete_ok;
        testing::internal::CaptureStderr();
        while (applications) DelApplication(applications->name, nullptr);
        testing::internal::GetCapturedStderr();
        last_ap_delete_ok = 0;
        current_application = nullptr;
        src_line_number = 0;
        Lists::TearDown();
    }
    Application_t *ap = nullptr;
};

TEST_F(TrackedLists, DeclareRegistersAndDestroyForgets)
{
    IList_t *list = intr_ilist_declare("int", 3);
    ASSERT_NE(ap->app->handles_first, nullptr);
    EXPECT_EQ(ap->app->handles_first->handle, reinterpret_cast<std::uintptr_t>(list));
    EXPECT_EQ(ap->app->handles_first->kind, APP_HANDLE_ILIST);
    EXPECT_EQ(ap->app->handles_first->line, 42);
    EXPECT_STREQ(ap->app->handles_first->file, "main.src");
    EXPECT_STREQ(ap->app->handles_first->app_name, "prog__A");
    intr_ilist_destroy(list);
    EXPECT_EQ(ap->app->handles_first, nullptr);
    EXPECT_EQ(ilist_type(list), 0);
}

TEST_F(TrackedLists, LeftoverListsGoWithTheApplication)
{
    IList_t *kept = intr_ilist_declare("char", 4);
    intr_ilist_add(kept, Txt("x"));
    ilist_setname(kept, 1, "name");
    IList_t *other = ilist_declare(ILIST_STRING);  // not the program's: stays
    ++last_ap_delete_ok;
    testing::internal::CaptureStderr();
    DelApplication("prog__A", nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unfreed ilist around line 42 of main.src (app: prog__A)\n"), std::string::npos) << err;
    EXPECT_EQ(ilist_type(kept), 0);
    EXPECT_EQ(ilist_type(other), ILIST_STRING);
}

TEST_F(TrackedLists, DestroyedElsewhereIsForgottenEverywhere)
{
    IList_t *list = intr_ilist_declare("char", 4);
    Application_t *second = AddApplication("other__A");
    second->app = NewApplicationMem(1, 0, 0, 0);
    current_application = second;
    intr_ilist_destroy(list);  // by another application than the one that declared it
    EXPECT_EQ(ap->app->handles_first, nullptr);

    // A tracked handle that is no longer a list is reported and left alone.
    IList_t *gone = ilist_declare(ILIST_STRING);
    AppIlistAdd(ap->app, APP_HANDLE_ILIST, reinterpret_cast<std::uintptr_t>(gone), "prog__A", 7, 0);
    ilist_destroy(gone);
    ++last_ap_delete_ok;
    testing::internal::CaptureStderr();
    std::string error = abort_text([&] { DelApplication("prog__A", nullptr); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "");
    EXPECT_NE(err.find("Unfreed ilist around line 7 of main.src (app: prog__A)\n"), std::string::npos) << err;
    EXPECT_EQ(FindApplication("prog__A"), nullptr);
}

// ---- Extended texts: program text fields under the pointer accounting ---------------------

namespace {

// A text field holding a registered copy of text.
void give_text(unsigned char *field, const char *text)
{
    char *copy = static_cast<char *>(salloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    text_field_set(field, copy, "test");
}

int nodes_for(AppMemory_t *mem, const void *field)
{
    int n = 0;
    for (PointerMem_t *p = mem->pointer_memory; p; p = p->next) n += p->variable == field;
    return n;
}

}  // namespace

TEST_F(TrackedLists, ExtendedTextsReadTheFieldsText)
{
    IList_t *list = ilist_declare(ILIST_STRING);
    unsigned char field[8] = {}, blank[8], none[8] = {};
    std::memset(blank, ' ', sizeof blank);
    give_text(field, "a text of some length");
    intr_ilist_extext(list, field);
    intr_ilist_extext(list, none);   // zero: no text
    intr_ilist_extext(list, blank);  // eight blanks: no text, never an address
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a text of some length", "", ""}));

    give_text(field, "second");
    intr_ilist_settext(list, Num("2"), field);
    give_text(field, "named");
    intr_ilist_settext(list, Txt("n"), field);
    intr_ilist_settext(list, Num("1"), blank);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"", "second", "", "named"}));
    EXPECT_EQ(abort_text([&] { intr_ilist_settext(list, other, field); }),
              "Second arg to ILIST_SETTEXT must be string or numeric\n");
}

TEST_F(TrackedLists, ExtendedTextsRefuseUnknownReferences)
{
    IList_t *list = intr_ilist_declare("char", 4);
    ilist_addselt(list, "kept", 4, 0, nullptr);
    static char foreign[] = "not from the accounting";
    unsigned char field[8];
    CtoBasicPtr(field, foreign);
    const std::string where = " refused";
    for (auto &[op, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"ILIST_EXTEXT", [&] { intr_ilist_extext(list, field); }},
             {"ILIST_SETTEXT", [&] { intr_ilist_settext(list, Num("1"), field); }},
             {"ILIST_TOTEXT", [&] { intr_ilist_totext(list, Num("1"), field); }},
         }) {
        std::string error = abort_text(call);
        EXPECT_EQ(error.rfind(op + ": unknown text reference 0x", 0), 0u) << error;
        EXPECT_NE(error.find(where), std::string::npos) << error;
        EXPECT_EQ(BasicPtrtoC(field), foreign) << op << " left the field as it was";
    }
    EXPECT_EQ(texts(list), (std::vector<std::string>{"kept"}));

    // A reference to a block the accounting holds, but for another field, is not this field's.
    unsigned char owner[8] = {};
    give_text(owner, "owned elsewhere");
    std::memcpy(field, owner, sizeof field);
    EXPECT_NE(abort_text([&] { intr_ilist_extext(list, field); }), "");
}

TEST_F(TrackedLists, ToTextReplacesAndReleasesTheOldText)
{
    IList_t *list = ilist_declare(ILIST_STRING | ILIST_HASH);
    ilist_setselt(list, 0, "first", 5, "a");
    ilist_setselt(list, 0, "", 0, "empty");
    unsigned char field[8];
    std::memset(field, ' ', sizeof field);  // a blank-filled record: no text to release

    intr_ilist_totext(list, Txt("a"), field);
    const char *copy = static_cast<const char *>(BasicPtrtoC(field));
    EXPECT_STREQ(copy, "first");
    EXPECT_NE(copy, ilist_sfetch(list, 0, "a")) << "the field gets its own copy";
    EXPECT_EQ(text_field_text(field, "test"), copy) << "the copy is registered for the field";

    // The old copy is released (the sanitizer build reports it otherwise), one node per field.
    intr_ilist_totext(list, Num("2"), field);
    EXPECT_STREQ(static_cast<const char *>(BasicPtrtoC(field)), "");
    EXPECT_EQ(nodes_for(ap->app, field), 1);
    intr_ilist_totext(list, Txt("a"), field);
    EXPECT_STREQ(text_field_text(field, "test"), "first");
    EXPECT_EQ(nodes_for(ap->app, field), 1);

    // A missing element stops before the field changes.
    const void *before = BasicPtrtoC(field);
    EXPECT_NE(abort_text([&] { intr_ilist_totext(list, Txt("nosuch"), field); }), "");
    EXPECT_EQ(BasicPtrtoC(field), before);
    EXPECT_EQ(abort_text([&] { intr_ilist_totext(list, other, field); }),
              "Argument 2 in ILIST_TOTEXT must be string or numeric");
}

}  // namespace
