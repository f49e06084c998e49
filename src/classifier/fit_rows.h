// The file task's learning rows handed to the classifier without a copy.
//
// A loaded learning file is already laid out as the classifier keeps its
// set: rows of the inputs followed by a place for the class. fit() copies
// the inputs of its matrix into rows of that layout in fresh memory (at a
// million rows of 10 inputs, 88 MB whose pages the system clears first);
// here the classifier takes the loaded rows over instead and prepares them
// as fit prepares its copy.
#ifndef ZELK_CLASSIFIER_FIT_ROWS_H
#define ZELK_CLASSIFIER_FIT_ROWS_H

#include "zelk/zelk.hpp"

#include "support/large_pages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk::classifier {

struct PreparedSet; // classify_rows.h

// Why a learning set's weights cannot be used, or nullptr when they can:
// each must be finite and >= 0, not all may be 0, and their sum must stay
// below half the largest double (so that no class score
// overflows). `row` is set to the row at fault (0-based; the last row when
// every weight is 0).
const char* weightsProblem(const double* weights, std::size_t rows, std::size_t& row);

struct FitRows {
    // As c.fit({the inputs of each row}, y, n_classes, weights), with the
    // same checks and exceptions, where `rows` holds at least rowCount rows
    // of features + 1 values: the inputs, then a place that gets y[i]. The
    // classifier takes `rows` over (what lies past rowCount rows is let go);
    // when an exception is thrown, `rows` is left as it was.
    static void fit(Classifier& c, zelk::support::LargeVector<double>&& rows, std::size_t rowCount,
                    std::size_t features, const long* y, std::size_t n_classes,
                    const double* weights = nullptr);

    // What a fit over all the learning rows fixes, for a process that holds
    // only a part of them (a contiguous range of rows): the statistics come
    // from elsewhere, computed over every row with the very additions of one
    // process in its row order.
    struct WholeSet {
        std::size_t rows = 0;         // learning rows in all
        std::size_t firstRow = 0;     // the number (from 0) of this part's first row
        std::vector<double> meansDev; // 2 * features: the means, then the deviations
        std::vector<double> factors;  // the Mahalanobis factors (empty for other metrics)
        std::vector<long> count;      // the size of each class over all rows
        FitReport report;             // what a fit over all rows reports
    };

    // As fit, for the rows of one part: `rows` holds rowCount rows (not yet
    // normalized) whose classes are y and weights `weights` (nullptr: every
    // weight 1); the means, deviations, factors and class sizes are those of
    // `whole`, so that the prepared rows are bit for bit those rows of a fit
    // over every row.
    static void fitPart(Classifier& c, zelk::support::LargeVector<double>&& rows,
                        std::size_t rowCount, std::size_t features, const long* y,
                        std::size_t n_classes, const double* weights, const WholeSet& whole);

    // The WholeSet of a classifier fitted on every row (firstRow 0): what a
    // part's fit needs, and what a chain over the parts must reproduce.
    static WholeSet wholeSet(const Classifier& c);

    // The prepared rows and everything the classification of `c` reads
    // (valid while `c` keeps its fit; NotFitted before fit): for a process
    // that ranks its part of the rows itself.
    static const PreparedSet& preparedSet(const Classifier& c);

    // A hash of everything the answers of `c` depend on: the options that
    // change them (metric, normalization), the prepared learning rows and
    // their classes, the class counts, the means and deviations, the
    // Mahalanobis factors and the weights. Processes that fitted the same
    // task get the same hash; 0 before fit.
    static std::uint64_t fingerprint(const Classifier& c);
};

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_FIT_ROWS_H
