#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(BoundedTransforms, GeneralMode) {
    EXPECT_EQ(Sigmoida(0, -1, 1), 0.0);
    EXPECT_EQ(InvSigmo(0, -1, 1), 0.0);
    EXPECT_EQ(Sigmoida(0, 2, 6), 4.0); // zero maps to the midpoint
    EXPECT_EQ(Sigmoida(1000, 0, 1), 1.0);
    EXPECT_EQ(Sigmoida(-1000, 0, 1), 0.0);
    EXPECT_NEAR(Sigmoida(1, -3, 5), 1.0 + 4.0 * std::tanh(1.0 / 8.0), 1e-15);
    EXPECT_NEAR(InvSigmo(1, 0, 1), 0.25 * std::log(1.999999 / (1 - 0.999999)), 1e-12);
    EXPECT_NEAR(InvSigmo(1, 0, 1), 3.63, 0.01);
    EXPECT_EQ(InvSigmo(-7, 0, 1), -InvSigmo(8, 0, 1)); // clamped on both sides
    // Not mutual inverses in this mode: half the value comes back.
    EXPECT_NEAR(InvSigmo(Sigmoida(0.3, -2, 2), -2, 2), 0.15, 1e-14);
}

TEST(BoundedTransforms, ModeCodes) {
    struct Case {
        double MinZ, MaxZ, x, forward;
    };
    for (const Case c : {Case{-500, 611, 7.5, 7.5},      // 1111
                         Case{0, 1e21, -7.5, -7.5},      // above 1e20
                         Case{0, 2222, 9, 3},            // signed square root
                         Case{-2000, 222, -16, -4},      //
                         Case{3000, -333, -8, -2},       // cube root
                         Case{1111, 2222, 27, 3}}) {     // 3333
        const double f = Sigmoida(c.x, c.MinZ, c.MaxZ);
        EXPECT_NEAR(f, c.forward, 1e-14) << c.MinZ << " " << c.MaxZ;
        EXPECT_NEAR(InvSigmo(f, c.MinZ, c.MaxZ), c.x, 1e-12) << c.MinZ << " " << c.MaxZ;
    }
    EXPECT_EQ(Sigmoida(1e-11, 0, 3333), 0.0);
    // A pseudo-range off every code by more than 1e-10 is a range.
    EXPECT_NE(Sigmoida(9, 0, 2222.000001), 3.0);
}

TEST(DistributionFunctions, ParetoAndWeibull) {
    EXPECT_NEAR(ParetoCDF(4, 2, 3), 1.0 - 0.125, 1e-15);
    EXPECT_LT(ParetoCDF(1, 2, 3), 0.0); // no range check below xm
    EXPECT_EQ(ParetoCDFsh2zero(3, 2, 3), ParetoCDF(4, 2, 3));
    for (double x : {0.0, 0.5, 2.0, 10.0})
        EXPECT_NEAR(WeibullCDF(x, 2.0, 1), 1.0 - std::exp(-x / 2.0), 1e-15);
    EXPECT_NEAR(WeibullCDF(2, 2, 2.5), 1.0 - std::exp(-1.0), 1e-15);
}

} // namespace
