#include "zelk.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Learning rows of one input whose class values are given; the records list
// them in the given rank order.
struct Scoring {
    std::vector<double> learn;
    std::vector<TDist> dist;
    std::vector<double> weights;

    Scoring(const std::vector<double>& classes, const std::vector<double>& w) : weights(w) {
        for (size_t i = 0; i < classes.size(); ++i) {
            learn.push_back(0.0);
            learn.push_back(classes[i]);
            dist.push_back(TDist{static_cast<double>(i), static_cast<long>(i), 0, 0.0});
        }
    }
    std::vector<double> run(long classes, const std::vector<long>& count, long minCount = 0,
                            std::vector<double>* sums = nullptr) {
        std::vector<double> out(static_cast<size_t>(classes > 0 ? classes : 1), -7.0);
        std::vector<double> s(out.size(), -7.0);
        ZELK(learn.data(), out.data(), dist.data(), 1, classes, 0, count.data(), s.data(),
             static_cast<long>(dist.size()), weights.data(), minCount);
        if (sums) *sums = s;
        return out;
    }
};

TEST(ZELK, ProbabilitiesOfTheRankScoring) {
    struct Case {
        std::vector<double> classes;
        std::vector<double> weights;
        std::vector<long> count;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0, 1, 0, 1}, {1, 1, 1, 1}, {2, 2}, {0.64, 0.36}},
        {{0, 1, 0, 1}, {1, 1, 1, 1}, {2, 4}, {32.0 / 41, 9.0 / 41}},
        {{1}, {1}, {1, 1}, {0.0, 1.0}},
        // Weight 2 counts as two rows at its rank; weight 0 counts nothing.
        {{0, 1, 1}, {0, 2, 1}, {1, 2}, {0.0, 1.0}},
        // The weight is taken by learning row index, not by rank.
        {{1, 0}, {3, 1}, {1, 1}, {0.5 / 3.5, 3.0 / 3.5}},
    };
    for (const auto& c : cases) {
        Scoring s(c.classes, c.weights);
        const auto out = s.run(static_cast<long>(c.count.size()), c.count);
        for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-15);
    }
}

TEST(ZELK, WeightsFollowTheLearningRowNotTheRank) {
    Scoring s({0, 1}, {1, 5});
    // Reverse the ranks: row 1 is nearest.
    std::swap(s.dist[0].I, s.dist[1].I);
    std::vector<double> sums;
    s.run(2, {1, 1}, 0, &sums);
    EXPECT_DOUBLE_EQ(sums[1], 5.0);      // weight 5 at rank 1
    EXPECT_DOUBLE_EQ(sums[0], 1.0 / 2);  // weight 1 at rank 2
}

TEST(ZELK, WritesOnlyItsOwnRowAndLeavesRawSums) {
    std::vector<double> learn = {0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<TDist> dist = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}};
    std::vector<double> w(4, 1.0), out(6, -1.0), s(2);
    std::vector<long> count = {2, 2};
    ZELK(learn.data(), out.data(), dist.data(), 1, 2, 1, count.data(), s.data(), 4, w.data(), 5);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_NEAR(out[2], 0.64, 1e-15);
    EXPECT_NEAR(out[3], 0.36, 1e-15);
    EXPECT_EQ(out[4], -1.0);
    EXPECT_DOUBLE_EQ(s[0], 1.0 + 1.0 / 3);
    EXPECT_DOUBLE_EQ(s[1], 0.5 + 0.25);
}

TEST(ZELK, MinCountHasNoEffectAndNoClassesWritesNothing) {
    Scoring a({0, 1, 0, 1}, {1, 1, 1, 1});
    EXPECT_EQ(a.run(2, {2, 2}, 0), a.run(2, {2, 2}, 5));
    const auto none = a.run(0, {});
    EXPECT_EQ(none[0], -7.0);
}

TEST(ZELK, UndefinedScoresFollowIeeeArithmetic) {
    // A class without rows and Count 0 gives 0/0 and poisons the whole row.
    Scoring a({0, 0}, {1, 1});
    for (double v : a.run(2, {2, 0})) EXPECT_TRUE(std::isnan(v));
    // Count 0 with rows present: that class is NaN, the others 0.
    Scoring b({0, 1}, {1, 1});
    const auto out = b.run(2, {1, 0});
    EXPECT_EQ(out[0], 0.0);
    EXPECT_TRUE(std::isnan(out[1]));
    // All weights 0: every probability is 0/0.
    Scoring c({0, 1}, {0, 0});
    for (double v : c.run(2, {1, 1})) EXPECT_TRUE(std::isnan(v));
}

TEST(ZELK, RowsWithAClassOutsideTheRangeAreSkipped) {
    // Class values 2, -2 and NaN have no slot among two classes; the rows
    // still use up their ranks.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Scoring s({2, -2, nan, 0, 1}, {1, 1, 1, 1, 1});
    std::vector<double> sums;
    s.run(2, {1, 1}, 0, &sums);
    EXPECT_DOUBLE_EQ(sums[0], 1.0 / 4);
    EXPECT_DOUBLE_EQ(sums[1], 1.0 / 5);
}

TEST(TDistCompare, OrderToleranceAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double a, b; int expected; };
    const Case cases[] = {
        {1, 2, -1}, {2, 1, 1}, {3, 3, 0}, {0, 1e-40, -1}, {1e-40, 0, 0},
        {nan, 1, 1}, {1, nan, 1}, {nan, nan, 1},
    };
    for (const auto& c : cases) {
        const TDist a{c.a, 0, 0, 0}, b{c.b, 1, 0, 0};
        EXPECT_EQ(TDistCompare(&a, &b), c.expected) << c.a << " vs " << c.b;
    }
}

} // namespace
