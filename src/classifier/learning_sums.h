// The sums over every learning row that a fit needs (the normalization's
// means and deviations, the Mahalanobis second moments) as steps: a step adds
// rows to running sums in row order, and a last step finishes them. One
// process runs the steps over all its rows at once; processes that each
// hold a contiguous range of the rows run them as a chain in row order, each
// continuing the sums of the one before, so that every sum takes the very
// additions of one process in the same order.
#ifndef ZELK_CLASSIFIER_LEARNING_SUMS_H
#define ZELK_CLASSIFIER_LEARNING_SUMS_H

#include <cstddef>
#include <vector>

namespace zelk::classifier {

// Rows are of dimension + 1 values: the inputs, then the class.

// Adds each input of the rows to sums[j] in row order; counts the rows of each
// class (0 .. classes-1; a class value outside that range is not counted)
// into count, unless count is null.
void addToMeans(const double* rows, long dimension, long rowCount, double* sums, long* count,
                long classes);
// The sums of every row made the means: each divided by the rows in all.
void finishMeans(double* means, long dimension, long wholeRows);
// Adds the square of each input's difference from its mean to squares[j],
// in row order.
void addToSquares(const double* rows, long dimension, long rowCount, const double* means,
                  double* squares);
// The sample deviation of each input from the sums of its squares: where it
// is below 1e-30 (a constant input) 1, as for every input when the metric
// only centres (`centreOnly`).
void finishDeviations(double* deviations, long dimension, long wholeRows, bool centreOnly);
// Centres each input on its mean and divides it by its deviation.
void applyNormalization(double* rows, long dimension, long rowCount, const double* means,
                        const double* deviations);

// The Mahalanobis second moments of the metric code: zeros where the sums
// of every block go (one block of dimension² values for code -1, one per
// class for -2, a single value for any other code).
std::vector<double> startMahalanobisMoments(long dimension, long classes, double metric);
// Adds the (normalized) rows to the second moments, in row order; `wholeRows`
// and `count` (the class sizes over every row) give the weights of a term.
void addToMahalanobisMoments(std::vector<double>& moments, const double* rows, long dimension,
                             long rowCount, long classes, double metric, long wholeRows,
                             const long* count);
// The factor blocks of the finished moments, as mahalanobisFactors
// (classify_rows.h) returns them; `singular` as there.
std::vector<double> finishMahalanobisFactors(const std::vector<double>& moments, long dimension,
                                             long classes, double metric,
                                             std::vector<std::size_t>* singular);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_LEARNING_SUMS_H
