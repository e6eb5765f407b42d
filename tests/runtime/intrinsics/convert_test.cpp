// A decimal's shortest text and string concatenation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "intrinsic_dispatch.h"
#include "intrinsics.h"
#include "maths.h"
#include "mem_mgt.h"
#include "program_text.h"
#include "test_host.h"
#include "value_stack.h"

namespace {

using lumba_test::dec;

}  // namespace

// Each case is traced through dec and Convert_BCD: "1.50" loses its trailing zero to give "1.5",
// "-0" prints as "0", and the zeros of an integer such as "100" are kept.
TEST(ConvertBCD, ShortestText)
{
    // A 1 in the 128th decimal place (127 zeros, then the digit), which must come back in full and
    // not in exponent form.
    const std::string small = "0." + std::string(127, '0') + "1";
    const std::string big = std::string(32, '9') + std::string(94, '0');  // 126 digits: the largest exponent
    struct {
        std::string in, out;
    } cases[] = {
        {"123", "123"},
        {"-0.5", "-0.5"},
        {"1.50", "1.5"},
        {"0", "0"},
        {"-0", "0"},
        {"100", "100"},
        {"0.005", "0.005"},
        {"-12345.678", "-12345.678"},
        {"12345678901234567890123456789012", "12345678901234567890123456789012"},
        {"0.33333333333333333333333333333333", "0.33333333333333333333333333333333"},
        {small, small},
        {big, big},
    };
    for (const auto &c : cases) {
        dec_t d = dec(c.in.c_str());
        EXPECT_EQ(std::string(Convert_BCD(&d)), c.out) << c.in;
    }
}

// Stk is pointed at a local array whose entries 1 to 3 hold the texts, and entry 0 is left empty.
TEST(Concatenation, JoinsEntriesInStackOrderByLength)
{
    Stack stack[4]{};
    // The global stack is saved here and put back at the end, so that later tests see it as it
    // was.
    Stack *saved = Stk;
    Stk = stack;
    // "ab\0x" has length 4: the embedded NUL must be copied, so the join goes by each entry's
    // length and not by strlen; the empty middle text adds nothing.
    const char *texts[] = {"ab\0x", "", "cde"};
    std::uint32_t lengths[] = {4, 0, 3};
    for (int i = 0; i < 3; ++i) {
        stack[i + 1].s_t = string;
        stack[i + 1].s_c.C_S = const_cast<char *>(texts[i]);
        stack[i + 1].length = lengths[i];
    }
    Stack result{};
    s_concat(&result, 3, 3);
    EXPECT_EQ(result.s_t, string);
    EXPECT_EQ(std::string(result.s_c.C_S, result.length), std::string("ab\0xcde", 7));
    // The joined length of 4 + 0 + 3 = 7 is also recorded as the first dimension, and byte 7 is a
    // terminator beyond it.
    EXPECT_EQ(result.s_dims[0], 7u);
    EXPECT_EQ(result.s_c.C_S[7], '\0');
    // The result owns a new buffer, which the test releases with sfree.
    sfree(result.s_c.C_S);
    Stk = saved;
}

TEST(ConvertBCD, AgreesWithPythonDecimalOnRandomValues)
{
    std::ifstream in(BCD_TABLE);
    ASSERT_TRUE(in) << BCD_TABLE;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        // A line without a tab stops the whole test rather than comparing a half-read row.
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string input = line.substr(0, tab), expected = line.substr(tab + 1);
        dec_t d = dec(input.c_str());
        EXPECT_EQ(std::string(Convert_BCD(&d)), expected) << input;
        ++count;
    }
    // Without this count, a truncated or empty table would pass.
    EXPECT_EQ(count, 5000);
}

// Fractions are dropped toward zero ("4096.9" gives 0x1000), negatives appear as their 64-bit
// two's complement ("-1" gives sixteen f's), and zero is printed as "(nil)".
TEST(ConvertHEX, PointerNotationOfTheIntegerValue)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"255", "0xff"},
        {"0", "(nil)"},
        {"1", "0x1"},
        {"4096.9", "0x1000"},
        {"-1", "0xffffffffffffffff"},
        {"9223372036854775807", "0x7fffffffffffffff"},
        {"18446744073709551615", "0xffffffffffffffff"},
        {"18446744073709551615.99", "0xffffffffffffffff"},
        {"9223372036854775808", "0x8000000000000000"},
        {"-9223372036854775808.5", "0x8000000000000000"},
    };
    for (const auto &c : cases) {
        dec_t d = dec(c.in);
        EXPECT_EQ(std::string(Convert_HEX(&d)), c.out) << c.in;
    }
}

// An integer part beyond 64 bits would wrap into some other number: it is refused.
TEST(ConvertHEX, RefusesIntegersBeyond64Bits)
{
    // The inputs are 2^64, -(2^63 + 1), ±1e30 and 2^65, each just past or far past what 64 bits
    // can hold.
    for (const char *in : {"18446744073709551616", "-9223372036854775809", "1e30", "-1e30", "36893488147419103232"}) {
        dec_t d = dec(in);
        EXPECT_EQ(lumba_test::abort_text([&] { Convert_HEX(&d); }), "Bad conversion of HEX number") << in;
    }
}

TEST(IntrinsicString, RunsOfTheControlCharacter)
{
    struct {
        int code, n;
        std::string out;
    } cases[] = {
        {in_BS, 2, "\b\b"}, {in_CR, 1, "\r"},    {in_FF, 3, "\f\f\f"},
        {in_LF, 0, ""},     {in_TAB, 2, "\t\t"}, {in_TAB, -4, ""},
    };
    for (const auto &c : cases) {
        Stack result{};
        Intrinsic_string(&result, c.code, c.n);
        EXPECT_EQ(result.s_t, string);
        EXPECT_EQ(std::string(result.s_c.C_S, result.length), c.out) << c.code;
        // The terminator is checked even for empty runs, such as a count of 0 or -4.
        EXPECT_EQ(result.s_c.C_S[result.length], '\0');
        sfree(result.s_c.C_S);
    }
    Stack result{};
    EXPECT_EQ(lumba_test::abort_text([&] { Intrinsic_string(&result, in_STR, 1); }),
              "Intrinsic_string called with bad icode - 0x16C\n");
    // Runs are bounded as IREPEAT$ is, instead of taking gigabytes.
    EXPECT_EQ(lumba_test::abort_text([&] { Intrinsic_string(&result, in_CR, (256 << 20) + 1); }),
              "CR$: result of 268435457 bytes is too long");
    // A count of 256 << 20 plus one, 268435457, is already refused, and INT_MAX gives the same
    // message with its own count.
    EXPECT_EQ(lumba_test::abort_text([&] { Intrinsic_string(&result, in_TAB, 2147483647); }),
              "TAB$: result of 2147483647 bytes is too long");
}
