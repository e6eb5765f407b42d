// Program lists: the element chain, the operations and the ILIST_* intrinsics. The lists' storage,
// position index and names are ilist_store.cpp's.
#include "ilist.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "applications.h"
#include "ilist_store.h"
#include "mem_mgt.h"
#include "message.h"
#include "numerics.h"
#include "structops.h"

// Head of the doubly linked chain of every declared list. ilist_declare pushes each new list at
// the front, so the chain runs newest first; ilist_destroy unlinks a list from it.
IList_t *master_list;

using namespace ilist_store;

namespace {

// The live lists, so that a handle is checked without walking the chain.
std::unordered_set<const IList_t *> &live_lists()
{
    // A handle is accepted by membership alone. ilist_destroy erases an address before freeing the
    // list, so the address passes checked again only after ilist_declare inserts it for a new
    // list.
    static auto *lists = new std::unordered_set<const IList_t *>;  // outlives every exit path
    return *lists;
}

// Every ilist_* operation except ilist_type and ilist_cdumpall calls this first. A null handle and
// a handle that is not live both stop the run with the operation's name.
IList_t *checked(IList_t *list, const char *operation)
{
    if (!list || !live_lists().count(list))
        Abort("%s: No list exists with handle %p\n", operation, static_cast<void *>(list));
    return list;
}

// Used only to show a numeric value in the text of an Abort.
double as_double(const dec_t *value)
{
    double d = 0;
    NumericToDBL(value, &d);
    return d;
}

// Stops at the first NUL within maxlen. For example, ("abc", 10) gives 3 and ("abcdef", 2) gives
// 2; a null text or a maxlen of 0 or less gives 0.
int text_length(const char *text, int maxlen)
{
    if (!text || maxlen <= 0) return 0;
    return static_cast<int>(strnlen(text, static_cast<std::size_t>(maxlen)));
}

// ---- Elements ------------------------------------------------------------------------------

// A new string element holding text cut as the maximum length says, for an add or an insert;
// one to be appended may share the last element's text.
IListElt_t *string_element(IList_t *list, const char *text, int maxlen, bool insert, bool appended = false)
{
    int n = text_length(text, maxlen);
    const char *shown = text ? text : "";
    // On each failure, exhausted runs before the Abort. An element whose text could not be stored
    // is freed first.
    IListElt_t *e = new_element(list);
    if (!e) {
        exhausted();
        Abort("No memory to add list element metadata for %.*s", n, shown);
    }
    e->value.text = appended ? appended_text(list, text, n) : list_text(list, text, n);
    if (!e->value.text) {
        free_element(list, e);
        exhausted();
        if (insert) Abort("No memory to insert string list element %.*s", n, shown);
        Abort("No memory to add string list element %.*s", n, shown);
    }
    return e;
}

// position == count is allowed and inserts after the last element; a negative position or one past
// count stops the run.
void check_insert_position(const IList_t *list, int position)
{
    if (position < 0 || position > list->count)
        Abort("Position %d out of range when attempting to insert new list element", position);
}

IListElt_t *insert_point(const IList_t *list, int position)
{
    // The new element follows the element at position, so it becomes element position + 1. For
    // example, inserting at 2 into a list of 3 places it third. Position 0 passes no element to
    // link_after.
    return position == 0 ? nullptr : at_position(list, position);
}

const char *kind_name(int type)
{
    // The integer bit is tested before the numeric bit; a list with neither bit is reported as
    // string.
    if (type & ILIST_INTEGER) return "integer";
    if (type & ILIST_NUMERIC) return "numeric";
    return "string";
}

// The element a fetch or set reaches: by name when one is given, else by position.
IListElt_t *reach(IList_t *list, int position, const char *name)
{
    // A given name takes precedence over the position, and a missing element is reported through
    // Xerror 200.
    if (name) {
        IListElt_t *e = named(list, name);
        if (!e)
            Xerror(200, "No element named %s in %s list %p", name, kind_name(list->type), static_cast<void *>(list));
        return e;
    }
    IListElt_t *e = at_position(list, position);
    if (!e) Xerror(200, "No %d'th element in %s list %p", position, kind_name(list->type), static_cast<void *>(list));
    return e;
}

// The element a set works on, or nullptr when position 0 names an element that is not there yet.
IListElt_t *set_target(IList_t *list, int position, const char *name)
{
    // Only position 0 with a name is looked up by name and may yield nullptr, which lets the set
    // append a new named element. A non-zero position ignores the name: set(3, "x") changes
    // element 3, and a missing element 3 is an Xerror.
    if (position != 0 || !name) return reach(list, position, nullptr);
    return named(list, name);
}

// A new element carrying a copy of name, for a set to fill and append; nullptr when memory runs out.
IListElt_t *new_named_element(IList_t *list, const char *name)
{
    // The name is copied into the list's own store. If the copy fails, the element is freed, so
    // the caller only has to report the shortage.
    IListElt_t *e = new_element(list);
    if (!e) return nullptr;
    e->name = list_text(list, name, static_cast<int>(std::strlen(name)));
    if (!e->name) {
        free_element(list, e);
        return nullptr;
    }
    return e;
}

// A new element holding a copy of value, for a numeric list.
IListElt_t *numeric_element(IList_t *list, const dec_t *value)
{
    IListElt_t *e = new_element(list);
    // The number is allocated only when the element was. NumericCopy runs only after both
    // allocations have succeeded.
    if (e) e->value.number = new_number(list);
    if (!e || !e->value.number) {
        exhausted();
        Abort("No memory to add numeric list element metadata for %f\n", as_double(value));
    }
    NumericCopy(e->value.number, value);
    return e;
}

IListElt_t *positioned(IList_t *list, int position)
{
    IListElt_t *e = at_position(list, position);
    // Same as reach by position, but its message does not name the list's kind.
    if (!e) Xerror(200, "No %d'th element in the list %p", position, static_cast<void *>(list));
    return e;
}

}  // namespace

// ---- Operations ----------------------------------------------------------------------------

IList_t *ilist_declare(int type)
{
    // nothrow makes a failed allocation take the exhausted/Abort path rather than throw.
    auto *list = new (std::nothrow) IList_t{};
    if (!list) {
        exhausted();
        Abort("No memory to add new list metadata");
    }
    list->type = type;
    // Pushes the list at the front of the chain. The live_lists entry is what makes the handle
    // pass checked.
    list->next = master_list;
    if (master_list) master_list->prev = list;
    master_list = list;
    live_lists().insert(list);
    return list;
}

void ilist_addselt(IList_t *list, const char *text, int maxlen, int at_front, const char *name)
{
    checked(list, "ilist_addselt");
    int n = text_length(text, maxlen);
    const char *shown = text ? text : "";
    if (!(list->type & ILIST_STRING)) Abort("List is not a character string list - cannot add %.*s\n", n, shown);
    // A hash list takes only named elements, so an add without a name stops the run.
    if ((list->type & ILIST_HASH) && !name)
        Abort("List is a character string hash - cannot add %.*s\n witout name provided (name argument is NULL", n,
              shown);
    // An element added at the end (at_front == 0) goes through appended_text; one added at the
    // front gets a text of its own.
    IListElt_t *e = string_element(list, text, maxlen, false, !at_front);
    if (name) {
        e->name = list_text(list, name, static_cast<int>(std::strlen(name)));
        if (!e->name) {
            free_element(list, e);
            exhausted();
            Abort("No memory to add list element metadata for %.*s", n, shown);
        }
    }
    // A non-zero at_front links the element at the head, zero at the tail.
    link_end(list, e, at_front);
}

void ilist_addielt(IList_t *list, std::int64_t value, int at_front)
{
    checked(list, "ilist_addielt");
    // The long is used only in messages; the full 64-bit value is stored.
    long v = static_cast<long>(value);
    if (!(list->type & ILIST_INTEGER)) Abort("List is not an integer list - cannot add %ld\n", v);
    // Integer and numeric hash lists refuse every add, because add carries no name. They grow only
    // through ilist_setielt and ilist_setnelt with a name at position 0.
    if (list->type & ILIST_HASH) Abort("List is an integer hash list - cannot add %ld\n", v);
    IListElt_t *e = new_element(list);
    if (!e) {
        exhausted();
        Abort("No memory to add integer list element metadata for %ld", v);
    }
    e->value.integer = value;
    link_end(list, e, at_front);
}

void ilist_addnelt(IList_t *list, const dec_t *value, int at_front)
{
    checked(list, "ilist_addnelt");
    if (!(list->type & ILIST_NUMERIC)) Abort("List is not a numeric list - cannot add %f\n", as_double(value));
    if (list->type & ILIST_HASH) Abort("List is a numeric hash list - cannot add %f\n", as_double(value));
    IListElt_t *e = numeric_element(list, value);
    link_end(list, e, at_front);
}

void ilist_insertselt(IList_t *list, int position, const char *text, int maxlen)
{
    checked(list, "ilist_insertselt");
    int n = text_length(text, maxlen);
    const char *shown = text ? text : "";
    if (!(list->type & ILIST_STRING)) Abort("List is not a character string list - cannot insert %.*s\n", n, shown);
    if (list->type & ILIST_HASH) Abort("List is a character string hash - cannot insert %.*s\n", n, shown);
    // The position is checked before anything is allocated, so a rejected insert leaves the list
    // as it was.
    check_insert_position(list, position);
    IListElt_t *e = string_element(list, text, maxlen, true);
    link_after(list, e, insert_point(list, position));
}

void ilist_insertielt(IList_t *list, int position, std::int64_t value)
{
    checked(list, "ilist_insertielt");
    long v = static_cast<long>(value);
    if (!(list->type & ILIST_INTEGER)) Abort("List is not an integer list - cannot add %ld\n", v);
    if (list->type & ILIST_HASH) Abort("List is an integer hash - cannot add %ld\n", v);
    check_insert_position(list, position);
    IListElt_t *e = new_element(list);
    if (!e) {
        exhausted();
        Abort("No memory to add integer list element metadata for %ld", v);
    }
    e->value.integer = value;
    link_after(list, e, insert_point(list, position));
}

void ilist_insertnelt(IList_t *list, int position, const dec_t *value)
{
    checked(list, "ilist_insertnelt");
    if (!(list->type & ILIST_NUMERIC)) Abort("List is not a numeric list - cannot add %f\n", as_double(value));
    if (list->type & ILIST_HASH) Abort("List is a numeric hash list - cannot add %f\n", as_double(value));
    check_insert_position(list, position);
    IListElt_t *e = numeric_element(list, value);
    link_after(list, e, insert_point(list, position));
}

const char *ilist_sfetch(IList_t *list, int position, const char *name)
{
    checked(list, "ilist_sfetch");
    if (!(list->type & ILIST_STRING)) Abort("List is not a character string list\n");
    // The pointer returned is the element's own text in the list's store, which a later
    // ilist_setselt on that element drops.
    return reach(list, position, name)->value.text;
}

std::int64_t ilist_ifetch(IList_t *list, int position, const char *name)
{
    checked(list, "ilist_ifetch");
    if (!(list->type & ILIST_INTEGER)) Abort("List is not an integer list\n");
    return reach(list, position, name)->value.integer;
}

const dec_t *ilist_nfetch(IList_t *list, int position, const char *name)
{
    checked(list, "ilist_nfetch");
    if (!(list->type & ILIST_NUMERIC)) Abort("List is not a numeric list\n");
    return reach(list, position, name)->value.number;
}

const char *ilist_fetchname(IList_t *list, int position)
{
    checked(list, "ilist_fetchname");
    // Unnamed elements give nullptr.
    return positioned(list, position)->name;
}

void ilist_setselt(IList_t *list, int position, const char *text, int maxlen, const char *name)
{
    checked(list, "ilist_setselt");
    int n = text_length(text, maxlen);
    const char *shown = text ? text : "";
    if (!(list->type & ILIST_STRING)) Abort("List is not a character string list - cannot add %.*s\n", n, shown);
    IListElt_t *e = set_target(list, position, name);
    if (e) {
        // The new copy is made before the old text is dropped. A failed copy then leaves the
        // element unchanged, and a text taken from this very element is still readable while it is
        // copied.
        char *copy = list_text(list, text, n);
        if (!copy) {
            exhausted();
            Abort("No memory to add string list element %.*s", n, shown);
        }
        drop_text(list, e->value.text);
        e->value.text = copy;
        return;
    }
    // Reached only with position 0 and a name no element has, the one case in which set_target
    // gives nullptr.
    e = new_named_element(list, name);
    if (!e) {
        exhausted();
        Abort("No memory to add list element metadata for %.*s", n, shown);
    }
    e->value.text = appended_text(list, text, n);
    if (!e->value.text) {
        free_element(list, e);
        exhausted();
        Abort("No memory to add string list element %.*s", n, shown);
    }
    // The new element always goes to the end of the list.
    link_end(list, e, 0);
}

void ilist_setielt(IList_t *list, int position, std::int64_t value, const char *name)
{
    checked(list, "ilist_setielt");
    long v = static_cast<long>(value);
    if (!(list->type & ILIST_INTEGER)) Abort("List is not an integer list - cannot set %d %ld\n", position, v);
    // For an existing element only the value changes; its name and position stay.
    if (IListElt_t *e = set_target(list, position, name)) {
        e->value.integer = value;
        return;
    }
    IListElt_t *e = new_named_element(list, name);
    if (!e) {
        exhausted();
        Abort("No memory to add integer list element metadata for %ld", v);
    }
    e->value.integer = value;
    link_end(list, e, 0);
}

void ilist_setnelt(IList_t *list, int position, const dec_t *value, const char *name)
{
    checked(list, "ilist_setnelt");
    if (!(list->type & ILIST_NUMERIC))
        Abort("List is not a numeric list - cannot set %d %f\n", position, as_double(value));
    if (IListElt_t *e = set_target(list, position, name)) {
        std::memmove(e->value.number, value, sizeof(dec_t));  // value may be this element's own
        return;
    }
    IListElt_t *e = new_named_element(list, name);
    if (e) e->value.number = new_number(list);
    if (!e || !e->value.number) {
        exhausted();
        Abort("No memory to add numeric list element metadata for %f\n", as_double(value));
    }
    NumericCopy(e->value.number, value);
    link_end(list, e, 0);
}

int ilist_setname(IList_t *list, int position, const char *name)
{
    checked(list, "ilist_setname");
    // Every hash list refuses a rename, whatever the name.
    if (list->type & ILIST_HASH) Abort("List is a hash list - cannot set name to %s\n", name ? name : "");
    IListElt_t *e = positioned(list, position);
    char *copy = nullptr;
    // A null name leaves copy null, which clears the element's name.
    if (name) {
        copy = list_text(list, name, static_cast<int>(std::strlen(name)));
        if (!copy) {
            exhausted();
            Abort("No memory to add list element metadata for %s", name);
        }
    }
    // names_remove runs while e->name still holds the old text, and names_add runs after the new
    // text is set. The name lookup therefore never refers to text that drop_text has released.
    names_remove(list, e);
    drop_text(list, e->name);
    e->name = copy;
    names_add(list, e);
    // Returns the position it was given.
    return position;
}

int ilist_getindex_after(IList_t *list, const char *name, int after)
{
    checked(list, "ilist_getindex_after");
    IListElt_t *e = named(list, name, after);
    // Positions count from 1, so 0 means no element after the given one has the name.
    return e ? position_of(e) : 0;
}

int ilist_getindex(IList_t *list, const char *name)
{
    checked(list, "ilist_getindex");
    IListElt_t *e = named(list, name);
    return e ? position_of(e) : 0;
}

int ilist_snsearch(IList_t *list, const char *text, int length)
{
    checked(list, "ilist_snsearch");
    if (!(list->type & ILIST_STRING)) Abort("Given list %p is not a string list", static_cast<void *>(list));
    // Length 0 compares whole texts; a positive length compares only the first length bytes. For
    // example, with elements "apple" and "apricot", text "apx" with length 2 matches element 1.
    if (length < 0) Abort("Length must be a positive number");
    if (!text) text = "";
    int position = 1;
    // Positions are counted from 1 while walking from the head. No match returns -1, unlike
    // ilist_getindex, which returns 0.
    for (const IListElt_t *e = list->head; e; e = e->next, ++position) {
        bool equal = length == 0 ? std::strcmp(e->value.text, text) == 0
                                 : std::strncmp(e->value.text, text, static_cast<std::size_t>(length)) == 0;
        if (equal) return position;
    }
    return -1;
}

void ilist_deleteelt(IList_t *list, int position)
{
    checked(list, "ilist_deleteelt");
    IListElt_t *e = at_position(list, position);
    if (!e) Abort("Position %d out of range when attempting to delete a list element", position);
    unlink_element(list, e);
}

int ilist_clear(IList_t *list)
{
    checked(list, "ilist_clear");
    // Returns what remove_all reports, and the list stays declared and live.
    return remove_all(list);
}

void ilist_destroy(IList_t *list)
{
    checked(list, "ilist_destroy");
    // The elements go first, then the list leaves the chain. It leaves the live set before the
    // delete, so its address no longer passes checked.
    remove_all(list);
    if (list->prev)
        list->prev->next = list->next;
    else
        master_list = list->next;
    if (list->next) list->next->prev = list->prev;
    live_lists().erase(list);
    delete list;
}

void ilist_destroyall()
{
    while (master_list) ilist_destroy(master_list);
}

int ilist_length(IList_t *list) { return checked(list, "ilist_length")->count; }

// The one operation that does not stop the run on a bad handle: null or a handle that is not live
// gives 0.
int ilist_type(IList_t *list) { return list && live_lists().count(list) ? list->type : 0; }

IList_t *ilist_clone(IList_t *list)
{
    checked(list, "ilist_clone");
    const int kinds = ILIST_STRING | ILIST_INTEGER | ILIST_NUMERIC;
    if (!(list->type & kinds)) Abort("Unknown list element type");
    IList_t *copy = ilist_declare(list->type);
    for (const IListElt_t *e = list->head; e; e = e->next) {
        IListElt_t *c = nullptr;
        // The string bit is tested first, then numeric, and otherwise integer. The copy keeps the
        // source's whole type, hash bit included.
        if (list->type & ILIST_STRING) {
            // strlen passes the whole stored text as maxlen, so nothing is cut.
            c = string_element(copy, e->value.text, static_cast<int>(std::strlen(e->value.text)), false);
        } else if (list->type & ILIST_NUMERIC) {
            c = numeric_element(copy, e->value.number);
        } else {
            c = new_element(copy);
            if (!c) {
                exhausted();
                Abort("No memory to add list element metadata for %s", e->name ? e->name : "");
            }
            // The integer is copied as the value itself; string and numeric values got their own
            // storage above.
            c->value = e->value;
        }
        if (e->name) {
            c->name = list_text(copy, e->name, static_cast<int>(std::strlen(e->name)));
            if (!c->name) {
                free_element(copy, c);
                exhausted();
                Abort("No memory to add list element metadata for %s", e->name);
            }
        }
        // Each copied element goes to the tail, so the clone keeps the source's order.
        link_end(copy, c, 0);
    }
    return copy;
}

void ilist_cdump(IList_t *list, int with_elements)
{
    checked(list, "ilist_cdump");
    std::printf("List: Handle %p, nelts %d, flags 0x%X\n", static_cast<void *>(list), list->count,
                static_cast<unsigned>(list->type));
    if (with_elements) {
        int i = 1;
        for (const IListElt_t *e = list->head; e; e = e->next, ++i) {
            // '[', not "[": GCC 12 at -O3 warns, wrongly, of an overlapping copy (-Wrestrict).
            std::string label = e->name ? '[' + std::string(e->name) + "]=" : "";
            if (list->type & ILIST_STRING)
                std::printf("%8d: %s%s\n", i, label.c_str(), e->value.text);
            else if (list->type & ILIST_INTEGER)
                std::printf("%8d: %s%ld\n", i, label.c_str(), static_cast<long>(e->value.integer));
            else if (list->type & ILIST_NUMERIC)
                std::printf("%8d: %s%f\n", i, label.c_str(), as_double(e->value.number));
            else
                std::printf("%8d: Unknown list element type!\n", i);
        }
    }
    std::fflush(stdout);
}

void ilist_cdumpall(int with_elements)
{
    if (!master_list) {
        std::printf("No Lists\n");
        std::fflush(stdout);
        return;
    }
    // Lists are dumped newest first, in chain order.
    for (IList_t *list = master_list; list; list = list->next) ilist_cdump(list, with_elements);
}

void ilist_sort(IList_t *list, int)
{
    checked(list, "ilist_sort");
    Abort("ilist_sort by value not implemented yet\n");
}

// ---- Intrinsics ----------------------------------------------------------------------------

namespace {

// Cut at the given length or at the first NUL, whichever comes first; a null text gives an empty
// string.
std::string arg_text(const char *text, int length) { return std::string(text ? text : "", text_length(text, length)); }

// A key argument: an element name (position 0) or a position.
struct Key {
    // Stays 0 for a key given by name, so set_target and reach take the by-name case.
    int position = 0;
    std::string name;
    bool by_name = false;
    const char *name_or_none() const { return by_name ? name.c_str() : nullptr; }
};

// A Text argument becomes a name and a Number argument is converted by NumericToINT. Any other
// kind stops the run with refusal.
Key key_of(const IListArg &arg, const char *refusal)
{
    Key key;
    if (arg.kind == IListArg::Text) {
        key.name = arg_text(arg.text, arg.length);
        key.by_name = true;
    } else if (arg.kind == IListArg::Number) {
        NumericToINT(arg.number, &key.position);
    } else {
        Abort("%s", refusal);
    }
    return key;
}

// Goes through ilist_type, so a bad handle gives false. The integer path's checked call then
// reports the handle.
bool numeric_list(IList_t *list) { return (ilist_type(list) & ILIST_NUMERIC) != 0; }

std::int64_t as_long(const dec_t *number)
{
    long v = 0;
    NumericToLONG(number, &v);
    return v;
}

}  // namespace

IList_t *intr_ilist_declare(const char *type_name, int length)
{
    static const struct {
        const char *name;
        int type;
    } types[] = {
        {"char", ILIST_STRING},
        {"int", ILIST_INTEGER},
        {"numeric", ILIST_NUMERIC},
        {"char_hash", ILIST_STRING | ILIST_HASH},
        {"int_hash", ILIST_INTEGER | ILIST_HASH},
        {"numeric_hash", ILIST_NUMERIC | ILIST_HASH},
    };
    std::string name = arg_text(type_name, length);
    int type = 0;
    for (const auto &t : types)
        if (name == t.name) type = t.type;
    if (!type) Abort("Bad arg to ilist_declare - %s", name.c_str());
    IList_t *list = ilist_declare(type);
    // When an application is running, the list is recorded with it under APP_HANDLE_ILIST, with
    // the current source line and file. intr_ilist_destroy removes that record.
    if (current_application && current_application->app)
        AppIlistAdd(current_application->app, APP_HANDLE_ILIST, reinterpret_cast<std::uintptr_t>(list),
                    current_application->name, src_line_number, src_file_index);
    return list;
}

void intr_ilist_destroy(IList_t *list)
{
    // A null handle is ignored here, where ilist_destroy would stop the run.
    if (!list) return;
    ilist_destroy(list);
    // Forget it wherever it is tracked: a list may be destroyed by another application than the
    // one that declared it, and a stale record could later name a new list at the same address.
    for (Application_t *ap = applications; ap; ap = ap->next)
        if (ap->app) AppIlistDel(ap->app, reinterpret_cast<std::uintptr_t>(list));
}

void intr_ilist_add(IList_t *list, const IListArg &value)
{
    // A text value always takes the string path, whatever the list's kind, so ilist_addselt's kind
    // check gives the refusal for a number list. A number value goes to the numeric or integer add
    // by the list's kind.
    if (value.kind == IListArg::Text)
        ilist_addselt(list, value.text, value.length, 0, nullptr);
    else if (value.kind != IListArg::Number)
        Abort("Second arg to ILIST_ADD not numeric or string\n");
    else if (numeric_list(list))
        ilist_addnelt(list, value.number, 0);
    else
        ilist_addielt(list, as_long(value.number), 0);
}

void intr_ilist_insert(IList_t *list, int position, const IListArg &value)
{
    if (value.kind == IListArg::Text)
        ilist_insertselt(list, position, value.text, value.length);
    else if (value.kind != IListArg::Number)
        Abort("Third arg to ILIST_INSERT not numeric or string\n");
    else if (numeric_list(list))
        ilist_insertnelt(list, position, value.number);
    else
        // 64 bits, as ILIST_ADD and ILIST_SET store an integer: cutting the number to 32 bits here
        // alone would insert another value than the same number added (5000000000 would wrap).
        ilist_insertielt(list, position, as_long(value.number));
}

void intr_ilist_delete(IList_t *list, int position) { ilist_deleteelt(list, position); }
int intr_ilist_clear(IList_t *list) { return ilist_clear(list); }
int intr_ilist_length(IList_t *list) { return ilist_length(list); }

std::int64_t intr_ilist_ifetch(IList_t *list, const IListArg &key)
{
    // A text key fetches by name and a numeric key by position.
    Key k = key_of(key, "Second arg to ILIST_IFETCH not numeric or string\n");
    return ilist_ifetch(list, k.position, k.name_or_none());
}

void intr_ilist_nfetch(IList_t *list, const IListArg &key, dec_t *result)
{
    Key k = key_of(key, "2nd argument to ILIST_NFETCH must be string or numeric\n");
    NumericCopy(result, ilist_nfetch(list, k.position, k.name_or_none()));
}

std::string intr_ilist_sfetch(IList_t *list, const IListArg &key)
{
    Key k = key_of(key, "Second argument to ILIST_SFETCH$ is neither a string or a number");
    return ilist_sfetch(list, k.position, k.name_or_none());
}

std::string intr_ilist_fetchname(IList_t *list, int position)
{
    const char *name = ilist_fetchname(list, position);
    // An unnamed element gives a single space, as intr_ilist_type does for a bad handle.
    return name ? name : " ";
}

std::string intr_ilist_type(IList_t *list)
{
    int type = ilist_type(list);
    if (type == 0) return " ";
    const char *kind = nullptr;
    // The hash bit is masked off to find the kind. For example, ILIST_INTEGER | ILIST_HASH gives
    // "int" and then "int_hash".
    switch (type & ~ILIST_HASH) {
    case ILIST_STRING: kind = "char"; break;
    case ILIST_INTEGER: kind = "int"; break;
    case ILIST_NUMERIC: kind = "numeric"; break;
    }
    // A type that is not exactly one known kind bit, with or without the hash bit, is shown by its
    // number.
    if (!kind) {
        char text[32];
        std::snprintf(text, sizeof text, "unknown type %d", type);
        return text;
    }
    return std::string(kind) + (type & ILIST_HASH ? "_hash" : "");
}

void intr_ilist_set(IList_t *list, const IListArg &key, const IListArg &value)
{
    Key k = key_of(key, "Second arg to ILIST_SET must be string or numeric\n");
    if (value.kind == IListArg::Text)
        ilist_setselt(list, k.position, value.text, value.length, k.name_or_none());
    else if (value.kind != IListArg::Number)
        Abort("Second arg to ILIST_SET not numeric or string\n");
    else if (numeric_list(list))
        ilist_setnelt(list, k.position, value.number, k.name_or_none());
    else
        ilist_setielt(list, k.position, as_long(value.number), k.name_or_none());
}

int intr_ilist_setname(IList_t *list, int position, const char *name, int length)
{
    // The temporary string lives until the end of the full expression, so c_str stays valid during
    // the call.
    return ilist_setname(list, position, arg_text(name, length).c_str());
}

int intr_ilist_getindex(IList_t *list, const char *name, int length)
{
    return ilist_getindex(list, arg_text(name, length).c_str());
}

int intr_ilist_getindex_after(IList_t *list, const char *name, int length, long after)
{
    // Clamping keeps a long outside int's range from wrapping when it is narrowed to int. Values
    // below -1 become -1, and values above INT32_MAX become INT32_MAX.
    int from = static_cast<int>(std::clamp<long>(after, -1, INT32_MAX));
    return ilist_getindex_after(list, arg_text(name, length).c_str(), from);
}

int intr_ilist_ssearch(IList_t *list, const char *text, int length, long compare_length)
{
    // Any negative length becomes -1, which ilist_snsearch refuses. A length beyond int's range
    // becomes INT32_MAX, which compares whole texts up to their end.
    int n = static_cast<int>(std::clamp<long>(compare_length, -1, INT32_MAX));
    return ilist_snsearch(list, arg_text(text, length).c_str(), n);
}

void intr_ilist_cdump(IList_t *list) { ilist_cdump(list, 1); }
void intr_ilist_cdumpall(int with_elements) { ilist_cdumpall(with_elements); }
void intr_ilist_sort(IList_t *list, int order) { ilist_sort(list, order); }

void intr_ilist_extext(IList_t *list, const void *reference)
{
    // A text field with no text adds an empty string.
    const char *text = text_field_text(reference, "ILIST_EXTEXT");
    const char *t = text ? text : "";
    ilist_addselt(list, t, static_cast<int>(std::strlen(t)), 0, nullptr);
}

void intr_ilist_settext(IList_t *list, const IListArg &key, const void *reference)
{
    Key k = key_of(key, "Second arg to ILIST_SETTEXT must be string or numeric\n");
    const char *text = text_field_text(reference, "ILIST_SETTEXT");
    const char *t = text ? text : "";
    ilist_setselt(list, k.position, t, static_cast<int>(std::strlen(t)), k.name_or_none());
}

void intr_ilist_totext(IList_t *list, const IListArg &key, void *reference)
{
    Key k = key_of(key, "Argument 2 in ILIST_TOTEXT must be string or numeric");
    text_field_text(reference, "ILIST_TOTEXT");  // an unknown old reference is refused first
    const char *text = ilist_sfetch(list, k.position, k.name_or_none());
    // The element's text is copied so the text field gets storage of its own, not a pointer into
    // the list's store.
    char *copy = DpsXstrdup(text);
    if (!copy) Abort("No memory to copy ILIST entry to text entry");
    text_field_set(reference, copy, "ILIST_TOTEXT");
}
