// The dispatcher: the metric code selects the Lp metric (codes above 0), one
// of the metric catalogue's table by its integer code, or the Euclidean
// default.
#include "zelkFu.h"

#include "metrics/catalogue.h"
#include "metrics/metric_codes.h"
#include "support/codes.h"

#include <array>
#include <cmath>
#include <cstddef>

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

// The slots of the codes 0 .. lowestCode(), by -code: whether the code names
// a metric, and the function distance() calls for it (nullptr for 0 and the
// two Mahalanobis codes). Made from the catalogue when compiling, so that the
// selection is one load.
struct Slot {
    bool named = false;
    zelk::metrics::RowMetric function = nullptr;
};
constexpr std::size_t kSlots = static_cast<std::size_t>(1 - zelk::metrics::lowestCode());

constexpr std::array<Slot, kSlots> slots() {
    std::array<Slot, kSlots> s{};
    for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue) {
        if (!zelk::metrics::isTableRow(row)) continue;
        const auto i = static_cast<std::size_t>(-static_cast<long>(row.code));
        s[i].named = i != 0;
        s[i].function = row.function;
    }
    return s;
}
constexpr std::array<Slot, kSlots> kByCode = slots();

// The metric of a table code other than the two Mahalanobis codes; nullptr
// for every code the table does not hold.
zelk::metrics::RowMetric rowMetricOf(long code) {
    return kByCode[static_cast<std::size_t>(-code)].function;
}

// The table code of a code that is not an Lp exponent (Metrics <= 0 or not
// a number): -1 .. -25 for a metric of the table, 0 for the default.
long tableCode(double Metrics) {
    // Below the lowest code (and for a NaN) no code of the table can match,
    // and the conversion to long would not be defined for every such value,
    // so the default is taken at once. Metrics <= 0 gives a code <= 0.
    const double shifted = zelk::support::metricCode(Metrics);
    if (!(shifted > -static_cast<double>(kSlots))) return 0;
    const long code = static_cast<long>(shifted);
    // The Mahalanobis codes first: their distances are the cheapest per pair
    // of the table's, so their selection is kept to two comparisons.
    if (code == zelk::metrics::kMahalanobisWholeSet || code == zelk::metrics::kMahalanobisPerClass)
        return code;
    return kByCode[static_cast<std::size_t>(-code)].named ? code : 0;
}

} // namespace

double distance(const double* x, const double* y, const double* ZCovMat, long Dimension,
                double Metrics, long Class) {
    if (Metrics > 0.0) return lp(x, y, Dimension, Metrics);
    const long code = tableCode(Metrics);
    if (code == 0) return euclidean(x, y, Dimension);
    if (code == zelk::metrics::kMahalanobisWholeSet)
        return MahalanobisDist(x, y, ZCovMat, Dimension, -1);
    if (code == zelk::metrics::kMahalanobisPerClass)
        return MahalanobisDist(x, y, ZCovMat, Dimension, Class);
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
