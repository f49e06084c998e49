// The metric catalogue: every metric the library selects, one row each, with
// its code, its name, the key family that ranks it, how the learning set is
// normalized for it and its words in the command's help. What lists or
// tells metrics apart follows from these rows: the dispatcher's selection
// (distance.cpp), zelk::metric_names() and so Python's METRICS and the names
// Metric= takes, the code lists of messages and of the command's help, the
// normalization rule and the ranking layer's families (rank/family_table).
//
// A row of the table (a code <= 0) names the function distance() calls with
// the two rows; the Lp rows give an exponent instead and have no function of
// their own.
#ifndef ZELK_METRICS_CATALOGUE_H
#define ZELK_METRICS_CATALOGUE_H

#include "zelkFu.h"

#include "metrics/metric_codes.h"

#include <cstddef>
#include <limits>
#include <string>

namespace zelk::metrics {

// The key family that ranks the rows of a metric on the fast path.
enum class Family {
    Lp,          // surrogate keys within a bound of the Lp distance
    Angle,       // keys 1 - cosine within a gap of the angle
    Mahalanobis, // intervals from transformed rows
    Exact,       // the exact distance as its key
};

// How the learning set's inputs are prepared before distances are measured.
enum class Normalization {
    Standardize, // centred on the mean and divided by the sample deviation
    CentreOnly,  // centred only
    // Left as they are, but only for the metric value equal to the code
    // itself: -5.5 selects the code -5 and is standardized.
    AsGiven,
};

// The two Mahalanobis codes: one factor block over the whole learning set,
// or one per class chosen by the learning row's class.
constexpr long kMahalanobisWholeSet = -1;
constexpr long kMahalanobisPerClass = -2;

struct CatalogueRow {
    double code;   // the code; the Lp rows: their exponent (NaN: any, given apart)
    const char* name; // zelk::metric_names(), Python, Metric=<name>
    Family family;
    Normalization normalization;
    const char* help; // the words after the code in the command's help; nullptr for Lp rows
    RowMetric function; // what distance() calls with the two rows; nullptr for Lp and Mahalanobis
    bool inLibraryHelp; // zelkhelp's list of codes holds it
};

constexpr double kAnyExponent = std::numeric_limits<double>::quiet_NaN();

// In the order the help and zelk::metric_names() list them.
inline constexpr CatalogueRow kCatalogue[] = {
    {2.0, "euclidean", Family::Lp, Normalization::Standardize, nullptr, nullptr, true},
    {1.0, "cityblock", Family::Lp, Normalization::Standardize, nullptr, nullptr, true},
    {kAnyExponent, "minkowski", Family::Lp, Normalization::Standardize, nullptr, nullptr, true},
    {-1.0, "mahalanobis", Family::Mahalanobis, Normalization::CentreOnly, "Mahalanobis", nullptr,
     true},
    {-2.0, "mahalanobis_class", Family::Mahalanobis, Normalization::CentreOnly,
     "Mahalanobis per class", nullptr, true},
    {-3.0, "orloci", Family::Exact, Normalization::Standardize, "Orloci", Orloci, true},
    {-4.0, "angular", Family::Angle, Normalization::Standardize, "angular", Angular, true},
    {-5.0, "clark", Family::Exact, Normalization::AsGiven, "Clark", Clark, true},
    {-6.0, "lorentz", Family::Exact, Normalization::Standardize, "Lorentz", Lorentz, true},
    {-7.0, "canberra", Family::Exact, Normalization::AsGiven, "Canberra", Canberra, true},
    {-8.0, "braycurtis", Family::Exact, Normalization::Standardize, "Bray-Curtis", BrayCurtis,
     true},
    {-9.0, "intersection", Family::Exact, Normalization::Standardize, "intersection",
     Intersection, true},
    {-10.0, "cayley_klein_hilbert", Family::Exact, Normalization::Standardize,
     "Cayley-Klein-Hilbert", CayleyKleinHilbert, true},
    {-11.0, "weierstrass", Family::Exact, Normalization::Standardize, "Weierstrass", Weierstrass,
     true},
    {-12.0, "hassanat", Family::Exact, Normalization::Standardize, "Hassanat", Hassanat, true},
    {-15.0, "h2", Family::Exact, Normalization::Standardize, "H2", Ha2, true},
    {-16.0, "product", Family::Exact, Normalization::Standardize, "product", Haha, true},
    {-17.0, "polynomial", Family::Exact, Normalization::Standardize, "polynomial distance", Ha22,
     true},
    {-21.0, "pearson", Family::Exact, Normalization::Standardize, "Pearson", PearsonDist, true},
    {-22.0, "jackknife", Family::Exact, Normalization::Standardize, "jackknife", JacknifeDist,
     true},
    {-23.0, "goodman_kruskal", Family::Exact, Normalization::Standardize, "Goodman-Kruskal",
     GoodmanKruskalDist, true},
    {-24.0, "kendall", Family::Exact, Normalization::Standardize, "Kendall", KendallDist, true},
    {-25.0, "spearman", Family::Exact, Normalization::Standardize, "Spearman", SpearmanDist,
     false},
};

// A row of the table: a code of 0 or below.
constexpr bool isTableRow(const CatalogueRow& row) { return row.code <= 0.0; }

// The lowest code of the table (-25): every code below it names nothing.
constexpr long lowestCode() {
    long lowest = 0;
    for (const CatalogueRow& row : kCatalogue)
        if (isTableRow(row) && static_cast<long>(row.code) < lowest)
            lowest = static_cast<long>(row.code);
    return lowest;
}

// What the dispatcher and the ranking layer rely on: a table row is ranked
// as an Lp metric never, its code is a whole number below 0 given once, and
// the Mahalanobis family is the two Mahalanobis codes. (That a row has its
// function unless it is Mahalanobis is checked by the catalogue's test: a
// sanitizing build cannot compare function addresses when compiling.)
constexpr bool catalogueHolds() {
    for (const CatalogueRow& row : kCatalogue) {
        const bool lp = row.family == Family::Lp;
        if (isTableRow(row) == lp) return false;
        if (lp) continue;
        const bool mahalanobis = row.family == Family::Mahalanobis;
        const auto code = static_cast<long>(row.code);
        if (row.code != static_cast<double>(code) || code == 0) return false;
        if (mahalanobis != (code == kMahalanobisWholeSet || code == kMahalanobisPerClass))
            return false;
        if (row.help == nullptr) return false;
        for (const CatalogueRow& other : kCatalogue)
            if (&other != &row && other.code == row.code) return false;
    }
    return true;
}
static_assert(catalogueHolds(), "a row of the metric catalogue breaks its rules");

// The row of the table code `code` (an integer code as metricCode gives it),
// nullptr when the code names no metric.
const CatalogueRow* tableRow(long code);

// How the learning set is prepared for the metric value `metric`, as
// distance() reads it; a value that names no metric is standardized (the
// Euclidean default).
Normalization normalizationOf(double metric);

// The table codes from `highest` down as runs, "-3 to -12, -15 to -17 and
// -21 to -25".
std::string tableCodeRuns(long highest);

// The codes from 0 down that name no metric, "0, -13, -14, -18, -19, -20,
// below -25".
std::string unnamedCodes();

} // namespace zelk::metrics

#endif // ZELK_METRICS_CATALOGUE_H
