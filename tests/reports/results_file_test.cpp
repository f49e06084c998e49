// The results file: its name, header, row lines, the standard output lines
// and the error count.
#include "zelkFu.h"

#include "streams.h"
#include "test_support.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A task's outcome: the label list, the test rows (inputs, then the true
// class index) and the class probabilities.
struct Outcome {
    // Each label owns a slot of 20 bytes, so the 2000 bytes hold 100 labels. The zero fill ends a
    // name shorter than its slot and makes an unused slot read as an empty name.
    std::vector<char> labList = std::vector<char>(2000, '\0');
    long labels = 0;
    long inputs = 0;
    std::vector<double> tst;
    std::vector<double> probab;
    // Filled with -3, which no count can be, so that a test can tell a counter EvalWri wrote from
    // one it left alone.
    std::vector<long> countErr = std::vector<long>(20, -3);

    // Puts name k at byte 20 * k, so B of {"A", "B"} lands at 20. copy adds no terminator, so a
    // name must stay below 20 characters for the zero after it to survive.
    Outcome(const std::vector<std::string>& classes, long vstupu) : inputs(vstupu) {
        for (const std::string& c : classes) {
            c.copy(labList.data() + 20 * labels, c.size());
            ++labels;
        }
    }
    // values must hold inputs + 1 numbers and p one per label; another length would shift the
    // later rows in the flat arrays.
    void row(const std::vector<double>& values, const std::vector<double>& p) {
        tst.insert(tst.end(), values.begin(), values.end());
        probab.insert(probab.end(), p.begin(), p.end());
    }
    // Four rows of two inputs give 12 values, and 12 / (2 + 1) = 4. The class column keeps the
    // divisor above zero when there are no inputs.
    long rows() const { return static_cast<long>(tst.size()) / (inputs + 1); }
    // Writes the results of test file `testFile`; gives the standard output.
    std::string write(const char* testFile, double metrics = 1.5, long fileType = 1) {
        // A relative testFile puts the results under the current directory, so a TempDir has to
        // exist before this call. The rows come from the arrays, and countErr is changed in place.
        return zelktest::printedBy([&] {
            EvalWri("zelk3p", "learn.lrn", testFile, fileType, labels, inputs, tst.data(), rows(),
                    countErr.data(), probab.data(), labList.data(), "ZELK (1/i) method", 0.0, 0,
                    metrics);
        });
    }
};

} // namespace

TEST(EvalWri, ResultsFileNames) {
    struct Case {
        const char* testFile;
        const char* results;
    };
    const Case cases[] = {
        {"data/test.tst", "data/test.RES"}, {"test", "test.RES"}, {".test", ".test.RES"},
        {"a.b.c", "a.b.RES"},
        // The extension is the file's own, never a directory's.
        {"run.2/test", "run.2/test.RES"}, {"data/../u", "data/../u.RES"}, {"run.2/.t", "run.2/.t.RES"},
        {"run.2/t.x", "run.2/t.RES"},
    };
    zelktest::TempDir dir;
    std::filesystem::create_directory("data");
    std::filesystem::create_directory("run.2");
    for (const Case& c : cases) {
        Outcome o({"A"}, 0);
        o.write(c.testFile);
        EXPECT_TRUE(std::filesystem::exists(c.results)) << c.testFile;
    }
}

TEST(EvalWri, HeaderRowsAndStandardOutput) {
    zelktest::TempDir dir;
    Outcome o({"A", "B", "C"}, 2);
    o.row({1.5, -2, 0}, {0.2, 0.5, 0.5});        // tie: the first maximum wins
    o.row({1234567, 1e-7, 2}, {0, 0, 0});         // all 0: class 0
    o.row({0, 0, 3}, {0.1, 0.3, 0.6});            // a class the learning file lacks
    // 1.9995 + 0.001 = 2.0005 gives index 2, C. Neither NaN nor -1 exceeds the starting maximum of
    // 0, so 0.25 wins and the row is no error.
    o.row({0, 0, 1.9995}, {NAN, -1, 0.25});       // class index read as trunc(x + 0.001)
    const std::string out = o.write("t.tst", -2.0, 0);
    EXPECT_EQ(zelktest::readFile("t.RES"),
              "zelk3p : ZELK (1/i) method SEL=0, lrn file=learn.lrn, tst file=t.tst, inputs=2, "
              "FileType=0, Metrics=-2\n"
              "1.5\t-2\tA\tB\t0.2\t0.5\t0.5\t1\n"
              "1.23457e+06\t1e-07\tC\tA\t0\t0\t0\t2\n"
              "0\t0\t\tC\t0.1\t0.3\t0.6\t3\n"
              "0\t0\tC\tC\tnan\t-1\t0.25\t4\n");
    EXPECT_EQ(out, "A\tB\t1\nC\tA\t2\n\tC\t3\nC\tC\t4\n");
    EXPECT_EQ(o.countErr[0], 3);
    EXPECT_EQ(o.countErr[1], -3); // only the first counter is written
}

TEST(EvalWri, ValuesAreWrittenAsPrintfWritesThemInEveryRoundingMode) {
    // Inputs and probabilities of every kind: signed zeros, infinities, NaNs
    // of both signs and with payloads, subnormals, the extremes, values that
    // round up into the next power of ten or across the switch between the
    // two notations, exact ties of the sixth digit (few-bit mantissas and
    // integers ending in 5), random bit patterns and random decimals.
    std::vector<double> pool = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(), 999999.5, 999999.4999999,
                                9999995, 123456.5, 1234565, 1.171875, 0.0001, 0.00009999995,
                                0.000099999949, 1e-5, 100000, 1e6, 1e15, 1e16, 1e17, 0.5, 2.5};
    std::uint64_t nanBits = 0x7ff0000000000123ULL;
    double payload;
    std::memcpy(&payload, &nanBits, sizeof payload);
    pool.push_back(payload);
    pool.push_back(-payload);
    std::mt19937_64 gen(424242);
    while (pool.size() < 120000) {
        switch (pool.size() % 4) {
        case 0:
            pool.push_back(std::ldexp(static_cast<double>(gen() % 4096), static_cast<int>(gen() % 140) - 70));
            break;
        case 1: {
            const std::uint64_t u = gen();
            double d;
            std::memcpy(&d, &u, sizeof d);
            pool.push_back(d);
            break;
        }
        case 2:
            pool.push_back(static_cast<double>(gen() % 100000000) *
                           std::pow(10.0, static_cast<int>(gen() % 30) - 15));
            break;
        // With seven digits such a number is halfway between two six-digit results: 1234565
        // becomes 1.23456e+06 to nearest (ties to even) and 1.23457e+06 upward.
        default:
            pool.push_back((static_cast<double>(gen() % 2000000) * 10 + 5) *
                           std::pow(10.0, static_cast<int>(gen() % 12)));
        }
    }
    zelktest::TempDir dir;
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // Set before the expected text is built, so that snprintf and EvalWri work in the same
        // mode. The pool was computed earlier, so all four modes get the same doubles.
        std::fesetround(mode);
        Outcome o({"A", "B"}, 8);
        std::string expected = "zelk3p : ZELK (1/i) method SEL=0, lrn file=learn.lrn, tst "
                               "file=t.tst, inputs=8, FileType=1, Metrics=1.5\n";
        char text[64];
        // Ten values make a row, eight inputs and two probabilities, so 120000 values give 12000
        // rows.
        const size_t rows = pool.size() / 10;
        for (size_t r = 0; r < rows; ++r) {
            const double* v = pool.data() + r * 10;
            o.row({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0.0}, {v[8], v[9]});
            for (int k = 0; k < 10; ++k) {
                std::snprintf(text, sizeof text, "%lg\t", v[k]);
                expected += text;
                // The labels stand between the last input and the first probability. Comparisons
                // with a NaN are false, so a NaN in v[8] counts as 0 and one in v[9] leaves A.
                if (k == 7) {
                    // The true class is A; the found one the first strict maximum over 0.
                    const bool b = v[9] > (v[8] > 0.0 ? v[8] : 0.0);
                    expected += b ? "A\tB\t" : "A\tA\t";
                }
            }
            expected += std::to_string(r + 1) + "\n";
        }
        o.write("t.tst");
        const std::string got = zelktest::readFile("t.RES");
        ASSERT_EQ(got.size(), expected.size()) << "rounding mode " << mode;
        ASSERT_TRUE(got == expected) << "rounding mode " << mode;
    }
    std::fesetround(saved);
}

TEST(EvalWri, HeaderWithoutMetricsAndRowsWithoutInputs) {
    zelktest::TempDir dir;
    Outcome o({"A", "B"}, 0);
    o.row({1}, {0.4, 0.6});
    // Metrics 0 drops the field from the header, whereas the NaN further down is printed. With no
    // inputs a row starts at its true label.
    o.write("t.tst", 0.0, 2);
    EXPECT_EQ(zelktest::readFile("t.RES"),
              "zelk3p : ZELK (1/i) method SEL=0, lrn file=learn.lrn, tst file=t.tst, inputs=0, "
              "FileType=2\n"
              "B\tB\t0.4\t0.6\t1\n");
    EXPECT_EQ(o.countErr[0], 0);

    Outcome none({"A"}, 3);
    EXPECT_EQ(none.write("u.tst", NAN), "");
    EXPECT_EQ(zelktest::readFile("u.RES"),
              "zelk3p : ZELK (1/i) method SEL=0, lrn file=learn.lrn, tst file=u.tst, inputs=3, "
              "FileType=1, Metrics=nan\n");
    EXPECT_EQ(none.countErr[0], 0);
}

TEST(EvalWri, NameOfAnyLength) {
    zelktest::TempDir dir;
    std::string path;
    // The parts add up to 470 characters while each stays short, so only the length of the whole
    // path is put to the test.
    for (int i = 0; i < 40; ++i) path += "directory" + std::to_string(i) + "/";
    std::filesystem::create_directories(path);
    Outcome o({"A"}, 0);
    o.write((path + "test.tst").c_str());
    EXPECT_TRUE(std::filesystem::exists(path + "test.RES"));
}

TEST(EvalWriDeathTest, ResultsFileThatCannotBeCreated) {
    zelktest::TempDir dir;
    Outcome o({"A"}, 0);
    o.row({0}, {1});
    // The call runs in a child process, so its exit leaves the test running. The pattern is
    // anchored at both ends to admit no other error output.
    EXPECT_EXIT(o.write("no-such-dir/test.tst"), testing::ExitedWithCode(1),
                "^Cannot open file of Results\\.\n$");
}
