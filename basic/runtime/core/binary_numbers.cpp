// The numbers the executor's decoded loop keeps in binary: what is not inlined into the loop.
#include "binary_numbers.h"

namespace exec {

bool binary_from_entry(const Stack &e, Binary &b)
{
    if (!own_number(e)) return false;
    if (binary_from_decimal(&e.num, b)) return true;
    dec_t zero;
    decword::set_zero(&zero);
    if (!same_decimal(e.num, zero)) return false;
    b = {0, 0};
    return true;
}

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
