#include "zelkFu.h"

#include "metrics/metric_codes.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows on which every metric of the table is defined and gives its own value.
const double kX[] = {1, 2, 3, 4};
const double kY[] = {2, 1, 4.5, 3};
const long kDim = 4;

// Four 4x4 factor blocks: the identity scaled by 1, 2, 3 and 4.
struct Factors {
    double z[4 * kDim * kDim] = {};
    Factors() {
        for (long b = 0; b < 4; ++b)
            for (long i = 0; i < kDim; ++i) z[b * kDim * kDim + i * kDim + i] = b + 1.0;
    }
};

double lpByHand(double p) {
    double s = 0;
    for (long i = 0; i < kDim; ++i) s += Na(kX[i] - kY[i], p);
    return Na(s, 1 / p);
}

TEST(Distance, LpGoesThroughTheGuardedPower) {
    const Factors f;
    for (double p : {0.5, 1.0, 2.0, 3.0, 7.5})
        EXPECT_EQ(distance(kX, kY, f.z, kDim, p, 0), lpByHand(p)) << p;
    EXPECT_EQ(distance(kX, kY, f.z, kDim, 1, 0), 1 + 1 + 1.5 + 1);
    // A huge exponent caps the power of each difference above 10^0.23.
    const double zero[] = {0}, two[] = {2};
    EXPECT_EQ(distance(zero, two, f.z, 1, 1000, 0), Na(1e100, 1.0 / 1000));
}

// The terms and the root keep the last bits of exp and log: a power function
// or a square root differs from them on these differences (7 and 8), and
// rankings built on the distances depend on those bits.
TEST(Distance, LpAndDefaultKeepTheBitsOfExpAndLog) {
    const Factors f;
    const double x[] = {0.5, -3};
    const double y[] = {7.5, 5};
    const auto power = [](double v, double n) { return std::exp(n * std::log(v)); };
    for (double p : {2.0, 3.0}) {
        const double expected = power(power(7, p) + power(8, p), 1 / p);
        ASSERT_NE(expected, std::pow(std::pow(7, p) + std::pow(8, p), 1 / p));
        EXPECT_EQ(distance(x, y, f.z, 2, p, 0), expected) << p;
    }
    const double euclid = power(power(7, 2) + power(8, 2), 0.5);
    ASSERT_NE(euclid, std::sqrt(7.0 * 7 + 8 * 8));
    EXPECT_EQ(distance(x, y, f.z, 2, 0, 0), euclid);
    EXPECT_EQ(distance(x, y, f.z, 2, -13, 0), euclid);
}

TEST(Distance, EqualAndEmptyRowsAreAtZero) {
    const Factors f;
    for (double m : {0.5, 1.0, 2.0, 0.0}) {
        EXPECT_EQ(distance(kX, kX, f.z, kDim, m, 0), 0.0) << m;
        EXPECT_EQ(distance(kX, kY, f.z, 0, m, 0), 0.0) << m;
    }
}

TEST(Distance, CodeTableReachesEveryMetric) {
    using Metric = double (*)(const double*, const double*, long);
    const struct {
        double code;
        Metric f;
    } table[] = {
        {-3, Orloci},         {-4, Angular},         {-5, Clark},         {-6, Lorentz},
        {-7, Canberra},       {-8, BrayCurtis},      {-9, Intersection},  {-10, CayleyKleinHilbert},
        {-11, Weierstrass},   {-12, Hassanat},       {-15, Ha2},          {-16, Haha},
        {-17, Ha22},          {-21, PearsonDist},    {-22, JacknifeDist}, {-23, GoodmanKruskalDist},
        {-24, KendallDist},   {-25, SpearmanDist},
    };
    const Factors f;
    for (const auto& t : table) {
        const double expected = t.f(kX, kY, kDim);
        // Every value from code - 0.999 to code + 0.001 selects the code.
        for (double m : {t.code, t.code - 0.5, t.code - 0.998, t.code + 0.0009})
            EXPECT_EQ(distance(kX, kY, f.z, kDim, m, 2), expected) << m;
    }
    EXPECT_EQ(distance(kX, kY, f.z, kDim, -25.9, 0), SpearmanDist(kX, kY, kDim));
}

TEST(Distance, MahalanobisCodesPickTheirBlock) {
    const Factors f;
    const double whole = MahalanobisDist(kX, kY, f.z, kDim, -1);
    const double fourth = MahalanobisDist(kX, kY, f.z, kDim, 3);
    ASSERT_NE(whole, fourth);
    // Code -1 ignores Class; code -2 uses it.
    EXPECT_EQ(distance(kX, kY, f.z, kDim, -1, 3), whole);
    EXPECT_EQ(distance(kX, kY, f.z, kDim, -1.5, 3), whole);
    EXPECT_EQ(distance(kX, kY, f.z, kDim, -2, 3), fourth);
    EXPECT_DOUBLE_EQ(fourth, 4 * whole);
    EXPECT_EQ(distance(kX, kY, f.z, kDim, -2.5, 1), MahalanobisDist(kX, kY, f.z, kDim, 1));
}

TEST(Distance, UnlistedCodesAndNaNSelectTheEuclideanDefault) {
    const Factors f;
    const double euclid = distance(kX, kY, f.z, kDim, 2, 0);
    EXPECT_EQ(euclid, lpByHand(2));
    const double codes[] = {0,    -0.5, -13,   -14,    -18,   -19,
                            -20,  -26,  -26.5, -99.5,  -100.5, -1e300,
                            -std::numeric_limits<double>::infinity(), kNaN};
    for (double m : codes) EXPECT_EQ(distance(kX, kY, f.z, kDim, m, 0), euclid) << m;
}

// The classifier's Euclidean shortcut relies on this: a code said to select
// the Euclidean distance gives the bits of Metrics = 2 without reading the
// factors or the class; the metrics of the table are never said to.
TEST(Distance, CodesSaidToBeEuclideanComputeIt) {
    const double x[] = {0.25, -3, 7.5, 1e-3, 2};
    const double y[] = {1, 1.5, -2, 4e-3, 2};
    const double want = distance(x, y, nullptr, 5, 2, 0);
    std::vector<double> codes = {2, 0, -0.0, -0.5, -13, -14, -18, -19, -20, -26, -99.999,
                                 -100.5, -1e300, -std::numeric_limits<double>::infinity(), kNaN,
                                 std::nextafter(2.0, 3.0), std::nextafter(2.0, 0.0), 1, 0.5,
                                 std::numeric_limits<double>::infinity()};
    for (int k = -1200; k <= 40; ++k) codes.push_back(k / 8.0);
    long euclidean = 0, others = 0;
    for (double m : codes) {
        if (!zelk::metrics::selectsEuclidean(m)) {
            ++others;
            continue;
        }
        ++euclidean;
        const double d = distance(x, y, nullptr, 5, m, 1234);
        EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0) << m;
    }
    EXPECT_GT(euclidean, 500);
    EXPECT_GT(others, 150);
    for (double m : {1.0, 2.5, -1.0, -1.5, -2.0, -3.0, -12.0, -17.0, -21.0, -25.0, -25.9})
        EXPECT_FALSE(zelk::metrics::selectsEuclidean(m)) << m;
}

} // namespace
