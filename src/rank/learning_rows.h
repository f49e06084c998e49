// What the key families read per learning row, made once per learning set
// and shared by every worker's ranker.
#ifndef ZELK_RANK_LEARNING_ROWS_H
#define ZELK_RANK_LEARNING_ROWS_H

#include "metrics/correlation.h"

#include <cstdint>
#include <vector>

namespace zelk::rank {

class Ranker;

// What the ranker reads per learning row and computes the same way for every
// test row: under the Mahalanobis codes every learning row transformed by its
// factor block and the bound of that product, under the angle, Pearson,
// Orloci and Weierstrass codes each row's norm, or mean and deviation, under
// the rank-correlation codes each row's ranks, pair signs or leave-one-out
// sums (metrics/correlation.h). Made
// once per learning set by Ranker::prepare and then only read, so
// every worker's ranker can share one (it is empty under the other codes).
class LearningRows {
public:
    // Whether these were made for this learning array and shape.
    bool fits(const double* learn, long rowLen, long n) const {
        return learn_ == learn && rows_ == n && rowLen_ == rowLen;
    }

private:
    friend class Ranker;
    const double* learn_ = nullptr;
    long rows_ = -1;
    long rowLen_ = 0;
    // The angle and Orloci metrics: the root of each row's squared length;
    // the Weierstrass metric: the root of 1 + its squared length.
    std::vector<double> norms;
    // The Pearson metric: two values per row, side by side as the four-lane
    // kernel reads them: the row's mean, then its sum of squared deviations
    // about it.
    std::vector<double> moments;
    // The Spearman metric (rows of up to kMaxStoredRanks inputs): each row's
    // ranks as 16-bit whole numbers, in groups of kRankGroup rows input by
    // input as spearmanDistances reads them, and their mean and root of
    // squared deviations: 2 x dimension + 16 bytes per row (the last group
    // filled up).
    std::vector<std::uint16_t> ranks;
    std::vector<zelk::metrics::RankMoments> rankMoments;
    // The Kendall and Goodman-Kruskal metrics: each row's masks of rising and
    // of falling neighbouring pairs, signWords(dimension) words each, the
    // rising first: 16 bytes per 64 inputs (or part) per row.
    std::vector<std::uint64_t> pairSigns;
    // The jackknife metric: each row's leaveOneOut values, three per input
    // in groups of four: 96 bytes per four inputs (or part) per row, about
    // three times the learning row, and at
    // most kMaxLeaveOneOut values in all (512 MB); a larger set keeps none
    // and its rows are measured by JacknifeDist itself.
    std::vector<double> leaveOneOut;
    static constexpr double kMaxLeaveOneOut = 64.0 * 1024 * 1024;
    // Mahalanobis: the factor blocks in use, the transformed rows (dimension
    // values each) and the bound sum of |z_kj x_j| of every row.
    long blocks = 1;
    std::vector<double> transformed;
    std::vector<double> bounds;
};

// The block of a learning row's class: the first for the pooled
// Mahalanobis metric and for a row without a class.
inline long blockOf(const long* classOf, long i) {
    if (classOf == nullptr) return 0;
    return classOf[i] > 0 ? classOf[i] : 0;
}

// z v for a factor block z (n x n, rows of z) into out, and the sum of
// |z_kj v_j| over the block.
double transform(const double* z, const double* v, long n, double* out);

} // namespace zelk::rank

#endif // ZELK_RANK_LEARNING_ROWS_H
