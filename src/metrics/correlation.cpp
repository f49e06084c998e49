// Metrics that compare the shapes of two rows: neighbouring-pair order
// counts, rank and product-moment correlations, and the angle between the
// rows as vectors. Each correlation distance is 1 minus its correlation.
#include "zelkFu.h"

#include "metrics/correlation.h"
#include "metrics/scratch.h"
#include "metrics/vector_lanes.h"
#include "metrics/sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Concordant and discordant pairs among the neighbouring inputs (i, i+1):
// where the signs of the two rows' steps (+1 up, -1 down, 0 for equal values
// or a value that is not a number) multiply to +1 and to -1. Counted in
// whole numbers and given as doubles (the values of sums of ones, below
// 2^53), so that an empty count divides as 0 / 0, not as an integer division
// by zero.
void neighbourPairs(const double* x, const double* y, long Dimension, double& splus,
                    double& sminus) {
    long plus = 0, minus = 0;
    for (long i = 0; i + 1 < Dimension; ++i) {
        const int xStep = static_cast<int>(x[i] < x[i + 1]) - static_cast<int>(x[i] > x[i + 1]);
        const int yStep = static_cast<int>(y[i] < y[i + 1]) - static_cast<int>(y[i] > y[i + 1]);
        const int both = xStep * yStep;
        plus += both > 0;
        minus += both < 0;
    }
    splus = static_cast<double>(plus);
    sminus = static_cast<double>(minus);
}

// Cosine of the angle between the rows as vectors; no guard.
double cosine(const double* x, const double* y, long Dimension) {
    const zelk::metrics::ProductSums s = zelk::metrics::productSums(x, y, Dimension);
    return zelk::metrics::cosineOf(s.xy, std::sqrt(s.xx), std::sqrt(s.yy));
}

// Sums of products and squares of the deviations from the means, over the
// elements other than skip (-1 keeps all); the means are taken over the
// elements used.
struct Deviations {
    double cit = 0.0;
    double jm1 = 0.0;
    double jm2 = 0.0;
};

Deviations deviationSums(const double* x, const double* y, long n, long skip) {
    const double xpruh = zelk::metrics::meanOf(x, n, skip);
    const double ypruh = zelk::metrics::meanOf(y, n, skip);
    Deviations s;
    s.cit = zelk::metrics::productsAbout(x, xpruh, y, ypruh, n, skip);
    s.jm1 = zelk::metrics::squaresAbout(x, n, skip, xpruh);
    s.jm2 = zelk::metrics::squaresAbout(y, n, skip, ypruh);
    return s;
}

} // namespace

double GoodmanKruskalCorrel(const double* x, const double* y, long Dimension) {
    double splus, sminus;
    neighbourPairs(x, y, Dimension, splus, sminus);
    return zelk::metrics::goodmanKruskalOf(splus, sminus);
}

double GoodmanKruskalDist(const double* x, const double* y, long Dimension) {
    return 1.0 - GoodmanKruskalCorrel(x, y, Dimension);
}

// Only neighbouring pairs are counted but the divisor is the number of all
// pairs, so the value stays within +-2/Dimension.
double KendallCorrel(const double* x, const double* y, long Dimension) {
    double splus, sminus;
    neighbourPairs(x, y, Dimension, splus, sminus);
    return zelk::metrics::kendallOf(splus, sminus, Dimension);
}

double KendallDist(const double* x, const double* y, long Dimension) {
    return 1.0 - KendallCorrel(x, y, Dimension);
}

// Ranks of rows up to 1000 inputs stay on the stack; longer rows get their
// rank vectors from the heap, so any Dimension works.
double SpearmanCorrel(const double* x, const double* y, long Dimension) {
    const long n = Dimension > 0 ? Dimension : 0;
    zelk::metrics::ScratchDoubles<2000> scratch(2 * n);
    double* xx = scratch.data();
    double* yy = xx + n;
    zelk::metrics::lowRanks(x, n, xx);
    zelk::metrics::lowRanks(y, n, yy);
    // No guard: a row of equal values gives 0 / 0.
    const Deviations s = deviationSums(xx, yy, n, -1);
    return zelk::metrics::correlationOf(s.cit, s.jm1, s.jm2);
}

double SpearmanDist(const double* x, const double* y, long Dimension) {
    return 1.0 - SpearmanCorrel(x, y, Dimension);
}

// Product-moment correlation over every input except suppressI; 5 (outside
// the range of a correlation) marks it undefined.
double PearsonCorrel(const double* x, const double* y, long Dimension, long suppressI) {
    const Deviations s = deviationSums(x, y, Dimension, suppressI);
    return zelk::metrics::guardedCorrelationOf(s.cit, s.jm1, s.jm2);
}

double PearsonDist(const double* x, const double* y, long Dimension) {
    return 1.0 - PearsonCorrel(x, y, Dimension, -1);
}

// The minimum of the leave-one-out correlations, starting from 0: never above
// 0, and an undefined correlation (5) never wins.
double JacknifeCorrel(const double* x, const double* y, long Dimension) {
    double rho = 0.0;
    for (long s = 0; s < Dimension; ++s) {
        const double rh = PearsonCorrel(x, y, Dimension, s);
        if (rh < rho) rho = rh;
    }
    return rho;
}

double JacknifeDist(const double* x, const double* y, long Dimension) {
    return 1.0 - JacknifeCorrel(x, y, Dimension);
}

double Orloci(const double* x, const double* y, long Dimension) {
    return std::sqrt((1.0 - cosine(x, y, Dimension)) * 2.0);
}

double Angular(const double* x, const double* y, long Dimension) {
    return std::acos(cosine(x, y, Dimension));
}

namespace zelk::metrics {

// Short rows by counting (n^2 comparisons); longer ones by sorting the
// indices of the values that are numbers, where an element's rank is 1 plus
// the place of the first element of its run of equal values.
void lowRanks(const double* v, long n, double* rank) {
    if (n <= 32) {
        for (long i = 0; i < n; ++i) {
            long smaller = 0;
            for (long j = 0; j < n; ++j)
                if (v[j] < v[i]) ++smaller;
            rank[i] = static_cast<double>(smaller + 1);
        }
        return;
    }
    int local[1000];
    std::vector<int> heap;
    int* order = local;
    if (n > 1000) {
        heap.resize(static_cast<std::size_t>(n));
        order = heap.data();
    }
    long m = 0;
    for (long i = 0; i < n; ++i) {
        if (std::isnan(v[i]))
            rank[i] = 1.0;
        else
            order[m++] = static_cast<int>(i);
    }
    std::sort(order, order + m, [v](int a, int b) { return v[a] < v[b]; });
    long first = 0;
    for (long k = 0; k < m; ++k) {
        if (k > 0 && v[order[k - 1]] < v[order[k]]) first = k;
        rank[order[k]] = static_cast<double>(first + 1);
    }
}

// The moments as SpearmanCorrel takes them: meanOf, then squaresAbout, then
// the root correlationOf takes.
static RankMoments momentsOf(const double* ranks, long n) {
    RankMoments m;
    m.mean = meanOf(ranks, n, -1);
    m.root = std::sqrt(squaresAbout(ranks, n, -1, m.mean));
    return m;
}

RankMoments storedRanks(const double* v, long n, std::uint16_t* ranks, long stride) {
    ScratchDoubles<1000> scratch(n);
    double* r = scratch.data();
    lowRanks(v, n, r);
    for (long i = 0; i < n; ++i) ranks[i * stride] = static_cast<std::uint16_t>(r[i]);
    return momentsOf(r, n);
}

RankMoments rankDeviations(const double* v, long n, double* deviations) {
    lowRanks(v, n, deviations);
    const RankMoments m = momentsOf(deviations, n);
    // The dy = y[i] - yMean of productsAbout, once.
    for (long i = 0; i < n; ++i) deviations[i] = deviations[i] - m.mean;
    return m;
}

void pairSigns(const double* v, long n, std::uint64_t* up, std::uint64_t* down) {
    const long words = signWords(n);
    for (long w = 0; w < words; ++w) up[w] = down[w] = 0;
    for (long i = 0; i + 1 < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (v[i] < v[i + 1]) up[i / 64] |= bit;
        if (v[i] > v[i + 1]) down[i / 64] |= bit;
    }
}

// Group g holds the left-out inputs s = 4g .. 4g + 3 (the last input again
// past the end): their means, then their sums of squares, then their roots.
void leaveOneOut(const double* v, long n, double* out) {
    bool finite = true;
    long g = 0;
    for (; 4 * g < n; ++g) {
        double* group = out + 12 * g;
        for (long k = 0; k < 4; ++k) {
            const long s = std::min(4 * g + k, n - 1);
            group[k] = meanOf(v, n, s);
            group[4 + k] = squaresAbout(v, n, s, group[k]);
            group[8 + k] = std::sqrt(group[4 + k]);
            finite = finite && std::isfinite(v[s] - group[k]);
        }
    }
    if (n <= 0) return;
    double* tail = out + 12 * g;
    tail[0] = finite ? 1.0 : 0.0;
    tail[1] = tail[2] = tail[3] = 0.0;
}

void jackknifeTable(const double* y, const double* yOut, long n, double* table) {
    for (long g = 0; 4 * g < n; ++g)
        for (long i = 0; i < n; ++i)
            for (long k = 0; k < 4; ++k)
                table[4 * (g * n + i) + k] = i == 4 * g + k ? 0.0 : y[i] - yOut[12 * g + k];
}

// Four left-out inputs (or learning rows) side by side, each lane a double
// of its own (metrics/vector_lanes.h).
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef long long LaneMask4 __attribute__((vector_size(4 * sizeof(double))));

namespace {

ZELK_VECTORS_INLINE Lanes4 lanesAt(const double* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lanes of one group of leave-one-out sums.
struct LeftOut {
    Lanes4 xMean, yMean;
    LaneMask4 left; // the input each lane leaves out
    ZELK_VECTORS_INLINE LeftOut(const double* xOut, const double* yOut, long g)
        : xMean(lanesAt(xOut + 12 * g)), yMean(lanesAt(yOut + 12 * g)) {
        for (int k = 0; k < 4; ++k) left[k] = 4 * g + k;
    }
    // The term of input i, or +0.0 for the lanes that leave i out.
    ZELK_VECTORS_INLINE Lanes4 term(double x, double y, LaneMask4 i) const {
        const Lanes4 p = (x - xMean) * (y - yMean);
        return reinterpret_cast<Lanes4>(reinterpret_cast<LaneMask4>(p) & ~(left == i));
    }
};

// PearsonCorrel's guard and value for group g's lanes, taken into the
// minimum rho in increasing order of s; a lane past the last input gives
// 5.0, which never wins (rho starts at 0). No branch: "r < rho ? r : rho"
// is JacknifeCorrel's step.
ZELK_VECTORS_INLINE void takeLeftOut(const double* xOut, const double* yOut, long g, long n,
                                         Lanes4 cit, LaneMask4 left, double& rho) {
    const Lanes4 rh = cit / (lanesAt(xOut + 12 * g + 8) * lanesAt(yOut + 12 * g + 8));
    const Lanes4 guard = lanesAt(xOut + 12 * g + 4) * lanesAt(yOut + 12 * g + 4);
    const Lanes4 undefined = {5.0, 5.0, 5.0, 5.0};
    const LaneMask4 taken = (guard > 1e-10) & (left < static_cast<long long>(n));
    const Lanes4 r = taken ? rh : undefined;
    for (int k = 0; k < 4; ++k) rho = r[k] < rho ? r[k] : rho;
}

} // namespace

// JacknifeCorrel's minimum over PearsonCorrel(x, y, n, s), each from the
// means and sums of squares made once per row: productsAbout's sum skipping
// s, guardedCorrelationOf's guard and its cit / (sqrt(jm1) * sqrt(jm2)) from
// the stored roots, and the minimum taken over s in increasing order as
// JacknifeCorrel takes it. Four left-out inputs are summed side by side in
// the lanes of a group, two groups at a time (the lanes past the last input
// repeat its values and are not taken); the term of a lane's own left-out
// input is replaced by +0.0, which leaves the sum as it is: a sum that
// starts at +0.0 never becomes -0.0 (x + y is -0.0 only when both are), and
// a + 0.0 is a for every other a, infinities and values that are not
// numbers included.
ZELK_VECTORS_TARGETS double jackknifeDistance(const double* x, const double* xOut,
                                                  const double* y, const double* yOut, long n) {
    double rho = 0.0;
    const long groups = (n + 3) / 4;
    long g = 0;
    for (; g + 2 <= groups; g += 2) {
        const LeftOut a(xOut, yOut, g), b(xOut, yOut, g + 1);
        Lanes4 citA = {0.0, 0.0, 0.0, 0.0}, citB = citA;
        for (long i = 0; i < n; ++i) {
            const LaneMask4 at = {i, i, i, i};
            citA += a.term(x[i], y[i], at);
            citB += b.term(x[i], y[i], at);
        }
        takeLeftOut(xOut, yOut, g, n, citA, a.left, rho);
        takeLeftOut(xOut, yOut, g + 1, n, citB, b.left, rho);
    }
    if (g < groups) {
        const LeftOut a(xOut, yOut, g);
        Lanes4 cit = {0.0, 0.0, 0.0, 0.0};
        for (long i = 0; i < n; ++i) {
            const LaneMask4 at = {i, i, i, i};
            cit += a.term(x[i], y[i], at);
        }
        takeLeftOut(xOut, yOut, g, n, cit, a.left, rho);
    }
    return 1.0 - rho;
}

// G groups of the table path side by side: each lane's sum
// s += dx * dy in index order, dy from the table (0.0 for its own left-out
// input, where dx is finite: the term is then a zero, and adding a zero of
// either sign leaves a sum that is never -0.0 as it is).
template <int G>
ZELK_VECTORS_INLINE void tableGroups(const double* x, const double* xOut, const double* yOut,
                                         const double* table, long n, long g, double& rho) {
    // The loops over the groups unrolled, so that the sums stay in registers.
    Lanes4 mean[G], cit[G];
#pragma GCC unroll 4
    for (int q = 0; q < G; ++q) {
        mean[q] = lanesAt(xOut + 12 * (g + q));
        cit[q] = Lanes4{0.0, 0.0, 0.0, 0.0};
    }
    for (long i = 0; i < n; ++i) {
        const double xi = x[i];
#pragma GCC unroll 4
        for (int q = 0; q < G; ++q)
            cit[q] += (xi - mean[q]) * lanesAt(table + 4 * ((g + q) * n + i));
    }
#pragma GCC unroll 4
    for (int q = 0; q < G; ++q) {
        const long s0 = 4 * (g + q);
        const LaneMask4 left = {s0, s0 + 1, s0 + 2, s0 + 3};
        takeLeftOut(xOut, yOut, g + q, n, cit[q], left, rho);
    }
}

ZELK_VECTORS_TARGETS double jackknifeDistance(const double* x, const double* xOut,
                                                  const double* y, const double* yOut,
                                                  const double* table, long n) {
    const long groups = (n + 3) / 4;
    if (n <= 0 || xOut[12 * groups] == 0.0) return jackknifeDistance(x, xOut, y, yOut, n);
    double rho = 0.0;
    long g = 0;
    for (; g + 3 <= groups; g += 3) tableGroups<3>(x, xOut, yOut, table, n, g, rho);
    if (g + 2 == groups) tableGroups<2>(x, xOut, yOut, table, n, g, rho);
    if (g + 1 == groups) tableGroups<1>(x, xOut, yOut, table, n, g, rho);
    return 1.0 - rho;
}

// The processor's own count of set bits where it has one, chosen at start-up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZELK_POPCOUNT_TARGETS __attribute__((target_clones("popcnt", "default")))
#else
#define ZELK_POPCOUNT_TARGETS
#endif

void countDistanceTable(bool kendall, long dimension, double* table) {
    for (long plus = 0; plus < dimension; ++plus)
        for (long minus = 0; minus < dimension; ++minus) {
            const double splus = static_cast<double>(plus);
            const double sminus = static_cast<double>(minus);
            table[plus * dimension + minus] =
                1.0 - (kendall ? kendallOf(splus, sminus, dimension)
                               : goodmanKruskalOf(splus, sminus));
        }
}

ZELK_POPCOUNT_TARGETS void countDistances(const std::uint64_t* signs, long words, long m,
                                          const std::uint64_t* up, const std::uint64_t* down,
                                          const double* byCounts, long dimension, double* out) {
    for (long r = 0; r < m; ++r) {
        const std::uint64_t* xUp = signs + 2 * words * r;
        const std::uint64_t* xDown = xUp + words;
        long plus = 0, minus = 0;
        for (long w = 0; w < words; ++w) {
            plus += __builtin_popcountll((xUp[w] & up[w]) | (xDown[w] & down[w]));
            minus += __builtin_popcountll((xUp[w] & down[w]) | (xDown[w] & up[w]));
        }
        out[r] = byCounts[plus * dimension + minus];
    }
}

typedef std::uint16_t RankLanes4 __attribute__((vector_size(4 * sizeof(std::uint16_t))));
typedef std::int32_t WideRankLanes4 __attribute__((vector_size(4 * sizeof(std::int32_t))));

// Four ranks as doubles (exact), widened to 32 bits first: two vector
// steps where one conversion would go lane by lane.
ZELK_VECTORS_INLINE Lanes4 rankLanesAt(const std::uint16_t* p) {
    RankLanes4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(__builtin_convertvector(v, WideRankLanes4), Lanes4);
}

// The moments of a group's rows, lane by lane.
ZELK_VECTORS_INLINE void groupMoments(const RankMoments* m, Lanes4& mean, Lanes4& root) {
    for (int k = 0; k < 4; ++k) {
        mean[k] = m[k].mean;
        root[k] = m[k].root;
    }
}

// Each lane as productsAbout's sum: s += dx * dy in index order, dx the
// rank (a whole number, exact as a double) less the row's mean; then
// correlationOf's cit / (sqrt(jm1) * sqrt(jm2)) from the two roots, and 1
// less that. Two groups at a time.
ZELK_VECTORS_TARGETS void spearmanDistances(const std::uint16_t* ranks,
                                                const RankMoments* moments, long groups,
                                                const double* deviations, RankMoments row,
                                                long n, double* out) {
    static_assert(kRankGroup == 4, "four lanes a group");
    const Lanes4 one = {1.0, 1.0, 1.0, 1.0};
    long g = 0;
    for (; g + 2 <= groups; g += 2) {
        const std::uint16_t* a = ranks + 4 * n * g;
        const std::uint16_t* b = a + 4 * n;
        Lanes4 meanA, rootA, meanB, rootB;
        groupMoments(moments + 4 * g, meanA, rootA);
        groupMoments(moments + 4 * g + 4, meanB, rootB);
        Lanes4 sA = {0.0, 0.0, 0.0, 0.0}, sB = sA;
        for (long j = 0; j < n; ++j) {
            const double dy = deviations[j];
            sA += (rankLanesAt(a + 4 * j) - meanA) * dy;
            sB += (rankLanesAt(b + 4 * j) - meanB) * dy;
        }
        const Lanes4 dA = one - sA / (rootA * row.root);
        const Lanes4 dB = one - sB / (rootB * row.root);
        std::memcpy(out + 4 * g, &dA, sizeof dA);
        std::memcpy(out + 4 * g + 4, &dB, sizeof dB);
    }
    if (g < groups) {
        const std::uint16_t* a = ranks + 4 * n * g;
        Lanes4 meanA, rootA;
        groupMoments(moments + 4 * g, meanA, rootA);
        Lanes4 sA = {0.0, 0.0, 0.0, 0.0};
        for (long j = 0; j < n; ++j) sA += (rankLanesAt(a + 4 * j) - meanA) * deviations[j];
        const Lanes4 dA = one - sA / (rootA * row.root);
        std::memcpy(out + 4 * g, &dA, sizeof dA);
    }
}

} // namespace zelk::metrics
