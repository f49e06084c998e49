// Which computation a metric code selects, for callers that take a faster
// road to the same result.
#ifndef ZELK_METRICS_METRIC_CODES_H
#define ZELK_METRICS_METRIC_CODES_H

namespace zelk_metrics {

// True when distance() with this code is the Euclidean distance through the
// guarded power: Na(sum of Na(x_i - y_i, 2), 0.5). That is the Lp exponent 2
// and every code that names no metric of the table (the default). For these
// codes distance() reads neither the factor matrices nor the class.
bool selectsEuclidean(double Metrics);

// True when the code names a metric: an Lp exponent (above 0) or a code of
// the table; false for the codes that fall back to the Euclidean default.
bool namesMetric(double Metrics);

} // namespace zelk_metrics

#endif // ZELK_METRICS_METRIC_CODES_H
