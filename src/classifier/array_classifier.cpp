// The array classifier: a test set held in memory is classified against a
// learning set held in memory, row by row, with the running row number on
// standard output, the progress file and the stop file "ctrl".
//
// The work of one test row (normalize it, measure every learning row, order
// the records, score) depends only on the prepared learning set and on
// scratch space of its own; everything a watcher can see (stop check, row
// number, output row, failure message, progress) is committed by the main
// loop in row order. The two halves are kept apart so that rows can be
// computed ahead of their commit, on worker threads (rows_ahead.h), without
// changing any output: with any number of threads the standard output, the
// output rows, the progress file, the readings of the stop file and the
// result are those of the plain loop.
#include "zelk.h"

#include "classifier/euclidean_rank.h"
#include "classifier/rank_scoring.h"
#include "classifier/neighbour_order.h"
#include "classifier/rows_ahead.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

// Everything the rows share, fixed before the first test row.
struct PreparedSet {
    const double* learn;   // normalized learning rows, Dimension + 1 values each
    long dimension;
    long classes;
    long learnSamples;
    double metric;
    const double* means;   // Dimension values
    const double* devs;    // Dimension values
    const double* factors; // Mahalanobis factor blocks (codes -1 and -2)
    // Per learning row, compact, as the scoring reads them in rank order,
    // scattered: the class index passed to the metric and scored (see
    // metricClass), and the weight; `weights` is null when every weight is
    // exactly 1, which spares the scoring those reads.
    const long* classOf;
    const double* weights;
    const long* count;
};

// Scratch of one row computation, allocated once and reused for every row.
// Under the Euclidean codes the neighbour records are made only on the first
// row that needs them (rows the shortcut ranks never do); under the other
// codes every row does, and they are made at once.
struct RowScratch {
    std::vector<double> row;  // the normalized test row
    std::vector<TDist> dist;  // neighbour records
    std::vector<double> sums; // class sums of the scoring
    zelk_classifier::NeighbourOrder order;
    zelk_classifier::EuclideanRanker euclidean;

    explicit RowScratch(const PreparedSet& set)
        : row(static_cast<std::size_t>(set.dimension > 0 ? set.dimension : 0)),
          sums(static_cast<std::size_t>(set.classes > 0 ? set.classes : 0)),
          euclidean(set.metric, set.dimension, set.learnSamples) {
        if (!euclidean.applies()) {
            records(set.learnSamples);
            order.reserve(set.learnSamples);
        }
    }

    TDist* records(long n) {
        const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
        if (dist.size() < size) dist.resize(size, TDist{0.0, 0, 0, 0.0});
        return dist.data();
    }
};

enum class RowOutcome {
    Scored,   // the output row holds the class probabilities
    TooClose, // a learning row lies closer than 1e-10: the output row is left alone
    Invalid,  // a metric gave a negative distance
};

// Classifies one test row into out[0 .. classes-1]. Writes nothing outside the
// scratch and `out`; on Invalid, `invalidDistance` holds the distance.
RowOutcome classifyRow(const PreparedSet& set, RowScratch& work, const double* testRow,
                       double* out, double& invalidDistance) {
    const long dim = set.dimension;
    double* row = work.row.data();
    for (long j = 0; j < dim; ++j) row[j] = (testRow[j] - set.means[j]) / set.devs[j];

    const long rowLen = dim + 1;
    // The Euclidean codes first try the exact shortcut on plain squares; the
    // plain measuring below runs only when it leaves the row undecided.
    const zelk_classifier::EuclideanRank shortcut =
        work.euclidean.rank(set.learn, rowLen, set.learnSamples, row);
    if (shortcut == zelk_classifier::EuclideanRank::TooClose) return RowOutcome::TooClose;
    const bool plain = (shortcut == zelk_classifier::EuclideanRank::Plain);
    const long measured = plain ? set.learnSamples : 0;
    TDist* dist = plain ? work.records(set.learnSamples) : nullptr;
    for (long i = 0; i < measured; ++i) {
        const double d = distance(set.learn + i * rowLen, row, set.factors, dim, set.metric,
                                  set.classOf[i]);
        if (d < 0.0) {
            invalidDistance = d;
            return RowOutcome::Invalid;
        }
        // The test row repeats a learning row: no ranking is made for it.
        if (d < 1e-10) return RowOutcome::TooClose;
        // A distance that is not a number is stored like any other.
        dist[i].D = d;
        dist[i].I = i;
    }
    if (plain) work.order.sort(dist, set.learnSamples);

    // The scoring of ZELK, with each learning row's class and weight taken
    // from the compact arrays (the same truncation and range as the
    // scoring's own) instead of the learning array.
    const auto score = [&](auto rowAt) {
        const auto classOf = [&](long r) { return set.classOf[r]; };
        if (set.weights == nullptr) {
            zelk_classifier::scoreRanks(rowAt, set.learnSamples, set.classes, set.count,
                                        work.sums.data(), out, classOf, [](long) { return 1.0; });
        } else {
            zelk_classifier::scoreRanks(rowAt, set.learnSamples, set.classes, set.count,
                                        work.sums.data(), out, classOf,
                                        [&](long r) { return set.weights[r]; });
        }
    };
    if (plain) {
        score([dist](long i) { return dist[i].I; });
    } else {
        const zelk_classifier::EuclideanRanker& ranked = work.euclidean;
        score([&ranked](long i) { return ranked.index(i); });
    }
    return RowOutcome::Scored;
}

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

// The class index the metric receives for a learning row: trunc(value +
// 0.001). Only the class-dependent Mahalanobis code reads it, to pick the
// factor block of that class. A value outside 0 .. classes-1 (or not a number)
// has no block of its own; such a row gets -1 and so is measured with the
// first block, the one the metric takes for every negative class. This keeps
// every read inside the factor array. It is the scoring's class index as
// well (-1: the scoring skips the row), which the scoring reads from here.
long metricClass(double classValue, long classes) {
    return zelk_classifier::scoringClass(classValue, classes);
}

long nonNegative(long n) { return n > 0 ? n : 0; }

// What a watcher sees of the rows, done in row order on the calling thread
// whichever thread computed the row.
struct RowCommit {
    double* outArr;
    long classes;
    long testSamples;
    double metric;
    const char* message;

    // Before row k: the stop check, then the row number. False: stop.
    bool begin(long k) const {
        if (stopRequested()) return false;
        std::printf(" %li", k + 1);
        std::fflush(stdout);
        return true;
    }

    // Once row k's result is known: its output row (copied from `scored`
    // unless the row was computed in place), or the failure message; then the
    // progress. False: the run fails.
    bool finish(long k, RowOutcome outcome, double invalidDistance,
                const double* scored) const {
        if (outcome == RowOutcome::Invalid) {
            std::printf("Distance=%lg is invalid in Metric=%lg. \n", invalidDistance, metric);
            std::fflush(stdout);
            return false;
        }
        if (outcome == RowOutcome::Scored && scored != nullptr && classes > 0)
            std::copy(scored, scored + classes, outArr + k * classes);
        howfarWhat(testSamples, k, message);
        return true;
    }
};

enum class RunEnd { Done, Stopped, Failed };

// The plain loop: each row is computed right after its row number is written,
// straight into its output row.
RunEnd classifyInOrder(const PreparedSet& set, const RowCommit& commit, const double* TestArr,
                       long testRowLen) {
    RowScratch work(set);
    for (long k = 0; k < commit.testSamples; ++k) {
        if (!commit.begin(k)) return RunEnd::Stopped;
        double* out = (commit.classes > 0) ? commit.outArr + k * commit.classes : commit.outArr;
        double invalid = 0.0;
        const RowOutcome outcome = classifyRow(set, work, TestArr + k * testRowLen, out, invalid);
        if (!commit.finish(k, outcome, invalid, nullptr)) return RunEnd::Failed;
    }
    return RunEnd::Done;
}

// The result of a row computed ahead, kept until its commit.
struct AheadResult {
    RowOutcome outcome = RowOutcome::TooClose;
    double invalidDistance = 0.0;
    std::exception_ptr error; // what the computation threw, thrown again at the commit
};

// Rows computed ahead on worker threads, each with scratch of its own, and
// committed in order. False when the workers' storage or threads cannot be
// had: nothing has been done then, and the caller runs the plain loop.
bool classifyAhead(const PreparedSet& set, const RowCommit& commit, const double* TestArr,
                   long testRowLen, const zelk_classifier::RowPlan& plan, RunEnd& end) {
    const std::size_t classes = static_cast<std::size_t>(nonNegative(commit.classes));
    const std::size_t slots = static_cast<std::size_t>(plan.slots());
    std::vector<std::unique_ptr<RowScratch>> scratch;
    std::vector<AheadResult> results;
    std::vector<double> probabilities;
    try {
        for (long w = 0; w < plan.workers; ++w) scratch.push_back(std::make_unique<RowScratch>(set));
        results.resize(slots);
        probabilities.resize(slots * classes);
    } catch (const std::bad_alloc&) {
        return false;
    }

    auto compute = [&](long worker, long row, long slot) {
        AheadResult& r = results[static_cast<std::size_t>(slot)];
        try {
            r.error = nullptr;
            r.outcome = classifyRow(set, *scratch[static_cast<std::size_t>(worker)],
                                    TestArr + row * testRowLen,
                                    probabilities.data() + static_cast<std::size_t>(slot) * classes,
                                    r.invalidDistance);
        } catch (...) {
            r.error = std::current_exception();
        }
    };
    end = RunEnd::Done;
    auto commitRow = [&](long row, long slot) {
        if (!commit.begin(row)) {
            end = RunEnd::Stopped;
            return false;
        }
        const AheadResult& r = results[static_cast<std::size_t>(slot)];
        if (r.error) std::rethrow_exception(r.error);
        if (!commit.finish(row, r.outcome, r.invalidDistance,
                           probabilities.data() + static_cast<std::size_t>(slot) * classes)) {
            end = RunEnd::Failed;
            return false;
        }
        return true;
    };
    return zelk_classifier::runRowsAhead(plan, commit.testSamples, compute, commitRow);
}

} // namespace

long zelkbase(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
              long classes, long LearnSamples, long TestSamples, long TAResp,
              double Metric, long Repeated, long* Count, const double* weit,
              const char* Message) {
    // The metric code, kept in double: a not-a-number or huge Metric never
    // meets an integer conversion.
    const double code = std::trunc(Metric - 0.001);
    const bool wholeSetMahalanobis = (code == -1.0);
    const bool classMahalanobis = (code == -2.0);

    // Working storage, once per call; released on every return by the vectors.
    const std::size_t dim = static_cast<std::size_t>(nonNegative(Dimension));
    const std::size_t block = dim * dim;
    // Code -2 has one block per class; at least one block always exists, so
    // that the first block, which a row of an unknown class is measured with,
    // is there even when classes <= 0 (it then stays zero: every distance is
    // 0, and no output row is written, as with no classes there is nothing to
    // write).
    std::size_t matrixSize = 1;
    if (wholeSetMahalanobis) matrixSize = block;
    if (classMahalanobis) matrixSize = block * static_cast<std::size_t>(classes > 1 ? classes : 1);
    if (matrixSize == 0) matrixSize = 1;
    std::vector<double> covMat(matrixSize), factors(matrixSize), pivots(matrixSize);
    std::vector<double> meansDev(2 * dim);

    if (Repeated == 1) {
        for (std::size_t j = 0; j < dim; ++j) {
            meansDev[j] = 0.0;
            meansDev[dim + j] = 1.0;
        }
    } else {
        normalize(LearnArr, Dimension, LearnSamples, Count, classes, meansDev.data(), Metric);
    }

    if (wholeSetMahalanobis) {
        CovarMatrix(LearnArr, Dimension, LearnSamples, -1, covMat.data(), Count);
        ainvl(factors.data(), pivots.data(), covMat.data(), Dimension, 1e-6);
    }
    if (classMahalanobis) {
        for (long k = 0; k < classes; ++k) {
            const std::size_t at = static_cast<std::size_t>(k) * block;
            CovarMatrix(LearnArr, Dimension, LearnSamples, k, covMat.data(), Count);
            ainvl(factors.data() + at, pivots.data(), covMat.data() + at, Dimension, 1e-6);
        }
    }

    if (TestSamples <= 0) {
        std::printf("\n");
        std::fflush(stdout);
        return 0;
    }

    const long rowLen = Dimension + 1;
    std::vector<long> classOf(static_cast<std::size_t>(nonNegative(LearnSamples)));
    bool unitWeights = true;
    for (long i = 0; i < LearnSamples; ++i) {
        classOf[static_cast<std::size_t>(i)] = metricClass(LearnArr[i * rowLen + Dimension], classes);
        unitWeights = unitWeights && weit[i] == 1.0;
    }

    const PreparedSet set{LearnArr,       Dimension,       classes,
                          LearnSamples,   Metric,          meansDev.data(),
                          meansDev.data() + dim,           factors.data(),
                          classOf.data(), unitWeights ? nullptr : weit,
                          Count};
    const long testRowLen = Dimension + TAResp;
    const RowCommit commit{OutArr, classes, TestSamples, Metric, Message};
    // The work of one row: one term per input of every learning row.
    const double rowWork = static_cast<double>(nonNegative(LearnSamples)) *
                           static_cast<double>(std::max(Dimension, 1L));
    const zelk_classifier::RowPlan plan =
        zelk_classifier::planRows(zelk_classifier::classifierThreads(), TestSamples, rowWork);
    RunEnd end = RunEnd::Done;
    if (plan.workers == 0 || !classifyAhead(set, commit, TestArr, testRowLen, plan, end))
        end = classifyInOrder(set, commit, TestArr, testRowLen);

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
