#include "streams.h"
#include "zelkFu.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(LineFitPsi, HuberClipsAndTukeyRedescends) {
    EXPECT_EQ(HuPsi(-2), -1.345);
    EXPECT_EQ(HuPsi(2), 1.345);
    EXPECT_EQ(HuPsi(0.5), 0.5);
    EXPECT_EQ(TuPsi(-5), 0.0);
    EXPECT_EQ(TuPsi(5), 0.0);
    EXPECT_EQ(TuPsi(NAN), 0.0);
    const double rc = 1.0 / 4.685;
    EXPECT_DOUBLE_EQ(TuPsi(1.0), (1 - rc * rc) * (1 - rc * rc));
    EXPECT_EQ(TuPsi(4.685), 0.0);
}

// The weight's 1 - rc * rc is a multiply and an add: a compiler allowed to
// fuse them into one rounding (floating-point contraction) changes this
// result in the last bit, 0x1.ad0a5978762acp-2 instead. The pinned value is
// that of two roundings, as the library is built.
TEST(LineFitPsi, TukeyWeightIsNotContracted) {
    const double x = 0.426;
    const double rc = x / 4.685;
    const double fusedT = std::fma(-rc, rc, 1.0);
    ASSERT_NE(x * (fusedT * fusedT), 0x1.ad0a5978762adp-2);
    EXPECT_EQ(TuPsi(x), 0x1.ad0a5978762adp-2);
}

TEST(LinRegXY, PointsOnALine) {
    const double X[] = {0, 1, 2, 3, 4};
    const double Y[] = {1, 3, 5, 7, 9};
    double slope = 0, C = 0, residu[5];
    EXPECT_EQ(LinRegXY(X, Y, &slope, &C, 5, residu), 0.0);
    EXPECT_EQ(slope, 2.0);
    EXPECT_EQ(C, 1.0);
    for (double r : residu) EXPECT_EQ(r, 0.0);
}

TEST(LinRegXY, ResidualsAndRms) {
    // Least squares through (0,0), (1,1), (2,0): slope 0, C 1/3.
    const double X[] = {0, 1, 2};
    const double Y[] = {0, 1, 0};
    double slope = 0, C = 0, residu[3];
    const double rms = LinRegXY(X, Y, &slope, &C, 3, residu);
    EXPECT_NEAR(slope, 0.0, 1e-15);
    EXPECT_NEAR(C, 1.0 / 3, 1e-15);
    EXPECT_NEAR(residu[1], 2.0 / 3, 1e-15);
    EXPECT_NEAR(rms, std::sqrt((1.0 / 9 + 4.0 / 9 + 1.0 / 9) / 3), 1e-15);
}

TEST(WLReg2, WeightedLineAndFailures) {
    const double X[] = {0, 1, 2, 3};
    const double Y[] = {1, 3, 5, 100};
    const double W[] = {1, 1, 1, 0}; // the outlier carries no weight
    double beta[2] = {-1, -1};
    double residu[4];
    const double rms = WLReg2(X, Y, W, beta, 4, residu);
    EXPECT_NEAR(beta[0], 1.0, 1e-12);
    EXPECT_NEAR(beta[1], 2.0, 1e-12);
    EXPECT_NEAR(residu[3], 93.0, 1e-12);
    // The residuals are unweighted in the rms.
    EXPECT_NEAR(rms, 93.0 / 2, 1e-12);

    const double zero[] = {0, 0, 0, 0};
    double untouched[4] = {7, 7, 7, 7};
    beta[0] = beta[1] = -1;
    EXPECT_EQ(WLReg2(X, Y, zero, beta, 4, untouched), 1e33);
    EXPECT_EQ(beta[0], 0.0);
    EXPECT_EQ(beta[1], 0.0);
    EXPECT_EQ(untouched[0], 7.0);

    beta[0] = beta[1] = -1;
    EXPECT_EQ(WLReg2(X, Y, W, beta, 0, untouched), 1e33);
    EXPECT_EQ(beta[0], 0.0);
    EXPECT_EQ(beta[1], 0.0);
}

TEST(TuHuLReg2, UnknownWeightingGivesThePlainFit) {
    const double X[] = {0, 1, 2, 3, 4};
    const double Y[] = {0, 1.5, 2, 2.5, 5};
    double plainBeta[2], plainRes[5];
    const double plain = LinRegXY(X, Y, &plainBeta[1], &plainBeta[0], 5, plainRes);
    for (long TuHu : {0L, 3L}) {
        double beta[2], residu[5];
        const double sigma = TuHuLReg2(X, Y, beta, 5, residu, 1e-9, TuHu);
        EXPECT_NEAR(sigma, plain, 1e-12);
        EXPECT_NEAR(beta[0], plainBeta[0], 1e-12);
        EXPECT_NEAR(beta[1], plainBeta[1], 1e-12);
    }
}

TEST(TuHuLReg2, ExactLineStopsOnTheSecondFit) {
    const double X[] = {0, 1, 2, 3};
    const double Y[] = {1, 3, 5, 7};
    for (long TuHu : {1L, 2L}) {
        double beta[2], residu[4];
        EXPECT_EQ(TuHuLReg2(X, Y, beta, 4, residu, 1e-12, TuHu), 0.0);
        EXPECT_EQ(beta[0], 1.0);
        EXPECT_EQ(beta[1], 2.0);
    }
}

TEST(TuHuLReg2, RobustFitResistsAnOutlier) {
    std::vector<double> X, Y;
    // Forty points: a single residual can reach 6.3 times the rms, beyond the
    // Tukey cut of 4.685 (with twenty it could not).
    for (int i = 0; i < 40; ++i) {
        X.push_back(i);
        Y.push_back(3.0 - 0.5 * i + ((i % 2) ? 0.01 : -0.01));
    }
    Y[30] += 50;
    std::vector<double> residu(X.size());
    double ols[2];
    TuHuLReg2(X.data(), Y.data(), ols, 40, residu.data(), 1e-10, 0);
    for (long TuHu : {1L, 2L}) {
        double beta[2];
        TuHuLReg2(X.data(), Y.data(), beta, 40, residu.data(), 1e-10, TuHu);
        EXPECT_LT(std::fabs(beta[0] - 3.0), std::fabs(ols[0] - 3.0));
        EXPECT_LT(std::fabs(beta[1] + 0.5), std::fabs(ols[1] + 0.5));
    }
    // Tukey weights reject the outlier entirely: the line is (to the tiny
    // down-weighting of the rest) the fit without it.
    std::vector<double> W(40, 1.0);
    W[30] = 0.0;
    double rest[2];
    WLReg2(X.data(), Y.data(), W.data(), rest, 40, residu.data());
    double beta[2];
    TuHuLReg2(X.data(), Y.data(), beta, 40, residu.data(), 1e-12, 2);
    EXPECT_NEAR(beta[0], rest[0], 1e-9);
    EXPECT_NEAR(beta[1], rest[1], 1e-10);
}

// The robust loop replayed from its parts: the line and rms of every fit,
// reweighting after each with psi(u) / u (weight 1 for a zero residual).
struct Fit {
    double b0, b1, sigma;
};
std::vector<Fit> reweightedFits(const std::vector<double>& X, const std::vector<double>& Y,
                                long TuHu, int fits) {
    const long N = static_cast<long>(X.size());
    std::vector<double> W(X.size(), 1.0), residu(X.size());
    std::vector<Fit> out;
    for (int f = 0; f < fits; ++f) {
        double beta[2];
        const double sigma = WLReg2(X.data(), Y.data(), W.data(), beta, N, residu.data());
        out.push_back({beta[0], beta[1], sigma});
        for (long i = 0; i < N; ++i) {
            const double u = residu[i] / sigma;
            W[i] = residu[i] == 0.0 ? 1.0 : (TuHu == 1 ? HuPsi(u) : TuPsi(u)) / u;
        }
    }
    return out;
}

TEST(TuHuLReg2, StopsOnTheInterceptAlone) {
    // Outliers placed point-symmetrically about the centre of the data move
    // the slope from fit to fit but leave the intercept (to rounding) where
    // it is: the loop ends after the second fit although the slope still
    // moves.
    std::vector<double> X, Y;
    for (int i = -5; i <= 5; ++i) {
        X.push_back(i);
        Y.push_back(1.0 + 0.5 * i);
    }
    Y.front() -= 10.0;
    Y.back() += 10.0;
    std::vector<double> residu(X.size());
    for (long TuHu : {1L, 2L}) {
        const auto fits = reweightedFits(X, Y, TuHu, 3);
        ASSERT_LT(std::fabs(fits[1].b0 - fits[0].b0), 1e-9);
        ASSERT_GT(std::fabs(fits[2].b1 - fits[1].b1), 1e-3);
        double beta[2];
        const double sigma = TuHuLReg2(X.data(), Y.data(), beta, 11, residu.data(), 1e-9, TuHu);
        EXPECT_EQ(beta[0], fits[1].b0) << TuHu;
        EXPECT_EQ(beta[1], fits[1].b1) << TuHu;
        EXPECT_EQ(sigma, fits[1].sigma) << TuHu;
    }
}

TEST(TuHuLReg2, TenThousandFitsWithoutATolerance) {
    // These data end in a cycle in the last bits, so the line of the 10000th
    // fit differs from the fits just before and after it.
    std::vector<double> X, Y;
    for (int i = 0; i < 12; ++i) {
        X.push_back(i);
        Y.push_back(0.5 * i + (i * 3 % 11) / 4.0);
    }
    std::vector<double> residu(X.size());
    for (long TuHu : {1L, 2L}) {
        const auto fits = reweightedFits(X, Y, TuHu, 10001);
        const Fit& last = fits[9999];
        for (const Fit& other : {fits[9998], fits[10000]})
            ASSERT_TRUE(other.b0 != last.b0 || other.b1 != last.b1) << TuHu;
        for (double eps : {0.0, -1.0}) {
            double beta[2];
            const double sigma =
                TuHuLReg2(X.data(), Y.data(), beta, 12, residu.data(), eps, TuHu);
            EXPECT_EQ(beta[0], last.b0) << TuHu;
            EXPECT_EQ(beta[1], last.b1) << TuHu;
            EXPECT_EQ(sigma, last.sigma) << TuHu;
        }
    }
}

TEST(TuHuLReg2, FailedFitIsPassedOn) {
    const double X[] = {2, 2, 2};
    const double Y[] = {1, 2, 3};
    double beta[2] = {5, 5};
    double residu[3] = {7, 7, 7};
    EXPECT_EQ(TuHuLReg2(X, Y, beta, 3, residu, 1e-9, 1), 1e33);
    EXPECT_EQ(beta[0], 0.0);
    EXPECT_EQ(beta[1], 0.0);
    EXPECT_EQ(residu[0], 7.0);
}

TEST(LinRegCountX, PositionOnValue) {
    double X[10];
    for (int i = 0; i < 10; ++i) X[i] = i / 2.0;
    double slope = 0, C = 0;
    EXPECT_EQ(LinRegCountX(X, &slope, &C, 10, 0), 0.0);
    EXPECT_EQ(slope, 2.0);
    EXPECT_EQ(C, 0.0);

    // Leaving out the first entries: garbage there must not matter.
    X[0] = 100;
    X[1] = -100;
    EXPECT_NEAR(LinRegCountX(X, &slope, &C, 10, 2), 0.0, 1e-14);
    EXPECT_NEAR(slope, 2.0, 1e-14);
    EXPECT_NEAR(C, 0.0, 1e-13);
}

// Runs LinRegCount3med with its line on standard output captured.
double threeMed(const std::vector<double>& X, double& slope, double& C, long ignore,
                std::string* out = nullptr) {
    double rms = 0;
    const std::string printed = zelktest::printedBy([&] {
        rms = LinRegCount3med(X.data(), &slope, &C, static_cast<long>(X.size()), ignore);
    });
    if (out != nullptr) *out = printed;
    return rms;
}

TEST(LinRegCount3med, ExactLineForEveryGroupLayout) {
    // X[i] = 2i + 1, so position = 0.5 X - 0.5; NC = 10, 11, 12 and 3, with
    // and without left-out entries (which hold values far off the line).
    struct Case {
        long N, ignore;
    };
    for (const Case tc : {Case{10, 0}, Case{11, 0}, Case{12, 0}, Case{3, 0}, Case{13, 3},
                          Case{14, 3}}) {
        std::vector<double> X(static_cast<size_t>(tc.N));
        for (long i = 0; i < tc.N; ++i) X[i] = i < tc.ignore ? 1e6 : 2.0 * i + 1.0;
        double slope = 0, C = 0;
        std::string out;
        const double rms = threeMed(X, slope, C, tc.ignore, &out);
        EXPECT_NEAR(rms, 0.0, 1e-14) << tc.N;
        EXPECT_NEAR(slope, 0.5, 1e-15) << tc.N;
        EXPECT_NEAR(C, -0.5, 1e-14) << tc.N;
        EXPECT_EQ(out, "0.5  -0.5\n"); // the line's slope and constant, six digits
    }
}

TEST(LinRegCount3med, MedianPositionsOfTheOuterGroups) {
    // NC = 10: groups of 3, 4, 3 with median positions 1, 4.5, 8; NC = 11:
    // groups of 4, 3, 4 with 1.5, 5, 8.5 (all after the ignored entries).
    // On X[i] = i the slope is 1; lowering the first group's median value by 1
    // makes it (cmed3 - cmed1) / (cmed3 - cmed1 + 1), and moving an entry
    // that is no median leaves it 1. (The middle group only shifts the
    // intercept before the refit, which takes that shift back out.)
    struct Case {
        long NC, ignore;
        double cmed1, cmed3;
    };
    for (const Case tc : {Case{10, 0, 1, 8}, Case{11, 0, 1.5, 8.5}, Case{10, 2, 1, 8},
                          Case{11, 3, 1.5, 8.5}}) {
        std::vector<double> X(static_cast<size_t>(tc.NC + tc.ignore), -1e6);
        for (long i = tc.ignore; i < tc.NC + tc.ignore; ++i) X[i] = static_cast<double>(i);
        double slope = 0, C = 0;
        threeMed(X, slope, C, tc.ignore);
        EXPECT_DOUBLE_EQ(slope, 1.0);
        EXPECT_NEAR(C, 0.0, 1e-14);

        std::vector<double> Y = X;
        const long mid = tc.ignore + static_cast<long>(tc.cmed1);
        Y[mid] -= 1.0;
        if (tc.cmed1 != std::trunc(tc.cmed1)) Y[mid + 1] -= 1.0;
        threeMed(Y, slope, C, tc.ignore);
        EXPECT_DOUBLE_EQ(slope, (tc.cmed3 - tc.cmed1) / (tc.cmed3 - tc.cmed1 + 1.0)) << tc.NC;

        std::vector<double> Z = X;
        Z[tc.ignore] -= 5.0;
        threeMed(Z, slope, C, tc.ignore);
        EXPECT_DOUBLE_EQ(slope, 1.0) << tc.NC;
    }
}

TEST(LinRegCount3med, TooFewPositionsFail) {
    const double X[] = {1, 2, 3};
    for (long N : {0L, 1L, 2L}) {
        double slope = 9, C = 9;
        double rms = 0;
        EXPECT_EQ(zelktest::printedBy([&] { rms = LinRegCount3med(X, &slope, &C, N, 0); }), "");
        EXPECT_EQ(rms, 1e33);
        EXPECT_EQ(slope, 0.0);
        EXPECT_EQ(C, 0.0);
    }
    double slope = 9, C = 9;
    double rms = 0;
    zelktest::printedBy([&] { rms = LinRegCount3med(X, &slope, &C, 3, 1); });
    EXPECT_EQ(rms, 1e33);
}

TEST(Sagginess, SignOfTheSag) {
    double X[9];
    for (int i = 0; i < 9; ++i) X[i] = i;
    const double slope = 1, C = 0;
    EXPECT_EQ(Sagginess(X, &slope, &C, 9, 0), 0.0);

    // Middle third lowered in value: positions lie above the line there.
    double Y[9];
    for (int i = 0; i < 9; ++i) Y[i] = (i >= 3 && i < 6) ? i - 1.0 : i;
    EXPECT_EQ(Sagginess(Y, &slope, &C, 9, 0), 1.0);

    // With ignore = 3 the thirds are 3-4, 5-6, 7-8 (b1 = 5, b2 = 7).
    double Z[9];
    for (int i = 0; i < 9; ++i) Z[i] = i;
    Z[0] = 1000;
    Z[5] = 3; // residual 2 in the middle third
    EXPECT_EQ(Sagginess(Z, &slope, &C, 9, 3), 1.0);

    EXPECT_FALSE(std::isfinite(Sagginess(X, &slope, &C, 2, 0)));
}

} // namespace
