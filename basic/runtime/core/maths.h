// The operators (maths.cpp): arithmetic on decimals and the six comparisons, string
// concatenation, and a decimal's shortest text.
#pragma once

#include "disamdec.h"
#include "stack.h"

// Binary operator op on the entries at left and right; the result (always numeric) into result.
int maths(unsigned op, int right, int left, Stack *result);
// The concatenation of the count string entries ending at last, into result (scat op).
int s_concat(Stack *result, int last, int count);
// A decimal's shortest text in a static buffer that the next call overwrites.
char *Convert_BCD(const dec_t *value);
