// Metrics that compare the shapes of two rows: neighbouring-pair order
// counts, rank and product-moment correlations, and the angle between the
// rows as vectors. Each correlation distance is 1 minus its correlation.
#include "zelkFu.h"

#include "metrics/correlation.h"
#include "metrics/scratch.h"
#include "metrics/sums.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Concordant and discordant pairs among the neighbouring inputs (i, i+1).
// Counted in doubles so that an empty count divides as 0 / 0, not as an
// integer division by zero.
void neighbourPairs(const double* x, const double* y, long Dimension, double& splus,
                    double& sminus) {
    splus = 0.0;
    sminus = 0.0;
    for (long i = 0; i + 1 < Dimension; ++i) {
        const bool xUp = x[i] < x[i + 1];
        const bool xDown = x[i] > x[i + 1];
        const bool yUp = y[i] < y[i + 1];
        const bool yDown = y[i] > y[i + 1];
        if ((xUp && yUp) || (xDown && yDown)) splus += 1.0;
        if ((xUp && yDown) || (xDown && yUp)) sminus += 1.0;
    }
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

RankMoments storedRanks(const double* v, long n, std::uint16_t* ranks) {
    ScratchDoubles<1000> scratch(n);
    double* r = scratch.data();
    lowRanks(v, n, r);
    for (long i = 0; i < n; ++i) ranks[i] = static_cast<std::uint16_t>(r[i]);
    return momentsOf(r, n);
}

RankMoments rankDeviations(const double* v, long n, double* deviations) {
    lowRanks(v, n, deviations);
    const RankMoments m = momentsOf(deviations, n);
    // The dy = y[i] - yMean of productsAbout, once.
    for (long i = 0; i < n; ++i) deviations[i] = deviations[i] - m.mean;
    return m;
}

// Each accumulator as productsAbout's: s += dx * dy in index order, then
// correlationOf's cit / (sqrt(jm1) * sqrt(jm2)) from the two roots.
void spearmanDistances(const std::uint16_t* ranks, const RankMoments* moments, long rows,
                       const double* deviations, RankMoments row, long n, double* out) {
    long i = 0;
    for (; i + 4 <= rows; i += 4) {
        const std::uint16_t* r0 = ranks + i * n;
        const std::uint16_t* r1 = r0 + n;
        const std::uint16_t* r2 = r1 + n;
        const std::uint16_t* r3 = r2 + n;
        const double m0 = moments[i].mean, m1 = moments[i + 1].mean;
        const double m2 = moments[i + 2].mean, m3 = moments[i + 3].mean;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (long j = 0; j < n; ++j) {
            const double dy = deviations[j];
            s0 += (static_cast<double>(r0[j]) - m0) * dy;
            s1 += (static_cast<double>(r1[j]) - m1) * dy;
            s2 += (static_cast<double>(r2[j]) - m2) * dy;
            s3 += (static_cast<double>(r3[j]) - m3) * dy;
        }
        out[i] = 1.0 - s0 / (moments[i].root * row.root);
        out[i + 1] = 1.0 - s1 / (moments[i + 1].root * row.root);
        out[i + 2] = 1.0 - s2 / (moments[i + 2].root * row.root);
        out[i + 3] = 1.0 - s3 / (moments[i + 3].root * row.root);
    }
    for (; i < rows; ++i) {
        const std::uint16_t* r = ranks + i * n;
        const double m = moments[i].mean;
        double s = 0.0;
        for (long j = 0; j < n; ++j) s += (static_cast<double>(r[j]) - m) * deviations[j];
        out[i] = 1.0 - s / (moments[i].root * row.root);
    }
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

void leaveOneOut(const double* v, long n, double* out) {
    for (long s = 0; s < n; ++s) {
        out[3 * s] = meanOf(v, n, s);
        out[3 * s + 1] = squaresAbout(v, n, s, out[3 * s]);
        out[3 * s + 2] = std::sqrt(out[3 * s + 1]);
    }
}

// JacknifeCorrel's minimum over PearsonCorrel(x, y, n, s), each from the
// means and sums of squares made once per row: productsAbout's sum skipping
// s, guardedCorrelationOf's guard and its cit / (sqrt(jm1) * sqrt(jm2)) from
// the stored roots. Four left-out inputs are summed side by side; the term
// of a lane's own left-out input is replaced by +0.0, which leaves the sum
// as it is: a sum that starts at +0.0 never becomes -0.0 (x + y is -0.0
// only when both are), and a + 0.0 is a for every other a, infinities and
// values that are not numbers included.
double jackknifeDistance(const double* x, const double* xOut, const double* y,
                         const double* yOut, long n) {
    double rho = 0.0;
    auto take = [&](long s, double cit) {
        const double* a = xOut + 3 * s;
        const double* b = yOut + 3 * s;
        const double rh = a[1] * b[1] > 1e-10 ? cit / (a[2] * b[2]) : 5.0;
        if (rh < rho) rho = rh;
    };
    long s = 0;
    for (; s + 4 <= n; s += 4) {
        const double* a = xOut + 3 * s;
        const double* b = yOut + 3 * s;
        double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
        for (long i = 0; i < n; ++i) {
            const double p0 = (x[i] - a[0]) * (y[i] - b[0]);
            const double p1 = (x[i] - a[3]) * (y[i] - b[3]);
            const double p2 = (x[i] - a[6]) * (y[i] - b[6]);
            const double p3 = (x[i] - a[9]) * (y[i] - b[9]);
            c0 += i == s ? 0.0 : p0;
            c1 += i == s + 1 ? 0.0 : p1;
            c2 += i == s + 2 ? 0.0 : p2;
            c3 += i == s + 3 ? 0.0 : p3;
        }
        take(s, c0);
        take(s + 1, c1);
        take(s + 2, c2);
        take(s + 3, c3);
    }
    for (; s < n; ++s) take(s, productsAbout(x, xOut[3 * s], y, yOut[3 * s], n, s));
    return 1.0 - rho;
}

} // namespace zelk::metrics
