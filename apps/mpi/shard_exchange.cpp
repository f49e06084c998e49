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
                     long workPerThread, bool alone, bool keys)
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
    keyed_ = keys && !alone && lanes_[0].ranker->lpSurrogate();
    if (!alone) exact_.resize(count(set.learnSamples));
    if (keyed_) keys_.resize(count(set.learnSamples));
}

long ShardRows::threadsFor() const {
    // Threads only where a row's work outweighs starting them.
    const long n = set_.learnSamples;
    return std::min(threads_, std::max(1L, n * std::max(set_.dimension, 1L) / workPerThread_));
}

template <class Work>
void ShardRows::inRanges(Work&& work) const {
    const long threads = threadsFor();
    const long n = set_.learnSamples;
    std::vector<std::thread> workers;
    for (long t = 1; t < threads; ++t)
        workers.emplace_back([&work, t, threads, n] {
            work(t, n * t / threads, n * (t + 1) / threads);
        });
    work(0L, 0L, n / threads);
    for (std::thread& w : workers) w.join();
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
    const long threads = threadsFor();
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
        // A part of several sends the keys (keyed_), or the exact distances.
        if (!alone_ && !keyed_) measureExact();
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

void ShardRows::measureExact() {
    // The exact distances, measured in row order (the learning rows read one
    // after the other), then put in the shortcut's order.
    const long n = set_.learnSamples;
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
}

void ShardRows::orderKeys() {
    const long n = set_.learnSamples;
    // The keys in row order (the learning rows read one after the other),
    // then the rows in the shortcut's order.
    inRanges([this](long, long from, long to) {
        for (long i = from; i < to; ++i) keys_[count(i)] = ranker_->rowKey(i);
    });
    keyedRows_.resize(count(n));
    for (long k = 0; k < n; ++k) {
        const long i = ranker_->index(k);
        keyedRows_[count(k)] = {keys_[count(i)], -1.0, static_cast<std::int64_t>(first_ + i),
                                static_cast<std::int64_t>(set_.classOf[i]),
                                set_.weights == nullptr ? 1.0 : set_.weights[i]};
    }
}

double ShardRows::exactAt(long k) {
    KeyedRow& r = keyedRows_[count(k)];
    if (r.d < 0.0) {
        const long i = static_cast<long>(r.row) - first_;
        r.d = ::distance(set_.learn + i * (set_.dimension + 1), row_.data(), set_.factors,
                         set_.dimension, set_.metric, set_.classOf[i]);
    }
    return r.d;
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

namespace {

// Merges neighbouring runs of `rows` pairwise until one is left, by `before`.
template <class Row, class Before>
void mergeRuns(std::vector<Row>& rows, const std::vector<int>& runs, Before before) {
    std::vector<std::size_t> bounds = {0};
    for (int r : runs) bounds.push_back(bounds.back() + count(r));
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged = {0};
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
            if (k + 2 < bounds.size()) {
                std::inplace_merge(rows.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                   rows.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                                   rows.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]),
                                   before);
                merged.push_back(bounds[k + 2]);
            } else {
                merged.push_back(bounds[k + 1]);
            }
        }
        bounds = std::move(merged);
    }
}

} // namespace

void mergeRanked(std::vector<RankedRow>& rows, const std::vector<int>& runs) {
    mergeRuns(rows, runs, rankedBefore);
}

void sampleKeyed(ShardRows& rows, int samples, std::vector<RankedRow>& sample,
                 std::vector<double>& keys) {
    sample.clear();
    keys.clear();
    const std::vector<KeyedRow>& ordered = rows.keyedRows();
    const std::size_t n = ordered.size();
    if (n == 0) return;
    for (int j = 0; j < samples; ++j) {
        // The places of sampleKeys.
        const std::size_t k =
            (static_cast<std::size_t>(j) + 1) * n / (static_cast<std::size_t>(samples) + 1);
        const KeyedRow& r = ordered[k];
        sample.push_back({rows.exactAt(static_cast<long>(k)), r.w, 0, r.row, r.cls});
        keys.push_back(r.key);
    }
}

std::vector<double> splitterKeys(const std::vector<RankedRow>& splitters,
                                 const std::vector<RankedRow>& samples,
                                 const std::vector<double>& sampleKeys) {
    std::vector<double> keys;
    for (const RankedRow& s : splitters)
        for (std::size_t k = 0; k < samples.size(); ++k)
            if (samples[k].row == s.row) {
                keys.push_back(sampleKeys[k]);
                break;
            }
    return keys;
}

std::vector<long> keyedIntervalCounts(ShardRows& rows, const std::vector<RankedRow>& splitters,
                                      const std::vector<double>& keys) {
    const std::vector<KeyedRow>& ordered = rows.keyedRows();
    const double F = rows.chainFactor();
    const long n = static_cast<long>(ordered.size());
    std::vector<long> counts;
    long from = 0;
    for (std::size_t j = 0; j < splitters.size(); ++j) {
        const RankedRow& s = splitters[j];
        const double sk = keys[j];
        // Whether the splitter lies before the row at place k: by the keys
        // where they decide, else by the exact distances and row numbers.
        // Along the exact order it is false, then true.
        const auto after = [&](long k) {
            const KeyedRow& r = ordered[count(k)];
            if (r.key > sk * F) return true;
            if (sk > r.key * F) return false;
            const double d = rows.exactAt(k);
            return s.d < d || (s.d == d && s.row < r.row);
        };
        long lo = from, hi = n; // the first place after the splitter
        while (lo < hi) {
            const long mid = lo + (hi - lo) / 2;
            if (after(mid)) hi = mid;
            else lo = mid + 1;
        }
        counts.push_back(lo - from);
        from = lo;
    }
    counts.push_back(n - from);
    return counts;
}

void packKeyed(const std::vector<KeyedRow>& rows, std::vector<WireRow>& wire,
               std::vector<double>* weights) {
    wire.resize(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        wire[k] = {rows[k].key, 0, static_cast<std::int32_t>(rows[k].cls)};
    if (weights != nullptr) {
        weights->resize(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) (*weights)[k] = rows[k].w;
    }
}

void unpackKeyed(const WireRow* wire, const double* weights, std::size_t n, int source,
                 std::vector<KeyedRow>& rows) {
    const std::size_t at = rows.size();
    rows.resize(at + n);
    for (std::size_t k = 0; k < n; ++k)
        rows[at + k] = {wire[k].d, -1.0, static_cast<std::int64_t>(source),
                        static_cast<std::int64_t>(wire[k].cls),
                        weights != nullptr ? weights[k] : 1.0};
}

void KeyedMerge::open(const std::vector<KeyedRow>& rows, const std::vector<int>& runs,
                      double F, std::vector<std::vector<int>>& asks) {
    F_ = F;
    asks.assign(runs.size(), {});
    const std::size_t m = rows.size();
    // The rows in key order (equal keys by sender and place): each run (in
    // exact order, so in key order but within its chains) sorted by
    // insertion, with a budget, then the runs merged.
    byKey_.resize(m);
    std::size_t at = 0;
    for (std::size_t p = 0; p < runs.size(); ++p)
        for (int k = 0; k < runs[p]; ++k, ++at)
            byKey_[at] = {rows[at].key, static_cast<std::uint32_t>(p),
                          static_cast<std::uint32_t>(at)};
    const auto keyLess = [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.at < b.at; // places grow with the sender
    };
    at = 0;
    for (int r : runs) {
        const std::size_t end = at + count(r);
        std::size_t moves = 0;
        const std::size_t budget = 4 * count(r) + 64;
        for (std::size_t k = at + 1; k < end && moves <= budget; ++k) {
            const Entry v = byKey_[k];
            std::size_t j = k;
            for (; j > at && keyLess(v, byKey_[j - 1]); --j) byKey_[j] = byKey_[j - 1];
            byKey_[j] = v;
            moves += k - j;
        }
        if (moves > budget)
            std::sort(byKey_.begin() + static_cast<std::ptrdiff_t>(at),
                      byKey_.begin() + static_cast<std::ptrdiff_t>(end), keyLess);
        at = end;
    }
    mergeRuns(byKey_, runs, keyLess);
    // Two rows x, y of different senders with K_x <= K_y are open where
    // K_y <= fl(K_x F) (fl(K_y F) >= K_y >= K_x always). The nearest row of
    // another sender after x, and the nearest before y, have their keys in
    // between: testing those finds every open row.
    open_.assign(m, 0);
    std::size_t next = m; // the nearest place after of another sender
    for (std::size_t k = m; k-- > 0;) {
        if (k + 1 < m && byKey_[k + 1].sender != byKey_[k].sender) next = k + 1;
        if (next < m && byKey_[next].key <= byKey_[k].key * F) {
            open_[byKey_[k].at] = 1;
            open_[byKey_[next].at] = 1;
        }
    }
    std::size_t prev = m; // the nearest place before of another sender
    for (std::size_t k = 0; k < m; ++k) {
        if (k > 0 && byKey_[k - 1].sender != byKey_[k].sender) prev = k - 1;
        if (prev < m && byKey_[k].key <= byKey_[prev].key * F) {
            open_[byKey_[k].at] = 1;
            open_[byKey_[prev].at] = 1;
        }
    }
    at = 0;
    for (std::size_t p = 0; p < runs.size(); ++p) {
        for (int k = 0; k < runs[p]; ++k)
            if (open_[at + count(k)] != 0) asks[p].push_back(k);
        at += count(runs[p]);
    }
}

void KeyedMerge::order(const std::vector<KeyedRow>& rows, std::vector<RankedRow>& out) {
    const double F = F_;
    // The key order is the exact order but within its chains (neighbours
    // with fl(K_a F) >= K_b): every row of a chain lies before every row of
    // the next. A chain is ordered by the exact order itself: rows of one
    // sender by their places, of different senders by the keys where they
    // decide, else (both open) by the exact distances, equal ones by sender.
    const auto before = [&rows, F](const Entry& a, const Entry& b) {
        if (a.sender == b.sender) return a.at < b.at;
        if (b.key > a.key * F) return true;
        if (a.key > b.key * F) return false;
        const double da = rows[a.at].d, db = rows[b.at].d;
        return da < db || (da == db && a.sender < b.sender);
    };
    const std::size_t m = byKey_.size();
    for (std::size_t from = 0; from < m;) {
        std::size_t to = from + 1;
        while (to < m && byKey_[to].key <= byKey_[to - 1].key * F) ++to;
        if (to - from > 1)
            std::sort(byKey_.begin() + static_cast<std::ptrdiff_t>(from),
                      byKey_.begin() + static_cast<std::ptrdiff_t>(to), before);
        from = to;
    }
    out.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const KeyedRow& r = rows[byKey_[k].at];
        out[k] = {r.d, r.w, 0, r.row, r.cls};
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
