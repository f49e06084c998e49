// Scanning and loading of learning and test files of the three file types.
#include "zelkFu.h"

#include "streams.h"
#include "test_support.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The data of a task as the file-driven task holds it: a label list of 100
// slots, the shared row buffer and the class counts.
struct Files {
    zelktest::TempDir dir;
    std::vector<char> labList = std::vector<char>(2000, '#');
    long labels = 0;
    std::vector<double> a = std::vector<double>(10010, 0.0);
    std::vector<long> count = std::vector<long>(100, 0);

    long scan(const char* name, long type, long inputs, long taResp = 1, long maxClasses = 100) {
        long rows = -5;
        CountFile(name, type, inputs, labels, labList.data(), rows, a.data(), maxClasses, taResp);
        return rows;
    }
    // Loads `rows` rows; gives the rows loaded, each with its class item.
    std::vector<std::vector<double>> load(const char* name, long type, long inputs, long& rows,
                                          long taResp = 1) {
        const long width = inputs >= 0 ? inputs + 1 : 0;
        std::vector<double> nn(static_cast<size_t>(width * (rows > 0 ? rows : 0)), -1.0);
        ReadFile(name, type, inputs, labels, labList.data(), rows, a.data(), nn.data(),
                 count.data(), taResp);
        std::vector<std::vector<double>> out;
        for (long i = 0; i < rows; ++i) {
            out.emplace_back(nn.begin() + i * (inputs + 1), nn.begin() + (i + 1) * (inputs + 1));
        }
        return out;
    }
    std::string slot(long i) const { return std::string(labList.data() + 20 * i); }
};

using Rows = std::vector<std::vector<double>>;

} // namespace

// One file, scanned as a learning file and then loaded: what the scan
// counts and collects, and what the load gives.
struct PassCase {
    const char* what;
    std::string text;
    long type;
    long inputs;
    long scanRows;                   // rows the scan counts
    std::vector<std::string> slots;  // the label list after the scan
    Rows loaded;                     // rows the load gives, with class indices
    std::vector<long> counts;        // the class counters after the load
    long taResp = 1;
    long askRows = -1;               // rows the load is asked for; -1: the scan's count
    int rounding = FE_TONEAREST;
};

TEST(DataFiles, ScanAndLoadOfSmallFiles) {
    const PassCase cases[] = {
        {"type 0; blank lines at the end are no rows", "1 2 1\n3 4 2\n\n5 6 1\n\n  \n", 0, 2, 3,
         {"1", "2"}, {{1, 2, 0}, {3, 4, 1}, {5, 6, 0}}, {2, 1}},
        {"type 0; class marks that print alike are one class", "0 1\n0 1.0\n0 1e0\n0 1.0000001\n0 2,0",
         0, 1, 5, {"1", "2"}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}, {4, 1}},
        {"type 0; marks written in the rounding mode, not to nearest", "0 1\n0 1.0000001\n", 0, 1, 2,
         {"1", "1.00001"}, {{0, 0}, {0, 1}}, {1, 1}, 1, -1, FE_UPWARD},
        {"type 0; an empty first line gives no rows", "\n1 2 1\n", 0, 2, 0, {}, {}, {}},
        {"type 0; no newline after the last line", "1 2 1\n3 4 2", 0, 2, 2, {"1", "2"},
         {{1, 2, 0}, {3, 4, 1}}, {1, 1}},
        {"type 0; a NUL ends what is seen of its line", std::string("1 2\0 9\n3 1\n", 11), 0, 1, 2,
         {"2", "1"}, {{1, 0}, {3, 1}}, {1, 1}},
        {"type 0; no inputs in front of the class mark", "1 2 1\n", 0, -2, 0, {}, {}, {}},
        {"type 0; a negative number of inputs loads nothing", "1 2 1\n", 0, -1, 0, {}, {}, {}, 1, 1},
        {"type 1; the class string runs to the end of the file", "1 2 A\n3 4 B", 1, 2, 2, {"A", "B"},
         {{1, 2, 0}, {3, 4, 1}}, {1, 1}},
        {"type 1; a NUL inside a class string", std::string("1 A\0B\n2 C\n", 10), 1, 1, 2,
         {"A", "C"}, {{1, 0}, {2, 1}}, {1, 1}},
        {"type 1; no inputs: every word is a row", "A\nB A\n", 1, -1, 3, {"A", "B"}, {}, {}},
        {"type 1; other class item counts read nothing", "1 2 1\n", 1, 2, 0, {}, {}, {}, 2},
        {"type 2; sparse rows, class strings cut to two characters",
         "0 1.5 2 3 9 9 -1 -1 class1\n1 2 -1 -1 class2\n3 4 -1 -1 x\n", 2, 3, 3, {"cl", "x"},
         {{1.5, 0, 3, 0}, {0, 2, 0, 0}, {0, 0, 0, 1}}, {2, 1}},
        {"type 2; the class string runs to the end of the file", "0 1.5 -1 -1 ab", 2, 1, 1, {"ab"},
         {{1.5, 0}}, {1}},
        {"type 2; no inputs: the class strings still count", "0 1 -1 -1 xyz\n3 2 -1 -1 uv\n", 2, -3, 2,
         {"xy", "uv"}, {}, {}},
        {"other file types read nothing", "1 2 1\n", 3, 2, 0, {}, {}, {}},
    };
    const int saved = std::fegetround();
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::fesetround(c.rounding);
        Files t;
        zelktest::writeFile("learn.txt", c.text);
        long rows = t.scan("learn.txt", c.type, c.inputs, c.taResp);
        EXPECT_EQ(rows, c.scanRows);
        ASSERT_EQ(t.labels, static_cast<long>(c.slots.size()));
        for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(t.slot(static_cast<long>(i)), c.slots[i]);
        if (c.askRows >= 0) rows = c.askRows;
        EXPECT_EQ(t.load("learn.txt", c.type, c.inputs, rows, c.taResp), c.loaded);
        EXPECT_EQ(rows, static_cast<long>(c.loaded.size()));
        EXPECT_EQ(std::vector<long>(t.count.begin(), t.count.begin() + static_cast<long>(c.counts.size())),
                  c.counts);
    }
    std::fesetround(saved);
}

TEST(DataFiles, Type0ClassStringsAreTheMarksAsPrintfWritesThem) {
    // Marks of every kind, in two rounding modes: each new class string is
    // the mark as "%lg" writes it.
    std::mt19937_64 gen(31);
    std::vector<double> marks = {-0.0, 1e300, -1e-300, 4.9e-324, 999999.5, 1234565, 1.171875,
                                 0.00009999995, 1e-5, 1e15, 2.5, INFINITY, -INFINITY, NAN};
    while (marks.size() < 90) {
        marks.push_back(std::ldexp(static_cast<double>(gen() % 100000) - 50000.0,
                                   static_cast<int>(gen() % 200) - 100));
    }
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD}) {
        std::fesetround(mode);
        Files t;
        std::string text;
        std::vector<std::string> expected;
        char mark[64];
        for (double m : marks) {
            std::snprintf(mark, sizeof mark, "%.17g", m);
            text += std::string("1 ") + mark + "\n";
            // The mark as the scan reads it, then as "%lg" writes it.
            double read = 0.0;
            std::sscanf(mark, "%lg", &read);
            std::snprintf(mark, sizeof mark, "%lg", read);
            if (std::find(expected.begin(), expected.end(), mark) == expected.end()) expected.push_back(mark);
        }
        zelktest::writeFile("learn.txt", text);
        EXPECT_EQ(t.scan("learn.txt", 0, 1), static_cast<long>(marks.size()));
        ASSERT_EQ(t.labels, static_cast<long>(expected.size())) << "rounding mode " << mode;
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.slot(static_cast<long>(i)), expected[i]);
    }
    std::fesetround(saved);
}

TEST(DataFiles, Type0ShortLines) {
    // The scan counts a short line, with the class mark an earlier line left
    // in the row; the load ends at it and keeps only the rows it filled.
    Files t;
    zelktest::writeFile("learn.txt", "1 2 7\n3\n5 6 8 9\n");
    long rows = t.scan("learn.txt", 0, 2);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(t.labels, 2);
    EXPECT_EQ(t.slot(1), "8");
    // The caller's row holds the last line's first Vstupu + 1 items, and
    // nothing after them is touched.
    EXPECT_EQ(std::vector<double>(t.a.begin(), t.a.begin() + 4), (std::vector<double>{5, 6, 8, 0}));
    EXPECT_EQ(t.load("learn.txt", 0, 2, rows), (Rows{{1, 2, 0}}));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(t.count[0], 1);
}

TEST(DataFiles, Type1LearningAndTestFiles) {
    Files t;
    // Rows are counted items, whatever the lines; an empty first line does
    // not matter to this reader.
    zelktest::writeFile("learn.txt", "\n1 2 A\n3\n4 B 5 6 A\n\n");
    long rows = t.scan("learn.txt", 1, 2);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(t.labels, 2);
    EXPECT_EQ(t.slot(0), "A");
    EXPECT_EQ(t.slot(1), "B");
    EXPECT_EQ(t.labList[40], '\0'); // the unused slots were cleared
    EXPECT_EQ(t.labList[1999], '\0');
    EXPECT_EQ(t.load("learn.txt", 1, 2, rows), (Rows{{1, 2, 0}, {3, 4, 1}, {5, 6, 0}}));

    // A test file: a class the learning file lacks gets the index `labels`,
    // and the scan leaves the list as it is.
    zelktest::writeFile("test.txt", "7 8 B\n9 9 C\n1 1 A");
    const std::vector<char> before = t.labList;
    long testRows = t.scan("test.txt", 1, 2);
    EXPECT_EQ(testRows, 3);
    EXPECT_EQ(t.labList, before);
    EXPECT_EQ(t.load("test.txt", 1, 2, testRows), (Rows{{7, 8, 1}, {9, 9, 2}, {1, 1, 0}}));
    EXPECT_EQ(t.count[0], 2); // the test mode counts nothing
    EXPECT_EQ(t.count[2], 0);

    // A test file without class items.
    zelktest::writeFile("plain.txt", "7 8\n9 9\n");
    long plainRows = t.scan("plain.txt", 1, 2, 0);
    EXPECT_EQ(plainRows, 2);
    EXPECT_EQ(t.load("plain.txt", 1, 2, plainRows, 0), (Rows{{7, 8, 0}, {9, 9, 0}}));
}

TEST(DataFiles, LargeFilesLoadEveryValue) {
    // Files of several hundred kilobytes, numbers of every length and form:
    // every row comes back with the values strtod gives its items, in file
    // types 0 and 1.
    std::mt19937_64 gen(77);
    std::vector<std::vector<std::string>> items;
    std::vector<int> classes;
    for (int r = 0; r < 12000; ++r) {
        std::vector<std::string> row;
        for (int k = 0; k < 4; ++k) {
            std::string t = (gen() % 2) ? "-" : "";
            for (size_t n = 1 + gen() % 25; n > 0; --n) t += static_cast<char>('0' + gen() % 10);
            if (gen() % 2) t.insert(t.size() - 1, ".");
            if (gen() % 5 == 0) t += "e" + std::to_string(static_cast<int>(gen() % 40) - 20);
            row.push_back(t);
        }
        items.push_back(row);
        classes.push_back(static_cast<int>(gen() % 3));
    }
    for (long type : {0L, 1L}) {
        Files t;
        std::string text;
        for (size_t r = 0; r < items.size(); ++r) {
            for (const std::string& v : items[r]) text += v + (gen() % 2 ? "\t" : " ");
            text += (type == 0 ? std::to_string(classes[r]) : "c" + std::to_string(classes[r])) + "\n";
        }
        ASSERT_GT(text.size(), size_t{300000});
        zelktest::writeFile("learn.txt", text);
        long rows = t.scan("learn.txt", type, 4);
        ASSERT_EQ(rows, static_cast<long>(items.size()));
        const Rows loaded = t.load("learn.txt", type, 4, rows);
        ASSERT_EQ(loaded.size(), items.size());
        for (size_t r = 0; r < items.size(); ++r) {
            for (size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(loaded[r][k], std::strtod(items[r][k].c_str(), nullptr)) << "row " << r;
            }
            // Classes are numbered in the order they first appear.
            const std::string name = (type == 0 ? "" : "c") + std::to_string(classes[r]);
            ASSERT_EQ(t.slot(static_cast<long>(loaded[r][4])), name);
        }
    }
}

TEST(DataFiles, MoreClassesThanSlots) {
    Files t;
    std::string text;
    for (int i = 0; i < 103; ++i) text += std::to_string(i) + " c" + std::to_string(i) + "\n";
    zelktest::writeFile("learn.txt", text);
    long rows = 0;
    EXPECT_EQ(zelktest::printedBy([&] { rows = t.scan("learn.txt", 1, 1); }),
              "Procedure CountFile: Exceeded max number of labels possible (100).\n");
    EXPECT_EQ(t.labels, 100);
    // The row of the 101st class stays counted although it has no slot; the
    // rows after it are not. The load stops in front of it, so no class goes
    // without a counter.
    EXPECT_EQ(rows, 101);
    const Rows loaded = t.load("learn.txt", 1, 1, rows);
    ASSERT_EQ(rows, 100);
    EXPECT_EQ(loaded[99], (std::vector<double>{99, 99}));
    EXPECT_EQ(t.count[99], 1);
}

TEST(DataFiles, LearningLoadEndsAtAClassWithoutASlot) {
    Files t;
    zelktest::writeFile("learn.txt", "1 A\n2 B\n3 A\n");
    std::memset(t.labList.data(), 0, t.labList.size());
    t.labList[0] = 'A';
    t.labels = 1;
    long rows = 3;
    std::vector<long> count(1, 0);
    std::vector<double> nn(6, -1.0);
    ReadFile("learn.txt", 1, 1, t.labels, t.labList.data(), rows, t.a.data(), nn.data(),
             count.data(), 1);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(count[0], 1);
}

TEST(DataFiles, LongLinesAndClassStringsStayInsideTheBuffers) {
    // The caller's row holds exactly Vstupu + 1 values; the lines hold many
    // more items, and the class strings are far longer than a slot.
    zelktest::TempDir dir;
    std::string longLine = "1 2 3";
    for (int i = 0; i < 20000; ++i) longLine += " 4";
    const std::string longClass(3000, 'k');
    zelktest::writeFile("type0.txt", longLine + "\n" + longLine + "\n");
    zelktest::writeFile("type1.txt", "1 2 " + longClass + "x\n3 4 " + longClass + "y\n");

    std::vector<char> labList(2000, '\0');
    std::vector<long> count(100, 0);
    for (long type : {0L, 1L}) {
        const char* name = type == 0 ? "type0.txt" : "type1.txt";
        std::vector<double> a(3, 0.0);
        long labels = 0, rows = 0;
        CountFile(name, type, 2, labels, labList.data(), rows, a.data(), 100, 1);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(labels, 1); // both class strings cut to the same 19 characters
        std::fill(count.begin(), count.end(), 0);
        std::vector<double> nn(6, -1.0);
        ReadFile(name, type, 2, labels, labList.data(), rows, a.data(), nn.data(), count.data(), 1);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(count[0], 2);
        EXPECT_EQ(nn[0], 1.0);
    }
    EXPECT_EQ(std::string(labList.data()), std::string(19, 'k'));
}

TEST(DataFilesDeathTest, FilesThatCannotBeOpened) {
    Files t;
    long labels = 0, rows = 0;
    EXPECT_EXIT(CountFile("missing.txt", 0, 2, labels, t.labList.data(), rows, t.a.data(), 100, 1),
                testing::ExitedWithCode(1),
                "^Procedure CountFile: Cannot open file to read missing.txt\\.\n$");
    rows = 1;
    std::vector<double> nn(3);
    EXPECT_EXIT(ReadFile("missing.txt", 0, 2, labels, t.labList.data(), rows, t.a.data(), nn.data(),
                         t.count.data(), 1),
                testing::ExitedWithCode(1), "^Cannot open file of Network\\.\n$");
}
