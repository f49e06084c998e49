// The exact ranking shortcut of one test row: the order of the learning rows
// and the 1e-10 early exit that the plain path (every distance through the
// dispatcher, then the exchange sort) gives, bit for bit, at a fraction of
// its cost, for every Lp exponent and the metrics of the table.
//
// Lp codes (the exponent p > 0, and the Euclidean default as p = 2). The
// distance takes every power and the root through exp and log (Na), some
// 15 ns per coordinate, but only the order of the learning rows and the
// early exit reach the scores. The ranker orders the rows by a cheap key
// instead, the plain sum of |x_i - y_i|^p (by multiplication for p = 1 .. 8,
// by a square root and multiplications for p = 1/2 .. 17/2, through exp and
// log otherwise), which lies within a proven relative bound of the exact
// distance's p-th power, and computes the exact distance only where the
// exact order could differ from the key's: for the rows of every chain of
// neighbours (in the key order) whose keys lie within that bound of each
// other, and for the rows close enough to the test row to decide the early
// exit. The proof is in lp_keys.cpp; each family's is at the head of its
// file (see ranker.cpp for the list).
//
// The angle metric. Its distance is the arc cosine of the cosine
// of the rows: the ranker orders the rows by 1 - cosine and computes the arc
// cosine only inside chains of rows whose keys lie within a proven absolute
// gap of each other, and for the rows that could be near the early exit.
//
// The Mahalanobis metrics (pooled and per class). The distance is the length of z (x - y),
// z the factor block: the ranker transforms every learning row once (z x)
// and the test row once per block (z y), and takes the length of z x - z y
// as the key, within a proven interval of the exact distance that depends
// on the rows; rows whose intervals overlap are measured exactly. The
// transformed rows take as much room as the learning rows: made once per
// learning set (LearningRows) and read by every ranker, they are not copied
// per worker.
//
// The other table metrics. The ranker computes the exact
// distance of every row, without the dispatcher, with what depends on one
// row only (the means, squared lengths and deviations of the Pearson, Orloci
// and Weierstrass metrics) computed once per learning row and once per test
// row from the same code as the metric functions, and orders the rows by it
// with the ranker's compact sort.
//
// Test rows with anything outside the range the shortcut is proven for are
// handed back to the plain computation: huge, infinite or not-a-number
// differences, a row near the early exit that turns out not to trigger it, a
// negative or not-a-number distance.
#ifndef ZELK_RANK_RANKER_H
#define ZELK_RANK_RANKER_H

#include "rank/family_table.h"
#include "rank/lane_kernels.h"
#include "rank/learning_rows.h"
#include "support/bucket_sort.h"
#include "support/large_pages.h"
#include "support/radix_sort.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zelk::rank {

enum class RankOutcome {
    Ranked,   // the records hold the classifier's order
    TooClose, // some learning row lies closer than 1e-10: no order is made
    Plain,    // not decided here: the caller computes the row the plain way
};

class Ranker {
public:
    // For learning sets of up to `capacity` rows (more allocate) under the
    // metric code `metric` with `dimension` inputs. A ranker serves one
    // learning set: what it keeps per learning row is computed on the first
    // rank() and used again as long as the same array and row count come.
    // The Mahalanobis codes are ranked only when given the set's factor
    // blocks and (for the class-dependent code) every learning row's class
    // index, as the dispatcher receives them; both stay the caller's.
    // `shared`, when given, holds what the ranker reads per learning row,
    // made by prepare() for the learning set to be ranked (and kept alive
    // and unchanged while the ranker is used); without it, or for another
    // array, the ranker makes its own copy on the first rank().
    Ranker(double metric, long dimension, long capacity,
           const double* factors = nullptr, const long* classOf = nullptr,
           const LearningRows* shared = nullptr);

    // What the ranker reads per learning row of this learning set, to be
    // shared by every ranker of the same metric, dimension, factors and
    // classes (empty where the ranker keeps nothing per learning row).
    LearningRows prepare(const double* learn, long rowLen, long n) const;

    // Whether the ranker holds a copy of per-learning-row values of its own
    // (made because no fitting shared one was given).
    bool ownsRows() const { return !own_.norms.empty() || !own_.moments.empty() || !own_.transformed.empty(); }

    // Ranks the learning rows (rowLen doubles apart, inputs first) against
    // the normalized test row `row`. On Ranked, index(0 .. n-1) give exactly
    // the order the exchange sort gives on the exact distances; on the other
    // outcomes they give nothing of use.
    RankOutcome rank(const double* learn, long rowLen, long n, const double* row);

    // The most test rows whose keys are computed in one pass over the
    // learning rows (keysOfBlock takes larger blocks in parts).
    static constexpr long kMaxBlockRows = 8;

    // The first half of rank() for a block of `count` test rows, rows[b] by
    // rankers[b], all made alike (metric, dimension, factors, classes):
    // computes their keys, under the Lp codes reading each learning row once
    // for the whole block. outcomes[b] is TooClose or Plain where rank()
    // would give that, otherwise Ranked, and then rankers[b]->finish() gives
    // the order.
    static void keysOfBlock(Ranker* const* rankers, const double* const* rows,
                            long count, const double* learn, long rowLen, long n,
                            RankOutcome* outcomes);

    // Told of the places of an order as they become final during finish():
    // settled(from, to) for consecutive ranges that start at 0 and end at n,
    // index(k) valid for every k < to from the call on. Large sets are
    // ordered bucket by bucket, and a range settled while it is in cache is
    // read there.
    class SettledPlaces {
    public:
        virtual void settled(long from, long to) = 0;

    protected:
        ~SettledPlaces() = default;
    };

    // The second half of rank() after keysOfBlock gave Ranked for this
    // ranker's row `row`: orders the learning rows (see index()), telling
    // `places`, when given, of each part as soon as it is final.
    void finish(const double* learn, long rowLen, long n, const double* row,
                SettledPlaces* places = nullptr);

    // Whether the orders of this ranker's set are made bucket by bucket
    // (large sets), which leaves them in the shared sort array.
    bool ordersInBuckets() const { return bucketed_; }

    // After finish(): puts the order into the ranker's own array where it
    // lies in a sort array shared with other rankers, so that their orders
    // leave it alone.
    void keepOrder();

    // Whether rank() can decide rows at all (a code and a dimension inside
    // the proof); otherwise every row takes the plain path.
    bool applies() const { return mode_ != Mode::Off; }

    // Sorts with the second array and buffers of `owner` (which must outlive
    // this ranker) instead of its own: rankers that order their rows one
    // after the other need only one. The order of one of them (index()) is
    // then valid only until any of them orders again.
    void shareSortSpace(Ranker& owner) {
        sharedSpace_ = &owner.space();
        if (sharedSpace_ != &ownSpace_) ownSpace_ = SortSpace{};
    }

    // Whether keysOfBlock takes a block of test rows together: under the Lp
    // codes reading each learning row once for the whole block, under the
    // table codes whose sums four rows take side by side (lanesTable)
    // measuring a learning row against the four rows at once.
    bool blocksKeys() const {
        LaneTable table = LaneTable::Cosine;
        return mode_ == Mode::Lp || lanesTable(table);
    }

    // The learning row at place k of the last Ranked order.
    long index(long k) const { return static_cast<long>(order_[k] & indexMask_); }

    // After rank() gave TooClose for this test row under an Lp code: the
    // learning rows, in index order, whose distance may lie below 1e-10;
    // every other row lies farther (the keys' range, see the proof). Returns
    // false where it cannot tell (the other codes): every row may then.
    bool coincidingCandidates(const double* learn, long rowLen, long n, const double* row,
                              std::vector<long>& rows) const;

private:
    // A sort item: the key's bits (the keys are positive, so the bits order
    // as the keys do) with the learning-row index in place of as many low
    // bits as the row count needs (32 at most): the upper bits are the key's
    // prefix. Eight bytes per row keep a row's sorting inside the core's own
    // cache. The radix sort orders a window of 22 bits of the items, the bits
    // shift_ .. shift_ + 21 counted from base_ (see WindowDigits): placed
    // where the items of the last test row differed, with the bits above it
    // equal in every item, it orders them by their bits shift_ .. 63 (at
    // 20,000 rows of keys over a dozen binades: the exponent and some 18
    // bits of the fraction) in two passes. The longer prefixes order the
    // runs it leaves and tell most neighbours apart. The bucket sort of large
    // sets orders the bits from 28 up (24 bits of the fraction): among a
    // million keys that leaves some 3% of the items in runs, mostly pairs
    // that their prefixes tell apart, and each bucket needs two digits of
    // 10 bits where 4 bits more need two of 12, which costs more than the
    // runs save. Never below the index bits, so that items with equal
    // prefixes always meet in a run.
    static constexpr int kBucketSortedLowBit = 28;
    int bucketSortedLowBit() const {
        return indexBits_ > kBucketSortedLowBit ? indexBits_ : kBucketSortedLowBit;
    }
    std::uint64_t sortedMask_ = ~std::uint64_t{0xffffffffu}; // the bits the sort in use orders
    // Two passes of 11 bits over the window; 32-bit counts, as n < 2^32.
    using Digits = zelk::support::WindowDigits<11>;

    enum class Mode {
        Off,   // every row takes the plain path
        Lp,    // keys within a bound of the exact distances, chains resolved
        Exact, // the keys are the exact distances of a table metric
        Angle, // the angle metric: keys 1 - cosine, chains resolved
        Form,  // Mahalanobis: keys from transformed rows, intervals resolved
    };
    // How the key term |t|^p is formed for the Lp codes.
    enum class Term {
        Abs,     // p = 1
        Square,  // p = 2
        Cube,    // p = 3
        Root,    // p = 1/2
        Product, // p = k or k + 1/2 otherwise (k <= 8): root and multiplications
        Power,   // any other p: exp(p log |t|)
    };

    struct Exact {
        double d; // the exact distance
        std::uint64_t item;
    };

    void reserve(long n);
    bool setUpLp(double p);
    static void lpBlockKeys(Ranker* const* rankers, const double* const* rows, long count,
                            const double* learn, long rowLen, long n, RankOutcome* outcomes);
    template <class KeyTerm>
    double lpKey(const double* x, const double* row, KeyTerm term) const;
    template <class KeyTerm>
    void lpCandidates(const double* learn, long rowLen, long n, const double* row, KeyTerm term,
                      std::vector<long>& rows) const;
    template <class KeyTerm>
    static void lpKeys(Ranker* const* rankers, const double* const* rows, long count,
                       const double* learn, long rowLen, long n, RankOutcome* outcomes,
                       KeyTerm term);
    RankOutcome begin(long n);
    // The four-lane values (lane_kernels.h) that serve this ranker's table
    // code, if any.
    bool lanesTable(LaneTable& table) const;
    static void tableLaneKeys(Ranker* const* rankers, const double* const* rows,
                              const double* learn, long rowLen, long n, RankOutcome* outcomes,
                              LaneTable table);
    template <class Measure>
    RankOutcome exactKeys(long n, Measure measure);
    RankOutcome tableKeys(const double* learn, long rowLen, long n, const double* row);
    RankOutcome angleKeys(const double* learn, long rowLen, long n, const double* row);
    const LearningRows& rowsFor(const double* learn, long rowLen, long n);
    void prepareInto(LearningRows& out, const double* learn, long rowLen, long n) const;
    RankOutcome formKeys(const double* learn, long rowLen, long n, const double* row);
    void resolveIntervals(const double* learn, long rowLen, const double* row,
                          std::uint64_t* sorted, long n);
    void addItem(long i, double key);
    long addKeys(long first, const double* keys, long stride, long m);
    template <class Count>
    long makeItems(long first, const double* keys, long stride, long m, Count count);
    // The sort item of row i with the positive key `key`: its bits under
    // keyBits (~indexMask_), the index below.
    static std::uint64_t itemOf(double key, std::uint64_t keyBits, long i) {
        std::uint64_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        return (bits & keyBits) | static_cast<std::uint64_t>(i);
    }
    void sortAndChain(const double* learn, long rowLen, long n, const double* row,
                      SettledPlaces* places);
    std::uint64_t* sortItems(long n);
    long orderEqualPrefixes(std::uint64_t* sorted, long from, long n);
    bool chained(std::uint64_t before, std::uint64_t after) const;
    // The whole key of an item: kept by index, or under the Lp codes, where
    // the prefix in the item decides nearly every comparison, computed
    // again from the learning row (the same operations, the same value).
    double sumAt(std::uint64_t item) const {
        return keepsKeys_ ? sums_[item & indexMask_] : lpKeyAgain(indexOf(item));
    }
    double lpKeyAgain(long index) const;
    long indexOf(std::uint64_t item) const { return static_cast<long>(item & indexMask_); }
    double exactDistance(const double* learn, long rowLen, long index, const double* row) const;
    void resolveChain(const double* learn, long rowLen, const double* row, std::uint64_t* chain,
                      long n);

    double metric_;
    long dimension_;
    Mode mode_ = Mode::Off;
    // How the ordering tells the neighbours that need their exact distances,
    // set by the key family (which owns the bound behind it).
    enum class ChainRule {
        None,      // the keys are the exact distances
        Factor,    // a chain while the later key <= the earlier times chainFactor_
        Gap,       // a chain while the later key <= the earlier plus chainGap_
        Intervals, // intervals: a chain while a lower end <= the greatest upper end
    };
    ChainRule chainRule_ = ChainRule::None;
    TableMetric table_ = TableMetric::Other; // in Mode::Exact
    bool perClass_ = false; // Mode::Form: one factor block per class
    const double* factors_;
    const long* classOf_;
    Term term_ = Term::Power;
    double exponent_ = 2.0; // p in Mode::Lp
    int powerSteps_ = 0;    // Term::Product: the multiplications after the first factor
    bool halfPower_ = false; // Term::Product: the first factor is the root
    double lowestKey_ = 0.0;
    double highestKey_ = 0.0;
    double chainFactor_ = 1.0;
    double chainGap_ = 0.0; // the angle metric's chains: an absolute gap
    long tooCloseAt_ = 0; // the row whose measuring gave the last TooClose of an Lp code
    bool prefixSeparates_ = false; // a prefix gap of separatingGap_ or more breaks a chain
    std::uint64_t separatingGap_ = 2;
    int indexBits_ = 32;
    std::uint64_t indexMask_ = 0xffffffffu;
    zelk::support::LargeVector<std::uint64_t> items_;
    // The sort's second array and the bucket sort: the ranker's own, or
    // those of another ranker (shareSortSpace).
    using Buckets = zelk::support::BucketSort<>;
    struct SortSpace {
        zelk::support::LargeVector<std::uint64_t> spare;
        Buckets buckets;
    };
    SortSpace ownSpace_;
    SortSpace* sharedSpace_ = nullptr;
    SortSpace& space() { return sharedSpace_ != nullptr ? *sharedSpace_ : ownSpace_; }
    std::vector<double> sums_; // the key of every learning row, by index (keepsKeys_)
    bool keepsKeys_ = true;
    // The learning rows and test row of the order being made (the Lp keys
    // computed again).
    const double* keyLearn_ = nullptr;
    long keyRowLen_ = 0;
    const double* keyRow_ = nullptr;
    std::vector<Exact> chain_;
    // The four rows of a key block input by input, as the four-lane keys
    // read them (kept by the block's first ranker).
    std::vector<double> laneColumns_;
    // The per-learning-row values: shared_ where it fits, else own_.
    const LearningRows* shared_;
    LearningRows own_;
    // Mahalanobis, per test row: the row transformed by each block and the
    // bound sum of |z_kj y_j|; per learning row the upper end of its
    // interval.
    std::vector<double> transformedTest_;
    std::vector<double> testBounds_;
    std::vector<double> uppers_;
    Digits::Counts counts_;
    // The upper digits counted by turns with counts_[1] (addKeys).
    std::uint32_t upperCounts_[Digits::kRadix] = {};
    // The radix sort's window (for the next test row: placed by the last
    // one).
    int shift_ = 32;
    std::uint64_t base_ = 0;
    std::uint64_t outside_ = 0; // nonzero: some item's value left the window
    void placeWindow();
    // The range of the row's items (for the radix sort, known after it: the
    // window's placing reads it); for the bucket sort of large sets, the
    // buckets guessed from the ranker's last row with their counts, good as
    // long as guessHolds_.
    bool bucketed_ = false;
    std::uint64_t leastItem_ = 0;
    std::uint64_t greatestItem_ = 0;
    bool guessMade_ = false;
    bool guessHolds_ = false;
    Buckets::Split guess_;
    std::uint32_t guessCounts_[Buckets::kBuckets] = {};
    // The buckets counted by turns with guessCounts_ (addKeys).
    std::uint32_t otherGuessCounts_[Buckets::kBuckets] = {};
    const std::uint64_t* order_ = nullptr;
    long ordered_ = 0; // the rows of the last order
};

} // namespace zelk::rank

#endif // ZELK_RANK_RANKER_H
