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

#include "classifier/classify_rows.h"
#include "classifier/rows_ahead.h"
#include "support/codes.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace {

// The stop file: "ctrl" in the current directory whose first character is S
// or s. Opened, read and closed on every call, so another process can write
// it at any time and no handle stays open between rows.
bool stopRequested() {
    FILE* f = std::fopen("ctrl", "rt");
    if (f == nullptr) return false;
    const int first = std::fgetc(f);
    std::fclose(f);
    return first == 'S' || first == 's';
}

long nonNegative(long n) { return n > 0 ? n : 0; }

enum class RunEnd { Done, Stopped, Failed };

} // namespace

long zelkbase(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
              long classes, long LearnSamples, long TestSamples, long TAResp,
              double Metric, long Repeated, long* Count, const double* weit,
              const char* Message) {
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
    const std::vector<double> factors = zelk_classifier::mahalanobisFactors(
        LearnArr, Dimension, LearnSamples, classes, Metric, Count);

    if (TestSamples <= 0) {
        std::printf("\n");
        std::fflush(stdout);
        return 0;
    }

    const long rowLen = Dimension + 1;
    std::vector<long> classOf(static_cast<std::size_t>(nonNegative(LearnSamples)));
    bool unitWeights = true;
    for (long i = 0; i < LearnSamples; ++i) {
        classOf[static_cast<std::size_t>(i)] =
            zelk::support::classIndex(LearnArr[i * rowLen + Dimension], classes);
        unitWeights = unitWeights && weit[i] == 1.0;
    }
    const zelk_classifier::PreparedSet set{LearnArr,       Dimension,       classes,
                                           LearnSamples,   Metric,          meansDev.data(),
                                           meansDev.data() + dim,           factors.data(),
                                           classOf.data(), unitWeights ? nullptr : weit,
                                           Count};

    // What a watcher sees of the rows, done in row order on the calling
    // thread whichever thread computed the row.
    RunEnd end = RunEnd::Done;
    zelk::RowControl control;
    control.write_coinciding = false;
    control.before_row = [&](std::size_t row) {
        if (stopRequested()) {
            end = RunEnd::Stopped;
            return false;
        }
        std::printf(" %li", static_cast<long>(row) + 1);
        std::fflush(stdout);
        return true;
    };
    control.after_row = [&](const zelk::RowReport& report) {
        if (report.outcome == zelk::RowOutcome::InvalidDistance) {
            std::printf("Distance=%lg is invalid in Metric=%lg. \n", report.distance, Metric);
            std::fflush(stdout);
            end = RunEnd::Failed;
            return false;
        }
        howfarWhat(TestSamples, static_cast<long>(report.row), Message);
        return true;
    };
    zelk_classifier::classifyRows(set, {TestArr, TestSamples, Dimension + TAResp}, OutArr,
                                  zelk_classifier::classifierThreads(), control);

    if (end == RunEnd::Failed) return 9;
    if (end == RunEnd::Done) {
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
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
