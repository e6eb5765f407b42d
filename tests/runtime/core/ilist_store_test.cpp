// The storage of program lists on its own (ilist_store.h): texts in pieces of the list's blocks or
// in heap blocks, given back and taken again, texts appended alike held once; the chain and its
// position index against a model through appends, inserts and removals that fill, split and empty
// the runs; the names, carried once or by several elements, against a model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "asan.h"
#include "ilist.h"
#include "ilist_store.h"

namespace {

using namespace ilist_store;

// A list record of one kind as ilist_declare makes it; its storage goes with it.
struct List {
    IList_t list{};
    explicit List(int type) { list.type = type; }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { remove_all(&list); }

    // A new element holding value, named name (nullptr: none), linked after before.
    IListElt_t *add(std::int64_t value, const char *name, IListElt_t *before)
    {
        IListElt_t *e = new_element(&list);
        EXPECT_NE(e, nullptr);
        e->value.integer = value;
        if (name) e->name = list_text(&list, name, static_cast<int>(std::strlen(name)));
        link_after(&list, e, before);
        return e;
    }
};

// Whether the bytes at p are poisoned as storage given back (always false without the address
// sanitizer, which is the only one that marks them).
bool given_back(const void *p)
{
#ifdef LUMBA_ASAN
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

constexpr bool poisoning =
#ifdef LUMBA_ASAN
    true;
#else
    false;
#endif

// The chain, the index and the names of list agree with model, the elements in list order.
void expect_matches(const IList_t &list, const std::vector<IListElt_t *> &model)
{
    ASSERT_EQ(list.count, static_cast<int>(model.size()));
    const IListElt_t *e = list.head;
    for (std::size_t i = 0; i < model.size(); ++i, e = e->next) {
        ASSERT_EQ(e, model[i]) << "chain at " << i;
        ASSERT_EQ(e->prev, i ? model[i - 1] : nullptr) << "back link at " << i;
        ASSERT_EQ(at_position(&list, static_cast<int>(i) + 1), model[i]) << "position " << i + 1;
        ASSERT_EQ(position_of(model[i]), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(list.tail, model.empty() ? nullptr : model.back());
    EXPECT_EQ(at_position(&list, 0), nullptr);
    EXPECT_EQ(at_position(&list, static_cast<int>(model.size()) + 1), nullptr);
    // Every name: its first carrier, and the first after each position.
    std::map<std::string, std::vector<int>> carriers;
    for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i]->name) carriers[model[i]->name].push_back(static_cast<int>(i) + 1);
    for (const auto &[name, positions] : carriers) {
        ASSERT_EQ(named(&list, name.c_str()), model[positions[0] - 1]) << name;
        for (int after = 0; after <= static_cast<int>(model.size()); after += 7) {
            IListElt_t *expected = nullptr;
            for (int p : positions)
                if (p > after) {
                    expected = model[p - 1];
                    break;
                }
            ASSERT_EQ(named(&list, name.c_str(), after), expected) << name << " after " << after;
        }
    }
    EXPECT_EQ(named(&list, "no such name"), nullptr);
}

TEST(IListStore, TextsAreCopiedWithTheirTerminatorFromPiecesOrTheHeap)
{
    List l(ILIST_STRING);
    const std::string long_text(1000, 'x');
    // 63 bytes and the NUL fill the largest piece; one more is a heap block.
    for (int n : {0, 1, 7, 8, 62, 63, 64, 65, 1000}) {
        char *t = list_text(&l.list, long_text.data(), n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t), std::string(static_cast<std::size_t>(n), 'x')) << n;
        drop_text(&l.list, t);
    }
}

TEST(IListStore, APieceGivenBackIsTakenAgainByItsClass)
{
    List l(ILIST_STRING);
    char *a = list_text(&l.list, "12345678901234", 14);  // 15 bytes: the 16-byte class
    char *b = list_text(&l.list, "1234567", 7);          // 8 bytes: the 8-byte class
    drop_text(&l.list, a);
    if (poisoning) {
        EXPECT_TRUE(given_back(a));
    }
    EXPECT_EQ(list_text(&l.list, "abc", 3), b + 8) << "a smaller class is cut anew";
    char *again = list_text(&l.list, "abcdefghijkl", 12);  // 13 bytes: a's class
    EXPECT_EQ(again, a);
    if (poisoning) {
        EXPECT_FALSE(given_back(again));
    }
    EXPECT_STREQ(again, "abcdefghijkl");
    // Elements and numbers are pieces too.
    IListElt_t *e = new_element(&l.list);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, nullptr);
    EXPECT_EQ(e->run, nullptr);
    dec_t *n = new_number(&l.list);
    ASSERT_NE(n, nullptr);
    std::memset(n, 0x5A, sizeof *n);
}

TEST(IListStore, PiecesOfManyBlocksStayApart)
{
    // Past the largest block (256 KiB) several times: every piece keeps its own bytes.
    List l(ILIST_STRING);
    std::vector<char *> texts;
    for (int i = 0; i < 40000; ++i) {
        const std::string t = std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 50), 'p');
        texts.push_back(list_text(&l.list, t.data(), static_cast<int>(t.size())));
        ASSERT_NE(texts.back(), nullptr);
    }
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(std::string(texts[i]), std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 50), 'p'));
    for (char *t : texts) drop_text(&l.list, t);
}

TEST(IListStore, ATextAppendedLikeTheLastIsHeldOnceUntilItsLastCarrierGoes)
{
    List l(ILIST_STRING);
    std::vector<IListElt_t *> model;
    for (const char *t : {"same", "same", "same", "other", "other"}) {
        IListElt_t *e = new_element(&l.list);
        e->value.text = appended_text(&l.list, t, static_cast<int>(std::strlen(t)));
        link_end(&l.list, e, 0);
        model.push_back(e);
    }
    EXPECT_EQ(model[0]->value.text, model[1]->value.text);
    EXPECT_EQ(model[1]->value.text, model[2]->value.text);
    EXPECT_NE(model[2]->value.text, model[3]->value.text);
    EXPECT_EQ(model[3]->value.text, model[4]->value.text);
    // Only a text like the last one is shared: "same" after "other" is a copy of its own.
    IListElt_t *e = new_element(&l.list);
    e->value.text = appended_text(&l.list, "same", 4);
    EXPECT_NE(e->value.text, model[0]->value.text);
    link_end(&l.list, e, 0);
    model.push_back(e);
    char *shared = model[0]->value.text;
    unlink_element(&l.list, model[0]);
    unlink_element(&l.list, model[1]);
    model.erase(model.begin(), model.begin() + 2);
    if (poisoning) {
        EXPECT_FALSE(given_back(shared)) << "a carrier is left";
    }
    EXPECT_STREQ(model[0]->value.text, "same");
    unlink_element(&l.list, model[0]);
    model.erase(model.begin());
    if (poisoning) {
        EXPECT_TRUE(given_back(shared));
    }
    expect_matches(l.list, model);
    // Texts of a thousand bytes shared too, and given back to the heap once.
    const std::string big(1000, 'b');
    for (int i = 0; i < 3; ++i) {
        IListElt_t *b = new_element(&l.list);
        b->value.text = appended_text(&l.list, big.data(), 1000);
        link_end(&l.list, b, 0);
        model.push_back(b);
    }
    EXPECT_EQ(model[3]->value.text, model[5]->value.text);
    while (!model.empty()) {
        unlink_element(&l.list, model.back());
        model.pop_back();
    }
    expect_matches(l.list, model);
}

TEST(IListStore, AppendsFillRunsThatTheIndexFinds)
{
    List l(ILIST_INTEGER);
    std::vector<IListElt_t *> model;
    for (int i = 0; i < 1000; ++i) model.push_back(l.add(i, nullptr, l.list.tail));
    expect_matches(l.list, model);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(at_position(&l.list, i + 1)->value.integer, i);
    for (int i = 0; i < 100; ++i) model.insert(model.begin(), l.add(-i, nullptr, nullptr));
    expect_matches(l.list, model);
}

TEST(IListStore, InsertsAndRemovalsAnywhereKeepTheIndexRight)
{
    // Inserts in the middle halve full runs; removals empty runs, which leave the tree.
    struct Case {
        const char *what;
        int operations;
        int insert_percent;  // the rest are removals
        unsigned seed;
    } cases[] = {
        {"mostly inserts", 3000, 80, 1},
        {"balanced", 3000, 50, 2},
        {"grown then emptied", 2000, 100, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        List l(ILIST_INTEGER);
        std::vector<IListElt_t *> model;
        std::mt19937 random(c.seed);
        for (int op = 0; op < c.operations; ++op) {
            const bool insert = model.empty() || static_cast<int>(random() % 100) < c.insert_percent;
            if (insert) {
                const std::size_t at = random() % (model.size() + 1);  // elements passed over
                IListElt_t *e = l.add(op, nullptr, at ? model[at - 1] : nullptr);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), e);
            } else {
                const std::size_t at = random() % model.size();
                unlink_element(&l.list, model[at]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (op % 250 == 0) expect_matches(l.list, model);
        }
        expect_matches(l.list, model);
        // Then every element out, from the front: each run empties in turn.
        while (!model.empty()) {
            unlink_element(&l.list, model.front());
            model.erase(model.begin());
            if (model.size() % 97 == 0) expect_matches(l.list, model);
        }
        expect_matches(l.list, model);
        EXPECT_EQ(l.list.root, nullptr);
    }
}

TEST(IListStore, NamesCarriedByOneOrSeveralElementsAreFoundInListOrder)
{
    List l(ILIST_INTEGER);
    std::vector<IListElt_t *> model;
    std::mt19937 random(7);
    const char *shared[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 600; ++i) {
        // A third carry one of three names, the rest a name of their own (the table grows).
        // A char first: GCC 12 at -O3 warns, wrongly, of an oversized copy in "x" + a temporary string.
        const std::string own = 'n' + std::to_string(i);
        const char *name = i % 3 == 0 ? shared[random() % 3] : own.c_str();
        const std::size_t at = i % 4 == 0 ? random() % (model.size() + 1) : model.size();
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), l.add(i, name, at ? model[at - 1] : nullptr));
    }
    expect_matches(l.list, model);
    // A carrier before the first becomes the first; the old first follows it.
    IListElt_t *first_beta = named(&l.list, "beta");
    model.insert(model.begin(), l.add(-1, "beta", nullptr));
    EXPECT_EQ(named(&l.list, "beta"), model.front());
    EXPECT_EQ(named(&l.list, "beta", 1), first_beta);
    // Renamed, as ILIST_SETNAME does: out under the old name, in under the new.
    IListElt_t *renamed = model[10];
    names_remove(&l.list, renamed);
    drop_text(&l.list, renamed->name);
    renamed->name = list_text(&l.list, "gamma", 5);
    names_add(&l.list, renamed);
    expect_matches(l.list, model);
    // Removals of first carriers, later carriers and single ones, at random.
    for (int i = 0; i < 400; ++i) {
        const std::size_t at = random() % model.size();
        unlink_element(&l.list, model[at]);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        if (i % 50 == 0) expect_matches(l.list, model);
    }
    expect_matches(l.list, model);
}

TEST(IListStore, RemovingAllLeavesAnEmptyListThatTakesElementsAgain)
{
    List l(ILIST_STRING);
    const std::string big(200, 'h');
    for (int i = 0; i < 100; ++i) {
        IListElt_t *e = new_element(&l.list);
        e->value.text = list_text(&l.list, i % 2 ? big.data() : "short", i % 2 ? 200 : 5);
        if (i % 3 == 0) e->name = list_text(&l.list, big.data(), 100);  // heap names too
        link_end(&l.list, e, 0);
    }
    EXPECT_EQ(remove_all(&l.list), 100);
    EXPECT_EQ(l.list.count, 0);
    EXPECT_EQ(l.list.head, nullptr);
    EXPECT_EQ(l.list.tail, nullptr);
    EXPECT_EQ(l.list.root, nullptr);
    EXPECT_EQ(l.list.store, nullptr);
    EXPECT_EQ(named(&l.list, big.substr(0, 100).c_str()), nullptr);
    IListElt_t *e = new_element(&l.list);
    e->value.text = list_text(&l.list, "again", 5);
    e->name = list_text(&l.list, "k", 1);
    link_end(&l.list, e, 1);
    expect_matches(l.list, {e});
    EXPECT_EQ(remove_all(&l.list), 1);
}

}  // namespace
