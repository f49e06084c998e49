// The second-moment matrix of the Mahalanobis metric (CovarMatrix in
// zelkFu.h) as a step that goes on over further rows: a range of rows at a
// time, in row order, so that processes holding contiguous ranges of the
// learning rows make the matrix of one process in a chain.
#ifndef ZELK_METRICS_SECOND_MOMENTS_H
#define ZELK_METRICS_SECOND_MOMENTS_H

namespace zelk::metrics {

// The weight of a term of the matrix of class `cls` (-1: of every row):
// 1 / rows for every row, 1 / count[cls] for a class.
double secondMomentWeight(long cls, long rows, const long* count);

// Adds the terms of the rows (dimension + 1 values each, the class last) of
// class `cls` (-1: every row) to the dimension x dimension block m, row by
// row, each term weighted by w.
void addToSecondMoments(const double* rows, long dimension, long rowCount, long cls, double w,
                        double* m);

} // namespace zelk::metrics

#endif // ZELK_METRICS_SECOND_MOMENTS_H
