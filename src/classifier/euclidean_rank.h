// An exact shortcut for the ranking of one test row under the Euclidean
// distance (Lp exponent 2 and the default code).
//
// The classifier's distance takes the power and the root through exp and log
// (Na), some 15 ns per coordinate, but only the order of the learning rows
// and the 1e-10 early exit reach the scores. EuclideanRanker orders the rows
// by the plain sum of squares instead, which lies within a proven relative
// bound of the square of the exact distance, and computes the exact distance
// only where the exact order could differ from the plain one: for the rows of
// every chain of neighbours (in the plain order) whose sums lie within that
// bound of each other, and for the rows close enough to the test row to
// decide the early exit. Test rows with anything outside the range the bound
// is proven for (huge, infinite or not-a-number differences, or a row near
// the early exit that turns out not to trigger it) are handed back to the
// plain computation. The permutation and the outcome are the plain path's,
// bit for bit.
#ifndef ZELK_CLASSIFIER_EUCLIDEAN_RANK_H
#define ZELK_CLASSIFIER_EUCLIDEAN_RANK_H

#include "support/radix_sort.h"

#include <cstdint>
#include <vector>

namespace zelk_classifier {

enum class EuclideanRank {
    Ranked,   // the records hold the classifier's order
    TooClose, // some learning row lies closer than 1e-10: no order is made
    Plain,    // not decided here: the caller computes the row the plain way
};

// The shortcut is on unless a test turns it off to compare with the plain
// path; the switch is read once per test row.
void setEuclideanShortcut(bool on);

class EuclideanRanker {
public:
    // For learning sets of up to `capacity` rows (more allocate) under the
    // metric code `metric` with `dimension` inputs.
    EuclideanRanker(double metric, long dimension, long capacity);

    // Ranks the learning rows (rowLen doubles apart, inputs first) against
    // the normalized test row `row`. On Ranked, index(0 .. n-1) give exactly
    // the order the exchange sort gives on the exact distances; on the other
    // outcomes they give nothing of use.
    EuclideanRank rank(const double* learn, long rowLen, long n, const double* row);

    // Whether rank() can decide rows at all (a Euclidean code and a dimension
    // inside the proof); otherwise every row takes the plain path.
    bool applies() const { return applies_; }

    // The learning row at place k of the last Ranked order.
    long index(long k) const { return static_cast<long>(order_[k] & kIndexMask); }

private:
    // A sort item: the upper 32 bits of the plain sum's bits (sign, exponent
    // and the first 20 bits of the fraction; the sums are positive, so the
    // bits order as the sums do) above the 32-bit learning-row index. Eight
    // bytes per row keep a row's sorting inside the core's own cache.
    static constexpr std::uint64_t kIndexMask = 0xffffffffu;
    static constexpr std::uint64_t kPrefixMask = ~kIndexMask;
    // Three passes of 11 bits over the prefix; 32-bit counts, as n < 2^32.
    using Digits = RadixDigits<11, 32, std::uint32_t>;

    struct Exact {
        double d; // the exact distance
        std::uint64_t item;
    };

    void reserve(long n);
    std::uint64_t* sortItems(long n);
    long orderEqualPrefixes(std::uint64_t* sorted, long from, long n);
    bool chained(std::uint64_t before, std::uint64_t after) const;
    double sumAt(std::uint64_t item) const { return sums_[item & kIndexMask]; }
    double exactDistance(const double* learn, long rowLen, long index, const double* row) const;
    void resolveChain(const double* learn, long rowLen, const double* row, std::uint64_t* chain,
                      long n);

    double metric_;
    long dimension_;
    bool applies_; // the code is Euclidean and the dimension small enough
    double chainFactor_;
    bool prefixSeparates_; // a prefix gap of 2 or more always breaks a chain
    std::vector<std::uint64_t> items_;
    std::vector<std::uint64_t> spare_;
    std::vector<double> sums_; // the plain sum of every learning row, by index
    std::vector<Exact> chain_;
    Digits::Counts counts_;
    const std::uint64_t* order_ = nullptr;
};

} // namespace zelk_classifier

#endif // ZELK_CLASSIFIER_EUCLIDEAN_RANK_H
