// Histograms: bin margins and counts for given, data-derived or rounded
// parameters, and the step-plot writers.
//
// p[0] is the number of bins (read as trunc(p[0] + 0.001)), p[1] the lower and
// p[2] the upper edge. Interval 0 takes everything below the first regular
// bin, the last interval runs up to 1e33, and the first regular margin lies a
// ten-thousandth of a bin below p[1] so that p[1] itself is always counted.
#include "zelkFu.h"

#include "metrics/guarded_power.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using zelk::metrics::guardedPower;

namespace {

// trunc(p0 + 0.001) as a count, or -1 when it is not a usable count (NaN,
// negative, or too large to index with). Converting such a value to an
// integer would be undefined, and a negative count has no arrays to fill.
long binCount(double p0) {
    const double bins = std::trunc(p0 + 0.001);
    if (!(bins >= 0.0 && bins < 4.0e18)) return -1;
    return static_cast<long>(bins);
}

// Adds 1 to bin[j] for the first interval j in 0 .. bins with
// margins[j] <= x < margins[j + 1]; a value that no interval holds (NaN,
// below -1e33, at or above 1e33) is counted nowhere.
void countValues(long samples, const double* data, const double* margins, long bins,
                 double* bin) {
    // With non-falling margins the intervals cannot overlap, so the one that
    // holds x is found by bisection; otherwise (an upper edge below the lower
    // one, or a margin that is not a number) the intervals are tried in turn.
    bool ordered = true;
    for (long j = 0; j <= bins && ordered; ++j) ordered = margins[j] <= margins[j + 1];

    for (long i = 0; i < samples; ++i) {
        const double x = data[i];
        if (ordered) {
            const double* end = margins + bins + 2;
            const long j = (std::upper_bound(margins, end, x) - margins) - 1;
            if (j >= 0 && j <= bins && margins[j] <= x && x < margins[j + 1]) bin[j] += 1.0;
        } else {
            for (long j = 0; j <= bins; ++j) {
                if (margins[j] <= x && x < margins[j + 1]) {
                    bin[j] += 1.0;
                    break;
                }
            }
        }
    }
}

// Step 1 of both writers: automatic parameters when p[0] asks for them.
void chooseParams(long samples, const double* data, double* p) {
    if (p[0] < 1.0) {
        const bool nice = p[0] == 0.0;
        dataHistoParams(samples, data, p);
        if (nice) autHistoParams(samples, p);
    }
}

} // namespace

void EvalHisto(long Samples, const double* Data, double* Margins, double* Bin,
               const double* p) {
    // A bin count that is not a whole number of 0 or more gives no intervals
    // at all: there is nothing sound to fill.
    const long bins = binCount(p[0]);
    if (bins < 0) return;

    Bin[0] = 0.0;
    Margins[0] = -1e33;
    const double binsize = (p[2] - p[1]) / static_cast<double>(bins);
    for (long i = 1; i <= bins; ++i) {
        Bin[i] = 0.0;
        Margins[i] = static_cast<double>(i - 1) * binsize + p[1];
    }
    // With no bins there is no regular margin to lower: Margins[1] becomes the
    // upper end below, and the single interval runs over everything.
    if (bins >= 1) Margins[1] = Margins[1] - 0.0001 * binsize;
    Bin[bins + 1] = 0.0;
    Margins[bins + 1] = 1e33;

    countValues(Samples, Data, Margins, bins, Bin);
}

void dataHistoParams(long Samples, const double* Data, double* p) {
    p[0] = std::trunc(std::sqrt(static_cast<double>(Samples)) * 0.5);
    p[1] = 1e33;
    p[2] = -1e33;
    for (long i = 0; i < Samples; ++i) {
        if (Data[i] < p[1]) p[1] = Data[i];
        if (Data[i] > p[2]) p[2] = Data[i];
    }
}

void autHistoParams(long /*Samples: not used*/, double* p) {
    // Candidates are j * 10^i through the guarded power, so their last bits
    // (and with them the ties) are those of exp(i * ln 10).
    const double mint = std::trunc(p[1] + 0.001);

    // Lower edge: the largest candidate j * 10^i (j = 2 .. 15) not above mint.
    double mintt = 0.0;
    bool found = false;
    for (long i = 10; i >= -9 && !found; --i) {
        for (long j = 15; j >= 2; --j) {
            mintt = static_cast<double>(j) * guardedPower(10.0, static_cast<double>(i));
            if (mint >= mintt) {
                found = true;
                break;
            }
        }
    }

    const double range = std::trunc(p[2] + 0.001) - mintt;
    const double bsize = range / std::trunc(p[0] + 0.001);

    // Bin size: the smallest candidate j * 10^i (j = 1 .. 14) not below bsize.
    double bbsize = 0.0;
    found = false;
    for (long i = -10; i <= 9 && !found; ++i) {
        for (long j = 1; j <= 14; ++j) {
            bbsize = static_cast<double>(j) * guardedPower(10.0, static_cast<double>(i));
            if (bbsize >= bsize) {
                found = true;
                break;
            }
        }
    }

    const double bins = std::trunc(std::trunc(range) / bbsize + 2.0);
    p[0] = bins + 0.001;
    p[1] = mintt;
    p[2] = bbsize * bins + mintt;
}

void WriHisto(FILE* hh, long Samples, const double* Data, double* p) {
    chooseParams(Samples, Data, p);
    const long bins = binCount(p[0]);
    if (bins < 0) return; // a NaN bin count: no histogram to write

    std::vector<double> margins(static_cast<size_t>(bins) + 2);
    std::vector<double> bin(static_cast<size_t>(bins) + 2);
    EvalHisto(Samples, Data, margins.data(), bin.data(), p);

    for (size_t i = 0; i <= static_cast<size_t>(bins); ++i) {
        std::fprintf(hh, "%lg%c%lg\n", margins[i], '\t', bin[i]);
        std::fprintf(hh, "%lg%c%lg\n", margins[i + 1], '\t', bin[i]);
    }
}

void WriDoubleHisto(FILE* hh, long Samples, const double* Data, long Samples2,
                    const double* Data2, double* p, long norm100) {
    chooseParams(Samples, Data, p);
    const long bins = binCount(p[0]);
    if (bins < 0) return; // a NaN bin count: no histogram to write

    const size_t rows = static_cast<size_t>(bins) + 2;
    std::vector<double> margins(rows);
    std::vector<double> bin(rows);
    std::vector<double> bin2(rows, 0.0);
    EvalHisto(Samples, Data, margins.data(), bin.data(), p);
    countValues(Samples2, Data2, margins.data(), bins, bin2.data());

    if (norm100 > 0) {
        for (size_t i = 0; i < rows; ++i) {
            bin[i] = bin[i] * 100.0 / static_cast<double>(Samples);
            bin2[i] = bin2[i] * 100.0 / static_cast<double>(Samples2);
        }
    }

    for (size_t i = 0; i + 1 < rows; ++i) {
        std::fprintf(hh, "%lg%c%lg%c%lg\n", margins[i], '\t', bin[i], '\t', bin2[i]);
        std::fprintf(hh, "%lg%c%lg%c%lg\n", margins[i + 1], '\t', bin[i], '\t', bin2[i]);
    }
}
