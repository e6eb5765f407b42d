// What program lists cost: short elements stay near their record, repeated texts are held once yet
// stay apart, and removed elements are freed as far as the address sanitizer can tell.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <string>
#include <vector>

#include "asan.h"
#include "huge_pages.h"
#include "ilist.h"
#include "ilist_fixture.h"

#ifdef LUMBA_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace ilist_test;

// The bytes in use: the heap's (the sanitizer's count under the address sanitizer, which replaces
// malloc, else the allocator's) and the huge-page blocks of large lists.
std::size_t heap_in_use()
{
#ifdef LUMBA_ASAN
    return __sanitizer_get_current_allocated_bytes() + huge_pages_mapped();
#else
    return mallinfo2().uordblks + huge_pages_mapped();
#endif
}

// Large imports keep millions of short named elements: what one costs must stay near its record,
// not several heap blocks (the element, its name, its text, a name-table node), and a text
// repeated from one element to the next is held once.
TEST_F(Lists, ShortElementsStayCompact)
{
    constexpr int ELEMENTS = 90000;
    struct Case {
        int type;
        bool repeated;
        std::size_t bound;  // bytes an element, all included
        const char *what;
    } cases[] = {
        {ILIST_STRING | ILIST_HASH, false, 88, "named, texts alternating"},
        {ILIST_STRING | ILIST_HASH, true, 80, "named, one text repeated"},
        {ILIST_STRING, false, 56, "unnamed, texts alternating"},
        {ILIST_STRING, true, 44, "unnamed, one text repeated"},
    };
    for (const Case &c : cases) {
        const std::size_t before = heap_in_use();
        IList_t *list = ilist_declare(c.type);
        const bool named = c.type & ILIST_HASH;
        for (int i = 1; i <= ELEMENTS; ++i) {
            const char *text = c.repeated || i % 2 ? "true" : "false";
            ilist_addselt(list, text, 5, 0, named ? std::to_string(i).c_str() : nullptr);
        }
        const std::size_t used = heap_in_use() - before;
        EXPECT_LE(used / ELEMENTS, c.bound) << c.what;
        EXPECT_STREQ(ilist_sfetch(list, named ? 0 : 4242, named ? "4242" : nullptr), c.repeated ? "true" : "false")
            << c.what;
        ilist_destroy(list);
    }
}

// Elements appended with the text of the one before share it: changing, deleting or clearing one
// of them leaves the others' text as it was.
TEST_F(Lists, RepeatedTextsStayApart)
{
    const std::string long_text(100, 'x');
    for (const std::string &repeated : {std::string("true"), long_text, std::string()}) {
        IList_t *list = ilist_declare(ILIST_STRING);
        for (const char *name : {"a", "b", "c", "d"})
            ilist_addselt(list, repeated.c_str(), static_cast<int>(repeated.size()), 0, name);
        ilist_setselt(list, 0, repeated.c_str(), static_cast<int>(repeated.size()), "e");  // a new one, by set
        ilist_setselt(list, 2, "other", 5, nullptr);
        ilist_deleteelt(list, 1);
        EXPECT_EQ(texts(list), (std::vector<std::string>{"other", repeated, repeated, repeated}));
        IList_t *copy = ilist_clone(list);
        ilist_deleteelt(list, 4);
        ilist_setselt(list, 0, "changed", 7, "c");
        EXPECT_EQ(texts(list), (std::vector<std::string>{"other", "changed", repeated}));
        EXPECT_EQ(texts(copy), (std::vector<std::string>{"other", repeated, repeated, repeated}));
        EXPECT_EQ(ilist_clear(list), 3);
        ilist_addselt(list, "other", 5, 0, nullptr);
        EXPECT_EQ(texts(list), (std::vector<std::string>{"other"}));
        ilist_destroy(copy);
        ilist_destroy(list);
    }
}

// A caller that keeps an element or its text past the element's removal reads freed memory: the
// sanitizer build must see it as such, though the storage stays with the list for reuse.
TEST_F(Lists, RemovedElementsAreFreedToTheSanitizer)
{
#ifdef LUMBA_ASAN
    IList_t *list = strings({"kept", "removed"});
    const IListElt_t *element = list->tail;
    const char *text = element->value.text;
    EXPECT_FALSE(__asan_address_is_poisoned(text));
    ilist_deleteelt(list, 2);
    EXPECT_TRUE(__asan_address_is_poisoned(text));
    EXPECT_TRUE(__asan_address_is_poisoned(&element->name));
    ilist_addselt(list, "again", 5, 0, nullptr);  // reused pieces are whole again
    EXPECT_STREQ(ilist_sfetch(list, 2, nullptr), "again");
    EXPECT_FALSE(__asan_address_is_poisoned(list->tail->value.text));
#else
    GTEST_SKIP() << "only the address sanitizer tells freed memory";
#endif
}

// A large list's pieces lie in huge-page blocks beside the heap: they go with the list, and the
// texts too long for a piece, on the heap with only the block pointing to them, are no leak to the
// sanitizer's leak checker while the list lives.
TEST_F(Lists, ALargeListsBlocksGoWithIt)
{
    const std::size_t before = huge_pages_mapped();
    IList_t *list = ilist_declare(ILIST_STRING | ILIST_HASH);
    const std::string long_text(200, 'y');  // longer than any piece
    constexpr int ELEMENTS = 200000;        // some 14 MB: past the heap blocks
    for (int i = 1; i <= ELEMENTS; ++i) {
        const std::string text = i % 1000 ? "short " + std::to_string(i) : long_text + std::to_string(i);
        ilist_addselt(list, text.c_str(), static_cast<int>(text.size()), 0, std::to_string(i).c_str());
    }
    EXPECT_GT(huge_pages_mapped(), before);
    EXPECT_EQ(ilist_sfetch(list, 0, "5000"), long_text + "5000");
    EXPECT_STREQ(ilist_sfetch(list, ELEMENTS - 1, nullptr), ("short " + std::to_string(ELEMENTS - 1)).c_str());
#ifdef LUMBA_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    ilist_destroy(list);
    EXPECT_EQ(huge_pages_mapped(), before);
}

}  // namespace
