// The dispatcher: the metric code selects the Lp metric (codes above 0), one
// of the special metrics by its integer code, or the Euclidean default.
#include "zelkFu.h"

#include "metrics/metric_codes.h"
#include "support/codes.h"

#include <cmath>

namespace {

// Lp distance through the guarded power, for every coordinate and the root.
double lp(const double* x, const double* y, long Dimension, double p) {
    double s = 0.0;
    for (long i = 0; i < Dimension; ++i) s += Na(std::fabs(x[i] - y[i]), p);
    return Na(s, 1.0 / p);
}

// The default for every code that names nothing: Euclidean, the same
// computation as Metrics = 2 (Na(d, 2) and Na(s, 1/2) take the same steps
// as Na(|d|, 2) and Na(s, 0.5)).
double euclidean(const double* x, const double* y, long Dimension) {
    return lp(x, y, Dimension, 2.0);
}

// The metric of a table code other than the two Mahalanobis codes; nullptr
// for every code the table does not hold.
zelk::metrics::RowMetric rowMetricOf(long code) {
    switch (code) {
    case -3: return Orloci;
    case -4: return Angular;
    case -5: return Clark;
    case -6: return Lorentz;
    case -7: return Canberra;
    case -8: return BrayCurtis;
    case -9: return Intersection;
    case -10: return CayleyKleinHilbert;
    case -11: return Weierstrass;
    case -12: return Hassanat;
    case -15: return Ha2;
    case -16: return Haha;
    case -17: return Ha22;
    case -21: return PearsonDist;
    case -22: return JacknifeDist;
    case -23: return GoodmanKruskalDist;
    case -24: return KendallDist;
    case -25: return SpearmanDist;
    default: return nullptr;
    }
}

// The table code of a code that is not an Lp exponent: -1 .. -25 for a
// metric of the table, 0 for the default.
long tableCode(double Metrics) {
    // Below -100 (and for a NaN) no code of the table can match, and the
    // conversion to long would not be defined for every such value, so the
    // default is taken at once.
    const double shifted = zelk::support::metricCode(Metrics);
    if (!(shifted > -100.0)) return 0;
    const long code = static_cast<long>(shifted);
    if (code == -1 || code == -2 || rowMetricOf(code) != nullptr) return code;
    return 0;
}

} // namespace

double distance(const double* x, const double* y, const double* ZCovMat, long Dimension,
                double Metrics, long Class) {
    if (Metrics > 0.0) return lp(x, y, Dimension, Metrics);
    const long code = tableCode(Metrics);
    if (code == 0) return euclidean(x, y, Dimension);
    if (code == -1) return MahalanobisDist(x, y, ZCovMat, Dimension, -1);
    if (code == -2) return MahalanobisDist(x, y, ZCovMat, Dimension, Class);
    return rowMetricOf(code)(x, y, Dimension);
}

namespace zelk::metrics {

bool selectsEuclidean(double Metrics) {
    if (Metrics > 0.0) return Metrics == 2.0;
    return tableCode(Metrics) == 0;
}

long selectedTableCode(double Metrics) { return Metrics > 0.0 ? 0 : tableCode(Metrics); }

RowMetric selectedRowMetric(double Metrics) {
    return Metrics > 0.0 ? nullptr : rowMetricOf(tableCode(Metrics));
}

bool namesMetric(double Metrics) { return Metrics > 0.0 || tableCode(Metrics) != 0; }

} // namespace zelk::metrics
