// The Lp keys of four test rows side by side: each learning row is read
// once and measured against the four rows in one vector of four lanes, lane
// b doing for test row b exactly the operations, in exactly the order, of
// the ranker's one-row key (the even and the odd inputs summed apart, then
// added), so every key has the same bits as the one-row key.
#ifndef ZELK_RANK_LANE_KERNELS_H
#define ZELK_RANK_LANE_KERNELS_H

namespace zelk::rank {

constexpr long kKeyLanes = 4;

struct BoundedPower;

// The key terms |t|, t^2, |t|^3, the root of |t|, |t|^k or |t|^(k + 1/2)
// as the root (or |t|) times |t| productSteps times (productHalf: the root),
// and the bounded power of |t| (bounded_power.h, `power`); the terms
// through exp and log go row by row.
enum class LaneTerm { Abs, Square, Cube, Root, Product, Power };

// keys[kKeyLanes k + b] = the key of learning row k (of m rows, the first at
// x, rowLen values apart) against test row b, whose input j is
// columns[kKeyLanes j + b]; dim inputs.
void laneKeys(LaneTerm term, const double* x, long rowLen, long m, const double* columns,
              long dim, double* keys, int productSteps = 0, bool productHalf = false,
              const BoundedPower* power = nullptr);

// The one-row key of the bounded power (the terms of the inputs four at a
// time, the even and odd inputs summed apart, then added): bit for bit lane
// b's key of laneKeys for the same rows.
double boundedRowKey(const double* x, const double* row, long dim, const BoundedPower& power);

// What four test rows take side by side under the table metrics whose
// distance is a sum over the inputs (or is finished from one): lane b does
// for test row b exactly the operations, in exactly the order, of the
// metric's one-pair code.
enum class LaneTable {
    Clark,      // the Clark distance
    Canberra,   // the Canberra distance
    BrayCurtis, // the Bray-Curtis distance
    Hassanat,   // the Hassanat distance
    Cosine,     // the cosine of the angle metric, unguarded
    Pearson,    // the Pearson distance
};

// values[kKeyLanes k + b] for learning row k (of m rows, the first at x,
// rowLen values apart) and test row b, whose input j is
// columns[kKeyLanes j + b] (under Pearson its deviation from its mean).
// Under Cosine and Pearson, rowSums holds the values of every learning row,
// from the first row of x on (Cosine: the root of its squared length;
// Pearson: two per row, its mean, then its sum of squared deviations), and
// testSums two
// per test row, lane by lane (Cosine: the root of its squared length, in
// testSums[b]; Pearson: its sum of squared deviations in testSums[b], the
// root of that in testSums[kKeyLanes + b]).
void laneTableValues(LaneTable table, const double* x, long rowLen, long m,
                     const double* columns, long dim, const double* rowSums,
                     const double* testSums, double* values);

} // namespace zelk::rank

#endif // ZELK_RANK_LANE_KERNELS_H
