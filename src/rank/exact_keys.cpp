// The exact keys of the table metrics (see ranker.h).
//
// The other table metrics take their exact distances as keys (mode Exact): the
// order is theirs with ties by index, which is the exchange sort's as long
// as no distance is a number below 1e-10 or not a number; the first row in
// index order with a distance below 1e-10 ends the row as the plain path
// does unless a negative one (the plain path's failure) or one that is not
// a number comes first, and those two hand the row back to the plain path.
#include "rank/ranker.h"

#include "rank/exact_distance.h"
#include "rank/lane_kernels.h"
#include "rank/learning_rows.h"

#include "metrics/correlation.h"
#include "metrics/metric_codes.h"
#include "metrics/sums.h"
#include "zelkFu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk::rank {

// The exact distances as keys: no chains, every key kept.
bool Ranker::setUpExact(TableMetric table) {
    family_ = Family::Exact;
    applies_ = true;
    // Ranks beyond 16 bits are not stored: such rows by the row function.
    table_ = table == TableMetric::Spearman && dimension_ > zelk::metrics::kMaxStoredRanks
                 ? TableMetric::Other
                 : table;
    ordering_.chainBy(ChainRule::None, 1.0, 0.0, true);
    // Kendall and Goodman-Kruskal on rows of up to kMaxCountTable inputs:
    // the distance of every pair of counts (concordant, discordant; each
    // below the dimension) once, by the metric's own formula.
    const long dim = dimension_;
    const bool kendall = table_ == TableMetric::Kendall;
    if ((kendall || table_ == TableMetric::GoodmanKruskal) && dim > 0 && dim <= kMaxCountTable) {
        countDistances_.assign(static_cast<std::size_t>(dim * dim), 0.0);
        zelk::metrics::countDistanceTable(kendall, dim, countDistances_.data());
    }
    return true;
}

// The exact distances as keys: `measure(i)` gives row i's.
template <class Measure>
RankOutcome Ranker::exactKeys(long n, Measure measure) {
    for (long i = 0; i < n; ++i) {
        const double d = measure(i);
        if (d >= 1e-10) {
            ordering_.addItem(i, d);
            continue;
        }
        // Below 1e-10 and not negative: the plain path's early exit, as every
        // earlier row had a distance of at least 1e-10.
        if (d >= 0.0) return RankOutcome::TooClose;
        return RankOutcome::Plain; // negative (a failure) or not a number
    }
    return RankOutcome::Ranked;
}

namespace {

// The distances of rows 0, 1, ... asked in that order, made kChunk rows at
// a time: fill(i, count) puts those of rows i .. i + count - 1 into chunk.
constexpr long kChunk = 64;

template <class Fill>
auto inChunks(long n, double* chunk, Fill fill) {
    return [=, base = -kChunk](long i) mutable {
        if (i >= base + kChunk) {
            base = i;
            fill(i, std::min(kChunk, n - i));
        }
        return chunk[i - base];
    };
}

} // namespace

// The rank-correlation codes: what the test row gives once (into values and
// signs), then use(measure) with measure(i) the distance of learning row i
// from the pieces of both rows, asked in index order from row 0 on.
template <class Use>
RankOutcome Ranker::withRankCorrelation(const LearningRows& kept, const double* learn,
                                        long rowLen, long n, const double* row,
                                        std::vector<double>& values,
                                        std::vector<std::uint64_t>& signs, Use use) const {
    const long dim = dimension_;
    auto rowAt = [=](long i) { return learn + i * rowLen; };
    if (table_ == TableMetric::Spearman) {
        // The test row's rank deviations once, then kChunk learning rows at
        // a time (a whole number of groups).
        values.resize(static_cast<std::size_t>(dim));
        const zelk::metrics::RankMoments m =
            zelk::metrics::rankDeviations(row, dim, values.data());
        const double* dev = values.data();
        double chunk[kChunk];
        return use(inChunks(n, chunk, [&](long i, long count) {
            // i is a multiple of the group: its group starts i * dim in.
            const long groups =
                (count + zelk::metrics::kRankGroup - 1) / zelk::metrics::kRankGroup;
            zelk::metrics::spearmanDistances(kept.ranks.data() + i * dim,
                                             kept.rankMoments.data() + i, groups, dev, m, dim,
                                             chunk);
        }));
    }
    if (table_ == TableMetric::Jackknife) {
        if (kept.leaveOneOut.empty()) // a set too large to keep them
            return use([=](long i) { return JacknifeDist(rowAt(i), row, dim); });
        const double* out = kept.leaveOneOut.data();
        // The test row's leave-one-out values and deviation table once.
        const long size = zelk::metrics::leaveOneOutSize(dim);
        values.resize(static_cast<std::size_t>(size + zelk::metrics::jackknifeTableSize(dim)));
        double* yOut = values.data();
        zelk::metrics::leaveOneOut(row, dim, yOut);
        zelk::metrics::jackknifeTable(row, yOut, dim, yOut + size);
        const double* table = yOut + size;
        return use([=](long i) {
            return zelk::metrics::jackknifeDistance(rowAt(i), out + size * i, row, yOut, table,
                                                    dim);
        });
    }
    // Kendall and Goodman-Kruskal: the test row's pair signs once.
    const std::uint64_t* learnSigns = kept.pairSigns.data();
    const long words = zelk::metrics::signWords(dim);
    signs.resize(static_cast<std::size_t>(2 * words));
    std::uint64_t* up = signs.data();
    zelk::metrics::pairSigns(row, dim, up, up + words);
    if (!countDistances_.empty()) {
        const double* byCounts = countDistances_.data();
        double chunk[kChunk];
        return use(inChunks(n, chunk, [&](long i, long count) {
            zelk::metrics::countDistances(learnSigns + 2 * words * i, words, count, up,
                                          up + words, byCounts, dim, chunk);
        }));
    }
    const bool kendall = table_ == TableMetric::Kendall;
    return use([=](long i) {
        const std::uint64_t* x = learnSigns + 2 * words * i;
        double splus, sminus;
        zelk::metrics::signCounts(x, x + words, up, up + words, words, splus, sminus);
        return 1.0 - (kendall ? zelk::metrics::kendallOf(splus, sminus, dim)
                              : zelk::metrics::goodmanKruskalOf(splus, sminus));
    });
}

// After TooClose under a rank-correlation code: every row whose distance
// (the plain one's bits) is not at least 1e-10, in index order.
bool Ranker::exactCandidates(const double* learn, long rowLen, long n, const double* row,
                             std::vector<long>& rows) const {
    if (!is(Family::Exact)) return false;
    switch (table_) {
    case TableMetric::Spearman:
    case TableMetric::Kendall:
    case TableMetric::GoodmanKruskal:
    case TableMetric::Jackknife: break;
    default: return false;
    }
    const LearningRows* kept = shared_ != nullptr && shared_->fits(learn, rowLen, n) ? shared_
                               : own_.fits(learn, rowLen, n)                         ? &own_
                                                                                     : nullptr;
    if (kept == nullptr) return false;
    rows.clear();
    std::vector<double> values;
    std::vector<std::uint64_t> signs;
    withRankCorrelation(*kept, learn, rowLen, n, row, values, signs, [&](auto measure) {
        for (long i = 0; i < n; ++i)
            if (!(measure(i) >= 1e-10)) rows.push_back(i);
        return RankOutcome::Ranked;
    });
    return true;
}

RankOutcome Ranker::tableKeys(const double* learn, long rowLen, long n,
                              const double* row) {
    const long dim = dimension_;
    auto rowAt = [=](long i) { return learn + i * rowLen; };
    switch (table_) {
    case TableMetric::Orloci: // Orloci and Weierstrass: the test row's sums once
    case TableMetric::Weierstrass: {
        const double* r = rowsFor(learn, rowLen, n).norms.data();
        const double yy = zelk::metrics::squares(row, dim);
        if (table_ == TableMetric::Weierstrass) {
            const double b = std::sqrt(1.0 + yy);
            return exactKeys(n, [=](long i) {
                const double xy = zelk::metrics::products(rowAt(i), row, dim);
                return arccosh(std::fabs(b * r[i] - xy));
            });
        }
        const double rootYY = std::sqrt(yy);
        return exactKeys(n, [=](long i) {
            const double xy = zelk::metrics::products(rowAt(i), row, dim);
            return std::sqrt((1.0 - zelk::metrics::cosineOf(xy, r[i], rootYY)) * 2.0);
        });
    }
    case TableMetric::Pearson: {
        const double* r = rowsFor(learn, rowLen, n).moments.data();
        const double yMean = zelk::metrics::meanOf(row, dim, -1);
        const double jm2 = zelk::metrics::squaresAbout(row, dim, -1, yMean);
        return exactKeys(n, [=](long i) {
            const double cit = zelk::metrics::productsAbout(rowAt(i), r[2 * i], row, yMean, dim, -1);
            return 1.0 - zelk::metrics::guardedCorrelationOf(cit, r[2 * i + 1], jm2);
        });
    }
    case TableMetric::Spearman:
    case TableMetric::Kendall:
    case TableMetric::GoodmanKruskal:
    case TableMetric::Jackknife:
        return withRankCorrelation(rowsFor(learn, rowLen, n), learn, rowLen, n, row, testValues_,
                                   testSigns_, [&](auto measure) { return exactKeys(n, measure); });
    default: {
        const zelk::metrics::RowMetric metric = zelk::metrics::selectedRowMetric(metric_);
        return exactKeys(n, [=](long i) { return metric(rowAt(i), row, dim); });
    }
    }
}

bool Ranker::lanesTable(LaneTable& table) const {
    if (is(Family::Angle)) {
        table = LaneTable::Cosine;
        return true;
    }
    if (!is(Family::Exact)) return false;
    switch (table_) {
    case TableMetric::Clark: table = LaneTable::Clark; return true;
    case TableMetric::Canberra: table = LaneTable::Canberra; return true;
    case TableMetric::BrayCurtis: table = LaneTable::BrayCurtis; return true;
    case TableMetric::Hassanat: table = LaneTable::Hassanat; return true;
    case TableMetric::Pearson: table = LaneTable::Pearson; return true;
    default: return false;
    }
}

// The keys of a block of four test rows under a table code of lanesTable:
// the values of the four-lane code (lane_kernels.h), taken row by row as
// tableKeys and angleKeys take theirs (the angle from its cosine), each
// ranker's row up to where its own outcome is decided; the lanes of rows
// already decided are computed on and left unread.
void Ranker::tableLaneKeys(Ranker* const* rankers, const double* const* rows,
                           const double* learn, long rowLen, long n,
                           RankOutcome* outcomes, LaneTable table) {
    Ranker& first = *rankers[0];
    const long dim = first.dimension_;
    const bool pearson = table == LaneTable::Pearson;
    const bool angle = table == LaneTable::Cosine;
    // The learning rows' values the lanes read, and how many per row.
    const double* r = pearson ? first.rowsFor(learn, rowLen, n).moments.data()
                      : angle ? first.rowsFor(learn, rowLen, n).norms.data()
                              : nullptr;
    const long perRow = pearson ? 2 : 1;
    // What the one-row code computes of each test row once (laneTableValues
    // takes them lane by lane): the mean, the sum of squared deviations and
    // its root (Pearson, whose columns hold the deviations), the root of the
    // squared length (the angle).
    double testMean[kKeyLanes] = {}, testSums[2 * kKeyLanes] = {};
    for (long b = 0; b < kKeyLanes; ++b) {
        if (pearson) {
            testMean[b] = zelk::metrics::meanOf(rows[b], dim, -1);
            testSums[b] = zelk::metrics::squaresAbout(rows[b], dim, -1, testMean[b]);
            testSums[kKeyLanes + b] = std::sqrt(testSums[b]);
        }
        if (angle) testSums[b] = std::sqrt(zelk::metrics::squares(rows[b], dim));
    }
    std::vector<double>& columns = first.laneColumns_;
    columns.resize(static_cast<std::size_t>(dim * kKeyLanes));
    for (long j = 0; j < dim; ++j)
        for (long b = 0; b < kKeyLanes; ++b)
            columns[j * kKeyLanes + b] = pearson ? rows[b][j] - testMean[b] : rows[b][j];
    bool live[kKeyLanes] = {true, true, true, true};
    long lives = kKeyLanes;
    constexpr long kChunk = 64;
    double values[kChunk * kKeyLanes];
    for (long i = 0; i < n && lives > 0; i += kChunk) {
        const long m = std::min(kChunk, n - i);
        laneTableValues(table, learn + i * rowLen, rowLen, m, columns.data(), dim,
                        r == nullptr ? nullptr : r + perRow * i, testSums, values);
        for (long b = 0; b < kKeyLanes; ++b) {
            if (!live[b]) continue;
            Ranker& ranker = *rankers[b];
            RankOutcome stop = RankOutcome::Ranked;
            for (long k = 0; k < m && stop == RankOutcome::Ranked; ++k) {
                const long row = i + k;
                const double v = values[k * kKeyLanes + b];
                if (angle) {
                    // As angleKeys, from the cosine.
                    const double key = 1.0 - v;
                    if (!(v >= -1.0 && v <= 1.0))
                        stop = RankOutcome::Plain;
                    else if (key < ranker.lowestKey_)
                        stop = ranker.exactDistance(learn, rowLen, row, rows[b]) < 1e-10
                                   ? RankOutcome::TooClose
                                   : RankOutcome::Plain;
                    else
                        ranker.ordering_.addItem(row, key);
                } else if (v >= 1e-10) {
                    // As exactKeys, from the distance.
                    ranker.ordering_.addItem(row, v);
                } else {
                    stop = v >= 0.0 ? RankOutcome::TooClose : RankOutcome::Plain;
                }
            }
            if (stop != RankOutcome::Ranked) {
                outcomes[b] = stop;
                live[b] = false;
                --lives;
            }
        }
    }
}

} // namespace zelk::rank
