// The bounded power (rank/bounded_power.h) against the power in extended
// precision: within its stated relative bound on every scale of the range,
// and the values it gives outside the range.
#include "rank_fixtures.h"

#include "rank/bounded_power.h"

namespace {

using namespace ranktest;
using zelk::rank::boundedPower;
using zelk::rank::boundedPowerError;
using zelk::rank::boundedPowerOf;

// a^p in long double through expl and logl: its error (some 1e-19 of the
// exponent, under 1e-16 relative for |p log a| < 710) is far below the
// bound tested.
double referencePower(double a, double p) {
    return static_cast<double>(
        std::exp(static_cast<long double>(p) * std::log(static_cast<long double>(a))));
}

// Differences of every scale the range holds, from its least to its most
// value, mantissas at random and at the edges of the reduction (near 1,
// sqrt 2 on both sides, 2): the relative error stays below delta(p), and
// the bound is not loose by orders of magnitude.
TEST(BoundedPower, WithinItsBoundOnEveryScale) {
    std::mt19937_64 rng(3031);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    const double edges[] = {1.0, 1.0 + 0x1p-52, 0x1.6a09e667f3bccp+0, 0x1.6a09e667f3bcdp+0,
                            0x1.6a09e667f3bcep+0, 2.0 - 0x1p-52};
    for (const double p : {0.1, 0.3, 0.5, 0.7, 1.5, 2.7, 3.3, 7.3, 9.0, 64.0}) {
        SCOPED_TRACE(p);
        const zelk::rank::BoundedPower power = boundedPowerOf(p);
        double worst = 0.0;
        const int least = static_cast<int>(std::ceil(std::log2(power.least)));
        const int most = static_cast<int>(std::floor(std::log2(power.most)));
        for (int e = least; e < most; ++e) {
            for (int k = 0; k < 40; ++k) {
                const double m = k < 6 ? edges[k] : mantissa(rng);
                const double a = std::ldexp(m, e);
                const double want = referencePower(a, p);
                const double got = boundedPower(k % 2 ? -a : a, power);
                const double error = std::fabs(got - want) / want;
                ASSERT_LE(error, boundedPowerError(p)) << a;
                worst = std::max(worst, error);
            }
        }
        EXPECT_GT(worst, boundedPowerError(p) / 1e3);
    }
}

// Outside the range: 0 for a zero difference of either sign, 0 below the
// range where the power there is below 2^-1017 (p near 1 and above), not a
// number for a subnormal difference under smaller exponents, above the
// range, for infinity and for not a number.
TEST(BoundedPower, OutsideItsRange) {
    const double tiny = 4.9e-324, subnormal = 2.2e-310;
    struct Case {
        double p;
        double t;
        double want; // kNaN: not a number
    };
    const Case cases[] = {
        {0.3, 0.0, 0.0},        {0.3, -0.0, 0.0},       {2.7, 0.0, 0.0},
        {0.3, tiny, kNaN},      {0.3, -subnormal, kNaN}, {0.99, subnormal, kNaN},
        {1.5, subnormal, 0.0},  {2.7, 1e-120, 0.0},     {2.7, -1e-300, 0.0},
        {64, 1e-5, 0.0},        {0.3, 0x1p1000, kNaN},  {2.7, 1e114, kNaN},
        {64, 1e5, kNaN},        {0.3, kInf, kNaN},      {2.7, -kInf, kNaN},
        {0.3, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << ", t " << c.t);
        const double got = boundedPower(c.t, boundedPowerOf(c.p));
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(zelktest::bitsOf(got), zelktest::bitsOf(c.want)) << got;
        }
    }
    // The edges of the range itself are inside it.
    for (const double p : {0.3, 2.7, 64.0}) {
        const zelk::rank::BoundedPower power = boundedPowerOf(p);
        for (const double a : {power.least, power.most}) {
            const double got = boundedPower(a, power);
            EXPECT_LE(std::fabs(got - referencePower(a, p)) / referencePower(a, p),
                      boundedPowerError(p))
                << p << " " << a;
        }
    }
}

} // namespace
