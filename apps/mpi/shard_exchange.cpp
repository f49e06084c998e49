// The MPI-free pieces of a sharded run's classification (see shard_exchange.h).
#include "mpi/shard_exchange.h"

#include "classifier/rank_scoring.h"
#include "rank/family_table.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>

namespace zelk_mpi {

namespace {

std::size_t count(long n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

} // namespace

ShardRows::ShardRows(const zelk::classifier::PreparedSet& set, long firstRow, long threads,
                     long workPerThread, bool alone)
    : set_(set), first_(firstRow), threads_(std::max(threads, 1L)),
      workPerThread_(std::max(workPerThread, 1L)), alone_(alone), row_(count(set.dimension)),
      dist_(count(set.learnSamples), TDist{0.0, 0, 0, 0.0}), sorter_(set.learnSamples) {
    ordered_.reserve(count(set.learnSamples));
    const auto rankerOf = [&set] {
        return std::make_unique<zelk::rank::Ranker>(set.metric, set.dimension, set.learnSamples,
                                                    set.factors, set.classOf, set.rankerRows);
    };
    std::unique_ptr<zelk::rank::Ranker> first = rankerOf();
    // A part of several measures every row's exact distance anyway: there
    // the shortcut is taken only under the Lp codes, whose surrogate keys
    // cost a small part of the exact distance (a power and a root through
    // exp and log per term), so that it spares the sort at little cost.
    // Under the other codes it gained nothing measurable (Mahalanobis, the
    // angle) or cost a second measuring (the table metrics, whose key is
    // the exact distance).
    const bool lp = zelk::rank::familyOf(set.metric, set.dimension).family ==
                    zelk::rank::Family::Lp;
    if (!first->applies() || (!alone && !lp)) return;
    // As many rankers as the classifier takes test rows into one pass of
    // keys; they order one after the other, in one sort array.
    const long lanes = first->blocksKeys() ? zelk::classifier::kKeyBlockRows : 1;
    lanes_.resize(count(lanes));
    lanes_[0].ranker = std::move(first);
    for (Lane& lane : lanes_) {
        lane.row.resize(count(set.dimension));
        if (lane.ranker == nullptr) {
            lane.ranker = rankerOf();
            lane.ranker->shareSortSpace(*lanes_[0].ranker);
        }
    }
    if (!alone) exact_.resize(count(set.learnSamples));
}

void ShardRows::normalize(const double* test, double* row) const {
    for (long j = 0; j < set_.dimension; ++j) row[j] = (test[j] - set_.means[j]) / set_.devs[j];
}

void ShardRows::keysAhead(const double* tests, long stride, long rows) {
    ahead_ = 0;
    next_ = 0;
    const long block = std::min(rows, blockRows());
    if (block <= 0 || set_.learnSamples <= 0) return;
    const long dim = set_.dimension;
    zelk::rank::Ranker* rankers[zelk::rank::Ranker::kMaxBlockRows];
    const double* normalized[zelk::rank::Ranker::kMaxBlockRows];
    zelk::rank::RankOutcome keyed[zelk::rank::Ranker::kMaxBlockRows];
    for (long b = 0; b < block; ++b) {
        Lane& lane = lanes_[count(b)];
        lane.test = tests + b * stride;
        normalize(lane.test, lane.row.data());
        rankers[b] = lane.ranker.get();
        normalized[b] = lane.row.data();
    }
    zelk::rank::Ranker::keysOfBlock(rankers, normalized, block, set_.learn, dim + 1,
                                    set_.learnSamples, keyed);
    for (long b = 0; b < block; ++b) lanes_[count(b)].keyed = keyed[b];
    ahead_ = block;
}

RowDecision ShardRows::measure(const double* test) {
    const long dim = set_.dimension;
    normalize(test, row_.data());
    const long n = set_.learnSamples;
    // Threads only where a row's work outweighs starting them.
    const long threads =
        std::min(threads_, std::max(1L, n * std::max(dim, 1L) / workPerThread_));
    // Each thread its range of places 0 .. n-1, in order.
    const auto inRanges = [threads, n](auto&& work) {
        std::vector<std::thread> workers;
        for (long t = 1; t < threads; ++t)
            workers.emplace_back([&work, t, threads, n] {
                work(t, n * t / threads, n * (t + 1) / threads);
            });
        work(0L, 0L, n / threads);
        for (std::thread& w : workers) w.join();
    };
    // The shortcut gives the classifier's order exactly where it ranks the
    // row (no row then decides it, and every distance is a number); where it
    // finds a row closer than 1e-10 or leaves the row to the plain path, the
    // rows are measured below, which finds the first row that decides.
    // The keys of keysAhead() where they are this row's (keysOfBlock gives
    // each row the outcome of rank(), and its order after finish()).
    ranker_ = nullptr;
    zelk::rank::RankOutcome keyed = zelk::rank::RankOutcome::Plain;
    if (next_ < ahead_ && lanes_[count(next_)].test == test && n > 0) {
        Lane& lane = lanes_[count(next_++)];
        ranker_ = lane.ranker.get();
        keyed = lane.keyed;
        if (keyed == zelk::rank::RankOutcome::Ranked)
            ranker_->finish(set_.learn, dim + 1, n, lane.row.data());
    } else if (!lanes_.empty() && n > 0) {
        ahead_ = 0;
        ranker_ = lanes_[0].ranker.get();
        keyed = ranker_->rank(set_.learn, dim + 1, n, row_.data());
    }
    ranked_ = keyed == zelk::rank::RankOutcome::Ranked;
    if (ranked_) {
        // A part of several: the keys compared with other processes' are
        // the exact distances, measured in row order (the learning rows read
        // one after the other), then put in the shortcut's order.
        if (alone_) return RowDecision{};
        inRanges([this](long, long from, long to) {
            const long rowLen = set_.dimension + 1;
            for (long i = from; i < to; ++i)
                exact_[count(i)] = ::distance(set_.learn + i * rowLen, row_.data(), set_.factors,
                                              set_.dimension, set_.metric, set_.classOf[i]);
        });
        for (long k = 0; k < n; ++k) {
            const long i = ranker_->index(k);
            dist_[count(k)].D = exact_[count(i)];
            dist_[count(k)].I = i;
        }
        return RowDecision{};
    }
    if (threads <= 1) return measureRows(0, n);
    // The first range with a row that decides holds the first such row of
    // all.
    std::vector<RowDecision> decided(count(threads));
    inRanges([this, &decided](long t, long from, long to) {
        decided[count(t)] = measureRows(from, to);
    });
    for (const RowDecision& d : decided)
        if (d.kind != Decision::None) return d;
    return decided[0];
}

RowDecision ShardRows::measureRows(long from, long to) {
    const long dim = set_.dimension;
    const long rowLen = dim + 1;
    RowDecision decision;
    for (long i = from; i < to; ++i) {
        const double d = ::distance(set_.learn + i * rowLen, row_.data(), set_.factors, dim,
                                    set_.metric, set_.classOf[i]);
        // The classifier's plain path: the first row that decides ends the
        // measuring; a distance that is not a number is kept like any other.
        if (d < 0.0 || d < 1e-10) {
            decision.kind = d < 0.0 ? Decision::Invalid : Decision::Coinciding;
            decision.row = first_ + i;
            decision.distance = d;
            return decision;
        }
        dist_[count(i)].D = d;
        dist_[count(i)].I = i;
    }
    return decision;
}

void ShardRows::order() {
    const long n = set_.learnSamples;
    ordered_.clear();
    nanRows_ = 0;
    // Measured in the shortcut's order, the rows are in order already.
    if (!ranked_) sorter_.sort(dist_.data(), n);
    for (long k = 0; k < n; ++k) {
        const TDist& r = dist_[count(k)];
        const bool nan = r.D != r.D;
        const long i = r.I;
        ordered_.push_back({r.D, set_.weights == nullptr ? 1.0 : set_.weights[i],
                            2 * static_cast<std::int64_t>(nanRows_) + (nan ? 1 : 0),
                            static_cast<std::int64_t>(first_ + i),
                            static_cast<std::int64_t>(set_.classOf[i])});
        if (nan) ++nanRows_;
    }
}

void ShardRows::addShortcutTerms(long classes, double* S) const {
    const zelk::rank::Ranker& ranker = *ranker_;
    const long* const classOf = set_.classOf;
    const double* const weights = set_.weights;
    const auto rowAt = [&ranker](int, long k) { return ranker.index(k); };
    const auto classOfRow = [classOf](long i) { return classOf[i]; };
    const auto termOf = [weights](int, long i, long k) {
        return zelk::classifier::weightOverRank(weights == nullptr ? 1.0 : weights[i], k);
    };
    zelk::classifier::sumRankLanes<1>(rowAt, 0, set_.learnSamples, classes, S, classOfRow,
                                      termOf);
}

void ShardRows::coincidingRows(long from, std::vector<std::int64_t>& classes,
                               std::vector<double>& weights) const {
    classes.clear();
    weights.clear();
    const long dim = set_.dimension;
    const long rowLen = dim + 1;
    for (long i = std::max(from - first_, 0L); i < set_.learnSamples; ++i) {
        const double d = ::distance(set_.learn + i * rowLen, row_.data(), set_.factors, dim,
                                    set_.metric, set_.classOf[i]);
        if (!(d >= 0.0 && d < 1e-10) || set_.classOf[i] < 0) continue;
        classes.push_back(set_.classOf[i]);
        weights.push_back(set_.weights == nullptr ? 1.0 : set_.weights[i]);
    }
}

void shiftSegments(std::vector<RankedRow>& rows, long nanBefore) {
    const std::int64_t shift = 2 * static_cast<std::int64_t>(nanBefore);
    for (RankedRow& r : rows) r.seg += shift;
}

std::vector<RankedRow> sampleKeys(const std::vector<RankedRow>& ordered, int samples) {
    std::vector<RankedRow> keys;
    const std::size_t n = ordered.size();
    if (n == 0) return keys;
    for (int j = 0; j < samples; ++j)
        keys.push_back(ordered[(static_cast<std::size_t>(j) + 1) * n /
                               (static_cast<std::size_t>(samples) + 1)]);
    return keys;
}

std::vector<RankedRow> splittersOf(std::vector<RankedRow> samples, int parts) {
    std::sort(samples.begin(), samples.end(), rankedBefore);
    std::vector<RankedRow> splitters;
    const std::size_t n = samples.size();
    if (n == 0) return splitters;
    for (int j = 1; j < parts; ++j)
        splitters.push_back(samples[std::min(n - 1, static_cast<std::size_t>(j) * n /
                                                        static_cast<std::size_t>(parts))]);
    return splitters;
}

std::vector<long> intervalCounts(const std::vector<RankedRow>& ordered,
                                 const std::vector<RankedRow>& splitters) {
    std::vector<long> counts;
    auto from = ordered.begin();
    for (const RankedRow& s : splitters) {
        // The first key after the splitter.
        const auto to = std::upper_bound(from, ordered.end(), s, rankedBefore);
        counts.push_back(static_cast<long>(to - from));
        from = to;
    }
    counts.push_back(static_cast<long>(ordered.end() - from));
    return counts;
}

void packRows(const std::vector<RankedRow>& rows, std::vector<WireRow>& wire,
              std::vector<double>* weights) {
    wire.resize(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        wire[k] = {rows[k].d, static_cast<std::uint32_t>(rows[k].seg),
                   static_cast<std::int32_t>(rows[k].cls)};
    if (weights != nullptr) {
        weights->resize(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) (*weights)[k] = rows[k].w;
    }
}

void unpackRows(const WireRow* wire, const double* weights, std::size_t n, int source,
                std::vector<RankedRow>& rows) {
    for (std::size_t k = 0; k < n; ++k)
        rows.push_back({wire[k].d, weights != nullptr ? weights[k] : 1.0,
                        static_cast<std::int64_t>(wire[k].seg), static_cast<std::int64_t>(source),
                        static_cast<std::int64_t>(wire[k].cls)});
}

void mergeRanked(std::vector<RankedRow>& rows, const std::vector<int>& runs) {
    // Neighbouring runs merged pairwise until one is left.
    std::vector<std::size_t> bounds = {0};
    for (int r : runs) bounds.push_back(bounds.back() + count(r));
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged = {0};
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
            if (k + 2 < bounds.size()) {
                std::inplace_merge(rows.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                   rows.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                                   rows.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]),
                                   rankedBefore);
                merged.push_back(bounds[k + 2]);
            } else {
                merged.push_back(bounds[k + 1]);
            }
        }
        bounds = std::move(merged);
    }
}

void addRankTerms(const std::vector<RankedRow>& rows, long firstRank, long classes, double* S) {
    const auto rowAt = [](int, long i) { return i; };
    const auto classOf = [&rows](long i) { return static_cast<long>(rows[count(i)].cls); };
    const auto termOf = [&rows, firstRank](int, long i, long) {
        return zelk::classifier::weightOverRank(rows[count(i)].w, firstRank + i);
    };
    zelk::classifier::sumRankLanes<1>(rowAt, 0, static_cast<long>(rows.size()), classes, S,
                                      classOf, termOf);
}

void finishScores(long classes, const long* count, const double* S, double* out) {
    double* const outs[1] = {out};
    zelk::classifier::normalizeRankLanes<1>(classes, count, S, outs);
}

void coincidingScores(long classes, const std::vector<std::int64_t>& rowClasses,
                      const std::vector<double>& rowWeights, double* out) {
    const std::size_t n = count(classes);
    std::vector<double> weightSums(n, 0.0), rowSums(n, 0.0);
    for (std::size_t k = 0; k < rowClasses.size(); ++k) {
        const auto c = static_cast<std::size_t>(rowClasses[k]);
        weightSums[c] += rowWeights[k];
        rowSums[c] += 1.0;
    }
    double total = 0.0;
    for (std::size_t c = 0; c < n; ++c) total += weightSums[c];
    const std::vector<double>* sums = &weightSums;
    if (total == 0.0) {
        for (std::size_t c = 0; c < n; ++c) total += rowSums[c];
        sums = &rowSums;
    }
    for (std::size_t c = 0; c < n; ++c) out[c] = (*sums)[c] / total;
}

} // namespace zelk_mpi
