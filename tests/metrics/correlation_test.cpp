/*
 * Pins the correlation measures on small rows worked out by hand, then checks that the pieces in
 * zelk::metrics, from which the same distances can be built, agree with the plain functions bit
 * for bit. Where a measure has both forms, the distance is 1 minus the correlation. Spearman's is
 * Pearson's formula applied to ranks, while Kendall's and Goodman-Kruskal's look at neighbouring
 * elements only. The tests of the pieces first prepare each row by itself (ranks, deviations, pair
 * signs, leave-one-out data) and then combine two prepared rows into a distance. Their random rows
 * come from awkwardRow with fixed seeds, so a failing trial can be run again.
 */
#include "zelkFu.h"

#include "bits.h"
#include "metrics/correlation.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

using Metric = double (*)(const double*, const double*, long);

// Fits the four-argument PearsonCorrel to the Metric pointer type; the index -1 lies outside the
// row, so no element is left out.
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
    // One concordant and two discordant neighbours give -1/3 over the 3 signed pairs and -1/6 over
    // all 6 pairs. The cosine is 28/30 = 14/15, hence acos(14/15) for Angular and sqrt(2 * (1 -
    // 14/15)) for Orloci. Each of the four leave-one-out correlations is sqrt(3/7), yet the
    // jackknife is 0: positive values do not raise it above 0.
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
    // Makes sure the exact comparisons below can tell the two divisors apart; if the rounded
    // quotients were equal, they would pass for either one.
    ASSERT_NE(r, 0.6);
    EXPECT_EQ(PearsonCorrel(x, y, 4, -1), r);
    EXPECT_EQ(SpearmanCorrel(x, y, 4), r);
    EXPECT_EQ(PearsonDist(x, y, 4), 1 - r);
    EXPECT_EQ(SpearmanDist(x, y, 4), 1 - r);
}

TEST(CorrelationMetrics, PearsonLeavesOutOneElement) {
    // These rows give the same result whichever element goes: the products of the deviations sum
    // to 2 and the squares to 2 and 14/3, in either order, so r = 2 / sqrt(28/3) = sqrt(3/7).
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
    // A constant row has no spread to divide by. The 5 returned then lies outside -1 to 1, so
    // callers can tell it from a correlation, but the distance passes it on as 1 - 5 = -4.
    EXPECT_EQ(PearsonCorrel(x, flat, 4, -1), 5.0);
    EXPECT_EQ(PearsonDist(x, flat, 4), -4.0);
    EXPECT_EQ(PearsonCorrel(x, x, 0, -1), 5.0);
    // Every leave-one-out correlation is undefined here, and the jackknife stays at correlation 0,
    // distance 1, just as for an empty row.
    EXPECT_EQ(JacknifeDist(x, flat, 4), 1.0);
    EXPECT_EQ(JacknifeDist(x, x, 0), 1.0);
}

TEST(CorrelationMetrics, JacknifeTakesTheSmallestLeaveOneOut) {
    // Leave-one-out correlations 1, -1 and -1.
    const double x[] = {1, 2, 3};
    const double y[] = {3, 1, 2};
    // Two elements remain each time, so each correlation is 1 or -1: leaving out the first keeps
    // (2, 1) and (3, 2), which rise together, and the other two cases fall.
    EXPECT_NEAR(JacknifeCorrel(x, y, 3), -1.0, 1e-12);
    EXPECT_NEAR(JacknifeDist(x, y, 3), 2.0, 1e-12);
}

TEST(CorrelationMetrics, KendallDividesByAllPairs) {
    double x[10], y[10];
    for (int i = 0; i < 10; ++i) {
        x[i] = i;
        y[i] = 2 * i + 1;
    }
    // All 9 neighbouring pairs agree, but Kendall divides by 10 * 9 / 2 = 45, giving 0.2 even for
    // rows in perfect order; Goodman-Kruskal divides by the 9 signed pairs and gives 1.
    EXPECT_DOUBLE_EQ(KendallCorrel(x, y, 10), 0.2);
    EXPECT_DOUBLE_EQ(GoodmanKruskalCorrel(x, y, 10), 1.0);
}

TEST(CorrelationMetrics, SpearmanRanksTiesLowAndIgnoresScale) {
    // Ranks (1, 1, 3, 4) against (1, 2, 3, 4); averaged ties would give
    // (1.5, 1.5, 3, 4) and another value.
    const double x[] = {1, 1, 2, 3};
    const double y[] = {10, 20, 30, 40};
    // The rank deviations are (-1.25, -1.25, 0.75, 1.75) and (-1.5, -0.5, 0.5, 1.5): their
    // products sum to 5.5, their squares to 6.75 and 5.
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
    // Squaring keeps the order of numbers from 0 up, so both rows have the same ranks although
    // their values are far from linear.
    EXPECT_NEAR(SpearmanCorrel(up.data(), square.data(), n), 1.0, 1e-12);
    EXPECT_NEAR(SpearmanCorrel(up.data(), down.data(), n), -1.0, 1e-12);
}

TEST(CorrelationMetrics, UnguardedMeasuresGiveNaN) {
    const double flat[] = {1, 1, 1};
    const double x[] = {1, 2, 3};
    const double zero[] = {0, 0, 0};
    // Each case ends in 0 / 0: no signed pair, no pair at all, equal ranks without spread, or a
    // row of length zero. Unlike Pearson's 5, the NaN reaches the caller.
    EXPECT_TRUE(std::isnan(GoodmanKruskalCorrel(flat, x, 3)));
    EXPECT_TRUE(std::isnan(KendallCorrel(x, x, 1)));
    EXPECT_TRUE(std::isnan(SpearmanCorrel(flat, x, 3)));
    EXPECT_TRUE(std::isnan(Orloci(zero, x, 3)));
    EXPECT_TRUE(std::isnan(Angular(zero, x, 3)));
}

// Rows full of what the rank correlations must survive: ties (small whole
// numbers), both zeros, values that are not numbers, infinities, huge and
// tiny magnitudes.
std::vector<double> awkwardRow(std::mt19937_64& rng, long n) {
    const double inf = std::numeric_limits<double>::infinity();
    // The values 1e-308, 4.9e-324 and -3e-320 are subnormal, so code that flushes such numbers to
    // zero would tie them with the zeros and change ranks and signs.
    const double special[] = {std::nan(""), inf, -inf, 0.0, -0.0, 1e308, -1e308, 1e-308,
                              4.9e-324, -3e-320, 1.0, 2.0};
    std::vector<double> v(static_cast<std::size_t>(n));
    // Style 0 draws ties for 12 of 16 elements and never reaches the special values, since k < 6
    // is already taken by the first branch. Style 1 mixes ties, special values and scaled numbers;
    // style 2 has no special values. NaN and infinities thus appear in style 1 rows only.
    const int style = static_cast<int>(rng() % 3);
    for (double& x : v) {
        const unsigned k = static_cast<unsigned>(rng() % 16);
        if (k < 3 || (style == 0 && k < 12))
            x = static_cast<double>(rng() % 4); // ties
        else if (k < 6 && style != 2)
            x = special[rng() % std::size(special)];
        else
            x = std::ldexp(static_cast<double>(rng() % 2000001) - 1e6, static_cast<int>(rng() % 41) - 20);
    }
    return v;
}

TEST(CorrelationPieces, LowRanksCountTheSmallerElements) {
    std::mt19937_64 rng(31);
    for (long n : {0L, 1L, 2L, 3L, 10L, 32L, 33L, 100L, 1100L}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<double> v = awkwardRow(rng, n);
            std::vector<double> rank(static_cast<std::size_t>(n));
            zelk::metrics::lowRanks(v.data(), n, rank.data());
            for (long i = 0; i < n; ++i) {
                long smaller = 0;
                // Comparisons with NaN are false, so a NaN gets rank 1 and does not raise the rank
                // of another element. Equal elements share the lowest rank of their group.
                for (long j = 0; j < n; ++j) smaller += v[j] < v[i];
                ASSERT_EQ(rank[i], static_cast<double>(smaller + 1)) << n << " " << i;
            }
        }
    }
}

// Every distance from the pieces of each row against the metric function
// itself, bit for bit: seven rows against one (the Spearman distances in
// groups of four side by side, the rest one by one).
TEST(CorrelationPieces, GiveEveryBitOfThePlainDistances) {
    namespace zm = zelk::metrics;
    using zelktest::sameBits;
    std::mt19937_64 rng(2026);
    const long rows = 7;
    // A row of n has n - 1 neighbouring pairs: none for 1, exactly 64 for 65, which fill one
    // 64-bit word, and 99 for 100, which need a second.
    for (long n : {1L, 2L, 3L, 10L, 65L, 100L}) {
        const long words = zm::signWords(n);
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<std::vector<double>> x;
            for (long i = 0; i < rows; ++i) x.push_back(awkwardRow(rng, n));
            const std::vector<double> y = awkwardRow(rng, n);
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);

            // Two groups of four rows, the last row of the second unused.
            std::vector<std::uint16_t> ranks(static_cast<std::size_t>(8 * n));
            std::vector<zm::RankMoments> moments(8);
            // Ranks of four rows are interleaved: element e of row i is at (i / 4) * 4 * n + 4 * e
            // + i % 4. With n = 10, row 5 starts at 41 and goes on at 45, 49 and so on.
            for (long i = 0; i < rows; ++i)
                moments[i] = zm::storedRanks(x[i].data(), n, ranks.data() + (i / 4) * 4 * n + i % 4, 4);
            std::vector<double> dev(static_cast<std::size_t>(n)), spearman(8);
            const zm::RankMoments m = zm::rankDeviations(y.data(), n, dev.data());
            zm::spearmanDistances(ranks.data(), moments.data(), 2, dev.data(), m, n,
                                  spearman.data());

            // Rises fill the first half and falls the second. The extra element keeps the vector
            // from being empty should a row of one value need no words; indexing the larger vector
            // below relies on the same.
            std::vector<std::uint64_t> ySigns(static_cast<std::size_t>(2 * words) + 1);
            zm::pairSigns(y.data(), n, ySigns.data(), ySigns.data() + words);
            // The rows' signs side by side, and the distances from the tables.
            std::vector<std::uint64_t> signs(static_cast<std::size_t>(rows * 2 * words) + 1);
            for (long i = 0; i < rows; ++i)
                zm::pairSigns(x[i].data(), n, &signs[2 * words * i], &signs[2 * words * i + words]);
            // The counts of agreeing and opposed pairs each lie between 0 and n - 1, so n by n
            // entries cover every combination.
            std::vector<double> kendallTable(static_cast<std::size_t>(n * n)), kendall(rows);
            std::vector<double> gkTable(static_cast<std::size_t>(n * n)), gk(rows);
            zm::countDistanceTable(true, n, kendallTable.data());
            zm::countDistanceTable(false, n, gkTable.data());
            zm::countDistances(signs.data(), words, rows, ySigns.data(), ySigns.data() + words,
                               kendallTable.data(), n, kendall.data());
            zm::countDistances(signs.data(), words, rows, ySigns.data(), ySigns.data() + words,
                               gkTable.data(), n, gk.data());
            std::vector<double> yOut(static_cast<std::size_t>(zm::leaveOneOutSize(n)));
            zm::leaveOneOut(y.data(), n, yOut.data());
            std::vector<double> table(static_cast<std::size_t>(zm::jackknifeTableSize(n)));
            // The table is built from y and its leave-one-out data, so leaveOneOut must have
            // filled yOut first.
            zm::jackknifeTable(y.data(), yOut.data(), n, table.data());

            for (long i = 0; i < rows; ++i) {
                const double* xi = x[i].data();
                // Bits are compared because NaN is a valid result here, as for Kendall with n = 1,
                // and NaN never equals itself under ==.
                ASSERT_TRUE(sameBits(spearman[i], SpearmanDist(xi, y.data(), n))) << i;

                std::vector<std::uint64_t> s(static_cast<std::size_t>(2 * words) + 1);
                zm::pairSigns(xi, n, s.data(), s.data() + words);
                double splus, sminus;
                zm::signCounts(s.data(), s.data() + words, ySigns.data(), ySigns.data() + words,
                               words, splus, sminus);
                ASSERT_TRUE(sameBits(1.0 - zm::kendallOf(splus, sminus, n), KendallDist(xi, y.data(), n)));
                ASSERT_TRUE(sameBits(1.0 - zm::goodmanKruskalOf(splus, sminus),
                                     GoodmanKruskalDist(xi, y.data(), n)));
                ASSERT_TRUE(sameBits(kendall[i], KendallDist(xi, y.data(), n)));
                ASSERT_TRUE(sameBits(gk[i], GoodmanKruskalDist(xi, y.data(), n)));

                std::vector<double> xOut(static_cast<std::size_t>(zm::leaveOneOutSize(n)));
                zm::leaveOneOut(xi, n, xOut.data());
                const double jackknife = JacknifeDist(xi, y.data(), n);
                // The jackknife is checked twice, without and with y's table, since both overloads
                // must reproduce the plain function.
                ASSERT_TRUE(sameBits(zm::jackknifeDistance(xi, xOut.data(), y.data(), yOut.data(), n),
                                     jackknife));
                ASSERT_TRUE(sameBits(zm::jackknifeDistance(xi, xOut.data(), y.data(), yOut.data(),
                                                           table.data(), n),
                                     jackknife));
            }
        }
    }
}

// Ranks (2, 1, 2, 1, 4) against (1, 2, 3, 4, 5): deviations (0, -1, 0, -1,
// 2) and (-2, -1, 0, 1, 2), cit 4, squares 6 and 10. One neighbouring pair
// falls against a rise, one rises with it, two have no sign.
TEST(CorrelationPieces, PinnedRowWithTiesInfinityAndNaN) {
    namespace zm = zelk::metrics;
    // Only minus infinity is below 3, so both threes rank 2; three elements are below 1e300, so it
    // ranks 4; NaN and minus infinity rank 1.
    const double x[] = {3, std::nan(""), 3, -std::numeric_limits<double>::infinity(), 1e300};
    const double y[] = {0, 1, 2, 3, 4};
    const double want = 1.0 - 4.0 / (std::sqrt(6.0) * std::sqrt(10.0));
    std::uint16_t ranks[5 * 4] = {};
    zm::RankMoments mx[4];
    mx[0] = zm::storedRanks(x, 5, ranks, 4);
    double dev[5], got[4];
    const zm::RankMoments my = zm::rankDeviations(y, 5, dev);
    zm::spearmanDistances(ranks, mx, 1, dev, my, 5, got);
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(SpearmanDist(x, y, 5), want);
    std::uint64_t sx[2], sy[2];
    zm::pairSigns(x, 5, sx, sx + 1);
    zm::pairSigns(y, 5, sy, sy + 1);
    // Bit i stands for the step from element i to i + 1. The steps to and from NaN set no bit, 3
    // to minus infinity is a fall at bit 2, and the step up to 1e300 is a rise at bit 3.
    EXPECT_EQ(sx[0], 0b1000u);
    EXPECT_EQ(sx[1], 0b0100u);
    double splus, sminus;
    zm::signCounts(sx, sx + 1, sy, sy + 1, 1, splus, sminus);
    EXPECT_EQ(splus, 1.0);
    EXPECT_EQ(sminus, 1.0);
    // One agreeing and one opposed pair cancel, so both correlations are 0, whether divided by 10
    // or by 2.
    EXPECT_EQ(KendallDist(x, y, 5), 1.0);
    EXPECT_EQ(GoodmanKruskalDist(x, y, 5), 1.0);
}

} // namespace
