// The neighbour record comparison and the rank scoring ("ZELK (1/i) method").
#include "zelk.h"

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
    for (long c = 0; c < classes; ++c) S[c] = 0.0;

    const long rowLen = Dimension + 1;
    for (long i = 0; i < LearnSamples; ++i) {
        const long r = Dist[i].I;
        const double cls = std::trunc(LearnArra[r * rowLen + Dimension] + 0.001);
        // A class value outside 0 .. classes-1 (or not a number) has no place
        // among the sums: such a learning row is skipped, so nothing is ever
        // written outside S. Its rank is still used up.
        if (!(cls >= 0.0 && cls < static_cast<double>(classes))) continue;
        S[static_cast<long>(cls)] += weit[r] / static_cast<double>(i + 1);
    }

    if (classes <= 0) return;

    double* out = OutArra + kk * classes;
    double sum = 0.0;
    for (long c = 0; c < classes; ++c) {
        out[c] = S[c] / static_cast<double>(Count[c]);
        sum += out[c];
    }
    for (long c = 0; c < classes; ++c) out[c] = out[c] / sum;
}
