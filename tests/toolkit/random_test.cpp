#include "zelkFu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The generator's next `count` values after seeding it with `seed`; the
// generator is seeded again afterwards, so the routine under test sees the
// same sequence from its start.
std::vector<double> uniformsAfterSeed(unsigned seed, int count) {
    std::srand(seed);
    std::vector<double> u;
    for (int k = 0; k < count; ++k) u.push_back(std::rand() / 2147483647.0);
    std::srand(seed);
    return u;
}

// The value the generator gives after `used` draws from the seeded start.
double uniformAt(const std::vector<double>& u, size_t used) { return u.at(used); }

double nextUniform() { return std::rand() / 2147483647.0; }

TEST(RandomVariates, NormDist01SumsTwelveDraws) {
    const auto u = uniformsAfterSeed(11, 30);
    for (int call = 0; call < 2; ++call) {
        double s = 0.0;
        for (int k = 0; k < 12; ++k) s += u[12 * call + k];
        EXPECT_EQ(NormDist01(), s - 6.0);
    }
    EXPECT_EQ(nextUniform(), uniformAt(u, 24));
}

TEST(RandomVariates, GamLogOfProduct) {
    const auto u = uniformsAfterSeed(5, 10);
    EXPECT_EQ(Gam(3), std::log(u[0] * u[1] * u[2]));
    EXPECT_EQ(Gam(1), std::log(u[3]));
    EXPECT_EQ(Gam(0), 0.0);
    EXPECT_EQ(Gam(-4), 0.0);
    EXPECT_EQ(nextUniform(), uniformAt(u, 4));
}

TEST(RandomVariates, GamTinyProductTakesOneMoreDraw) {
    const auto u = uniformsAfterSeed(3, 120);
    double product = 1.0;
    for (int k = 0; k < 100; ++k) product *= u[k];
    ASSERT_LT(product, 1e-30);
    EXPECT_EQ(Gam(100), std::log(u[100]));
    EXPECT_EQ(nextUniform(), uniformAt(u, 101));
}

TEST(RandomVariates, BetaDrawsAThenB) {
    const auto u = uniformsAfterSeed(17, 10);
    const double ga = std::log(u[0] * u[1]);
    const double gb = std::log(u[2] * u[3] * u[4]);
    const double beta = BetaDist(2, 3);
    EXPECT_EQ(beta, ga / (gb + ga));
    EXPECT_GT(beta, 0.0);
    EXPECT_LT(beta, 1.0);
    EXPECT_EQ(nextUniform(), uniformAt(u, 5));

    EXPECT_TRUE(std::isnan(BetaDist(0, 0)));
    EXPECT_EQ(nextUniform(), uniformAt(u, 6));
}

// A model of the C library's additive generator (the trinomial x^31 = x^28 + 1
// over 32-bit words, seeded by the multiplier 16807 and 310 discarded draws),
// with a jump to any draw: the word of draw k is a combination of the 31
// words after seeding, whose coefficients are x^(341 + k) reduced by the
// trinomial.
class AdditiveGenerator {
public:
    using Poly = std::array<uint32_t, 31>;

    explicit AdditiveGenerator(unsigned seed) {
        std::array<int32_t, 34> r{};
        r[0] = static_cast<int32_t>(seed == 0 ? 1 : seed);
        int32_t word = r[0];
        for (int i = 1; i < 31; ++i) {
            const long hi = word / 127773, lo = word % 127773;
            word = static_cast<int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) word += 2147483647;
            r[static_cast<size_t>(i)] = word;
        }
        for (size_t i = 31; i < 34; ++i) r[i] = r[i - 31];
        // The sequence s[t] = r[3 + t] obeys s[t] = s[t - 31] + s[t - 3] from t = 31.
        for (size_t j = 0; j < 31; ++j) start_[j] = static_cast<uint32_t>(r[j + 3]);
    }

    // The values of `count` draws from draw k on (draw 0 is the first after
    // seeding).
    std::vector<int> draws(long k, int count) const {
        Poly c = power(341 + k);
        std::vector<int> out;
        for (int n = 0; n < count; ++n) {
            uint32_t word = 0;
            for (size_t j = 0; j < 31; ++j) word += c[j] * start_[j];
            out.push_back(static_cast<int>(word >> 1));
            c = timesX(c);
        }
        return out;
    }

private:
    static Poly timesX(const Poly& p) {
        Poly q{};
        for (size_t j = 1; j < 31; ++j) q[j] = p[j - 1];
        q[28] += p[30];
        q[0] += p[30];
        return q;
    }
    static Poly times(const Poly& a, const Poly& b) {
        std::array<uint32_t, 61> w{};
        for (size_t i = 0; i < 31; ++i)
            for (size_t j = 0; j < 31; ++j) w[i + j] += a[i] * b[j];
        for (size_t d = 60; d >= 31; --d) {
            w[d - 3] += w[d];
            w[d - 31] += w[d];
        }
        Poly p{};
        for (size_t j = 0; j < 31; ++j) p[j] = w[j];
        return p;
    }
    // x^t reduced by the trinomial.
    static Poly power(long t) {
        Poly result{}, base{};
        result[0] = 1;
        base[1] = 1;
        for (; t > 0; t >>= 1) {
            if (t & 1) result = times(result, base);
            base = times(base, base);
        }
        return result;
    }

    Poly start_{};
};

// The only call of MyRandomize in the suite: it makes one generator call per
// second since 2007-01-30 15:14:34 UTC (hundreds of millions). Where the
// generator follows the model (checked here against real draws, near the
// start and after a jump), the draws after the call are compared with the
// model's jump; elsewhere the draws are replayed.
TEST(RandomVariates, MyRandomizeAdvancesOncePerSecond) {
    const long epoch = 1170170074;
    const unsigned seed = 2024;
    const int kDraws = 8;
    const AdditiveGenerator model(seed);
    std::srand(seed);
    std::vector<int> real;
    for (int k = 0; k < 200000; ++k) real.push_back(std::rand());
    const std::vector<int> head = model.draws(0, 1000), far = model.draws(199000, 1000);
    const bool modelHolds = std::equal(head.begin(), head.end(), real.begin()) &&
                            std::equal(far.begin(), far.end(), real.begin() + 199000);

    std::srand(seed);
    const long before = static_cast<long>(std::time(nullptr)) - epoch;
    MyRandomize();
    const long after = static_cast<long>(std::time(nullptr)) - epoch;
    std::vector<int> got;
    for (int k = 0; k < kDraws; ++k) got.push_back(std::rand());
    ASSERT_GT(before, 0);

    bool found = false;
    if (modelHolds) {
        for (long k = before; k <= after && !found; ++k) found = model.draws(k, kDraws) == got;
    } else {
        std::srand(seed);
        for (long k = 0; k < before; ++k) static_cast<void>(std::rand());
        for (long k = before; k <= after && !found; ++k) found = std::rand() == got[0];
    }
    EXPECT_TRUE(found) << (modelHolds ? "model" : "replay");
}

} // namespace
