// What the executor's test files share: what the test intrinsics saw, the test programs' pieces
// (a computation into COMMON, a called routine's parameters) and the bytes of a number.
#pragma once

#include <string>
#include <vector>

#include "exec_fixture.h"
#include "program_text.h"

namespace executor_test {

// What the test intrinsics (executor_test.cpp) ran under: the depth and routine name of the last
// ABS or ABORT, and the kind of ABS's argument, a call each.
inline int seen_depth;
inline std::string seen_name;
inline std::vector<ConType> seen_kinds;

using lumba_test::fn;
using lumba_test::from_cell;
using lumba_test::load;
using lumba_test::num;
using lumba_test::ref;
using lumba_test::sfn;
using lumba_test::store;
using lumba_test::str;
using lumba_test::to_cell;

// A main routine that computes fragment into COMMON cell 0, then ends.
inline std::string computes(const std::string &fragment)
{
    return program(".common I:4 I:0\n" + fragment + to_cell(0) + "exit\n");
}

inline std::string hex_image(const dec_t &d)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    const auto *b = reinterpret_cast<const unsigned char *>(&d);
    for (std::size_t i = 0; i < sizeof d; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// main calls f with the arguments already pushed; f declares declared parameters.
// Symbols of f: declared parameters P0, P1, ...
inline std::string parameters(int declared)
{
    std::string t = "symtab\n__ROUTINE__ f " + std::to_string(declared) + "\n";
    // A char first: GCC 12 at -O3 warns, wrongly, of an oversized copy in "x" + a temporary string.
    for (int i = 0; i < declared; ++i) t += 'P' + std::to_string(i) + " 0 0 0x8012 0 " + std::to_string(i + 1) + " -\n";
    return t + "__END_ROUTINE__\n.end\n";
}

}  // namespace executor_test
