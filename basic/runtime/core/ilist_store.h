// The storage of program lists (ilist.cpp): each list's elements, their texts and numbers cut
// from blocks of its own, the chain of its elements with the position index over it (a tree over
// runs of consecutive elements), and its table of names, kept in step as elements are linked,
// unlinked and renamed.
#pragma once

#include "disamdec.h"
#include "ilist.h"

namespace ilist_store {

// Called where a list runs out of memory, before its own stop: throws std::bad_alloc while an
// IListMemoryThrows lives.
void exhausted();

// A new element, zero-filled, or nullptr when memory runs out.
IListElt_t *new_element(IList_t *list);
// Room for a decimal, or nullptr when memory runs out.
dec_t *new_number(IList_t *list);
// A copy of n bytes and a NUL held by the list, or nullptr when memory runs out.
char *list_text(IList_t *list, const char *text, int n);
// The text of an element appended at the end of a string list: the last element's own when it is
// the same (held once for both), else a new copy; nullptr when memory runs out.
char *appended_text(IList_t *list, const char *text, int n);
// Gives a text of the list back (nullptr: nothing); one another element still carries stays.
void drop_text(IList_t *list, char *text);
// Gives back an element, out of the chain, the index and the names, with its texts and number.
void free_element(IList_t *list, IListElt_t *e);
// Gives back every element and all the list's storage, the chain and the index emptied; the number
// of elements there were.
int remove_all(IList_t *list);

// Links a new element after before (first when before is nullptr), indexes it and enters its name.
void link_after(IList_t *list, IListElt_t *e, IListElt_t *before);
// Links a new element first (at_front) or last.
void link_end(IList_t *list, IListElt_t *e, int at_front);
// Takes an element out of the chain, the index and the names, and gives it back.
void unlink_element(IList_t *list, IListElt_t *e);
// The element at position (1-based), or nullptr.
IListElt_t *at_position(const IList_t *list, int position);
// The position (1-based) of e, an element of an indexed list.
int position_of(const IListElt_t *e);

// Enters e, already in the chain and the index, under its name (a rename takes it out first).
void names_add(IList_t *list, IListElt_t *e);
// Takes e, still in the chain and the index, out of its name's entry.
void names_remove(IList_t *list, IListElt_t *e);
// The first element named name after position after, or nullptr.
IListElt_t *named(const IList_t *list, const char *name, int after = 0);

}  // namespace ilist_store
