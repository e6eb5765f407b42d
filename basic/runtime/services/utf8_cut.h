// Cutting UTF-8 text to a number of bytes: a cut inside a character leaves bytes that no reader
// takes (a server refuses them, a screen shows a replacement mark).
#pragma once

#include <cstddef>
#include <string_view>

// The length of the longest start of text of at most max bytes that ends on a whole character.
inline std::size_t utf8_cut_length(std::string_view text, std::size_t max)
{
    if (text.size() <= max) return text.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}
