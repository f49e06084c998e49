// Normalization of the learning set: every input is centred on its mean over
// all learning rows and, unless the metric catalogue says centre only (the two
// Mahalanobis codes), divided by its sample standard deviation. The learning rows of each class are recounted on
// the way.
#include "zelkFu.h"

#include "metrics/catalogue.h"
#include "support/codes.h"

#include <cmath>

void normalize(double* LearnArr, long Dimension, long LearnSamples, long* Count,
               long classes, double* MeansDev, double Metrics) {
    // The code as the metric dispatcher reads it. A metric whose inputs are
    // taken as they are is not normalized by its callers; called anyway, this
    // standardizes.
    const bool centreOnly =
        zelk::metrics::normalizationOf(Metrics) == zelk::metrics::Normalization::CentreOnly;

    const long rowLen = Dimension + 1;
    double* mean = MeansDev;
    double* dev = MeansDev + (Dimension > 0 ? Dimension : 0);

    for (long j = 0; j < Dimension; ++j) {
        mean[j] = 0.0;
        dev[j] = 0.0;
    }
    for (long k = 0; k < classes; ++k) Count[k] = 0;

    for (long r = 0; r < LearnSamples; ++r) {
        const double* row = LearnArr + r * rowLen;
        for (long j = 0; j < Dimension; ++j) mean[j] += row[j];
        // A class value outside 0 .. classes-1 (or not a number) has no
        // counter: such a row is not counted, so Count is never written out
        // of its bounds. The scoring skips such rows as well.
        const long cls = zelk::support::classIndex(row[Dimension], classes);
        if (cls >= 0) ++Count[cls];
    }
    for (long j = 0; j < Dimension; ++j) mean[j] = mean[j] / static_cast<double>(LearnSamples);

    for (long r = 0; r < LearnSamples; ++r) {
        const double* row = LearnArr + r * rowLen;
        for (long j = 0; j < Dimension; ++j) {
            const double diff = row[j] - mean[j];
            dev[j] += diff * diff;
        }
    }
    for (long j = 0; j < Dimension; ++j) {
        double s = std::sqrt(dev[j] / static_cast<double>(LearnSamples - 1));
        // A constant input would divide by zero; it is only centred. A deviation
        // that is not a number (a single learning row) fails this test and stays.
        if (s < 1e-30) s = 1.0;
        dev[j] = s;
    }
    if (centreOnly) {
        for (long j = 0; j < Dimension; ++j) dev[j] = 1.0;
    }

    for (long r = 0; r < LearnSamples; ++r) {
        double* row = LearnArr + r * rowLen;
        for (long j = 0; j < Dimension; ++j) row[j] = (row[j] - mean[j]) / dev[j];
    }
}
