/*
 * Checks correlation measures, and the distances formed from them as 1 minus the correlation,
 * against values worked out by hand on short rows. Neighbour-based, rank-based, leave-one-out and
 * cosine-based measures run on one shared example, and the later tests pin tie handling, divisors,
 * undefined input and long rows. Most comparisons allow 1e-12, while exact ones fix the order of
 * the floating-point operations.
 */
#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Metric = double (*)(const double*, const double*, long);

// Index -1 lies outside the row, so no element is left out, and the wrapper fits the
// three-argument Metric type.
double pearson(const double* x, const double* y, long n) { return PearsonCorrel(x, y, n, -1); }

struct Case {
    const char* name;
    Metric f;
    double expected;
};

// x = (1, 2, 3, 4), y = (2, 1, 4, 3): neighbouring pairs discordant,
// concordant, discordant; ranks equal the values.
TEST(CorrelationMetrics, WorkedExample) {
    const double x[] = {1, 2, 3, 4};
    const double y[] = {2, 1, 4, 3};
    // One neighbouring pair agrees and two disagree, so the difference -1 is divided by 3 for
    // Goodman-Kruskal and by all 6 pairs for Kendall. Orloci and Angular use the uncentred cosine
    // 28/30 = 14/15. The jackknife value is 0 although each leave-one-out correlation is positive.
    const Case cases[] = {
        {"GoodmanKruskalCorrel", GoodmanKruskalCorrel, -1.0 / 3},
        {"GoodmanKruskalDist", GoodmanKruskalDist, 4.0 / 3},
        {"KendallCorrel", KendallCorrel, -1.0 / 6},
        {"KendallDist", KendallDist, 7.0 / 6},
        {"SpearmanCorrel", SpearmanCorrel, 0.6},
        {"SpearmanDist", SpearmanDist, 0.4},
        {"PearsonCorrel", pearson, 0.6},
        {"PearsonDist", PearsonDist, 0.4},
        {"JacknifeCorrel", JacknifeCorrel, 0.0},
        {"JacknifeDist", JacknifeDist, 1.0},
        {"Orloci", Orloci, std::sqrt(2.0 / 15)},
        {"Angular", Angular, std::acos(14.0 / 15)},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.f(x, y, 4), c.expected, 1e-12) << c.name;
}

// The same example to the last bit: cit = 3 and jm1 = jm2 = 5 (for the ranks
// too), and the divisor is the product of the two roots, which is not 5.
TEST(CorrelationMetrics, WorkedExampleDividesByTheProductOfRoots) {
    const double x[] = {1, 2, 3, 4};
    const double y[] = {2, 1, 4, 3};
    const double r = 3 / (std::sqrt(5.0) * std::sqrt(5.0));
    // If r equalled 0.6, the exact checks below could not tell the product of roots from a plain
    // 5.
    ASSERT_NE(r, 0.6);
    EXPECT_EQ(PearsonCorrel(x, y, 4, -1), r);
    EXPECT_EQ(SpearmanCorrel(x, y, 4), r);
    EXPECT_EQ(PearsonDist(x, y, 4), 1 - r);
    EXPECT_EQ(SpearmanDist(x, y, 4), 1 - r);
}

// Whichever element goes, the centred sums are 2 for the products and 2 and 14/3 for the squares,
// so r = 2 / sqrt(28/3) = sqrt(3/7), about 0.655 against 0.6 for the whole row.
TEST(CorrelationMetrics, PearsonLeavesOutOneElement) {
    const double x[] = {1, 2, 3, 4};
    const double y[] = {2, 1, 4, 3};
    // Elements 0, 1 and 3, with means over three elements.
    for (long s = 0; s < 4; ++s)
        EXPECT_NEAR(PearsonCorrel(x, y, 4, s), std::sqrt(3.0 / 7), 1e-12) << s;
    // An index outside the row leaves nothing out.
    EXPECT_EQ(PearsonCorrel(x, y, 4, 4), PearsonCorrel(x, y, 4, -1));
    EXPECT_EQ(PearsonCorrel(x, y, 4, -7), PearsonCorrel(x, y, 4, -1));
}

TEST(CorrelationMetrics, PearsonUndefinedGivesFiveAndJacknifeNeverTakesIt) {
    const double x[] = {1, 2, 3, 4};
    const double flat[] = {5, 5, 5, 5};
    // 5 cannot be a correlation, so it marks a row without spread or without elements. PearsonDist
    // passes it on as 1 - 5 = -4, while the jackknife stays at correlation 0, distance 1.
    EXPECT_EQ(PearsonCorrel(x, flat, 4, -1), 5.0);
    EXPECT_EQ(PearsonDist(x, flat, 4), -4.0);
    EXPECT_EQ(PearsonCorrel(x, x, 0, -1), 5.0);
    EXPECT_EQ(JacknifeDist(x, flat, 4), 1.0);
    EXPECT_EQ(JacknifeDist(x, x, 0), 1.0);
}

TEST(CorrelationMetrics, JacknifeTakesTheSmallestLeaveOneOut) {
    // Leave-one-out correlations 1, -1 and -1.
    const double x[] = {1, 2, 3};
    const double y[] = {3, 1, 2};
    // The whole rows correlate at -0.5, so -1 can only come from a shortened row.
    EXPECT_NEAR(JacknifeCorrel(x, y, 3), -1.0, 1e-12);
    EXPECT_NEAR(JacknifeDist(x, y, 3), 2.0, 1e-12);
}

TEST(CorrelationMetrics, KendallDividesByAllPairs) {
    double x[10], y[10];
    for (int i = 0; i < 10; ++i) {
        x[i] = i;
        y[i] = 2 * i + 1;
    }
    // Nine concordant neighbours over 10 * 9 / 2 = 45 pairs give 0.2; over the nine neighbours
    // alone they give 1.
    EXPECT_DOUBLE_EQ(KendallCorrel(x, y, 10), 0.2);
    EXPECT_DOUBLE_EQ(GoodmanKruskalCorrel(x, y, 10), 1.0);
}

TEST(CorrelationMetrics, SpearmanRanksTiesLowAndIgnoresScale) {
    // Ranks (1, 1, 3, 4) against (1, 2, 3, 4); averaged ties would give
    // (1.5, 1.5, 3, 4) and another value.
    const double x[] = {1, 1, 2, 3};
    const double y[] = {10, 20, 30, 40};
    EXPECT_NEAR(SpearmanCorrel(x, y, 4), 5.5 / std::sqrt(6.75 * 5), 1e-12);
    // Only the order counts: ranks (1, 3, 2, 4).
    const double u[] = {10, 30, 20, 1e6};
    const double v[] = {1, 2, 3, 4};
    EXPECT_NEAR(SpearmanCorrel(u, v, 4), 0.8, 1e-12);
}

TEST(CorrelationMetrics, SpearmanHandlesLongRows) {
    const long n = 1500;
    std::vector<double> up(n), square(n), down(n);
    for (long i = 0; i < n; ++i) {
        up[i] = static_cast<double>(i);
        square[i] = static_cast<double>(i) * static_cast<double>(i);
        down[i] = -static_cast<double>(i);
    }
    // Squaring keeps the order of non-negative values, so the ranks match exactly although the
    // relation is not linear.
    EXPECT_NEAR(SpearmanCorrel(up.data(), square.data(), n), 1.0, 1e-12);
    EXPECT_NEAR(SpearmanCorrel(up.data(), down.data(), n), -1.0, 1e-12);
}

// Each call ends in 0 / 0: no untied neighbours, no pairs, no spread in the ranks, or a row of
// zero length as a vector. Unlike PearsonCorrel, these do not substitute 5.
TEST(CorrelationMetrics, UnguardedMeasuresGiveNaN) {
    const double flat[] = {1, 1, 1};
    const double x[] = {1, 2, 3};
    const double zero[] = {0, 0, 0};
    EXPECT_TRUE(std::isnan(GoodmanKruskalCorrel(flat, x, 3)));
    EXPECT_TRUE(std::isnan(KendallCorrel(x, x, 1)));
    EXPECT_TRUE(std::isnan(SpearmanCorrel(flat, x, 3)));
    EXPECT_TRUE(std::isnan(Orloci(zero, x, 3)));
    EXPECT_TRUE(std::isnan(Angular(zero, x, 3)));
}

} // namespace
