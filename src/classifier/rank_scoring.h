// The rank scoring of ZELK over any source of the learning rows' classes and
// weights: the public ZELK reads them from the learning array, the array
// classifier from the compact per-row arrays it prepares once per call, so
// that the scattered reads in rank order stay in cache.
#ifndef ZELK_CLASSIFIER_RANK_SCORING_H
#define ZELK_CLASSIFIER_RANK_SCORING_H

#include "zelkFu.h"

namespace zelk::classifier {

// The scoring term of a row of weight w at rank i + 1.
inline double weightOverRank(double w, long i) { return w / static_cast<double>(i + 1); }

// Sums weight / rank per class over the learning rows in rank order into S
// and writes the normalized class scores to out[0 .. classes-1]. rowAt(i) is
// the learning row of rank i + 1, classOf(r) the scoring class of learning
// row r (-1: the row is skipped, its rank still used up), termOf(r, i) the
// term of row r at rank i + 1: its weight divided by i + 1 (weightOverRank).
template <class RowAt, class ClassOf, class TermOf>
void scoreRanks(RowAt rowAt, long LearnSamples, long classes, const long* Count, double* S,
                double* out, ClassOf classOf, TermOf termOf) {
    for (long c = 0; c < classes; ++c) S[c] = 0.0;

    for (long i = 0; i < LearnSamples; ++i) {
        const long r = rowAt(i);
        const long c = classOf(r);
        if (c < 0) continue;
        S[c] += termOf(r, i);
    }

    if (classes <= 0) return;

    double sum = 0.0;
    for (long c = 0; c < classes; ++c) {
        out[c] = S[c] / static_cast<double>(Count[c]);
        sum += out[c];
    }
    for (long c = 0; c < classes; ++c) out[c] = out[c] / sum;
}

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_RANK_SCORING_H
