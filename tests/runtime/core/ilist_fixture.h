// What the program lists' test files share: intrinsic arguments as the dispatcher hands them over,
// a list's texts checked link by link, string lists made from texts, and the fixture that destroys
// every list a case leaves.
#pragma once

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ilist.h"
#include "numerics.h"
#include "program_text.h"
#include "test_host.h"

namespace ilist_test {

using lumba_test::abort_text;

using lumba_test::dec;

// Intrinsic arguments as the dispatcher hands them over; temporaries live through the call.
struct Num {
    dec_t d;
    explicit Num(const char *text) : d(dec(text)) {}
    operator IListArg() const { return {IListArg::Number, &d, nullptr, 0}; }
};
struct Txt {
    std::string s;
    explicit Txt(std::string text) : s(std::move(text)) {}
    operator IListArg() const { return {IListArg::Text, nullptr, s.data(), static_cast<int>(s.size())}; }
};
inline const IListArg other{IListArg::Other, nullptr, nullptr, 0};

inline std::string ptr(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

inline double number(const dec_t *d)
{
    double v = 0;
    NumericToDBL(d, &v);
    return v;
}

// The string list's texts in chain order, checking the back links on the way.
inline std::vector<std::string> texts(IList_t *list)
{
    std::vector<std::string> all;
    const IListElt_t *prev = nullptr;
    for (const IListElt_t *e = list->head; e; prev = e, e = e->next) {
        EXPECT_EQ(e->prev, prev);
        all.emplace_back(e->value.text);
    }
    EXPECT_EQ(list->tail, prev);
    return all;
}

inline IList_t *strings(std::initializer_list<const char *> values, int type = ILIST_STRING)
{
    IList_t *list = ilist_declare(type);
    for (const char *v : values) ilist_addselt(list, v, static_cast<int>(std::strlen(v)), 0, nullptr);
    return list;
}

class Lists : public ::testing::Test {
protected:
    void TearDown() override { ilist_destroyall(); }
};

}  // namespace ilist_test
