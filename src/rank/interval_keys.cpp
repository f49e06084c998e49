// The Mahalanobis intervals (see ranker.h).
//
// D = sqrt(sum over k of l_k^2), l_k = the sum over j of z_kj dd_j in index
// order, dd_j = x_j - y_j (rounded), z the factor block of the row. The key
// is K = sqrt(sum of v_k^2), v_k = w_k - t_k, w = z x computed once per
// learning row, t = z y once per test row. Let L_k = the exact sum of
// z_kj (x_j - y_j), A_k = the sum of |z_kj| (|x_j| + |y_j|) (so |L_k| <= A_k),
// alpha = the sum of A_k over k, and n u <= n^2 u <= 0.01.
// - l_k is within gamma_n of the exact sum of z_kj dd_j, relative to the sum
//   of |z_kj dd_j|, and dd_j within u |x_j - y_j| of x_j - y_j: |l_k - L_k| <=
//   (gamma_n (1 + u) + u) A_k. w_k and t_k are each within gamma_n of theirs,
//   relative to the sums of |z_kj x_j| and |z_kj y_j|, and the difference
//   rounds once: |v_k - L_k| <= gamma_n A_k + u (A_k + gamma_n A_k). So
//   |l_k - v_k| <= (2.01 gamma_n + 3.02 u) A_k, and by the triangle
//   inequality the lengths of l and v differ by at most E = (2.01 gamma_n +
//   3.02 u) alpha. Underflows add at most 1e-300 to E (n < 3.2e6).
// - The sums of squares and the roots are within rho = 0.51 gamma_(n+1) + u
//   of the lengths, relatively: D and K lie within (1 + rho) of |l| and |v|.
// So D lies in [K (1 - R) - E', K (1 + R) + E'], R = 4 (gamma_(n+1) + 2u) and
// E' = 1.1 (2.01 gamma_n + 3.02 u) alpha' (1 + R) + 1e-290, alpha' the
// computed alpha (within 1.1 of alpha, n^2 u <= 0.01): R and the factors 1.1
// cover 3 rho and the roundings of these bounds themselves. Rows are sorted
// by the lower ends; a row whose lower end lies above the greatest upper end
// of all rows before it lies, with every later row, strictly above all of
// them, so only the chains between such rows need the exact distances. A
// lower end below 1e-9 is replaced by the exact distance (both ends): a
// Mahalanobis distance is a root, never negative, so below 1e-10 the row ends
// early as on the plain path. alpha or K above 1e100 (the squares could
// overflow) or not a number hands the row back.
#include "rank/ranker.h"

#include "rank/exact_distance.h"
#include "rank/learning_rows.h"
#include "rank/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zelk::rank {

// The intervals need the factor blocks, the class-dependent metric the class
// of every row too, and the bounds n^2 u <= 0.01.
bool Ranker::setUpIntervals(bool perClass) {
    if (factors_ == nullptr || (perClass && classOf_ == nullptr)) return false;
    if (static_cast<double>(dimension_) * static_cast<double>(dimension_) * kUnit > 0.01)
        return false;
    family_ = Family::Mahalanobis;
    applies_ = true;
    ordering_.chainBy(ChainRule::Intervals, 1.0, 0.0, true);
    perClass_ = perClass;
    return true;
}

// The Mahalanobis keys: the lower ends of the rows' intervals, the upper
// ends kept by the ordering; rows near the early exit measured exactly.
RankOutcome Ranker::intervalKeys(const double* learn, long rowLen, long n,
                             const double* row) {
    const long dim = dimension_;
    const LearningRows& prepared = rowsFor(learn, rowLen, n);
    const long blocks = prepared.blocks;
    const auto testSize = static_cast<std::size_t>(blocks * dim);
    if (transformedTest_.size() != testSize) transformedTest_.assign(testSize, 0.0);
    if (testBounds_.size() != static_cast<std::size_t>(blocks))
        testBounds_.assign(static_cast<std::size_t>(blocks), 0.0);
    for (long b = 0; b < blocks; ++b)
        testBounds_[static_cast<std::size_t>(b)] =
            transform(factors_ + b * dim * dim, row, dim, transformedTest_.data() + b * dim);
    const long* classOf = perClass_ ? classOf_ : nullptr;
    const double nd = static_cast<double>(dim > 0 ? dim : 1);
    // The bounds of the proof, with room for their own roundings.
    const double relative = 4.0 * (roundingBound(nd + 1.0) + 2.0 * kUnit);
    const double absolute = 1.1 * (2.01 * roundingBound(nd) + 3.02 * kUnit);
    const double slack = 1e-290;
    for (long i = 0; i < n; ++i) {
        const long b = blockOf(classOf, i);
        const double* w = prepared.transformed.data() + i * dim;
        const double* t = transformedTest_.data() + b * dim;
        double q = 0.0;
        for (long k = 0; k < dim; ++k) {
            const double v = w[k] - t[k];
            q += v * v;
        }
        const double key = std::sqrt(q);
        const double alpha = prepared.bounds[static_cast<std::size_t>(i)] +
                             testBounds_[static_cast<std::size_t>(b)];
        // Infinite or not-a-number entries, or sums near overflow: outside
        // the proof.
        if (!(alpha <= 1e100 && key <= 1e100)) return RankOutcome::Plain;
        const double spread = absolute * alpha * (1.0 + relative) + slack;
        double lower = key * (1.0 - relative) - spread;
        double upper = key * (1.0 + relative) + spread;
        if (!(lower >= 1e-9)) {
            // Possibly near the early exit: measured exactly. A Mahalanobis
            // distance is never negative.
            const double d = exactDistance(learn, rowLen, i, row);
            if (d < 1e-10) return RankOutcome::TooClose;
            if (!(d >= 1e-10)) return RankOutcome::Plain; // not a number
            lower = upper = d;
        }
        ordering_.addInterval(i, lower, upper);
    }
    return RankOutcome::Ranked;
}

} // namespace zelk::rank
