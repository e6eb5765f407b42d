// Pieces of zasm text that tests build programs from (see tools/README.md), and decimals
// made from text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numerics.h"

namespace lumba_test {

// Pushes the decimal constant v.
inline std::string num(const std::string &v) { return "loadrc n:" + v + " c:0\n"; }
inline std::string num(long v) { return num(std::to_string(v)); }
// Pushes the text constant v (zasm-quoted: \\, \", \n, \t, \xHH); shared, the entry points at the
// constant, else it owns a copy.
inline std::string str(const std::string &v, bool shared = true)
{
    return "loadsc s:\"" + v + "\" p:" + (shared ? "1" : "0") + "\n";
}
// Stores the top entry into COMMON cell i (22 bytes a cell), pushes that cell's value, and pushes
// it by reference.
inline std::string to_cell(int i) { return "storrd I:" + std::to_string(22 * i) + " I:0 I:0 I:0 I:0\n"; }
inline std::string from_cell(int i) { return "loadrvd I:" + std::to_string(22 * i) + " I:0 I:0 I:0 I:0\n"; }
inline std::string cell_ref(int i) { return "loadrad I:" + std::to_string(22 * i) + " I:0 I:0 I:0 I:0\n"; }
// The running routine's own numeric variable k (area 1): pushes its value, pushes it by reference,
// and stores the top entry into it.
inline std::string load(int k) { return "loadrvd I:" + std::to_string(k) + " I:1 I:0 I:0 I:0\n"; }
inline std::string ref(int k) { return "loadrad I:" + std::to_string(k) + " I:1 I:0 I:0 I:0\n"; }
inline std::string store(int k) { return "storrd I:" + std::to_string(k) + " I:1 I:0 I:0 I:0\n"; }
// The same for its own text variable at byte offset at, of at most width characters.
inline std::string load_str(int at, int width)
{
    return "loadsvd I:" + std::to_string(at) + " I:1 I:" + std::to_string(width) + " I:0 I:0 I:0 I:0 I:0\n";
}
inline std::string ref_str(int at, int width)
{
    return "loadsad I:" + std::to_string(at) + " I:1 I:" + std::to_string(width) + " I:0 I:0 I:0 I:0 I:0\n";
}
inline std::string store_str(int at, int width)
{
    return "storsd I:" + std::to_string(at) + " I:1 I:" + std::to_string(width) + " I:0 I:0 I:0 I:0 I:0\n";
}
// An intrinsic call: op ifcallr, ifcalls or ipcall, the intrinsic's code and its argument count.
inline std::string call(const char *op, int code, int nargs)
{
    return std::string(op) + " I:" + std::to_string(code) + " I:" + std::to_string(nargs) + "\n";
}
// A numeric, string or statement intrinsic call.
inline std::string fn(int code, int nargs) { return call("ifcallr", code, nargs); }
inline std::string sfn(int code, int nargs) { return call("ifcalls", code, nargs); }
inline std::string st(int code, int nargs) { return call("ipcall", code, nargs); }
// Inside a routine: pushes the value of its numeric parameter k.
inline std::string param(int k) { return "loadrvi I:" + std::to_string(k) + " I:0 I:1 I:0 I:0 I:0\n"; }

// The decimal text stands for; text that is no number fails the test.
inline dec_t dec(const char *text)
{
    dec_t d{};
    EXPECT_EQ(NumericCvASC(text, static_cast<int>(std::strlen(text)), &d), 0) << text;
    return d;
}

}  // namespace lumba_test
