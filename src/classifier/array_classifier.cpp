// The array classifier: a test set held in memory is classified against a
// learning set held in memory, row by row, through the row hooks the caller
// gives (zelkbase's console hooks are the task layer's).
//
// It is a layer over the rows of the C++ interface (classify_rows.h): the
// learning set is normalized in place, as the caller expects. With any
// number of threads the hooks are called in row order on the calling
// thread, so what they do is what one thread would do.
#include "zelk.h"

#include "classifier/array_classifier.h"
#include "classifier/classify_rows.h"
#include "rank/ranker.h"
#include "support/threads.h"
#include "support/codes.h"

#include <cstddef>
#include <vector>

namespace {

long nonNegative(long n) { return n > 0 ? n : 0; }

} // namespace

void zelk::classifier::classifyArrays(double* LearnArr, const double* TestArr, double* OutArr,
                                     long Dimension, long classes, long LearnSamples,
                                     long TestSamples, long TAResp, double Metric, long Repeated,
                                     long* Count, const double* weit,
                                     const zelk::RowControl& control) {
    const std::size_t dim = static_cast<std::size_t>(nonNegative(Dimension));
    std::vector<double> meansDev(2 * dim);
    if (Repeated == 1) {
        for (std::size_t j = 0; j < dim; ++j) {
            meansDev[j] = 0.0;
            meansDev[dim + j] = 1.0;
        }
    } else {
        normalize(LearnArr, Dimension, LearnSamples, Count, classes, meansDev.data(), Metric);
    }
    const std::vector<double> factors = zelk::classifier::mahalanobisFactors(
        LearnArr, Dimension, LearnSamples, classes, Metric, Count);

    if (TestSamples <= 0) return;

    const long rowLen = Dimension + 1;
    std::vector<long> classOf(static_cast<std::size_t>(nonNegative(LearnSamples)));
    // No weights at all (a null pointer) is every weight 1.
    bool unitWeights = true;
    for (long i = 0; i < LearnSamples; ++i) {
        classOf[static_cast<std::size_t>(i)] =
            zelk::support::classIndex(LearnArr[i * rowLen + Dimension], classes);
        unitWeights = unitWeights && (weit == nullptr || weit[i] == 1.0);
    }
    zelk::classifier::PreparedSet set{LearnArr,       Dimension,       classes,
                                     LearnSamples,   Metric,          meansDev.data(),
                                     meansDev.data() + dim,           factors.data(),
                                     classOf.data(), unitWeights ? nullptr : weit,
                                     Count};
    // Made once here and read by every worker's ranker.
    const zelk::classifier::LearningRows rankerRows = zelk::classifier::rankerRowsOf(set);
    set.rankerRows = &rankerRows;

    zelk::classifier::classifyRows(set, {TestArr, TestSamples, Dimension + TAResp}, OutArr,
                                  zelk::support::classifierThreads(), control);
}
