// Sums shared by the metrics that treat rows as vectors, in pieces: what
// depends on one row only can be computed once per row by a caller that
// measures one row against many (the ranking of the classifier), and the
// metric functions are built from the very same pieces, so both give the
// same bits. Every sum is one accumulator added to in index order; summing
// several quantities in one loop or in one loop each gives the same values.
#ifndef ZELK_METRICS_SUMS_H
#define ZELK_METRICS_SUMS_H

#include <cmath>

namespace zelk::metrics {

// The squared length of a row.
inline double squares(const double* x, long n) {
    double s = 0.0;
    for (long i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

// The scalar product of two rows.
inline double products(const double* x, const double* y, long n) {
    double s = 0.0;
    for (long i = 0; i < n; ++i) s += y[i] * x[i];
    return s;
}

// Squared lengths of both rows and their scalar product.
struct ProductSums {
    double xx = 0.0;
    double yy = 0.0;
    double xy = 0.0;
};

inline ProductSums productSums(const double* x, const double* y, long n) {
    ProductSums s;
    s.xx = squares(x, n);
    s.yy = squares(y, n);
    s.xy = products(x, y, n);
    return s;
}

// The cosine of the angle between two rows from their scalar product and
// the roots of their squared lengths; no guard.
inline double cosineOf(double xy, double rootXX, double rootYY) {
    return xy / (rootXX * rootYY);
}

// The mean of a row's elements other than `skip` (-1 keeps all).
inline double meanOf(const double* x, long n, long skip) {
    double s = 0.0;
    long m = 0;
    for (long i = 0; i < n; ++i) {
        if (i == skip) continue;
        s += x[i];
        ++m;
    }
    return s / static_cast<double>(m);
}

// The sum of squared deviations of a row's elements other than `skip` from
// `mean`.
inline double squaresAbout(const double* x, long n, long skip, double mean) {
    double s = 0.0;
    for (long i = 0; i < n; ++i) {
        if (i == skip) continue;
        const double d = x[i] - mean;
        s += d * d;
    }
    return s;
}

// The sum of products of the deviations of two rows from their means, over
// the elements other than `skip`.
inline double productsAbout(const double* x, double xMean, const double* y, double yMean, long n,
                            long skip) {
    double s = 0.0;
    for (long i = 0; i < n; ++i) {
        if (i == skip) continue;
        const double dx = x[i] - xMean;
        const double dy = y[i] - yMean;
        s += dx * dy;
    }
    return s;
}

// The product-moment correlation from the sums of products (cit) and of
// squares (jm1, jm2) of the deviations; no guard.
inline double correlationOf(double cit, double jm1, double jm2) {
    return cit / (std::sqrt(jm1) * std::sqrt(jm2));
}

// The same with the guard of the Pearson metric: 5 (outside the range of a
// correlation) marks a correlation that is not defined.
inline double guardedCorrelationOf(double cit, double jm1, double jm2) {
    if (jm1 * jm2 > 1e-10) return correlationOf(cit, jm1, jm2);
    return 5.0;
}

} // namespace zelk::metrics

#endif // ZELK_METRICS_SUMS_H
