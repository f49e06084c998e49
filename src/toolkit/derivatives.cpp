// First and second derivatives of a sampled curve y(x) at one position.
// Positions whose stencil would leave the arrays give 0.
#include "zelkFu.h"

#include <cmath>

namespace {

// The seven-point smoothing difference of v[-3] .. v[3] (v points at the
// centre) over the step x[i+1] - x[i-1]; 0 when the numerator is huge or the
// step vanishes.
double sevenPoint(const double* v, double xPrev, double xNext) {
    const double a = 39.0 * (v[1] - v[-1]) + 12.0 * (v[2] - v[-2]) - 5.0 * (v[3] - v[-3]);
    if (std::fabs(a) > 1e33) return 0.0;
    const double b = 48.0 * (xNext - xPrev);
    if (std::fabs(b) < 1e-33) return 0.0;
    return a / b;
}

} // namespace

double der3(const double* x, const double* y, long i, long samples) {
    if (i < 1 || i >= samples - 2) return 0.0;
    return (y[i + 1] - y[i - 1]) / (x[i + 1] - x[i - 1]);
}

double der7h(const double* x, const double* y, long i, long samples) {
    if (i < 3 || i > samples - 4) return 0.0;
    return sevenPoint(y + i, x[i - 1], x[i + 1]);
}

double dder5(const double* x, const double* y, long i, long samples) {
    // The range test alone would let i = samples-3 and samples-2 through,
    // where der3 at i+1 is already out of its range and gives 0; a difference
    // built on that 0 means nothing, so these positions give 0 as well.
    if (i < 2 || i > samples - 4) return 0.0;
    const double dPrev = der3(x, y, i - 1, samples);
    const double dNext = der3(x, y, i + 1, samples);
    return (dNext - dPrev) / (x[i + 1] - x[i - 1]);
}

double dder13h(const double* x, const double* y, long i, long samples) {
    // As in dder5: at i = samples-6 the outermost first derivative lies
    // outside der7h's range, so that position gives 0 too.
    if (i < 6 || i > samples - 7) return 0.0;
    double D[7];
    for (long k = -3; k <= 3; ++k) D[k + 3] = der7h(x, y, i + k, samples);
    return sevenPoint(D + 3, x[i - 1], x[i + 1]);
}
