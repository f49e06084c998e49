// The classifier on worker threads against the plain loop: with any number of
// threads every effect of a run (output rows, standard output, progress file,
// readings of the stop file, result) must be the same, bit for bit.
#include "zelk.h"

#include "classifier/rows_ahead.h"
#include "classifier_task.h"
#include "stop_pipe.h"
#include "test_support.h"
#include "thread_count.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::TempDir;
using zelktest::threadCount;
using zelktest::threadCountAtMost;
using zelktest::ThreadsVariable;

using Task = zelktest::ClassifierTask;

// Everything a run leaves behind: the output array (the sentinel in rows never
// written, so that they compare too), standard output, the progress file, and
// the learning array and counts after the call.
struct Outcome : zelktest::ClassifierRun {
    std::vector<double> learn;
    std::vector<long> count;
};

// Runs a copy of the task in the current directory.
Outcome runHere(const Task& task) {
    Task t = task;
    Outcome o;
    static_cast<zelktest::ClassifierRun&>(o) = zelktest::runClassifier(t);
    o.learn = t.learn;
    o.count = t.count;
    return o;
}

// Runs a copy of the task in a fresh directory; `ctrl`, when given, is the
// stop file's content.
Outcome run(const Task& task, const char* threads, const char* ctrl = nullptr) {
    ThreadsVariable variable(threads);
    TempDir dir;
    if (ctrl != nullptr) zelktest::writeFile("ctrl", ctrl);
    return runHere(task);
}

void expectSame(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.out, want.out);
    EXPECT_TRUE(zelktest::sameBits(got.probab, want.probab)) << "output arrays differ";
    EXPECT_EQ(got.howfar, want.howfar);
    EXPECT_TRUE(zelktest::sameBits(got.learn, want.learn)) << "learning arrays differ";
    EXPECT_EQ(got.count, want.count);
}

// A random task of one kind.
struct Kind {
    const char* name;
    double metric;
    bool integers;    // values 0..3: exact ties, and test rows equal to learning rows
    bool withNan;     // not-a-number inputs (with raw rows, so they reach the distances)
    long repeated;
    long taResp;
    double scale;     // spread of real values
    long failingRow;  // a test row out of the metric's domain, -1: none
};

Task makeTask(const Kind& kind, std::mt19937_64& rng, long learnSamples = 500,
              long testSamples = 24) {
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    auto value = [&] {
        if (kind.withNan && pick(0, 40) == 0) return std::nan("");
        if (kind.integers) return static_cast<double>(pick(0, 3));
        return std::uniform_real_distribution<double>(-kind.scale, kind.scale)(rng);
    };
    Task t;
    t.dim = 4;
    t.classes = 3;
    t.message = "par";
    t.metric = kind.metric;
    t.repeated = kind.repeated;
    t.taResp = kind.taResp;
    for (long i = 0; i < learnSamples; ++i) {
        for (long j = 0; j < t.dim; ++j) t.learn.push_back(value());
        t.learn.push_back(static_cast<double>(i % t.classes));
        t.weit.push_back(std::uniform_real_distribution<double>(0.5, 2.0)(rng));
    }
    for (long k = 0; k < testSamples; ++k) {
        // Some test rows repeat a learning row (not where a repeat could meet
        // the domain's edge by rounding).
        const long copy =
            kind.failingRow < 0 && pick(0, 9) == 0 ? pick(0, learnSamples - 1) : -1;
        for (long j = 0; j < t.dim; ++j) {
            double v = copy >= 0 ? t.learn[static_cast<size_t>(copy * (t.dim + 1) + j)] : value();
            if (k == kind.failingRow) v = 6.0;
            t.test.push_back(v);
        }
        for (long r = 0; r < t.taResp; ++r) t.test.push_back(1.0);
    }
    t.count.assign(static_cast<size_t>(t.classes), 0);
    if (t.repeated == 1)
        for (long i = 0; i < learnSamples; ++i) ++t.count[static_cast<size_t>(i % t.classes)];
    return t;
}

const Kind kKinds[] = {
    {"euclidean", 2, false, false, 0, 0, 3.0, -1},
    {"euclidean, integer ties and repeated rows", 2, true, false, 0, 0, 0, -1},
    {"Lp 3.5, one response column", 3.5, false, false, 0, 1, 3.0, -1},
    {"Mahalanobis, whole set", -1, false, false, 0, 0, 3.0, -1},
    {"Mahalanobis, per class", -2, true, false, 0, 0, 0, -1},
    {"Clark", -5, false, false, 0, 0, 3.0, -1},
    {"Hassanat, integer ties", -12, true, false, 0, 0, 0, -1},
    {"Spearman, integer ties", -25, true, false, 0, 0, 0, -1},
    {"euclidean, not-a-number inputs", 2, true, true, 1, 0, 0, -1},
    {"Cayley-Klein-Hilbert, a row out of the domain", -10, false, false, 1, 0, 0.5, 17},
};

TEST(ParallelZelkbase, EveryThreadCountGivesThePlainRun) {
    std::mt19937_64 rng(90210);
    for (const Kind& kind : kKinds) {
        {
            SCOPED_TRACE(kind.name);
            const Task task = makeTask(kind, rng);
            // The task is large enough to be shared among the threads.
            ASSERT_EQ(zelk::classifier::planRows(2, task.testSamples(), task.rowWork()).workers, 2);
            ASSERT_EQ(zelk::classifier::planRows(8, task.testSamples(), task.rowWork()).workers, 8);

            const Outcome plain = run(task, "1");
            if (kind.failingRow >= 0) {
                // The failure comes in the middle, with rows written before it.
                ASSERT_EQ(plain.result, 9);
                EXPECT_NE(plain.out.find(" 18Distance="), std::string::npos);
            } else {
                ASSERT_EQ(plain.result, 0);
                ASSERT_EQ(plain.out.back(), '\n');
            }
            for (const char* threads : {"2", "3", "8"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                expectSame(run(task, threads), plain);
            }
            // A stop file that says stop before the first row.
            const Outcome stopped = run(task, "1", "stop\n");
            EXPECT_EQ(stopped.out, "");
            expectSame(run(task, "3", "stop\n"), stopped);
        }
    }
}

// The default and values that are not a whole number of at least 1 give the
// thread count the process may use (its affinity mask); the same results
// either way.
TEST(ParallelZelkbase, ThreadsVariable) {
    const long byDefault = zelk::support::usableCpus();
    {
        ThreadsVariable v(nullptr);
        EXPECT_EQ(zelk::support::classifierThreads(), byDefault);
    }
    for (const char* ignored : {"", "0", "-2", "2x", " 2", "+2", "1.5", "many"}) {
        ThreadsVariable v(ignored);
        EXPECT_EQ(zelk::support::classifierThreads(), byDefault) << '"' << ignored << '"';
    }
    for (const auto& [text, threads] : {std::pair<const char*, long>{"1", 1}, {"3", 3},
                                        {"007", 7}, {"99999999999999999999999", 256}}) {
        ThreadsVariable v(text);
        EXPECT_EQ(zelk::support::classifierThreads(), threads) << text;
    }

    std::mt19937_64 rng(7);
    const Task task = makeTask(kKinds[0], rng);
    const Outcome plain = run(task, "1");
    expectSame(run(task, nullptr), plain);
    expectSame(run(task, "junk"), plain);
}

TEST(ParallelZelkbase, PlanSharesTheRowsOnlyWhenItPays) {
    using zelk::classifier::planRows;
    EXPECT_EQ(planRows(1, 1000, 1e6).workers, 0);  // one thread
    EXPECT_EQ(planRows(8, 1, 1e6).workers, 0);     // one row
    EXPECT_EQ(planRows(8, 100, 10).workers, 0);    // little work
    EXPECT_EQ(planRows(8, 100, 0).workers, 0);     // no learning rows
    // Never more workers than blocks, and every row in a block.
    const auto few = planRows(8, 3, 1e6);
    EXPECT_EQ(few.workers, 3);
    EXPECT_EQ(few.blockRows, 1);
    // With a key block of 4 rows, a block is a whole number of key blocks
    // wherever it holds one.
    for (long keyBlock : {1L, 4L}) {
        for (long rows : {2L, 97L, 1000L, 123457L}) {
            for (double work : {100.0, 5000.0, 2e5, 1e7}) {
                const auto plan = planRows(4, rows, work, keyBlock);
                if (plan.workers == 0) continue;
                EXPECT_GE(plan.blockRows, 1);
                EXPECT_LE(plan.workers, 4);
                EXPECT_LE(plan.workers, (rows + plan.blockRows - 1) / plan.blockRows);
                EXPECT_GE(plan.windowBlocks, plan.workers);
                if (plan.blockRows >= keyBlock) {
                    EXPECT_EQ(plan.blockRows % keyBlock, 0);
                }
            }
        }
    }
    // The main task's 11 rows of work a block become 12, on every thread count.
    for (long threads : {2L, 8L, 15L}) EXPECT_EQ(planRows(threads, 2000, 2e5, 4).blockRows, 12);
}

// A run whose stop file answers "go" to the first `goRows` readings and
// "stop" to the next: a stop in the middle of the run, at the same row
// whatever the timing. Also counts the threads of the process while the
// classifier reads its first answer.
struct ScriptedStop {
    Outcome outcome;
    int readings = 0;
    int threadsDuringRun = 0;
};

ScriptedStop runWithScriptedStop(const Task& task, const char* threads, int goRows) {
    ThreadsVariable variable(threads);
    TempDir dir;
    std::atomic<int> threadsDuringRun{0};
    zelktest::StopPipe pipe([goRows](int i) { return i == goRows ? "stop\n" : "go\n"; },
                            [&](int readings) {
                                if (readings == 1) threadsDuringRun = threadCount();
                            });
    ScriptedStop s;
    s.outcome = runHere(task);
    s.readings = pipe.finish();
    s.threadsDuringRun = threadsDuringRun;
    return s;
}

TEST(ParallelZelkbase, StopInTheMiddleDropsTheRowsComputedAhead) {
    std::mt19937_64 rng(31337);
    // Enough work per row for many blocks: the workers are still waiting for
    // room in their window when the classifier reads its first answer, and
    // rows beyond the stop are computed before it.
    const Task task = makeTask(kKinds[0], rng, 8200, 500);
    const auto plan = zelk::classifier::planRows(3, task.testSamples(), task.rowWork());
    ASSERT_EQ(plan.workers, 3);
    ASSERT_GT((task.testSamples() + plan.blockRows - 1) / plan.blockRows, plan.windowBlocks);

    const int goRows = 37;
    const int before = threadCount();
    const ScriptedStop plain = runWithScriptedStop(task, "1", goRows);
    // The plain run's writer has left the list, so the next count is exact.
    ASSERT_LE(threadCountAtMost(before), before);
    const ScriptedStop ahead = runWithScriptedStop(task, "3", goRows);
    EXPECT_LE(threadCountAtMost(before), before); // every worker was joined

    // The plain run reads the stop file once per row up to the stop.
    EXPECT_EQ(plain.readings, goRows + 1);
    EXPECT_EQ(plain.threadsDuringRun, before + 1); // the test's writer
    EXPECT_EQ(plain.outcome.result, 0);
    std::string numbers;
    for (int k = 1; k <= goRows; ++k) numbers += " " + std::to_string(k);
    EXPECT_EQ(plain.outcome.out, numbers); // no line end after a stop
    EXPECT_EQ(plain.outcome.howfar, "par:\t  7.400 %, i.e. \t37 of \t500\n");
    const size_t rowValues = static_cast<size_t>(task.classes);
    for (size_t i = goRows * rowValues; i < plain.outcome.probab.size(); ++i)
        ASSERT_TRUE(zelktest::sameBits(plain.outcome.probab[i], zelktest::sentinel())) << "value " << i;

    // Three workers ran ahead; the result is the plain run's all the same.
    EXPECT_EQ(ahead.threadsDuringRun, before + 1 + 3);
    EXPECT_EQ(ahead.readings, plain.readings);
    expectSame(ahead.outcome, plain.outcome);
}

} // namespace
