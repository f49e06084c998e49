#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Metric = double (*)(const double*, const double*, long);

struct Case {
    const char* name;
    Metric f;
    double expected;
};

// x = (1, 2), y = (3, -1): differences 2 and 3.
TEST(CoordinatewiseMetrics, WorkedExample) {
    const double x[] = {1, 2};
    const double y[] = {3, -1};
    // Ha22: the cubic terms of the differences 2 and 3 are 2.326 and -3.624.
    const double ha22 = (2.326 + -3.624) / 2 + 17.0 / 24;
    const Case cases[] = {
        {"Canberra", Canberra, 1.5},
        {"BrayCurtis", BrayCurtis, 1.0},
        {"Intersection", Intersection, 1.0 / 3},
        {"Hassanat", Hassanat, 0.625},
        {"Ha2", Ha2, 17.0 / 24},
        {"Ha22", Ha22, ha22},
        {"Clark", Clark, std::sqrt(5.0 / 8)},
        {"Lorentz", Lorentz, std::log(12.0)},
        {"Haha", Haha, std::sqrt(3.0)},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.f(x, y, 2), c.expected, 1e-12) << c.name;
    EXPECT_NEAR(Ha22(x, y, 2), 0.0593, 1e-4);
}

TEST(CoordinatewiseMetrics, EqualRowsAreAtZero) {
    const double x[] = {1, -2, 3};
    const Metric all[] = {Canberra, BrayCurtis, Intersection, Hassanat, Ha2,
                          Ha22,     Clark,      Lorentz,      Haha};
    for (Metric f : all) EXPECT_EQ(f(x, x, 3), 0.0);

    // Rows of zeros: Intersection falls back to 1, BrayCurtis divides 0 by 0.
    const double z[] = {0, 0, 0};
    EXPECT_EQ(Intersection(z, z, 3), 1.0);
    EXPECT_TRUE(std::isnan(BrayCurtis(z, z, 3)));
    EXPECT_EQ(Canberra(z, z, 3), 0.0);
    EXPECT_EQ(Clark(z, z, 3), 0.0);
}

TEST(CoordinatewiseMetrics, NegativeResultsOnOrdinaryRows) {
    const double a[] = {-1}, b[] = {-2};
    EXPECT_DOUBLE_EQ(BrayCurtis(a, b, 1), -1.0 / 3);
    const double zero[] = {0}, four[] = {4};
    // Cubic term -18.62 plus the Ha2 term 0.8.
    EXPECT_NEAR(Ha22(zero, four, 1), -17.82, 1e-12);
}

TEST(CoordinatewiseMetrics, SkippedInputsStillCountInClarksDivisor) {
    const double x[] = {0, 1};
    const double y[] = {0, 3};
    EXPECT_DOUBLE_EQ(Canberra(x, y, 2), 0.5);
    EXPECT_DOUBLE_EQ(Clark(x, y, 2), std::sqrt(0.25 / 2));
    // Canberra also skips an input whose absolute sum is 1e-10 or less.
    const double tiny[] = {1e-11, 1};
    EXPECT_DOUBLE_EQ(Canberra(tiny, y, 2), 0.5);
}

TEST(CoordinatewiseMetrics, IntersectionDividesByTheSmallerAbsoluteSum) {
    const double x[] = {1, -4};  // Sx = 5
    const double y[] = {-2, 1};  // Sy = 3, minima 1 + 1
    EXPECT_DOUBLE_EQ(Intersection(x, y, 2), 1.0 - 2.0 / 3);
    EXPECT_DOUBLE_EQ(Intersection(y, x, 2), 1.0 - 2.0 / 3);
}

TEST(CoordinatewiseMetrics, HahaIgnoresTheFirstInputAndDividesByDimension) {
    const double x[] = {1, 2, 0.5};
    const double y[] = {3, -1, 0.5};
    EXPECT_NEAR(Haha(x, y, 3), std::cbrt(3.0), 1e-12);
    // Only the first input differs, or a single input: 0.
    const double u[] = {1, 2, 0.5};
    const double v[] = {7, 2, 0.5};
    EXPECT_EQ(Haha(u, v, 3), 0.0);
    EXPECT_EQ(Haha(u, v, 1), 0.0);
}

// The root is exp of the mean logarithm, whose last bits differ from those
// of a square or cube root here.
TEST(CoordinatewiseMetrics, HahaRootGoesThroughExpAndLog) {
    const double x[] = {1, 2, 0.5};
    const double y[] = {3, -1, 0.5};
    ASSERT_NE(std::exp(std::log(3.0) / 2), std::sqrt(3.0));
    ASSERT_NE(std::exp(std::log(3.0) / 3), std::cbrt(3.0));
    EXPECT_EQ(Haha(x, y, 2), std::exp(std::log(3.0) / 2));
    EXPECT_EQ(Haha(x, y, 3), std::exp(std::log(3.0) / 3));
}

TEST(CoordinatewiseMetrics, EmptyRows) {
    const double x[] = {1};
    EXPECT_EQ(Canberra(x, x, 0), 0.0);
    EXPECT_EQ(Lorentz(x, x, 0), 0.0);
    EXPECT_EQ(Intersection(x, x, 0), 1.0);
    EXPECT_EQ(Haha(x, x, 0), 0.0);
}

} // namespace
