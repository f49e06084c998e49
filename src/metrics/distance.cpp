// The dispatcher: the metric code selects the Lp metric (codes above 0), one
// of the special metrics by its integer code, or the Euclidean default.
#include "zelkFu.h"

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

} // namespace

double distance(const double* x, const double* y, const double* ZCovMat, long Dimension,
                double Metrics, long Class) {
    if (Metrics > 0.0) return lp(x, y, Dimension, Metrics);

    // The code is trunc(Metrics - 0.001). Below -100 (and for a NaN) no code
    // of the table can match, and the conversion to long would not be
    // defined for every such value, so the default is taken at once.
    const double shifted = Metrics - 0.001;
    if (!(shifted > -100.0)) return euclidean(x, y, Dimension);

    switch (static_cast<long>(shifted)) {
    case -1: return MahalanobisDist(x, y, ZCovMat, Dimension, -1);
    case -2: return MahalanobisDist(x, y, ZCovMat, Dimension, Class);
    case -3: return Orloci(x, y, Dimension);
    case -4: return Angular(x, y, Dimension);
    case -5: return Clark(x, y, Dimension);
    case -6: return Lorentz(x, y, Dimension);
    case -7: return Canberra(x, y, Dimension);
    case -8: return BrayCurtis(x, y, Dimension);
    case -9: return Intersection(x, y, Dimension);
    case -10: return CayleyKleinHilbert(x, y, Dimension);
    case -11: return Weierstrass(x, y, Dimension);
    case -12: return Hassanat(x, y, Dimension);
    case -15: return Ha2(x, y, Dimension);
    case -16: return Haha(x, y, Dimension);
    case -17: return Ha22(x, y, Dimension);
    case -21: return PearsonDist(x, y, Dimension);
    case -22: return JacknifeDist(x, y, Dimension);
    case -23: return GoodmanKruskalDist(x, y, Dimension);
    case -24: return KendallDist(x, y, Dimension);
    case -25: return SpearmanDist(x, y, Dimension);
    default: return euclidean(x, y, Dimension);
    }
}
