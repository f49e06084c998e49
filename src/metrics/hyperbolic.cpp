// Metrics of hyperbolic geometry. Both end in arccosh, whose -1 for an
// argument below 1 reaches the caller as a negative distance.
#include "zelkFu.h"

#include "metrics/sums.h"

#include <cmath>

double arccosh(double x) {
    if (x < 1.0) return -1.0;
    return std::log(x + std::sqrt(x * x - 1.0));
}

double Weierstrass(const double* x, const double* y, long Dimension) {
    const zelk::metrics::ProductSums s = zelk::metrics::productSums(x, y, Dimension);
    const double a = std::sqrt(s.xx + 1.0);
    const double b = std::sqrt(1.0 + s.yy);
    return arccosh(std::fabs(b * a - s.xy));
}

// Coordinates are halved and made non-negative, so signs do not count; a row
// outside the unit ball after scaling is measured with abs(p) or abs(q).
double CayleyKleinHilbert(const double* x, const double* y, long Dimension) {
    double xx = 0.0;
    double yy = 0.0;
    double xy = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double xi = std::fabs(x[i] * 0.5);
        const double yi = std::fabs(y[i] * 0.5);
        xx += xi * xi;
        yy += yi * yi;
        xy += xi * yi;
    }
    // Dimension squared, formed in double: the same value as the integer
    // product for any realistic Dimension, without the risk of overflow.
    const double coef = 1.0 / (static_cast<double>(Dimension) * static_cast<double>(Dimension));
    const double p = 1.0 - xx * coef;
    const double q = 1.0 - yy * coef;
    const double r = 1.0 - coef * xy;
    if (std::fabs(q * p) > 1e-10)
        return arccosh(std::fabs(r) / (std::sqrt(std::fabs(p)) * std::sqrt(std::fabs(q))));
    return 1.0;
}
