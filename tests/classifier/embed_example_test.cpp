// The embedding example: the example's iris
// probabilities are those of zelkbase on the rows the file-driven task loads,
// to the last bit.
#include "zelk/zelk.hpp"

#include "zelk.h"

#include "streams.h"
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zelktest::TempDir;

// The learning or test rows of an iris file as the file-driven task loads
// them (file type 1, four inputs, the class index after them).
struct Loaded {
    // Five values per row, four inputs and then the class index, so the class of row k is at k * 5
    // + 4.
    std::vector<double> rows;
    long count = 0;
};

// Works in two passes: CountFile sets the row count, which sizes the buffer that ReadFile then
// fills. The caller owns labels and labList and passes the same pair to both loads, so the
// learning and test rows share one label list.
Loaded load(const std::string& file, long& labels, std::vector<char>& labList, long taResp) {
    std::vector<double> a(64, 0.0);
    Loaded l;
    // GoogleTest allows one stdout capture at a time, so this one has to end before the next load
    // starts.
    testing::internal::CaptureStdout();
    CountFile(file.c_str(), 1, 4, labels, labList.data(), l.count, a.data(), 100, taResp);
    l.rows.assign(static_cast<std::size_t>(l.count * 5), 0.0);
    std::vector<long> count(100, 0);
    ReadFile(file.c_str(), 1, 4, labels, labList.data(), l.count, a.data(), l.rows.data(),
             count.data(), taResp);
    testing::internal::GetCapturedStdout();
    return l;
}

// Calls zelkbase directly for the expected values, then runs the example as a separate process and
// compares its output line by line, each line being a label followed by three probabilities.
TEST(EmbedExample, IrisProbabilitiesAreThoseOfZelkbase) {
    const std::string dir = ZELK_EXAMPLES_DIR;
    TempDir tmp;
    long labels = 0;
    std::vector<char> labList(2000, '\0');
    Loaded learn = load(dir + "/iris.lrn", labels, labList, 1);
    const Loaded test = load(dir + "/iris.tst", labels, labList, 1);
    ASSERT_EQ(labels, 3);
    std::vector<double> want(static_cast<std::size_t>(test.count * 3));
    // A byte pattern marks the rows zelkbase leaves untouched; the loop below looks for it.
    std::memset(want.data(), 0xA5, want.size() * sizeof(double));
    std::vector<long> count(3);
    const std::vector<double> weights(static_cast<std::size_t>(learn.count), 1.0);
    long result = -1;
    zelktest::printedBy([&] {
        result = zelkbase(learn.rows.data(), test.rows.data(), want.data(), 4, 3, learn.count,
                          test.count, 1, 2, 0, count.data(), weights.data(), "iris");
    });
    ASSERT_EQ(result, 0);

    const zelktest::CommandResult run =
        zelktest::runCommand(std::string(ZELK_EMBED_EXE) + " " + dir);
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream lines(run.out);
    std::string word, line;
    long k = 0, written = 0;
    for (; std::getline(lines, line); ++k) {
        // Stops before a surplus output line could index past the test rows; too few lines are
        // caught by the count check after the loop.
        ASSERT_LT(k, test.count);
        std::istringstream items(line);
        items >> word;
        char label[20];
        LabelByIndex(labList.data(), label, labels,
                     std::lround(test.rows[static_cast<std::size_t>(k * 5 + 4)]));
        EXPECT_EQ(word, label) << "row " << k;
        const double* row = want.data() + k * 3;
        std::vector<double> sentinel(3);
        std::memset(sentinel.data(), 0xA5, 3 * sizeof(double));
        const bool zelkbaseWrote = std::memcmp(row, sentinel.data(), 3 * sizeof(double)) != 0;
        for (int c = 0; c < 3; ++c) {
            std::string text;
            items >> text;
            const double got = std::strtod(text.c_str(), nullptr);
            if (zelkbaseWrote) {
                // Comparing bytes is stricter than ==, for instance 0.0 and -0.0 differ.
                EXPECT_EQ(std::memcmp(&got, row + c, sizeof got), 0) << k << c;
            }
        }
        written += zelkbaseWrote ? 1 : 0;
    }
    EXPECT_EQ(k, test.count);
    // Without this check, rows still holding the pattern would skip the comparison unnoticed.
    EXPECT_EQ(written, test.count); // no iris test row repeats a learning row
}

} // namespace
