// The storage of program lists: blocks cut into pieces, the chain of elements with the position
// tree over its runs, and the open table of names.
#include "ilist_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asan.h"
#include "huge_pages.h"
#include "message.h"

#ifdef LUMBA_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Pieces of up to LARGEST bytes, in classes of GRAIN bytes, cut from blocks that grow from
// FIRST_BLOCK to LAST_BLOCK bytes; a piece given back waits on its class's free list for the
// next one. A list's elements and most of its texts are a few dozen bytes each: a heap block of
// their own would cost the allocator's header and rounding on every one of them.
// Past MAPPED_FROM bytes, a large list's blocks (an import of many thousand facts) are huge-page
// mappings: on small pages its fill was a fault every 4 KiB, and each walk or lookup over it missed
// the address translation cache, which made the time grow faster than the list. A smaller list
// stays on the heap, where the unused part of a last block of 2 MiB would be much of what it holds.
// Under the address sanitizer, pieces that are not in use are poisoned, so that a caller keeping an
// element or a text past its removal is caught as it would be with heap blocks of their own.
class Pieces {
public:
    static constexpr std::size_t GRAIN = 8;
    static constexpr std::size_t LARGEST = 64;

    Pieces() = default;
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;
    ~Pieces()
    {
        while (blocks_) {
            Block *next = blocks_->next;
            if (blocks_->mapped) {
#ifdef LUMBA_ASAN
                __lsan_unregister_root_region(blocks_, blocks_->mapped);
#endif
                huge_pages_unmap(blocks_, blocks_->mapped);
            } else {
                std::free(blocks_);
            }
            blocks_ = next;
        }
    }

    // bytes (1 to LARGEST) of storage, nullptr when memory runs out.
    void *take(std::size_t bytes)
    {
        const std::size_t c = class_of(bytes);
        const std::size_t size = (c + 1) * GRAIN;
        if (Free *f = free_[c]) {
            LUMBA_UNPOISON(f, size);
            free_[c] = f->next;
            return f;
        }
        if (left_ < size && !grow()) return nullptr;
        void *piece = cursor_;
        cursor_ += size;
        left_ -= size;
        LUMBA_UNPOISON(piece, size);
        return piece;
    }

    void give(void *piece, std::size_t bytes)
    {
        const std::size_t c = class_of(bytes);
        free_[c] = new (piece) Free{free_[c]};
        LUMBA_POISON(piece, (c + 1) * GRAIN);
    }

private:
    static constexpr std::size_t FIRST_BLOCK = 512;
    static constexpr std::size_t LAST_BLOCK = 256 * 1024;
    static constexpr std::size_t MAPPED_FROM = std::size_t{4} << 20;
    struct alignas(std::max_align_t) Block {
        Block *next;
        std::size_t mapped;  // its bytes when mapped, else 0
    };
    struct Free {
        Free *next;
    };

    static std::size_t class_of(std::size_t bytes) { return (bytes + GRAIN - 1) / GRAIN - 1; }

    bool grow()
    {
        const bool mapped = held_ >= MAPPED_FROM;
        if (mapped) next_block_ = HUGE_PAGE_BYTES;
        void *got = mapped ? huge_pages_map(next_block_) : std::malloc(next_block_);
        if (!got) return false;
        auto *block = new (got) Block{blocks_, mapped ? next_block_ : 0};
#ifdef LUMBA_ASAN
        // The leak checker does not look into mappings it did not make: texts on the heap that
        // only elements in the block point to would be taken for leaks.
        if (mapped) __lsan_register_root_region(block, next_block_);
#endif
        blocks_ = block;
        cursor_ = reinterpret_cast<char *>(block + 1);
        left_ = next_block_ - sizeof(Block);
        LUMBA_POISON(cursor_, left_);
        held_ += next_block_;
        if (!mapped) next_block_ = std::min(next_block_ * 2, LAST_BLOCK);
        return true;
    }

    Free *free_[LARGEST / GRAIN] = {};
    Block *blocks_ = nullptr;
    char *cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = FIRST_BLOCK;
    std::size_t held_ = 0;  // the blocks' bytes
};

// An open table (linear probing, no tombstones) of the first element carrying each name, with a
// byte of each slot's name hash beside it so that a probe reads a name only when that byte
// matches. The elements after the first that carry a name are kept, in list order, in a map
// of their own: most names are carried once, and those cost the table's slot alone.
class NameTable {
public:
    using Later = std::unordered_map<std::string_view, std::vector<IListElt_t *>>;

    IListElt_t *first(std::string_view name) const
    {
        const std::size_t s = slot_of(name, hash(name));
        return s == NONE ? nullptr : slots_[s];
    }

    // Enters e, whose name is in no slot yet.
    void put(IListElt_t *e)
    {
        if ((used_ + 1) * 4 > slots_.size() * 3) resize(slots_.empty() ? 16 : slots_.size() * 2);
        place(e, hash(e->name));
        ++used_;
    }

    // e, carrying the name of the slot's element, becomes its first carrier.
    void replace(IListElt_t *old_first, IListElt_t *e) { slots_[slot_holding(old_first)] = e; }

    void erase(IListElt_t *e)
    {
        std::size_t hole = slot_holding(e);
        const std::size_t mask = slots_.size() - 1;
        // Entries after the hole move back into it unless their home lies after it (cyclically).
        for (std::size_t i = (hole + 1) & mask; tags_[i]; i = (i + 1) & mask) {
            const std::size_t home = hash(slots_[i]->name) & mask;
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots_[hole] = slots_[i];
                tags_[hole] = tags_[i];
                hole = i;
            }
        }
        slots_[hole] = nullptr;
        tags_[hole] = 0;
        --used_;
    }

    Later later;  // keyed by a view of the first carrier's name

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
    static std::uint8_t tag_of(std::size_t h) { return static_cast<std::uint8_t>(0x80 | (h >> (8 * sizeof h - 7))); }

    std::size_t slot_of(std::string_view name, std::size_t h) const
    {
        if (slots_.empty()) return NONE;
        const std::size_t mask = slots_.size() - 1;
        const std::uint8_t tag = tag_of(h);
        for (std::size_t i = h & mask; tags_[i]; i = (i + 1) & mask)
            if (tags_[i] == tag && slots_[i]->name == name) return i;
        return NONE;
    }

    std::size_t slot_holding(const IListElt_t *e) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash(e->name) & mask;
        while (slots_[i] != e) i = (i + 1) & mask;
        return i;
    }

    void place(IListElt_t *e, std::size_t h)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = h & mask;
        while (tags_[i]) i = (i + 1) & mask;
        slots_[i] = e;
        tags_[i] = tag_of(h);
    }

    void resize(std::size_t size)
    {
        std::vector<IListElt_t *> old = std::move(slots_);
        slots_.assign(size, nullptr);
        tags_.assign(size, 0);
        for (IListElt_t *e : old)
            if (e) place(e, hash(e->name));
    }

    std::vector<IListElt_t *> slots_;
    std::vector<std::uint8_t> tags_;
    std::size_t used_ = 0;
};

}  // namespace

struct IListStore_t {
    Pieces pieces;
    NameTable names;
    std::size_t heap_texts = 0;  // texts too long for a piece, each a heap block
    // Texts carried by more than one element, with the number of carriers beyond the first: an
    // element appended with the same text as the last one shares it (appended_text).
    std::unordered_map<const char *, std::uint32_t> shared;
};

struct IListRun_t {
    IListElt_t *first;
    IListRun_t *up;
    IListRun_t *left;
    IListRun_t *right;
    std::uint32_t count;
    std::uint32_t weight;  // the elements of its subtree
    std::uint32_t priority;
};

namespace ilist_store {

// ---- Storage -------------------------------------------------------------------------------

namespace {

// IListMemoryThrows scopes alive.
int memory_throws = 0;

static_assert(sizeof(IListElt_t) <= Pieces::LARGEST, "an element is one piece");

IListStore_t &store(IList_t *list)
{
    if (!list->store) list->store = new (std::nothrow) IListStore_t;
    if (!list->store) {
        exhausted();
        Abort("No memory to add new list metadata");
    }
    return *list->store;
}

}  // namespace

void exhausted()
{
    if (memory_throws) throw std::bad_alloc();
}

// A new element, zero-filled, or nullptr when memory runs out.
IListElt_t *new_element(IList_t *list)
{
    void *piece = store(list).pieces.take(sizeof(IListElt_t));
    return piece ? new (piece) IListElt_t{} : nullptr;
}

dec_t *new_number(IList_t *list) { return static_cast<dec_t *>(store(list).pieces.take(sizeof(dec_t))); }

// A copy of n bytes and a NUL held by the list, or nullptr when memory runs out. Texts too long
// for a piece are heap blocks, counted so that a list without any is freed without a walk.
char *list_text(IList_t *list, const char *text, int n)
{
    IListStore_t &s = store(list);
    const auto size = static_cast<std::size_t>(n) + 1;
    char *copy = nullptr;
    if (size <= Pieces::LARGEST) {
        copy = static_cast<char *>(s.pieces.take(size));
    } else {
        copy = static_cast<char *>(std::malloc(size));
        if (copy) ++s.heap_texts;
    }
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, text, size - 1);
    copy[n] = '\0';
    return copy;
}

// The text of an element appended at the end of a string list: the last element's own when it is
// the same, else a new copy. Lists made from documents repeat the same few texts in long runs
// (a DIN, a context's name, "true"), and each run is then held once.
char *appended_text(IList_t *list, const char *text, int n)
{
    char *last = list->tail ? list->tail->value.text : nullptr;
    const auto size = static_cast<std::size_t>(n);
    if (last && std::strlen(last) == size && (n == 0 || std::memcmp(last, text, size) == 0)) {
        ++store(list).shared[last];
        return last;
    }
    return list_text(list, text, n);
}

namespace {

// A text has no NUL before its end, so its length tells where list_text took it from.
bool heap_text(const char *text) { return std::strlen(text) + 1 > Pieces::LARGEST; }

}  // namespace

void drop_text(IList_t *list, char *text)
{
    if (!text) return;
    auto &shared = list->store->shared;
    if (!shared.empty()) {
        const auto it = shared.find(text);
        if (it != shared.end()) {  // another element still carries it
            if (--it->second == 0) shared.erase(it);
            return;
        }
    }
    if (heap_text(text)) {
        std::free(text);
        --list->store->heap_texts;
    } else {
        list->store->pieces.give(text, std::strlen(text) + 1);
    }
}

// ---- Position index ------------------------------------------------------------------------

namespace {

// Consecutive elements of the chain: first and the count - 1 after it. The runs are the nodes of
// a treap keyed by position whose weights count elements, so that a position is found in
// O(log n) steps down the tree and at most RUN_MAX along the chain, for a fraction of the space
// that a tree node in every element would take.
constexpr std::uint32_t RUN_MAX = 32;

static_assert(sizeof(IListRun_t) <= Pieces::LARGEST, "a run is one piece");

std::uint32_t weight(const IListRun_t *r) { return r ? r->weight : 0; }
void pull(IListRun_t *r) { r->weight = r->count + weight(r->left) + weight(r->right); }

// Adds delta (which may wrap, as a difference) to the weights from r up to the root.
void add_weight(IListRun_t *r, std::uint32_t delta)
{
    for (; r; r = r->up) r->weight += delta;
}

std::uint32_t next_priority()
{
    static std::uint32_t state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void replace_child(IList_t *list, IListRun_t *parent, IListRun_t *old_child, IListRun_t *new_child)
{
    if (!parent)
        list->root = new_child;
    else if (parent->left == old_child)
        parent->left = new_child;
    else
        parent->right = new_child;
    if (new_child) new_child->up = parent;
}

// Lifts x above its parent, keeping the in-order sequence.
void rotate_up(IList_t *list, IListRun_t *x)
{
    IListRun_t *p = x->up;
    replace_child(list, p->up, p, x);
    if (p->left == x) {
        p->left = x->right;
        if (p->left) p->left->up = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (p->right) p->right->up = p;
        x->left = p;
    }
    p->up = x;
    pull(p);
    pull(x);
}

// Puts r, its count set, into the tree right after before (first when before is nullptr).
void run_insert(IList_t *list, IListRun_t *r, IListRun_t *before)
{
    r->left = r->right = nullptr;
    r->weight = r->count;
    r->priority = next_priority();
    IListRun_t *parent = nullptr;
    if (!list->root) {
        list->root = r;
        r->up = nullptr;
        return;
    }
    if (!before) {
        parent = list->root;
        while (parent->left) parent = parent->left;
        parent->left = r;
    } else if (!before->right) {
        parent = before;
        parent->right = r;
    } else {
        parent = before->right;
        while (parent->left) parent = parent->left;
        parent->left = r;
    }
    r->up = parent;
    add_weight(parent, r->count);
    while (r->up && r->up->priority < r->priority) rotate_up(list, r);
}

void run_remove(IList_t *list, IListRun_t *r)
{
    while (r->left && r->right) rotate_up(list, r->left->priority > r->right->priority ? r->left : r->right);
    IListRun_t *child = r->left ? r->left : r->right;
    IListRun_t *parent = r->up;
    replace_child(list, parent, r, child);
    add_weight(parent, 0u - r->count);
}

IListRun_t *new_run(IList_t *list, IListElt_t *first, std::uint32_t count)
{
    void *piece = store(list).pieces.take(sizeof(IListRun_t));
    if (!piece) {
        exhausted();
        Abort("No memory to add list element metadata");
    }
    auto *r = new (piece) IListRun_t{};
    r->first = first;
    r->count = count;
    for (IListElt_t *e = first; count--; e = e->next) e->run = r;
    return r;
}

// A run grown past RUN_MAX by e: when e is its last element (the common case, an append) e
// starts a run of its own, so that appends leave full runs; else the run is halved.
void split_run(IList_t *list, IListRun_t *r, const IListElt_t *e)
{
    const bool last = !e->next || e->next->run != r;
    const std::uint32_t keep = last ? r->count - 1 : r->count / 2;
    IListElt_t *start = r->first;
    for (std::uint32_t i = 0; i < keep; ++i) start = start->next;
    const std::uint32_t moved = r->count - keep;
    add_weight(r, 0u - moved);
    r->count = keep;
    run_insert(list, new_run(list, start, moved), r);
}

// Indexes e, just linked into the chain after before (first when before is nullptr).
void index_element(IList_t *list, IListElt_t *e, IListElt_t *before)
{
    IListRun_t *r = before ? before->run : e->next ? e->next->run : nullptr;
    if (!r) {
        run_insert(list, new_run(list, e, 1), nullptr);
        return;
    }
    e->run = r;
    if (!before) r->first = e;
    ++r->count;
    add_weight(r, 1);
    if (r->count > RUN_MAX) split_run(list, r, e);
}

// Takes e, still in the chain, out of the index.
void unindex_element(IList_t *list, IListElt_t *e)
{
    IListRun_t *r = e->run;
    if (r->first == e) r->first = e->next;  // in the run unless e was its only element
    --r->count;
    add_weight(r, 0u - 1u);
    if (!r->count) {
        run_remove(list, r);
        list->store->pieces.give(r, sizeof(IListRun_t));
    }
    e->run = nullptr;
}

}  // namespace

// The element at position (1-based), or nullptr.
IListElt_t *at_position(const IList_t *list, int position)
{
    if (position < 1 || position > list->count) return nullptr;
    auto k = static_cast<std::uint32_t>(position);
    const IListRun_t *r = list->root;
    while (r) {
        const std::uint32_t left = weight(r->left);
        if (k <= left) {
            r = r->left;
            continue;
        }
        k -= left;
        if (k <= r->count) {
            IListElt_t *e = r->first;
            while (--k) e = e->next;
            return e;
        }
        k -= r->count;
        r = r->right;
    }
    return nullptr;
}

int position_of(const IListElt_t *e)
{
    const IListRun_t *r = e->run;
    std::uint32_t p = weight(r->left) + 1;
    for (const IListElt_t *x = r->first; x != e; x = x->next) ++p;
    for (; r->up; r = r->up)
        if (r->up->right == r) p += weight(r->up->left) + r->up->count;
    return static_cast<int>(p);
}

// ---- Name table ----------------------------------------------------------------------------

namespace {

bool before_in_list(const IListElt_t *a, const IListElt_t *b) { return position_of(a) < position_of(b); }

// The later carriers' entry is keyed by a view of the first carrier's name: it follows a new first.
void rekey(NameTable::Later &later, NameTable::Later::iterator it, const IListElt_t *first)
{
    auto node = later.extract(it);
    node.key() = first->name;
    later.insert(std::move(node));
}

}  // namespace

// Enters e, already in the chain and the tree, under its name.
void names_add(IList_t *list, IListElt_t *e)
{
    if (!e->name) return;
    NameTable &table = store(list).names;
    IListElt_t *first = table.first(e->name);
    if (!first) {
        table.put(e);
        return;
    }
    auto it = table.later.find(e->name);
    if (e == list->tail) {  // the common case: appended
        if (it == table.later.end()) it = table.later.try_emplace(first->name).first;
        it->second.push_back(e);
    } else if (before_in_list(e, first)) {
        table.replace(first, e);
        if (it == table.later.end()) it = table.later.try_emplace(first->name).first;
        it->second.insert(it->second.begin(), first);
        rekey(table.later, it, e);
    } else {
        if (it == table.later.end()) it = table.later.try_emplace(first->name).first;
        auto &more = it->second;
        more.insert(std::lower_bound(more.begin(), more.end(), e, before_in_list), e);
    }
}

// Takes e, still in the chain and the tree, out of its name's entry.
void names_remove(IList_t *list, IListElt_t *e)
{
    if (!e->name || !list->store) return;
    NameTable &table = list->store->names;
    IListElt_t *first = table.first(e->name);
    if (!first) return;
    auto it = table.later.find(e->name);
    if (first == e) {
        if (it == table.later.end()) {
            table.erase(e);
            return;
        }
        IListElt_t *next = it->second.front();
        table.replace(e, next);
        it->second.erase(it->second.begin());
        if (it->second.empty())
            table.later.erase(it);
        else
            rekey(table.later, it, next);
        return;
    }
    if (it == table.later.end()) return;
    auto &more = it->second;
    auto pos = std::lower_bound(more.begin(), more.end(), e, before_in_list);
    if (pos != more.end() && *pos == e) more.erase(pos);
    if (more.empty()) table.later.erase(it);
}

// The first element named name after position after, or nullptr.
IListElt_t *named(const IList_t *list, const char *name, int after)
{
    if (!name || !list->store) return nullptr;
    const NameTable &table = list->store->names;
    IListElt_t *first = table.first(name);
    if (!first) return nullptr;
    if (after < 1 || position_of(first) > after) return first;
    auto it = table.later.find(name);
    if (it == table.later.end()) return nullptr;
    const auto &more = it->second;
    auto pos = std::partition_point(more.begin(), more.end(),
                                    [after](const IListElt_t *e) { return position_of(e) <= after; });
    return pos == more.end() ? nullptr : *pos;
}

// ---- The chain -----------------------------------------------------------------------------

// Links a new element after before (first when before is nullptr) and indexes it.
void link_after(IList_t *list, IListElt_t *e, IListElt_t *before)
{
    e->prev = before;
    e->next = before ? before->next : list->head;
    if (e->next)
        e->next->prev = e;
    else
        list->tail = e;
    if (before)
        before->next = e;
    else
        list->head = e;
    ++list->count;
    index_element(list, e, before);
    names_add(list, e);
}

void link_end(IList_t *list, IListElt_t *e, int at_front) { link_after(list, e, at_front ? nullptr : list->tail); }

void unlink_element(IList_t *list, IListElt_t *e)
{
    names_remove(list, e);
    unindex_element(list, e);
    if (e->prev)
        e->prev->next = e->next;
    else
        list->head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        list->tail = e->prev;
    --list->count;
    free_element(list, e);
}

void free_element(IList_t *list, IListElt_t *e)
{
    if (list->type & ILIST_STRING) drop_text(list, e->value.text);
    if ((list->type & ILIST_NUMERIC) && e->value.number) list->store->pieces.give(e->value.number, sizeof(dec_t));
    drop_text(list, e->name);
    list->store->pieces.give(e, sizeof(IListElt_t));
}

// The pieces go with the list's storage; only texts too long for one are freed one by one.
int remove_all(IList_t *list)
{
    int removed = list->count;
    if (list->store && list->store->heap_texts) {
        for (IListElt_t *e = list->head; e; e = e->next) {
            if ((list->type & ILIST_STRING) && heap_text(e->value.text)) drop_text(list, e->value.text);
            if (e->name && heap_text(e->name)) drop_text(list, e->name);
        }
    }
    list->head = list->tail = nullptr;
    list->root = nullptr;
    list->count = 0;
    delete list->store;
    list->store = nullptr;
    return removed;
}

}  // namespace ilist_store

IListMemoryThrows::IListMemoryThrows() { ++ilist_store::memory_throws; }
IListMemoryThrows::~IListMemoryThrows() { --ilist_store::memory_throws; }
