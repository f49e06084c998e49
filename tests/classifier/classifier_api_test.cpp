// zelk::Classifier against the array classifier zelkbase: the same
// probabilities to the last bit for every row zelkbase writes, the class
// distribution for the rows it leaves, no side effects, the errors and the
// row hooks.
#include "zelk/zelk.hpp"

#include "zelk.h"

#include "task/array_entries.h"
#include "classifier/classify_rows.h"
#include "classifier/fit_rows.h"
#include "metrics/catalogue.h"
#include "rank/shortcut_switch.h"
#include "support/large_pages.h"
#include "bits.h"
#include "streams.h"
#include "test_support.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelktest::TempDir;
using zelktest::ThreadsVariable;

// A byte pattern no computation writes, so rows never written compare too.
using zelktest::fillSentinel;
using zelktest::sameBits;

// A task in the C++ interface's terms.
struct Task {
    std::size_t dim = 2;
    std::size_t classes = 3;
    double metric = 2;
    zelk::Normalization normalization = zelk::Normalization::Automatic;
    std::vector<double> X; // rows x dim
    std::vector<long> y;
    std::vector<double> w; // empty: no weights (every weight 1)
    std::vector<double> T; // test rows x dim

    std::size_t learnRows() const { return y.size(); }
    std::size_t testRows() const { return T.size() / dim; }
    zelk::MatrixView learn() const { return {X.data(), learnRows(), dim}; }
    zelk::MatrixView test() const { return {T.data(), testRows(), dim}; }
};

// What zelkbase gives for the task: the result, the output array (sentinel
// where not written) and the normalized learning array.
struct BaseRun {
    long result = 0;
    std::vector<double> out;
    std::vector<double> learn;
};

// The learning array of zelkbase: the inputs, then the class.
std::vector<double> learningArray(const Task& t) {
    std::vector<double> learn;
    for (std::size_t i = 0; i < t.learnRows(); ++i) {
        learn.insert(learn.end(), t.X.begin() + static_cast<long>(i * t.dim),
                     t.X.begin() + static_cast<long>((i + 1) * t.dim));
        learn.push_back(static_cast<double>(t.y[i]));
    }
    return learn;
}

// Whether the rows are used as they are (zelkbase's Repeated 1).
bool rawRows(const Task& t) {
    return t.normalization == zelk::Normalization::Never ||
           (t.normalization == zelk::Normalization::Automatic &&
            (t.metric == -5.0 || t.metric == -7.0));
}

BaseRun runZelkbase(const Task& t, const char* threads) {
    ThreadsVariable variable(threads);
    const long ls = static_cast<long>(t.learnRows());
    BaseRun r;
    r.learn = learningArray(t);
    std::vector<long> count(t.classes, 0);
    for (long c : t.y) ++count[static_cast<std::size_t>(c)];
    const std::vector<double> weights = t.w.empty() ? std::vector<double>(t.learnRows(), 1.0) : t.w;
    const bool raw = rawRows(t);
    r.out.resize(t.testRows() * t.classes);
    fillSentinel(r.out);
    zelktest::printedBy([&] {
        r.result = zelkbase(r.learn.data(), t.T.data(), r.out.data(), static_cast<long>(t.dim),
                            static_cast<long>(t.classes), ls, static_cast<long>(t.testRows()), 0,
                            t.metric, raw ? 1 : 0, count.data(), weights.data(), "api");
    });
    return r;
}

// The distribution the interface gives a test row that coincides with
// learning rows, from its definition: the learning rows within 1e-10 of the
// normalized test row, weights summed per class, scaled to sum to 1 (each
// row counting 1 when their weights sum to 0). `learn` is zelkbase's
// learning array after its call.
std::vector<double> coincidingDistribution(const Task& t, const std::vector<double>& learn,
                                           const double* testRow, bool& coincides) {
    std::vector<double> md(2 * t.dim, 0.0);
    for (std::size_t j = 0; j < t.dim; ++j) md[t.dim + j] = 1.0;
    // The means and deviations, from a fresh normalization of the raw rows.
    if (!rawRows(t)) {
        std::vector<double> raw = learningArray(t);
        std::vector<long> count(t.classes);
        normalize(raw.data(), static_cast<long>(t.dim), static_cast<long>(t.learnRows()),
                  count.data(), static_cast<long>(t.classes), md.data(), t.metric);
    }
    // The Mahalanobis factors of codes -1 and -2.
    const long dim = static_cast<long>(t.dim), classes = static_cast<long>(t.classes);
    const std::size_t block = t.dim * t.dim;
    std::vector<double> cov(block * t.classes + 1), zz(cov.size()), dd(cov.size());
    std::vector<long> count(t.classes, 0);
    for (long c : t.y) ++count[static_cast<std::size_t>(c)];
    const double code = std::trunc(t.metric - 0.001);
    for (long k = (code == -1 ? -1 : 0); k < (code == -1 ? 0 : code == -2 ? classes : 0); ++k) {
        const std::size_t at = k < 0 ? 0 : static_cast<std::size_t>(k) * block;
        CovarMatrix(learn.data(), dim, static_cast<long>(t.learnRows()), k, cov.data(), count.data());
        ainvl(zz.data() + at, dd.data(), cov.data() + at, dim, 1e-6);
    }
    std::vector<double> row(t.dim);
    for (std::size_t j = 0; j < t.dim; ++j) row[j] = (testRow[j] - md[j]) / md[t.dim + j];
    std::vector<double> sums(t.classes, 0.0), counts(t.classes, 0.0);
    coincides = false;
    for (std::size_t i = 0; i < t.learnRows(); ++i) {
        const double d = distance(&learn[i * (t.dim + 1)], row.data(), zz.data(),
                                  static_cast<long>(t.dim), t.metric, t.y[i]);
        if (d >= 0 && d < 1e-10) {
            coincides = true;
            sums[static_cast<std::size_t>(t.y[i])] += t.w.empty() ? 1.0 : t.w[i];
            counts[static_cast<std::size_t>(t.y[i])] += 1.0;
        }
    }
    double total = 0;
    for (double s : sums) total += s;
    if (total == 0) {
        sums = counts;
        for (double s : sums) total += s;
    }
    for (double& s : sums) s /= total;
    return sums;
}

// Random tasks over every metric family: integer data full of ties and
// repeated rows, not-a-number inputs, zero and fractional weights.
Task randomTask(std::mt19937_64& rng, double metric, std::size_t learnRows, std::size_t testRows) {
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    Task t;
    t.metric = metric;
    t.dim = static_cast<std::size_t>(pick(1, 4));
    t.classes = static_cast<std::size_t>(pick(1, 3));
    t.normalization = static_cast<zelk::Normalization>(pick(0, 2));
    const bool integers = pick(0, 1) == 1;
    const bool withNan = pick(0, 3) == 0;
    auto value = [&] {
        if (withNan && pick(0, 40) == 0) return std::nan("");
        return integers ? static_cast<double>(pick(0, 3))
                        : std::uniform_real_distribution<double>(-0.3, 0.3)(rng);
    };
    for (std::size_t i = 0; i < learnRows; ++i) {
        for (std::size_t j = 0; j < t.dim; ++j) t.X.push_back(value());
        // Every class has rows (an empty class makes every probability NaN).
        t.y.push_back(i < t.classes ? static_cast<long>(i) : pick(0, static_cast<long>(t.classes) - 1));
    }
    if (pick(0, 1) == 1)
        for (std::size_t i = 0; i < learnRows; ++i) t.w.push_back(static_cast<double>(pick(0, 2)) * 0.75);
    for (std::size_t k = 0; k < testRows; ++k) {
        const long copy = pick(0, 5) == 0 ? pick(0, static_cast<long>(learnRows) - 1) : -1;
        for (std::size_t j = 0; j < t.dim; ++j)
            t.T.push_back(copy >= 0 ? t.X[static_cast<std::size_t>(copy) * t.dim + j] : value());
    }
    return t;
}

// Lp exponents and every code of the metric catalogue.
const std::vector<double> kEveryFamily = [] {
    std::vector<double> codes = {2, 1, 3.5, 0.5};
    for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue)
        if (zelk::metrics::isTableRow(row)) codes.push_back(row.code);
    return codes;
}();

std::vector<double> predictProba(const Task& t, unsigned threads) {
    zelk::Classifier model({t.metric, t.normalization, threads});
    model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
    std::vector<double> out(t.testRows() * t.classes);
    fillSentinel(out);
    try {
        model.predict_proba(t.test(), out.data());
    } catch (const zelk::InvalidDistance&) {
    }
    return out;
}

// Checks one task: the rows zelkbase writes are the same bits; the rows it
// leaves get the coinciding rows' distribution; a failing row fails both.
void expectLikeZelkbase(const Task& t, unsigned threads, int& coinciding, int& failing) {
    const BaseRun base = runZelkbase(t, threads == 1 ? "1" : "3");
    zelk::Classifier model({t.metric, t.normalization, threads});
    model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
    std::vector<double> out(t.testRows() * t.classes);
    fillSentinel(out);
    std::size_t failedAt = t.testRows();
    try {
        model.predict_proba(t.test(), out.data());
    } catch (const zelk::InvalidDistance& e) {
        failedAt = e.row();
        EXPECT_LT(e.distance(), 0.0);
    }
    ASSERT_EQ(base.result, failedAt < t.testRows() ? 9 : 0);
    if (failedAt < t.testRows()) ++failing;
    for (std::size_t k = 0; k < t.testRows(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        const double* got = out.data() + k * t.classes;
        const double* want = base.out.data() + k * t.classes;
        if (k >= failedAt) {
            // Not written by either.
            ASSERT_TRUE(sameBits(got, want, t.classes));
            continue;
        }
        std::vector<double> sentinel(t.classes);
        fillSentinel(sentinel);
        if (!sameBits(want, sentinel.data(), t.classes)) {
            ASSERT_TRUE(sameBits(got, want, t.classes));
            continue;
        }
        bool coincides = false;
        const std::vector<double> expected =
            coincidingDistribution(t, base.learn, t.T.data() + k * t.dim, coincides);
        ASSERT_TRUE(coincides);
        ASSERT_TRUE(sameBits(got, expected.data(), t.classes));
        ++coinciding;
    }
}

TEST(ClassifierApi, SameBitsAsZelkbaseOverEveryMetricFamily) {
    TempDir dir;
    std::mt19937_64 rng(1312);
    int coinciding = 0, failing = 0, tasks = 0;
    for (double metric : kEveryFamily) {
        SCOPED_TRACE("metric " + std::to_string(metric));
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(trial);
            // Small tasks run on one thread; the large ones are shared among
            // the threads (more than 32768 terms in all).
            const bool large = trial % 4 == 3;
            const Task t = randomTask(rng, metric, large ? 700 : 40, large ? 30 : 8);
            for (unsigned threads : {1u, 3u}) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                expectLikeZelkbase(t, threads, coinciding, failing);
                ++tasks;
            }
        }
    }
    // The random tasks reach the rows zelkbase leaves and the failing rows.
    EXPECT_GT(coinciding, 50);
    EXPECT_GT(failing, 4);
    EXPECT_GT(tasks, 500);
}

// A second test matrix for the task: the first one's rows in reverse, so a
// row number names another row in it.
zelk::MatrixView reversedTest(const Task& t, std::vector<double>& rows) {
    rows.clear();
    for (std::size_t k = t.testRows(); k-- > 0;)
        rows.insert(rows.end(), t.T.begin() + static_cast<long>(k * t.dim),
                    t.T.begin() + static_cast<long>((k + 1) * t.dim));
    return {rows.data(), t.testRows(), t.dim};
}

// Several predict_proba calls at once on one fitted object, each on threads
// of its own and each alternating between two test matrices, give what a
// lone call gives (the calls share the object's scratch sets under its lock;
// at 140,000 learning rows they are the large sort arrays).
TEST(ClassifierApi, ConcurrentCallsOnOneObject) {
    std::mt19937_64 rng(77);
    for (const Task& t : {randomTask(rng, -2, 600, 64), randomTask(rng, 2, 140000, 24)}) {
        SCOPED_TRACE(t.metric);
        zelk::Classifier model({t.metric, zelk::Normalization::Always, 2});
        model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
        std::vector<double> other;
        const zelk::MatrixView tests[2] = {t.test(), reversedTest(t, other)};
        std::vector<double> alone[2];
        for (int m = 0; m < 2; ++m) {
            alone[m].resize(t.testRows() * t.classes);
            model.predict_proba(tests[m], alone[m].data());
        }

        std::vector<std::vector<double>> outs(4 * 4, std::vector<double>(alone[0].size()));
        std::vector<std::thread> callers;
        for (std::size_t c = 0; c < 4; ++c)
            callers.emplace_back([&, c] {
                for (std::size_t k = 0; k < 4; ++k)
                    model.predict_proba(tests[(c + k) % 2], outs[c * 4 + k].data());
            });
        for (auto& c : callers) c.join();
        for (std::size_t i = 0; i < outs.size(); ++i) {
            const std::vector<double>& expected = alone[(i / 4 + i % 4) % 2];
            EXPECT_TRUE(sameBits(outs[i].data(), expected.data(), expected.size())) << i;
        }
        // A copy shares the fitted model and answers the same.
        const zelk::Classifier copy = model;
        std::vector<double> fromCopy(alone[0].size());
        copy.predict_proba(t.test(), fromCopy.data());
        EXPECT_TRUE(sameBits(fromCopy.data(), alone[0].data(), alone[0].size()));
    }
}

// A fitted object keeps its workers' memory from one call to the next: calls
// alternating between two test matrices give the plain path's bits with every
// thread count, and after the first call none maps a large block (at
// 140,000 learning rows each worker's sort arrays and the scoring terms are
// such blocks).
TEST(ClassifierApi, CallsReuseTheWorkersMemory) {
    std::mt19937_64 rng(2026);
    for (const double metric : {2.0, -4.0}) {
        SCOPED_TRACE(metric);
        const Task t = randomTask(rng, metric, 140000, 16);
        std::vector<double> other;
        const zelk::MatrixView tests[2] = {t.test(), reversedTest(t, other)};
        const auto predict = [&](zelk::Classifier& model, int m) {
            std::vector<double> out(t.testRows() * t.classes);
            fillSentinel(out);
            model.predict_proba(tests[m], out.data());
            return out;
        };
        std::vector<double> plain[2];
        {
            zelk::rank::setRankingShortcuts(false);
            zelk::Classifier model({t.metric, t.normalization, 1});
            model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
            for (int m = 0; m < 2; ++m) plain[m] = predict(model, m);
            zelk::rank::setRankingShortcuts(true);
        }
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            zelk::Classifier model({t.metric, t.normalization, threads});
            model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
            EXPECT_TRUE(sameBits(predict(model, 0).data(), plain[0].data(), plain[0].size()));
            const std::size_t mapped = zelk::support::largeBlocksMapped();
            for (int call = 1; call < 5; ++call) {
                const std::vector<double> out = predict(model, call % 2);
                EXPECT_TRUE(sameBits(out.data(), plain[call % 2].data(), out.size())) << call;
            }
            EXPECT_EQ(zelk::support::largeBlocksMapped(), mapped);
        }
    }
}

// The workers' scratch within its budget: the key block halved while the
// workers' scratch exceeds it, then fewer workers (a million rows of ten
// inputs: lanes of 8 MB, a sort space of 8 MB, an 88 MB learning array).
TEST(ClassifierApi, WorkersScratchPlannedWithinTheBudget) {
    using zelk::classifier::planScratch;
    using zelk::classifier::ScratchShape;
    constexpr double MB = 1e6;
    const ScratchShape million{8 * MB, 8 * MB, 88 * MB};
    const ScratchShape small{0.16 * MB, 0.16 * MB, 1.76 * MB}; // 20,000 rows
    const ScratchShape wide{8 * MB, 8 * MB, 6280 * MB};        // 784 inputs, blocks of 64
    struct Case {
        ScratchShape shape;
        long threads, rows, keyRows;
        long workers, wantKeyRows;
    };
    const Case cases[] = {
        {million, 4, 200, 4, 4, 4},   // 160 MB of 168: as planned
        {million, 5, 200, 4, 5, 2},   // 200 MB: blocks of two rows, 120 MB
        {million, 15, 200, 4, 10, 1}, // one row is 16 MB: ten workers
        {million, 15, 3, 4, 15, 4},   // three rows start three workers
        {million, 1, 200, 4, 1, 4},
        {small, 15, 2000, 4, 15, 4},  // under the fixed 64 MB
        {wide, 15, 2000, 64, 15, 32},
    };
    for (const Case& c : cases) {
        const double budget = zelk::classifier::scratchBudget(c.shape, c.keyRows);
        const zelk::classifier::ScratchPlan plan =
            planScratch(c.shape, budget, c.threads, c.rows, c.keyRows);
        EXPECT_EQ(plan.workers, c.workers) << c.threads << " " << c.rows;
        EXPECT_EQ(plan.keyRows, c.wantKeyRows) << c.threads << " " << c.rows;
    }
}

// Calls whose workers' scratch exceeds its budget (here every set's: the
// fixed share is one byte) on 15 and on 1 thread in turns, on one pool, with
// both sorts: the bits of the plain path every time, and the scratch the
// pool keeps after each call within the budget.
TEST(ClassifierApi, CallsOnManyAndOneThreadKeepTheScratchWithinItsBudget) {
    std::mt19937_64 rng(3030);
    for (const double metric : {2.0, -4.0}) {
        for (const long bucketedFrom : {0L, 1L}) {
            SCOPED_TRACE(metric);
            SCOPED_TRACE(bucketedFrom);
            zelk::rank::setBucketedSortRows(bucketedFrom);
            const Task t = randomTask(rng, metric, 5000, 61);
            std::vector<double> plain(t.testRows() * t.classes);
            zelk::Classifier model({t.metric, t.normalization, 1});
            model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
            zelk::rank::setRankingShortcuts(false);
            fillSentinel(plain);
            model.predict_proba(t.test(), plain.data());
            zelk::rank::setRankingShortcuts(true);

            zelk::classifier::setFreeScratchBytes(1.0);
            const zelk::classifier::PreparedSet& set = zelk::classifier::FitRows::preparedSet(model);
            const double budget = zelk::classifier::scratchBudgetOf(set);
            ASSERT_GT(budget, 0.0);
            zelk::classifier::RowScratchPool pool(set);
            const zelk::classifier::TestRows rows{t.T.data(), static_cast<long>(t.testRows()),
                                                  static_cast<long>(t.dim)};
            for (const long threads : {15L, 1L, 15L, 4L, 1L, 15L}) {
                SCOPED_TRACE(threads);
                std::vector<double> out(plain.size());
                fillSentinel(out);
                zelk::classifier::classifyRows(pool, rows, out.data(), threads, zelk::RowControl{});
                EXPECT_TRUE(sameBits(out.data(), plain.data(), out.size()));
                EXPECT_LE(static_cast<double>(pool.scratchBytes()), budget);
            }
            zelk::classifier::setFreeScratchBytes(0.0);
            zelk::rank::setBucketedSortRows(0);
        }
    }
}

// fit and predict_proba change none of the caller's arrays, print nothing,
// create no file and pay no heed to a stop file in the working directory.
TEST(ClassifierApi, NoSideEffects) {
    TempDir dir;
    zelktest::writeFile("ctrl", "stop\n");
    std::mt19937_64 rng(5);
    Task t = randomTask(rng, 2, 500, 100);
    t.normalization = zelk::Normalization::Always;
    t.w.assign(t.learnRows(), 2.0);
    const Task before = t;
    zelk::Classifier model({2, zelk::Normalization::Always, 3});
    std::vector<double> out(t.testRows() * t.classes);
    fillSentinel(out);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    model.fit(t.learn(), t.y.data(), t.classes, t.w.data());
    model.predict_proba(t.test(), out.data());
    model.predict(t.test());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sameBits(t.X.data(), before.X.data(), t.X.size()));
    EXPECT_TRUE(sameBits(t.T.data(), before.T.data(), t.T.size()));
    EXPECT_EQ(t.y, before.y);
    EXPECT_EQ(t.w, before.w);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"ctrl"});
    // Every row written, though the stop file says stop.
    for (std::size_t k = 0; k < t.testRows(); ++k) {
        double sum = 0;
        for (std::size_t c = 0; c < t.classes; ++c) sum += out[k * t.classes + c];
        EXPECT_NEAR(sum, 1.0, 1e-12) << "row " << k;
    }
    // A second fit on the same arrays gives the same model.
    zelk::Classifier again({2, zelk::Normalization::Always, 1});
    again.fit(t.learn(), t.y.data(), t.classes, t.w.data());
    std::vector<double> out2(out.size());
    again.predict_proba(t.test(), out2.data());
    EXPECT_TRUE(sameBits(out2.data(), out.data(), out.size()));
}

// One input; learning rows 1 (class 0, weight 1), 1 (class 1, weight 3),
// 1 (class 2, weight 0) and 5 (class 1).
TEST(ClassifierApi, CoincidingRowsGiveTheirClassDistribution) {
    const std::vector<double> X = {1, 1, 1, 5};
    const std::vector<long> y = {0, 1, 2, 1};
    const std::vector<double> w = {1, 3, 0, 1};
    const std::vector<double> zeroWeights = {0, 0, 0, 1};
    const std::vector<double> T = {1, 1 + 1e-12, 3};
    struct Case {
        double metric; // the Euclidean shortcut, the plain Lp path, a table metric
        const std::vector<double>* weights;
        std::vector<double> want; // the first two test rows
    };
    const Case cases[] = {
        {2, &w, {0.25, 0.75, 0}},
        {1, &w, {0.25, 0.75, 0}},
        {-12, &w, {0.25, 0.75, 0}},
        {2, nullptr, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        // Weights all 0 among the coinciding rows: each row counts 1.
        {2, &zeroWeights, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric);
        zelk::Classifier model({c.metric, zelk::Normalization::Never, 1});
        model.fit({X.data(), 4, 1}, y.data(), 3, c.weights ? c.weights->data() : nullptr);
        std::vector<double> out(9);
        model.predict_proba({T.data(), 3, 1}, out.data());
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(out[k * 3 + j], c.want[j]) << k << j;
        // The third row is ranked, not coinciding: every learning row takes
        // part (with zeroWeights only the far row of class 1 scores).
        if (c.weights == &zeroWeights) {
            EXPECT_EQ(out[7], 1.0);
        } else {
            EXPECT_GT(out[6], 0.0);
            EXPECT_GT(out[7], 0.0);
        }
    }
}

TEST(ClassifierApi, PredictTakesTheFirstLargestProbability) {
    // Row 0 coincides with one row of each class: a tie, class 0. Row 1 is
    // nearest to the class 1 rows.
    const std::vector<double> X = {0, 0, 10, 11};
    const std::vector<long> y = {0, 1, 1, 0};
    const std::vector<double> T = {0, 10.2};
    zelk::Classifier model({2, zelk::Normalization::Never, 1});
    model.fit({X.data(), 4, 1}, y.data(), 2);
    EXPECT_EQ(model.predict({T.data(), 2, 1}), (std::vector<long>{0, 1}));
    EXPECT_EQ(model.n_classes(), 2u);
    EXPECT_EQ(model.n_features(), 1u);
}

// Each error names its problem.
namespace {

// The learning rows of a task laid out as the file task loads them: the
// inputs and a class place (holding a value that is no class), then
// `extra` rows past the set.
zelk::support::LargeVector<double> loadedRows(const Task& t, std::size_t extra) {
    zelk::support::LargeVector<double> rows;
    for (std::size_t i = 0; i < t.learnRows() + extra; ++i) {
        for (std::size_t j = 0; j < t.dim; ++j)
            rows.push_back(i < t.learnRows() ? t.X[i * t.dim + j] : 1e300);
        rows.push_back(-7.5);
    }
    return rows;
}

} // namespace

TEST(ClassifierApi, LoadedRowsTakenOverGiveTheBitsOfFit) {
    // The file task hands its loaded rows to the classifier instead of a
    // matrix of the inputs to copy: every metric family, each way of
    // normalizing, with and without weights, rows past the set.
    std::mt19937_64 rng(808);
    for (double metric : kEveryFamily) {
        for (std::size_t learnRows : {40, 700}) {
            SCOPED_TRACE("metric " + std::to_string(metric) + ", rows " + std::to_string(learnRows));
            const Task t = randomTask(rng, metric, learnRows, 8);
            const std::vector<double> want = predictProba(t, 1);
            zelk::Classifier model({t.metric, t.normalization, 1});
            zelk::classifier::FitRows::fit(model, loadedRows(t, learnRows % 3), t.learnRows(), t.dim,
                                           t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
            std::vector<double> got(t.testRows() * t.classes);
            fillSentinel(got);
            try {
                model.predict_proba(t.test(), got.data());
            } catch (const zelk::InvalidDistance&) {
            }
            ASSERT_TRUE(sameBits(got, want));
        }
    }
    // A set that fit refuses is refused with the same message, and the
    // rows stay with the caller as they were.
    std::mt19937_64 again(9);
    Task t = randomTask(again, 2, 10, 1);
    t.y[3] = static_cast<long>(t.classes);
    std::string fitMessage, rowsMessage;
    try {
        zelk::Classifier().fit(t.learn(), t.y.data(), t.classes);
    } catch (const zelk::InvalidArgument& e) {
        fitMessage = e.what();
    }
    zelk::support::LargeVector<double> rows = loadedRows(t, 0);
    const zelk::support::LargeVector<double> before = rows;
    zelk::Classifier model;
    try {
        zelk::classifier::FitRows::fit(model, std::move(rows), t.learnRows(), t.dim, t.y.data(), t.classes);
    } catch (const zelk::InvalidArgument& e) {
        rowsMessage = e.what();
    }
    EXPECT_FALSE(fitMessage.empty());
    EXPECT_EQ(rowsMessage, fitMessage);
    ASSERT_EQ(rows.size(), before.size());
    EXPECT_TRUE(sameBits(rows.data(), before.data(), rows.size()));
    EXPECT_EQ(model.n_classes(), 0u);
    // Fewer values than the rows named: refused, not read past.
    EXPECT_THROW(zelk::classifier::FitRows::fit(model, loadedRows(t, 0), t.learnRows() + 1, t.dim,
                                                t.y.data(), t.classes),
                 zelk::InvalidArgument);
}

TEST(ClassifierApi, PartsFittedWithTheWholeSetsStatisticsHoldItsBits) {
    // A process of a sharded run fits its range of rows with the statistics
    // of all of them: each part's prepared rows, factors and classes are
    // those rows of the whole fit, bit for bit, for every metric family and
    // way of normalizing, with and without weights, parts of uneven size and
    // an empty part.
    std::mt19937_64 rng(3232);
    std::vector<double> metrics = kEveryFamily;
    for (double metric : metrics) {
        SCOPED_TRACE("metric " + std::to_string(metric));
        const Task t = randomTask(rng, metric, 53, 1);
        const double* w = t.w.empty() ? nullptr : t.w.data();
        zelk::Classifier whole({t.metric, t.normalization, 1});
        zelk::classifier::FitRows::fit(whole, loadedRows(t, 0), t.learnRows(), t.dim, t.y.data(),
                                       t.classes, w);
        const zelk::classifier::FitRows::WholeSet stats = zelk::classifier::FitRows::wholeSet(whole);
        ASSERT_EQ(stats.rows, t.learnRows());
        const zelk::classifier::PreparedSet& all = zelk::classifier::FitRows::preparedSet(whole);
        const std::size_t rowLen = t.dim + 1;
        for (const std::size_t cut : {std::size_t{0}, std::size_t{17}, std::size_t{18}, t.learnRows()}) {
            for (const bool second : {false, true}) {
                const std::size_t first = second ? cut : 0;
                const std::size_t count = second ? t.learnRows() - cut : cut;
                zelk::support::LargeVector<double> rows;
                for (std::size_t i = first; i < first + count; ++i) {
                    rows.insert(rows.end(), t.X.begin() + static_cast<long>(i * t.dim),
                                t.X.begin() + static_cast<long>((i + 1) * t.dim));
                    rows.push_back(-7.5);
                }
                zelk::classifier::FitRows::WholeSet part = stats;
                part.firstRow = first;
                zelk::Classifier model({t.metric, t.normalization, 1});
                zelk::classifier::FitRows::fitPart(model, std::move(rows), count, t.dim,
                                                   t.y.data() + first, t.classes,
                                                   w == nullptr ? nullptr : w + first, part);
                const zelk::classifier::PreparedSet& got =
                    zelk::classifier::FitRows::preparedSet(model);
                ASSERT_EQ(got.learnSamples, static_cast<long>(count));
                EXPECT_TRUE(sameBits(got.learn, all.learn + first * rowLen, count * rowLen));
                EXPECT_TRUE(sameBits(got.means, all.means, t.dim));
                EXPECT_TRUE(sameBits(got.devs, all.devs, t.dim));
                const std::size_t factorCount = std::max<std::size_t>(stats.factors.size(), 1);
                EXPECT_TRUE(sameBits(got.factors, all.factors, factorCount));
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(got.classOf[i], all.classOf[first + i]);
                    const double want = all.weights == nullptr ? 1.0 : all.weights[first + i];
                    ASSERT_EQ(got.weights == nullptr ? 1.0 : got.weights[i], want);
                }
                for (std::size_t c = 0; c < t.classes; ++c) ASSERT_EQ(got.count[c], all.count[c]);
                EXPECT_EQ(model.fit_report().singular_whole_set, whole.fit_report().singular_whole_set);
                EXPECT_EQ(model.fit_report().singular_classes, whole.fit_report().singular_classes);
            }
        }
    }
    // A part beyond the whole set, or statistics of another shape: refused.
    std::mt19937_64 again(5);
    const Task t = randomTask(again, 2, 10, 1);
    zelk::Classifier whole({t.metric, t.normalization, 1});
    whole.fit(t.learn(), t.y.data(), t.classes);
    zelk::classifier::FitRows::WholeSet stats = zelk::classifier::FitRows::wholeSet(whole);
    stats.firstRow = 5;
    zelk::Classifier model({t.metric, t.normalization, 1});
    EXPECT_THROW(zelk::classifier::FitRows::fitPart(model, loadedRows(t, 0), 6, t.dim, t.y.data(),
                                                    t.classes, nullptr, stats),
                 zelk::InvalidArgument);
    stats.firstRow = 0;
    stats.count.push_back(1);
    EXPECT_THROW(zelk::classifier::FitRows::fitPart(model, loadedRows(t, 0), 6, t.dim, t.y.data(),
                                                    t.classes, nullptr, stats),
                 zelk::InvalidArgument);
    EXPECT_THROW(zelk::classifier::FitRows::wholeSet(zelk::Classifier()), zelk::NotFitted);
}

TEST(ClassifierApi, Errors) {
    const std::vector<double> X = {0, 1, 2, 3, 4, 5};
    const std::vector<long> y = {0, 1, 1};
    const std::vector<long> badY = {0, 2, 1};
    const std::vector<long> negativeY = {0, -1, 1};
    const std::vector<double> negative = {1, -0.5, 1};
    const std::vector<double> notFinite = {1, std::nan(""), 1};
    const std::vector<double> infinite = {1, std::numeric_limits<double>::infinity(), 1};
    const std::vector<double> zeros = {0, 0, 0};
    const std::vector<double> huge = {1e308, 1e308, 1e308};
    const zelk::MatrixView learn{X.data(), 3, 2};
    struct FitCase {
        const char* name;
        zelk::MatrixView X;
        const long* y;
        std::size_t classes;
        const double* w;
        const char* message; // a part of the message
    };
    const FitCase fits[] = {
        {"no rows", {X.data(), 0, 2}, y.data(), 2, nullptr, "no learning rows"},
        {"class too large", learn, badY.data(), 2, nullptr, "class index 2 of learning row 1"},
        {"class negative", learn, negativeY.data(), 2, nullptr, "class index -1 of learning row 1"},
        {"negative weight", learn, y.data(), 2, negative.data(), "weight -0.5 of learning row 1"},
        {"NaN weight", learn, y.data(), 2, notFinite.data(), "weight nan of learning row 1"},
        {"infinite weight", learn, y.data(), 2, infinite.data(), "weight inf of learning row 1"},
        {"every weight 0", learn, y.data(), 2, zeros.data(), "of learning row 2: every weight is 0"},
        {"sums that overflow", learn, y.data(), 2, huge.data(),
         "weight 1e+308 of learning row 0: the weights up to this row sum to more"},
        {"no data", {nullptr, 3, 2}, y.data(), 2, nullptr, "no data"},
        {"no y", learn, nullptr, 2, nullptr, "y is null"},
    };
    for (const FitCase& c : fits) {
        SCOPED_TRACE(c.name);
        zelk::Classifier model;
        try {
            model.fit(c.X, c.y, c.classes, c.w);
            ADD_FAILURE() << "no exception";
        } catch (const zelk::InvalidArgument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(model.n_classes(), 0u); // nothing half-fitted
    }

    for (double code : {0.0, -0.5, -13.0, -14.0, -18.0, -26.0, -1000.0, std::nan("")}) {
        SCOPED_TRACE(code);
        try {
            zelk::Classifier model({code});
            ADD_FAILURE() << "no exception";
        } catch (const zelk::InvalidArgument& e) {
            EXPECT_NE(std::string(e.what()).find("selects no metric; the codes are p > 0"),
                      std::string::npos)
                << e.what();
        }
    }

    zelk::Classifier model;
    std::vector<double> out(4);
    EXPECT_THROW(model.predict_proba({X.data(), 2, 2}, out.data()), zelk::NotFitted);
    EXPECT_THROW(model.predict({X.data(), 2, 2}), zelk::NotFitted);
    model.fit(learn, y.data(), 2);
    try {
        model.predict_proba({X.data(), 2, 3}, out.data());
        ADD_FAILURE() << "no exception";
    } catch (const zelk::InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "the test rows have 3 inputs, the learning rows 2");
    }

    // Every error is a std::exception.
    EXPECT_THROW(zelk::Classifier({-13}), std::exception);
}

// fit reports the Mahalanobis matrices that are singular: a class with fewer
// rows than inputs (8 rows, 9 inputs, as in a small class of a glass data
// set), every class when an input repeats another; the whole set under -1.
TEST(ClassifierApi, FitReportsSingularMatrices) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    const std::size_t dim = 9, small = 8, large = 40;
    auto addRows = [&](std::vector<double>& rows, std::vector<long>& classes, std::size_t count,
                       long cls, bool repeatInput) {
        for (std::size_t r = 0; r < count; ++r) {
            for (std::size_t j = 0; j < dim; ++j)
                rows.push_back(normal(random) + static_cast<double>(cls));
            if (repeatInput) rows[rows.size() - 1] = rows[rows.size() - 2];
            classes.push_back(cls);
        }
    };
    std::vector<double> X, repeated;
    std::vector<long> y, yRepeated;
    addRows(X, y, large, 0, false);
    addRows(X, y, small, 1, false);
    addRows(X, y, large, 2, false);
    addRows(repeated, yRepeated, large, 0, true);
    addRows(repeated, yRepeated, large, 1, true);
    const zelk::MatrixView all{X.data(), y.size(), dim};
    const zelk::MatrixView allRepeated{repeated.data(), yRepeated.size(), dim};
    const struct {
        double metric;
        zelk::MatrixView X;
        const long* y;
        std::size_t n_classes;
        std::vector<std::size_t> classes;
        bool wholeSet;
    } cases[] = {
        {-2, all, y.data(), 3, {1}, false},
        {-2.5, all, y.data(), 3, {1}, false},
        {-2, all, y.data(), 4, {1, 3}, false}, // a class without rows
        {-1, all, y.data(), 3, {}, false},
        {-1, {X.data(), small, dim}, y.data(), 3, {}, true}, // fewer rows than inputs
        {2, all, y.data(), 3, {}, false},
        {-2, allRepeated, yRepeated.data(), 2, {0, 1}, false},
        {-1, allRepeated, yRepeated.data(), 2, {}, true},
    };
    for (const auto& c : cases) {
        zelk::Classifier model({c.metric});
        EXPECT_TRUE(model.fit_report().singular_classes.empty());
        model.fit(c.X, c.y, c.n_classes, nullptr);
        EXPECT_EQ(model.fit_report().singular_classes, c.classes) << c.metric;
        EXPECT_EQ(model.fit_report().singular_whole_set, c.wholeSet) << c.metric;
    }
}

// Cayley-Klein-Hilbert: test row 2 lies outside the model's ball, where the
// metric gives -1. Rows 0 and 1 are written, rows 2 and 3 are not.
TEST(ClassifierApi, NegativeDistanceThrowsAfterTheRowsBeforeIt) {
    const std::vector<double> X = {0.2, 0.4};
    const std::vector<long> y = {0, 1};
    const std::vector<double> T = {0.6, 0.1, 6, 0.3};
    zelk::Classifier model({-10, zelk::Normalization::Never, 1});
    model.fit({X.data(), 2, 1}, y.data(), 2);
    std::vector<double> out(8, -7.0);
    try {
        model.predict_proba({T.data(), 4, 1}, out.data());
        ADD_FAILURE() << "no exception";
    } catch (const zelk::InvalidDistance& e) {
        EXPECT_EQ(e.row(), 2u);
        EXPECT_EQ(e.distance(), -1.0);
        EXPECT_STREQ(e.what(), "test row 2: the metric gives the negative distance -1, the row "
                               "lies outside the metric's domain");
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(out[i], -7.0);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(out[i], -7.0);

    // With an after_row hook the row is reported instead, left unwritten, and
    // the run goes on.
    std::vector<zelk::RowOutcome> outcomes;
    zelk::RowControl control;
    control.after_row = [&](const zelk::RowReport& r) {
        outcomes.push_back(r.outcome);
        if (r.outcome == zelk::RowOutcome::InvalidDistance) {
            EXPECT_EQ(r.distance, -1.0);
            EXPECT_EQ(r.probabilities, nullptr);
        }
        return true;
    };
    std::fill(out.begin(), out.end(), -7.0);
    model.predict_proba({T.data(), 4, 1}, out.data(), control);
    EXPECT_EQ(outcomes, (std::vector<zelk::RowOutcome>{
                            zelk::RowOutcome::Scored, zelk::RowOutcome::Scored,
                            zelk::RowOutcome::InvalidDistance, zelk::RowOutcome::Scored}));
    EXPECT_EQ(out[4], -7.0);
    EXPECT_NE(out[6], -7.0);
}

// A hook that stops the run at row k, before or after it, on one thread and
// on several: the rows before are written, the later ones are not, and the
// hooks see the rows in order.
TEST(ClassifierApi, RowControlStopsAtRowK) {
    std::mt19937_64 rng(31);
    Task t = randomTask(rng, 2, 800, 60);
    t.normalization = zelk::Normalization::Always;
    const std::vector<double> full = predictProba(t, 1);
    const std::size_t k = 37;
    for (unsigned threads : {1u, 4u}) {
        for (bool inAfter : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (inAfter ? " after" : " before"));
            zelk::Classifier model({t.metric, t.normalization, threads});
            model.fit(t.learn(), t.y.data(), t.classes, t.w.empty() ? nullptr : t.w.data());
            std::vector<std::size_t> before, after;
            zelk::RowControl control;
            control.before_row = [&](std::size_t row) {
                before.push_back(row);
                return inAfter || row != k;
            };
            control.after_row = [&](const zelk::RowReport& r) {
                after.push_back(r.row);
                return !inAfter || r.row != k;
            };
            std::vector<double> out(full.size());
            fillSentinel(out);
            model.predict_proba(t.test(), out.data(), control);
            const std::size_t written = inAfter ? k + 1 : k;
            std::vector<std::size_t> rows(k + 1);
            for (std::size_t i = 0; i <= k; ++i) rows[i] = i;
            EXPECT_EQ(before, rows);
            rows.resize(written);
            EXPECT_EQ(after, rows);
            const std::size_t n = written * t.classes;
            EXPECT_TRUE(sameBits(out.data(), full.data(), n));
            std::vector<double> sentinel(out.size() - n);
            fillSentinel(sentinel);
            EXPECT_TRUE(sameBits(out.data() + n, sentinel.data(), sentinel.size()));
        }
    }
}

// Rows computed in one place and committed in another through commit_row
// with the same hooks give the output and the hook calls of a direct run;
// write_coinciding false leaves a coinciding row as it was.
TEST(ClassifierApi, CommitRowReplaysARun) {
    const std::vector<double> X = {1, 2, 4, 7};
    const std::vector<long> y = {0, 1, 1, 0};
    const std::vector<double> T = {3, 2, 5, 7, 0};
    zelk::Classifier model({2, zelk::Normalization::Always, 1});
    model.fit({X.data(), 4, 1}, y.data(), 2);

    // Elsewhere: every row with its report.
    std::vector<double> computed(10);
    std::vector<zelk::RowReport> reports;
    zelk::RowControl record;
    record.after_row = [&](const zelk::RowReport& r) {
        reports.push_back(r);
        return true;
    };
    model.predict_proba({T.data(), 5, 1}, computed.data(), record);
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[1].outcome, zelk::RowOutcome::Coinciding);
    EXPECT_EQ(reports[3].outcome, zelk::RowOutcome::Coinciding);
    for (auto& r : reports) r.probabilities = computed.data() + r.row * 2;

    for (bool writeCoinciding : {true, false}) {
        SCOPED_TRACE(writeCoinciding);
        std::string direct, replayed;
        auto control = [&](std::string& log) {
            zelk::RowControl c;
            c.write_coinciding = writeCoinciding;
            c.before_row = [&log](std::size_t row) {
                log += " b" + std::to_string(row);
                return row != 4;
            };
            c.after_row = [&log](const zelk::RowReport& r) {
                log += " a" + std::to_string(r.row) + (r.probabilities ? "" : "-");
                return true;
            };
            return c;
        };
        std::vector<double> out(10, -7.0), replay(10, -7.0);
        model.predict_proba({T.data(), 5, 1}, out.data(), control(direct));
        const zelk::RowControl c = control(replayed);
        for (zelk::RowReport r : reports) {
            if (!writeCoinciding && r.outcome == zelk::RowOutcome::Coinciding) r.probabilities = nullptr;
            if (!zelk::commit_row(c, r, replay.data() + r.row * 2, 2)) break;
        }
        EXPECT_EQ(replayed, direct);
        EXPECT_TRUE(sameBits(replay.data(), out.data(), out.size()));
        EXPECT_EQ(out[2] == -7.0, !writeCoinciding);
        EXPECT_EQ(out[8], -7.0); // stopped before row 4
        EXPECT_EQ(direct, writeCoinciding ? " b0 a0 b1 a1 b2 a2 b3 a3 b4"
                                          : " b0 a0 b1 a1- b2 a2 b3 a3- b4");
    }
}

TEST(ClassifierApi, DistanceWithoutAMatrix) {
    const double x[] = {0.1, 0.5, 0.3};
    const double y[] = {0.2, 0.1, 0.7};
    for (double code : kEveryFamily) {
        if (code == -1 || code == -2) {
            EXPECT_THROW(zelk::distance(code, x, y, 3), zelk::InvalidArgument);
            continue;
        }
        const double want = distance(x, y, nullptr, 3, code, 0);
        const double got = zelk::distance(code, x, y, 3);
        EXPECT_TRUE(sameBits(&got, &want, 1)) << code;
    }
    EXPECT_THROW(zelk::distance(-13, x, y, 3), zelk::InvalidArgument);
}

// The array entry with coinciding rows written (for the file-driven task):
// the same standard output, progress file and other rows as zelkbase, and for
// the coinciding row what zelk::Classifier writes.
TEST(ClassifierApi, ArrayEntryCanWriteCoincidingRows) {
    const std::vector<double> X = {1, 3, 1};
    const std::vector<long> y = {0, 1, 1};
    const std::vector<double> T = {1, 2};
    struct Run {
        long result;
        std::string out, howfar;
        std::vector<double> probab;
    };
    auto run = [&](bool writeCoinciding) {
        TempDir dir;
        std::vector<double> learn = {1, 0, 3, 1, 1, 1};
        std::vector<long> count(2);
        const std::vector<double> weit = {1, 1, 1};
        Run r;
        r.probab.assign(4, -7.0);
        r.out = zelktest::printedBy([&] {
            r.result = zelk::task::classifyArrays(learn.data(), T.data(), r.probab.data(), 1, 2,
                                                  3, 2, 0, 2, 0, count.data(), weit.data(), "m",
                                                  writeCoinciding);
        });
        r.howfar = zelktest::readFile("howfar.txt");
        return r;
    };
    const Run left = run(false), written = run(true);
    EXPECT_EQ(written.result, left.result);
    EXPECT_EQ(written.out, left.out);
    EXPECT_EQ(written.howfar, left.howfar);
    EXPECT_EQ(left.probab[0], -7.0);
    zelk::Classifier model;
    model.fit({X.data(), 3, 1}, y.data(), 2);
    std::vector<double> want(4);
    model.predict_proba({T.data(), 2, 1}, want.data());
    EXPECT_EQ(want[0], 0.5); // learning rows 0 and 2 coincide: one of each class
    EXPECT_TRUE(sameBits(written.probab.data(), want.data(), 4));
    EXPECT_TRUE(sameBits(left.probab.data() + 2, want.data() + 2, 2));
}

// zelkbase without weights (a null pointer) takes every weight as 1 instead
// of reading through the pointer.
TEST(ClassifierApi, ZelkbaseWithoutWeightsTakesWeightOne) {
    TempDir dir;
    auto run = [](const double* weit) {
        std::vector<double> learn = {1, 0, 3, 1, 4, 1};
        const std::vector<double> test = {2, 5};
        std::vector<long> count(2);
        std::vector<double> out(4);
        long result = -1;
        zelktest::printedBy([&] {
            result = zelkbase(learn.data(), test.data(), out.data(), 1, 2, 3, 2, 0, 2, 0,
                              count.data(), weit, "m");
        });
        EXPECT_EQ(result, 0);
        return out;
    };
    const std::vector<double> ones = {1, 1, 1};
    const std::vector<double> want = run(ones.data());
    const std::vector<double> got = run(nullptr);
    EXPECT_TRUE(sameBits(got.data(), want.data(), 4));
}

} // namespace
