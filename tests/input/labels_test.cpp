// The class label list: lookups by class string and by class index.
#include "zelkFu.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<char> makeList(const std::vector<std::string>& strings) {
    std::vector<char> list(20 * (strings.size() + 1), '\0');
    for (size_t i = 0; i < strings.size(); ++i) {
        std::memcpy(list.data() + 20 * i, strings[i].data(), strings[i].size());
    }
    return list;
}

} // namespace

TEST(LabelIndex, FindsTheSlotOrGivesTheCount) {
    const std::string nineteen = "abcdefghijklmnopqrs";
    const auto list = makeList({"A", "B", "a", "1", nineteen});
    struct Case {
        const char* label;
        long labels;
        long expected;
    };
    const Case cases[] = {
        {"A", 5, 0},  {"B", 5, 1},        {"a", 5, 2}, // letter case counts
        {"C", 5, 5},  {"", 5, 5},         {"1.0", 5, 5}, // texts, not numbers
        {"B", 1, 1},  {"A", 0, 0},        {"A", -3, 0},
        {nineteen.c_str(), 5, 4},         {"abcdefghijklmnopqrst", 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelIndex(list.data(), c.label, c.labels), c.expected) << c.label;
    }
}

TEST(LabelByIndex, ReadsAtMostNineteenCharactersOfTheSlot) {
    auto list = makeList({"A", "B"});
    char label[20];
    LabelByIndex(list.data(), label, 2, 1);
    EXPECT_STREQ(label, "B");
    // A full slot without a terminator: the next slot's text is not read on.
    std::memset(list.data(), 'x', 20);
    LabelByIndex(list.data(), label, 2, 0);
    EXPECT_EQ(std::string(label), std::string(19, 'x'));
    EXPECT_EQ(LabelIndex(list.data(), label, 2), 0);
    LabelByIndex(list.data(), label, 2, -1);
    EXPECT_STREQ(label, "");
}
