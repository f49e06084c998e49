// Sums shared by the metrics that treat rows as vectors.
#ifndef ZELK_METRICS_SUMS_H
#define ZELK_METRICS_SUMS_H

namespace zelk_metrics {

// Squared lengths of both rows and their scalar product, in index order.
struct ProductSums {
    double xx = 0.0;
    double yy = 0.0;
    double xy = 0.0;
};

inline ProductSums productSums(const double* x, const double* y, long n) {
    ProductSums s;
    for (long i = 0; i < n; ++i) {
        s.xx += x[i] * x[i];
        s.yy += y[i] * y[i];
        s.xy += y[i] * x[i];
    }
    return s;
}

} // namespace zelk_metrics

#endif // ZELK_METRICS_SUMS_H
