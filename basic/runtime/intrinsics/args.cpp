// Reading the arguments of an intrinsic off the value stack and writing its result.
#include <climits>
#include <cstring>

#include "applications.h"
#include "cases.h"
#include "common_block.h"
#include "dec_word.h"
#include "globals.h"
#include "interp.h"
#include "mem_mgt.h"
#include "message.h"
#include "run_time.h"
#include "value_stack.h"

namespace {

// When Rname is null, messages say "intrinsic" instead.
const char *current_name() { return Rname ? Rname : "intrinsic"; }

bool within(const void *address, std::size_t size, const void *area, std::size_t area_size)
{
    auto a = reinterpret_cast<std::uintptr_t>(address), b = reinterpret_cast<std::uintptr_t>(area);
    // The check compares the offset a-b with area_size-size only after checking size<=area_size,
    // so no sum can wrap. For example, 8 bytes at b+92 fit a 100-byte area (92 <= 92), while 8
    // bytes at b+93 do not. A null area holds nothing.
    return area && a >= b && size <= area_size && a - b <= area_size - size;
}

// A block the program's pointer accounting owns, in any loaded application.
bool accounted_block(const void *block)
{
    // Every loaded application's pointer list is walked linearly, so the cost grows with the
    // number of accounted blocks.
    for (Application_t *ap = applications; ap; ap = ap->next)
        for (PointerMem_t *p = ap->app ? ap->app->pointer_memory : nullptr; p; p = p->next)
            if (p->block == block) return true;
    return false;
}

}  // namespace

namespace intr {

// A value counts as a number only if it is a real or a real array element with a non-null decimal.
bool is_number(const Stack &e) { return (e.s_t == real || e.s_t == real_array) && e.s_c.C_N; }

const dec_t *number(const Stack &e)
{
    if (!is_number(e)) Abort("%s: numeric argument expected", current_name());
    return e.s_c.C_N;
}

int integer(const Stack &e)
{
    // The entry is copied and typed as a plain real, so integer_of converts an array element like
    // a scalar. The caller's entry is left unchanged.
    Stack copy = e;
    copy.s_t = real;
    copy.s_c.C_N = const_cast<dec_t *>(number(e));
    return integer_of(copy);
}

long long_integer(const Stack &e)
{
    long v = 0;
    NumericToLONG(number(e), &v);
    return v;
}

std::string_view pointed_text(const Stack &e)
{
    if (!is_text(e)) Abort("%s: string argument expected", current_name());
    long length = 0;
    const char *t = entry_text(e, &length);
    // A null text gives an empty view instead of failing.
    return t ? std::string_view(t, static_cast<std::size_t>(length)) : std::string_view();
}

void set_wide_number(Stack *result, long value)
{
    // The quick conversion is tried first, and the general one runs only when from_integer
    // declines.
    if (!decword::from_integer(value, &result->num)) NumericCvLONG(value, &result->num);
}

// The bytes from_integer writes for n below 100: one digit pair, or none for zero.
constinit const std::array<dec_t, 100> SMALL_NUMBERS = [] {
    // In this table, zero keeps dec_exp and dec_ndgts at 0. Any other n has a single digit pair
    // holding n, so 42 gives dec_exp 1, dec_ndgts 1 and dec_dgts[0] 42.
    std::array<dec_t, 100> made{};
    for (int n = 0; n < 100; ++n) {
        made[n].dec_pos = 1;
        if (n) {
            made[n].dec_exp = 1;
            made[n].dec_ndgts = 1;
            made[n].dec_dgts[0] = static_cast<char>(n);
        }
    }
    return made;
}();

void set_text(Stack *result, std::string_view text)
{
    // One extra byte is allocated for the terminator, so even an empty text gets a valid string.
    // memcpy is skipped for empty text, because its data() may be null.
    auto *copy = static_cast<char *>(salloc(text.size() + 1));
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    result->s_t = string;
    result->s_c.C_S = copy;
    // The stored length does not count the terminator.
    result->length = static_cast<std::uint32_t>(text.size());
}

char *reference_field(const Stack &e, const char *intrinsic)
{
    // A pointer variable by reference points at its 8-byte field; so does a reference to a
    // character field of at least 8 bytes.
    const bool pointer = (e.flags & stk_pointer) != 0;
    const bool field = (e.flags & stk_ref) && e.s_dims[0] >= BasicPtrSz;
    // The 8 bytes must also lie wholly inside common storage or one routine's locals before the
    // caller may write a pointer into them.
    if (!is_text(e) || !e.s_c.C_S || !(pointer || field) || !variable_storage(e.s_c.C_S, BasicPtrSz))
        Xerror(202, "%s: argument is not a text reference", intrinsic);
    return e.s_c.C_S;
}

const char *reference_bytes(const Stack &e, const char *intrinsic)
{
    // This check is weaker than reference_field: a pointer flag or a length of at least BasicPtrSz
    // is enough, and where the bytes live is not checked.
    if (!is_text(e) || !e.s_c.C_S || !((e.flags & stk_pointer) || e.length >= BasicPtrSz))
        Xerror(202, "%s: argument is not a text reference", intrinsic);
    return e.s_c.C_S;
}

const char *referenced_text(const Stack &e, const char *intrinsic)
{
    const char *text = BasicPtrtoText(reference_bytes(e, intrinsic));
    // A null text is returned as it is. A non-null one must be a block in some application's
    // pointer memory.
    if (text && !accounted_block(text))
        Xerror(202, "%s: 0x%lX is not a text of this program", intrinsic, reinterpret_cast<unsigned long>(text));
    return text;
}

bool variable_storage(const void *address, std::size_t size)
{
    if (within(address, size, Common_variables, Common_variables ? static_cast<std::size_t>(Common_size) : 0))
        return true;
    // The loop is bounded by both loaded_routines and MAX_ROUTINES, and a negative local count is
    // treated as an empty area.
    for (int i = 0; routines && i <= loaded_routines && i < MAX_ROUTINES; ++i) {
        const Routine &r = routines[i];
        if (within(address, size, r.local_chars, static_cast<std::size_t>(std::max(r.local_ccount, 0))) ||
            within(address, size, r.local_structs, static_cast<std::size_t>(std::max(r.local_stcount, 0))))
            return true;
    }
    return false;
}

void store_text(Stack &e, std::string_view text, const char *intrinsic)
{
    if (!is_text(e) || !(e.flags & stk_ref) || !e.s_c.C_S)
        Xerror(202, "%s: argument must be a string variable", intrinsic);
    // A pointer variable is stored with s_pointer|s_string, and any other variable with -1.
    const long flags = (e.flags & stk_pointer) ? static_cast<long>(s_pointer | s_string) : -1;
    const int n = store_string(e.s_c.C_S, text.data(), static_cast<long>(text.size()), static_cast<int>(e.s_dims[0]), 0,
                               0, (e.flags & stk_fixed) != 0, (e.flags & stk_based) != 0, e.params[0], e.params[1],
                               static_cast<Address>(-1), flags);
    // The entry's length becomes the count that store_string returns.
    e.length = static_cast<std::uint32_t>(n);
}

}  // namespace intr
