// See ps_format.h.
#include "ps_format.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// The C locale for this thread while one text is formatted.
class CNumerics {
public:
    CNumerics() : previous_(uselocale(c_locale())) {}
    ~CNumerics() { uselocale(previous_); }
    CNumerics(const CNumerics &) = delete;
    CNumerics &operator=(const CNumerics &) = delete;

private:
    static locale_t c_locale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t previous_;
};

void append_v(std::string &out, const char *format, va_list args)
{
    const CNumerics c;
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
    } else {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

}  // namespace

void ps_append(std::string &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append_v(out, format, args);
    va_end(args);
}

std::string ps_format(const char *format, ...)
{
    std::string out;
    va_list args;
    va_start(args, format);
    append_v(out, format, args);
    va_end(args);
    return out;
}

namespace {

// The texts of the numbers formatted last, by value and decimals: a report writes the same few
// positions and line heights over and over, and the library's conversion of a number to a fixed
// count of decimals goes through its printf.
struct FixedText {
    double value;
    int decimals;
    std::uint8_t size;  // 0: an empty slot
    char text[30];
};
constexpr std::size_t FIXED_SLOTS = 256;

std::size_t slot_of(double value, int decimals)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= static_cast<std::uint64_t>(decimals) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 56) % FIXED_SLOTS;
}

}  // namespace

void ps_fixed(std::string &out, double value, int decimals)
{
    thread_local std::array<FixedText, FIXED_SLOTS> slots{};
    FixedText &slot = slots[slot_of(value, decimals)];
    // Compared by their bits: -0.0 and 0.0 print differently.
    if (slot.size && slot.decimals == decimals && std::memcmp(&slot.value, &value, sizeof value) == 0) {
        out.append(slot.text, slot.size);
        return;
    }
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error != std::errc{}) {
        ps_append(out, "%0.*f", decimals, value);
        return;
    }
    const auto size = static_cast<std::size_t>(end - text);
    out.append(text, size);
    if (size <= sizeof slot.text) {
        slot.value = value;
        slot.decimals = decimals;
        slot.size = static_cast<std::uint8_t>(size);
        std::memcpy(slot.text, text, size);
    }
}

void ps_integer(std::string &out, int value)
{
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc{} ? end : text);
}
