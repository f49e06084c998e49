// The MPI-free pieces of a sharded run's classification (see shard_exchange.h).
#include "mpi/shard_exchange.h"

#include "classifier/rank_scoring.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>

namespace zelk_mpi {

namespace {

std::size_t count(long n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

} // namespace

ShardRows::ShardRows(const zelk::classifier::PreparedSet& set, long firstRow, long threads,
                     long workPerThread)
    : set_(set), first_(firstRow), threads_(std::max(threads, 1L)),
      workPerThread_(std::max(workPerThread, 1L)), row_(count(set.dimension)),
      dist_(count(set.learnSamples), TDist{0.0, 0, 0, 0.0}), sorter_(set.learnSamples) {
    ordered_.reserve(count(set.learnSamples));
}

RowDecision ShardRows::measure(const double* test) {
    const long dim = set_.dimension;
    for (long j = 0; j < dim; ++j)
        row_[count(j)] = (test[j] - set_.means[j]) / set_.devs[j];
    const long n = set_.learnSamples;
    // Threads only where a row's work outweighs starting them.
    const long threads =
        std::min(threads_, std::max(1L, n * std::max(dim, 1L) / workPerThread_));
    if (threads <= 1) return measureRows(0, n);
    // Each thread its range of rows, in order; the first range with a row
    // that decides holds the first such row of all.
    std::vector<RowDecision> decided(count(threads));
    std::vector<std::thread> workers;
    for (long t = 1; t < threads; ++t)
        workers.emplace_back([this, &decided, t, threads, n] {
            decided[count(t)] = measureRows(n * t / threads, n * (t + 1) / threads);
        });
    decided[0] = measureRows(0, n / threads);
    for (std::thread& w : workers) w.join();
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
    sorter_.sort(dist_.data(), n);
    ordered_.clear();
    nanRows_ = 0;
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
