// Program lists: the operations, the intrinsic entry points with their reports, the dump and handle
// checks. The application's tracking of lists, the position and name index against a model, and
// the lists' footprint have files of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ilist.h"
#include "ilist_fixture.h"
#include "numerics.h"
#include "program_text.h"
#include "test_host.h"

namespace {

using namespace ilist_test;

// Each type name maps to flag bits: char 1, int 2 and numeric 4, and a "_hash" suffix adds 16. So
// char_hash is 1 + 16 = 17, and numeric_hash is 4 + 16 = 20. intr_ilist_type turns those bits back
// into the same name.
TEST_F(Lists, DeclareByTypeName)
{
    struct {
        const char *name;
        int bits;
    } cases[] = {{"char", 1}, {"int", 2}, {"numeric", 4}, {"char_hash", 17}, {"int_hash", 18}, {"numeric_hash", 20}};
    for (const auto &c : cases) {
        IList_t *list = intr_ilist_declare(c.name, static_cast<int>(std::strlen(c.name)));
        EXPECT_EQ(ilist_type(list), c.bits) << c.name;
        EXPECT_EQ(intr_ilist_type(list), c.name);
        // This is checked after every one of the six declarations, so each new list in turn must
        // become the head of the chain, not only the last one.
        EXPECT_EQ(master_list, list) << "a new list goes to the front of the chain";
    }
    // abort_text returns the text the call reported when it aborted, or an empty string when it
    // did not. A name outside the six known ones is refused, and the rejected text is quoted back.
    EXPECT_EQ(abort_text([] { intr_ilist_declare("text", 4); }), "Bad arg to ilist_declare - text");
    // The name is read by its length: "charm" cut to four characters is "char".
    EXPECT_EQ(ilist_type(intr_ilist_declare("charm", 4)), ILIST_STRING);
    // Three characters read "cha", which matches no type name. The report quotes exactly the
    // characters that were read, not the whole literal.
    EXPECT_EQ(abort_text([] { intr_ilist_declare("char", 3); }), "Bad arg to ilist_declare - cha");
}

// A null handle and a destroyed handle both read as " ". Bits that match no known combination are
// reported by their number. ilist_type gives 0 for an address that was never declared, just as it
// does for a destroyed list.
TEST_F(Lists, TypeNames)
{
    EXPECT_EQ(intr_ilist_type(nullptr), " ");
    // 3 is the char bit and the int bit together (1 | 2). No name is defined for that combination,
    // so the number itself is printed.
    EXPECT_EQ(intr_ilist_type(ilist_declare(3)), "unknown type 3");
    EXPECT_EQ(intr_ilist_type(ilist_declare(ILIST_HASH)), "unknown type 16");
    IList_t *gone = ilist_declare(ILIST_STRING);
    ilist_destroy(gone);
    EXPECT_EQ(intr_ilist_type(gone), " ");
    int not_a_list = 0;
    EXPECT_EQ(ilist_type(reinterpret_cast<IList_t *>(&not_a_list)), 0);
}

// The position counts the elements passed over before the new one goes in. 0 puts it at the front,
// and 3 (the length) puts it after the last element. 4 and -1 lie outside 0..length, so they abort
// and leave the list unchanged.
TEST_F(Lists, InsertPositions)
{
    struct {
        int position;
        std::vector<std::string> after;
        std::string error;
    } cases[] = {
        {0, {"new", "a", "b", "c"}, ""},
        {1, {"a", "new", "b", "c"}, ""},
        {2, {"a", "b", "new", "c"}, ""},
        {3, {"a", "b", "c", "new"}, ""},
        {4, {"a", "b", "c"}, "Position 4 out of range when attempting to insert new list element"},
        {-1, {"a", "b", "c"}, "Position -1 out of range when attempting to insert new list element"},
    };
    for (const auto &c : cases) {
        IList_t *list = strings({"a", "b", "c"});
        // An empty expected error means the insert must not abort.
        EXPECT_EQ(abort_text([&] { intr_ilist_insert(list, c.position, Txt("new")); }), c.error) << c.position;
        EXPECT_EQ(texts(list), c.after) << c.position;
        EXPECT_EQ(ilist_length(list), static_cast<int>(c.after.size()));
        // Fetching each position checks that positional lookup agrees with the chain after the
        // insert, not only with a walk from the head.
        for (int i = 1; i <= ilist_length(list); ++i) EXPECT_EQ(ilist_sfetch(list, i, nullptr), c.after[i - 1]);
    }
    // Position 0 is valid on an empty list, where 0 is also the length.
    IList_t *empty = ilist_declare(ILIST_STRING);
    intr_ilist_insert(empty, 0, Txt("only"));
    EXPECT_EQ(texts(empty), std::vector<std::string>{"only"});
}

// [1.5, 2.5, 3.5] with 7 inserted after one element gives [1.5, 7, 2.5, 3.5], so 2.5 moves from
// position 2 to position 3.
TEST_F(Lists, InsertNumbers)
{
    IList_t *numbers = ilist_declare(ILIST_NUMERIC);
    for (const char *v : {"1.5", "2.5", "3.5"}) intr_ilist_add(numbers, Num(v));
    intr_ilist_insert(numbers, 1, Num("7"));
    EXPECT_EQ(number(ilist_nfetch(numbers, 2, nullptr)), 7.0);
    EXPECT_EQ(number(ilist_nfetch(numbers, 3, nullptr)), 2.5);

    // Integers keep all 64 bits, inserted as when added or set.
    IList_t *ints = ilist_declare(ILIST_INTEGER);
    // 5000000000 is above 2147483647, so a 32-bit conversion would lose it. Reading it back
    // exactly shows that the numeric argument keeps all 64 bits.
    intr_ilist_insert(ints, 0, Num("5000000000"));
    // Inserted after the one existing element, -12 lands at position 2.
    intr_ilist_insert(ints, 1, Num("-12"));
    EXPECT_EQ(ilist_ifetch(ints, 1, nullptr), 5000000000LL);
    EXPECT_EQ(ilist_ifetch(ints, 2, nullptr), -12);
}

// The argument after the value chooses the end: 1 adds at the front and 0 at the back. Trace: b;
// then a at the front gives a b; then c at the back gives a b c.
TEST_F(Lists, AddsAtEitherEnd)
{
    IList_t *list = ilist_declare(ILIST_STRING);
    ilist_addselt(list, "b", 1, 0, nullptr);
    ilist_addselt(list, "a", 1, 1, nullptr);
    ilist_addselt(list, "c", 1, 0, nullptr);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "c"}));

    IList_t *ints = ilist_declare(ILIST_INTEGER);
    ilist_addielt(ints, 2, 0);
    ilist_addielt(ints, 1, 1);
    EXPECT_EQ(ilist_ifetch(ints, 1, nullptr), 1);
    EXPECT_EQ(ilist_ifetch(ints, 2, nullptr), 2);

    IList_t *numbers = ilist_declare(ILIST_NUMERIC);
    dec_t two = dec("2"), one = dec("1");
    ilist_addnelt(numbers, &two, 0);
    ilist_addnelt(numbers, &one, 1);
    EXPECT_EQ(number(ilist_nfetch(numbers, 1, nullptr)), 1.0);
}

// maxlen caps how many bytes are read. A NUL within that cap ends the text earlier ("ab\0cd" with
// 5 stores "ab"). A null text stores "". The unterminated array is read for exactly its four bytes
// and comes back terminated.
TEST_F(Lists, StringValuesAreCutToTheirMaximumLength)
{
    IList_t *list = ilist_declare(ILIST_STRING);
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    struct {
        const char *text;
        int maxlen;
        const char *stored;
    } cases[] = {
        {"abc", 10, "abc"}, {"abcdef", 3, "abc"},      {"", 5, ""},         {"abc", 0, ""},
        {nullptr, 4, ""},   {unterminated, 4, "wxyz"}, {"ab\0cd", 5, "ab"},
    };
    int i = 0;
    for (const auto &c : cases) {
        ilist_addselt(list, c.text, c.maxlen, 0, nullptr);
        // i is incremented before the fetch, so the first case is read at position 1, matching the
        // order in which the elements were appended.
        EXPECT_STREQ(ilist_sfetch(list, ++i, nullptr), c.stored) << i;
    }
    // The set obeys the same cap as the add: 6 keeps "longer" out of "longer text".
    ilist_setselt(list, 1, "longer text", 6, nullptr);
    EXPECT_STREQ(ilist_sfetch(list, 1, nullptr), "longer");
    // The intrinsic add takes the whole text, with no length cap of the caller's.
    intr_ilist_add(list, Txt("value"));
    EXPECT_STREQ(ilist_sfetch(list, ilist_length(list), nullptr), "value");
}

// Every operation that meets a list of the wrong kind, or a hash list where it needs a name,
// aborts with its own exact wording. The messages are compared byte for byte, trailing newlines
// included.
TEST_F(Lists, TypeRefusals)
{
    IList_t *s = ilist_declare(ILIST_STRING), *i = ilist_declare(ILIST_INTEGER), *n = ilist_declare(ILIST_NUMERIC);
    IList_t *sh = ilist_declare(ILIST_STRING | ILIST_HASH), *ih = ilist_declare(ILIST_INTEGER | ILIST_HASH);
    IList_t *nh = ilist_declare(ILIST_NUMERIC | ILIST_HASH);
    // 2.5 appears in the messages as "2.500000", printed with six decimals.
    dec_t d = dec("2.5");
    struct {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { ilist_addselt(i, "abc", 3, 0, nullptr); }, "List is not a character string list - cannot add abc\n"},
        {[&] { ilist_insertselt(n, 0, "abc", 3); }, "List is not a character string list - cannot insert abc\n"},
        {[&] { ilist_addselt(sh, "abc", 3, 0, nullptr); },
         "List is a character string hash - cannot add abc\n witout name provided (name argument is NULL"},
        {[&] { ilist_insertselt(sh, 0, "abc", 3); }, "List is a character string hash - cannot insert abc\n"},
        {[&] { ilist_addielt(s, 42, 0); }, "List is not an integer list - cannot add 42\n"},
        {[&] { ilist_insertielt(n, 0, 42); }, "List is not an integer list - cannot add 42\n"},
        {[&] { ilist_addielt(ih, 42, 0); }, "List is an integer hash list - cannot add 42\n"},
        {[&] { ilist_insertielt(ih, 0, 42); }, "List is an integer hash - cannot add 42\n"},
        {[&] { ilist_addnelt(i, &d, 0); }, "List is not a numeric list - cannot add 2.500000\n"},
        {[&] { ilist_insertnelt(s, 0, &d); }, "List is not a numeric list - cannot add 2.500000\n"},
        {[&] { ilist_addnelt(nh, &d, 0); }, "List is a numeric hash list - cannot add 2.500000\n"},
        {[&] { ilist_insertnelt(nh, 0, &d); }, "List is a numeric hash list - cannot add 2.500000\n"},
        {[&] { ilist_ifetch(s, 1, nullptr); }, "List is not an integer list\n"},
        {[&] { ilist_nfetch(i, 1, nullptr); }, "List is not a numeric list\n"},
        {[&] { ilist_sfetch(n, 1, "x"); }, "List is not a character string list\n"},
        {[&] { ilist_setselt(i, 1, "abc", 3, nullptr); }, "List is not a character string list - cannot add abc\n"},
        {[&] { ilist_setielt(s, 2, 42, nullptr); }, "List is not an integer list - cannot set 2 42\n"},
        {[&] { ilist_setnelt(s, 3, &d, nullptr); }, "List is not a numeric list - cannot set 3 2.500000\n"},
        {[&] { ilist_setname(ih, 1, "x"); }, "List is a hash list - cannot set name to x\n"},
        {[&] { ilist_snsearch(i, "abc", 0); }, "Given list " + ptr(i) + " is not a string list"},
        {[&] { ilist_snsearch(s, "abc", -1); }, "Length must be a positive number"},
        {[&] { ilist_clone(ilist_declare(ILIST_HASH)); }, "Unknown list element type"},
        {[&] { intr_ilist_sort(s, 0); }, "ilist_sort by value not implemented yet\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(abort_text(c.call), c.error);
    // Each list is still empty after all the refusals, so no refused add or insert left a partial
    // element behind.
    for (IList_t *list : {s, i, n, sh, ih, nh}) EXPECT_EQ(ilist_length(list), 0) << "nothing was added";
}

// Positions outside 1..length and names that no element carries all abort. The messages name the
// list kind and quote the handle as ptr prints it.
TEST_F(Lists, MissingElements)
{
    IList_t *s = strings({"a"}), *i = ilist_declare(ILIST_INTEGER), *n = ilist_declare(ILIST_NUMERIC);
    ilist_addielt(i, 1, 0);
    dec_t one = dec("1");
    ilist_addnelt(n, &one, 0);
    const unsigned char no_text[8] = {};
    struct {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { ilist_sfetch(s, 2, nullptr); }, "No 2'th element in string list " + ptr(s)},
        {[&] { ilist_sfetch(s, 0, nullptr); }, "No 0'th element in string list " + ptr(s)},
        {[&] { ilist_ifetch(i, -1, nullptr); }, "No -1'th element in integer list " + ptr(i)},
        {[&] { ilist_nfetch(n, 5, nullptr); }, "No 5'th element in numeric list " + ptr(n)},
        {[&] { ilist_sfetch(s, 1, "x"); }, "No element named x in string list " + ptr(s)},
        {[&] { ilist_ifetch(i, 1, "x"); }, "No element named x in integer list " + ptr(i)},
        {[&] { ilist_nfetch(n, 1, "x"); }, "No element named x in numeric list " + ptr(n)},
        {[&] { ilist_fetchname(s, 2); }, "No 2'th element in the list " + ptr(s)},
        {[&] { ilist_setname(s, 0, "x"); }, "No 0'th element in the list " + ptr(s)},
        {[&] { ilist_setselt(s, 3, "x", 1, nullptr); }, "No 3'th element in string list " + ptr(s)},
        {[&] { ilist_setielt(i, 2, 7, nullptr); }, "No 2'th element in integer list " + ptr(i)},
        {[&] { ilist_setnelt(n, 2, &one, nullptr); }, "No 2'th element in numeric list " + ptr(n)},
        // A numeric key of 0 names no element: reported as position 0.
        {[&] { intr_ilist_set(s, Num("0"), Txt("v")); }, "No 0'th element in string list " + ptr(s)},
        {[&] { intr_ilist_settext(s, Num("0"), no_text); }, "No 0'th element in string list " + ptr(s)},
        {[&] { ilist_deleteelt(s, 2); }, "Position 2 out of range when attempting to delete a list element"},
        {[&] { ilist_deleteelt(s, 0); }, "Position 0 out of range when attempting to delete a list element"},
    };
    for (const auto &c : cases) EXPECT_EQ(abort_text(c.call), c.error);
    // None of the failed fetches, sets or deletes changed the one-element list.
    EXPECT_EQ(texts(s), std::vector<std::string>{"a"});
}

// On a hash list, a set by name appends the name when it is new and overwrites the value in place
// when the name is already there. The length therefore grows only for new names.
TEST_F(Lists, SetByNameFillsHashLists)
{
    IList_t *list = intr_ilist_declare("char_hash", 9);
    EXPECT_EQ(abort_text([&] { intr_ilist_add(list, Txt("v")); }),
              "List is a character string hash - cannot add v\n witout name provided (name argument is NULL");
    intr_ilist_set(list, Txt("x"), Txt("first"));
    EXPECT_EQ(ilist_length(list), 1);
    EXPECT_EQ(intr_ilist_sfetch(list, Txt("x")), "first");
    intr_ilist_set(list, Txt("y"), Txt("other"));
    // Overwriting x keeps it at position 1, and y stays at 2. That is why position 2 still reads
    // "other" and the name at position 1 is still x.
    intr_ilist_set(list, Txt("x"), Txt("second"));
    EXPECT_EQ(ilist_length(list), 2);
    EXPECT_EQ(intr_ilist_sfetch(list, Txt("x")), "second");
    EXPECT_EQ(intr_ilist_sfetch(list, Num("2")), "other");
    EXPECT_EQ(intr_ilist_fetchname(list, 1), "x");
    // By position a set does not look at the hash bit.
    intr_ilist_set(list, Num("2"), Txt("by position"));
    EXPECT_EQ(intr_ilist_sfetch(list, Txt("y")), "by position");

    IList_t *ints = intr_ilist_declare("int_hash", 8);
    // The integer hash keeps all 64 bits, as the plain integer list does. small is the second name
    // set, so it sits at position 2.
    intr_ilist_set(ints, Txt("big"), Num("5000000000"));
    intr_ilist_set(ints, Txt("small"), Num("3"));
    EXPECT_EQ(intr_ilist_ifetch(ints, Txt("big")), 5000000000LL);
    EXPECT_EQ(intr_ilist_ifetch(ints, Num("2")), 3);

    IList_t *numbers = intr_ilist_declare("numeric_hash", 12);
    intr_ilist_set(numbers, Txt("pi"), Num("3.14"));
    dec_t got;
    intr_ilist_nfetch(numbers, Txt("pi"), &got);
    dec_t pi = dec("3.14");
    EXPECT_EQ(NumericCmp(&got, &pi), 0);
    // The value may be the element's own.
    ilist_setnelt(numbers, 0, ilist_nfetch(numbers, 0, "pi"), "pi");
    EXPECT_EQ(number(ilist_nfetch(numbers, 1, nullptr)), 3.14);
}

// A numeric value set into an integer list is cut toward zero. -5000000000.7 becomes -5000000000;
// rounding to nearest would have given -5000000001.
TEST_F(Lists, SetStoresByTheListKind)
{
    IList_t *ints = ilist_declare(ILIST_INTEGER);
    ilist_addielt(ints, 0, 0);
    intr_ilist_set(ints, Num("1"), Num("-5000000000.7"));
    EXPECT_EQ(ilist_ifetch(ints, 1, nullptr), -5000000000LL);

    IList_t *numbers = ilist_declare(ILIST_NUMERIC);
    intr_ilist_add(numbers, Num("0"));
    intr_ilist_set(numbers, Num("1"), Num("-2.75"));
    EXPECT_EQ(number(ilist_nfetch(numbers, 1, nullptr)), -2.75);

    IList_t *plain = ilist_declare(ILIST_STRING);
    intr_ilist_set(plain, Txt("new"), Txt("made"));  // a name not there is appended on any list
    // The name that was set becomes the name of the appended element, found at position 1.
    EXPECT_EQ(ilist_getindex(plain, "new"), 1);
}

// other is passed where a numeric or string argument belongs. Each entry point reports this in its
// own wording, and some reports have no trailing newline.
TEST_F(Lists, ArgumentKindsAreChecked)
{
    IList_t *list = strings({"a"});
    struct {
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {[&] { intr_ilist_add(list, other); }, "Second arg to ILIST_ADD not numeric or string\n"},
        {[&] { intr_ilist_insert(list, 0, other); }, "Third arg to ILIST_INSERT not numeric or string\n"},
        {[&] { intr_ilist_ifetch(list, other); }, "Second arg to ILIST_IFETCH not numeric or string\n"},
        {[&] {
             // d is only a place for the call to write into; its contents are never read.
             dec_t d;
             intr_ilist_nfetch(list, other, &d);
         },
         "2nd argument to ILIST_NFETCH must be string or numeric\n"},
        {[&] { intr_ilist_sfetch(list, other); }, "Second argument to ILIST_SFETCH$ is neither a string or a number"},
        {[&] { intr_ilist_set(list, other, Txt("v")); }, "Second arg to ILIST_SET must be string or numeric\n"},
        {[&] { intr_ilist_set(list, Num("1"), other); }, "Second arg to ILIST_SET not numeric or string\n"},
        {[&] { intr_ilist_settext(list, other, "v"); }, "Second arg to ILIST_SETTEXT must be string or numeric\n"},
        {[&] {
             // ref is only an output buffer for the call; it is never read afterwards.
             char ref[8];
             intr_ilist_totext(list, other, ref);
         },
         "Argument 2 in ILIST_TOTEXT must be string or numeric"},
    };
    for (const auto &c : cases) EXPECT_EQ(abort_text(c.call), c.error);
    // No refused call touched the list's one element.
    EXPECT_EQ(texts(list), std::vector<std::string>{"a"});
}

// An unnamed element's name reads as " ". After the three renames, k is carried at positions 2 and
// 4, and K at position 5.
TEST_F(Lists, NamesAndIndexes)
{
    IList_t *list = strings({"a", "b", "c", "d", "e"});
    EXPECT_EQ(intr_ilist_fetchname(list, 1), " ");
    EXPECT_EQ(intr_ilist_setname(list, 2, "k", 1), 2);
    EXPECT_EQ(intr_ilist_setname(list, 4, "k", 1), 4);
    EXPECT_EQ(intr_ilist_setname(list, 5, "K", 1), 5);
    EXPECT_EQ(intr_ilist_fetchname(list, 2), "k");
    EXPECT_EQ(intr_ilist_sfetch(list, Txt("k")), "b") << "the first element of that name";
    EXPECT_EQ(intr_ilist_sfetch(list, Txt("K")), "e") << "names are case-sensitive";
    struct {
        long after;
        int found;
    } after_cases[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 4}, {3, 4}, {4, 0}, {9, 0}};
    // The search returns the first carrier after the given position, or 0 when there is none. A
    // negative start acts like 0. Trace: after 1 finds 2, after 2 and after 3 find 4, and after 4
    // finds nothing, because position 5 holds K, not k.
    for (const auto &c : after_cases) EXPECT_EQ(intr_ilist_getindex_after(list, "k", 1, c.after), c.found) << c.after;
    EXPECT_EQ(intr_ilist_getindex(list, "k", 1), 2);
    EXPECT_EQ(intr_ilist_getindex(list, "none", 4), 0);
    // With length 1, only the first character of "kk" is read, so the search is for "k".
    EXPECT_EQ(intr_ilist_getindex(list, "kk", 1), 2) << "the name is read by its length";

    // Renaming frees the old name: k now starts at 4; inserting before moves every position.
    intr_ilist_setname(list, 2, "j", 1);
    // Renaming position 2 to j leaves k carried only at position 4.
    EXPECT_EQ(ilist_getindex(list, "k"), 4);
    intr_ilist_insert(list, 0, Txt("z"));
    EXPECT_EQ(ilist_getindex(list, "k"), 5);
    EXPECT_EQ(ilist_getindex(list, "j"), 3);
    // After the insert at the front, k is at 5 and K at 6. Deleting position 5 removes the only k,
    // and K moves back to 5.
    ilist_deleteelt(list, 5);
    EXPECT_EQ(ilist_getindex(list, "k"), 0);
    EXPECT_EQ(abort_text([&] { ilist_sfetch(list, 0, "k"); }), "No element named k in string list " + ptr(list));
    EXPECT_EQ(ilist_getindex(list, "K"), 5);
    // An element named at the front becomes the first match.
    ilist_addselt(list, "front", 5, 1, "K");
    EXPECT_EQ(ilist_getindex(list, "K"), 1);
    EXPECT_EQ(ilist_getindex_after(list, "K", 1), 6);
}

// With length 0, the whole text must equal an element's text. A positive length compares only that
// many leading characters. Trace: "ab" with 0 finds only "ab" at 2, while "ab" with 2 already
// matches "abc" at 1. No match returns -1, not the 0 that name lookup gives.
TEST_F(Lists, TextSearch)
{
    IList_t *list = strings({"abc", "ab", "xyz"});
    struct {
        const char *text;
        long length;
        int found;
    } cases[] = {{"ab", 0, 2}, {"ab", 2, 1}, {"abc", 0, 1}, {"abd", 2, 1}, {"abd", 3, -1}, {"xyz", 0, 3}, {"x", 0, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(intr_ilist_ssearch(list, c.text, static_cast<int>(std::strlen(c.text)), c.length), c.found)
            << c.text << " " << c.length;
}

// Clearing reports how many elements it removed (2) and empties the name index as well. The
// cleared list still takes new elements.
TEST_F(Lists, ClearDestroyAndHandleChecks)
{
    IList_t *list = strings({"a", "b"});
    ilist_setname(list, 1, "n");
    EXPECT_EQ(intr_ilist_clear(list), 2);
    EXPECT_EQ(intr_ilist_length(list), 0);
    EXPECT_EQ(ilist_getindex(list, "n"), 0);
    intr_ilist_add(list, Txt("again"));
    EXPECT_EQ(ilist_sfetch(list, 1, nullptr), std::string("again"));

    intr_ilist_destroy(nullptr);  // nothing
    intr_ilist_destroy(list);
    // After destruction the handle's type reads as 0, as it does for an address that was never
    // declared.
    EXPECT_EQ(ilist_type(list), 0);
    dec_t d = dec("1");
    char ref[8] = {};  // a text field holding no text
    // The handle's text is taken once and expected in every one of the reports below.
    const std::string h = ptr(list);
    struct {
        std::function<void()> call;
        const char *operation;
    } cases[] = {
        {[&] { ilist_addselt(list, "a", 1, 0, nullptr); }, "ilist_addselt"},
        {[&] { intr_ilist_add(list, Num("1")); }, "ilist_addielt"},
        {[&] { ilist_addnelt(list, &d, 0); }, "ilist_addnelt"},
        {[&] { ilist_insertselt(list, 0, "a", 1); }, "ilist_insertselt"},
        {[&] { ilist_insertielt(list, 0, 1); }, "ilist_insertielt"},
        {[&] { ilist_insertnelt(list, 0, &d); }, "ilist_insertnelt"},
        {[&] { ilist_sfetch(list, 1, nullptr); }, "ilist_sfetch"},
        {[&] { ilist_ifetch(list, 1, nullptr); }, "ilist_ifetch"},
        {[&] { ilist_nfetch(list, 1, nullptr); }, "ilist_nfetch"},
        {[&] { ilist_fetchname(list, 1); }, "ilist_fetchname"},
        {[&] { ilist_setselt(list, 1, "a", 1, nullptr); }, "ilist_setselt"},
        {[&] { ilist_setielt(list, 1, 1, nullptr); }, "ilist_setielt"},
        {[&] { ilist_setnelt(list, 1, &d, nullptr); }, "ilist_setnelt"},
        {[&] { ilist_setname(list, 1, "x"); }, "ilist_setname"},
        {[&] { ilist_getindex_after(list, "x", 0); }, "ilist_getindex_after"},
        {[&] { ilist_getindex(list, "x"); }, "ilist_getindex"},
        {[&] { ilist_snsearch(list, "x", 0); }, "ilist_snsearch"},
        {[&] { ilist_deleteelt(list, 1); }, "ilist_deleteelt"},
        {[&] { ilist_clear(list); }, "ilist_clear"},
        {[&] { intr_ilist_destroy(list); }, "ilist_destroy"},
        {[&] { ilist_length(list); }, "ilist_length"},
        {[&] { ilist_clone(list); }, "ilist_clone"},
        {[&] { ilist_cdump(list, 1); }, "ilist_cdump"},
        {[&] { ilist_sort(list, 0); }, "ilist_sort"},
        {[&] { intr_ilist_totext(list, Num("1"), ref); }, "ilist_sfetch"},
        {[&] { intr_ilist_extext(list, ref); }, "ilist_addselt"},
    };
    // Every call on the destroyed handle aborts with "No list exists", prefixed by an operation
    // name. The intrinsic calls report the name of the list operation they reach: ilist_addielt
    // for a numeric add, ilist_sfetch for totext and ilist_addselt for extext.
    for (const auto &c : cases)
        EXPECT_EQ(abort_text(c.call), std::string(c.operation) + ": No list exists with handle " + h + "\n");
    // A null handle is printed as "(nil)" in the report.
    EXPECT_EQ(abort_text([] { ilist_length(nullptr); }), "ilist_length: No list exists with handle (nil)\n");
}

// ilist_destroyall leaves the chain empty, and every earlier handle reads as destroyed.
TEST_F(Lists, DestroyAllEmptiesTheChain)
{
    IList_t *a = strings({"a"}), *b = ilist_declare(ILIST_INTEGER);
    ilist_destroyall();
    EXPECT_EQ(master_list, nullptr);
    EXPECT_EQ(ilist_type(a), 0);
    EXPECT_EQ(ilist_type(b), 0);
    // Each declare goes to the front, so the chain runs e, d, c. Destroying d from the middle must
    // join e and c in both directions.
    IList_t *c = ilist_declare(ILIST_STRING), *d = ilist_declare(ILIST_STRING), *e = ilist_declare(ILIST_STRING);
    ilist_destroy(d);  // from the middle of the chain
    EXPECT_EQ(master_list, e);
    EXPECT_EQ(e->next, c);
    EXPECT_EQ(c->prev, e);
}

// The clone becomes the newest list. Changing and then destroying the original leaves the copy's
// values as they were. The name at position 2 is copied, and the unnamed first element stays
// without a name.
TEST_F(Lists, CloneCopiesValuesAndNames)
{
    IList_t *list = strings({"a", "b"});
    ilist_setname(list, 2, "second");
    IList_t *copy = ilist_clone(list);
    EXPECT_EQ(ilist_type(copy), ILIST_STRING);
    EXPECT_EQ(master_list, copy);
    ilist_setselt(list, 1, "changed", 7, nullptr);
    ilist_destroy(list);
    EXPECT_EQ(texts(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ilist_getindex(copy, "second"), 2);
    EXPECT_EQ(ilist_fetchname(copy, 1), nullptr);

    // The clone keeps both flag bits (numeric and hash) and the named value -1.25.
    IList_t *numbers = ilist_declare(ILIST_NUMERIC | ILIST_HASH);
    dec_t d = dec("-1.25");
    ilist_setnelt(numbers, 0, &d, "x");
    IList_t *ncopy = ilist_clone(numbers);
    EXPECT_EQ(ilist_type(ncopy), ILIST_NUMERIC | ILIST_HASH);
    EXPECT_EQ(number(ilist_nfetch(ncopy, 0, "x")), -1.25);
}

// The header shows the handle, the element count and the flags in hex: 0x1 string, 0x2 integer,
// 0x14 numeric with hash. At level 1 each element follows on its own line, its position
// right-aligned in eight characters and any name in brackets before "=".
TEST_F(Lists, DumpFormat)
{
    IList_t *s = strings({"plain"});
    // Position 0 with a name that is not yet there appends the element on a plain list too, giving
    // two elements.
    ilist_setselt(s, 0, "named", 5, "k");
    IList_t *i = ilist_declare(ILIST_INTEGER);
    ilist_addielt(i, -5000000000LL, 0);
    IList_t *n = ilist_declare(ILIST_NUMERIC | ILIST_HASH);
    dec_t half = dec("2.5");
    ilist_setnelt(n, 0, &half, "half");
    // Only the hash bit is set, so this list has flags 0x10 and no element kind; its dump is the
    // header alone.
    IList_t *odd = ilist_declare(ILIST_HASH);
    struct {
        std::function<void()> dump;
        std::string out;
    } cases[] = {
        {[&] { intr_ilist_cdump(s); },
         "List: Handle " + ptr(s) + ", nelts 2, flags 0x1\n       1: plain\n       2: [k]=named\n"},
        {[&] { ilist_cdump(s, 0); }, "List: Handle " + ptr(s) + ", nelts 2, flags 0x1\n"},
        {[&] { ilist_cdump(i, 1); }, "List: Handle " + ptr(i) + ", nelts 1, flags 0x2\n       1: -5000000000\n"},
        {[&] { ilist_cdump(n, 1); }, "List: Handle " + ptr(n) + ", nelts 1, flags 0x14\n       1: [half]=2.500000\n"},
        {[&] { ilist_cdump(odd, 1); }, "List: Handle " + ptr(odd) + ", nelts 0, flags 0x10\n"},
        {[&] { intr_ilist_cdumpall(0); }, "List: Handle " + ptr(odd) + ", nelts 0, flags 0x10\nList: Handle " + ptr(n) +
                                              ", nelts 1, flags 0x14\nList: Handle " + ptr(i) +
                                              ", nelts 1, flags 0x2\nList: Handle " + ptr(s) +
                                              ", nelts 2, flags 0x1\n"},
        {[&] {
             ilist_destroyall();
             intr_ilist_cdumpall(1);
         },
         "No Lists\n"},
    };
    for (const auto &c : cases) {
        // The dumps write to standard output, so each one is captured on its own. The dump-all
        // output lists these four lists newest first, and reports "No Lists" once the chain is
        // emptied.
        testing::internal::CaptureStdout();
        c.dump();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
}

}  // namespace
