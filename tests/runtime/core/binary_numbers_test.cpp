// The numbers the executor's decoded loop keeps in binary (binary_numbers.h) against the decimal
// library: a decimal's binary form written back byte for byte, and sums, differences, products and
// orders that are dmaths_decadd's, dmaths_decsub's, dmaths_decmul's and dmaths_deccmp's to the byte
// wherever the binary arithmetic takes the operands; tables of carries, signs, scales and the limits
// where it leaves the operands to the library. Then the value-stack entries that hold such numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binary_numbers.h"
#include "disamdec.h"
#include "maths.h"

namespace {

using namespace exec;

dec_t dec(const char *text)
{
    dec_t d{};
    EXPECT_EQ(dmaths_deccvasc(text, static_cast<int>(std::strlen(text)), &d), 0) << text;
    return d;
}

// The decimal's 22 bytes, for messages.
std::string bytes(const dec_t &d)
{
    std::string s;
    const auto *b = reinterpret_cast<const unsigned char *>(&d);
    for (std::size_t i = 0; i < sizeof d; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        s += hex;
    }
    return s;
}

std::string text(const dec_t &d) { return Convert_BCD(&d); }

// e made a number entry holding its own decimal, as a load of a constant or a variable pushes it.
Stack &plain(Stack &e, const char *value)
{
    e = Stack{};
    e.num = dec(value);
    make_plain(e);
    return e;
}

// The binary form the loop takes of a plain number entry (a zero included), or false.
bool binary(const char *value, Binary &b)
{
    Stack e;
    return binary_from_entry(plain(e, value), b);
}

dec_t decimal(const Binary &b)
{
    dec_t d;
    std::memset(&d, 0xA5, sizeof d);  // every byte is written
    decimal_from_binary(b, &d);
    return d;
}

TEST(BinaryNumbers, WholeDecimalsOfUpToEightPairsHaveABinaryFormThatWritesThemBack)
{
    struct Case {
        const char *value;
        bool binary;
        long long m;
        int q;
    } cases[] = {
        {"1", true, 1, 0},
        {"-1", true, -1, 0},
        {"0.01", true, 1, -1},
        {"0.5", true, 50, -1},
        {"-12.34", true, -1234, -1},
        {"100", true, 1, 1},
        {"99999999", true, 99999999, 0},
        {"1234567890123456", true, 1234567890123456, 0},      // eight pairs
        {"-99999999999999.99", true, -9999999999999999, -1},  // eight pairs, two of them after the point
        {"12345678901234567", false, 0, 0},                   // nine pairs
        {"1.0000000000000001", false, 0, 0},                  // nine pairs
        {"1E+110", true, 1, 55},                              // the largest scale
        {"1E+112", false, 0, 0},                              // beyond it
        {"1E-130", true, 1, -65},                             // the smallest
        {"-1E-128", true, -1, -64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const dec_t d = dec(c.value);
        Binary b{};
        ASSERT_EQ(binary_from_decimal(&d, b), c.binary);
        if (!c.binary) continue;
        EXPECT_EQ(b.m, c.m);
        EXPECT_EQ(b.q, c.q);
        EXPECT_EQ(bytes(decimal(b)), bytes(d));
        EXPECT_TRUE(same_decimal(decimal(b), d));
    }
    // A zero is taken from an entry, and written back as the zero a sum gives.
    const dec_t zero = dec("0");
    Binary b{};
    EXPECT_FALSE(binary_from_decimal(&zero, b));
    ASSERT_TRUE(binary("0", b));
    EXPECT_EQ(b.m, 0);
    dec_t sum;
    ASSERT_EQ(dmaths_decadd(&zero, &zero, &sum), 0);
    EXPECT_EQ(bytes(decimal(b)), bytes(sum));
    EXPECT_FALSE(same_decimal(dec("1"), dec("-1")));
}

struct Operation {
    const char *a, *b;
    bool binary;  // the binary arithmetic takes them; else it leaves them to the library
};

using BinaryOperation = bool (*)(Binary, Binary, Binary &);
using LibraryOperation = int (*)(const dec_t *, const dec_t *, dec_t *);

// Each case through the binary operation (its right operand negated first for a difference, as the
// loop subtracts) and the library's: the binary arithmetic takes the operands as the case says, and
// its result is the library's to the byte.
template <std::size_t N> void expect_library(const Operation (&cases)[N], const char *sign, bool negate,
                                             BinaryOperation binary_operation, LibraryOperation library_operation)
{
    for (const Operation &c : cases) {
        SCOPED_TRACE(std::string(c.a) + sign + c.b);
        Binary x, y, r;
        ASSERT_TRUE(binary(c.a, x));
        ASSERT_TRUE(binary(c.b, y));
        if (negate) y.m = -y.m;
        ASSERT_EQ(binary_operation(x, y, r), c.binary);
        if (!c.binary) continue;
        const dec_t a = dec(c.a), b = dec(c.b);
        dec_t library;
        ASSERT_EQ(library_operation(&a, &b, &library), 0);
        EXPECT_EQ(bytes(decimal(r)), bytes(library)) << text(library);
    }
}

TEST(BinaryNumbers, SumsAreTheLibrarys)
{
    const Operation cases[] = {
        {"1", "2", true},
        {"99999999", "1", true},  // a carry into a new pair
        {"0.99", "0.01", true},   // a carry across the point, the zeros dropped
        {"0.5", "0.5", true},
        {"12.34", "0.0066", true},
        {"9999999999999998", "1", true},   // just below the limit of a word
        {"9999999999999999", "1", false},  // 10^16: beyond it
        {"-9999999999999999", "-1", false},
        {"-5", "3", true},  // signs
        {"5", "-5", true},  // a zero, positive
        {"-0.01", "-0.99", true},
        {"-100", "0.01", true},
        {"1E+12", "0.01", true},   // scales seven pairs apart
        {"1E+14", "0.01", false},  // eight pairs apart: 10^16 in a word
        {"1E+20", "1", false},     // more than eight apart
        {"0", "5", true},          // one zero: the other
        {"-7.5", "0", true},
        {"0", "0", false},  // two zeros: the library's
    };
    expect_library(cases, " + ", false, binary_add, dmaths_decadd);
}

TEST(BinaryNumbers, DifferencesAreTheLibrarys)
{
    const Operation cases[] = {
        {"1", "0.01", true},                // a borrow across the point
        {"100000000", "1", true},           // a borrow through every pair
        {"100", "100", true},               // a zero, positive
        {"-3", "4", true},                  // signs
        {"-3", "-4", true},                 // alike
        {"0.01", "1E+12", true},            // scales apart, a negative result
        {"-9999999999999999", "1", false},  // beyond a word
        {"0", "2.5", true},                 // a zero on the left: the right negated
        {"2.5", "0", true},                 // a zero on the right: the left
    };
    expect_library(cases, " - ", true, binary_add, dmaths_decsub);
}

TEST(BinaryNumbers, ProductsAreTheLibrarys)
{
    const Operation cases[] = {
        {"1.5", "2", true},
        {"-1.5", "2", true},
        {"-1.5", "-2", true},
        {"0.01", "0.01", true},
        {"99999999", "99999999", true},    // 9999999800000001: within a word
        {"99999999", "100000001", true},   // 9999999999999999: the largest
        {"99999999", "100000002", false},  // beyond 10^16
        {"-99999999", "100000002", false},
        {"100000000", "100000000", true},  // 1 x 100^8: the scales add
        {"12345.67", "0.5", true},         // trailing zero pairs dropped
        {"1E+100", "1E+10", true},         // the largest scale
        {"1E+100", "1E+20", false},        // beyond it
        {"1E-100", "1E-30", true},         // the smallest
        {"1E-100", "1E-32", false},
        {"0", "5", false},  // a zero: the library's
        {"5", "0", false},
    };
    expect_library(cases, " * ", false, binary_mul, dmaths_decmul);
}

TEST(BinaryNumbers, OrdersAreTheLibrarys)
{
    const Operation cases[] = {
        {"1", "2", true},
        {"2", "1", true},
        {"1.5", "1.5", true},
        {"1.50", "1.5", true},
        {"-1", "1", true},
        {"-2", "-1", true},
        {"0", "-0.01", true},
        {"0", "0", true},
        {"1E+14", "0.01", true},   // eight pairs apart
        {"1E+16", "0.01", false},  // further
        {"99999999999999.99", "100000000000000", true},
    };
    for (const Operation &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <=> " + c.b);
        Binary x, y;
        ASSERT_TRUE(binary(c.a, x));
        ASSERT_TRUE(binary(c.b, y));
        int order = 2;
        ASSERT_EQ(binary_compare(x, y, order), c.binary);
        const dec_t a = dec(c.a), b = dec(c.b);
        const int library = dmaths_deccmp(&a, &b);
        if (c.binary) {
            EXPECT_EQ(order, library);
        }
        // Entries compare as the library does either way, held in binary or not.
        Stack ea, eb;
        plain(ea, c.a);
        plain(eb, c.b);
        set_binary(ea, x);
        order = 2;
        ASSERT_TRUE(compare_entries(ea, eb, order));
        EXPECT_EQ(order, library);
        set_binary(eb, y);
        order = 2;
        ASSERT_TRUE(compare_entries(ea, eb, order));
        EXPECT_EQ(order, library);
    }
    // Numbers beyond a word compare by their decimals; a text is no number.
    Stack big, small, word;
    plain(big, "123456789012345678");
    plain(small, "1");
    plain(word, "2");
    int order = 2;
    ASSERT_TRUE(compare_entries(big, small, order));
    EXPECT_EQ(order, 1);
    Binary two;
    ASSERT_TRUE(binary("2", two));
    set_binary(word, two);
    ASSERT_TRUE(compare_entries(word, big, order));
    EXPECT_EQ(order, -1);
    Stack text_entry{};
    text_entry.s_t = string;
    EXPECT_FALSE(compare_entries(text_entry, small, order));
}

TEST(BinaryNumbers, AnEntryHeldInBinaryWritesItsDecimalOutOnce)
{
    Binary b;
    ASSERT_TRUE(binary("-1234.5", b));
    Stack e{};
    set_binary(e, b);
    EXPECT_TRUE(held_in_binary(e));
    EXPECT_FALSE(own_number(e));
    Binary back;
    ASSERT_TRUE(binary_of(e, back));
    EXPECT_EQ(back.m, b.m);
    EXPECT_EQ(back.q, b.q);
    // The decimal is written out beside the binary form, which stays.
    const dec_t *d = decimal_of(e);
    ASSERT_EQ(d, &e.num);
    EXPECT_EQ(bytes(*d), bytes(dec("-1234.5")));
    EXPECT_EQ(e.s_t, LOOP_DUAL);
    ASSERT_TRUE(binary_form(e, back));
    EXPECT_EQ(back.m, b.m);
    // Made plain, it is a number entry as any other.
    make_plain(e);
    EXPECT_TRUE(own_number(e));
    EXPECT_EQ(e.s_t, real);
    EXPECT_EQ(e.s_c.C_N, &e.num);
    EXPECT_EQ(text(e.num), "-1234.5");
    // A reference to another entry's decimal is no number of the loop's.
    Stack reference;
    plain(reference, "1").s_c.C_N = &e.num;
    EXPECT_FALSE(own_number(reference));
    EXPECT_EQ(decimal_of(reference), nullptr);
    EXPECT_FALSE(binary_of(reference, back));
}

TEST(BinaryNumbers, SignsAndSubscriptsOfEntries)
{
    struct Sign {
        const char *value;
        int sign;
    } signs[] = {{"1", 1}, {"-1", -1}, {"-0.01", -1}, {"123456789012345678", 1}, {"-123456789012345678", -1}};
    for (const Sign &c : signs) {
        SCOPED_TRACE(c.value);
        Stack e;
        plain(e, c.value);
        int sign = 0;
        ASSERT_TRUE(sign_of(e, sign));
        EXPECT_EQ(sign, c.sign);
        Binary b;
        if (binary(c.value, b) && b.m != 0) {
            set_binary(e, b);
            ASSERT_TRUE(sign_of(e, sign));
            EXPECT_EQ(sign, c.sign);
        }
    }
    // A subscript from 1 to the dimension, whole, is an element (0-based); anything else is not.
    struct Subscript {
        const char *value;
        int dim;
        long long index;  // -1: none
    } subscripts[] = {{"1", 3, 0},       {"3", 3, 2},      {"4", 3, -1},
                      {"0", 3, -1},      {"-1", 3, -1},    {"2.5", 3, -1},
                      {"1E+2", 200, 99}, {"1E+2", 99, -1}, {"2E+8", 300000000, 199999999}};
    for (const Subscript &c : subscripts) {
        SCOPED_TRACE(std::string(c.value) + " of " + std::to_string(c.dim));
        Stack e;
        plain(e, c.value);
        std::int64_t index = -7;
        EXPECT_EQ(element_of(e, c.dim, index), c.index >= 0);
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST(BinaryNumbers, AShadowHoldsItsVariableWhileDirtyOrWhileItsCellKeepsTheBytesWritten)
{
    dec_t cell = dec("5");
    Shadow v;
    v.cell = &cell;
    EXPECT_FALSE(v.current());
    v.m = 7, v.q = 0, v.dirty = 1;
    EXPECT_TRUE(v.current());
    // Written out: current while the cell holds those bytes, no longer once the general path
    // stores another value there.
    put_image(image_of({v.m, v.q}), &v.image);
    put_image(image_of({v.m, v.q}), v.cell);
    v.dirty = 0, v.written = 1;
    EXPECT_EQ(text(cell), "7");
    EXPECT_TRUE(v.current());
    cell = dec("8");
    EXPECT_FALSE(v.current());
}

}  // namespace
