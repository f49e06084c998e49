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

// The part of scoreRankLanes (below) that adds the terms of ranks from + 1
// to `to`: called for consecutive ranges from rank 1 up, it takes the same
// terms in the same order as one call for all ranks.
template <int Lanes, class RowAt, class ClassOf, class TermOf>
void sumRankLanes(RowAt rowAt, long from, long to, long classes, double* S, ClassOf classOf,
                  TermOf termOf) {
    for (long i = from; i < to; ++i) {
        for (int b = 0; b < Lanes; ++b) {
            const long r = rowAt(b, i);
            const long c = classOf(r);
            if (c < 0) continue;
            S[b * classes + c] += termOf(b, r, i);
        }
    }
}

// The part of scoreRankLanes that turns the class sums into the scores.
template <int Lanes>
void normalizeRankLanes(long classes, const long* Count, const double* S, double* const* out) {
    if (classes <= 0) return;
    for (int b = 0; b < Lanes; ++b) {
        const double* sums = S + b * classes;
        double* scores = out[b];
        double sum = 0.0;
        for (long c = 0; c < classes; ++c) {
            scores[c] = sums[c] / static_cast<double>(Count[c]);
            sum += scores[c];
        }
        for (long c = 0; c < classes; ++c) scores[c] = scores[c] / sum;
    }
}

// Sums weight / rank per class over the learning rows in rank order for
// `Lanes` orders at once, order b into S[b classes .. (b + 1) classes - 1],
// and writes its normalized class scores to out[b][0 .. classes-1].
// rowAt(b, i) is the learning row of rank i + 1 in order b, classOf(r) the
// scoring class of learning row r (-1: the row is skipped, its rank still
// used up), termOf(b, r, i) the term of row r at rank i + 1 in order b: its
// weight divided by i + 1 (weightOverRank). Every order's sums take their
// terms in rank order, as for one order alone; the orders go side by side
// only so that the additions of one need not wait for those of another.
template <int Lanes, class RowAt, class ClassOf, class TermOf>
void scoreRankLanes(RowAt rowAt, long LearnSamples, long classes, const long* Count, double* S,
                    double* const* out, ClassOf classOf, TermOf termOf) {
    for (long c = 0; c < Lanes * classes; ++c) S[c] = 0.0;
    sumRankLanes<Lanes>(rowAt, 0, LearnSamples, classes, S, classOf, termOf);
    normalizeRankLanes<Lanes>(classes, Count, S, out);
}

// The same for one order: rowAt(i), termOf(r, i), S and out of one row.
template <class RowAt, class ClassOf, class TermOf>
void scoreRanks(RowAt rowAt, long LearnSamples, long classes, const long* Count, double* S,
                double* out, ClassOf classOf, TermOf termOf) {
    double* const outs[1] = {out};
    scoreRankLanes<1>([&rowAt](int, long i) { return rowAt(i); }, LearnSamples, classes, Count, S,
                      outs, classOf, [&termOf](int, long r, long i) { return termOf(r, i); });
}

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_RANK_SCORING_H
