// The Mahalanobis metric: the second-moment matrix of the learning rows, its
// factor built by conjugating unit vectors, and the distance through a factor.
#include "zelkFu.h"

#include "metrics/scratch.h"
#include "metrics/second_moments.h"

#include <cmath>
#include <vector>

namespace zelk::metrics {

void addToSecondMoments(const double* rows, long dimension, long rowCount, long cls, double w,
                        double* m) {
    const long rowLen = dimension + 1;
    for (long r = 0; r < rowCount; ++r) {
        const double* row = rows + r * rowLen;
        // The class value is truncated without the 0.001 the classifier adds;
        // compared as a double so that no value needs a conversion to long.
        if (cls >= 0 && std::trunc(row[dimension]) != static_cast<double>(cls)) continue;
        for (long k = 0; k < dimension; ++k)
            for (long l = 0; l < dimension; ++l)
                m[k * dimension + l] = (row[k] * row[l]) * w + m[k * dimension + l];
    }
}

double secondMomentWeight(long cls, long rows, const long* count) {
    // The weight is the given count, not the number of rows actually taken.
    return (cls < 0) ? 1.0 / static_cast<double>(rows) : 1.0 / static_cast<double>(count[cls]);
}

} // namespace zelk::metrics

void CovarMatrix(const double* LearnArr, long Dimension, long LearnSamples, long Class,
                 double* CovMat, const long* Count) {
    const double w = zelk::metrics::secondMomentWeight(Class, LearnSamples, Count);
    const long block = (Class < 0) ? 0 : Class;
    double* m = CovMat + block * Dimension * Dimension;
    for (long k = 0; k < Dimension * Dimension; ++k) m[k] = 0.0;
    zelk::metrics::addToSecondMoments(LearnArr, Dimension, LearnSamples, Class, w, m);
}

namespace {

// The factor of last resort: the identity, which makes the metric Euclidean.
void identityFallback(double* z, double* d, long n) {
    for (long r = 0; r < n; ++r)
        for (long c = 0; c < n; ++c) z[r * n + c] = (r == c) ? 1.0 : 0.0;
    for (long i = 0; i < n; ++i) d[i] = 1.0;
}

} // namespace

// Columns of z are made mutually conjugate with respect to a (Gram-Schmidt in
// the inner product given by a), then scaled to unit length in it.
void ainvl(double* z, double* d, const double* a, long n, double tol) {
    if (n <= 0) return;
    std::vector<double> dd(static_cast<std::size_t>(n));

    identityFallback(z, d, n);

    double pp = 0.0;
    for (long i = 0; i < n; ++i) {
        for (long k = 0; k < i; ++k) {
            double pj = 0.0;
            pp = 0.0;
            for (long j = 0; j < n; ++j) {
                pj += a[i * n + j] * z[j * n + k];
                pp += z[j * n + k] * a[k * n + j];
            }
            if (std::fabs(pp) < 1e-30) {
                identityFallback(z, d, n);
                return;
            }
            const double xinvpp = 1.0 / pp;
            for (long l = 0; l < n; ++l)
                z[l * n + i] = z[l * n + i] - (z[l * n + k] * xinvpp) * pj;
            // Cleared on the unscaled entries, after every k.
            for (long l = 0; l < n; ++l)
                if (std::fabs(z[l * n + i]) < tol) z[l * n + i] = 0.0;
        }
        pp = 0.0;
        for (long k = 0; k < n; ++k) pp += a[i * n + k] * z[k * n + i];
        d[i * n + i] = pp;
        // A negative pivot (rounding on nearly dependent inputs) has no real
        // scale factor: such a matrix gets the identity, like a vanishing one.
        if (pp < 0.0) {
            identityFallback(z, d, n);
            return;
        }
        dd[static_cast<std::size_t>(i)] = std::sqrt(1.0 / pp);
    }

    for (long s = 0; s < n; ++s)
        for (long m = 0; m < n; ++m) z[s * n + m] = z[s * n + m] * dd[static_cast<std::size_t>(m)];

    if (std::fabs(pp) < 1e-30) identityFallback(z, d, n);
}

// The length of z * (u - v), taking the rows of z.
double mahala(const double* u, const double* v, const double* z, long n) {
    if (n <= 0) return 0.0;
    zelk::metrics::ScratchDoubles<256> scratch(n);
    double* dd = scratch.data();
    for (long j = 0; j < n; ++j) dd[j] = u[j] - v[j];

    // Each transformed entry is squared into the sum as soon as it is
    // formed: the same order of operations as storing them first. Four rows
    // of z are taken at once, each entry still summed over j in order, so
    // the four sums run side by side instead of one after the other.
    double sum = 0.0;
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        const double* z0 = z + i * n;
        const double* z1 = z0 + n;
        const double* z2 = z1 + n;
        const double* z3 = z2 + n;
        double l0 = 0.0, l1 = 0.0, l2 = 0.0, l3 = 0.0;
        for (long j = 0; j < n; ++j) {
            l0 += z0[j] * dd[j];
            l1 += z1[j] * dd[j];
            l2 += z2[j] * dd[j];
            l3 += z3[j] * dd[j];
        }
        sum += l0 * l0;
        sum += l1 * l1;
        sum += l2 * l2;
        sum += l3 * l3;
    }
    for (; i < n; ++i) {
        const double* zr = z + i * n;
        double ls = 0.0;
        for (long j = 0; j < n; ++j) ls += zr[j] * dd[j];
        sum += ls * ls;
    }
    return std::sqrt(sum);
}

// Reads the factor block in place instead of copying it first: the values,
// and so the result, are the same, without an allocation per pair of rows.
double MahalanobisDist(const double* x, const double* y, const double* ZCovMat,
                       long Dimension, long Class) {
    const long block = (Class < 0) ? 0 : Class;
    return mahala(x, y, ZCovMat + block * Dimension * Dimension, Dimension);
}
