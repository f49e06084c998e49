// Goodness-of-fit statistics: Kolmogorov-Smirnov, Cramer-von Mises and
// Anderson-Darling statistics with their probabilities, and the linear table
// interpolation they use. Pure functions: no state, no allocation, no output.
#include "zelkFu.h"

#include "metrics/guarded_power.h"

#include <cmath>
#include <limits>

using zelk::metrics::guardedPower;

namespace {

// Linear interpolation in the interval i .. i + 1 that holds x, trying the
// intervals first .. last - 1 in turn. Returns false when none holds x.
bool interpolateFrom(double x, const double* xrow, const double* yrow, long first, long last,
                     double& y) {
    for (long i = first; i < last; ++i) {
        const double xd = xrow[i], xh = xrow[i + 1];
        const double yd = yrow[i], yh = yrow[i + 1];
        if (x == xd && xd == xh) { // a repeated abscissa
            y = (yd + yh) * 0.5;
            return true;
        }
        if (xd <= x && x < xh) {
            y = (x - xd) * (yh - yd) / (xh - xd) + yd;
            return true;
        }
    }
    return false;
}

// Position of a within the reference interval i (ff[i] <= a < ff[i + 1]) as a
// plotting position of a reference sample of m values. The fraction is added
// to i first and 1 after it: adding i + 1 at once can differ in the last bit.
double referencePosition(double a, const double* ff, long i, long m) {
    return ((a - ff[i]) / (ff[i + 1] - ff[i]) + static_cast<double>(i) + 1.0) /
           static_cast<double>(m + 1);
}

double samplePosition(long k, long n) {
    return static_cast<double>(k) / static_cast<double>(n + 1);
}

} // namespace

double interpolFast(double x, const double* xrow, const double* yrow, long rows, long from,
                    long /*interpolType: the interpolation is always linear*/) {
    // An empty table has no ordinate to give.
    if (rows < 1) return std::numeric_limits<double>::quiet_NaN();
    if (from > rows || from < 1) from = 0;

    if (x <= xrow[0]) return yrow[0];
    if (x >= xrow[rows - 1]) return yrow[rows - 1];

    double y = 0.0;
    if (interpolateFrom(x, xrow, yrow, from, rows - 1, y)) return y;
    // `from` is only where the search starts. When no interval from there on
    // holds x, the intervals before it are searched as well, so a starting
    // index past the interval of x still gives the interpolated value. Between
    // the first and last abscissa some interval always holds x, unless x or a
    // table value is not a number: then the answer is NaN.
    if (interpolateFrom(x, xrow, yrow, 0, from < rows - 1 ? from : rows - 1, y)) return y;
    return std::numeric_limits<double>::quiet_NaN();
}

double KSdif(long n, long m, const double* fx, const double* ff) {
    double z = 0.0;
    for (long i = 0; i <= n - 2; ++i) {
        // Of a run of sample values closer than 0.0001 only the last counts.
        if (!(std::fabs(fx[i] - fx[i + 1]) > 0.0001)) continue;
        const double a = fx[i];
        for (long j = 0; j <= m - 2; ++j) {
            const double b = ff[j], c = ff[j + 1];
            if (!(std::fabs(b - c) > 0.0001)) continue; // too narrow a reference interval
            if (b > a) break;
            if (b <= a && a < c) {
                const double d = std::fabs(samplePosition(i + 1, n) - referencePosition(a, ff, j, m));
                if (d > z) z = d;
            }
        }
    }
    return z;
}

double KScrit(long n, double ksdif) {
    const double en = std::sqrt(static_cast<double>(n));
    return (0.12 + en + 0.11 / en) * ksdif;
}

double KSprob(double alam) {
    const double eps1 = 0.001;
    const double eps2 = 1e-8;
    const double a2 = -2.0 * alam * alam;
    double fac = 2.0, sum = 0.0, termbf = 0.0;
    for (long j = 1; j <= 100; ++j) {
        const double term = fac * std::exp(a2 * static_cast<double>(j) * static_cast<double>(j));
        sum += term;
        if (std::fabs(term) <= eps1 * termbf || std::fabs(term) <= eps2 * sum) return sum;
        fac = -fac;
        termbf = std::fabs(term);
    }
    return 1.0; // the series did not settle
}

double CvMcrit(long n, long m, const double* fx, const double* ff) {
    const double dn = static_cast<double>(n);
    double sum = 1.0 / (12.0 * dn);
    double z = 0.0; // a point that no interval holds keeps the previous difference
    for (long j = 0; j < n; ++j) {
        const double a = fx[j];
        for (long i = 0; i <= m - 2; ++i) {
            if (ff[i] <= a && a < ff[i + 1]) {
                z = std::fabs(samplePosition(j + 1, n) - referencePosition(a, ff, i, m));
                break;
            }
        }
        sum += z * z;
    }
    return sum / dn;
}

double CvMprob(double tkn) {
    return 1.0 - guardedPower(-1.094 * tkn + 0.989, 10.0);
}

double CvMprob50(double CSvM, long /*count: not used*/) {
    static const double statistic[18] = {0.0,     0.02512,  0.03068, 0.0369,  0.04636, 0.05462,
                                         0.06258, 0.07062,  0.11924, 0.20958, 0.24132, 0.28396,
                                         0.346822, 0.45986, 0.57754, 0.73728, 1.14507, 2.0};
    static const double probability[18] = {0.0,  0.01, 0.025, 0.05, 0.1,   0.15,
                                           0.2,  0.25, 0.5,   0.75, 0.8,   0.85,
                                           0.9,  0.95, 0.975, 0.99, 0.999, 1.0};
    return interpolFast(CSvM, statistic, probability, 18, 0, 2);
}

double ADGcrit(long n, const double* x, const double* ff0) {
    double a2 = 0.0;
    for (long i = 0; i < n; ++i) {
        const double d = x[i] - ff0[i];
        a2 += d * d / ((1.0 - ff0[i]) * ff0[i]);
    }
    const double dn = static_cast<double>(n);
    return (4.0 / dn + 1.0 - 25.0 / (dn * dn)) * a2;
}

double ADGprob(double tkn) {
    double t = tkn;
    if (t > 13.0) t = 13.0;
    // Where two pieces meet (0.2, 0.34, 0.6) the piece below the meeting
    // point is used: each piece is taken as closed at its upper end.
    const double t2 = t * t;
    double p;
    if (t > 0.6)
        p = std::exp(-5.709 * t + 1.2937 + 0.0186 * t2);
    else if (t > 0.34)
        p = std::exp(-4.279 * t + 0.9177 - 1.38 * t2);
    else if (t > 0.2)
        p = 1.0 - std::exp(42.796 * t - 8.318 - 59.938 * t2);
    else
        p = 1.0 - std::exp(101.14 * t - 13.436 - 223.73 * t2);
    if (p > 1.0) return 1.0;
    return p < 0.0 ? 0.0 : p;
}

double ADGprobM(double tkn) {
    const double p = 0.09 * guardedPower(tkn + 0.35, 6.3);
    return p > 1.0 ? 1.0 : p;
}
