// The embedding example and zelk::read_samples: the example's iris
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
using zelktest::writeFile;

// The learning or test rows of an iris file as the file-driven task loads
// them (file type 1, four inputs, the class index after them).
struct Loaded {
    std::vector<double> rows;
    long count = 0;
};

Loaded load(const std::string& file, long& labels, std::vector<char>& labList, long taResp) {
    std::vector<double> a(64, 0.0);
    Loaded l;
    testing::internal::CaptureStdout();
    CountFile(file.c_str(), 1, 4, labels, labList.data(), l.count, a.data(), 100, taResp);
    l.rows.assign(static_cast<std::size_t>(l.count * 5), 0.0);
    std::vector<long> count(100, 0);
    ReadFile(file.c_str(), 1, 4, labels, labList.data(), l.count, a.data(), l.rows.data(),
             count.data(), taResp);
    testing::internal::GetCapturedStdout();
    return l;
}

TEST(EmbedExample, IrisProbabilitiesAreThoseOfZelkbase) {
    const std::string dir = ZELK_EXAMPLES_DIR;
    TempDir tmp;
    long labels = 0;
    std::vector<char> labList(2000, '\0');
    Loaded learn = load(dir + "/iris.lrn", labels, labList, 1);
    const Loaded test = load(dir + "/iris.tst", labels, labList, 1);
    ASSERT_EQ(labels, 3);
    std::vector<double> want(static_cast<std::size_t>(test.count * 3));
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
                EXPECT_EQ(std::memcmp(&got, row + c, sizeof got), 0) << k << c;
            }
        }
        written += zelkbaseWrote ? 1 : 0;
    }
    EXPECT_EQ(k, test.count);
    EXPECT_EQ(written, test.count); // no iris test row repeats a learning row
}

TEST(ReadSamples, ClassWordsAndErrors) {
    TempDir tmp;
    writeFile("learn.txt", "1 2.5\tb\n\n-3 4e1 a\r\n0 0 b\n");
    writeFile("test.txt", "7 8 a\n9 9 c\n");
    const zelk::Samples learn = zelk::read_samples("learn.txt");
    EXPECT_EQ(learn.rows, 3u);
    EXPECT_EQ(learn.cols, 2u);
    EXPECT_EQ(learn.values, (std::vector<double>{1, 2.5, -3, 40, 0, 0}));
    EXPECT_EQ(learn.y, (std::vector<long>{0, 1, 0}));
    EXPECT_EQ(learn.classes, (std::vector<std::string>{"b", "a"}));
    const zelk::Samples test = zelk::read_samples("test.txt", learn.classes);
    EXPECT_EQ(test.y, (std::vector<long>{1, 2}));
    EXPECT_EQ(test.classes, (std::vector<std::string>{"b", "a", "c"}));

    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {"1 2 a\n1 a\n", "bad.txt:2: 2 items, expected 3"},
        {"1 2 a\n1 x2 a\n", "bad.txt:2: \"x2\" is not a number"},
        {"1 2,5 a\n", "bad.txt:1: \"2,5\" is not a number"},
    };
    for (const Bad& b : bad) {
        writeFile("bad.txt", b.text);
        try {
            zelk::read_samples("bad.txt");
            ADD_FAILURE() << b.text;
        } catch (const zelk::InvalidArgument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(zelk::read_samples("missing.txt"), zelk::Error);
}

// read_data is the command's own check and loader; where read_samples' format
// and the command's type 1 meet, the two read a file alike.
TEST(ReadData, ReadsTypeOneFilesAsReadSamplesDoes) {
    TempDir tmp;
    std::string many;
    for (int i = 0; i < 101; ++i) many += std::to_string(i) + " c" + std::to_string(i) + "\n";
    for (const std::string& text : {many, std::string("1 2 a\r\n3 4 b\r\n"),
                                   std::string("1 2 a\n3 4e1 b"), std::string("1 2 a\n\n3 4 a\n")}) {
        writeFile("f.txt", text);
        const zelk::Samples a = zelk::read_data("f.txt");
        const zelk::Samples b = zelk::read_samples("f.txt");
        EXPECT_EQ(a.rows, b.rows) << text;
        EXPECT_EQ(a.cols, b.cols) << text;
        EXPECT_EQ(a.values, b.values) << text;
        EXPECT_EQ(a.y, b.y) << text;
        EXPECT_EQ(a.classes, b.classes) << text;
    }
    struct Bad {
        const char* text;
        const char* message; // the command's, for read_data
    };
    const Bad bad[] = {
        {"1 2 a\n3 x b\n", "f.txt, line 2: item 2 'x' of the learning file is not a number"},
        {"x y class\n1 2 a\n", "f.txt, line 1: item 1 'x' of the learning file is not a number\n"
                               "hint: line 1 looks like a header line"},
        {"1 2 a\n\x01 2 b\n", "f.txt, line 2: binary data"},
        {"1 2 a\n3 b\n", "f.txt, line 2: 2 items where the rows of the learning file hold 2 "
                         "numbers and a class word"},
    };
    for (const Bad& b : bad) {
        writeFile("f.txt", b.text);
        EXPECT_THROW(zelk::read_samples("f.txt"), zelk::InvalidArgument) << b.text;
        try {
            zelk::read_data("f.txt");
            ADD_FAILURE() << b.text;
        } catch (const zelk::InvalidArgument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
    }
    // Rows without classes, the sparse rows of type 2, a missing file.
    writeFile("f.txt", "1 2\n3 4\n");
    const zelk::Samples rows = zelk::read_data("f.txt", 0, 2, false);
    EXPECT_EQ(rows.values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(rows.y.empty() && rows.classes.empty());
    writeFile("f.txt", "1 2 -1 -1 ab\n");
    EXPECT_EQ(zelk::read_data("f.txt", 2, 3).values, (std::vector<double>{0, 2, 0}));
    EXPECT_THROW(zelk::read_data("missing.txt"), zelk::Error);
}

} // namespace
