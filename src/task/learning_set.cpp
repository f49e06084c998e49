// The learning set of a file task between loading and fitting (see
// learning_set.h).
#include "task/learning_set.h"

#include "task/task_failure.h"

#include "zelk.h"

#include "classifier/fit_rows.h"
#include "classifier/learning_sums.h"
#include "input/file_check.h"
#include "metrics/metric_codes.h"
#include "support/codes.h"
#include "support/threads.h"
#include "support/zeroed_array.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelk::task {

namespace {

// Reduces the learning set to rum rows per class, drawn with replacement
// from the standard generator, class by class; returns the new row count.
long reduceLearningSet(double* rows, long rowCount, long inputs, long labels, long rum,
                       bool speak) {
    // A row is its inputs followed by its class: with 4 inputs, row i starts at i * 5 and its
    // class is at i * 5 + 4.
    const long rowLen = inputs + 1;
    // The drawn rows need a buffer of their own: a row can be drawn more than once, and writing
    // over the set in place would destroy rows still to be drawn from.
    zelk::support::ZeroedArray reduced(static_cast<size_t>(labels * rum * rowLen));
    double* out = reduced.data();
    // The first callback gives the class of row i, cut to a whole number; the second appends a
    // drawn row and moves the write position on by one row.
    drawReducedRows(
        rowCount, labels, rum, [&](long i) { return std::trunc(rows[i * rowLen + inputs]); },
        [&](long i) {
            std::memcpy(out, rows + i * rowLen, static_cast<size_t>(rowLen) * sizeof(double));
            out += rowLen;
        });
    if (speak) reportReduction(rum, labels, inputs);
    // The copy back fits because the caller reduces only when labels * rum is below the row count.
    // The array keeps its length, so old rows remain behind the new ones and only the returned
    // count marks the end.
    std::memcpy(rows, reduced.data(), reduced.size() * sizeof(double));
    return rum * labels;
}

} // namespace

// Returns exactly `rows` weights, for the file's lines from firstRow (counted from 0) on. A weight
// that the file does not supply stays 1.
std::vector<double> readWeights(const std::string& weightsFile, long firstRow, long rows,
                                long sweic) {
    std::vector<double> rowWeights(static_cast<size_t>(rows), 1.0);
    if (weightsFile == "0") return rowWeights;
    std::vector<double> a(static_cast<size_t>(kRowItems), 0.0);
    FILE* f = std::fopen(weightsFile.c_str(), "rt");
    if (f == nullptr) throw TaskFailure(kExitFileFailure, "Cannot open file to read " + weightsFile + ".");
    for (long j = 0; j < firstRow + rows; ++j) {
        const long items = CtiRadek(f, a);
        // sweic counts columns from 1, so sweic 2 takes a[1]. The test on items keeps a short line
        // from taking a value it does not have. The sign is dropped: -0.5 becomes 0.5.
        if (j >= firstRow && sweic >= 1 && items >= sweic)
            rowWeights[static_cast<size_t>(j - firstRow)] = std::fabs(a[static_cast<size_t>(sweic - 1)]);
    }
    std::fclose(f);
    return rowWeights;
}

namespace {

} // namespace

void reportReduction(long rum, long labels, long inputs) {
    std::printf("Reduced learning set to %li samples/class, %li classes, %li inputs.\n", rum,
                labels, inputs);
}

// Only a dot in the file's own name starts an extension: "data/iris.txt" gives "data/iris.wei",
// but "run.1/iris" gives "run.1/iris.wei". A name that starts with its only dot, as "data/.dat",
// gives "data/s.wei".
std::string weightsFileName(const std::string& learningFile) {
    const auto slash = learningFile.rfind('/');
    const size_t own = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = learningFile.rfind('.');
    std::string base;
    if (dot == std::string::npos || dot < own) base = learningFile;
    else if (dot == own) base = learningFile.substr(0, own) + "s";
    else base = learningFile.substr(0, dot);
    return base + ".wei";
}

// The reduction comes first because it changes d.learnSize, and the weights are checked and read
// for that many rows.
std::vector<double> prepareLearningSet(const FileTaskSettings& s, const std::string& weights,
                                       const std::string& weightsText, bool speak, TaskData& d) {
    const long learnRows = d.learnSize; // before a reduction
    long rum = s.rum;
    // rum is held to the smallest class: classes of 50, 30 and 40 rows with rum 35 give 30, so 90
    // of 120 rows remain. An empty class brings it to 0 and the set stays whole.
    for (long m = 0; m < d.labels; ++m) rum = std::min(rum, d.classSizes[static_cast<size_t>(m)]);
    if (rum > 0 && d.labels * rum < d.learnSize)
        d.learnSize = reduceLearningSet(d.learnValues.data(), d.learnSize, d.inputs, d.labels, rum,
                                        speak);
    if (weights != "0") {
        const zelk::input::FileProblem p =
            zelk::input::checkWeightsFile(weights, weightsText, d.learnSize, s.sweic);
        // The check comes before the hint, so a hint is printed only for weights that were
        // accepted.
        check(p);
        if (speak && !p.hint.empty()) hint(p.hint);
    }
    std::vector<double> rowWeights = readWeights(weights, 0, d.learnSize, s.sweic);
    size_t row = 0;
    if (weights != "0") {
        // On a problem, row is set to the place of the offending weight, counted from 0; the
        // message adds 1.
        if (const char* problem = zelk::classifier::weightsProblem(
                rowWeights.data(), rowWeights.size(), row)) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", rowWeights[row]);
            throw TaskFailure(kExitBadInput, "the weights file " + weights +
                                                 ": the weight of learning row " +
                                                 std::to_string(row + 1) + " (" + value +
                                                 "): " + problem);
        }
        if (speak && d.learnSize < learnRows)
            hint("RUM reduced the learning set and the weights file gives its lines to "
                 "the drawn rows in their order, not to the rows drawn (the library's "
                 "help: no weights is supposed with RUM)");
    }
    return rowWeights;
}

// Widens the ranges already in low and high, so the caller must set them first, and several blocks
// of rows can be added in turn. A NaN fails both comparisons and leaves the range as it is. The
// class value at the row's end is left out.
void addToInputRanges(const double* rows, long rowCount, long inputs, double* low,
                      double* high) {
    const long rowLen = inputs + 1;
    for (long i = 0; i < rowCount; ++i) {
        const double* row = rows + i * rowLen;
        for (long j = 0; j < inputs; ++j) {
            low[j] = std::min(low[j], row[j]);
            high[j] = std::max(high[j], row[j]);
        }
    }
}

// Works from finished sums alone, without the rows; rowCount must be the number of rows behind
// those sums.
void hintDeviations(const double* low, const double* high, const double* squares, long rowCount,
                    long inputs, const std::function<std::string(long)>& nameOf) {
    // One row would make the divisor rowCount - 1 zero.
    if (rowCount < 2) return;
    const auto lg = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%lg", v); // in the task's C locale
        return std::string(text);
    };
    for (long j = 0; j < inputs; ++j) {
        // Skips constant inputs, which have no spread to lose, and inputs whose range is not
        // finite.
        if (!(low[j] < high[j]) || !std::isfinite(low[j]) || !std::isfinite(high[j])) continue;
        // Values 0 and 1e-31 have squares summing to 5e-63 and a deviation near 7e-32, which gets
        // the first hint. Values 0 and 1e200 overflow the sum to infinity and get the second.
        const double deviation = std::sqrt(squares[j] / static_cast<double>(rowCount - 1));
        const std::string name = nameOf(j);
        if (deviation < 1e-30)
            hint(name + " of the learning file varies (from " + lg(low[j]) + " to " + lg(high[j]) +
                 ") but its deviation " + lg(deviation) + " is below 1e-30, where the "
                 "normalization divides by 1: it has almost no weight; scale the input "
                 "(multiply it by a power of ten)");
        else if (!std::isfinite(deviation))
            hint(name + " of the learning file has values so large that their squares "
                 "overflow: its deviation is not finite and the normalization makes it 0 or not "
                 "a number; scale the input (divide it by a power of ten)");
    }
}

void hintUnusableDeviations(const double* rows, long rowCount, long inputs,
                            const std::function<std::string(long)>& nameOf) {
    if (rowCount < 2) return;
    const auto n = static_cast<size_t>(inputs);
    // The normalization's own sums, in its order.
    std::vector<double> mean(n, 0.0), squares(n, 0.0), low(n, HUGE_VAL), high(n, -HUGE_VAL);
    // The order matters: the squares are taken about the means, so the means must be finished
    // before addToSquares runs.
    zelk::classifier::addToMeans(rows, inputs, rowCount, mean.data(), nullptr, 0);
    zelk::classifier::finishMeans(mean.data(), inputs, rowCount);
    zelk::classifier::addToSquares(rows, inputs, rowCount, mean.data(), squares.data());
    addToInputRanges(rows, rowCount, inputs, low.data(), high.data());
    hintDeviations(low.data(), high.data(), squares.data(), rowCount, inputs, nameOf);
}

std::unique_ptr<zelk::Classifier> fitLearningSet(const FileTaskSettings& s, TaskData& d,
                                                 const std::vector<double>& rowWeights,
                                                 bool speak) {
    // The classifier takes the loaded rows over, their class places
    // given the class indices.
    const long rowLen = d.inputs + 1;
    const auto dim = static_cast<size_t>(d.inputs);
    // The indices are built before the fit, which moves d.learnValues away. Each must lie in 0 to
    // labels - 1, as it also indexes the class counts below.
    std::vector<long> y(static_cast<size_t>(d.learnSize));
    for (long i = 0; i < d.learnSize; ++i)
        y[static_cast<size_t>(i)] = zelk::support::classIndex(
            d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)], d.labels);
    zelk::Options options;
    // zelkmain: a code that selects no metric is the default, the
    // computation of Metric=2 (the results and the register show the
    // code as given).
    options.metric =
        s.libraryRules && !zelk::metrics::namesMetric(s.metric) ? 2.0 : s.metric;
    options.normalization = zelk::Normalization::Automatic;
    options.threads = static_cast<unsigned>(zelk::support::classifierThreads());
    // Construction and fit have separate try blocks because both throw InvalidArgument: from the
    // constructor it is reported as a usage error in the metric, from the fit as bad input.
    std::unique_ptr<zelk::Classifier> classifier;
    try {
        classifier = std::make_unique<zelk::Classifier>(options);
    } catch (const zelk::InvalidArgument& e) {
        throw TaskFailure(kExitUsage, std::string("Metric: ") + e.what());
    }
    try {
        // The row count is passed explicitly because after a reduction the moved array is longer
        // than the rows in use.
        zelk::classifier::FitRows::fit(*classifier, std::move(d.learnValues),
                                       static_cast<size_t>(d.learnSize), dim, y.data(),
                                       static_cast<size_t>(d.labels), rowWeights.data());
    } catch (const zelk::InvalidArgument& e) {
        throw TaskFailure(kExitBadInput, std::string("the learning set cannot be used: ") + e.what());
    }

    if (speak) {
        // Counted from y, since d.classSizes still holds the sizes from before a reduction.
        std::vector<long> rowsOfClass(static_cast<size_t>(d.labels), 0);
        for (const long k : y) ++rowsOfClass[static_cast<size_t>(k)];
        hintFitReport(classifier->fit_report(), d, d.learnSize, rowsOfClass);
    }
    return classifier;
}

// The report names classes by index, the same index that className and rowsOfClass take. rows is
// the size of the whole fitted set.
void hintFitReport(const zelk::FitReport& report, const TaskData& d, long rows,
                   const std::vector<long>& rowsOfClass) {
    for (const size_t k : report.singular_classes)
        hint("the second-moment matrix of class " + d.className(k) + " (" +
             std::to_string(rowsOfClass[k]) + " learning rows, " + std::to_string(d.inputs) +
             " inputs) is singular or nearly so: Metric=-2 measures that class through "
             "the identity (the Euclidean distance) or a factor that magnifies rounding, "
             "which can win or lose it most test rows; Metric=-1, fewer inputs or more "
             "rows of the class avoid it");
    if (report.singular_whole_set)
        hint("the second-moment matrix of the learning set (" + std::to_string(rows) + " rows, " +
             std::to_string(d.inputs) +
             " inputs) is singular or nearly so: Metric=-1 measures through the identity "
             "(the Euclidean distance) or a factor that magnifies rounding");
}

} // namespace zelk::task
