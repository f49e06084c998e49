// Normalization of the learning set: every input is centred on its mean over
// all learning rows and, unless the metric catalogue says centre only (the two
// Mahalanobis codes), divided by its sample standard deviation. The learning rows of each class are recounted on
// the way. The sums are the steps of learning_sums.h, which a chain of
// processes continues over its ranges of rows.
#include "zelkFu.h"

#include "classifier/learning_sums.h"
#include "metrics/catalogue.h"
#include "support/codes.h"

#include <cmath>

namespace zelk::classifier {

void addToMeans(const double* rows, long dimension, long rowCount, double* sums, long* count,
                long classes) {
    const long rowLen = dimension + 1;
    for (long r = 0; r < rowCount; ++r) {
        const double* row = rows + r * rowLen;
        for (long j = 0; j < dimension; ++j) sums[j] += row[j];
        if (count == nullptr) continue;
        // A class value outside 0 .. classes-1 (or not a number) has no
        // counter: such a row is not counted, so count is never written out
        // of its bounds. The scoring skips such rows as well.
        const long cls = zelk::support::classIndex(row[dimension], classes);
        if (cls >= 0) ++count[cls];
    }
}

void finishMeans(double* means, long dimension, long wholeRows) {
    for (long j = 0; j < dimension; ++j) means[j] = means[j] / static_cast<double>(wholeRows);
}

void addToSquares(const double* rows, long dimension, long rowCount, const double* means,
                  double* squares) {
    const long rowLen = dimension + 1;
    for (long r = 0; r < rowCount; ++r) {
        const double* row = rows + r * rowLen;
        for (long j = 0; j < dimension; ++j) {
            const double diff = row[j] - means[j];
            squares[j] += diff * diff;
        }
    }
}

void finishDeviations(double* deviations, long dimension, long wholeRows, bool centreOnly) {
    for (long j = 0; j < dimension; ++j) {
        double s = std::sqrt(deviations[j] / static_cast<double>(wholeRows - 1));
        // A constant input would divide by zero; it is only centred. A deviation
        // that is not a number (a single learning row) fails this test and stays.
        if (s < 1e-30) s = 1.0;
        deviations[j] = s;
    }
    if (centreOnly) {
        for (long j = 0; j < dimension; ++j) deviations[j] = 1.0;
    }
}

void applyNormalization(double* rows, long dimension, long rowCount, const double* means,
                        const double* deviations) {
    const long rowLen = dimension + 1;
    for (long r = 0; r < rowCount; ++r) {
        double* row = rows + r * rowLen;
        for (long j = 0; j < dimension; ++j) row[j] = (row[j] - means[j]) / deviations[j];
    }
}

} // namespace zelk::classifier

void normalize(double* LearnArr, long Dimension, long LearnSamples, long* Count,
               long classes, double* MeansDev, double Metrics) {
    using namespace zelk::classifier;
    // The code as the metric dispatcher reads it. A metric whose inputs are
    // taken as they are is not normalized by its callers; called anyway, this
    // standardizes.
    const bool centreOnly =
        zelk::metrics::normalizationOf(Metrics) == zelk::metrics::Normalization::CentreOnly;

    double* mean = MeansDev;
    double* dev = MeansDev + (Dimension > 0 ? Dimension : 0);

    for (long j = 0; j < Dimension; ++j) {
        mean[j] = 0.0;
        dev[j] = 0.0;
    }
    for (long k = 0; k < classes; ++k) Count[k] = 0;

    addToMeans(LearnArr, Dimension, LearnSamples, mean, Count, classes);
    finishMeans(mean, Dimension, LearnSamples);
    addToSquares(LearnArr, Dimension, LearnSamples, mean, dev);
    finishDeviations(dev, Dimension, LearnSamples, centreOnly);
    applyNormalization(LearnArr, Dimension, LearnSamples, mean, dev);
}
