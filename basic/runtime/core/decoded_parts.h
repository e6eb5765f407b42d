// What the executor's decoded steps share between the decoding of a routine into steps
// (decoding.cpp) and the loop that runs them (decoded.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "binary_numbers.h"
#include "decoded.h"

namespace exec {

// ---- The decoded form ------------------------------------------------------------------------

// What the loop does with one code position of a routine (a kind of the step table), decided once
// from the op and its operands when the routine first runs after its code was loaded.
struct Step {
    StepKind kind = STEP_GENERAL;
    std::uint16_t words = 1;  // the op word and its operands: the distance to the next op's step
    std::int32_t value = 0;   // a text's length; a source line; an array's dimension; entries read
    union {
        dec_t *cell;
        const dec_t *constant;
        const Step *target;
        char *field;
        std::int32_t file;
    } operand{nullptr};
    union {
        Shadow *shadow;     // a variable's; an array's first cell's
        Binary binary;      // a constant's binary form
        const Step *taker;  // a text's: the call that follows it, of which it is the last argument
        struct {
            std::int32_t nargs;
            bool text;  // a string function (ifcalls)
        } call;
    } more{nullptr};
};
static_assert(sizeof(Step) == 32, "a decoded step is four words");

// One routine decoded: a step for each code word from its entry op to where the decoding walk
// stopped, and a general step after them, so that an op that runs on past the last one leaves.
struct DecodedRoutine {
    const Code *first = nullptr;
    std::vector<Step> steps;
    std::vector<Shadow> shadows;  // one a cell of the routine's numeric area
    std::size_t count() const { return steps.size() - 1; }
};

// The decoded form of the running routine, made on its first run after its code was loaded and
// kept until the loader stores code again; nullptr when the routine has no code in the program.
const DecodedRoutine *decoded_routine(const Routine *r, int number);

}  // namespace exec
