#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Arccosh, ValuesAndOutOfRange) {
    EXPECT_EQ(arccosh(1), 0.0);
    EXPECT_DOUBLE_EQ(arccosh(2), std::log(2 + std::sqrt(3.0)));
    EXPECT_DOUBLE_EQ(arccosh(7), std::log(7 + std::sqrt(48.0)));
    EXPECT_EQ(arccosh(0.5), -1.0);
    EXPECT_EQ(arccosh(-3), -1.0);
    EXPECT_TRUE(std::isnan(arccosh(std::nan(""))));
}

TEST(HyperbolicMetrics, WorkedExample) {
    const double x[] = {1, 2};
    const double y[] = {3, -1};
    EXPECT_DOUBLE_EQ(Weierstrass(x, y, 2), arccosh(std::sqrt(6.0) * std::sqrt(11.0) - 1));
    EXPECT_NEAR(Weierstrass(x, y, 2), 2.65, 0.005);
    // xx = 1.25, yy = 2.5, xy = 1.25, coef = 0.25: p = r = 11/16, q = 3/8.
    EXPECT_NEAR(CayleyKleinHilbert(x, y, 2), arccosh(std::sqrt(11.0 / 6)), 1e-12);
    EXPECT_NEAR(CayleyKleinHilbert(x, y, 2), 0.818, 0.0005);
}

// The worked example to the last bit: every sum is exact there, so only the
// final forms decide (a product of two roots in both metrics).
TEST(HyperbolicMetrics, WorkedExampleToTheLastBit) {
    const double x[] = {1, 2};
    const double y[] = {3, -1};
    const double w = std::sqrt(1.0 + 5) * std::sqrt(10.0 + 1) - 1;
    ASSERT_NE(w, std::sqrt(66.0) - 1);
    EXPECT_EQ(Weierstrass(x, y, 2), arccosh(w));
    const double c = 0.6875 / (std::sqrt(0.6875) * std::sqrt(0.375));
    ASSERT_NE(c, std::sqrt(11.0 / 6));
    EXPECT_EQ(CayleyKleinHilbert(x, y, 2), arccosh(c));
}

TEST(HyperbolicMetrics, CayleyKleinHilbertIgnoresSignsAndGuardsTheBoundary) {
    const double a[] = {1, -2};
    const double b[] = {-1, 2};
    const double v[] = {0.5, 0.25};
    EXPECT_EQ(CayleyKleinHilbert(a, v, 2), CayleyKleinHilbert(b, v, 2));
    // A single input of absolute value 2 lies on the boundary: p = 0.
    const double two[] = {2};
    const double small[] = {0.3};
    EXPECT_EQ(CayleyKleinHilbert(two, small, 1), 1.0);
}

TEST(HyperbolicMetrics, EmptyRows) {
    const double x[] = {1};
    EXPECT_EQ(CayleyKleinHilbert(x, x, 0), 1.0);
    EXPECT_EQ(Weierstrass(x, x, 0), 0.0);
}

} // namespace
