// The distance of one learning row as the plain path measures it, inline
// for the key families, which call it near the early exit and in chains.
#ifndef ZELK_RANK_EXACT_DISTANCE_H
#define ZELK_RANK_EXACT_DISTANCE_H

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

} // namespace zelk::rank

#endif // ZELK_RANK_EXACT_DISTANCE_H
