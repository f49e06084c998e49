#include "task/file_task.h"
#include "streams.h"
#include "test_support.h"
#include "zelk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::TempDir;
using zelktest::writeFile;

struct TaskRun {
    std::string out;
};

TaskRun runTask(const char* learn, const char* test, long fileType, long dim, double metric,
            const char* swei = "0", long sweic = 1, long rum = 0, const char* prog = "prog") {
    return TaskRun{zelktest::printedBy(
        [&] { zelkmain(learn, test, fileType, dim, metric, 0, swei, sweic, "", prog, rum); })};
}

// The found class and the probabilities of the first results row.
std::string firstResultRow(const std::string& resFile) {
    const std::string all = readFile(resFile);
    const auto start = all.find('\n') + 1;
    return all.substr(start, all.find('\n', start) - start);
}

// One input, learning rows 1 (class A) and 3 (class B), test row 2: the two
// distances are equal after normalization, the lower row wins the better rank.
TEST(FileTask, CompleteRunWritesEveryOutputExactly) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "2 A\n");
    const TaskRun r = runTask("l.txt", "t.txt", 1, 0, 2.0);
    EXPECT_EQ(r.out,
              "\nZELK start. "
              "\nZELK (1/i) method: NNfile:l.txt TestFile:t.txt SWEI=0 sweic=1 NoOfInputs:1 "
              "FileType:1 RadkuSite=2  Labels=2\n"
              "RadkuTST=1  Labels=2\n"
              " 1\n"
              "A\tA\t1\n"
              "prog\tZELK (1/i) method\tl.txt\tt.txt\tclasses=2\tMetric= 2.00\ttest samples=1"
              "\terrors=0\n"
              "\nZELK ready.\n");
    EXPECT_EQ(readFile("t.RES"),
              "prog : ZELK (1/i) method SEL=0, lrn file=l.txt, tst file=t.txt, inputs=1, "
              "FileType=1, Metrics=2\n"
              "2\tA\tA\t0.666667\t0.333333\t1\n");
    EXPECT_EQ(readFile("register.txt"),
              "prog\tZELK (1/i) method\tl.txt\tt.txt\t2\t 2.00\t1\t0\n");
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t100.000 %, i.e. \t1 of \t1\n");
}

TEST(FileTask, EachFileTypeLoadsTheSameTask) {
    TempDir dir;
    // Type 0: numeric class marks; type 2: sparse pairs and two-letter classes.
    writeFile("l0", "1 0\n3 1\n");
    writeFile("t0", "2 0\n");
    writeFile("l2", "0 1 -1 -1 Aa\n0 3 -1 -1 Bb\n");
    writeFile("t2", "0 2 -1 -1 Aa\n");
    runTask("l0", "t0", 0, 0, 2.0);
    EXPECT_EQ(firstResultRow("t0.RES"), "2\t0\t0\t0.666667\t0.333333\t1");
    runTask("l2", "t2", 2, 1, 2.0);
    EXPECT_EQ(firstResultRow("t2.RES"), "2\tAa\tAa\t0.666667\t0.333333\t1");
}

TEST(FileTask, WeightsFileNamedAfterTheLearningFile) {
    struct Case { const char* learn; const char* weights; };
    const Case cases[] = {
        {"learn", "learn.wei"}, {"a.b.c", "a.b.wei"}, {".learn", "s.wei"},
        // The extension is the file's own, never a directory's.
        {"run.1/learn", "run.1/learn.wei"}, {"./learn", "./learn.wei"},
        {"run.1/.learn", "run.1/s.wei"}, {"data/iris.lrn", "data/iris.wei"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directories("run.1");
        std::filesystem::create_directories("data");
        writeFile(c.learn, "1 A\n3 B\n");
        writeFile("t.txt", "2 A\n");
        writeFile(c.weights, "1\n1\n");
        const TaskRun r = runTask(c.learn, "t.txt", 1, 0, 2.0, "1");
        EXPECT_NE(r.out.find(std::string("ZELK (1/i) method sample weighted: NNfile:") + c.learn +
                             " TestFile:t.txt SWEI=" + c.weights + " sweic=1"),
                  std::string::npos)
            << r.out;
    }
}

TEST(FileTask, WeightColumnAbsoluteValueAndMissingItems) {
    // Row A weighs item sweic of "0.5 -2", row B weighs 1.
    struct Case { long sweic; const char* probabilities; };
    const Case cases[] = {
        {1, "0.5\t0.5"},           // 0.5 against 1/2
        {2, "0.8\t0.2"},           // |-2| against 1/2
        {3, "0.666667\t0.333333"}, // no third item: weight 1
        {0, "0.666667\t0.333333"}, // a column before the first: weight 1
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile("l.txt", "1 A\n3 B\n");
        writeFile("t.txt", "2 A\n");
        writeFile("w", "0.5 -2\n1 1\n");
        runTask("l.txt", "t.txt", 1, 0, 2.0, "w", c.sweic);
        EXPECT_EQ(firstResultRow("t.RES"), std::string("2\tA\tA\t") + c.probabilities + "\t1");
    }
}

std::string classFile(int rowsA, int rowsB) {
    std::string s;
    for (int i = 0; i < rowsA; ++i) s += std::to_string(i) + " A\n";
    for (int i = 0; i < rowsB; ++i) s += std::to_string(100 + i) + " B\n";
    return s;
}

TEST(FileTask, ReductionDrawsRowsPerClass) {
    struct Case { int a, b; long rum; const char* line; };
    const Case cases[] = {
        {10, 20, 5, "Reduced learning set to 5 samples/class, 2 classes, 1 inputs.\n"},
        {10, 20, 50, "Reduced learning set to 10 samples/class, 2 classes, 1 inputs.\n"},
        {10, 10, 10, nullptr},
        {10, 10, 0, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile("l.txt", classFile(c.a, c.b));
        writeFile("t.txt", "5 A\n");
        const TaskRun r = runTask("l.txt", "t.txt", 1, 0, 2.0, "0", 1, c.rum);
        const bool reduced = r.out.find("Reduced learning set") != std::string::npos;
        EXPECT_EQ(reduced, c.line != nullptr) << r.out;
        if (c.line) {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("\nZELK ready.\n"), std::string::npos);
    }
}

// Weights with a reduction keep the library's pairing (line j weighs drawn
// row j, see below), with a hint that says so; without a reduction, none.
TEST(FileTask, ReductionWithWeightsSaysHowTheyArePaired) {
    TempDir dir;
    writeFile("l.txt", classFile(10, 20));
    writeFile("t.txt", "5 A\n");
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += std::to_string(i) + "\n";
    writeFile("w", lines);
    for (const long rum : {5L, 0L}) {
        testing::internal::CaptureStderr();
        runTask("l.txt", "t.txt", 1, 0, 2.0, "w", 1, rum);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("to the drawn rows in their order") != std::string::npos, rum > 0)
            << err;
    }
}

// The reduced set replayed from the same generator state: draws
// trunc(r * rows / 2147483647.0), class 0 first, rows of another class passed
// over. Line j of the weights file (blank lines skipped, a missing last line
// giving 1) weighs reduced row j. The class sizes stay those of the whole
// file, which shows where the rows are not normalized and so not recounted
// (Clark). The expected probabilities come from the array classifier on the
// replayed rows.
TEST(FileTask, ReductionReplaysTheGeneratorAndKeepsTheClassSizes) {
    constexpr long kRum = 4;
    constexpr unsigned kSeed = 20240;
    std::vector<double> rows; // two inputs and the class index
    std::string learnText;
    for (int i = 0; i < 30; ++i) {
        const bool b = i >= 10;
        const double x = b ? 100 + i : i + 1;
        const double y = b ? (i * 3) % 7 + 1 : (i * 7) % 5 + 1;
        rows.insert(rows.end(), {x, y, b ? 1.0 : 0.0});
        learnText += std::to_string(i < 10 ? i + 1 : 100 + i) + " " +
                     std::to_string(static_cast<int>(y)) + (b ? " B\n" : " A\n");
    }
    std::string weightsText;
    std::vector<double> weit;
    for (long j = 0; j < 2 * kRum; ++j) {
        if (j + 1 < 2 * kRum) weightsText += std::to_string(j + 1) + "\n\n";
        weit.push_back(j + 1 < 2 * kRum ? static_cast<double>(j + 1) : 1.0);
    }

    for (const double metric : {2.0, -5.0}) {
        SCOPED_TRACE(metric);
        TempDir dir;
        writeFile("l.txt", learnText);
        writeFile("t.txt", "5.5 2 A\n50 3 B\n110.5 4 B\n");
        writeFile("w.txt", weightsText);

        std::srand(kSeed);
        std::vector<double> reduced;
        for (long m = 0; m < 2; ++m) {
            for (long taken = 0; taken < kRum;) {
                const double r = std::rand();
                const auto i = static_cast<long>(std::trunc(r * 30.0 / 2147483647.0));
                if (i >= 30 || rows[static_cast<size_t>(3 * i + 2)] != m) continue;
                reduced.insert(reduced.end(), rows.begin() + 3 * i, rows.begin() + 3 * i + 3);
                ++taken;
            }
        }
        std::vector<double> test = {5.5, 2, 0, 50, 3, 1, 110.5, 4, 1};
        std::vector<double> expected(6, 0.0);
        // The scores are divided by the sizes of the classes actually used,
        // kRum each, whatever the metric.
        std::vector<long> count = {kRum, kRum};
        zelktest::printedBy([&] {
            zelkbase(reduced.data(), test.data(), expected.data(), 2, 2, 2 * kRum, 3, 1, metric,
                     metric == -5.0 ? 1 : 0, count.data(), weit.data(), "x");
        });

        std::srand(kSeed);
        const TaskRun r = runTask("l.txt", "t.txt", 1, 0, metric, "w.txt", 1, kRum);
        EXPECT_NE(r.out.find("Reduced learning set to 4 samples/class, 2 classes, 2 inputs.\n"),
                  std::string::npos)
            << r.out;
        const std::string res = readFile("t.RES");
        size_t at = res.find('\n') + 1;
        for (int k = 0; k < 3; ++k) {
            const std::string line = res.substr(at, res.find('\n', at) - at);
            at += line.size() + 1;
            char probabilities[64];
            std::snprintf(probabilities, sizeof probabilities, "\t%lg\t%lg\t%d", expected[2 * k],
                          expected[2 * k + 1], k + 1);
            EXPECT_EQ(line.substr(line.size() - std::strlen(probabilities)), probabilities)
                << line;
        }
    }
}

TEST(FileTask, ClarkAndCanberraAreNotNormalizedForTheExactCodesOnly) {
    // Raw, the test row 1.8 is nearer to 3 (class B) under Clark; after
    // centring and scaling it is nearer to 1 (class A).
    struct Case { double metric; const char* found; };
    const Case cases[] = {{-5.0, "B"}, {-5.5, "A"}, {-7.0, "B"}, {-7.5, "A"}};
    for (const auto& c : cases) {
        TempDir dir;
        writeFile("l.txt", "1 A\n3 B\n");
        writeFile("t.txt", "1.8 A\n");
        runTask("l.txt", "t.txt", 1, 0, c.metric);
        const std::string row = firstResultRow("t.RES");
        EXPECT_EQ(row.substr(0, row.find('\t', 6)), std::string("1.8\tA\t") + c.found)
            << c.metric;
    }
}

TEST(FileTask, TestFileWithoutClassItems) {
    TempDir dir;
    writeFile("l.txt", "1 0\n3 1\n");
    writeFile("t.txt", "2\n2.5\n");
    const TaskRun r = runTask("l.txt", "t.txt", 0, 0, 2.0);
    EXPECT_NE(r.out.find("RadkuTST=2  no labels\n"), std::string::npos) << r.out;
    const std::string res = readFile("t.RES");
    EXPECT_NE(res.find("\n2\t0\t0\t"), std::string::npos) << res;
    EXPECT_NE(res.find("\n2.5\t0\t1\t"), std::string::npos) << res;
}

TEST(FileTask, StopFileKeepsTheClassifiedRowsOnly) {
    TempDir dir;
    writeFile("ctrl", "stop\n");
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "2 A\n");
    const TaskRun r = runTask("l.txt", "t.txt", 1, 0, 2.0);
    EXPECT_EQ(r.out.find(" 1"), std::string::npos);
    // No row was classified: the results file holds the header only, and the
    // register row counts 0 test rows.
    const std::string res = readFile("t.RES");
    EXPECT_EQ(res.find('\n'), res.size() - 1) << res;
    EXPECT_EQ(readFile("register.txt"), "prog\tZELK (1/i) method\tl.txt\tt.txt\t2\t 2.00\t0\t0\n");
    EXPECT_FALSE(std::filesystem::exists("howfar.txt"));
}

// A stop after k rows: the engine's hooks see the stop file appear before
// row 2; the results and the register describe rows 1 and 2 only.
class StopAfter final : public zelk::task::ClassifyEngine {
public:
    explicit StopAfter(size_t k) : k_(k) {}
    void classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                  const zelk::RowControl& control) override {
        zelk::RowControl c = control;
        c.before_row = [this, &control](size_t row) {
            if (row == k_) writeFile("ctrl", "S");
            return control.before_row(row);
        };
        fitted.predict_proba(test, out, c);
    }

private:
    size_t k_;
};

TEST(FileTask, RowsAfterAStopAreNotReported) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "1.5 A\n2.5 B\n2 A\n2.9 B\n");
    zelk::task::FileTaskSettings s;
    s.learningFile = "l.txt";
    s.testFile = "t.txt";
    s.fileType = 1;
    StopAfter engine(2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto result = zelk::task::runFileTask(s, engine);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.status, zelk::task::kExitStopped);
    EXPECT_EQ(result.classified, 2);
    EXPECT_EQ(result.testRows, 4);
    EXPECT_NE(out.find(" 1 2"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 3"), std::string::npos) << out;
    EXPECT_NE(err.find("after 2 of 4 test rows"), std::string::npos) << err;
    const std::string res = readFile("t.RES");
    EXPECT_NE(res.find("\n2.5\tB\tB\t"), std::string::npos) << res;
    EXPECT_EQ(res.find("\n2\tA"), std::string::npos) << res;
    EXPECT_EQ(readFile("register.txt"), "zelk\tZELK (1/i) method\tl.txt\tt.txt\t2\t 2.00\t2\t0\n");
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t 50.000 %, i.e. \t2 of \t4\n");
}

// A test row identical to a learning row takes the classes of its
// coinciding learning rows, not the first class with probability 0.
TEST(FileTask, CoincidingTestRowsTakeTheirLearningRowsClasses) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n3 B\n3 A\n5 A\n");
    writeFile("t.txt", "3 B\n5 A\n");
    runTask("l.txt", "t.txt", 1, 0, 2.0);
    const std::string res = readFile("t.RES");
    EXPECT_NE(res.find("\n3\tB\tB\t0.333333\t0.666667\t1\n5\tA\tA\t1\t0\t2\n"),
              std::string::npos)
        << res;
}

TEST(FileTask, MetricFailureWritesNoResults) {
    TempDir dir;
    // Far outside the unit ball: the hyperbolic metric refuses the rows.
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "200 A\n");
    const TaskRun r = runTask("l.txt", "t.txt", 1, 0, -10.0);
    EXPECT_NE(r.out.find("Distance=-1 is invalid in Metric=-10. \n\nZELK ready.\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists("t.RES"));
    EXPECT_FALSE(std::filesystem::exists("register.txt"));
}

TEST(FileTask, FixedArgumentEntries) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "2 A\n");
    zelktest::printedBy([] { zelkmain3p("l.txt", "t.txt", 3); });
    EXPECT_EQ(readFile("t.RES").rfind("zelk3p : ZELK (1/i) method SEL=0", 0), 0u);
    EXPECT_EQ(readFile("register.txt").rfind("zelk3p\tZELK (1/i) method\tl.txt\tt.txt\t2\t 3.00\t1\t", 0), 0u);

    zelktest::printedBy([] { zelkmain2p("l.txt", "t.txt"); });
    EXPECT_NE(readFile("register.txt").find("\nzelk2p\tZELK (1/i) method\tl.txt\tt.txt\t2\t-12.00\t1\t"),
              std::string::npos);
}

// The rows after the results header: the classes and probabilities.
std::string resultRows(const std::string& resFile) {
    const std::string all = readFile(resFile);
    return all.substr(all.find('\n') + 1);
}

// Every code that selects no metric, and a metric that is not a number, is
// the default metric: the probabilities of Metric=2, in zelkmain and in
// zelkbase alike.
TEST(FileTask, CodesThatSelectNoMetricAreTheDefault) {
    TempDir dir;
    writeFile("l.txt", "1 5 A\n2 1 A\n4 4 B\n6 0 B\n3 3 A\n");
    writeFile("t.txt", "2 4 A\n5 1 B\n3 0 A\n");
    runTask("l.txt", "t.txt", 1, 0, 2.0);
    const std::string euclidean = resultRows("t.RES");
    runTask("l.txt", "t.txt", 1, 0, -12.0);
    ASSERT_NE(resultRows("t.RES"), euclidean); // the data tell the metrics apart

    const std::vector<double> learn = {1, 5, 0, 2, 1, 0, 4, 4, 1, 6, 0, 1, 3, 3, 0};
    const std::vector<double> test = {2, 4, 5, 1, 3, 0};
    auto arrays = [&](double metric) {
        std::vector<double> l = learn, out(6, -1.0);
        std::vector<long> count(2, 0);
        zelktest::printedBy([&] {
            EXPECT_EQ(zelkbase(l.data(), test.data(), out.data(), 2, 2, 5, 3, 0, metric, 0,
                               count.data(), nullptr, "m"),
                      0);
        });
        return out;
    };
    const std::vector<double> euclideanArrays = arrays(2.0);
    for (const double code : {0.0, -13.0, -14.0, -18.0, -26.0, -0.5, std::nan("")}) {
        runTask("l.txt", "t.txt", 1, 0, code);
        EXPECT_EQ(resultRows("t.RES"), euclidean) << code;
        EXPECT_EQ(arrays(code), euclideanArrays) << code;
    }
}

// A file that cannot be opened: zelkmain's message holds the library's fixed
// text word for word, on standard error, or on standard output where the
// library writes it there (that output is sent to standard error here to be
// seen), and the process ends with status 1.
TEST(FileTaskDeathTest, FixedTextsStandInTheMessages) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "2 A\n");
    const struct {
        const char* learn;
        const char* test;
        long fileType, dim;
        const char* swei;
        const char* directory; // made a directory first, so that it cannot be written
        const char* text;
    } cases[] = {
        {"none", "t.txt", 1, 0, "0", "", "Procedure CountFile: Cannot open file to read none."},
        {"l.txt", "none", 1, 0, "0", "", "Procedure CountFile: Cannot open file to read none."},
        {"l.txt", "t.txt", 1, 0, "nowei", "", "Cannot open file to read nowei."},
        {"l.txt", "t.txt", 2, -1, "0", "",
         "Input error: You have to state the dimension using DIM=... named parameter when "
         "using FileType=2."},
        {"l.txt", "t.txt", 1, 0, "0", "t.RES", "Cannot open file of Results."},
        {"l.txt", "t.txt", 1, 0, "0", "register.txt", "Cannot open file register.txt."},
        {"l.txt", "t.txt", 1, 0, "0", "howfar.txt", "Cannot open file howfar.txt."},
    };
    for (const auto& c : cases) {
        std::string pattern;
        for (const char* p = c.text; *p != '\0'; ++p) {
            if (std::strchr(".()[]*+?^$\\|{}", *p) != nullptr) pattern += '\\';
            pattern += *p;
        }
        if (*c.directory != '\0') {
            std::filesystem::remove_all(c.directory);
            std::filesystem::create_directory(c.directory);
        }
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                zelkmain(c.learn, c.test, c.fileType, c.dim, 2.0, 0, c.swei, 1, "", "p", 0);
            },
            testing::ExitedWithCode(1), pattern)
            << c.text;
        if (*c.directory != '\0') std::filesystem::remove(c.directory);
    }
}

TEST(FileTaskDeathTest, FailuresEndTheProcessWithTheirMessages) {
    TempDir dir;
    writeFile("l.txt", "1 A\n3 B\n");
    writeFile("t.txt", "2 A\n");
    writeFile("empty", "\n1 A\n");
    EXPECT_EXIT(runTask("none", "t.txt", 1, 0, 2.0), testing::ExitedWithCode(1),
                "Procedure CountFile: Cannot open file to read none\\.");
    EXPECT_EXIT(runTask("l.txt", "none", 1, 0, 2.0), testing::ExitedWithCode(1),
                "Procedure CountFile: Cannot open file to read none\\.");
    EXPECT_EXIT(runTask("l.txt", "t.txt", 1, 0, 2.0, "nowei"), testing::ExitedWithCode(1),
                "Cannot open file to read nowei\\.");
    EXPECT_EXIT(runTask("l.txt", "t.txt", 2, -1, 2.0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(runTask("l.txt", "t.txt", 2, -3, 2.0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(runTask("empty", "t.txt", 0, 0, 2.0), testing::ExitedWithCode(1),
                "empty, line 1: the learning file begins with an empty line");
}

} // namespace
