#include "streams.h"
#include "test_support.h"
#include "zelkFu.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelktest::TempDir;
using zelktest::writeFile;

using Stream = zelktest::MemoryStream;

TEST(FileRowsCount, CountsLinesNotBlankLines) {
    struct Case {
        const char* text;
        int lines;
    };
    for (const Case c : {Case{"a\n\n\nb\n", 2}, Case{"", 0}, Case{"\na\n", -1},
                         Case{"one", 1}, Case{"one\ntwo", 2}, Case{"  lead\n\t x \n \n", 2},
                         Case{"x\r\ny\r\n", 2}}) {
        Stream s(c.text);
        EXPECT_EQ(FileRowsCount(s.f), c.lines) << '"' << c.text << '"';
    }
}

TEST(FileRowsCount, CountsFromTheCurrentPositionAndLongLinesOnce) {
    Stream s("first\nsecond\nthird\n");
    char buf[16];
    ASSERT_EQ(std::fscanf(s.f, "%15s", buf), 1);
    // Standing at the newline after "first": an empty line.
    EXPECT_EQ(FileRowsCount(s.f), -1);
    ASSERT_EQ(std::fgetc(s.f), '\n');
    EXPECT_EQ(FileRowsCount(s.f), 2);
    EXPECT_EQ(FileRowsCount(s.f), 0); // already at the end

    Stream longLine(std::string(12000, 'x') + "\nshort\n");
    EXPECT_EQ(FileRowsCount(longLine.f), 2);
}

TEST(Contrl, ControlNumberFromTheFirstLine) {
    TempDir dir;
    EXPECT_EQ(contrl(), 0); // no file
    struct Case {
        const char* text;
        long value;
    };
    for (const Case c : {Case{"7.9 3\n", 7}, Case{"-2.5", -2}, Case{"  ;\n5\n", 0},
                         Case{"", -1}, Case{"\n4\n", -1}, Case{"12,7;1\n", 12},
                         Case{"stop 4\n", 0}, Case{"nan\n", 0}, Case{"1e300\n", 0}}) {
        writeFile("CNTRL", c.text);
        EXPECT_EQ(contrl(), c.value) << '"' << c.text << '"';
    }
}

TEST(FillArray, RowsPaddedAndCut) {
    Stream s("1 2\n1 2 3 4\n\n5;6,5\n");
    std::vector<double> arr(9, -1.0);
    EXPECT_EQ(FillArray(s.f, arr.data(), 3, 3, 0), 2); // the input ends with row 2
    EXPECT_EQ(arr, (std::vector<double>{1, 2, 0, 1, 2, 3, 5, 6.5, 0}));
}

TEST(FillArray, ResultAtTheEndOfInput) {
    {
        Stream s("header\n1 2\n3 4\n");
        std::vector<double> arr(4, -1.0);
        EXPECT_EQ(FillArray(s.f, arr.data(), 2, 2, 1), 1);
        EXPECT_EQ(arr, (std::vector<double>{1, 2, 3, 4}));
    }
    {
        Stream s("header\n1 2\n3 4\n5 6\n");
        std::vector<double> arr(4, -1.0);
        EXPECT_EQ(FillArray(s.f, arr.data(), 2, 2, 1), 2);
        EXPECT_EQ(arr, (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(s.rest(), "5 6\n"); // the stream stays where the filling stopped
    }
    {
        Stream s("1\n2\n3\n");
        std::vector<double> arr(5, -1.0);
        EXPECT_EQ(FillArray(s.f, arr.data(), 5, 1, 0), 2);
        EXPECT_EQ(arr, (std::vector<double>{1, 2, 3, -1, -1}));
    }
    for (int rows : {0, -3}) {
        Stream s("1 2\n");
        double untouched = -1.0;
        EXPECT_EQ(FillArray(s.f, &untouched, rows, 1, 0), 0);
        EXPECT_EQ(untouched, -1.0);
    }
}

TEST(FillArray, Failures) {
    std::vector<double> arr(4, -1.0);
    // Missing lines to skip: the end may not come with the last one either.
    for (const char* text : {"", "one\n", "one\ntwo", "\nx\n"}) {
        Stream s(text);
        long result = 0;
        EXPECT_EQ(zelktest::printedBy([&] { result = FillArray(s.f, arr.data(), 2, 2, 2); }), "");
        EXPECT_EQ(result, -1) << '"' << text << '"';
    }
    // A data line that cannot be read (the line reader meets an empty line
    // or the end of the input at once).
    for (const char* text : {"", "\n1 2\n"}) {
        Stream s(text);
        long result = 0;
        EXPECT_EQ(zelktest::printedBy([&] { result = FillArray(s.f, arr.data(), 2, 2, 0); }),
                  "Error filling array in FillArray procedure\n");
        EXPECT_EQ(result, -1) << '"' << text << '"';
    }
}

TEST(FillArray, WideLinesAndNonNumbers) {
    std::string wide;
    for (int k = 0; k < 500; ++k) wide += std::to_string(k) + " ";
    Stream s(wide + "\n7 x 8\n");
    std::vector<double> arr(6, -1.0);
    EXPECT_EQ(FillArray(s.f, arr.data(), 2, 3, 0), 1);
    // A non-number item keeps what the line before left in its place.
    EXPECT_EQ(arr, (std::vector<double>{0, 1, 2, 7, 1, 8}));

    // Places no line has written yet hold 0; a shorter line leaves the
    // places after its items alone, so a later non-number there finds the
    // value of an earlier line.
    Stream t("a 5\n1 2 3\n4\nb c d\n");
    std::vector<double> four(12, -1.0);
    EXPECT_EQ(FillArray(t.f, four.data(), 4, 3, 0), 3);
    EXPECT_EQ(four, (std::vector<double>{0, 5, 0, 1, 2, 3, 4, 0, 0, 4, 2, 3}));
}

} // namespace
