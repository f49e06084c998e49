#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(interpolFast, LinearInTheTable) {
    // Tables sized exactly, so that the sanitizers see any read past them.
    const std::vector<double> xs = {0, 1, 1, 2, 4};
    const std::vector<double> ys = {0, 10, 20, 30, 50};
    struct Case {
        const char* name;
        double x;
        long from;
        double want;
    };
    const Case cases[] = {
        {"repeated abscissa: mean of its ordinates", 1, 0, 15},
        {"abscissa not repeated: its ordinate", 2, 0, 30},
        {"between rows", 3, 0, 40},
        {"at or below the first row", -1, 0, 0},
        {"at or above the last row", 4, 0, 50},
        {"starting index inside the table", 3, 3, 40},
        {"starting index below 1 means 0", 0.5, -2, 5},
        {"starting index above rows means 0", 0.5, 6, 5},
        // Nothing from the starting index on holds x: the rows before it are
        // searched as well.
        {"starting index past the interval", 0.5, 3, 5},
        {"starting index equal to rows", 3, 5, 40},
        {"starting index at the last row", 3, 4, 40},
        {"x not a number", nan, 0, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double y = interpolFast(c.x, xs.data(), ys.data(), 5, c.from, 2);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(y));
        } else {
            EXPECT_DOUBLE_EQ(y, c.want);
        }
    }
    // Tables of one row and of none.
    const std::vector<double> one = {3}, oneY = {7};
    EXPECT_EQ(interpolFast(-5, one.data(), oneY.data(), 1, 0, 2), 7.0);
    EXPECT_EQ(interpolFast(5, one.data(), oneY.data(), 1, 1, 2), 7.0);
    EXPECT_TRUE(std::isnan(interpolFast(5, nullptr, nullptr, 0, 0, 2)));
}

TEST(CvMprob50, TableRowsMidpointsAndEnds) {
    const double stat[18] = {0.0,     0.02512,  0.03068, 0.0369,  0.04636, 0.05462,
                             0.06258, 0.07062,  0.11924, 0.20958, 0.24132, 0.28396,
                             0.346822, 0.45986, 0.57754, 0.73728, 1.14507, 2.0};
    const double prob[18] = {0.0, 0.01, 0.025, 0.05, 0.1,  0.15,  0.2,  0.25,  0.5,
                             0.75, 0.8, 0.85,  0.9,  0.95, 0.975, 0.99, 0.999, 1.0};
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(CvMprob50(stat[k], 7), prob[k]) << k;
        if (k < 17) {
            EXPECT_NEAR(CvMprob50((stat[k] + stat[k + 1]) * 0.5, 0), (prob[k] + prob[k + 1]) * 0.5,
                        1e-12)
                << k;
        }
    }
    EXPECT_EQ(CvMprob50(5, 0), 1.0);
    EXPECT_EQ(CvMprob50(-1, 0), 0.0);
}

TEST(KSdif, LargestDifferenceOfPlottingPositions) {
    struct Case {
        const char* name;
        std::vector<double> fx, ff;
        double want;
    };
    const Case cases[] = {
        // Point 1.5 is rank 1 of 3, at 1.5 / 5 in the reference; 2.5 matches;
        // the last sample value is never used.
        {"three points", {1.5, 2.5, 3.5}, {1, 2, 3, 4}, std::fabs(1.0 / 4 - 1.5 / 5)},
        // 0.5 lies within 0.0001 of the next value and is skipped; it would
        // give 0.15.
        {"close sample values: only the last counts", {0.5, 0.50005, 9, 9.5}, {0, 10},
         std::fabs(2.0 / 5 - (0.50005 / 10 + 1) / 3)},
        // The reference interval [0, 0.00005) is too narrow: 0.00002 matches
        // nothing, and the scan ends at the next interval, which lies above it.
        {"narrow reference interval", {0.00002, 5}, {0, 0.00005, 10}, 0.0},
        {"wide reference interval", {0.2, 5}, {0, 0.5, 10}, std::fabs(1.0 / 3 - (0.4 + 1) / 4)},
        {"one sample value", {5}, {0, 10}, 0.0},
        {"no reference interval holds the sample", {20, 30}, {0, 10}, 0.0},
        // The fraction 0.5 / 7 is added to the interval index 1 first and 1
        // after it; adding 2 at once ends one bit away.
        {"fraction + j + 1 in that order", {3.5, 20}, {0, 3, 10, 17},
         std::fabs(1.0 / 3 - ((0.5 / 7 + 1) + 1) / 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KSdif(static_cast<long>(c.fx.size()), static_cast<long>(c.ff.size()),
                               c.fx.data(), c.ff.data()),
                         c.want);
    }
    EXPECT_DOUBLE_EQ(KScrit(4, 0.1), (0.12 + 2 + 0.055) * 0.1);
}

TEST(KSprob, SeriesAndItsStops) {
    EXPECT_EQ(KSprob(0), 1.0);   // no convergence within 100 terms
    EXPECT_EQ(KSprob(3), 2 * std::exp(-18.0)); // stops at the second term
    // Values of the full series.
    EXPECT_NEAR(KSprob(0.5), 0.9639452436648751, 1e-10);
    EXPECT_NEAR(KSprob(1.0), 0.26999967167735456, 1e-10);
    EXPECT_NEAR(KSprob(1.5), 0.022217962616525127, 1e-10);
    EXPECT_EQ(KSprob(40), 0.0); // the first term underflows to 0
    // Where the series stops, to the bit. At 0.5 the seventh term is below
    // 1e-8 of the sum before it is below 0.001 of the sixth term; at 1.5 the
    // second term is below 0.001 of the first while still above 1e-8 of the sum.
    EXPECT_EQ(KSprob(0.5), 2 * std::exp(-0.5) - 2 * std::exp(-2.0) + 2 * std::exp(-4.5) -
                               2 * std::exp(-8.0) + 2 * std::exp(-12.5) - 2 * std::exp(-18.0) +
                               2 * std::exp(-24.5));
    EXPECT_EQ(KSprob(1.5), 2 * std::exp(-4.5) - 2 * std::exp(-18.0));
}

TEST(CvMcrit, StatisticOverTheReference) {
    const std::vector<double> ff = {1, 2, 3};
    const double z1 = std::fabs(1.0 / 3 - 1.5 / 4);
    const double z2 = std::fabs(2.0 / 3 - 2.5 / 4);
    struct Case {
        const char* name;
        std::vector<double> fx;
        double want;
    };
    const Case cases[] = {
        {"both points inside", {1.5, 2.5}, (1.0 / 24 + z1 * z1 + z2 * z2) / 2},
        {"below every reference value: adds 0", {0, 0.5}, 1.0 / 48},
        {"a point outside keeps the previous difference", {1.5, 5}, (1.0 / 24 + 2 * z1 * z1) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CvMcrit(2, 3, c.fx.data(), ff.data()), c.want);
    }
    // The fraction 0.5 / 7 is added to the interval index 1 first and 1 after
    // it; adding 2 at once ends one bit away.
    const std::vector<double> wide = {0, 3, 10, 17}, one = {3.5};
    const double z = std::fabs(1.0 / 2 - ((0.5 / 7 + 1) + 1) / 5);
    EXPECT_EQ(CvMcrit(1, 4, one.data(), wide.data()), (1.0 / 12 + z * z) / 1);
    EXPECT_NE(((0.5 / 7 + 1) + 1) / 5, (0.5 / 7 + 2) / 5);
}

TEST(CvMprob, ClosedFormula) {
    EXPECT_EQ(CvMprob(0), 1 - std::exp(10 * std::log(0.989)));
    EXPECT_NEAR(CvMprob(0), 0.1047, 1e-4);
    EXPECT_EQ(CvMprob(0.989 / 1.094), 1.0);
    EXPECT_LT(CvMprob(2), 0.0); // not clamped
}

TEST(ADGcrit, WeightedSquaredDifferences) {
    const std::vector<double> x = {0.3, 0.6}, ff0 = {0.5, 0.5};
    // A2 = 0.04 / 0.25 + 0.01 / 0.25 = 0.2; factor 4/2 + 1 - 25/4 = -3.25.
    EXPECT_DOUBLE_EQ(ADGcrit(2, x.data(), ff0.data()), -0.65);
}

TEST(ADGprob, PiecesClampAndBounds) {
    EXPECT_DOUBLE_EQ(ADGprob(0.7), std::exp(-5.709 * 0.7 + 1.2937 + 0.0186 * 0.49));
    EXPECT_EQ(ADGprob(100), ADGprob(13));
    EXPECT_NEAR(ADGprob(13) / 4.95e-31, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(ADGprob(0.1), 1 - std::exp(101.14 * 0.1 - 13.436 - 223.73 * 0.01));
    for (double t = -1; t <= 15; t += 0.01) {
        const double p = ADGprob(t);
        EXPECT_TRUE(p >= 0 && p <= 1) << t;
    }
    // At a meeting point the piece below it is used; the two pieces differ
    // there by less than 0.004.
    struct Meeting {
        double t;
        double below, above;
    };
    const auto piece06 = [](double t) { return std::exp(-5.709 * t + 1.2937 + 0.0186 * t * t); };
    const auto piece034 = [](double t) { return std::exp(-4.279 * t + 0.9177 - 1.38 * t * t); };
    const auto piece02 = [](double t) { return 1 - std::exp(42.796 * t - 8.318 - 59.938 * t * t); };
    const auto piece0 = [](double t) { return 1 - std::exp(101.14 * t - 13.436 - 223.73 * t * t); };
    const Meeting meetings[] = {
        {0.6, piece034(0.6), piece06(0.6)},
        {0.34, piece02(0.34), piece034(0.34)},
        {0.2, piece0(0.2), piece02(0.2)},
    };
    for (const auto& m : meetings) {
        EXPECT_DOUBLE_EQ(ADGprob(m.t), m.below) << m.t;
        EXPECT_NEAR(m.below, m.above, 0.004) << m.t;
    }
}

TEST(ADGprobM, PowerFormulaCappedAt1) {
    EXPECT_EQ(ADGprobM(0), 0.09 * Na(0.35, 6.3));
    EXPECT_EQ(ADGprobM(-0.35), 0.0);
    EXPECT_EQ(ADGprobM(2), 1.0);
}

} // namespace
