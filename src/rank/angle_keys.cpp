// The angle metric's keys (see ranker.h).
//
// The angle metric (mode Angle). The plain path's distance is d = acos(c),
// c the cosine of the rows as the metric computes it. The ranker's key is
// K = 1 - c (rounded), for rows with c in [-1, 1]; the arc cosine is taken to
// be within 1 unit in the last place (the library's bound), below 4.5e-16 for
// results up to pi. K lies within 2.3e-16 of 1 - c. The true arc cosine falls
// by at least as much as its argument rises (its slope is -1/sqrt(1 - c^2)).
// - Order: neighbours of the key order with K_b > K_a + 4e-15 (the sum
//   rounded, off by 2.3e-16 at most) have c_a - c_b > 4e-15 - 7e-16, so the
//   true arc cosines lie more than that apart and the computed ones more than
//   4e-15 - 7e-16 - 8.9e-16 > 0: d_b > d_a strictly. Chains of neighbours not
//   so separated are ordered by the exact distances, as for the Lp codes.
// - Early exit: K >= 1e-12 gives 1 - c > 0.99e-12 and acos(c) >=
//   sqrt(2 (1 - c)) > 1.4e-6, far from 1e-10. Rows below are measured
//   exactly: an angle is never negative, so below 1e-10 the row ends early,
//   and otherwise it is left to the plain path. A cosine outside [-1, 1] or
//   not a number (whose arc cosine is not a number) hands the row back too.
//
#include "rank/ranker.h"

#include "rank/exact_distance.h"
#include "rank/learning_rows.h"

#include "metrics/sums.h"

#include <cmath>

namespace zelk::rank {

// The keys 1 - cosine, chains within the gap 4e-15, rows with a key below
// 1e-12 measured exactly.
bool Ranker::setUpAngle() {
    family_ = Family::Angle;
    applies_ = true;
    ordering_.chainBy(ChainRule::Gap, 1.0, 4e-15, true);
    lowestKey_ = 1e-12;
    return true;
}

// The angle metric's keys 1 - cosine, and the rows outside the proof.
RankOutcome Ranker::angleKeys(const double* learn, long rowLen, long n,
                              const double* row) {
    const long dim = dimension_;
    const double* r = rowsFor(learn, rowLen, n).norms.data();
    const double rootYY = std::sqrt(zelk::metrics::squares(row, dim));
    for (long i = 0; i < n; ++i) {
        const double xy = zelk::metrics::products(learn + i * rowLen, row, dim);
        const double c = zelk::metrics::cosineOf(xy, r[i], rootYY);
        if (!(c >= -1.0 && c <= 1.0)) return RankOutcome::Plain;
        const double key = 1.0 - c;
        if (key < lowestKey_) {
            if (exactDistance(learn, rowLen, i, row) < 1e-10) return RankOutcome::TooClose;
            return RankOutcome::Plain;
        }
        ordering_.addItem(i, key);
    }
    return RankOutcome::Ranked;
}

} // namespace zelk::rank
