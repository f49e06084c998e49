#include "zelkFu.h"

#include <cmath>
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

// The only call of MyRandomize in the suite: it makes one generator call per
// second since 2007-01-30 15:14:34 UTC (hundreds of millions), and the check
// replays that many again.
TEST(RandomVariates, MyRandomizeAdvancesOncePerSecond) {
    const long epoch = 1170170074;
    std::srand(2024);
    const long before = static_cast<long>(std::time(nullptr)) - epoch;
    MyRandomize();
    const long after = static_cast<long>(std::time(nullptr)) - epoch;
    const int got = std::rand();
    ASSERT_GT(before, 0);

    std::srand(2024);
    for (long k = 0; k < before; ++k) static_cast<void>(std::rand());
    bool found = false;
    for (long k = before; k <= after && !found; ++k) found = std::rand() == got;
    EXPECT_TRUE(found);
}

} // namespace
