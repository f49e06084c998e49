// Straight-line fits: Y on X (ordinary, weighted and robust by iterated
// reweighting), and the position on the value over one array (least squares,
// resistant three-group line, and the sag of the data against such a line).
#include "zelkFu.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kHuberC = 1.345;
constexpr double kTukeyC = 4.685;
constexpr double kFailed = 1e33;
constexpr long kMaxReweightings = 10000;

// The position fits leave out the first `ignore` entries; a negative count
// would reach before the array, so it leaves nothing out.
long firstPosition(long ignore) { return ignore < 0 ? 0 : ignore; }

// Root mean square of the residuals i - (X[i] * slope + C) over from .. N-1,
// divided by NC.
double positionRms(const double* X, double slope, double C, long from, long N, long NC) {
    double sum2 = 0.0;
    for (long i = from; i < N; ++i) {
        const double r = static_cast<double>(i) - (X[i] * slope + C);
        sum2 += r * r;
    }
    return std::sqrt(sum2 / static_cast<double>(NC));
}

// The middle of the group X[s] .. X[s+d-1] (d >= 1): its position
// s + (d - 1) / 2 and the value there (the two middle values averaged when d
// is even).
void groupMedian(const double* X, long s, long d, double& cmed, double& xmed) {
    cmed = static_cast<double>(s) + static_cast<double>(d - 1) / 2.0;
    if (std::fmod(static_cast<double>(d), 2.0) == 1.0) {
        xmed = X[static_cast<long>(std::trunc(cmed + 0.01))];
    } else {
        const long k = static_cast<long>(std::trunc(cmed));
        xmed = (X[k] + X[k + 1]) * 0.5;
    }
}

// The weighted least-squares line; when N <= 0 or the weighted system is
// singular it answers false with the line (0, 0), leaving residu and rms
// alone. The rms residual is unweighted.
bool weightedFit(const double* X, const double* Y, const double* W, double* beta, long N,
                 double* residu, double& rms) {
    beta[0] = 0.0;
    beta[1] = 0.0;
    if (N <= 0) return false;
    double sw = 0.0, swx = 0.0, swx2 = 0.0, swy = 0.0, swxy = 0.0;
    for (long i = 0; i < N; ++i) {
        const double w = W[i], x = X[i], y = Y[i];
        sw += w;
        swx += w * x;
        swx2 += w * x * x;
        swy += w * y;
        swxy += w * x * y;
    }
    const double determ = sw * swx2 - swx * swx;
    if (std::fabs(determ) < 1e-100) return false;
    beta[0] = (swx2 * swy - swx * swxy) / determ;
    beta[1] = (sw * swxy - swx * swy) / determ;
    double sum2 = 0.0;
    for (long i = 0; i < N; ++i) {
        residu[i] = Y[i] - (beta[1] * X[i] + beta[0]);
        sum2 += residu[i] * residu[i];
    }
    rms = std::sqrt(sum2 / static_cast<double>(N));
    return true;
}

} // namespace

double HuPsi(double x) {
    if (x > kHuberC) return kHuberC;
    if (x < -kHuberC) return -kHuberC;
    return x;
}

double TuPsi(double x) {
    // The negated test also sends NaN to 0.
    if (!(std::fabs(x) <= kTukeyC)) return 0.0;
    const double rc = x / kTukeyC;
    const double t = 1.0 - rc * rc;
    return x * (t * t);
}

double LinRegXY(const double* X, const double* Y, double* slope, double* C, long N,
                double* residu) {
    double sx = 0.0, sx2 = 0.0, sy = 0.0, sxy = 0.0;
    for (long i = 0; i < N; ++i) {
        sx += X[i];
        sx2 += X[i] * X[i];
        sy += Y[i];
        sxy += X[i] * Y[i];
    }
    const double n = static_cast<double>(N);
    const double D = n * sx2 - sx * sx;
    *slope = (n * sxy - sx * sy) / D;
    *C = (sy * sx2 - sx * sxy) / D;

    double sum2 = 0.0;
    for (long i = 0; i < N; ++i) {
        residu[i] = Y[i] - (*slope * X[i] + *C);
        sum2 += residu[i] * residu[i];
    }
    return std::sqrt(sum2 / n);
}

double WLReg2(const double* X, const double* Y, const double* W, double* beta, long N,
              double* residu) {
    double rms = kFailed;
    weightedFit(X, Y, W, beta, N, residu, rms);
    return rms;
}

double TuHuLReg2(const double* X, const double* Y, double* beta, long N, double* residu,
                 double eps, long TuHu) {
    std::vector<double> W(N > 0 ? static_cast<size_t>(N) : 0, 1.0);
    beta[0] = kFailed;
    double betaold = kFailed;
    double sigma = kFailed;
    bool residualsWritten = false;

    for (long pass = 1;; ++pass) {
        sigma = kFailed;
        if (weightedFit(X, Y, W.data(), beta, N, residu, sigma)) residualsWritten = true;
        if (eps > std::fabs(beta[0] - betaold) || (TuHu != 1 && TuHu != 2)) break;
        // Until one fit has succeeded, residu holds nothing of this call to
        // reweight from: the failed fit is the answer.
        if (!residualsWritten) break;

        for (long i = 0; i < N; ++i) {
            if (residu[i] == 0.0) {
                W[i] = 1.0;
                continue;
            }
            const double u = residu[i] / sigma;
            W[i] = (TuHu == 1 ? HuPsi(u) : TuPsi(u)) / u;
        }
        if (pass >= kMaxReweightings) break;
        betaold = beta[0];
    }
    return sigma;
}

double LinRegCountX(const double* X, double* slope, double* C, long N, long ignore) {
    const long from = firstPosition(ignore);
    const long NC = N - from;
    double sx = 0.0, sx2 = 0.0, si = 0.0, sxi = 0.0;
    for (long i = from; i < N; ++i) {
        const double x = X[i];
        const double di = static_cast<double>(i);
        sx += x;
        sx2 += x * x;
        si += di;
        sxi += x * di;
    }
    const double nc = static_cast<double>(NC);
    const double D = nc * sx2 - sx * sx;
    *slope = (nc * sxi - sx * si) / D;
    *C = (sx2 * si - sx * sxi) / D;
    return positionRms(X, *slope, *C, from, N, NC);
}

double LinRegCount3med(const double* X, double* slope, double* C, long N, long ignore) {
    const long from = firstPosition(ignore);
    const long NC = N - from;
    // Every group needs one entry at least: with fewer than three positions
    // the line cannot be drawn, and the fit fails like the weighted one does
    // (line 0, result 1e33, nothing printed).
    if (NC < 3) {
        *slope = 0.0;
        *C = 0.0;
        return kFailed;
    }

    const double zb = std::fmod(static_cast<double>(NC), 3.0);
    const long dil = NC / 3;
    long dil1 = dil, dil2 = dil, dil3 = dil;
    if (zb == 1.0) {
        dil2 = dil + 1;
    } else if (zb == 2.0) {
        dil1 = dil + 1;
        dil3 = dil + 1;
    }

    double cmed1, cmed2, cmed3, x1, x2, x3;
    groupMedian(X, from, dil1, cmed1, x1);
    groupMedian(X, from + dil1, dil2, cmed2, x2);
    groupMedian(X, from + dil1 + dil2, dil3, cmed3, x3);

    *slope = (cmed3 - cmed1) / (x3 - x1);
    *C = (cmed1 + cmed2 + cmed3 - *slope * (x1 + x2 + x3)) / 3.0;

    // Refit the intercept so that the residuals sum to zero.
    double sumresidu = 0.0;
    for (long i = from; i < N; ++i) sumresidu += static_cast<double>(i) - (X[i] * *slope + *C);
    *C = *C + sumresidu / static_cast<double>(NC);

    std::printf("%lg  %lg\n", *slope, *C);
    return positionRms(X, *slope, *C, from, N, NC);
}

double Sagginess(const double* X, const double* slope, const double* C, long N,
                 long ignore) {
    const long from = firstPosition(ignore);
    const long b1 = (N + 2 * from) / 3;
    const long b2 = (2 * N + from) / 3;
    double a = 0.0, b = 0.0, c = 0.0;
    long ca = 0, cb = 0, cc = 0;
    for (long i = from; i < N; ++i) {
        const double ri = static_cast<double>(i) - (X[i] * *slope + *C);
        if (i < b1) {
            a += ri;
            ++ca;
        } else if (i < b2) {
            b += ri;
            ++cb;
        } else {
            c += ri;
            ++cc;
        }
    }
    const double prohnuti =
        b / static_cast<double>(cb) -
        0.5 * (a / static_cast<double>(ca) + c / static_cast<double>(cc));
    return prohnuti;
}
