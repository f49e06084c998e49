// zelk::read_samples, zelk::read_data and the command read a data file of
// type 1 alike: the same rows and classes, the same refusals, the command's
// messages.
#include "zelk/zelk.hpp"

#include "test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelktest::TempDir;
using zelktest::writeFile;

// What a reader made of a file: the samples, or the kind and text of the
// exception.
struct Reading {
    zelk::Samples samples;
    std::string refusal; // empty: read
    bool fileError = false; // zelk::Error rather than zelk::InvalidArgument
};

template <typename Read>
Reading readWith(Read read) {
    Reading r;
    try {
        r.samples = read();
    } catch (const zelk::InvalidArgument& e) {
        r.refusal = e.what();
    } catch (const zelk::Error& e) {
        r.refusal = e.what();
        r.fileError = true;
    }
    return r;
}

// The command's standard error for a refusal: each line of the message after
// "zelk: ".
std::string asCommandWrites(const std::string& message) {
    std::string out = "zelk: ";
    for (const char c : message) out += c == '\n' ? std::string("\nzelk: ") : std::string(1, c);
    return out + "\n";
}

std::string manyClasses() {
    std::string text;
    for (int i = 0; i < 101; ++i) text += std::to_string(i) + " c" + std::to_string(i) + "\n";
    return text;
}

// Each file read by all three. Where read_samples once had a reader of its
// own, the rows marked "was" are those where it answered otherwise (it now
// answers as the command does).
TEST(ReadFiles, ReadSamplesReadDataAndTheCommandAgree) {
    struct Case {
        std::string text;
        long rows;      // -1: refused
        long classes;   // of the file read
        double first;   // the first value read
        std::string message; // the refusal, as read_data's what() starts
    };
    const std::string kHeader = "\nhint: line 1 looks like a header line";
    const Case cases[] = {
        {"1 2.5\tb\n\n \t\n-3 4e1 a\r\n0 0 b", 3, 2, 1, ""}, // blank lines, tabs, CR LF, no end
        {manyClasses(), 101, 101, 0, ""},                       // more than 100 classes
        {"1 2 abcdefghijklmnopqrs\n3 4 b\n", 2, 2, 1, ""},      // a class word of 19 characters
        {"+1 2 a\n3 4 b\n", 2, 2, 1, ""},                       // was: not a number
        {"0x1p3 2 a\n3 4 b\n", 2, 2, 8, ""},                    // was: not a number
        {"1e-400 2 a\n3 4 b\n", 2, 2, 0, ""},                   // was: not a number
        {".5 2 a\n3 4 b\n", 2, 2, 0.5, ""},
        {"5. 2E1 a\n3 4 b\n", 2, 2, 5, ""},
        {"007 2 a\n3 4 b\n", 2, 2, 7, ""},
        // was: read
        {"1 2 abcdefghijklmnopqrst\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: the class word 'abcdefghijklmnopqrst' is longer than 19 characters"},
        {"inf 2 a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: item 1 'inf' of the learning file is not a number" + kHeader},
        {"1 nan a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: item 2 'nan' of the learning file is not a number" + kHeader},
        {"\n1 2 a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: the learning file begins with an empty line, which the reader takes for "
         "the end of the data\nhint: remove the empty first line"},
        {" \t\n1 2 a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: the first line of the learning file holds no items"},
        {"a\nb\n", -1, 0, 0, "f.txt, line 1: one item, a class without inputs"},
        {"", -1, 0, 0, "the learning file f.txt holds no row"},
        {"\n \n", -1, 0, 0, "the learning file f.txt holds no row"},
        // refused by both, in other words before
        {"1 2,5 a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: item 2 '2,5' of the learning file is not a number" + kHeader},
        {"1e400 2 a\n3 4 b\n", -1, 0, 0,
         "f.txt, line 1: item 1 '1e400' of the learning file is not a number" + kHeader},
        {"1 2 a\n3 x b\n", -1, 0, 0,
         "f.txt, line 2: item 2 'x' of the learning file is not a number"},
        {"x y class\n1 2 a\n", -1, 0, 0,
         "f.txt, line 1: item 1 'x' of the learning file is not a number" + kHeader},
        {"1 2 a\n3 b\n", -1, 0, 0,
         "f.txt, line 2: 2 items where the rows of the learning file hold 2 numbers and a class "
         "word"},
        {std::string("1 2 a\n3 4\0 b\n", 13), -1, 0, 0, "f.txt, line 2: binary data"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("f.txt", c.text);
        const Reading data = readWith([] { return zelk::read_data("f.txt"); });
        const Reading samples = readWith([] { return zelk::read_samples("f.txt"); });
        EXPECT_EQ(samples.refusal, data.refusal);
        EXPECT_FALSE(data.fileError);
        EXPECT_FALSE(samples.fileError);
        EXPECT_EQ(samples.samples.values, data.samples.values);
        EXPECT_EQ(samples.samples.y, data.samples.y);
        EXPECT_EQ(samples.samples.classes, data.samples.classes);
        EXPECT_EQ(data.refusal.rfind(c.message, 0), 0u) << data.refusal;
        EXPECT_EQ(data.refusal.empty(), c.rows >= 0);
        if (c.rows >= 0) {
            EXPECT_EQ(static_cast<long>(data.samples.rows), c.rows);
            EXPECT_EQ(static_cast<long>(data.samples.classes.size()), c.classes);
            ASSERT_FALSE(data.samples.values.empty());
            EXPECT_EQ(data.samples.values[0], c.first);
        }
#ifdef ZELK_EXE
        // The command with the file as learning and test file: its count of
        // rows and classes, or the same refusal on standard error.
        const zelktest::CommandResult run = zelktest::runCommand(
            std::string(ZELK_EXE) + " f.txt f.txt FileType=1 argv0=zelk 2>err.txt");
        const std::string err = zelktest::readFile("err.txt");
        if (c.rows >= 0) {
            EXPECT_EQ(run.exitCode, 0) << err;
            EXPECT_NE(run.out.find("RadkuSite=" + std::to_string(c.rows) +
                                   "  Labels=" + std::to_string(c.classes)),
                      std::string::npos)
                << run.out;
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(err.rfind(asCommandWrites(data.refusal), 0), 0u) << err;
        }
#endif
    }
    // A file that cannot be read is an Error, in the command's words.
    for (const char* name : {"missing.txt", "."}) {
        const Reading data = readWith([name] { return zelk::read_data(name); });
        const Reading samples = readWith([name] { return zelk::read_samples(name); });
        EXPECT_TRUE(data.fileError && samples.fileError) << name;
        EXPECT_EQ(samples.refusal, data.refusal);
    }
    EXPECT_EQ(readWith([] { return zelk::read_samples("missing.txt"); }).refusal,
              "cannot open the learning file missing.txt (No such file or directory)");
}

// The class words given beforehand keep their indices 0..k-1, whether the
// file has them or not; the file's other words follow in order of first
// appearance.
TEST(ReadFiles, ReadSamplesKeepsTheClassesGiven) {
    TempDir tmp;
    writeFile("learn.txt", "1 2.5\tb\n\n-3 4e1 a\r\n0 0 b\n");
    writeFile("test.txt", "7 8 a\n9 9 c\n1 1 d\n2 2 c\n");
    const zelk::Samples learn = zelk::read_samples("learn.txt");
    EXPECT_EQ(learn.rows, 3u);
    EXPECT_EQ(learn.cols, 2u);
    EXPECT_EQ(learn.values, (std::vector<double>{1, 2.5, -3, 40, 0, 0}));
    EXPECT_EQ(learn.y, (std::vector<long>{0, 1, 0}));
    EXPECT_EQ(learn.classes, (std::vector<std::string>{"b", "a"}));
    const zelk::Samples test = zelk::read_samples("test.txt", learn.classes);
    EXPECT_EQ(test.y, (std::vector<long>{1, 2, 3, 2}));
    EXPECT_EQ(test.classes, (std::vector<std::string>{"b", "a", "c", "d"}));
    // A word given twice: its rows take the first index.
    const zelk::Samples twice = zelk::read_samples("test.txt", {"c", "x", "c"});
    EXPECT_EQ(twice.y, (std::vector<long>{3, 0, 4, 0}));
    EXPECT_EQ(twice.classes, (std::vector<std::string>{"c", "x", "c", "a", "d"}));
}

// read_data's other file types and rows without classes.
TEST(ReadFiles, ReadDataOtherTypes) {
    TempDir tmp;
    writeFile("f.txt", "1 2\n3 4\n");
    const zelk::Samples rows = zelk::read_data("f.txt", 0, 2, false);
    EXPECT_EQ(rows.values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(rows.y.empty() && rows.classes.empty());
    writeFile("f.txt", "1 2 -1 -1 ab\n");
    EXPECT_EQ(zelk::read_data("f.txt", 2, 3).values, (std::vector<double>{0, 2, 0}));
    EXPECT_THROW(zelk::read_data("missing.txt"), zelk::Error);
}

} // namespace
