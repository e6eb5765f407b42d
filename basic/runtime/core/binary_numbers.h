// The numbers the executor's decoded loop keeps in binary between ops (decoded.cpp): a number as
// a 64-bit integer times a power of 100, exact addition, multiplication and comparison on it, its
// decimal written out byte for byte as the library's arithmetic gives it, the value-stack entries
// and the variables' shadows that hold such numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dec_word.h"
#include "disamdec.h"
#include "stack.h"

namespace exec {

// ---- Numbers in binary between the loop's ops -----------------------------------------------

// A number as the loop keeps it between ops: m x 100^q, m below 10^16 in magnitude (eight digit
// pairs) and q such that its decimal form's exponent is in range whatever m's length. Arithmetic on
// it is exact, and an exact result has one normalised decimal form: converted, it is byte for byte
// the decimal the library's correctly rounded arithmetic gives.
struct Binary {
    std::int64_t m;
    std::int32_t q;
};

constexpr std::int64_t BINARY_LIMIT = 10000000000000000;  // 10^16
constexpr int BINARY_Q_MIN = DEC_MINEXP - 1, BINARY_Q_MAX = DEC_MAXEXP - 8;
// clang-format off
constexpr std::int64_t POWERS_OF_100[9] = {1, 100, 10000, 1000000, 100000000, 10000000000, 1000000000000,
                                           100000000000000, 10000000000000000};
// clang-format on

// Value-stack entries of the loop alone, never seen outside it: a number held only in binary
// (params[0] m, params[1] q), and one whose decimal (num) also holds it. Their other fields are
// left as they were; settle() makes them plain numbers before anything else reads the stack.
constexpr auto LOOP_BINARY = static_cast<ConType>(0x100);
constexpr auto LOOP_DUAL = static_cast<ConType>(0x101);

// The binary form of a whole decimal of one to eight digit pairs whose exponent allows it; false
// for anything else (a zero, a longer or damaged value), which the library's arithmetic takes.
inline bool binary_from_decimal(const dec_t *d, Binary &b)
{
    std::uint64_t digits;
    unsigned n;
    if (!decword::load(d, digits, n)) return false;
    const int q = d->dec_exp - static_cast<int>(n);
    if (q < BINARY_Q_MIN || q > BINARY_Q_MAX) return false;
    const auto m = static_cast<std::int64_t>(decword::binary(digits, n));
    b = {d->dec_pos ? m : -m, q};
    return true;
}

// The decimal of b as three pieces: bytes 0 to 7 (exponent, sign, digit count and the first two
// digit pairs), 8 to 15 (six more pairs and two zero ones) and the zero pairs after them. Normalised;
// a zero is the positive zero add and subtract give.
struct DecimalImage {
    std::uint64_t head, middle;
};

[[gnu::always_inline]] inline DecimalImage image_of(const Binary &b)
{
    static_assert(offsetof(dec_t, dec_exp) == 0 && offsetof(dec_t, dec_pos) == 2 && offsetof(dec_t, dec_ndgts) == 4 &&
                  offsetof(dec_t, dec_dgts) == 6);
    if (b.m == 0) return {std::uint64_t{1} << 16, 0};
    const std::uint64_t v = b.m < 0 ? 0 - static_cast<std::uint64_t>(b.m) : static_cast<std::uint64_t>(b.m);
    std::uint64_t R = v < 100000000 ? decword::four_pairs(v)
                                    : decword::four_pairs(v % 100000000) | decword::four_pairs(v / 100000000) << 32;
    const int lead = __builtin_clzll(R) >> 3;  // zero pairs before the first digit
    R <<= 8 * lead;
    const auto exp = static_cast<std::uint16_t>(b.q + 8 - lead);  // in range by the bounds of q
    const auto pairs = static_cast<std::uint64_t>(8 - (__builtin_ctzll(R) >> 3));
    const std::uint64_t digits = __builtin_bswap64(R);  // digit 0 in the lowest byte
    return {exp | std::uint64_t{b.m > 0 ? 1u : 0u} << 16 | pairs << 32 | digits << 48, digits >> 16};
}

// Writes the image into d with stores of the widths same_decimal reads, so that a read right after
// is served from the stores.
[[gnu::always_inline]] inline void put_image(const DecimalImage &i, dec_t *d)
{
    auto *bytes = reinterpret_cast<unsigned char *>(d);
    const std::uint32_t zero4 = 0;
    const std::uint16_t zero2 = 0;
    std::memcpy(bytes, &i.head, 8);
    std::memcpy(bytes + 8, &i.middle, 8);
    std::memcpy(bytes + 16, &zero4, 4);
    std::memcpy(bytes + 20, &zero2, 2);
}

[[gnu::always_inline]] inline void decimal_from_binary(const Binary &b, dec_t *r) { put_image(image_of(b), r); }

// Whether two decimals are the same bytes.
[[gnu::always_inline]] inline bool same_decimal(const dec_t &a, const dec_t &b)
{
    std::uint64_t a0, a1, b0, b1;
    std::uint32_t a2, b2;
    std::uint16_t a3, b3;
    const auto *x = reinterpret_cast<const unsigned char *>(&a), *y = reinterpret_cast<const unsigned char *>(&b);
    std::memcpy(&a0, x, 8), std::memcpy(&b0, y, 8);
    std::memcpy(&a1, x + 8, 8), std::memcpy(&b1, y + 8, 8);
    std::memcpy(&a2, x + 16, 4), std::memcpy(&b2, y + 16, 4);
    std::memcpy(&a3, x + 20, 2), std::memcpy(&b3, y + 20, 2);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2) | (a3 ^ b3)) == 0;
}

inline Binary binary_in(const Stack &e)
{
    return {static_cast<std::int64_t>(e.params[0]), static_cast<std::int32_t>(static_cast<std::int64_t>(e.params[1]))};
}

// A number entry holding its own decimal. A reference to a variable's cell is left to the general
// path, which finds the variables the loop holds in binary written out.
inline bool own_number(const Stack &e) { return e.s_t == real && e.s_c.C_N == &e.num; }

// The binary form of a plain number entry, or false.
inline bool binary_from_entry(const Stack &e, Binary &b)
{
    if (!own_number(e)) return false;
    if (binary_from_decimal(&e.num, b)) return true;
    dec_t zero;
    decword::set_zero(&zero);
    if (!same_decimal(e.num, zero)) return false;
    b = {0, 0};
    return true;
}

// The binary form of a number entry, or false. The zero a sum may meet is taken as such too.
[[gnu::always_inline]] inline bool binary_of(const Stack &e, Binary &b)
{
    if (e.s_t == LOOP_BINARY || e.s_t == LOOP_DUAL) {
        b = binary_in(e);
        return true;
    }
    return binary_from_entry(e, b);
}

// a + b (b negated first by the caller for a difference), exact within the bounds; false when the
// sum of two zeros or a sum beyond them is asked, which the library's arithmetic then takes.
inline bool binary_add(Binary a, Binary b, Binary &r)
{
    if (a.m == 0 || b.m == 0) {
        if (a.m == 0 && b.m == 0) return false;
        r = a.m == 0 ? b : a;
        return true;
    }
    const int q = a.q < b.q ? a.q : b.q, da = a.q - q, db = b.q - q;
    if (da > 8 || db > 8) return false;
    std::int64_t x, y, sum;
    if (__builtin_mul_overflow(a.m, POWERS_OF_100[da], &x) || __builtin_mul_overflow(b.m, POWERS_OF_100[db], &y) ||
        __builtin_add_overflow(x, y, &sum) || sum >= BINARY_LIMIT || sum <= -BINARY_LIMIT)
        return false;
    r = {sum, q};
    return true;
}

// a * b of two non-zero numbers, exact within the bounds.
inline bool binary_mul(Binary a, Binary b, Binary &r)
{
    std::int64_t p;
    const int q = a.q + b.q;
    if (a.m == 0 || b.m == 0 || __builtin_mul_overflow(a.m, b.m, &p) || p >= BINARY_LIMIT || p <= -BINARY_LIMIT ||
        q < BINARY_Q_MIN || q > BINARY_Q_MAX)
        return false;
    r = {p, q};
    return true;
}

// The order of a and b (-1, 0 or 1), or false when their scales lie too far apart for a word.
inline bool binary_compare(Binary a, Binary b, int &c)
{
    if (a.q != b.q) {
        const int q = a.q < b.q ? a.q : b.q, da = a.q - q, db = b.q - q;
        if (da > 8 || db > 8 || __builtin_mul_overflow(a.m, POWERS_OF_100[da], &a.m) ||
            __builtin_mul_overflow(b.m, POWERS_OF_100[db], &b.m))
            return false;
    }
    c = a.m < b.m ? -1 : a.m > b.m ? 1 : 0;
    return true;
}

// Makes e a number the loop holds in binary.
inline void set_binary(Stack &e, const Binary &b)
{
    e.s_t = LOOP_BINARY;
    e.params[0] = static_cast<Address>(b.m);
    e.params[1] = static_cast<Address>(static_cast<std::int64_t>(b.q));
}

// The plain number entry e holding its decimal num.
inline void make_plain(Stack &e)
{
    e.s_t = real;
    e.s_c.C_N = &e.num;
    e.flags = 0;
    e.s_dims[0] = e.s_dims[1] = 0;
    e.length = 0;
}

// The decimal of a number entry the loop may hold in binary, written out when it is not yet; or
// nullptr for any other entry, a reference among them.
[[gnu::always_inline]] inline const dec_t *decimal_of(Stack &e)
{
    if (own_number(e)) return &e.num;
    if (e.s_t == LOOP_DUAL) return &e.num;
    if (e.s_t != LOOP_BINARY) return nullptr;
    decimal_from_binary(binary_in(e), &e.num);
    e.s_t = LOOP_DUAL;
    return &e.num;
}

inline bool held_in_binary(const Stack &e) { return e.s_t == LOOP_BINARY || e.s_t == LOOP_DUAL; }

// The binary form of an entry the loop holds in binary or of a plain number that has one.
inline bool binary_form(const Stack &e, Binary &b)
{
    if (held_in_binary(e)) {
        b = binary_in(e);
        return true;
    }
    return own_number(e) && binary_from_decimal(&e.num, b);
}

// The comparison of two number entries as the library's (-1, 0, 1, or DECUNKNOWN for a null): in
// binary when either is held so and both have that form, else of their decimals; false when
// either is no number. compare_entries takes two binaries inline and leaves the rest to this.
bool compare_slowly(Stack &a, Stack &b, int &c);

[[gnu::always_inline]] inline bool compare_entries(Stack &a, Stack &b, int &c)
{
    return (held_in_binary(a) && held_in_binary(b) && binary_compare(binary_in(a), binary_in(b), c)) ||
           compare_slowly(a, b, c);
}

// Whether a number entry is negative (-1) or not (1), as the FOR test reads its step: a decimal's
// sign field says, so a negative zero counts as negative.
inline bool sign_of(Stack &e, int &sign)
{
    if (held_in_binary(e)) {
        sign = static_cast<std::int64_t>(e.params[0]) < 0 ? -1 : 1;
        return true;
    }
    const dec_t *d = decimal_of(e);
    if (!d) return false;
    sign = d->dec_pos == 0 ? -1 : 1;
    return true;
}

// The 0-based element a one-subscript array of dim elements takes from the number entry e, when e
// holds a whole number from 1 to dim; false for anything else, which the general path reads (and
// refuses) as it always did.
[[gnu::always_inline]] inline bool element_of(const Stack &e, std::int32_t dim, std::int64_t &index)
{
    Binary k;
    if (!binary_of(e, k) || k.q < 0 || k.q > 4 || k.m < 1 || k.m > dim) return false;
    const std::int64_t v = k.m * POWERS_OF_100[k.q];  // below 2^31 x 10^8
    if (v > dim) return false;
    index = v - 1;
    return true;
}

// A numeric variable of the running routine as the loop keeps it: while dirty, its value is m x
// 100^q and its decimal cell is yet to be written, which settle() does before anything else can
// read it. Once written, m and q still serve a load while the cell holds the bytes written.
struct Shadow {
    std::int64_t m = 0;
    std::int32_t q = 0;
    std::uint8_t dirty = 0;
    std::uint8_t written = 0;  // image holds the decimal written from m and q
    dec_t *cell = nullptr;
    dec_t image{};

    // Whether m and q hold the variable's value.
    bool current() const { return dirty || (written && same_decimal(*cell, image)); }
};

}  // namespace exec
