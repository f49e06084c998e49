// The rank-correlation metrics in pieces: what depends on one row only (its
// ranks, the signs of its neighbouring pairs, its leave-one-out means and
// deviations) made once per row, and the distance of a pair from those
// pieces by the very operations, in the very order, of the metric functions
// (correlation.cpp), so that a caller that measures one row against many
// (the ranking of the classifier) gets every bit of SpearmanDist,
// KendallDist, GoodmanKruskalDist and JacknifeDist.
#ifndef ZELK_METRICS_CORRELATION_H
#define ZELK_METRICS_CORRELATION_H

#include <cmath>
#include <cstdint>

namespace zelk::metrics {

// Rank of every element: 1 plus the number of strictly smaller elements of
// the same row, so ties share the lowest rank; nothing is smaller than a
// value that is not a number, and such a value is smaller than nothing (its
// rank is 1). Whole numbers from 1 to n, whatever the values.
void lowRanks(const double* v, long n, double* rank);

// --- Spearman ------------------------------------------------------------

// The largest row whose ranks a row of rankSpearman's stores (as 16-bit
// whole numbers); longer rows are measured by SpearmanDist itself.
constexpr long kMaxStoredRanks = 65535;

// What the Spearman distance reads of one row besides its ranks: their
// mean and the root of their sum of squared deviations about it.
struct RankMoments {
    double mean = 0.0;
    double root = 0.0;
};

// The ranks of v (n <= kMaxStoredRanks) into ranks, and their moments.
RankMoments storedRanks(const double* v, long n, std::uint16_t* ranks);

// The ranks of v less their mean into deviations, and the moments.
RankMoments rankDeviations(const double* v, long n, double* deviations);

// The Spearman distance of `rows` rows (ranks n apart, moments side by side)
// against one row given by its rank deviations and moments, into out:
// SpearmanDist(row i, that row) for each. Four rows are summed side by side,
// each in its own accumulator in index order.
void spearmanDistances(const std::uint16_t* ranks, const RankMoments* moments, long rows,
                       const double* deviations, RankMoments row, long n, double* out);

// --- Kendall and Goodman-Kruskal -------------------------------------------

// The 64-bit words of each of the two sign masks of a row of n inputs.
inline long signWords(long n) { return n > 1 ? (n - 1 + 63) / 64 : 0; }

// The signs of the neighbouring pairs (i, i+1) of v: bit i of `up` where
// v[i] < v[i+1], of `down` where v[i] > v[i+1] (neither for equal values or
// a value that is not a number); signWords(n) words each.
void pairSigns(const double* v, long n, std::uint64_t* up, std::uint64_t* down);

// Concordant (splus) and discordant (sminus) neighbouring pairs of two rows
// from their sign masks: the counts neighbourPairs makes one by one.
inline void signCounts(const std::uint64_t* xUp, const std::uint64_t* xDown,
                       const std::uint64_t* yUp, const std::uint64_t* yDown, long words,
                       double& splus, double& sminus) {
    long plus = 0, minus = 0;
    for (long w = 0; w < words; ++w) {
        plus += __builtin_popcountll((xUp[w] & yUp[w]) | (xDown[w] & yDown[w]));
        minus += __builtin_popcountll((xUp[w] & yDown[w]) | (xDown[w] & yUp[w]));
    }
    // Below 2^53: the sums of ones in doubles have these values.
    splus = static_cast<double>(plus);
    sminus = static_cast<double>(minus);
}

// The distances from the counts, as GoodmanKruskalDist and KendallDist
// take them.
inline double goodmanKruskalOf(double splus, double sminus) {
    return (splus - sminus) / (sminus + splus);
}

inline double kendallOf(double splus, double sminus, long Dimension) {
    const double pairs =
        (static_cast<double>(Dimension - 1) * static_cast<double>(Dimension)) * 0.5;
    return (splus - sminus) / pairs;
}

// --- Jackknife ---------------------------------------------------------------

// What the jackknife distance reads of one row for each left-out input s:
// the mean of the other inputs, their sum of squared deviations about it
// and its root; three values per input.
void leaveOneOut(const double* v, long n, double* out);

// JacknifeDist(x, y, n) from x and y and their leaveOneOut values.
double jackknifeDistance(const double* x, const double* xOut, const double* y,
                         const double* yOut, long n);

} // namespace zelk::metrics

#endif // ZELK_METRICS_CORRELATION_H
