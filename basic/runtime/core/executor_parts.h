// What both of the executor's paths share (executor.cpp's general path, decoded.cpp's decoded
// steps, and variables.cpp's loads and stores that both run): the locals of one Execute run, the
// operand words of an op, the value-stack pushes, and what the loop takes from the general path.
//
// Operands come from a loaded program: everything that indexes memory is checked before use.
#pragma once

#include <cstdint>

#include "code.h"
#include "executor.h"
#include "globals.h"
#include "message.h"
#include "numerics.h"
#include "op_codes.h"
#include "run_time.h"
#include "stack.h"

namespace exec {

// Locals of one Execute run.
struct Run {
    Code *pc;
    int frame = -1;            // stack index of the running routine's first argument
    int result_kind = 0;       // 0 numeric, 1 string function
    int intrinsic_depth = -1;  // depth before the intrinsic call in progress, -1 = none
};

inline int operand(const Code *w) { return static_cast<int>(static_cast<std::uint32_t>(w->param)); }

// The operand words that always follow op (the op table in op_codes.h). Ops decoded together
// are checked to have the same shape where they are decoded.
template <OpCode op> inline constexpr int WORDS = operand_words(op);
// The bracketed base operands of loadsad and storsd with the based flag set.
constexpr int BASED_WORDS = 2;

[[noreturn]] inline void stack_underflow() { Abort("Stack underflow\n"); }

inline void need(int entries)
{
    if (entries < 0 || sp + 1 < entries) stack_underflow();
}

inline Stack &push() { return Stk[++sp]; }

// Writes value into the number entry e.
inline void set_number(Stack &e, const dec_t &value)
{
    e.s_t = real;
    e.num = value;
    e.s_c.C_N = &e.num;
    e.flags = 0;
    e.s_dims[0] = e.s_dims[1] = 0;
    e.length = 0;
}

inline void push_number(const dec_t &value) { set_number(push(), value); }

inline void push_int(int value)
{
    dec_t d;
    NumericCvINT(value, &d);
    push_number(d);
}

// Pushes fn_value; a number is re-pointed at the new entry's own decimal.
inline void push_result(bool numeric)
{
    Stack &e = push();
    e = fn_value;
    if (numeric) e.s_c.C_N = &e.num;
    fn_value.s_dims[0] = fn_value.s_dims[1] = 0;
}

inline Routine &running_routine() { return routines[cur_routine]; }

// ---- What the loop takes from the general path (executor.cpp) -------------------------------

// One op by the general path, with the executor's state in its globals (sp, npc, yylineno set to
// the op) and pc after the op word. True when the run is over, its exit published.
bool general_op(Run &run, unsigned op, Code *&pc);
// The call of intrinsic number through its dispatcher (op ifcallr, ifcalls or ipcall).
void dispatch_intrinsic(Run &run, unsigned op, int number, int nargs);
// EXIT_STAT and EXIT_STRING from the current context, as the run ends.
void publish_exit();

inline void restore_caller_name() { Rname = depth >= 1 ? caller[depth - 1].name : Rname; }

}  // namespace exec
