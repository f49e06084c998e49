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

// The ranks of v (n <= kMaxStoredRanks) into ranks[j * stride], and their
// moments.
RankMoments storedRanks(const double* v, long n, std::uint16_t* ranks, long stride);

// The ranks of v less their mean into deviations, and the moments.
RankMoments rankDeviations(const double* v, long n, double* deviations);

// The learning rows side by side in a group of spearmanDistances.
constexpr long kRankGroup = 4;

// The Spearman distance of `groups` groups of kRankGroup rows against one
// row given by its rank deviations and moments, into out (kRankGroup values
// per group): SpearmanDist(row i, that row) for each. A group holds its
// rows' ranks input by input (the ranks of input j of its rows side by
// side, storedRanks with stride kRankGroup), n x kRankGroup ranks a group;
// moments holds every row's. Each row's sum has an accumulator of its own,
// added to in index order.
void spearmanDistances(const std::uint16_t* ranks, const RankMoments* moments, long groups,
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
// The set bits of a word, by halves, nibbles and bytes: no call where the
// processor's own count is not assumed.
inline long setBits(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<long>((v * 0x0101010101010101ULL) >> 56);
}

inline void signCounts(const std::uint64_t* xUp, const std::uint64_t* xDown,
                       const std::uint64_t* yUp, const std::uint64_t* yDown, long words,
                       long& plus, long& minus) {
    plus = 0;
    minus = 0;
    for (long w = 0; w < words; ++w) {
        plus += setBits((xUp[w] & yUp[w]) | (xDown[w] & yDown[w]));
        minus += setBits((xUp[w] & yDown[w]) | (xDown[w] & yUp[w]));
    }
}

inline void signCounts(const std::uint64_t* xUp, const std::uint64_t* xDown,
                       const std::uint64_t* yUp, const std::uint64_t* yDown, long words,
                       double& splus, double& sminus) {
    long plus, minus;
    signCounts(xUp, xDown, yUp, yDown, words, plus, minus);
    // Below 2^53: the sums of ones in doubles have these values.
    splus = static_cast<double>(plus);
    sminus = static_cast<double>(minus);
}

// The Kendall (or Goodman-Kruskal) distance of every pair of counts of
// rows of `dimension` inputs by the metric's formula below: table[plus x
// dimension + minus], dimension x dimension values (each count is below the
// dimension).
void countDistanceTable(bool kendall, long dimension, double* table);

// The distances of m rows (pair signs side by side, 2 x words apart, the
// rising mask first) against one row's masks, into out: byCounts[plus x
// dimension + minus] for each row's counts, from countDistanceTable.
void countDistances(const std::uint64_t* signs, long words, long m, const std::uint64_t* up,
                    const std::uint64_t* down, const double* byCounts, long dimension,
                    double* out);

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
// and its root, in groups of four inputs side by side (the last group
// filled up with the last input's), then whether every left-out input's
// own deviation from its mean is finite (1.0, else 0.0), and three values
// unused: leaveOneOutSize(n) values.
inline long leaveOneOutSize(long n) { return n > 0 ? 12 * ((n + 3) / 4) + 4 : 0; }

void leaveOneOut(const double* v, long n, double* out);

// JacknifeDist(x, y, n) from x and y and their leaveOneOut values.
double jackknifeDistance(const double* x, const double* xOut, const double* y,
                         const double* yOut, long n);

// What the jackknife distance reads of a test row y besides its leaveOneOut
// values: for each group of four left-out inputs and each input i, the
// deviations y[i] less the four means, 0.0 in the lane that leaves i out;
// jackknifeTableSize(n) values.
inline long jackknifeTableSize(long n) { return 4 * n * ((n + 3) / 4); }

void jackknifeTable(const double* y, const double* yOut, long n, double* table);

// JacknifeDist(x, y, n) the same way, with y's table: for a row x whose
// left-out inputs all have finite deviations, each sum's term of the
// left-out input is the deviation times 0.0 (a zero, which leaves the sum
// as it is) instead of a replaced term.
double jackknifeDistance(const double* x, const double* xOut, const double* y,
                         const double* yOut, const double* table, long n);

} // namespace zelk::metrics

#endif // ZELK_METRICS_CORRELATION_H
