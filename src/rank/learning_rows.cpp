// What the key families read per learning row (see learning_rows.h).
#include "rank/learning_rows.h"

#include "rank/ranker.h"

#include "metrics/sums.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zelk::rank {

// z v for a factor block z (n x n, rows of z) into out, and the sum of
// |z_kj v_j| over the block.
double transform(const double* z, const double* v, long n, double* out) {
    double bound = 0.0;
    for (long k = 0; k < n; ++k) {
        const double* zk = z + k * n;
        double s = 0.0;
        for (long j = 0; j < n; ++j) {
            s += zk[j] * v[j];
            bound += std::fabs(zk[j] * v[j]);
        }
        out[k] = s;
    }
    return bound;
}

// What the ranker reads per learning row (see LearningRows), into `out`.
void Ranker::prepareInto(LearningRows& out, const double* learn, long rowLen,
                         long n) const {
    const long dim = dimension_;
    const auto rows = static_cast<std::size_t>(n > 0 ? n : 0);
    out.norms.clear();
    out.moments.clear();
    out.transformed.clear();
    out.bounds.clear();
    out.ranks.clear();
    out.rankMoments.clear();
    out.pairSigns.clear();
    out.leaveOneOut.clear();
    out.blocks = 1;
    if (is(Family::Mahalanobis)) {
        // Every learning row transformed by its block.
        const long* classOf = perClass_ ? classOf_ : nullptr;
        for (long i = 0; i < n; ++i) out.blocks = std::max(out.blocks, blockOf(classOf, i) + 1);
        out.transformed.assign(rows * static_cast<std::size_t>(dim), 0.0);
        out.bounds.assign(rows, 0.0);
        for (long i = 0; i < n; ++i) {
            const double* z = factors_ + blockOf(classOf, i) * dim * dim;
            out.bounds[static_cast<std::size_t>(i)] =
                transform(z, learn + i * rowLen, dim, out.transformed.data() + i * dim);
        }
    } else if (is(Family::Exact) && table_ == TableMetric::Spearman) {
        // Groups of kRankGroup rows input by input; the rows that fill up
        // the last group rank 0 with zero moments, and are never read.
        const long group = zelk::metrics::kRankGroup;
        const auto padded = static_cast<std::size_t>((n + group - 1) / group * group);
        // (At least one group's room: without inputs a row's place is its
        // lane alone, never past an empty array.)
        out.ranks.assign(std::max(padded * static_cast<std::size_t>(dim),
                                  static_cast<std::size_t>(group)),
                         0);
        out.rankMoments.assign(padded, zelk::metrics::RankMoments{});
        for (long i = 0; i < n; ++i)
            out.rankMoments[static_cast<std::size_t>(i)] = zelk::metrics::storedRanks(
                learn + i * rowLen, dim, out.ranks.data() + (i - i % group) * dim + i % group,
                group);
    } else if (is(Family::Exact) &&
               (table_ == TableMetric::Kendall || table_ == TableMetric::GoodmanKruskal)) {
        const long words = zelk::metrics::signWords(dim);
        out.pairSigns.assign(rows * static_cast<std::size_t>(2 * words), 0);
        for (long i = 0; i < n; ++i) {
            std::uint64_t* up = out.pairSigns.data() + 2 * words * i;
            zelk::metrics::pairSigns(learn + i * rowLen, dim, up, up + words);
        }
    } else if (is(Family::Exact) && table_ == TableMetric::Jackknife &&
               static_cast<double>(n) * static_cast<double>(zelk::metrics::leaveOneOutSize(dim)) <=
                   LearningRows::kMaxLeaveOneOut) {
        out.leaveOneOut.assign(rows * static_cast<std::size_t>(zelk::metrics::leaveOneOutSize(dim)), 0.0);
        for (long i = 0; i < n; ++i)
            zelk::metrics::leaveOneOut(learn + i * rowLen, dim,
                                       out.leaveOneOut.data() + zelk::metrics::leaveOneOutSize(dim) * i);
    } else if (is(Family::Angle) ||
               (is(Family::Exact) &&
                (table_ == TableMetric::Orloci || table_ == TableMetric::Weierstrass ||
                 table_ == TableMetric::Pearson))) {
        // The metrics built from vector sums, by the metric functions' own
        // pieces.
        if (table_ == TableMetric::Pearson) {
            out.moments.assign(2 * rows, 0.0);
            for (long i = 0; i < n; ++i) {
                const double* x = learn + i * rowLen;
                double* r = out.moments.data() + 2 * i;
                r[0] = zelk::metrics::meanOf(x, dim, -1);
                r[1] = zelk::metrics::squaresAbout(x, dim, -1, r[0]);
            }
        } else {
            out.norms.assign(rows, 0.0);
            for (long i = 0; i < n; ++i) {
                const double* x = learn + i * rowLen;
                out.norms[static_cast<std::size_t>(i)] =
                    table_ == TableMetric::Weierstrass
                        ? std::sqrt(zelk::metrics::squares(x, dim) + 1.0)
                        : std::sqrt(zelk::metrics::squares(x, dim));
            }
        }
    }
    out.learn_ = learn;
    out.rows_ = n;
    out.rowLen_ = rowLen;
}

LearningRows Ranker::prepare(const double* learn, long rowLen, long n) const {
    LearningRows rows;
    prepareInto(rows, learn, rowLen, n);
    return rows;
}

// The per-learning-row values for this learning set: the shared ones where
// they were made for it, else the ranker's own, made on first use.
const LearningRows& Ranker::rowsFor(const double* learn, long rowLen, long n) {
    if (shared_ != nullptr && shared_->fits(learn, rowLen, n)) return *shared_;
    if (!own_.fits(learn, rowLen, n)) prepareInto(own_, learn, rowLen, n);
    return own_;
}

} // namespace zelk::rank
