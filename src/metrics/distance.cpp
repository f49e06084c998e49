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

// A metric of the code table, in one form for all of them.
using TableMetric = double (*)(const double* x, const double* y, const double* ZCovMat,
                               long Dimension, long Class);

template <double (*F)(const double*, const double*, long)>
double plain(const double* x, const double* y, const double*, long Dimension, long) {
    return F(x, y, Dimension);
}

double wholeSetMahalanobis(const double* x, const double* y, const double* ZCovMat,
                           long Dimension, long) {
    return MahalanobisDist(x, y, ZCovMat, Dimension, -1);
}

double classMahalanobis(const double* x, const double* y, const double* ZCovMat,
                        long Dimension, long Class) {
    return MahalanobisDist(x, y, ZCovMat, Dimension, Class);
}

// The metric of a code that is not an Lp exponent; nullptr for the default.
TableMetric tableMetric(double Metrics) {
    // Below -100 (and for a NaN) no code of the table can match, and the
    // conversion to long would not be defined for every such value, so the
    // default is taken at once.
    const double code = zelk::support::metricCode(Metrics);
    if (!(code > -100.0)) return nullptr;

    switch (static_cast<long>(code)) {
    case -1: return wholeSetMahalanobis;
    case -2: return classMahalanobis;
    case -3: return plain<Orloci>;
    case -4: return plain<Angular>;
    case -5: return plain<Clark>;
    case -6: return plain<Lorentz>;
    case -7: return plain<Canberra>;
    case -8: return plain<BrayCurtis>;
    case -9: return plain<Intersection>;
    case -10: return plain<CayleyKleinHilbert>;
    case -11: return plain<Weierstrass>;
    case -12: return plain<Hassanat>;
    case -15: return plain<Ha2>;
    case -16: return plain<Haha>;
    case -17: return plain<Ha22>;
    case -21: return plain<PearsonDist>;
    case -22: return plain<JacknifeDist>;
    case -23: return plain<GoodmanKruskalDist>;
    case -24: return plain<KendallDist>;
    case -25: return plain<SpearmanDist>;
    default: return nullptr;
    }
}

} // namespace

double distance(const double* x, const double* y, const double* ZCovMat, long Dimension,
                double Metrics, long Class) {
    if (Metrics > 0.0) return lp(x, y, Dimension, Metrics);
    const TableMetric metric = tableMetric(Metrics);
    if (metric == nullptr) return euclidean(x, y, Dimension);
    return metric(x, y, ZCovMat, Dimension, Class);
}

namespace zelk_metrics {

bool selectsEuclidean(double Metrics) {
    if (Metrics > 0.0) return Metrics == 2.0;
    return tableMetric(Metrics) == nullptr;
}

bool namesMetric(double Metrics) { return Metrics > 0.0 || tableMetric(Metrics) != nullptr; }

} // namespace zelk_metrics
