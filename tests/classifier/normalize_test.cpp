#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Learning rows of one input with class 0, normalized under a metric code.
struct OneInput {
    std::vector<double> learn;
    std::vector<double> meansDev = std::vector<double>(2, -7.0);
    std::vector<long> count = std::vector<long>(1, 99);

    OneInput(const std::vector<double>& values, double metric) {
        for (double v : values) {
            learn.push_back(v);
            learn.push_back(0.0);
        }
        normalize(learn.data(), 1, static_cast<long>(values.size()), count.data(), 1,
                  meansDev.data(), metric);
    }
    double value(size_t r) const { return learn[2 * r]; }
};

TEST(Normalize, StandardizesOrOnlyCentresByMetricCode) {
    struct Case {
        std::vector<double> values;
        double metric;
        double mean, dev;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, 2, 1, {-1, 0, 1}},
        {{2, 4, 6}, 2, 4, 2, {-1, 0, 1}},
        {{2, 4, 6}, -12, 4, 2, {-1, 0, 1}},
        // Codes -1 and -2 (and the values that select them) only centre.
        {{1, 2, 3}, -1, 2, 1, {-1, 0, 1}},
        {{2, 4, 6}, -1, 4, 1, {-2, 0, 2}},
        {{2, 4, 6}, -2, 4, 1, {-2, 0, 2}},
        {{2, 4, 6}, -1.5, 4, 1, {-2, 0, 2}},
        {{2, 4, 6}, -2.5, 4, 1, {-2, 0, 2}},
        // -0.5 and 0.5 give code 0: full standardization.
        {{2, 4, 6}, -0.5, 4, 2, {-1, 0, 1}},
        {{2, 4, 6}, 0.5, 4, 2, {-1, 0, 1}},
        // A constant input: deviation 0 replaced by 1, every value becomes 0.
        {{5, 5, 5}, 2, 5, 1, {0, 0, 0}},
        // A deviation that is not 0 but below 1e-30 is replaced as well.
        {{0, 2e-31}, 2, 1e-31, 1, {-1e-31, 1e-31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metric);
        OneInput n(c.values, c.metric);
        EXPECT_DOUBLE_EQ(n.meansDev[0], c.mean);
        EXPECT_DOUBLE_EQ(n.meansDev[1], c.dev);
        for (size_t r = 0; r < c.expected.size(); ++r) EXPECT_DOUBLE_EQ(n.value(r), c.expected[r]);
        EXPECT_EQ(n.count[0], static_cast<long>(c.values.size()));
    }
}

TEST(Normalize, SingleRowGivesNotANumberExceptForMahalanobisCodes) {
    OneInput plain({3}, 2);
    EXPECT_TRUE(std::isnan(plain.meansDev[1]));
    EXPECT_TRUE(std::isnan(plain.value(0)));

    OneInput centred({3}, -2);
    EXPECT_EQ(centred.meansDev[1], 1.0);
    EXPECT_EQ(centred.value(0), 0.0);
}

TEST(Normalize, NoLearningRows) {
    std::vector<double> meansDev(4, -7.0);
    std::vector<long> count = {5, 6};
    normalize(nullptr, 2, 0, count.data(), 2, meansDev.data(), 2);
    EXPECT_TRUE(std::isnan(meansDev[0]));
    EXPECT_TRUE(std::isnan(meansDev[1]));
    EXPECT_EQ(meansDev[2], 1.0);
    EXPECT_EQ(meansDev[3], 1.0);
    EXPECT_EQ(count, (std::vector<long>{0, 0}));
}

TEST(Normalize, RecountsClassesAndKeepsClassValues) {
    // Two inputs; the class values are not touched by the rewrite. Class value
    // 0.9999 counts as 1 (0.001 is added before truncation).
    std::vector<double> learn = {1, 10, 0, 2, 20, 0.9999, 3, 30, 1, 4, 40, 2};
    std::vector<double> meansDev(4);
    std::vector<long> count = {7, 7, 7};
    normalize(learn.data(), 2, 4, count.data(), 3, meansDev.data(), 2);
    EXPECT_EQ(count, (std::vector<long>{1, 2, 1}));
    EXPECT_EQ(learn[2], 0.0);
    EXPECT_EQ(learn[5], 0.9999);
    EXPECT_EQ(learn[8], 1.0);
    EXPECT_EQ(learn[11], 2.0);
    EXPECT_DOUBLE_EQ(meansDev[0], 2.5);
    EXPECT_DOUBLE_EQ(meansDev[1], 25.0);
    EXPECT_DOUBLE_EQ(meansDev[2], std::sqrt(5.0 / 3.0));
    EXPECT_DOUBLE_EQ(meansDev[3], std::sqrt(500.0 / 3.0));
    EXPECT_DOUBLE_EQ(learn[0], -1.5 / std::sqrt(5.0 / 3.0));
}

TEST(Normalize, ClassValuesOutOfRangeAreNotCounted) {
    // Class values -1.5, 2 (with two classes), not a number and a huge value
    // have no counter; the counters around them stay as they are. A class
    // value of -1 truncates to 0 after adding 0.001 and counts as class 0.
    std::vector<long> guard = {111, 0, 0, 222};
    std::vector<double> learn = {1, -1.5, 2, 2, 3, std::nan(""), 4, 1e300, 5, 1, 6, 0, 7, -1};
    std::vector<double> meansDev(2);
    normalize(learn.data(), 1, 7, guard.data() + 1, 2, meansDev.data(), 2);
    EXPECT_EQ(guard, (std::vector<long>{111, 2, 1, 222}));
    EXPECT_DOUBLE_EQ(meansDev[0], 4.0);
}

} // namespace
