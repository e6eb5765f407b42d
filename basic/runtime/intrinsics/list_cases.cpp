// The list intrinsics: the dispatchers turn the handle into the list, keys and values into list
// arguments by their kinds, and hand them to the program-list operations.
#include <cstdint>

#include "cases.h"
#include "ilist.h"

namespace {

using namespace intr;

// Argument 0 is the handle ILIST_DECLARE gave out: the list's address stored as a number, read
// back as a long and turned into a pointer again, so it must reach here unchanged.
IList_t *list_of(int nargs, int last)
{
    return reinterpret_cast<IList_t *>(static_cast<std::intptr_t>(long_integer(arg(nargs, last, 0))));
}

// A number goes as a pointer to its decimal, a text as its bytes and a length with no terminating
// zero, and any other kind as Other with no data. The text pointer is a view into the argument,
// not a copy, so it holds only while that stack entry does.
IListArg list_arg(const Stack &e)
{
    if (is_number(e)) return {IListArg::Number, e.s_c.C_N, nullptr, 0};
    if (is_text(e)) {
        std::string_view t = text(e);
        return {IListArg::Text, nullptr, t.data(), static_cast<int>(t.size())};
    }
    return {IListArg::Other, nullptr, nullptr, 0};
}

IListArg list_arg(int nargs, int last, int i) { return list_arg(arg(nargs, last, i)); }
// Narrows the argument to an int before it is passed on.
int int_arg(int nargs, int last, int i) { return integer(arg(nargs, last, i)); }
std::string_view text_arg(int nargs, int last, int i) { return text(arg(nargs, last, i)); }
// Lengths reach the list operations as int.
int length_of(std::string_view t) { return static_cast<int>(t.size()); }

void ILIST_DECLARE_case(int nargs, int last, Stack *result)
{
    // The type name is passed as bytes and a length, not as a terminated string.
    std::string_view type = text_arg(nargs, last, 0);
    IList_t *list = intr_ilist_declare(type.data(), length_of(type));
    // The new list's address becomes the numeric result, and every other case reads it back with
    // list_of.
    set_number(result, reinterpret_cast<long>(list));
}

void ILIST_ADD_case(int nargs, int last, Stack *result)
{
    // Argument 1 goes as a number or a text by its kind; the result is always 0.
    intr_ilist_add(list_of(nargs, last), list_arg(nargs, last, 1));
    set_number(result, 0);
}

void ILIST_INSERT_case(int nargs, int last, Stack *result)
{
    // Argument 1 is read as an int, argument 2 as a number or a text.
    intr_ilist_insert(list_of(nargs, last), int_arg(nargs, last, 1), list_arg(nargs, last, 2));
    set_number(result, 0);
}

void ILIST_SET_case(int nargs, int last, Stack *result)
{
    // Both the key and the value go by their kinds, so either may be a number or a text.
    intr_ilist_set(list_of(nargs, last), list_arg(nargs, last, 1), list_arg(nargs, last, 2));
    set_number(result, 0);
}

void ILIST_SETTEXT_case(int nargs, int last, Stack *result)
{
    // Argument 2 is taken by reference rather than by value, and the intrinsic's name goes along
    // with it.
    const char *field = reference_bytes(arg(nargs, last, 2), "ILIST_SETTEXT");
    intr_ilist_settext(list_of(nargs, last), list_arg(nargs, last, 1), field);
    set_number(result, 0);
}

void ILIST_EXTEXT_case(int nargs, int last, Stack *result)
{
    // Here the referenced field is argument 1, and no element is chosen.
    const char *field = reference_bytes(arg(nargs, last, 1), "ILIST_EXTEXT");
    intr_ilist_extext(list_of(nargs, last), field);
    set_number(result, 0);
}

// The element's text goes into a new block that the third argument's text field takes over; the
// block it held before is released, as a store into the variable would.
void ILIST_TOTEXT_case(int nargs, int last, Stack *result)
{
    char *field = reference_field(arg(nargs, last, 2), "ILIST_TOTEXT");
    intr_ilist_totext(list_of(nargs, last), list_arg(nargs, last, 1), field);
    set_number(result, 0);
}

void ILIST_IFETCH_case(int nargs, int last, Stack *result)
{
    set_number(result, static_cast<long>(intr_ilist_ifetch(list_of(nargs, last), list_arg(nargs, last, 1))));
}

void ILIST_NFETCH_case(int nargs, int last, Stack *result)
{
    // The operation writes straight into result->num, so there is no set_number here.
    intr_ilist_nfetch(list_of(nargs, last), list_arg(nargs, last, 1), &result->num);
}

void ILIST_DELETE_case(int nargs, int last, Stack *result)
{
    intr_ilist_delete(list_of(nargs, last), int_arg(nargs, last, 1));
    set_number(result, 0);
}

void ILIST_DESTROY_case(int nargs, int last, Stack *result)
{
    intr_ilist_destroy(list_of(nargs, last));
    set_number(result, 0);
}

void ILIST_CLEAR_case(int nargs, int last, Stack *result)
{
    // The result is what the clear operation returns, not a fixed 0.
    set_number(result, intr_ilist_clear(list_of(nargs, last)));
}
void ILIST_LENGTH_case(int nargs, int last, Stack *result)
{
    set_number(result, intr_ilist_length(list_of(nargs, last)));
}

void ILIST_GETINDEX_case(int nargs, int last, Stack *result)
{
    std::string_view name = text_arg(nargs, last, 1);
    set_number(result, intr_ilist_getindex(list_of(nargs, last), name.data(), length_of(name)));
}

void ILIST_GETINDEX_AFTER_case(int nargs, int last, Stack *result)
{
    std::string_view name = text_arg(nargs, last, 1);
    // The start is read as a long, unlike the int positions of INSERT and DELETE.
    const long start = long_integer(arg(nargs, last, 2));
    set_number(result, intr_ilist_getindex_after(list_of(nargs, last), name.data(), length_of(name), start));
}

void ILIST_SSEARCH_case(int nargs, int last, Stack *result)
{
    std::string_view t = text_arg(nargs, last, 1);
    const long compare = long_integer(arg(nargs, last, 2));
    set_number(result, intr_ilist_ssearch(list_of(nargs, last), t.data(), length_of(t), compare));
}

void ILIST_SETNAME_case(int nargs, int last, Stack *result)
{
    std::string_view name = text_arg(nargs, last, 2);
    set_number(result, intr_ilist_setname(list_of(nargs, last), int_arg(nargs, last, 1), name.data(), length_of(name)));
}

void ILIST_SORT_case(int nargs, int last, Stack *)
{
    // The second argument is optional and defaults to 0; the result entry is not written at all.
    intr_ilist_sort(list_of(nargs, last), nargs > 1 ? int_arg(nargs, last, 1) : 0);
}

void ILIST_CDUMP_case(int nargs, int last, Stack *result)
{
    intr_ilist_cdump(list_of(nargs, last));
    set_number(result, 0);
}

void ILIST_CDUMPALL_case(int nargs, int last, Stack *result)
{
    // Takes no list: its one argument is read as an int.
    intr_ilist_cdumpall(int_arg(nargs, last, 0));
    set_number(result, 0);
}

void ILIST_FETCHNAME_case(int nargs, int last, Stack *result)
{
    // Argument 1 is read as an int, and the name comes back as the text result.
    set_text(result, intr_ilist_fetchname(list_of(nargs, last), int_arg(nargs, last, 1)));
}

void ILIST_SFETCH_case(int nargs, int last, Stack *result)
{
    set_text(result, intr_ilist_sfetch(list_of(nargs, last), list_arg(nargs, last, 1)));
}

void ILIST_TYPE_case(int nargs, int last, Stack *result) { set_text(result, intr_ilist_type(list_of(nargs, last))); }

// Each row ties an intrinsic to its case and the argument count it takes; only SORT takes a range,
// one or two, which its nargs > 1 test relies on.
constexpr IntrinsicRow rows[] = {
    {in_ILIST_DECLARE, ILIST_DECLARE_case, exactly(1)},
    {in_ILIST_ADD, ILIST_ADD_case, exactly(2)},
    {in_ILIST_INSERT, ILIST_INSERT_case, exactly(3)},
    {in_ILIST_SET, ILIST_SET_case, exactly(3)},
    {in_ILIST_SETTEXT, ILIST_SETTEXT_case, exactly(3)},
    {in_ILIST_EXTEXT, ILIST_EXTEXT_case, exactly(2)},
    {in_ILIST_TOTEXT, ILIST_TOTEXT_case, exactly(3)},
    {in_ILIST_IFETCH, ILIST_IFETCH_case, exactly(2)},
    {in_ILIST_NFETCH, ILIST_NFETCH_case, exactly(2)},
    {in_ILIST_DELETE, ILIST_DELETE_case, exactly(2)},
    {in_ILIST_DESTROY, ILIST_DESTROY_case, exactly(1)},
    {in_ILIST_CLEAR, ILIST_CLEAR_case, exactly(1)},
    {in_ILIST_LENGTH, ILIST_LENGTH_case, exactly(1)},
    {in_ILIST_GETINDEX, ILIST_GETINDEX_case, exactly(2)},
    {in_ILIST_GETINDEX_AFTER, ILIST_GETINDEX_AFTER_case, exactly(3)},
    {in_ILIST_SSEARCH, ILIST_SSEARCH_case, exactly(3)},
    {in_ILIST_SETNAME, ILIST_SETNAME_case, exactly(3)},
    {in_ILIST_SORT, ILIST_SORT_case, between(1, 2)},
    {in_ILIST_CDUMP, ILIST_CDUMP_case, exactly(1)},
    {in_ILIST_CDUMPALL, ILIST_CDUMPALL_case, exactly(1)},
    {in_ILIST_FETCHNAME, ILIST_FETCHNAME_case, exactly(2)},
    {in_ILIST_SFETCH, ILIST_SFETCH_case, exactly(2)},
    {in_ILIST_TYPE, ILIST_TYPE_case, exactly(1)},
};

}  // namespace

// The span covers the static table, so it stays valid for the whole run.
std::span<const IntrinsicRow> list_intrinsics() { return rows; }
