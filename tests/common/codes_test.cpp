// Code sets, symbol-type names and object-file naming.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "enum_codes.h"
#include "globals.h"
#include "mem_mgt.h"
#include "objfile.h"
#include "op_codes.h"

namespace {

template <std::size_t N> void expect_sorted_and_found(const char *const (&table)[N], int (*lookup)(const char *))
{
    // Adjacent names must compare strictly ascending under strcmp, which also rules out
    // duplicates, so the table can be searched as sorted; the streamed entry names the one out of
    // place.
    for (std::size_t i = 1; i < N; ++i) EXPECT_LT(std::strcmp(table[i - 1], table[i]), 0) << table[i];
    // Each name must look up to its own index, so a name's position in its table is its code.
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(lookup(table[i]), int(i)) << table[i];
}

}  // namespace

TEST(CodeSets, EveryNameMapsToItsCodeAndTablesAreSorted)
{
    // The lambdas cast each macro's result to int so one helper serves all three code tables.
    expect_sorted_and_found(op_codes, [](const char *t) { return int(OP_CODE(t)); });
    expect_sorted_and_found(ioc_codes, [](const char *t) { return int(IOC_CODE(t)); });
    expect_sorted_and_found(callio_codes, [](const char *t) { return int(CALLIO_CODE(t)); });
}

// Every op row documents its operands as tag:meaning words with a tag the loader decodes; the
// rows the executor never runs (sections and loader-only codes) have none.
TEST(OpTable, OperandsAreTaggedWordsTheLoaderDecodes)
{
    const std::regex word("[IPcilnprs]:[a-z_0-9]+");
    for (unsigned op = 0; op < OP_CODE_COUNT; ++op) {
        const std::string operands = op_info[op].operands, effect = op_info[op].effect;
        // The fixed operand words are the text before '['; with no bracket, npos makes substr take
        // the whole string.
        const std::size_t bracket = operands.find('[');
        std::istringstream fixed(operands.substr(0, bracket));
        int words = 0;
        for (std::string w; fixed >> w; ++words)
            EXPECT_TRUE(std::regex_match(w, word)) << op_info[op].name << ": " << w;
        // Only the fixed words count toward operand_words; a bracketed tail is checked just for
        // its closing ']'.
        EXPECT_EQ(words, operand_words(static_cast<OpCode>(op))) << op_info[op].name;
        if (bracket != std::string::npos) {
            EXPECT_EQ(operands.back(), ']') << op_info[op].name;
        }
        // A row counts as never run when its effect starts with "section:" or mentions "not
        // executed".
        const bool never_run = effect.starts_with("section:") || effect.find("not executed") != std::string::npos;
        if (never_run) {
            EXPECT_EQ(words, 0) << op_info[op].name;
        }
        EXPECT_FALSE(effect.empty()) << op_info[op].name;
    }
    EXPECT_EQ(operand_words(o_loadsad), 8);  // the based operands are counted only when present
    EXPECT_EQ(operand_words(o_jumpl), 1);    // the label words follow their count
}

TEST(CodeSets, KnownCodesAndMisses)
{
    struct {
        const char *text;
        int code;
    } ops[] = {{"storsi", 71},  {"tsterr", 74}, {"add", 8}, {".common", 1}, {".NOP", 0},
               {"nosuchop", 0}, {"zzz", 0},     {"", 0},    {"Add", 0}};
    // Unknown names, the empty string and "Add" all give 0, the same code as ".NOP", so a miss
    // cannot be told from the no-op by code alone and lookup is case-sensitive.
    for (const auto &c : ops) EXPECT_EQ(int(OP_CODE(c.text)), c.code) << c.text;
    EXPECT_EQ(OP_CODE(nullptr), o__NOP);
    EXPECT_EQ(IOC_CODE("unit"), ioc_unit);
    EXPECT_EQ(IOC_CODE("lfn"), 12u);
    EXPECT_EQ(CALLIO_CODE("write"), callio_write);
    EXPECT_EQ(CALLIO_CODE("logemail"), 6u);
    // The trailing space makes "read " a miss: matching is on the exact string.
    EXPECT_EQ(CALLIO_CODE("read "), callio__NOP);
}

TEST(CodeSets, StringCompareOrdersNullFirst)
{
    // Null orders before any string, and two nulls compare equal.
    EXPECT_EQ(StringCompare(nullptr, nullptr), 0);
    EXPECT_EQ(StringCompare(nullptr, "a"), -1);
    EXPECT_EQ(StringCompare("a", nullptr), 1);
    EXPECT_LT(StringCompare("a", "b"), 0);
    EXPECT_EQ(StringCompare("same", "same"), 0);
}

TEST(SymbolTypes, NamesInBitOrder)
{
    // 0x6 sets bits 1 and 2; their names come out lowest bit first, joined by single spaces.
    EXPECT_STREQ(S_TypeStr(0x6), "s_numeric s_string");
    EXPECT_STREQ(S_TypeStr(0), "");
    // The output follows bit order, not the order the flags were or-ed in.
    EXPECT_STREQ(S_TypeStr(s_struct | s_variable | s_sigtname), "s_variable s_struct s_sigtname");
    EXPECT_STREQ(S_TypeStr(0x8000000000000000ull), "");  // no named bit
    std::string all = S_TypeStr(0x1FFFFFF);
    // With bits 0 to 24 all set, the text starts at s_logical and ends at s_sigtname with no
    // trailing space.
    EXPECT_EQ(all.rfind("s_logical s_numeric", 0), 0u);
    EXPECT_EQ(all.size(), all.find("s_sigtname") + std::strlen("s_sigtname"));
}

TEST(ObjectNames, GenObjname)
{
    struct {
        const char *source, *object;
    } cases[] = {
        {"prog", "prog.obj"}, {"prog.SRC", "prog.ozz"},      {"prog.src", "prog.ozz"}, {"prog.bas", "prog.obas"},
        {"a.b.c", "a.b.oc"},  {"dir.x/prog", "dir.ox/prog"}, {"prog.", "prog.o"},
    };
    for (const auto &c : cases) {
        char out[256];
        // A final extension gets an "o" prefixed, as "a.b.c" gives "a.b.oc"; "src" in either case
        // becomes "ozz", and a name with no dot gets ".obj".
        Gen_Objname(c.source, out, sizeof out);
        EXPECT_STREQ(out, c.object) << c.source;
    }
}

TEST(ObjectNames, ObjFileNamesByPhase)
{
    // ObjFile reads the global phase: executing joins directory and name as given, compiling also
    // applies the object-name rules.
    phase = executing;
    EXPECT_STREQ(ObjFile("/d", "p"), "/d/p");
    EXPECT_STREQ(ObjFile(nullptr, "p.src"), "p.src");
    // The result is the global object_file buffer itself, so a later call overwrites it.
    EXPECT_EQ(ObjFile("/d", "p"), object_file);
    phase = compiling;
    EXPECT_STREQ(ObjFile("/d", "p.src"), "/d/p.ozz");
    EXPECT_STREQ(ObjFile(nullptr, "p"), "p.obj");
    // The phase is set back to executing so later tests see the same global state.
    phase = executing;

    std::string long_name(5000, 'n');
    ObjFile("/dir", long_name.c_str());
    EXPECT_EQ(std::strlen(object_file), std::size_t(OBJECT_FILE_SIZE - 1));  // bounded, terminated
}

TEST(ObjectNames, BareProgramName)
{
    struct {
        const char *path, *name;
    } cases[] = {{"/x/y/prog.ozz", "prog"}, {"prog", "prog"}, {"/x/y.z/p.a.b", "p"}, {"/x/", ""}, {".hidden", ""}};
    for (const auto &c : cases) {
        // Only the text before the first dot of the last path component is kept, so ".hidden" and
        // "/x/" give an empty name; the result is allocated and released with sfree.
        char *name = basic_obj_fname(c.path);
        EXPECT_STREQ(name, c.name) << c.path;
        sfree(name);
    }
}

#include "numerics.h"

TEST(NumericSystemKey, IsTheHexImageOfTheConstant)
{
    AcquireKeys();
    ASSERT_NE(numsys_key, nullptr);
    EXPECT_EQ(numsys_keylen, 44);
    // 150670 is 15|06|70 in base 100: exponent 3, sign 1, three digit pairs, little-endian fields.
    EXPECT_STREQ(numsys_key, "0300010003000F064600000000000000000000000000");
    // FreeKeys both releases the key and clears its length.
    FreeKeys();
    EXPECT_EQ(numsys_key, nullptr);
    EXPECT_EQ(numsys_keylen, 0);
}
