#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Derivative = double (*)(const double*, const double*, long, long);

struct Curve {
    std::vector<double> x, y;
};

Curve sampled(double (*f)(double), int samples) {
    Curve c;
    for (int i = 0; i < samples; ++i) {
        c.x.push_back(i);
        c.y.push_back(f(i));
    }
    return c;
}

double identity(double t) { return t; }
double square(double t) { return t * t; }

// Every position of -2 .. samples+1 (so also the ones outside the arrays):
// inside [first, last] the derivative is `inside`, elsewhere 0. The arrays are
// copied into exactly sized vectors, so a stencil that leaves them trips the
// sanitizer build.
void expectRange(Derivative d, const Curve& c, long first, long last, double inside,
                 const char* name) {
    const long samples = static_cast<long>(c.x.size());
    for (long i = -2; i <= samples + 1; ++i) {
        const double want = (i >= first && i <= last) ? inside : 0.0;
        EXPECT_NEAR(d(c.x.data(), c.y.data(), i, samples), want, 1e-12)
            << name << " at " << i;
    }
}

TEST(Derivatives, StraightLine) {
    const Curve c = sampled(identity, 20);
    expectRange(der3, c, 1, 17, 1.0, "der3");
    expectRange(der7h, c, 3, 16, 1.0, "der7h");
    expectRange(dder5, c, 2, 16, 0.0, "dder5");
    expectRange(dder13h, c, 6, 13, 0.0, "dder13h");
}

TEST(Derivatives, Parabola) {
    const Curve c = sampled(square, 20);
    const long n = 20;
    EXPECT_EQ(der3(c.x.data(), c.y.data(), 5, n), 10.0);
    EXPECT_EQ(der7h(c.x.data(), c.y.data(), 5, n), 10.0);
    EXPECT_EQ(dder5(c.x.data(), c.y.data(), 5, n), 2.0);
    EXPECT_EQ(dder13h(c.x.data(), c.y.data(), 6, n), 2.0);
    // Second derivatives over their whole ranges; 0 outside, including the
    // positions whose inner first derivatives would fall outside der3/der7h.
    expectRange(dder5, c, 2, n - 4, 2.0, "dder5");
    expectRange(dder13h, c, 6, n - 7, 2.0, "dder13h");
    EXPECT_EQ(der3(c.x.data(), c.y.data(), n - 2, n), 0.0);
    EXPECT_EQ(der7h(c.x.data(), c.y.data(), 2, n), 0.0);
    EXPECT_EQ(der7h(c.x.data(), c.y.data(), n - 3, n), 0.0);
}

TEST(Derivatives, SevenPointIsExactForQuartics) {
    Curve c;
    for (int i = 0; i < 12; ++i) {
        const double t = 0.5 * i;
        c.x.push_back(t);
        c.y.push_back(t * t * t * t - 2 * t * t * t);
    }
    const double t = c.x[6];
    EXPECT_NEAR(der7h(c.x.data(), c.y.data(), 6, 12), 4 * t * t * t - 6 * t * t, 1e-10);
}

TEST(Derivatives, SevenPointGuards) {
    Curve c = sampled(identity, 10);
    c.x[4] = c.x[6] = 5.0; // no step across position 5
    EXPECT_EQ(der7h(c.x.data(), c.y.data(), 5, 10), 0.0);

    Curve big = sampled(identity, 10);
    big.y[6] = 1e33; // numerator beyond 1e33
    EXPECT_EQ(der7h(big.x.data(), big.y.data(), 5, 10), 0.0);
}

TEST(Derivatives, ThreePointHasNoGuard) {
    Curve c = sampled(identity, 10);
    c.x[4] = c.x[6];
    EXPECT_FALSE(std::isfinite(der3(c.x.data(), c.y.data(), 5, 10)));
}

} // namespace
