// The array classifier: a test set held in memory is classified against a
// learning set held in memory, row by row, with the running row number on
// standard output, the progress file and the stop file "ctrl".
//
// It is a layer over the rows of the C++ interface (classify_rows.h): the
// learning set is normalized in place, as the caller expects, and the row
// hooks keep the stop file, the row numbers, the failure message and the
// progress file; a test row repeating a learning row is left unwritten.
// With any number of threads the standard output, the output rows, the
// progress file, the readings of the stop file and the result are those of
// one thread.
#include "zelk.h"

#include "classifier/array_classifier.h"
#include "classifier/classify_rows.h"
#include "rank/ranker.h"
#include "classifier/console_rows.h"
#include "support/threads.h"
#include "support/codes.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace {

long nonNegative(long n) { return n > 0 ? n : 0; }

} // namespace

long zelk::classifier::classifyArrays(double* LearnArr, const double* TestArr, double* OutArr,
                                     long Dimension, long classes, long LearnSamples,
                                     long TestSamples, long TAResp, double Metric, long Repeated,
                                     long* Count, const double* weit, const char* Message,
                                     bool writeCoinciding) {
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

    if (TestSamples <= 0) {
        std::printf("\n");
        std::fflush(stdout);
        return 0;
    }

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

    // What a watcher sees of the rows, done in row order on the calling
    // thread whichever thread computed the row.
    zelk::classifier::ConsoleRows console(TestSamples, Metric, Message);
    zelk::classifier::classifyRows(set, {TestArr, TestSamples, Dimension + TAResp}, OutArr,
                                  zelk::support::classifierThreads(),
                                  console.control(writeCoinciding));
    return console.finish();
}

long zelkbase(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
              long classes, long LearnSamples, long TestSamples, long TAResp,
              double Metric, long Repeated, long* Count, const double* weit,
              const char* Message) {
    // A row repeating a learning row is left unwritten.
    return zelk::classifier::classifyArrays(LearnArr, TestArr, OutArr, Dimension, classes,
                                           LearnSamples, TestSamples, TAResp, Metric, Repeated,
                                           Count, weit, Message, false);
}

long zelkbase9(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
               long LearnSamples, long TestSamples, long TAResp, long* Count,
               const double* weit) {
    return zelkbase(LearnArr, TestArr, OutArr, Dimension, 2, LearnSamples, TestSamples, TAResp,
                    -12, 0, Count, weit, "zelk");
}

long zelkbase11(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
                long LearnSamples, long TestSamples, long TAResp, double Metric,
                long* Count, const double* weit, const char* Message) {
    return zelkbase(LearnArr, TestArr, OutArr, Dimension, 2, LearnSamples, TestSamples, TAResp,
                    Metric, 0, Count, weit, Message);
}
