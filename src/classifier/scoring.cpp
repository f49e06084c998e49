// The neighbour record comparison and the rank scoring ("ZELK (1/i) method").
#include "zelk.h"

#include "classifier/rank_scoring.h"
#include "support/codes.h"

#include <cmath>

int TDistCompare(const void* arg1, const void* arg2) {
    const double a = static_cast<const TDist*>(arg1)->D;
    const double b = static_cast<const TDist*>(arg2)->D;
    if (a < b) return -1;
    // The tolerance is applied only here, after the "less" test, so the
    // comparison is deliberately not symmetric for values closer than 1e-33;
    // a NaN on either side fails both tests and compares as 1.
    if (std::fabs(a - b) < 1e-33) return 0;
    return 1;
}

void ZELK(const double* LearnArra, double* OutArra, const TDist* Dist, long Dimension,
          long classes, long kk, const long* Count, double* S, long LearnSamples,
          const double* weit, long /*minCount: accepted, not used*/) {
    // A class value outside 0 .. classes-1 (or not a number) has no place
    // among the sums: such a learning row is skipped, so nothing is ever
    // written outside S. Its rank is still used up.
    const long rowLen = Dimension + 1;
    zelk::classifier::scoreRanks(
        [Dist](long i) { return Dist[i].I; }, LearnSamples, classes, Count, S, classes > 0 ? OutArra + kk * classes : OutArra,
        [&](long r) {
            return zelk::support::classIndex(LearnArra[r * rowLen + Dimension], classes);
        },
        [&](long r, long i) { return zelk::classifier::weightOverRank(weit[r], i); });
}
