// Which key family ranks the rows of a metric code: the one place of the
// ranking layer that names metric codes. Everything else in the layer asks
// the family (and, for the table metrics, which one) that this gives once
// per ranker.
#ifndef ZELK_RANK_FAMILY_TABLE_H
#define ZELK_RANK_FAMILY_TABLE_H

namespace zelk::rank {

enum class Family {
    Lp,          // surrogate keys within a bound of the Lp distance (lp_keys)
    Angle,       // keys 1 - cosine within a gap of the angle (angle_keys)
    Mahalanobis, // intervals from transformed rows (interval_keys)
    Exact,       // the exact distance of a table metric as its key (exact_keys)
};

// The table metrics whose keys take a road of their own: from the sums of
// each row kept per learning row (learning_rows.h), or four test rows side
// by side (lane_kernels.h). The others are measured by their row function.
enum class TableMetric {
    Other,
    Orloci,      // from the rows' norms
    Weierstrass, // from the rows' lifted norms, root of 1 + squared length
    Pearson,     // from the rows' means and sums of squared deviations
    Clark,       // four lanes
    Canberra,    // four lanes
    BrayCurtis,  // four lanes
    Hassanat,    // four lanes
    Spearman,    // from the rows' ranks and their moments
    Kendall,     // from the signs of the rows' neighbouring pairs
    GoodmanKruskal, // the same
    Jackknife,   // from the rows' leave-one-out means and deviations
};

struct FamilyChoice {
    Family family = Family::Lp;
    TableMetric table = TableMetric::Other; // Family::Exact
    bool perClass = false; // Family::Mahalanobis: one factor block per class
    double exponent = 2.0; // Family::Lp: the exponent p (the default is 2)
    // Family::Lp, p = 2, at least kCrossProductInputs inputs: the keys from
    // blocked cross products (product_keys.cpp) instead of the sums of the
    // squared differences.
    bool crossProducts = false;
};

// From this many inputs on, the Euclidean keys come from the cross products
// of a block of test rows with the learning rows. Measured on one thread
// (bench/ranking_bench.cpp, BM_Ranking): the products cost less from 100
// inputs on at 20,000 learning rows and from 48 on at 100,000 (8% more at 64
// inputs and 20,000 rows, 11% less at 100,000); below, the four-lane sums of
// squared differences cost less.
constexpr long kCrossProductInputs = 64;

// The family of the metric code `metric` as the dispatcher reads it, for
// rows of `dimension` inputs.
FamilyChoice familyOf(double metric, long dimension);

} // namespace zelk::rank

#endif // ZELK_RANK_FAMILY_TABLE_H
