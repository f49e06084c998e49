// The sort items of one test row (see ordering.cpp), made by every key
// family once per learning row: inline, as the families' loops need them.
#ifndef ZELK_RANK_ITEMS_H
#define ZELK_RANK_ITEMS_H

#include "rank/ranker.h"

#include "zelkFu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zelk::rank {

// The distance as the plain path measures it.
inline double Ranker::exactDistance(const double* learn, long rowLen, long index,
                                    const double* row) const {
    const long cls = classOf_ != nullptr ? classOf_[index] : 0;
    return ::distance(learn + index * rowLen, row, factors_, dimension_, metric_, cls);
}

// Sets the sort item of row i with the positive key `key` and counts it for
// the sort.
inline void Ranker::addItem(long i, double key) {
    if (keepsKeys_) sums_[static_cast<std::size_t>(i)] = key;
    const std::uint64_t item = itemOf(key, ~indexMask_, i);
    items_[static_cast<std::size_t>(i)] = item;
    if (!bucketed_) {
        const std::uint64_t v = (item >> shift_) - base_;
        outside_ |= v >> Digits::kBits;
        Digits::count(counts_, v);
        return;
    }
    // The bucket sort's counts, where the buckets guessed from the ranker's
    // last row hold every item so far; and the range of the items.
    leastItem_ = std::min(leastItem_, item);
    greatestItem_ = std::max(greatestItem_, item);
    if (guessHolds_) {
        guessHolds_ = guess_.holds(item);
        if (guessHolds_) ++guessCounts_[guess_.bucketOf(item)];
    }
}

} // namespace zelk::rank

#endif // ZELK_RANK_ITEMS_H
