// Ordering of the neighbour records of one test row.
//
// The classifier's order is the one of a plain exchange sort: repeated passes
// over neighbouring records that exchange D and I when the first D is strictly
// greater than the second. That order is: ascending D, equal distances in
// their incoming order (the lower learning row first), and a D that is not a
// number never moves and no record crosses it, since every comparison with it
// is false. So the records between two such D (a "run") are sorted on their
// own, stably, and the rest stay in place.
//
// NeighbourOrder gives exactly that permutation in O(N) per run of useful
// length: a stable least-significant-digit radix sort on the bits of D for
// long runs, a stable insertion sort for short ones. Its buffers are kept
// between calls, so a classifier that reserves once per call allocates
// nothing per test row.
#ifndef ZELK_CLASSIFIER_NEIGHBOUR_ORDER_H
#define ZELK_CLASSIFIER_NEIGHBOUR_ORDER_H

#include "zelkFu.h"

#include <cstdint>
#include <vector>

namespace zelk::classifier {

class NeighbourOrder {
public:
    NeighbourOrder() = default;
    explicit NeighbourOrder(long capacity) { reserve(capacity); }

    // Makes room for runs of up to `capacity` records.
    void reserve(long capacity);

    // Orders records[0 .. n-1] by D as the exchange sort does, moving D and I
    // together; V and der stay where they are. Allocates only when n exceeds
    // the reserved capacity.
    void sort(TDist* records, long n);

private:
    struct Item {
        std::uint64_t key; // D mapped to an unsigned integer of the same order
        double D;
        long I;
    };

    void sortRun(TDist* run, long n);
    void radixSort(long n);

    std::vector<Item> items_;
    std::vector<Item> spare_;
};

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_NEIGHBOUR_ORDER_H
