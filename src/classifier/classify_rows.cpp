// Test rows classified against a prepared learning set, computed on worker
// threads and committed in row order (see classify_rows.h).
#include "classifier/classify_rows.h"

#include "zelkFu.h"

#include "classifier/learning_sums.h"
#include "classifier/neighbour_order.h"
#include "classifier/rank_scoring.h"
#include "classifier/rows_ahead.h"
#include "metrics/second_moments.h"
#include "rank/ranker.h"
#include "support/codes.h"
#include "support/large_pages.h"
#include "support/prefetch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zelk::classifier {

using zelk::rank::RankOutcome;
using zelk::rank::Ranker;

namespace {

std::size_t nonNegative(long n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The scoring classes of the learning rows in as few bytes as they need:
// the scoring reads them in rank order, scattered over the whole set, and
// one byte per row keeps a million rows inside the core's own cache where a
// `long` per row would not. Made once per call, read by every worker.
class CompactClasses {
public:
    explicit CompactClasses(const PreparedSet& set) {
        const std::size_t n = nonNegative(set.learnSamples);
        if (set.classes <= kNoByteClass) {
            bytes_.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                bytes_[i] = set.classOf[i] < 0 ? kNoByteClass
                                               : static_cast<std::uint8_t>(set.classOf[i]);
        } else {
            wide_ = set.classOf;
        }
    }

    // Calls use(classOf) with classOf(r) the scoring class of row r, -1 for
    // none, read from the narrowest form.
    template <class Use>
    void with(Use use) const {
        if (wide_ != nullptr) {
            const long* wide = wide_;
            use([wide](long r) { return wide[r]; });
        } else {
            const std::uint8_t* bytes = bytes_.data();
            use([bytes](long r) {
                const long c = bytes[r];
                return c == kNoByteClass ? -1L : c;
            });
        }
    }

    // Asks for the class of row r to be ready soon.
    void prefetch(long r) const {
        if (wide_ != nullptr)
            zelk::support::prefetchForRead(wide_ + r);
        else
            zelk::support::prefetchForRead(bytes_.data() + r);
    }

private:
    static constexpr long kNoByteClass = 255; // the byte of -1; classes 0 .. 254 fit
    zelk::support::LargeVector<std::uint8_t> bytes_;
    const long* wide_ = nullptr; // more classes than a byte holds: the set's own
};

// The test rows a worker computes together (kKeyBlockRows), from the keys
// on: under the Lp codes the ranker's keys of a block of consecutive rows are
// computed in one pass over the learning rows, so that a learning set far
// larger than the caches is read from memory once per block rather than once
// per row. The rest of each row (the order, the scoring) follows row by row.
// The rows of a key block for this set of n learning rows: under the keys
// from cross products as many as the ranker takes, one where the keys do not
// read the learning rows once per block.
long keyBlockRows(const Ranker& ranker, long n) {
    const long products = ranker.productBlockRows(n);
    if (products > 0) return products;
    return ranker.blocksKeys() ? kKeyBlockRows : 1;
}

// Scratch of one key block of rows, allocated once and reused for every
// block. Under the codes the ranking shortcut takes the neighbour records are
// made only on the first row that needs them (rows the shortcut ranks never
// do); under the other codes every row does, and they are made at once.
struct RowScratch {
    // A row of the block: the normalized test row, its ranker and the
    // outcome of its keys.
    struct Lane {
        std::vector<double> row;
        Ranker ranker;
        RankOutcome keyed = RankOutcome::Plain;
        // A ranked row of the block ordered and scored with the others
        // (scoreBlock): its class scores, or what its ordering threw.
        bool scored = false;
        std::vector<double> scores;
        std::exception_ptr error;

        // `capacity`: the learning rows whose sort room is made at once (the
        // others' when the lane first takes a row).
        Lane(const PreparedSet& set, long capacity)
            : row(nonNegative(set.dimension)),
              ranker(set.metric, set.dimension, capacity, set.factors, set.classOf,
                     set.rankerRows),
              scores(nonNegative(set.classes)) {}
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    // The rows of a key block in this call (at most the lanes: fewer where
    // the workers' scratch is held within its budget), and the lanes that
    // may hold room for their orders (the rest have none).
    long keyRows = 1;
    long roomy = 0;
    long first = -1; // the test row of lanes[0]; -1: none
    long count = 0;  // the rows of the block
    std::vector<TDist> dist;  // neighbour records
    std::vector<double> sums; // class sums of the scoring
    std::vector<long> candidates; // learning rows that may coincide with the test row
    // The scoring terms of unit weights by rank (UnitTerms), shared by every
    // worker; null when the set has weights.
    const double* unitTerms;
    NeighbourOrder order;

    // `rows`: the rows of a key block in the first call (see keyRows).
    RowScratch(const PreparedSet& set, const double* unitTerms, long rows)
        : sums(nonNegative(set.classes)), unitTerms(unitTerms) {
        lanes.push_back(std::make_unique<Lane>(set, set.learnSamples));
        // The rows of a block are ordered and scored one after the other:
        // one sort array serves them all. Beyond the first four lanes (the
        // large blocks of the keys from cross products) and the call's key
        // rows the room is made when a block first fills them, not for a
        // call of a few rows.
        const long blockRows = keyBlockRows(lanes[0]->ranker, set.learnSamples);
        keyRows = std::clamp(rows, 1L, blockRows);
        roomy = std::min(keyRows, kKeyBlockRows);
        for (long b = 1; b < blockRows; ++b) {
            lanes.push_back(std::make_unique<Lane>(set, b < roomy ? set.learnSamples : 0));
            lanes.back()->ranker.shareSortSpace(lanes[0]->ranker);
        }
        sums.resize(nonNegative(set.classes) * lanes.size());
        const Ranker& ranker = lanes[0]->ranker;
        if (!ranker.applies()) {
            records(set.learnSamples);
            order.reserve(set.learnSamples);
        }
    }

    long blockRows() const { return static_cast<long>(lanes.size()); }
    bool holds(long row) const { return first >= 0 && row >= first && row < first + count; }

    // Ready for a call whose key blocks have `rows` rows: the lanes beyond
    // them give up the room of their orders, so that the scratch of many
    // workers stays within its budget after a call on fewer threads.
    void limit(const PreparedSet& set, long rows) {
        first = -1;
        keyRows = std::clamp(rows, 1L, blockRows());
        for (long b = keyRows; b < roomy; ++b) {
            auto bare = std::make_unique<Lane>(set, 0);
            bare->ranker.shareSortSpace(lanes[0]->ranker);
            lanes[static_cast<std::size_t>(b)] = std::move(bare);
        }
        roomy = std::min(roomy, keyRows);
    }

    // The bytes of the room the lanes' orders hold now (the neighbour
    // records, made for the rows the ranker hands to the plain path, are
    // not counted).
    std::size_t roomBytes() const {
        std::size_t bytes = 0;
        for (const auto& lane : lanes) bytes += lane->ranker.roomBytes();
        return bytes;
    }

    // Normalizes test rows first .. end-1 (at most blockRows()), computes
    // their keys and scores the ranked ones (scoreBlock).
    void prepare(const PreparedSet& set, const CompactClasses& classes, const TestRows& test,
                 long firstRow, long end) {
        first = -1;
        count = std::min(end - firstRow, keyRows);
        roomy = std::max(roomy, count);
        const long dim = set.dimension;
        Ranker* rankers[Ranker::kMaxBlockRows];
        const double* rows[Ranker::kMaxBlockRows];
        RankOutcome keyed[Ranker::kMaxBlockRows];
        for (long b = 0; b < count; ++b) {
            Lane& lane = *lanes[static_cast<std::size_t>(b)];
            const double* testRow = test.data + (firstRow + b) * test.rowLen;
            double* row = lane.row.data();
            for (long j = 0; j < dim; ++j) row[j] = (testRow[j] - set.means[j]) / set.devs[j];
            rankers[b] = &lane.ranker;
            rows[b] = row;
        }
        Ranker::keysOfBlock(rankers, rows, count, set.learn, dim + 1, set.learnSamples,
                            keyed);
        for (long b = 0; b < count; ++b) {
            Lane& lane = *lanes[static_cast<std::size_t>(b)];
            lane.keyed = keyed[b];
            lane.scored = false;
            lane.error = nullptr;
        }
        scoreBlock(set, classes);
        first = firstRow;
    }

    // Orders the ranked rows of the block and scores them side by side, so
    // that the sums of one row need not wait for each other (the orders of
    // large sets, made bucket by bucket in the shared sort array, are left
    // to the rows one by one). A row whose ordering throws keeps the error
    // for its own commit, and so do the rows after it.
    void scoreBlock(const PreparedSet& set, const CompactClasses& classes) {
        if (lanes[0]->ranker.ordersInBuckets()) return;
        Lane* ranked[Ranker::kMaxBlockRows];
        long group = 0;
        const long rowLen = set.dimension + 1;
        for (long b = 0; b < count; ++b) {
            Lane& lane = *lanes[static_cast<std::size_t>(b)];
            if (lane.keyed != RankOutcome::Ranked) continue;
            if (lane.error) continue;
            try {
                lane.ranker.finish(set.learn, rowLen, set.learnSamples, lane.row.data());
                lane.ranker.keepOrder();
                ranked[group++] = &lane;
            } catch (...) {
                for (long rest = b; rest < count; ++rest) {
                    Lane& other = *lanes[static_cast<std::size_t>(rest)];
                    if (other.keyed == RankOutcome::Ranked) other.error = std::current_exception();
                }
            }
        }
        switch (group) {
        case 1: scoreLanes<1>(set, classes, ranked); break;
        case 2: scoreLanes<2>(set, classes, ranked); break;
        case 3: scoreLanes<3>(set, classes, ranked); break;
        case 4: scoreLanes<4>(set, classes, ranked); break;
        default:
            for (long g = 0; g < group; g += 4) {
                const long k = std::min(4L, group - g);
                if (k == 4) scoreLanes<4>(set, classes, ranked + g);
                else if (k == 3) scoreLanes<3>(set, classes, ranked + g);
                else if (k == 2) scoreLanes<2>(set, classes, ranked + g);
                else scoreLanes<1>(set, classes, ranked + g);
            }
        }
    }

    // The scoring of ZELK over the orders of `Lanes` ranked rows, each
    // learning row's class and weight taken from the compact arrays (the
    // same truncation and range as the scoring's own) instead of the
    // learning array.
    template <int Lanes>
    void scoreLanes(const PreparedSet& set, const CompactClasses& classes, Lane* const* ranked) {
        const Ranker* rankers[Lanes];
        double* outs[Lanes];
        for (int b = 0; b < Lanes; ++b) {
            rankers[b] = &ranked[b]->ranker;
            outs[b] = ranked[b]->scores.data();
            ranked[b]->scored = true;
        }
        const auto rowAt = [&rankers](int b, long i) { return rankers[b]->index(i); };
        classes.with([&](auto classOf) {
            if (set.weights == nullptr) {
                scoreRankLanes<Lanes>(
                    rowAt, set.learnSamples, set.classes, set.count, sums.data(), outs, classOf,
                    [terms = unitTerms](int, long, long i) { return terms[i]; });
            } else {
                scoreRankLanes<Lanes>(rowAt, set.learnSamples, set.classes, set.count, sums.data(),
                                      outs, classOf, [&](int, long r, long i) {
                                          return weightOverRank(set.weights[r], i);
                                      });
            }
        });
    }

    TDist* records(long n) {
        const std::size_t size = nonNegative(n);
        if (dist.size() < size) dist.resize(size, TDist{0.0, 0, 0, 0.0});
        return dist.data();
    }
};

// The outcome of a row computation.
struct RowResult {
    zelk::RowOutcome outcome = zelk::RowOutcome::Scored;
    double invalidDistance = 0.0;
    bool computed = true; // false: a Coinciding row whose distribution was not asked for
};

// The class distribution of the learning rows within 1e-10 of the normalized
// test row `row`, from learning row `from` on (the rows before it are known
// to lie farther or to be not a number): their weights summed per class and
// scaled to sum to 1; when those weights sum to 0, each row counts 1 (rows
// without a class of the set, which only the array entry can have, count
// nowhere). A negative distance there counts as no match: the outcome was
// decided before. With `candidates`, only the rows it lists (in index order)
// are measured: the ranker has shown that every other row lies farther.
void coincidingDistribution(const PreparedSet& set, RowScratch& work, const double* row,
                            long from, const std::vector<long>* candidates, double* out) {
    const long dim = set.dimension;
    const long rowLen = dim + 1;
    const std::size_t classes = nonNegative(set.classes);
    double* weightSums = work.sums.data();
    std::vector<double> rowSums(classes, 0.0);
    std::fill(weightSums, weightSums + classes, 0.0);
    const long count = candidates != nullptr ? static_cast<long>(candidates->size())
                                             : set.learnSamples - from;
    for (long k = 0; k < count; ++k) {
        const long i = candidates != nullptr ? (*candidates)[static_cast<std::size_t>(k)] : from + k;
        const double d = ::distance(set.learn + i * rowLen, row, set.factors, dim,
                                  set.metric, set.classOf[i]);
        const long c = set.classOf[i];
        if (!(d >= 0.0 && d < 1e-10) || c < 0) continue;
        weightSums[c] += set.weights == nullptr ? 1.0 : set.weights[i];
        rowSums[static_cast<std::size_t>(c)] += 1.0;
    }
    double total = 0.0;
    for (std::size_t c = 0; c < classes; ++c) total += weightSums[c];
    const double* sums = weightSums;
    if (total == 0.0) {
        for (std::size_t c = 0; c < classes; ++c) total += rowSums[c];
        sums = rowSums.data();
    }
    for (std::size_t c = 0; c < classes; ++c) out[c] = sums[c] / total;
}


// Adds up the scoring terms of each part of an order as the ranker settles
// it.
template <class Sum>
class SettledSums final : public Ranker::SettledPlaces {
public:
    explicit SettledSums(Sum sum) : sum_(std::move(sum)) {}
    void settled(long from, long to) override { sum_(from, to); }

private:
    Sum sum_;
};

// How many ranks ahead of its term orderAndScore asks for a row's class.
constexpr long kClassesAhead = 16;

// The ranker's order of a Ranked test row, scored part by part as the
// ordering settles it (the parts of a large set's order are then still in
// cache), into out[0 .. classes-1]: the same terms in the same order as the
// scoring of the whole order after it is made.
void orderAndScore(const PreparedSet& set, const CompactClasses& classes, RowScratch& work,
                   Ranker& ranker, const double* row, double* out) {
    double* S = work.sums.data();
    for (long c = 0; c < set.classes; ++c) S[c] = 0.0;
    classes.with([&](auto classOf) {
        const auto scoreWith = [&](auto termOf) {
            SettledSums sums([&](long from, long to) {
                // In a large set the rows of neighbouring ranks lie anywhere:
                // the class of each is asked for some ranks ahead.
                const auto rowAt = [&ranker, &classes, to](int, long i) {
                    if (i + kClassesAhead < to) classes.prefetch(ranker.index(i + kClassesAhead));
                    return ranker.index(i);
                };
                sumRankLanes<1>(rowAt, from, to, set.classes, S, classOf, termOf);
            });
            ranker.finish(set.learn, set.dimension + 1, set.learnSamples, row, &sums);
        };
        if (set.weights == nullptr)
            scoreWith([terms = work.unitTerms](int, long, long i) { return terms[i]; });
        else
            scoreWith([&](int, long r, long i) { return weightOverRank(set.weights[r], i); });
    });
    double* const outs[1] = {out};
    normalizeRankLanes<1>(set.classes, set.count, S, outs);
}


// Classifies test row `lane` of the prepared block into out[0 .. classes-1].
// Writes nothing outside the scratch and `out`. A Coinciding row gets its
// distribution only when `distribution` is set.
RowResult classifyRow(const PreparedSet& set, const CompactClasses& classes, RowScratch& work,
                      long lane, double* out, bool distribution) {
    RowResult result;
    const long dim = set.dimension;
    RowScratch::Lane& own = *work.lanes[static_cast<std::size_t>(lane)];
    const double* row = own.row.data();
    Ranker& ranker = own.ranker;

    const auto coinciding = [&](long from, const std::vector<long>* candidates) {
        result.outcome = zelk::RowOutcome::Coinciding;
        result.computed = distribution;
        if (distribution) coincidingDistribution(set, work, row, from, candidates, out);
        return result;
    };

    const long rowLen = dim + 1;
    // The exact ranking shortcut first (ranker.h); the plain
    // measuring below runs only when it leaves the row undecided.
    if (own.error) std::rethrow_exception(own.error);
    if (own.scored) {
        std::copy(own.scores.begin(), own.scores.end(), out);
        return result;
    }
    const RankOutcome shortcut = own.keyed;
    if (shortcut == RankOutcome::Ranked) {
        orderAndScore(set, classes, work, ranker, row, out);
        return result;
    }
    if (shortcut == RankOutcome::TooClose) {
        if (distribution && ranker.coincidingCandidates(set.learn, rowLen, set.learnSamples, row,
                                                        work.candidates))
            return coinciding(0, &work.candidates);
        return coinciding(0, nullptr);
    }
    // Plain: every distance measured and sorted.
    TDist* dist = work.records(set.learnSamples);
    for (long i = 0; i < set.learnSamples; ++i) {
        const double d = ::distance(set.learn + i * rowLen, row, set.factors, dim, set.metric,
                                  set.classOf[i]);
        if (d < 0.0) {
            result.outcome = zelk::RowOutcome::InvalidDistance;
            result.invalidDistance = d;
            return result;
        }
        // The test row repeats a learning row: no ranking is made for it.
        if (d < 1e-10) return coinciding(i, nullptr);
        // A distance that is not a number is stored like any other.
        dist[i].D = d;
        dist[i].I = i;
    }
    work.order.sort(dist, set.learnSamples);

    // The scoring of ZELK, with each learning row's class and weight taken
    // from the compact arrays (the same truncation and range as the
    // scoring's own) instead of the learning array.
    const auto rowAt = [dist](long i) { return dist[i].I; };
    classes.with([&](auto classOf) {
        if (set.weights == nullptr) {
            scoreRanks(rowAt, set.learnSamples, set.classes, set.count, work.sums.data(), out,
                       classOf, [terms = work.unitTerms](long, long i) { return terms[i]; });
        } else {
            scoreRanks(rowAt, set.learnSamples, set.classes, set.count, work.sums.data(), out,
                       classOf, [&](long r, long i) { return weightOverRank(set.weights[r], i); });
        }
    });
    return result;
}

// The result of a row computed ahead, kept until its commit.
struct AheadResult {
    RowResult row;
    std::exception_ptr error; // what the computation threw, thrown again at the commit
};

// The scoring terms of unit weights by rank, 1 / (i + 1) for every place i
// of an order, divided once per call (when every weight is 1; otherwise
// empty) and read by every worker: at a million learning rows one copy
// instead of 8 MB per worker, read from a shared cache.
class UnitTerms {
public:
    explicit UnitTerms(const PreparedSet& set) {
        if (set.weights != nullptr) return;
        terms_.resize(nonNegative(set.learnSamples));
        for (long i = 0; i < set.learnSamples; ++i)
            terms_[static_cast<std::size_t>(i)] = weightOverRank(1.0, i);
    }
    const double* data() const { return terms_.empty() ? nullptr : terms_.data(); }

private:
    zelk::support::LargeVector<double> terms_;
};

// What every worker reads, made once per pool by its first call.
struct SharedParts {
    CompactClasses classes;
    UnitTerms unitTerms;
    explicit SharedParts(const PreparedSet& set) : classes(set), unitTerms(set) {}
};

} // namespace

struct RowScratchPool::Parts {
    std::mutex mutex;
    std::unique_ptr<const SharedParts> shared;
    std::vector<std::unique_ptr<RowScratch>> free; // the sets no call holds
};

RowScratchPool::RowScratchPool(const PreparedSet& set)
    : set_(set), parts_(std::make_unique<Parts>()) {}

RowScratchPool::~RowScratchPool() = default;

std::size_t RowScratchPool::scratchBytes() const {
    std::lock_guard<std::mutex> lock(parts_->mutex);
    std::size_t bytes = 0;
    for (const auto& scratch : parts_->free) bytes += scratch->roomBytes();
    return bytes;
}

// The scratch sets of one call: taken from the pool (new ones made where it
// holds too few) and given back when the call ends.
class ScratchLease {
public:
    // `keyRows`: the rows of the call's key blocks. `budget`, when above
    // 0: the bytes the call's sets (`callBytes` in all) and those the pool
    // keeps besides may hold together; where they would hold more, the
    // pool's other sets are let go.
    ScratchLease(RowScratchPool& pool, long sets, long keyRows, double callBytes = 0.0,
                 double budget = 0.0)
        : parts_(*pool.parts_) {
        long fromPool = 0;
        std::vector<std::unique_ptr<RowScratch>> surplus; // freed outside the lock
        {
            std::lock_guard<std::mutex> lock(parts_.mutex);
            if (!parts_.shared) parts_.shared = std::make_unique<const SharedParts>(pool.set());
            shared_ = parts_.shared.get();
            for (; fromPool < sets && !parts_.free.empty(); ++fromPool) {
                taken_.push_back(std::move(parts_.free.back()));
                parts_.free.pop_back();
            }
            if (budget > 0.0 && !parts_.free.empty()) {
                double kept = callBytes;
                for (const auto& scratch : parts_.free)
                    kept += static_cast<double>(scratch->roomBytes());
                if (kept > budget) surplus.swap(parts_.free);
            }
        }
        try {
            while (static_cast<long>(taken_.size()) < sets)
                taken_.push_back(
                    std::make_unique<RowScratch>(pool.set(), shared_->unitTerms.data(), keyRows));
            // A set keeps the block of test rows of its last call: forgotten;
            // and the room of lanes this call leaves unused: given up.
            for (const auto& scratch : taken_) scratch->limit(pool.set(), keyRows);
        } catch (...) {
            // Short of memory: the sets made here are let go, the pool's go
            // back to it.
            taken_.resize(static_cast<std::size_t>(fromPool));
            giveBack();
            throw;
        }
    }
    ~ScratchLease() { giveBack(); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    RowScratch& scratch(long worker) const { return *taken_[static_cast<std::size_t>(worker)]; }
    const CompactClasses& classes() const { return shared_->classes; }

private:
    void giveBack() noexcept {
        std::lock_guard<std::mutex> lock(parts_.mutex);
        for (auto& scratch : taken_) {
            try {
                parts_.free.push_back(std::move(scratch));
            } catch (...) {
                // No room to keep it: the set is freed with the lease.
            }
        }
        taken_.clear();
    }

    RowScratchPool::Parts& parts_;
    const SharedParts* shared_ = nullptr;
    std::vector<std::unique_ptr<RowScratch>> taken_;
};

namespace {

// The rows' working storage: scratch per worker and result slots.
struct Workspace {
    ScratchLease lease;
    std::vector<AheadResult> results;
    std::vector<double> probabilities;

    // `callBytes` and `budget`: see ScratchLease.
    Workspace(RowScratchPool& pool, const RowPlan& plan, long keyRows, double callBytes = 0.0,
              double budget = 0.0)
        : lease(pool, std::max(plan.workers, 1L), keyRows, callBytes, budget) {
        const std::size_t slots = nonNegative(plan.slots());
        results.resize(slots);
        probabilities.resize(slots * nonNegative(pool.set().classes));
    }
};

// The part of a commit after before_row: the output row, then after_row.
bool finishRow(const zelk::RowControl& control, const zelk::RowReport& report, double* outRow,
               std::size_t classes) {
    const bool write = (report.outcome == zelk::RowOutcome::Scored ||
                        (report.outcome == zelk::RowOutcome::Coinciding && control.write_coinciding));
    if (write && report.probabilities != nullptr && classes > 0)
        std::copy(report.probabilities, report.probabilities + classes, outRow);
    if (!control.after_row) {
        if (report.outcome == zelk::RowOutcome::InvalidDistance)
            throw zelk::InvalidDistance(report.row, report.distance);
        return true;
    }
    return control.after_row(report);
}

} // namespace

namespace {

// Whether the factor z of the second-moment matrix a (n x n), with the
// pivots ainvl left on the diagonal of d, comes from a singular matrix: the
// identity fallback (z the identity while a is not), or a pivot that is
// not above 1e-10 of its diagonal entry.
bool singularFactor(const double* z, const double* d, const double* a, std::size_t n) {
    bool identity = true, unitMatrix = true;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            const double unit = r == c ? 1.0 : 0.0;
            identity = identity && z[r * n + c] == unit;
            unitMatrix = unitMatrix && a[r * n + c] == unit;
        }
    if (identity) return !unitMatrix;
    for (std::size_t i = 0; i < n; ++i)
        if (!(d[i * n + i] > 1e-10 * a[i * n + i])) return true;
    return false;
}

} // namespace

namespace {

struct FactorLayout {
    bool wholeSet = false;
    bool perClass = false;
    std::size_t dim = 0;
    std::size_t block = 0;
    std::size_t size = 1;
};

FactorLayout factorLayout(long dimension, long classes, double metric) {
    const double code = zelk::support::metricCode(metric);
    FactorLayout f;
    f.wholeSet = (code == -1.0);
    f.perClass = (code == -2.0);
    f.dim = nonNegative(dimension);
    f.block = f.dim * f.dim;
    // Code -2 has one block per class; at least one block always exists, so
    // that the first block, which a row of an unknown class is measured with,
    // is there even when classes <= 0 (it then stays zero: every distance is
    // 0).
    if (f.wholeSet) f.size = f.block;
    if (f.perClass) f.size = f.block * static_cast<std::size_t>(classes > 1 ? classes : 1);
    if (f.size == 0) f.size = 1;
    return f;
}

} // namespace

std::vector<double> startMahalanobisMoments(long dimension, long classes, double metric) {
    return std::vector<double>(factorLayout(dimension, classes, metric).size);
}

void addToMahalanobisMoments(std::vector<double>& moments, const double* rows, long dimension,
                             long rowCount, long classes, double metric, long wholeRows,
                             const long* count) {
    const FactorLayout f = factorLayout(dimension, classes, metric);
    using zelk::metrics::addToSecondMoments;
    using zelk::metrics::secondMomentWeight;
    if (f.wholeSet)
        addToSecondMoments(rows, dimension, rowCount, -1, secondMomentWeight(-1, wholeRows, count),
                           moments.data());
    if (f.perClass)
        for (long k = 0; k < classes; ++k)
            addToSecondMoments(rows, dimension, rowCount, k, secondMomentWeight(k, wholeRows, count),
                               moments.data() + static_cast<std::size_t>(k) * f.block);
}

std::vector<double> finishMahalanobisFactors(const std::vector<double>& moments, long dimension,
                                             long classes, double metric,
                                             std::vector<std::size_t>* singular) {
    const FactorLayout f = factorLayout(dimension, classes, metric);
    std::vector<double> factors(f.size);
    if (!f.wholeSet && !f.perClass) return factors;
    std::vector<double> pivots(f.size);
    const long blocks = f.wholeSet ? 1 : classes;
    for (long k = 0; k < blocks; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * f.block;
        ainvl(factors.data() + at, pivots.data(), moments.data() + at, dimension, 1e-6);
        if (singular != nullptr &&
            singularFactor(factors.data() + at, pivots.data(), moments.data() + at, f.dim))
            singular->push_back(static_cast<std::size_t>(k));
    }
    return factors;
}

std::vector<double> mahalanobisFactors(const double* learn, long dimension, long learnSamples,
                                       long classes, double metric, const long* count,
                                       std::vector<std::size_t>* singular) {
    std::vector<double> moments = startMahalanobisMoments(dimension, classes, metric);
    addToMahalanobisMoments(moments, learn, dimension, learnSamples, classes, metric,
                            learnSamples, count);
    return finishMahalanobisFactors(moments, dimension, classes, metric, singular);
}

namespace {
// Scratch of all workers up to this much is never held back (at 100,000
// learning rows 15 workers hold 60 MB).
constexpr double kFreeScratchBytes = 64.0 * 1024 * 1024;
std::atomic<double> freeScratchBytes{kFreeScratchBytes};
} // namespace

void setFreeScratchBytes(double bytes) {
    freeScratchBytes.store(bytes > 0.0 ? bytes : kFreeScratchBytes, std::memory_order_relaxed);
}

double scratchBudget(const ScratchShape& shape, long keyRows) {
    return std::max(freeScratchBytes.load(std::memory_order_relaxed),
                    shape.learnBytes + 2.0 * shape.workerBytes(keyRows));
}

namespace {
// The scratch of a call on the set whose rows `probe` ranks.
ScratchShape scratchShape(const PreparedSet& set, const Ranker& probe) {
    const double rows = static_cast<double>(nonNegative(set.learnSamples));
    return ScratchShape{rows * static_cast<double>(probe.orderBytesPerRow()),
                        rows * static_cast<double>(Ranker::kSortSpaceBytesPerRow),
                        rows * static_cast<double>(set.dimension + 1) * sizeof(double)};
}

Ranker probeOf(const PreparedSet& set) {
    return Ranker(set.metric, set.dimension, 0, set.factors, set.classOf, set.rankerRows);
}
} // namespace

double scratchBudgetOf(const PreparedSet& set) {
    const Ranker probe = probeOf(set);
    if (!probe.applies()) return 0.0;
    return scratchBudget(scratchShape(set, probe), keyBlockRows(probe, set.learnSamples));
}

ScratchPlan planScratch(const ScratchShape& shape, double budget, long threads, long rows,
                        long keyRows) {
    ScratchPlan plan{std::max(threads, 1L), std::max(keyRows, 1L)};
    // The most workers a plan of these rows starts.
    const auto held = [&] {
        return static_cast<double>(std::min(plan.workers, std::max(rows, 1L))) *
               shape.workerBytes(plan.keyRows);
    };
    // Fewer key-block rows first (the learning rows are then read once per
    // fewer test rows), then fewer workers.
    while (plan.keyRows > 1 && held() > budget) plan.keyRows /= 2;
    if (held() > budget)
        plan.workers =
            std::max(1L, static_cast<long>(std::floor(budget / shape.workerBytes(plan.keyRows))));
    return plan;
}

void classifyRows(const PreparedSet& set, const TestRows& test, double* out, long threads,
                  const zelk::RowControl& control) {
    if (test.rows <= 0) return;
    RowScratchPool pool(set);
    classifyRows(pool, test, out, threads, control);
}

void classifyRows(RowScratchPool& pool, const TestRows& test, double* out, long threads,
                  const zelk::RowControl& control) {
    if (test.rows <= 0) return;
    const PreparedSet& set = pool.set();
    const std::size_t width = nonNegative(set.classes);
    // The work of one row: one term per input of every learning row.
    const double rowWork = static_cast<double>(nonNegative(set.learnSamples)) *
                           static_cast<double>(std::max(set.dimension, 1L));
    const Ranker probe = probeOf(set);
    const long fullKeyBlock = keyBlockRows(probe, set.learnSamples);
    long keyBlock = fullKeyBlock;
    // Large key blocks (the keys from cross products) on several threads:
    // no larger than leaves each thread some four blocks, so that the last
    // round of blocks does not keep most threads waiting.
    if (threads > 1 && keyBlock > kKeyBlockRows) {
        const long share = (test.rows + 4 * threads - 1) / (4 * threads);
        keyBlock = std::clamp(share, kKeyBlockRows, keyBlock);
    }
    RowPlan plan = planRows(threads, test.rows, rowWork, keyBlock);
    // The workers' scratch within its budget (see scratchBudget), and the
    // sets the pool keeps from calls on more threads with it.
    double budget = 0.0, callBytes = 0.0;
    if (probe.applies()) {
        const ScratchShape shape = scratchShape(set, probe);
        budget = scratchBudget(shape, fullKeyBlock);
        if (plan.workers > 1) {
            const ScratchPlan within = planScratch(shape, budget, threads, test.rows, keyBlock);
            if (within.keyRows != keyBlock || within.workers != threads) {
                keyBlock = within.keyRows;
                plan = planRows(within.workers, test.rows, rowWork, keyBlock);
            }
        }
        callBytes = static_cast<double>(std::max(plan.workers, 1L)) * shape.workerBytes(keyBlock);
    }
    std::unique_ptr<Workspace> space;
    try {
        space = std::make_unique<Workspace>(pool, plan, keyBlock, callBytes, budget);
    } catch (const std::bad_alloc&) {
        // Without the room for the workers, the rows are computed one by one.
        if (plan.workers == 0) throw;
        plan = RowPlan{};
        space = std::make_unique<Workspace>(pool, plan, keyBlock);
    }
    const CompactClasses& classes = space->lease.classes();
    const bool distribution = control.write_coinciding;

    auto compute = [&](long worker, long row, long slot) {
        AheadResult& r = space->results[static_cast<std::size_t>(slot)];
        try {
            r.error = nullptr;
            RowScratch& work = space->lease.scratch(worker);
            if (!work.holds(row)) {
                // The key block from this row on, inside the worker's block
                // of rows (a worker computes its rows in order; on the
                // calling thread every row comes in order).
                const long end = plan.workers > 0 ? (row / plan.blockRows + 1) * plan.blockRows
                                                  : test.rows;
                work.prepare(set, classes, test, row, std::min(end, test.rows));
            }
            r.row = classifyRow(set, classes, work, row - work.first,
                                space->probabilities.data() + static_cast<std::size_t>(slot) * width,
                                distribution);
        } catch (...) {
            r.error = std::current_exception();
        }
    };
    auto commit = [&](long row, long slot) {
        const auto k = static_cast<std::size_t>(row);
        if (control.before_row && !control.before_row(k)) return false;
        const AheadResult& r = space->results[static_cast<std::size_t>(slot)];
        if (r.error) std::rethrow_exception(r.error);
        const bool hasRow = r.row.outcome != zelk::RowOutcome::InvalidDistance && r.row.computed;
        const zelk::RowReport report{
            k, r.row.outcome, r.row.invalidDistance,
            hasRow ? space->probabilities.data() + static_cast<std::size_t>(slot) * width : nullptr};
        return finishRow(control, report, out + k * width, width);
    };
    runRows(plan, test.rows, compute, commit);
}

LearningRows rankerRowsOf(const PreparedSet& set) {
    return Ranker(set.metric, set.dimension, 0, set.factors, set.classOf)
        .prepare(set.learn, set.dimension + 1, set.learnSamples);
}

} // namespace zelk::classifier

namespace zelk {

bool commit_row(const RowControl& control, const RowReport& report, double* out_row,
                std::size_t n_classes) {
    if (control.before_row && !control.before_row(report.row)) return false;
    return zelk::classifier::finishRow(control, report, out_row, n_classes);
}

} // namespace zelk
