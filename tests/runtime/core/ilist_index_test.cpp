// The position and name index of program lists against a plain model, over seeded sequences of
// changes.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ilist.h"
#include "ilist_fixture.h"

namespace {

using namespace ilist_test;

struct ModelElt {
    std::string text;
    std::string name;  // "" for none
};

// Checks every position and every name of the pool against the model.
void check_against(IList_t *list, const std::vector<ModelElt> &model, const std::vector<std::string> &pool, int step)
{
    ASSERT_EQ(ilist_length(list), static_cast<int>(model.size())) << "step " << step;
    std::vector<std::string> chain = texts(list);
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(chain[i], model[i].text) << "step " << step << " chain " << i;
        ASSERT_STREQ(ilist_sfetch(list, static_cast<int>(i + 1), nullptr), model[i].text.c_str()) << "step " << step;
        const char *name = ilist_fetchname(list, static_cast<int>(i + 1));
        ASSERT_EQ(name ? name : "", model[i].name) << "step " << step << " position " << i + 1;
    }
    for (const std::string &n : pool) {
        int after = 0;
        for (;;) {  // every element of that name, in order
            int expected = 0;
            for (std::size_t i = static_cast<std::size_t>(after); i < model.size(); ++i)
                if (model[i].name == n) {
                    expected = static_cast<int>(i + 1);
                    break;
                }
            ASSERT_EQ(ilist_getindex_after(list, n.c_str(), after), expected) << "step " << step << " name " << n;
            if (!expected) break;
            after = expected;
        }
        int first = ilist_getindex(list, n.c_str());
        if (first) {
            ASSERT_STREQ(ilist_sfetch(list, 0, n.c_str()), model[static_cast<std::size_t>(first - 1)].text.c_str());
        }
    }
}

TEST_F(Lists, IndexFollowsASeededSequenceOfChanges)
{
    const std::vector<std::string> pool = {"a", "b", "c", "d", "e", "f"};
    // Lists kept short, and lists grown to hundreds of elements, so that the runs of the
    // position index fill, split and empty wherever the changes fall.
    const struct {
        unsigned seed;
        int grow_until;
    } runs[] = {{1, 20}, {2, 20}, {3, 20}, {4, 400}, {5, 400}};
    for (const auto [seed, grow_until] : runs) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        IList_t *list = ilist_declare(ILIST_STRING);
        std::vector<ModelElt> model;
        int serial = 0;
        for (int step = 0; step < 1500; ++step) {
            int size = static_cast<int>(model.size());
            // A char first: GCC 12 at -O3 warns, wrongly, of an oversized copy in "x" + a temporary string.
            std::string text = 'v' + std::to_string(++serial);
            if (serial % 7 == 0) text.resize(90, '-');  // too long for a small piece
            switch (pick(size < grow_until ? 4 : 7)) {
            case 0: {  // append, sometimes named
                std::string name = pick(2) ? pool[static_cast<std::size_t>(pick(6))] : "";
                ilist_addselt(list, text.c_str(), 99, 0, name.empty() ? nullptr : name.c_str());
                model.push_back({text, name});
                break;
            }
            case 1: {  // prepend, sometimes named
                std::string name = pick(2) ? pool[static_cast<std::size_t>(pick(6))] : "";
                ilist_addselt(list, text.c_str(), 99, 1, name.empty() ? nullptr : name.c_str());
                model.insert(model.begin(), {text, name});
                break;
            }
            case 2: {
                int p = pick(size + 1);
                ilist_insertselt(list, p, text.c_str(), 99);
                model.insert(model.begin() + p, {text, ""});
                break;
            }
            case 3: {  // set by name: the first of that name, or a new one at the end
                const std::string &n = pool[static_cast<std::size_t>(pick(6))];
                ilist_setselt(list, 0, text.c_str(), 99, n.c_str());
                auto it = std::find_if(model.begin(), model.end(), [&](const ModelElt &m) { return m.name == n; });
                if (it == model.end())
                    model.push_back({text, n});
                else
                    it->text = text;
                break;
            }
            case 4:
            case 5: {
                int p = pick(size) + 1;
                ilist_deleteelt(list, p);
                model.erase(model.begin() + (p - 1));
                break;
            }
            case 6: {
                int p = pick(size) + 1;
                const std::string &n = pool[static_cast<std::size_t>(pick(6))];
                ilist_setname(list, p, n.c_str());
                model[static_cast<std::size_t>(p - 1)].name = n;
                break;
            }
            }
            check_against(list, model, pool, step);
            if (HasFatalFailure()) return;
        }
        IList_t *copy = ilist_clone(list);
        check_against(copy, model, pool, -1);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ilist_clear(list), static_cast<int>(model.size()));
        check_against(list, {}, pool, -2);
        ilist_destroy(copy);
        ilist_destroy(list);
    }
}

}  // namespace
