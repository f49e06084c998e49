#include "bits.h"
#include "zelkFu.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(Na, GuardsAndExactPowers) {
    EXPECT_EQ(Na(-3, 1), 3.0);
    EXPECT_EQ(Na(0, 2), 0.0);
    EXPECT_EQ(Na(0, 0.5), 0.0);
    EXPECT_EQ(Na(0, -1), 1e100);
    EXPECT_TRUE(std::isnan(Na(0, 0)));
    EXPECT_EQ(Na(10, 231), 1e100);
    EXPECT_NEAR(Na(10, 229) / 1e229, 1.0, 1e-12);
    EXPECT_EQ(Na(-2, 3), std::exp(3 * std::log(2.0)));
}

// The guarded power in its three plain steps, the decimal logarithm always
// taken. Kept out of line so that no argument is folded at compile time.
[[gnu::noinline]] double plainNa(double x, double n) {
    const double a = std::fabs(x);
    if (std::fabs(n - 1.0) < 1e-33) return a;
    if (std::log10(a) * n > 230.0) return 1e100;
    return std::exp(n * std::log(a));
}

using zelktest::fromBits;

bool sameResult(double got, double want) {
    if (std::isnan(want)) return std::isnan(got);
    return zelktest::sameBits(got, want);
}

// Pinned arguments for what the sweep below guards against. Na takes the guard
// log10(a) * n > 230 on trust where |n| * (|e| + 1) <= 760 for a = m * 2^e;
// just past that bound the guard must still be computed, and on the guard's
// edge the rounding of the decimal logarithm decides.
TEST(Na, PinnedArgumentsAroundTheSkippedGuard) {
    const double sub = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* what;
        double x, n, expected;
    } cases[] = {
        // |n| * (|e| + 1) = 768: a bound of 768 would skip the guard and give
        // about 10^230.6.
        {"2^383 squared, just past the bound", std::ldexp(1.0, 383), 2, 1e100},
        {"2^-383 to the power -2, just past the bound", std::ldexp(1.0, -383), -2, 1e100},
        // e = 379, m just below 2: |n| * (|e| + 1) = 760, skipped; the power
        // is about 10^228.8.
        {"just below 2^380 squared, inside the bound", std::nextafter(std::ldexp(1.0, 380), 0.0), 2,
         std::exp(2 * std::log(std::nextafter(std::ldexp(1.0, 380), 0.0)))},
        // Subnormals have no exponent field to bound by: always the guard.
        {"the least subnormal to the power -1", sub, -1, 1e100},
        {"the least subnormal to the power -0.5", sub, -0.5, std::exp(-0.5 * std::log(sub))},
        // log10(1e115) * 2 is 230 exactly: not above the guard. 75 units in
        // the last place higher, the rounded logarithm puts it above.
        {"1e115 squared, on the guard", 1e115, 2, std::exp(2 * std::log(1e115))},
        {"1.0000000000000164e115 squared, just above the guard", 1.0000000000000164e115, 2, 1e100},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameResult(Na(c.x, c.n), c.expected)) << c.what << ": " << Na(c.x, c.n);
    // The two sides of the edge are one apart in the guard, not in the power.
    EXPECT_EQ(std::log10(1e115) * 2, 230.0);
    EXPECT_GT(std::log10(1.0000000000000164e115) * 2, 230.0);
}

// Na skips the decimal logarithm where its guard cannot trigger; the result
// must be the plain form's to the last bit on every argument: zero,
// subnormals, infinities, not a number, exponents around the skip bound, and
// powers on both sides of the guard's 230 decades.
TEST(Na, SameBitsAsThePlainForm) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sub = std::numeric_limits<double>::denorm_min();
    const double tiny = std::numeric_limits<double>::min();
    const double big = std::numeric_limits<double>::max();
    std::vector<double> bases = {0.0,  -0.0,  sub,   -sub,  tiny,   tiny / 3, big,  -big,
                                 inf,  -inf,  nan,   1.0,   -1.0,   10.0,     0.1,  2.0,
                                 0.5,  1e100, 1e-100, 1e115, 1e116, 1e-115,   1e-116, 1e230,
                                 1e-230, 1e300, 1e-300, 3.0,  1.0 + 1e-16, 1.0 - 1e-16};
    std::vector<double> exponents = {2.0,  0.5,   -2.0,  -0.5,  0.0,  -0.0,   1.0,  -1.0,
                                     1.0 + 1e-16, 1.0 - 1e-16, 3.0, 1.0 / 3.0, 100.0,
                                     229.0, 230.0, 231.0, -229.0, -231.0, 1000.0, -1000.0,
                                     0.745, 1.49, 380.0, 760.0, 761.0, inf,   -inf,  nan,
                                     1e-300, -1e-300};

    std::mt19937_64 rng(20180423);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Random bit patterns: every exponent field, signs, not-a-number payloads.
    for (int k = 0; k < 200; ++k) bases.push_back(fromBits(rng()));
    for (int k = 0; k < 60; ++k) exponents.push_back(fromBits(rng()));
    // Bases spread over the whole decimal range, and exponents that put the
    // power near the guard.
    for (int k = 0; k < 300; ++k) bases.push_back(std::pow(10.0, -330.0 + 640.0 * unit(rng)));
    for (int k = 0; k < 100; ++k) exponents.push_back(-800.0 + 1600.0 * unit(rng));
    for (int k = 0; k < 100; ++k) exponents.push_back(-3.0 + 6.0 * unit(rng));

    long checked = 0;
    for (double x : bases) {
        for (double n : exponents) {
            ASSERT_TRUE(sameResult(Na(x, n), plainNa(x, n))) << "x=" << x << " n=" << n;
            ++checked;
        }
    }
    // Powers at the guard itself: a = 10^(230/n) and its neighbours, where
    // log10(a) * n lands on either side of 230 by a rounding.
    for (int k = 0; k < 20000; ++k) {
        const double n = (k % 2 ? -1.0 : 1.0) * std::pow(10.0, -0.5 + 3.5 * unit(rng));
        double a = std::pow(10.0, 230.0 / n);
        for (int step = 0; step < 8; ++step) a = std::nextafter(a, k % 3 ? inf : 0.0);
        for (int step = 0; step < 16; ++step) {
            ASSERT_TRUE(sameResult(Na(a, n), plainNa(a, n))) << "a=" << a << " n=" << n;
            ASSERT_TRUE(sameResult(Na(-a, n), plainNa(-a, n)));
            a = std::nextafter(a, k % 3 ? 0.0 : inf);
            ++checked;
        }
    }
    EXPECT_GT(checked, 300000);
}

} // namespace
