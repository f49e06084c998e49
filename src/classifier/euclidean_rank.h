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

#include "zelkFu.h"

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
    // the normalized test row `row`. On Ranked, records[0 .. n-1] hold in I
    // exactly the order the exchange sort gives on the exact distances; their
    // D hold the plain sums of squares the order was built on, not the
    // distances (the scoring reads only I). On the other outcomes the records
    // hold nothing of use.
    EuclideanRank rank(const double* learn, long rowLen, long n, const double* row,
                       TDist* records);

private:
    struct Keyed {
        std::uint64_t key; // the bits of the plain sum, positive: same order
        long index;
    };
    struct Exact {
        double d;          // the exact distance
        std::uint64_t key; // carried along
        long index;
    };

    void reserve(long n);
    void sortByKey(long n);
    double exactDistance(const double* learn, long rowLen, long index, const double* row) const;
    void resolveChain(const double* learn, long rowLen, const double* row, Keyed* chain, long n);

    double metric_;
    long dimension_;
    bool applies_; // the code is Euclidean and the dimension small enough
    double chainFactor_;
    std::vector<Keyed> keyed_;
    std::vector<Keyed> spare_;
    std::vector<Exact> chain_;
};

} // namespace zelk_classifier

#endif // ZELK_CLASSIFIER_EUCLIDEAN_RANK_H
