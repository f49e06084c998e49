#include "zelk.h"
#include "zelk/zelk.hpp"

#include "task/console_rows.h"
#include "rank/ranker.h"
#include "rank/shortcut_switch.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kInputs = 10;
constexpr long kTestRows = 16;

// Standard output to /dev/null and a scratch working directory for the
// lifetime of the object, for zelkbase's row numbers and progress file.
class QuietDirectory {
public:
    QuietDirectory() : home_(std::filesystem::current_path()) {
        char dir[] = "/tmp/zelk-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        dir_ = dir;
        std::filesystem::current_path(dir_);
        std::fflush(stdout);
        savedOut_ = dup(STDOUT_FILENO);
        devNull_ = open("/dev/null", O_WRONLY);
        dup2(devNull_, STDOUT_FILENO);
    }
    ~QuietDirectory() {
        if (dir_.empty()) return;
        std::fflush(stdout);
        dup2(savedOut_, STDOUT_FILENO);
        close(savedOut_);
        close(devNull_);
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !dir_.empty(); }

private:
    std::filesystem::path home_;
    std::string dir_;
    int savedOut_ = -1;
    int devNull_ = -1;
};

// Test rows of the array classifier against N learning rows of ten
// standardized inputs and two classes, on one thread, with the Euclidean
// shortcut (argument 1) or the plain path (argument 0). The rows' numbers on
// standard output go to /dev/null and the progress file to a directory of
// its own. Reported per test row.
void BM_classifyRow(benchmark::State& state) {
    const long n = state.range(0);
    const bool shortcut = state.range(1) == 1;
    setenv("ZELK_THREADS", "1", 1);

    std::mt19937_64 rng(17);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> learn, test;
    for (long i = 0; i < n; ++i) {
        for (long j = 0; j < kInputs; ++j) learn.push_back(value(rng));
        learn.push_back(static_cast<double>(i % 2));
    }
    for (long k = 0; k < kTestRows * kInputs; ++k) test.push_back(value(rng));
    std::vector<double> out(2 * kTestRows), weit(static_cast<size_t>(n), 1.0);
    long count[2] = {(n + 1) / 2, n / 2};

    QuietDirectory quiet;
    if (!quiet.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }

    zelk::rank::setRankingShortcuts(shortcut);
    for (auto _ : state) {
        // Repeated = 1: the rows are used as they are, not normalized again.
        const long r = zelkbase(learn.data(), test.data(), out.data(), kInputs, 2, n, kTestRows,
                                0, 2.0, 1, count, weit.data(), "bench");
        benchmark::DoNotOptimize(r);
    }
    zelk::rank::setRankingShortcuts(true);
    state.SetItemsProcessed(state.iterations() * kTestRows);
}

} // namespace

BENCHMARK(BM_classifyRow)
    ->ArgsProduct({{2000, 20000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The macro task in memory: zelkbase against zelk::Classifier
// ---------------------------------------------------------------------------

namespace {

// The macro benchmark's task (bench/macro/generate.py) made in memory with
// the same shape: 20,000 learning and 2,000 test rows of ten inputs, two
// overlapping Gaussian classes, inputs on scales from 0.1 to 100, six
// significant digits, five test rows copied from learning rows. (The same
// distributions, not the same numbers: the generator there is numpy's.)
struct MacroTask {
    static constexpr long kLearn = 20000, kTest = 2000, kInputs = 10, kCopies = 5;
    std::vector<double> X, T; // rows x kInputs
    std::vector<long> y;
    std::vector<double> learnArray; // zelkbase's form: the inputs, then the class

    MacroTask() {
        std::mt19937_64 rng(20261215);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::uniform_int_distribution<long> coin(0, 1);
        auto rows = [&](long n, std::vector<double>& values, std::vector<long>* classes) {
            for (long i = 0; i < n; ++i) {
                const long cls = coin(rng);
                for (long j = 0; j < kInputs; ++j) {
                    double x = normal(rng);
                    if (cls == 0) x = x * 0.85 + 0.6;
                    const double scale = std::pow(10.0, static_cast<double>(j % 4 - 1));
                    const double offset = scale * (-5.0 + 10.0 * static_cast<double>(j) /
                                                              static_cast<double>(kInputs - 1));
                    char text[32];
                    std::snprintf(text, sizeof text, "%.6g", x * scale + offset);
                    values.push_back(std::strtod(text, nullptr));
                }
                if (classes != nullptr) classes->push_back(cls);
            }
        };
        rows(kLearn, X, &y);
        rows(kTest, T, nullptr);
        for (long c = 0; c < kCopies; ++c) {
            const long at = (c * 397 + 11) % kTest, from = (c * 3989 + 7) % kLearn;
            std::copy(X.begin() + from * kInputs, X.begin() + (from + 1) * kInputs,
                      T.begin() + at * kInputs);
        }
        for (long i = 0; i < kLearn; ++i) {
            learnArray.insert(learnArray.end(), X.begin() + i * kInputs,
                              X.begin() + (i + 1) * kInputs);
            learnArray.push_back(static_cast<double>(y[static_cast<std::size_t>(i)]));
        }
    }
};

const MacroTask& macroTask() {
    static const MacroTask task;
    return task;
}

// The whole macro task (normalization included) with range(1) threads:
//   0: zelkbase, as the file-driven task calls it (row numbers on standard
//      output, the progress file and the stop file per row);
//   1: zelk::Classifier, fit and predict_proba;
//   2: predict_proba alone, on a classifier fitted once.
// Wall time and the process's CPU time (every thread's) per task; the least
// of the repetitions is the figure to read.
void BM_macroTask(benchmark::State& state) {
    const MacroTask& task = macroTask();
    const long which = state.range(0);
    const long threads = state.range(1);
    const std::string threadsText = std::to_string(threads);
    setenv("ZELK_THREADS", threadsText.c_str(), 1);
    QuietDirectory quiet;
    if (!quiet.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::size_t rows = MacroTask::kTest;
    std::vector<double> out(rows * 2);
    const std::vector<double> weit(MacroTask::kLearn, 1.0);
    const zelk::Options options{2.0, zelk::Normalization::Always, static_cast<unsigned>(threads)};
    const zelk::MatrixView X{task.X.data(), MacroTask::kLearn, MacroTask::kInputs};
    const zelk::MatrixView T{task.T.data(), rows, MacroTask::kInputs};
    zelk::Classifier fitted(options);
    fitted.fit(X, task.y.data(), 2);
    std::vector<double> learn;
    for (auto _ : state) {
        if (which == 0) {
            state.PauseTiming();
            learn = task.learnArray; // normalized in place by every call
            state.ResumeTiming();
            long count[2] = {0, 0};
            const long r = zelkbase(learn.data(), task.T.data(), out.data(), MacroTask::kInputs,
                                    2, MacroTask::kLearn, MacroTask::kTest, 0, 2.0, 0, count,
                                    weit.data(), "bench");
            benchmark::DoNotOptimize(r);
        } else if (which == 1) {
            zelk::Classifier model(options);
            model.fit(X, task.y.data(), 2);
            model.predict_proba(T, out.data());
        } else {
            fitted.predict_proba(T, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    unsetenv("ZELK_THREADS");
}

// What zelkbase does per row beyond the classification, alone: its row hooks
// (the stop file, the row number on standard output, the progress file)
// committing the macro task's 2,000 rows, each with its two probabilities.
void BM_rowHooks(benchmark::State& state) {
    QuietDirectory quiet;
    if (!quiet.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const long rows = MacroTask::kTest;
    const double probabilities[2] = {0.25, 0.75};
    std::vector<double> out(static_cast<std::size_t>(rows) * 2);
    for (auto _ : state) {
        zelk::task::ConsoleRows console(zelk::task::ConsoleRows::Settings{}, rows, 2.0, "bench");
        const zelk::RowControl control = console.control(false);
        for (long k = 0; k < rows; ++k) {
            const zelk::RowReport report{static_cast<std::size_t>(k), zelk::RowOutcome::Scored,
                                         0.0, probabilities};
            zelk::commit_row(control, report, out.data() + 2 * k, 2);
        }
        benchmark::DoNotOptimize(console.finishEntry());
    }
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

BENCHMARK(BM_macroTask)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ComputeStatistics("min", least);

BENCHMARK(BM_rowHooks)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", least);
