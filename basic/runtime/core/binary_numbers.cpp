// The numbers the executor's decoded loop keeps in binary: the comparison's slow path, which the loop
// calls out of line.
#include "binary_numbers.h"

namespace exec {

bool compare_slowly(Stack &a, Stack &b, int &c)
{
    Binary x, y;
    if ((held_in_binary(a) || held_in_binary(b)) && binary_form(a, x) && binary_form(b, y) && binary_compare(x, y, c))
        return true;
    const dec_t *p = decimal_of(a), *q = decimal_of(b);
    if (!p || !q) return false;
    c = decword::compare(p, q);
    return true;
}

}  // namespace exec
