#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(FiboNo, ValuesUpToTheCap) {
    struct Case {
        long n, value, second;
    };
    for (const Case c : {Case{-3, 1, 0}, Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 2, 1},
                         Case{3, 3, 1}, Case{4, 5, 2}, Case{10, 89, 34},
                         Case{44, 1134903170, 433494437}, Case{45, 1836311903, 701408733},
                         Case{46, 1836311903, 701408733},
                         Case{100, 1836311903, 701408733}}) {
        long second = -1;
        EXPECT_EQ(FiboNo(c.n, &second), c.value) << c.n;
        EXPECT_EQ(second, c.second) << c.n;
    }
}

// Every point the search asks for, in order.
std::vector<double> probes;

// (x - par[0])^2
double parabola(double x, double* par, long npar) {
    EXPECT_EQ(npar, 1);
    probes.push_back(x);
    return (x - par[0]) * (x - par[0]);
}

struct Search {
    double result, fcex;
    std::vector<double> probes;
};

Search search(double a, double b, long n, double centre = 2.0) {
    probes.clear();
    double par[1] = {centre};
    Search s{};
    s.result = WhereMinFceFibo(parabola, a, b, n, &s.fcex, par, 1);
    s.probes = probes;
    return s;
}

TEST(WhereMinFceFibo, FindsTheMinimum) {
    const Search s = search(0, 5, 20);
    EXPECT_EQ(s.probes.size(), 20u);
    EXPECT_LT(std::fabs(s.result - 2.0), 5.0 / 10946.0); // F(21)
    EXPECT_EQ(s.fcex, (s.result - 2.0) * (s.result - 2.0));
    EXPECT_EQ(s.result, s.probes.back()); // the last probe is the answer
}

TEST(WhereMinFceFibo, FirstProbes) {
    const Search two = search(0, 6, 2);
    ASSERT_EQ(two.probes.size(), 2u);
    EXPECT_EQ(two.probes[0], 3.0);
    EXPECT_EQ(two.probes[1], 3.0);
    EXPECT_EQ(two.result, 3.0);
    EXPECT_EQ(two.fcex, 1.0);

    const Search three = search(0, 6, 3);
    ASSERT_EQ(three.probes.size(), 3u);
    EXPECT_EQ(three.probes[0], 4.0);
    EXPECT_EQ(three.probes[1], 2.0);
    // 2 is the better point: the interval becomes [0, 4] and 2 reflects onto 2.
    EXPECT_EQ(three.probes[2], 2.0);
    EXPECT_EQ(three.fcex, 0.0);

    // A worse reflected point keeps the best one and cuts the interval at
    // itself: 2 is worse than 4, the interval becomes [2, 6], and 4 reflects
    // onto 4; the tie cuts again and the last probe stands.
    const Search right = search(0, 6, 3, 5.5);
    ASSERT_EQ(right.probes.size(), 3u);
    EXPECT_EQ(right.probes[1], 2.0);
    EXPECT_EQ(right.result, 4.0);
    EXPECT_EQ(right.fcex, 2.25);
}

TEST(WhereMinFceFibo, SingleEvaluationAnswersZero) {
    for (long n : {1L, 0L, -2L}) {
        const Search s = search(1, 5, n);
        EXPECT_EQ(s.probes.size(), 1u);
        EXPECT_EQ(s.result, 0.0);
        EXPECT_EQ(s.fcex, 0.0);
    }
}

TEST(XXX200, SolvesWithoutPivoting) {
    double a[] = {2, 1, 1, 3};
    double b[] = {3, 5};
    double det = 0;
    EXPECT_EQ(XXX200(a, b, 2, 1e-12, &det), 1);
    EXPECT_NEAR(b[0], 0.8, 1e-15);
    EXPECT_NEAR(b[1], 1.4, 1e-15);
    EXPECT_NEAR(det, 5.0, 1e-14);
    EXPECT_NEAR(a[0], 1.0, 1e-15);
    EXPECT_NEAR(a[1], 0.0, 1e-15);
    EXPECT_NEAR(a[2], 0.0, 1e-15);
    EXPECT_NEAR(a[3], 1.0, 1e-15);

    double one[] = {4};
    double rhs[] = {2};
    EXPECT_EQ(XXX200(one, rhs, 1, 1e-12, &det), 1);
    EXPECT_EQ(det, 4.0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(rhs[0], 0.5);
}

TEST(XXX200, StopsOnASmallPivot) {
    double swap[] = {0, 1, 1, 0};
    double b[] = {1, 2};
    double det = 7;
    EXPECT_EQ(XXX200(swap, b, 2, 1e-12, &det), 0);
    EXPECT_EQ(det, 1.0);
    EXPECT_EQ(b[0], 1.0);

    // Second pivot vanishes: DET is the first pivot, row 0 is already scaled.
    double singular[] = {2, 4, 1, 2};
    double r[] = {2, 1};
    EXPECT_EQ(XXX200(singular, r, 2, 1e-12, &det), 0);
    EXPECT_EQ(det, 2.0);
    EXPECT_EQ(singular[0], 1.0);
    EXPECT_EQ(singular[1], 2.0);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(singular[3], 0.0);

    det = 7;
    EXPECT_EQ(XXX200(nullptr, nullptr, 0, 1e-12, &det), 1);
    EXPECT_EQ(det, 7.0);
}

} // namespace
