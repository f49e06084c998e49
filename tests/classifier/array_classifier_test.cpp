#include "zelk.h"

#include "rank/shortcut_switch.h"

#include "classifier_task.h"
#include "exchange_sort.h"
#include "stop_pipe.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::TempDir;
using zelktest::writeFile;

constexpr double kUntouched = -7.0;

// One call of the classifier (one input, two classes unless a test says
// otherwise) with what it leaves behind.
using Task = zelktest::ClassifierTask;
using Outcome = zelktest::ClassifierRun;

Outcome run(Task& t) { return zelktest::runClassifier(t, kUntouched); }

// Learning rows 1 (class 0) and 3 (class 1), one input.
Task twoRows(std::vector<double> test) {
    Task t;
    t.learn = {1, 0, 3, 1};
    t.test = std::move(test);
    return t;
}

TEST(Zelkbase, EqualDistancesRankTheLowerRowFirst) {
    TempDir dir;
    Task t = twoRows({2});
    const Outcome o = run(t);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, " 1\n");
    EXPECT_DOUBLE_EQ(o.probab[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(o.probab[1], 1.0 / 3);
    EXPECT_EQ(readFile("howfar.txt"), "msg:\t100.000 %, i.e. \t1 of \t1\n");
    // The caller's learning array comes back normalized and Count recounted.
    EXPECT_DOUBLE_EQ(t.learn[0], -std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(t.learn[2], std::sqrt(0.5));
    EXPECT_EQ(t.count, (std::vector<long>{1, 1}));
}

TEST(Zelkbase, StopFile) {
    struct Case {
        const char* content;
        bool stops;
    };
    const Case cases[] = {{"stop\n", true}, {"Stop", true}, {"s", true},   {"go\n", false},
                          {"\nstop\n", false}, {"", false}, {" stop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        writeFile("ctrl", c.content);
        Task t = twoRows({2, 2.5});
        const Outcome o = run(t);
        EXPECT_EQ(o.result, 0);
        if (c.stops) {
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.probab, std::vector<double>(4, kUntouched));
            EXPECT_FALSE(std::filesystem::exists("howfar.txt"));
        } else {
            EXPECT_EQ(o.out, " 1 2\n");
            EXPECT_DOUBLE_EQ(o.probab[0], 2.0 / 3);
        }
        // The stop file is never changed.
        EXPECT_EQ(readFile("ctrl"), c.content);
    }
}

// "ctrl" as a named pipe that this test keeps open for reading and writing:
// an open by the classifier never waits, and its read waits until the test
// puts the next answer in. One answer is put in only after the previous one
// has been read, so every read of the classifier gets exactly one answer.
// The run must read the stop file before every row and stop in the middle.
int openFileCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Zelkbase, StopFileIsReadBeforeEveryRow) {
    TempDir dir;
    const std::vector<std::string> answers = {"go\n", "g", "stop\n"};
    // After the script, a run that failed to stop only gets "go".
    zelktest::StopPipe pipe([&](int i) {
        return answers[static_cast<size_t>(i) < answers.size() ? static_cast<size_t>(i) : 0];
    });
    const int filesBefore = openFileCount();
    Task t = twoRows({2, 2.5, 1.5, 2, 2});
    const Outcome o = run(t);
    const int filesAfter = openFileCount();

    EXPECT_EQ(pipe.finish(), 3); // answers the classifier has taken
    EXPECT_EQ(filesAfter, filesBefore);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, " 1 2"); // no line end after a stop
    EXPECT_DOUBLE_EQ(o.probab[0], 2.0 / 3);
    EXPECT_NE(o.probab[2], kUntouched);
    for (size_t i = 4; i < o.probab.size(); ++i) EXPECT_EQ(o.probab[i], kUntouched);
    EXPECT_EQ(readFile("howfar.txt"), "msg:\t 40.000 %, i.e. \t2 of \t5\n");
}

TEST(Zelkbase, RowRepeatingALearningRowIsLeftAndTheRunGoesOn) {
    TempDir dir;
    Task t = twoRows({1, 2});
    const Outcome o = run(t);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, " 1 2\n");
    EXPECT_EQ(o.probab[0], kUntouched);
    EXPECT_EQ(o.probab[1], kUntouched);
    EXPECT_DOUBLE_EQ(o.probab[2], 2.0 / 3);

    // Repeated last: its progress entry is written all the same.
    TempDir dir2;
    Task last = twoRows({2, 3});
    const Outcome o2 = run(last);
    EXPECT_EQ(o2.out, " 1 2\n");
    EXPECT_EQ(o2.probab[2], kUntouched);
    EXPECT_EQ(readFile("howfar.txt"), "msg:\t100.000 %, i.e. \t2 of \t2\n");
}

TEST(Zelkbase, NegativeDistanceEndsTheRunWithNine) {
    TempDir dir;
    // Cayley-Klein-Hilbert: the second test row lies far outside the model's
    // ball, where the metric gives -1.
    Task t;
    t.learn = {0.2, 0, 0.4, 1};
    t.test = {0.6, 6, 0.6};
    t.metric = -10;
    t.repeated = 1;
    t.count = {1, 1};
    const Outcome o = run(t);
    EXPECT_EQ(o.result, 9);
    EXPECT_EQ(o.out, " 1 2Distance=-1 is invalid in Metric=-10. \n");
    EXPECT_NE(o.probab[0], kUntouched);
    for (size_t i = 2; i < o.probab.size(); ++i) EXPECT_EQ(o.probab[i], kUntouched);
    EXPECT_EQ(readFile("howfar.txt"), "msg:\t 33.333 %, i.e. \t1 of \t3\n");
}

TEST(Zelkbase, NoTestRowsWritesOnlyALineEnd) {
    TempDir dir;
    Task t = twoRows({});
    const Outcome o = run(t);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "\n");
    EXPECT_FALSE(std::filesystem::exists("howfar.txt"));
    EXPECT_DOUBLE_EQ(t.learn[0], -std::sqrt(0.5)); // still normalized
}

TEST(Zelkbase, RepeatedOneUsesTheRawRowsAndTheCallersCounts) {
    // Raw distance 5e-9 is measured; normalized (deviation 100) it would be
    // below 1e-10 and the row left alone.
    for (long repeated : {1L, 0L}) {
        TempDir dir;
        Task t;
        t.learn = {0, 0, 100, 1, 200, 1};
        t.test = {5e-9};
        t.repeated = repeated;
        t.count = {1, 5};
        const Outcome o = run(t);
        EXPECT_EQ(o.result, 0);
        if (repeated == 1) {
            EXPECT_EQ(t.learn, (std::vector<double>{0, 0, 100, 1, 200, 1}));
            EXPECT_EQ(t.count, (std::vector<long>{1, 5}));
            // class 0: 1/1; class 1: (1/2 + 1/3) / 5 = 1/6
            EXPECT_DOUBLE_EQ(o.probab[0], 6.0 / 7);
            EXPECT_DOUBLE_EQ(o.probab[1], 1.0 / 7);
        } else {
            EXPECT_EQ(t.count, (std::vector<long>{1, 2}));
            EXPECT_EQ(o.probab[0], kUntouched);
        }
    }
}

TEST(Zelkbase, TwoClassEntriesFixTheirArguments) {
    auto sample = [] {
        Task t;
        t.dim = 2;
        t.learn = {1, 4, 0, 2, 1, 1, 5, 3, 0, 0, 7, 1, 3, 3, 1};
        t.test = {2, 2, 4, 4, 1, 6};
        return t;
    };
    auto call = [](Task& t, auto entry) {
        Outcome o;
        t.count.assign(2, 0);
        t.weit.assign(static_cast<size_t>(t.learnSamples()), 1.0);
        o.probab.assign(static_cast<size_t>(2 * t.testSamples()), kUntouched);
        testing::internal::CaptureStdout();
        o.result = entry(t, o.probab.data());
        o.out = testing::internal::GetCapturedStdout();
        o.out += readFile("howfar.txt");
        return o;
    };
    TempDir dir;
    Task a = sample(), b = sample(), c = sample(), d = sample();
    const Outcome o9 = call(a, [](Task& t, double* out) {
        return zelkbase9(t.learn.data(), t.test.data(), out, t.dim, t.learnSamples(),
                         t.testSamples(), t.taResp, t.count.data(), t.weit.data());
    });
    const Outcome oBase9 = call(b, [](Task& t, double* out) {
        return zelkbase(t.learn.data(), t.test.data(), out, t.dim, 2, t.learnSamples(),
                        t.testSamples(), t.taResp, -12, 0, t.count.data(), t.weit.data(),
                        "zelk");
    });
    const Outcome o11 = call(c, [](Task& t, double* out) {
        return zelkbase11(t.learn.data(), t.test.data(), out, t.dim, t.learnSamples(),
                          t.testSamples(), t.taResp, -5, t.count.data(), t.weit.data(), "m11");
    });
    const Outcome oBase11 = call(d, [](Task& t, double* out) {
        return zelkbase(t.learn.data(), t.test.data(), out, t.dim, 2, t.learnSamples(),
                        t.testSamples(), t.taResp, -5, 0, t.count.data(), t.weit.data(), "m11");
    });
    EXPECT_EQ(o9.result, oBase9.result);
    EXPECT_EQ(o9.out, oBase9.out);
    EXPECT_EQ(o9.probab, oBase9.probab);
    EXPECT_EQ(a.learn, b.learn);
    EXPECT_EQ(o11.out, oBase11.out);
    EXPECT_EQ(o11.probab, oBase11.probab);
    EXPECT_NE(o9.probab, o11.probab);
    EXPECT_NE(o9.out.find("zelk:\t100.000 %, i.e. \t3 of \t3\n"), std::string::npos);
}

// Learning rows of classes the classifier has no place for (beyond `classes`,
// negative, not a number) and classes without rows, under the class-dependent
// Mahalanobis metric and with no classes at all: no access outside the arrays
// (the sanitizer build checks), the run completes.
TEST(Zelkbase, UnknownClassesStayInsideTheArrays) {
    const double nan = std::nan("");
    for (long classes : {3L, 1L, 0L}) {
        SCOPED_TRACE(classes);
        TempDir dir;
        Task t;
        t.dim = 2;
        t.classes = classes;
        t.metric = -2;
        t.learn = {1, 2, 0, 2, 1, 7, 3, 5, -3, 0, 1, nan, 4, 4, 1e300, 5, 2, 0};
        t.test = {2, 2, 3, 1};
        const Outcome o = run(t);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.out, " 1 2\n");
    }
}

// ---------------------------------------------------------------------------
// The classifier against a plain rendering of its definition, with the
// exchange sort, on random tasks: integer data full of ties and repeated
// rows, not-a-number inputs (raw rows, so they reach the distances), unknown
// class values, several metrics (failing ones included) and both row spacings
// of the test array.
// ---------------------------------------------------------------------------

long plainClassifier(Task& t, std::vector<double>& out, std::string& text) {
    const long dim = t.dim, classes = t.classes, ls = t.learnSamples(), ts = t.testSamples();
    const size_t D = static_cast<size_t>(dim), block = D * D;
    const double code = std::trunc(t.metric - 0.001);
    std::vector<double> md(3 * D);
    if (t.repeated == 1) {
        for (size_t j = 0; j < D; ++j) md[D + j] = 1.0;
    } else {
        normalize(t.learn.data(), dim, ls, t.count.data(), classes, md.data(), t.metric);
    }
    const size_t blocks = classes > 1 ? static_cast<size_t>(classes) : 1;
    std::vector<double> cov(block * blocks + 1), zz(block * blocks + 1), dd(block * blocks + 1);
    if (code == -1) {
        CovarMatrix(t.learn.data(), dim, ls, -1, cov.data(), t.count.data());
        ainvl(zz.data(), dd.data(), cov.data(), dim, 1e-6);
    }
    if (code == -2) {
        for (long k = 0; k < classes; ++k) {
            CovarMatrix(t.learn.data(), dim, ls, k, cov.data(), t.count.data());
            ainvl(zz.data() + k * block, dd.data(), cov.data() + k * block, dim, 1e-6);
        }
    }
    std::vector<TDist> dist(static_cast<size_t>(ls));
    std::vector<double> s(static_cast<size_t>(classes));
    for (long k = 0; k < ts; ++k) {
        text += " " + std::to_string(k + 1);
        for (size_t j = 0; j < D; ++j)
            md[2 * D + j] = (t.test[k * (dim + t.taResp) + j] - md[j]) / md[D + j];
        for (long i = 0; i < ls; ++i) dist[i] = TDist{1e33, i, 0, 0.0};
        bool close = false;
        for (long i = 0; i < ls; ++i) {
            const double c = std::trunc(t.learn[i * (dim + 1) + dim] + 0.001);
            const long cls = (c >= 0 && c < classes) ? static_cast<long>(c) : -1;
            const double d = distance(&t.learn[i * (dim + 1)], &md[2 * D], zz.data(), dim,
                                      t.metric, cls);
            if (d < 0) {
                char buf[200];
                std::snprintf(buf, sizeof buf, "Distance=%lg is invalid in Metric=%lg. \n", d,
                              t.metric);
                text += buf;
                return 9;
            }
            if (d < 1e-10) {
                close = true;
                break;
            }
            dist[i].D = d;
        }
        if (!close) {
            zelktest::exchangeSort(dist.data(), ls);
            ZELK(t.learn.data(), out.data(), dist.data(), dim, classes, k, t.count.data(),
                 s.data(), ls, t.weit.data(), 0);
        }
    }
    text += "\n";
    return 0;
}

using zelktest::sameBits; // equal to the last bit, not-a-number values included

TEST(Zelkbase, SameAsThePlainDefinitionOnRandomTasks) {
    TempDir dir;
    std::mt19937_64 rng(4231);
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    const double metrics[] = {2, 1, 3.5, 0, -0.5, -1, -2, -5, -8, -12, -10, -21, -24};
    int failures = 0, completed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Task t;
        t.dim = pick(1, 4);
        t.classes = pick(0, 3);
        t.taResp = pick(0, 1);
        t.metric = metrics[pick(0, std::size(metrics) - 1)];
        t.repeated = pick(0, 2) == 0 ? 1 : 0;
        const long ls = pick(0, 60), ts = pick(1, 6);
        const bool withNan = t.repeated == 1 && pick(0, 1) == 1;
        auto value = [&] {
            if (withNan && pick(0, 30) == 0) return std::nan("");
            return pick(0, 4) == 0 ? std::uniform_real_distribution<double>(-3, 3)(rng)
                                   : static_cast<double>(pick(0, 3));
        };
        for (long i = 0; i < ls; ++i) {
            for (long j = 0; j < t.dim; ++j) t.learn.push_back(value());
            const long c = pick(0, 12);
            t.learn.push_back(c < 10 ? static_cast<double>(c % 3)
                                     : (c == 10 ? 7.0 : (c == 11 ? -4.0 : std::nan(""))));
            t.weit.push_back(static_cast<double>(pick(0, 2)));
        }
        for (long k = 0; k < ts; ++k) {
            for (long j = 0; j < t.dim; ++j) t.test.push_back(value());
            for (long r = 0; r < t.taResp; ++r) t.test.push_back(1.0);
        }
        for (long c = 0; c < t.classes; ++c) t.count.push_back(pick(0, 3));

        Task plain = t;
        const Outcome o = run(t);
        std::vector<double> want(o.probab.size(), kUntouched);
        std::string wantText;
        const long wantResult = plainClassifier(plain, want, wantText);

        SCOPED_TRACE(trial);
        ASSERT_EQ(o.result, wantResult);
        ASSERT_EQ(o.out, wantText);
        ASSERT_TRUE(sameBits(o.probab, want));
        ASSERT_TRUE(sameBits(t.learn, plain.learn));
        ASSERT_EQ(t.count, plain.count);
        (o.result == 9 ? failures : completed)++;
    }
    // The random tasks reach both ends of a run.
    EXPECT_GT(failures, 10);
    EXPECT_GT(completed, 100);
}

// The bucket sort from `rows` learning rows on (0: the default) for the
// lifetime of the object.
struct BucketSortFrom {
    explicit BucketSortFrom(long rows) { zelk::rank::setBucketedSortRows(rows); }
    ~BucketSortFrom() { zelk::rank::setBucketedSortRows(0); }
};

// The scoring reads the classes from one byte per learning row up to 255
// classes (an unknown class value as the byte 255) and from the set's own
// array beyond: both sides of that limit, with unknown class values, score
// as the plain definition. Six test rows: a block of four rows keyed
// together, then a block cut short. Each set also ordered bucket by bucket,
// as large sets are, where each part of an order is scored as soon as it is
// settled (on a grid of values, with runs of equal distances and chains
// across the buckets).
TEST(Zelkbase, ClassesInAByteOrWideScoreAsThePlainDefinition) {
    TempDir dir;
    std::mt19937_64 rng(255);
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    for (const long classes : {1L, 2L, 254L, 255L, 256L, 300L}) {
        for (const double metric : {2.0, -7.0, 1.0, 0.5}) {
            for (const bool bucketed : {false, true}) {
                const BucketSortFrom sortFrom(bucketed ? 1 : 0);
                SCOPED_TRACE(classes);
                SCOPED_TRACE(metric);
                SCOPED_TRACE(bucketed);
                Task t;
                t.dim = 2;
                t.classes = classes;
                t.metric = metric;
                for (long i = 0; i < 700; ++i) {
                    t.learn.push_back(static_cast<double>(pick(1, 40)) * 0.25);
                    t.learn.push_back(static_cast<double>(pick(1, 40)) * 0.5);
                    // Every class has rows (no score divided by a count of 0);
                    // every seventh row has a class value outside 0 .. classes-1.
                    const long c = i % 7 == 3 ? classes + pick(0, 2) : i % classes;
                    t.learn.push_back(static_cast<double>(c));
                    t.weit.push_back(static_cast<double>(pick(1, 3)));
                }
                for (long k = 0; k < 6; ++k) {
                    t.test.push_back(static_cast<double>(pick(1, 40)) * 0.25 + 0.125);
                    t.test.push_back(static_cast<double>(pick(1, 40)) * 0.5 + 0.25);
                }
                t.count.assign(static_cast<size_t>(classes), 0);
                Task plain = t;
                const Outcome o = run(t);
                std::vector<double> want(o.probab.size(), kUntouched);
                std::string wantText;
                ASSERT_EQ(plainClassifier(plain, want, wantText), 0);
                ASSERT_EQ(o.result, 0);
                EXPECT_EQ(o.out, wantText);
                EXPECT_TRUE(sameBits(o.probab, want));
                EXPECT_TRUE(std::all_of(want.begin(), want.end(), [](double v) { return v > 0.0; }));
            }
        }
    }
}

} // namespace
