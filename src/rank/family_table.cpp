// The metric codes and their key families (see family_table.h): the family
// is the catalogue's; the roads of their own of the table metrics are named
// here.
#include "rank/family_table.h"

#include "metrics/catalogue.h"
#include "metrics/metric_codes.h"

namespace zelk::rank {

FamilyChoice familyOf(double metric, long dimension) {
    FamilyChoice f;
    const long code = zelk::metrics::selectedTableCode(metric);
    if (code == 0) { // an Lp exponent, or the Euclidean default
        f.family = Family::Lp;
        f.exponent = metric > 0.0 ? metric : 2.0;
        f.crossProducts = f.exponent == 2.0 && dimension >= kCrossProductInputs;
        return f;
    }
    switch (zelk::metrics::tableRow(code)->family) {
    case zelk::metrics::Family::Lp: f.family = Family::Lp; return f;
    case zelk::metrics::Family::Angle: f.family = Family::Angle; return f;
    case zelk::metrics::Family::Mahalanobis:
        f.family = Family::Mahalanobis;
        f.perClass = code == zelk::metrics::kMahalanobisPerClass;
        return f;
    case zelk::metrics::Family::Exact: break;
    }
    f.family = Family::Exact;
    switch (code) {
    case -3: f.table = TableMetric::Orloci; break;
    case -5: f.table = TableMetric::Clark; break;
    case -7: f.table = TableMetric::Canberra; break;
    case -8: f.table = TableMetric::BrayCurtis; break;
    case -12: f.table = TableMetric::Hassanat; break;
    case -11: f.table = TableMetric::Weierstrass; break;
    case -21: f.table = TableMetric::Pearson; break;
    case -22: f.table = TableMetric::Jackknife; break;
    case -23: f.table = TableMetric::GoodmanKruskal; break;
    case -24: f.table = TableMetric::Kendall; break;
    case -25: f.table = TableMetric::Spearman; break;
    default: f.table = TableMetric::Other; break;
    }
    return f;
}

} // namespace zelk::rank
