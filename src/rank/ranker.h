// The exact ranking shortcut of one test row: the order of the learning rows
// and the 1e-10 early exit that the plain path (every distance through the
// dispatcher, then the exchange sort) gives, bit for bit, at a fraction of
// its cost, for every Lp exponent and the metrics of the table.
//
// The ranker is the front the classifier uses. The metric code picks a key
// family once (family_table.h); the family computes a key per learning row
// and hands it to the ordering (ordering.h), which sorts the rows by their
// keys and asks the family for exact distances only where the family's
// bound cannot tell neighbours apart:
//
// - Lp codes (lp_keys.cpp): the surrogate key, the plain sum of
//   |x_i - y_i|^p (by multiplication for p = 1 .. 8, by a square root and
//   multiplications for p = 1/2 .. 17/2, by the bounded power of
//   bounded_power.h otherwise up to 64, through exp and log above),
//   within a proven relative bound of the exact distance's p-th power; the
//   distance itself takes every power and the root through exp and log.
// - The Euclidean codes at kCrossProductInputs inputs or more
//   (product_keys.cpp): |t|^2 + |l|^2 - 2 t.l, the cross products of a
//   block of test rows with each learning row in one pass, within a proven
//   bound of the squared distance for any order of the products' sums.
// - The angle metric (angle_keys.cpp): 1 - cosine, within a proven absolute
//   gap of the arc cosine's order.
// - The Mahalanobis metrics (interval_keys.cpp): the length of z x - z y,
//   every learning row transformed once per learning set (LearningRows,
//   shared by every worker) and the test row once per factor block, within
//   a proven interval of the exact distance.
// - The other table metrics (exact_keys.cpp): the exact distance itself,
//   without the dispatcher, with what depends on one row only computed once
//   per learning row and once per test row by the metric functions' pieces.
//
// Test rows with anything outside the range a family is proven for are
// handed back to the plain computation (RankOutcome::Plain): huge, infinite
// or not-a-number differences, a row near the early exit that turns out not
// to trigger it, a negative or not-a-number distance.
#ifndef ZELK_RANK_RANKER_H
#define ZELK_RANK_RANKER_H

#include "rank/bounded_power.h"
#include "rank/cross_products.h"
#include "rank/family_table.h"
#include "rank/lane_kernels.h"
#include "rank/learning_rows.h"
#include "rank/ordering.h"

#include <cstdint>
#include <vector>

namespace zelk::rank {

enum class RankOutcome {
    Ranked,   // the records hold the classifier's order
    TooClose, // some learning row lies closer than 1e-10: no order is made
    Plain,    // not decided here: the caller computes the row the plain way
};

class Ranker final : private OrderKeys {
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
    bool ownsRows() const {
        return !own_.norms.empty() || !own_.moments.empty() || !own_.transformed.empty() ||
               !own_.ranks.empty() || !own_.pairSigns.empty() || !own_.leaveOneOut.empty();
    }

    // Ranks the learning rows (rowLen doubles apart, inputs first) against
    // the normalized test row `row`. On Ranked, index(0 .. n-1) give exactly
    // the order the exchange sort gives on the exact distances; on the other
    // outcomes they give nothing of use.
    RankOutcome rank(const double* learn, long rowLen, long n, const double* row);

    // The most test rows whose keys are computed in one pass over the
    // learning rows (keysOfBlock takes larger blocks in parts): under the
    // Euclidean keys from cross products (product_keys.cpp; 64 rows cost 8%
    // less per pair than 32 at 784 inputs); the other Lp keys take parts of
    // kSurrogateBlockRows.
    static constexpr long kMaxBlockRows = 64;
    static constexpr long kSurrogateBlockRows = 8;

    // The test rows keysOfBlock best takes at once for n learning rows under
    // the keys from cross products (each learning row is then read once for
    // all of them: the more, the less memory traffic per row), as many as
    // the room of their orders allows; 0 under the other families.
    long productBlockRows(long n) const;

    // The first half of rank() for a block of `count` test rows, rows[b] by
    // rankers[b], all made alike (metric, dimension, factors, classes):
    // computes their keys, under the Lp codes reading each learning row once
    // for the whole block. outcomes[b] is TooClose or Plain where rank()
    // would give that, otherwise Ranked, and then rankers[b]->finish() gives
    // the order.
    static void keysOfBlock(Ranker* const* rankers, const double* const* rows,
                            long count, const double* learn, long rowLen, long n,
                            RankOutcome* outcomes);

    // Told of the places of an order as they become final during finish()
    // (ordering.h).
    using SettledPlaces = zelk::rank::SettledPlaces;

    // The second half of rank() after keysOfBlock gave Ranked for this
    // ranker's row `row`: orders the learning rows (see index()), telling
    // `places`, when given, of each part as soon as it is final.
    void finish(const double* learn, long rowLen, long n, const double* row,
                SettledPlaces* places = nullptr);

    // Whether the orders of this ranker's set are made bucket by bucket
    // (large sets), which leaves them in the shared sort array.
    bool ordersInBuckets() const { return ordering_.inBuckets(); }

    // After finish(): puts the order into the ranker's own array where it
    // lies in a sort array shared with other rankers, so that their orders
    // leave it alone.
    void keepOrder() { ordering_.keepOrder(); }

    // Whether rank() can decide rows at all (a code and a dimension inside
    // the proof); otherwise every row takes the plain path.
    bool applies() const { return applies_; }

    // Sorts with the second array and buffers of `owner` (which must outlive
    // this ranker) instead of its own: rankers that order their rows one
    // after the other need only one. The order of one of them (index()) is
    // then valid only until any of them orders again.
    void shareSortSpace(Ranker& owner) { ordering_.shareSpace(owner.ordering_); }

    // The bytes per learning row of the room this ranker's orders touch (its
    // own, and the sort space that shareSortSpace shares), and of the room it
    // holds now (Ordering::roomBytes).
    long orderBytesPerRow() const { return ordering_.ownBytesPerRow(); }
    static constexpr long kSortSpaceBytesPerRow = Ordering::kSpaceBytesPerRow;
    std::size_t roomBytes() const { return ordering_.roomBytes(); }

    // Whether keysOfBlock takes a block of test rows together: under the Lp
    // codes reading each learning row once for the whole block, under the
    // table codes whose sums four rows take side by side (lanesTable)
    // measuring a learning row against the four rows at once.
    bool blocksKeys() const {
        LaneTable table = LaneTable::Cosine;
        return is(Family::Lp) || lanesTable(table);
    }

    // The learning row at place k of the last Ranked order.
    long index(long k) const { return ordering_.index(k); }

    // Whether this ranker's orders come from the Lp surrogate keys (not the
    // cross products): a key and a chain factor F then depend only on the
    // learning row, the test row, the code and the dimension, and for any
    // two rows a, b of a Ranked order, fl(K_a F) < K_b gives D_a < D_b
    // (point 6 of lp_keys.cpp holds for any pair within the keys' range, not
    // only for neighbours).
    bool lpSurrogate() const { return is(Family::Lp) && !products_; }
    double chainFactor() const { return ordering_.chainFactor(); }
    // After a Ranked order under lpSurrogate(): the key of learning row
    // `index` (computed again: the same operations, the same value).
    double rowKey(long index) const { return keyOf(index); }

    // After rank() gave TooClose for this test row under an Lp code: the
    // learning rows, in index order, whose distance may lie below 1e-10;
    // every other row lies farther (the keys' range, see the proof); under
    // the rank-correlation codes the rows whose exact distance is not at
    // least 1e-10. Returns false where it cannot tell (the other codes):
    // every row may then.
    bool coincidingCandidates(const double* learn, long rowLen, long n, const double* row,
                              std::vector<long>& rows) const;

private:
    // How the key term |t|^p is formed for the Lp codes.
    enum class Term {
        Abs,     // p = 1
        Square,  // p = 2
        Cube,    // p = 3
        Root,    // p = 1/2
        Product, // p = k or k + 1/2 otherwise (k <= 8): root and multiplications
        Bounded, // any other p up to 64: the bounded power (bounded_power.h)
        Power,   // any other p: exp(p log |t|)
    };

    void reserve(long n);
    // Each family's part of the constructor (in its file): whether it takes
    // the code, and then its mode, bound and chain rule.
    bool setUpLp(double p);
    bool setUpAngle();
    bool setUpIntervals(bool perClass);
    bool setUpExact(TableMetric table);
    static void surrogateBlockKeys(Ranker* const* rankers, const double* const* rows, long count,
                            const double* learn, long rowLen, long n, RankOutcome* outcomes);
    template <class KeyTerm>
    double surrogateKey(const double* x, const double* row, KeyTerm term) const;
    template <class KeyTerm>
    void lpCandidates(const double* learn, long rowLen, long n, const double* row, KeyTerm term,
                      std::vector<long>& rows) const;
    template <class KeyTerm>
    static void surrogateKeys(Ranker* const* rankers, const double* const* rows, long count,
                       const double* learn, long rowLen, long n, RankOutcome* outcomes,
                       KeyTerm term);
    RankOutcome begin(long n);
    // The Euclidean keys of many inputs from blocked cross products
    // (product_keys.cpp): the rule of their chains, and the keys of a block.
    void setUpProducts();
    static void productBlockKeys(Ranker* const* rankers, const double* const* rows, long count,
                                 const double* learn, long rowLen, long n,
                                 RankOutcome* outcomes);
    // The four-lane values (lane_kernels.h) that serve this ranker's table
    // code, if any.
    bool lanesTable(LaneTable& table) const;
    static void tableLaneKeys(Ranker* const* rankers, const double* const* rows,
                              const double* learn, long rowLen, long n, RankOutcome* outcomes,
                              LaneTable table);
    template <class Measure>
    RankOutcome exactKeys(long n, Measure measure);
    RankOutcome tableKeys(const double* learn, long rowLen, long n, const double* row);
    template <class Use>
    RankOutcome withRankCorrelation(const LearningRows& kept, const double* learn, long rowLen,
                                    long n, const double* row, std::vector<double>& values,
                                    std::vector<std::uint64_t>& signs, Use use) const;
    bool exactCandidates(const double* learn, long rowLen, long n, const double* row,
                         std::vector<long>& rows) const;
    RankOutcome angleKeys(const double* learn, long rowLen, long n, const double* row);
    const LearningRows& rowsFor(const double* learn, long rowLen, long n);
    void prepareInto(LearningRows& out, const double* learn, long rowLen, long n) const;
    RankOutcome intervalKeys(const double* learn, long rowLen, long n, const double* row);
    // What the ordering asks (OrderKeys): under the Lp codes, where the
    // prefix in the item decides nearly every comparison, the whole key
    // computed again from the learning row (the same operations, the same
    // value); the exact distance of a row of the order being made.
    double keyOf(long index) const override;
    double distanceOf(long index) const override;
    double exactDistance(const double* learn, long rowLen, long index, const double* row) const;

    double metric_;
    long dimension_;
    // The family that ranks the rows, where one took the code (applies_);
    // otherwise every row takes the plain path.
    Family family_ = Family::Lp;
    bool applies_ = false;
    bool is(Family f) const { return applies_ && family_ == f; }
    TableMetric table_ = TableMetric::Other; // Family::Exact
    bool perClass_ = false; // Family::Mahalanobis: one factor block per class
    const double* factors_;
    const long* classOf_;
    // The Lp family's surrogate key term (lp_keys.cpp).
    struct LpTerm {
        Term term = Term::Power;
        double exponent = 2.0;  // p
        int powerSteps = 0;     // Term::Product: the multiplications after the first factor
        bool halfPower = false; // Term::Product: the first factor is the root
        BoundedPower bounded;   // Term::Bounded: its coefficients
    };
    LpTerm lp_;
    // The keys from cross products (product_keys.cpp): taken, the Lp chain
    // factor for the rows they hand to the Lp keys, the bound of a key per
    // unit of the sum of the squared lengths, and the chain factor.
    bool products_ = false;
    // This row's keys came from the products (not handed to the Lp keys):
    // its squared length, and the learning rows' squared lengths (the block's
    // first ranker's), for keyOf.
    bool productKeyed_ = false;
    double testSquare_ = 0.0;
    const double* productSquares_ = nullptr;
    double productKeyOf(long index) const;
    double lpChainFactor_ = 1.0;
    double productBound_ = 0.0;
    double productFactor_ = 1.0;
    // Kept by a block's first ranker: every learning row's squared length
    // (and the greatest) for this learning array, the block's test rows for
    // their products, and their products with a run of learning rows.
    struct ProductRows {
        const double* learn = nullptr;
        long rowLen = 0;
        long rows = -1;
        std::vector<double> squares;
        double greatest = 0.0;
        CrossProducts products;
        std::vector<double> values;
    };
    ProductRows productRows_;
    double lowestKey_ = 0.0;
    double highestKey_ = 0.0;
    long tooCloseAt_ = 0; // the row whose measuring gave the last TooClose of an Lp code
    // The learning rows and test row of the order being made (the Lp keys
    // computed again).
    const double* keyLearn_ = nullptr;
    long keyRowLen_ = 0;
    const double* keyRow_ = nullptr;
    // The four rows of a key block input by input, as the four-lane keys
    // read them (kept by the block's first ranker).
    std::vector<double> laneColumns_;
    // What the rank-correlation keys make of the test row once: its rank
    // deviations or leave-one-out sums, its pair signs.
    std::vector<double> testValues_;
    std::vector<std::uint64_t> testSigns_;
    // Kendall and Goodman-Kruskal: the distance of each pair of counts
    // (concordant times the dimension plus discordant), for rows of up to
    // kMaxCountTable inputs (128 KB at most).
    static constexpr long kMaxCountTable = 128;
    std::vector<double> countDistances_;
    // The per-learning-row values: shared_ where it fits, else own_.
    const LearningRows* shared_;
    LearningRows own_;
    // Mahalanobis, per test row: the row transformed by each block and the
    // bound sum of |z_kj y_j|.
    std::vector<double> transformedTest_;
    std::vector<double> testBounds_;
    // The order of the learning rows, made from the family's items.
    Ordering ordering_;
};

} // namespace zelk::rank

#endif // ZELK_RANK_RANKER_H
