// Allocation wrappers, string-entry copies, pointer values and the trace ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "globals.h"
#include "mem_mgt.h"
#include "stack.h"
#include "test_host.h"

using lumba_test::abort_text;

namespace {

// Reports whether all n bytes at p are zero. Fresh blocks and cleared pointer fields are checked
// with it.
bool all_zero(const void *p, std::size_t n)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// 5 << 30 is 5 GiB, which is above the 4 GiB limit the refusal tests expect.
constexpr std::size_t five_gib = std::size_t{5} << 30;

}  // namespace

TEST(Allocators, BlocksReadAsZero)
{
    // All four paths must return zeroed memory. zerobuf(64, 64) gives 64 × 64 = 4096 bytes, and
    // DpsXrealloc from null acts as a fresh allocation.
    void *a = salloc(4096);
    void *b = DpsXmalloc(4096);
    void *c = zerobuf(64, 64);
    void *d = DpsXrealloc(nullptr, 4096);
    EXPECT_TRUE(all_zero(a, 4096));
    EXPECT_TRUE(all_zero(b, 4096));
    EXPECT_TRUE(all_zero(c, 4096));
    EXPECT_TRUE(all_zero(d, 4096));
    // Blocks from every wrapper are released through sfree.
    sfree(a);
    sfree(b);
    sfree(c);
    sfree(d);
    sfree(nullptr);  // releasing nothing is allowed
}

TEST(Allocators, ReallocKeepsContents)
{
    // "abc" and its NUL take the four bytes. The block grows to 1 MiB and then shrinks to 8 bytes,
    // and the text must survive both moves.
    auto *p = static_cast<char *>(salloc(4));
    std::memcpy(p, "abc", 4);
    p = static_cast<char *>(srealloc(p, 1 << 20));
    EXPECT_STREQ(p, "abc");
    p = static_cast<char *>(DpsXrealloc(p, 8));
    EXPECT_STREQ(p, "abc");
    sfree(p);
}

TEST(Allocators, RequestsAbove4GiBAreRefusedWithTheCallersPlace)
{
    yylineno = 42;
    int line = __LINE__ + 1;
    std::string text = abort_text([] { salloc(five_gib); });
    EXPECT_EQ(text, "Malloc: insufficient memory at line 42. @" __FILE__ ":" + std::to_string(line));

    line = __LINE__ + 1;
    // 1 << 20 elements of 1 << 13 bytes is 8 GiB, past the limit, so the calloc path aborts with
    // its own message.
    text = abort_text([] { zerobuf(std::size_t{1} << 20, std::size_t{1} << 13); });
    EXPECT_EQ(text, "Calloc: returns NULL. No memory. @" __FILE__ ":" + std::to_string(line));

    void *p = salloc(16);
    line = __LINE__ + 1;
    text = abort_text([&] { p = srealloc(p, five_gib); });
    EXPECT_EQ(text, "Realloc: returns NULL. No memory. @" __FILE__ ":" + std::to_string(line));
    // The failed resize released the old block: nothing is left to free (LeakSanitizer agrees).
}

// Resizing to zero returns null and releases the block once, through both the soft and the
// aborting wrapper.
TEST(Allocators, ReallocToZeroFreesOnce)
{
    void *p = salloc(32);
    EXPECT_EQ(DpsRealloc(p, 0), nullptr);  // a double free here fails under AddressSanitizer
    void *q = salloc(32);
    EXPECT_EQ(srealloc(q, 0), nullptr);
}

// These soft forms return null for an impossible size instead of aborting. The failed resize still
// releases the old block.
TEST(Allocators, FailedSoftReallocReturnsNullAndReleasesTheOldBlock)
{
    void *p = DpsXmalloc(32);
    EXPECT_EQ(DpsRealloc(p, SIZE_MAX / 2), nullptr);  // a leak here fails under LeakSanitizer
    EXPECT_EQ(DpsXmalloc(SIZE_MAX / 2), nullptr);
}

TEST(Allocators, StrcpyCopiesIntoANewBlock)
{
    const char *src = "hello";
    char *copy = Strcpy(src);
    EXPECT_STREQ(copy, "hello");
    EXPECT_NE(copy, src);
    sfree(copy);
}

// Each copy is a new block that sfree releases (LeakSanitizer and AddressSanitizer check that),
// holding the source's bytes and a NUL after them.
TEST(Allocators, TextCopiesHoldEveryByteAndAnEnd)
{
    // The array has an inner NUL at index 1, so copies bounded by a length must carry on past it.
    static const char bytes[] = {'a', '\0', 'b', 'c', 'd', 'e'};
    const char *absent = nullptr;
    struct {
        const char *what;
        const char *source;
        char *copy;
        std::string expected;  // without the NUL that ends the copy
    } cases[] = {
        {"copy_text of part of a longer text", bytes + 2, copy_text(std::string_view(bytes + 2, 3)), "bcd"},
        {"copy_text keeps an inner NUL", bytes, copy_text(std::string_view(bytes, 4)), std::string(bytes, 4)},
        {"copy_text of an empty text", "", copy_text(""), ""},
        {"copy_text of a std::string", nullptr, copy_text(std::string("whole")), "whole"},
        {"copy_or_null of a text", "there", copy_or_null("there"), "there"},
        {"Strcpy of no text", nullptr, Strcpy(absent), ""},
        {"DpsXstrdup", "soft", DpsXstrdup("soft"), "soft"},
    };
    // Comparing expected.size() + 1 bytes also checks the NUL the copy must end with. Strcpy of
    // null gives an empty text, while copy_or_null of null gives null.
    for (const auto &c : cases) {
        ASSERT_NE(c.copy, nullptr) << c.what;
        EXPECT_NE(c.copy, c.source) << c.what;
        EXPECT_EQ(std::string(c.copy, c.expected.size() + 1), c.expected + '\0') << c.what;
        sfree(c.copy);
    }
    EXPECT_EQ(copy_or_null(absent), nullptr);  // no text stays none
}

TEST(Allocators, ATextCopyTooLargeStopsAtTheCallersPlace)
{
    // The view claims 5 GiB over a two-byte array. The size alone is refused with the malloc
    // message, and it names yylineno 7 and the caller's line.
    static const char bytes[] = "x";
    yylineno = 7;
    const int line = __LINE__ + 1;
    const std::string text = abort_text([] { copy_text(std::string_view(bytes, five_gib)); });
    // append: GCC 12 at -O3 warns, wrongly, of a copy out of bounds in "..." + a temporary string.
    EXPECT_EQ(text, std::string("Malloc: insufficient memory at line 7. @" __FILE__ ":").append(std::to_string(line)));
}

namespace {

// Pairs a string entry with the text both converters must produce from it.
struct EntryCase {
    const char *what;
    Stack entry;
    const char *expected;
};

// Builds a string entry whose length bounds what is read, so the text needs no terminator.
Stack string_entry(const char *text, std::uint32_t length)
{
    Stack e{};
    e.s_t = string;
    e.s_c.C_S = const_cast<char *>(text);
    e.length = length;
    return e;
}

// CtoBasicPtr stores target's address in the 8-byte field, and the entry's text is that field.
// With stk_pointer set, the converters follow the stored address instead of copying the field's
// bytes; a null address gives an empty text.
Stack pointer_entry(unsigned char *field, const char *target)
{
    CtoBasicPtr(field, target);
    Stack e = string_entry(reinterpret_cast<char *>(field), 8);
    e.flags = stk_pointer;
    return e;
}

}  // namespace

TEST(StringEntries, CopyByLengthOrThroughThePointerValue)
{
    static const char unterminated[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    unsigned char field1[8], field2[8];
    const EntryCase cases[] = {
        {"length bounds the copy", string_entry(unterminated, 3), "abc"},
        {"embedded text", string_entry("xyz", 3), "xyz"},
        {"empty entry", string_entry("ignored", 0), ""},
        {"no text at all", string_entry(nullptr, 0), ""},
        {"pointer value", pointer_entry(field1, "pointed text"), "pointed text"},
        {"null pointer value", pointer_entry(field2, nullptr), ""},
    };
    // Both converters must agree on every entry. The plain copy is released with sfree, the GLib
    // copy with g_free.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char *s = Stacktochar(&c.entry);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.expected);
        sfree(s);
        gchar *g = Stacktogchar(&c.entry);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g, c.expected);
        g_free(g);
    }
}

TEST(PointerValues, BigEndianEightBytes)
{
    // The eight bytes are read most significant first, so 0x12, 0x34 in the last two bytes give
    // the address 0x1234.
    const unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(BasicPtrtoC(bytes)), 0x1234u);

    unsigned char field[8];
    // Writing 0x0102030405060708 lays the bytes out as 1 to 8 in order, and reading them back
    // returns the same address.
    auto *address = reinterpret_cast<void *>(std::uintptr_t{0x0102030405060708});
    CtoBasicPtr(field, address);
    const unsigned char expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(field, expected, 8), 0);
    EXPECT_EQ(BasicPtrtoC(field), address);

    // Clearing zeroes all eight bytes, and they read back as null.
    ClearBasicPtr(field);
    EXPECT_TRUE(all_zero(field, 8));
    EXPECT_EQ(BasicPtrtoC(field), nullptr);
}

namespace {

// The ring, the path, the write position and the depth are shared globals. Each trace test clears
// them so it starts with an empty ring at depth 0.
void reset_trace()
{
    std::memset(trace_log, 0, sizeof trace_log);
    std::memset(trace_path, 0, sizeof trace_path);
    p_trace = 0;
    trace_level = 0;
}

}  // namespace

// trace_in adds a dash before writing its line, and trace_out writes its line before removing one.
// So the outer IN and OUT show one dash and everything at depth two shows two. Only IN carries a
// colon.
TEST(TraceRing, LinesShowDepthKindAndPlace)
{
    reset_trace();
    trace_in("outer", "f.cpp", 1);
    trace_in("inner", "f.cpp", 2);
    trace_mark("note", "f.cpp", 3);
    trace_out("inner", "f.cpp", 4);
    trace_out("outer", "f.cpp", 5);
    EXPECT_STREQ(trace_log[0], " --TRACE -IN: outer -- f.cpp:1");
    EXPECT_STREQ(trace_log[1], " --TRACE --IN: inner -- f.cpp:2");
    EXPECT_STREQ(trace_log[2], " --TRACE --MARK note -- f.cpp:3");
    EXPECT_STREQ(trace_log[3], " --TRACE --OUT inner -- f.cpp:4");
    EXPECT_STREQ(trace_log[4], " --TRACE -OUT outer -- f.cpp:5");
    EXPECT_EQ(trace_level, 0);
    EXPECT_STREQ(trace_path, "");
}

// The ring holds 100 lines. Marks m0 to m100 wrap around, so m100 overwrites slot 0, the write
// position moves on to 1, and m1 is untouched.
TEST(TraceRing, TheHundredAndFirstLineOverwritesTheFirst)
{
    reset_trace();
    // A char first: GCC 12 at -O3 warns, wrongly, of an oversized copy in "x" + a temporary string.
    for (int i = 0; i < 101; ++i) trace_mark(('m' + std::to_string(i)).c_str(), "f.cpp", i);
    EXPECT_EQ(p_trace, 1);
    EXPECT_STREQ(trace_log[0], " --TRACE MARK m100 -- f.cpp:100");
    EXPECT_STREQ(trace_log[1], " --TRACE MARK m1 -- f.cpp:1");
}

// Eighty entries stop the depth at TRACE_DEPTH - 1, with the path as long as the depth. Lines
// holding a 300-character name stay under TRACE_LINE. Eighty exits then bring the depth to exactly
// 0, so it never goes negative.
TEST(TraceRing, DeepNestingKeepsThePathTerminatedAndLinesBounded)
{
    reset_trace();
    std::string long_name(300, 'x');
    for (int i = 0; i < 80; ++i) trace_in(long_name.c_str(), "f.cpp", i);
    EXPECT_EQ(trace_level, TRACE_DEPTH - 1);
    EXPECT_EQ(std::strlen(trace_path), std::size_t(TRACE_DEPTH - 1));
    for (const auto &line : trace_log) EXPECT_LT(std::strlen(line), std::size_t(TRACE_LINE));
    for (int i = 0; i < 80; ++i) trace_out("f", "f.cpp", i);
    EXPECT_EQ(trace_level, 0);
    EXPECT_STREQ(trace_path, "");
}

// An entry is cut at the ring's line as the C library's bounded formatting cuts it: a long name,
// a long file, a deep path, negative and large line numbers.
TEST(TraceRing, EntriesAreCutAtTheLineAsFormattingCutsThem)
{
    const std::string long_name(300, 'n'), long_file(160, 'f');
    struct Case {
        int depth;
        std::string what, file;
        int line;
    };
    const Case cases[] = {{1, "f", "f.cpp", 7},
                          {1, long_name, "f.cpp", 1},
                          {3, "render", long_file, 42},
                          {49, "deep", "g.cpp", -2147483647 - 1},
                          {20, std::string(100, 'w'), "x.cpp", 2147483647}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        reset_trace();
        for (int i = 0; i < c.depth; ++i) trace_in(c.what.c_str(), c.file.c_str(), c.line);
        char expected[TRACE_LINE];
        // One dash per level, capped like the depth: with depth 49 the path has min(49,
        // TRACE_DEPTH - 1) dashes.
        std::string path(static_cast<std::size_t>(std::min(c.depth, TRACE_DEPTH - 1)), '-');
        std::snprintf(expected, sizeof expected, " --TRACE %sIN: %s -- %s:%d", path.c_str(), c.what.c_str(),
                      c.file.c_str(), c.line);
        // The last IN line sits in slot (depth - 1) % TRACE_SIZE, and the mark goes into the next
        // slot. The expected text is cut by snprintf to the same TRACE_LINE bytes, which covers
        // INT_MIN and INT_MAX line numbers.
        EXPECT_STREQ(trace_log[(c.depth - 1) % TRACE_SIZE], expected);
        trace_mark(c.what.c_str(), c.file.c_str(), c.line);
        std::snprintf(expected, sizeof expected, " --TRACE %sMARK %s -- %s:%d", path.c_str(), c.what.c_str(),
                      c.file.c_str(), c.line);
        EXPECT_STREQ(trace_log[c.depth % TRACE_SIZE], expected);
    }
}
