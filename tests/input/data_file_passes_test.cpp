// The passes over a data file read the file into memory and scan it there.
// Written plainly, they read the file's stream with the public record
// readers, whose equality with the scanf forms is tested on their own. Both
// must leave the same: counts, class lists, rows, class counters, the
// caller's row buffer and messages, whatever the file holds.
#include "zelkFu.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The scan and the load written plainly over a stream, with the public
// readers: the row buffer grows to the longest line and hands the first
// Vstupu + 1 values back to the caller's buffer, as the passes do.
struct PlainPass {
    FILE* f;
    double* a;
    size_t width;
    std::vector<double> row;
    char label[20] = "";

    PlainPass(const char* name, double* buffer, long inputs)
        : f(std::fopen(name, "rt")), a(buffer), width(static_cast<size_t>(inputs + 1)),
          row(buffer, buffer + width) {}
    ~PlainPass() {
        std::copy(row.begin(), row.begin() + static_cast<long>(width), a);
        std::fclose(f);
    }
};

void plainCountFile(const char* name, long type, long inputs, long& labels, char* labList,
                    long& rows, double* a, long maxClasses, long taResp) {
    const bool collect = labels == 0;
    if (collect && type == 1) std::memset(labList, 0, static_cast<size_t>(maxClasses * 20));
    rows = 0;
    PlainPass p(name, a, inputs);
    for (;;) {
        bool hasClass = true;
        if (type == 0) {
            if (CtiRadek(p.f, p.row) == -1) break;
            std::snprintf(p.label, sizeof p.label, "%lg", p.row[static_cast<size_t>(inputs)]);
        } else if (type == 1 && taResp == 1) {
            if (CtiRadekAlabel(p.f, p.row.data(), inputs, p.label) == -1) break;
        } else if (type == 1) {
            if (CtiRadek(p.f, p.row) == -1) break;
            hasClass = false;
        } else {
            if (CtiRadekAlabel2(p.f, p.row.data(), inputs, p.label) == -1) break;
        }
        if (hasClass && p.label[0] == '\0') break;
        ++rows;
        if (collect && hasClass && LabelIndex(labList, p.label, labels) == labels) {
            if (labels >= maxClasses) {
                std::printf("Procedure CountFile: Exceeded max number of labels possible (%li).\n",
                            maxClasses);
                break;
            }
            std::strcpy(labList + 20 * labels, p.label);
            ++labels;
        }
        if (std::feof(p.f)) break;
    }
}

void plainReadFile(const char* name, long type, long inputs, long& labels, const char* labList,
                   long& rows, double* a, double* nn, long* count, long taResp) {
    const bool learning = count[0] == 0;
    if (rows <= 0) return;
    PlainPass p(name, a, inputs);
    long loaded = 0;
    for (; loaded < rows; ++loaded) {
        if (type == 0) {
            if (CtiRadek(p.f, p.row) < inputs + taResp) break;
            std::snprintf(p.label, sizeof p.label, "%lg", p.row[static_cast<size_t>(inputs)]);
        } else if (type == 1 && taResp == 1) {
            if (CtiRadekAlabel(p.f, p.row.data(), inputs, p.label) == -1) break;
        } else if (type == 1) {
            CtiRadek(p.f, p.row);
        } else {
            if (CtiRadekAlabel2(p.f, p.row.data(), inputs, p.label) == -1) break;
        }
        double* out = nn + loaded * (inputs + 1);
        if (learning) {
            const long j = LabelIndex(labList, p.label, labels);
            if (p.label[0] == '\0' || j >= labels) break;
            std::copy(p.row.begin(), p.row.begin() + inputs + 1, out);
            out[inputs] = static_cast<double>(j);
            ++count[j];
        } else {
            p.row[static_cast<size_t>(inputs)] =
                taResp != 0 ? static_cast<double>(LabelIndex(labList, p.label, labels)) : 0.0;
            std::copy(p.row.begin(), p.row.begin() + inputs + 1, out);
        }
        if (std::feof(p.f)) {
            ++loaded;
            break;
        }
    }
    rows = loaded;
}

using Rows = std::vector<std::vector<double>>;

// The bytes of an array: doubles compare bit for bit (NaN, -0).
template <class T>
std::string bytes(const std::vector<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Everything the scan of a learning file, its learning load, the scan of
// it as a test file and its test load leave behind.
struct Outcome {
    std::string out;
    long labels = 0;
    long rows = 0;
    long testRows = 0;
    long loaded = 0;
    long testLoaded = 0;
    std::string labList, a, nn, count, tst;
};

using CountFn = void (*)(const char*, long, long, long&, char*, long&, double*, long, long);
using ReadFn = void (*)(const char*, long, long, long&, const char*, long&, double*, double*, long*,
                        long);

Outcome passes(CountFn count, ReadFn read, const char* name, long type, long dim, long maxClasses,
               long taResp) {
    Outcome o;
    const auto width = static_cast<size_t>(dim + 1);
    // Guard places after every buffer; the row buffer's places after
    // Vstupu are never touched.
    std::vector<char> labList(static_cast<size_t>(maxClasses) * 20 + 40, '#');
    std::vector<double> a(width + 4);
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0.25 + static_cast<double>(i);
    testing::internal::CaptureStdout();
    o.rows = -5;
    count(name, type, dim, o.labels, labList.data(), o.rows, a.data(), maxClasses, 1);
    const long rows = o.rows > 0 ? o.rows : 0;
    std::vector<double> nn(width * static_cast<size_t>(rows) + 4, -3.0);
    std::vector<long> counts(static_cast<size_t>(maxClasses) + 4, 0);
    o.loaded = o.rows;
    read(name, type, dim, o.labels, labList.data(), o.loaded, a.data(), nn.data(), counts.data(), 1);
    o.nn = bytes(nn);
    o.count = bytes(counts);

    // The same file as a test file, with the class items asked for: the
    // scan keeps the class list, the load is asked for more rows than the
    // scan found.
    o.testRows = -5;
    count(name, type, dim, o.labels, labList.data(), o.testRows, a.data(), maxClasses, taResp);
    o.testLoaded = (o.testRows > 0 ? o.testRows : 0) + 3;
    std::vector<double> tst(width * static_cast<size_t>(o.testLoaded) + 4, -4.0);
    std::vector<long> testCount(1, 1);
    read(name, type, dim, o.labels, labList.data(), o.testLoaded, a.data(), tst.data(),
         testCount.data(), taResp);
    o.tst = bytes(tst);
    std::fflush(stdout);
    o.out = testing::internal::GetCapturedStdout();
    o.labList = bytes(labList);
    o.a = bytes(a);
    return o;
}

void expectSame(const Outcome& plain, const Outcome& memory) {
    EXPECT_EQ(plain.out, memory.out);
    EXPECT_EQ(plain.labels, memory.labels);
    EXPECT_EQ(plain.rows, memory.rows);
    EXPECT_EQ(plain.testRows, memory.testRows);
    EXPECT_EQ(plain.loaded, memory.loaded);
    EXPECT_EQ(plain.testLoaded, memory.testLoaded);
    EXPECT_TRUE(plain.labList == memory.labList) << "label list";
    EXPECT_TRUE(plain.a == memory.a) << "row buffer";
    EXPECT_TRUE(plain.nn == memory.nn) << "learning rows";
    EXPECT_TRUE(plain.count == memory.count) << "class counters";
    EXPECT_TRUE(plain.tst == memory.tst) << "test rows";
}

// Numbers in the spellings the scan takes whole.
const char* const kNumbers[] = {
    "1",     "-2.5",     "+3e2",     "0",      "-0",      "7",        "0.1",
    "2E-3",  ".5",       "5.",       "1e",     "1e+",     "0x1p3",    "0X1F",
    "0x1.8P-2",          "inf",      "-Infinity",         "NAN",      "1e400",
    "-1e-400",           "4.9e-324", "12345678901234567890123",       "9007199254740993",
    "-.0e0", "123456.789e-3",        "2.2250738585072011e-308", "3,25", "1,5e2"};
// Pieces the scan rejects, or that leave a rejected rest behind.
const char* const kBadPieces[] = {"0x", "-",      ".",   "infin", "abc",  "+",
                                  "e5", "nan(1)", "1,5", "--1",   "12abc"};
const char* const kSeparators[] = {" ", "\t", "  ", " \t ", " ", "\t", "\v", "\f", "\r ", ";"};
const char* const kLineEnds[] = {"\n", "\n", "\n", "\n", "\r\n", "\n\n", "\n \n\t", " "};
const char* const kLabels[] = {"sig", "7", "bkg", "1.5", "a_very_long_class_name_beyond_19",
                               "a_very_long_class_name_other", "c3", "-2", "x", "m", "n", "p"};
const char* const kIndices[] = {"0", "1", "2", "3", "5", "11", "0x2", "07", "+1", "-1", "-7"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <class T, size_t N>
const char* pick(std::mt19937_64& gen, const T (&list)[N]) {
    return list[gen() % N];
}

// A data file of about `size` bytes of the given type with `dim` inputs to
// a row. Type 0: lines of numbers, some short, some long, the class mark
// among a few values. Type 1: records split into lines at their ends or
// anywhere; a record now and then has a number too many or lacks its class
// string. Type 2: (index, value) pairs ended by a negative index and a
// class string, indices repeated now and then. Blank lines, NUL
// characters, a piece the scan rejects, and an end with or without a
// newline or a class string.
std::string dataFile(std::mt19937_64& gen, long type, long dim, size_t size, long classes) {
    std::string text;
    const bool anywhere = gen() % 3 == 0;
    const unsigned odd = gen() % 3 == 0 ? 40 : 0;
    const bool bad = gen() % 4 == 0;
    const size_t badAt = static_cast<size_t>(gen() % (size + 1));
    bool badDone = false;
    const auto separate = [&](bool recordEnd) {
        const bool lineEnd = anywhere ? gen() % static_cast<unsigned>(dim + 2) == 0 : recordEnd;
        text += lineEnd ? pick(gen, kLineEnds) : pick(gen, kSeparators);
    };
    const auto word = [&] {
        std::string w = kLabels[gen() % static_cast<size_t>(classes)];
        if (gen() % 200 == 0) w.insert(1, 1, '\0');
        return w;
    };
    while (text.size() < size) {
        if (bad && !badDone && text.size() >= badAt) {
            text += pick(gen, kBadPieces);
            text += " ";
            badDone = true;
        }
        if (type == 0) {
            long items = dim + 1;
            if (odd != 0 && gen() % odd == 0) items = static_cast<long>(gen() % static_cast<unsigned>(dim + 4));
            for (long i = 0; i < items; ++i) {
                text += i == dim ? std::to_string(gen() % static_cast<unsigned>(classes)) : pick(gen, kNumbers);
                if (i + 1 < items) text += pick(gen, kSeparators);
            }
            if (gen() % 200 == 0) text += std::string(1, '\0') + "9";
            text += pick(gen, kLineEnds);
        } else if (type == 1) {
            long numbers = dim;
            bool label = true;
            if (odd != 0 && gen() % odd == 0) {
                if (gen() % 2 == 0) ++numbers;
                else label = false;
            }
            for (long i = 0; i < numbers; ++i) {
                text += pick(gen, kNumbers);
                separate(!label && i + 1 == numbers);
            }
            if (label) {
                text += word();
                separate(true);
            }
        } else {
            for (long pairs = static_cast<long>(gen() % 4); pairs > 0; --pairs) {
                text += pick(gen, kIndices);
                text += " ";
                text += pick(gen, kNumbers);
                separate(false);
            }
            text += gen() % 2 == 0 ? "-1 -1 " : "-3 0.5\n";
            text += word();
            separate(true);
        }
    }
    switch (gen() % 4) {
    case 0: // no newline at the end
        while (!text.empty() && isSpace(text.back())) text.pop_back();
        break;
    case 1: // numbers without a class string at the end
        text += "1 2 3";
        break;
    case 2:
        text += "\n\n  \t";
        break;
    default:
        break;
    }
    return text;
}

} // namespace

TEST(DataFilePasses, FromMemoryAsThePlainPassesOverTheStream) {
    zelktest::TempDir dir;
    std::mt19937_64 gen(20261216);
    const int saved = std::fegetround();
    for (int file = 0; file < 240; ++file) {
        const long type = file % 3;
        const long dims[] = {0, 1, 2, 3, 10};
        const long dim = dims[gen() % 5];
        // Tiny files, files of one window (64 KB) and files of several.
        const unsigned sizeClass = gen() % 10;
        const auto size = static_cast<size_t>(sizeClass == 0   ? gen() % 40
                                              : sizeClass == 1 ? 70000 + gen() % 130000
                                                               : 300 + gen() % 30000);
        const long classes = 2 + static_cast<long>(gen() % 11);
        const long maxClasses = gen() % 4 == 0 ? 3 : 100;
        // Test files of type 1 are read with and without class items.
        const long taResp = type == 1 && gen() % 3 == 0 ? 0 : 1;
        std::fesetround(file % 7 == 3 ? FE_UPWARD : FE_TONEAREST);
        zelktest::writeFile("learn.txt", dataFile(gen, type, dim, size, classes));
        SCOPED_TRACE("file " + std::to_string(file) + ", type " + std::to_string(type) + ", dim " +
                     std::to_string(dim) + ", test TAResp " + std::to_string(taResp));
        const Outcome plain = passes(plainCountFile, plainReadFile, "learn.txt", type, dim, maxClasses, taResp);
        expectSame(plain, passes(CountFile, ReadFile, "learn.txt", type, dim, maxClasses, taResp));
        if (HasFailure()) break;
    }
    std::fesetround(saved);
}

TEST(DataFilePasses, TestLoadEndsWhereTheTextEnds) {
    // A test load asked for more rows than the file holds stops after the
    // row whose read met the end of the file: a last line, class string or
    // pair that runs to the end ends the load there, and no row of zeros
    // follows.
    struct Case {
        long type;
        const char* text;
    };
    const Case cases[] = {{0, "1 2\n3 4"}, {1, "1 A\n2 B"}, {2, "0 1 -1 -1 A\n0 2 -1 -1 B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zelktest::TempDir dir;
        zelktest::writeFile("test.txt", c.text);
        const char labList[40] = "A\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0B";
        long labels = 2;
        long rows = 5;
        std::vector<double> a(2, 0.0);
        std::vector<double> tst(10, -1.0);
        long count = 1; // the test mode
        ReadFile("test.txt", c.type, 1, labels, labList, rows, a.data(), tst.data(), &count, 1);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(tst[4], -1.0);
    }
}

TEST(DataFilePasses, RecordsAcrossTheEndOfAWindow) {
    // The passes read a file 64 KB at a time. A second record placed so
    // that each of its characters in turn stands at the end of the first
    // window (its numbers, the separators, the class string, the line end,
    // or the white space in front of it) must read as the plain passes read
    // it, in every file type: a record that crosses the window's end is read
    // again from its start, and nothing of the first try may stay behind (a
    // place after a number that fails, a class string that a sparse row
    // ending at a repeated index keeps).
    constexpr long kWindow = 65536;
    struct Case {
        long type;
        long dim;
        const char* first;  // the first record
        char pad;           // what fills the space up to the second one
        const char* second; // the record placed across the window's end
        long rows;          // rows the scan counts
    };
    const Case cases[] = {
        {0, 1, "1.5 0\n", '\n', "123456.789012 1\n", 2},
        {1, 1, "1.5 A\n", ' ', "123456.789012 Bclass\n", 2},
        {1, 3, "1 2 3 A\n", ' ', "45 abc 9 B\n", 1},
        {2, 1, "0 1.5 -1 -1 A\n", ' ', "0 123456.789012 -1 -1 Bclass\n", 2},
        {2, 1, "0 1.5 -1 -1 A\n", ' ', "0 123456.789012 0 7\n-1 -1 Bclass\n", 3},
    };
    zelktest::TempDir dir;
    for (const Case& c : cases) {
        const auto length = static_cast<long>(std::strlen(c.second));
        for (long shift = -1; shift <= length; ++shift) {
            SCOPED_TRACE(std::string(c.second) + ", shift " + std::to_string(shift));
            const long pad = kWindow - 1 - shift - static_cast<long>(std::strlen(c.first));
            zelktest::writeFile("learn.txt", c.first + std::string(static_cast<size_t>(pad), c.pad) + c.second);
            const Outcome plain = passes(plainCountFile, plainReadFile, "learn.txt", c.type, c.dim, 100, 1);
            const Outcome memory = passes(CountFile, ReadFile, "learn.txt", c.type, c.dim, 100, 1);
            expectSame(plain, memory);
            ASSERT_EQ(memory.rows, c.rows);
            if (HasFailure()) return;
        }
    }
}

TEST(DataFilePasses, RecordsLongerThanAWindow) {
    // A line of 150,000 items, a row of numbers and a class string of
    // 200,000 characters, and a sparse row of 20,000 pairs: each is one
    // record, read whole.
    zelktest::TempDir dir;
    std::string line;
    for (int i = 0; i < 150000; ++i) line += i % 2 ? "0.5;" : "2 ";
    std::string sparse;
    for (int i = 0; i < 20000; ++i) sparse += std::to_string(i % 3) + " " + std::to_string(i) + ".25 ";
    struct Case {
        long type;
        std::string text;
        long dim;
        std::vector<double> first; // the first row, with its class index
    };
    const Case cases[] = {
        {0, line + "\n7 0\n", 2, {2, 0.5, 0}},
        {1, "1 2 " + std::string(200000, 'k') + "\n7 8 x\n", 2, {1, 2, 0}},
        {2, sparse + "-1 -1 cl\n0 7 -1 -1 x\n", 3, {19998.25, 19999.25, 19997.25, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        zelktest::writeFile("learn.txt", c.text);
        const Outcome plain = passes(plainCountFile, plainReadFile, "learn.txt", c.type, c.dim, 100, 1);
        const Outcome memory = passes(CountFile, ReadFile, "learn.txt", c.type, c.dim, 100, 1);
        expectSame(plain, memory);
        ASSERT_EQ(memory.rows, 2);
        const auto* nn = reinterpret_cast<const double*>(memory.nn.data());
        EXPECT_EQ(std::vector<double>(nn, nn + c.dim + 1), c.first);
    }
}

TEST(DataFilePasses, APipeIsReadAsAFile) {
    // A named pipe gives its text in pieces of its own size and cannot be
    // read twice: the scan of a pipe counts what the scan of the same text
    // in a regular file counts.
    zelktest::TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i) + " " + std::to_string(i % 7) + (i % 3 != 0 ? " sig\n" : " bkg\n");
    }
    ASSERT_GT(text.size(), size_t{3 * 65536});
    zelktest::writeFile("learn.txt", text);
    const Outcome plain = passes(plainCountFile, plainReadFile, "learn.txt", 1, 2, 100, 1);
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    std::vector<char> labList(2000, '#');
    std::vector<double> a(3, 0.0);
    long labels = 0;
    long rows = 0;
    std::thread writer([&] { zelktest::writeFile("pipe", text); });
    CountFile("pipe", 1, 2, labels, labList.data(), rows, a.data(), 100, 1);
    writer.join();
    EXPECT_EQ(rows, plain.rows);
    EXPECT_EQ(rows, 20000);
    EXPECT_EQ(labels, plain.labels);
}
