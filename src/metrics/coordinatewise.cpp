// Metrics built from one term per input: each term compares the two rows'
// values of one input, and the terms are summed or averaged in index order.
#include "zelkFu.h"

#include <algorithm>
#include <cmath>

double Canberra(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double den = std::fabs(x[i]) + std::fabs(y[i]);
        if (den > 1e-10) sum += std::fabs(x[i] - y[i]) / den;
    }
    return sum;
}

// Divides by the signed sum of both rows: on normalized rows this can be zero
// or negative, and the caller sees the result as it comes.
double BrayCurtis(const double* x, const double* y, long Dimension) {
    double num = 0.0;
    double den = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        num += std::fabs(x[i] - y[i]);
        den += y[i] + x[i];
    }
    return num / den;
}

double Intersection(const double* x, const double* y, long Dimension) {
    double mins = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double ax = std::fabs(x[i]);
        const double ay = std::fabs(y[i]);
        mins += std::min(ax, ay);
        sx += ax;
        sy += ay;
    }
    const double r = (sy > sx) ? sx : sy;
    if (std::fabs(r) > 1e-10) return 1.0 - mins / r;
    return 1.0;
}

double Hassanat(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double mn = std::min(x[i], y[i]);
        const double mx = std::max(x[i], y[i]);
        if (mn >= 0.0)
            sum += 1.0 - (mn + 1.0) / (mx + 1.0);
        else
            sum += 1.0 - 1.0 / ((mx + 1.0) + std::fabs(mn));
    }
    return sum / static_cast<double>(Dimension);
}

double Ha2(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) sum += 1.0 - 1.0 / (std::fabs(x[i] - y[i]) + 1.0);
    return sum / static_cast<double>(Dimension);
}

// The cubic term turns negative for differences above about 2.55, so large
// differences can make the whole distance negative.
double Ha22(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double a = std::fabs(x[i] - y[i]);
        sum += 2.677 * a + (0.319 * a) * a + ((-0.538 * a) * a) * a;
    }
    return sum / static_cast<double>(Dimension) + Ha2(x, y, Dimension);
}

// The divisor is Dimension even when inputs that are zero in both rows were
// skipped.
double Clark(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) {
        const double den = std::fabs(x[i]) + std::fabs(y[i]);
        if (den != 0.0) {
            const double t = (x[i] - y[i]) / den;
            sum += t * t;
        }
    }
    return std::sqrt(sum / static_cast<double>(Dimension));
}

double Lorentz(const double* x, const double* y, long Dimension) {
    double sum = 0.0;
    for (long i = 0; i < Dimension; ++i) sum += std::log(1.0 + std::fabs(x[i] - y[i]));
    return sum;
}

// Geometric-mean style product of the differences: input 0 never counts, and
// the root is the Dimension-th whatever the number of terms taken.
double Haha(const double* x, const double* y, long Dimension) {
    if (Dimension <= 1) return 0.0;
    double sum = 0.0;
    bool taken = false;
    for (long i = 1; i < Dimension; ++i) {
        const double a = std::fabs(x[i] - y[i]);
        if (a > 1e-10) {
            sum += std::log(a);
            taken = true;
        }
    }
    return taken ? std::exp(sum / static_cast<double>(Dimension)) : 0.0;
}
