// Metrics that compare the shapes of two rows: neighbouring-pair order
// counts, rank and product-moment correlations, and the angle between the
// rows as vectors. Each correlation distance is 1 minus its correlation.
#include "zelkFu.h"

#include "metrics/scratch.h"
#include "metrics/sums.h"

#include <cmath>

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

// Rank of every element: 1 plus the number of strictly smaller elements of
// the same row, so ties share the lowest rank.
void lowRanks(const double* v, long Dimension, double* rank) {
    for (long i = 0; i < Dimension; ++i) {
        long smaller = 0;
        for (long j = 0; j < Dimension; ++j)
            if (v[j] < v[i]) ++smaller;
        rank[i] = static_cast<double>(smaller + 1);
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
    return (splus - sminus) / (sminus + splus);
}

double GoodmanKruskalDist(const double* x, const double* y, long Dimension) {
    return 1.0 - GoodmanKruskalCorrel(x, y, Dimension);
}

// Only neighbouring pairs are counted but the divisor is the number of all
// pairs, so the value stays within +-2/Dimension.
double KendallCorrel(const double* x, const double* y, long Dimension) {
    double splus, sminus;
    neighbourPairs(x, y, Dimension, splus, sminus);
    const double pairs =
        (static_cast<double>(Dimension - 1) * static_cast<double>(Dimension)) * 0.5;
    return (splus - sminus) / pairs;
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
    lowRanks(x, n, xx);
    lowRanks(y, n, yy);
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
