// The check and the load of a data text in parts on several threads give
// what one thread gives: the check's problem (its line, message and hint)
// and shape, and the load's rows, class strings in order of first
// appearance, class indices and counters as CountFile and ReadFile give
// them for the same file. Parts as small as a line are asked for, so that
// every line end of these small texts can be a part's end.
#include "input/file_check.h"
#include "input/text_load.h"

#include "zelkFu.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using zelk::input::FileProblem;
using zelk::input::FileShape;

constexpr long kSlot = 20; // characters of a label slot
constexpr long kMaxClasses = 500;
const long kThreads[] = {1, 2, 3, 8};
const std::size_t kLeast[] = {0, 7, 40, 1000};

struct Loaded {
    long rows = 0;
    long labels = 0;
    std::vector<char> labList = std::vector<char>(kMaxClasses * kSlot, '\0');
    std::vector<long> classSizes = std::vector<long>(kMaxClasses, 0);
    std::vector<double> values;
};

// The file loaders: CountFile, then ReadFile, over the text written to a file.
Loaded plainLoad(const std::string& text, long type, long inputs, long classItems,
                 const Loaded* learning) {
    zelktest::writeFile("data.txt", text);
    Loaded out;
    if (learning != nullptr) {
        out.labels = learning->labels;
        out.labList = learning->labList;
    }
    std::vector<double> a(static_cast<size_t>(inputs + 2) + 64, 0.0);
    CountFile("data.txt", type, inputs, out.labels, out.labList.data(), out.rows, a.data(),
              kMaxClasses, classItems);
    out.values.assign(static_cast<size_t>((inputs + 1) * out.rows), 0.0);
    std::vector<long> counts(kMaxClasses, 0);
    long* count = learning != nullptr ? counts.data() : out.classSizes.data();
    if (learning != nullptr) counts[0] = 1; // a test file's load
    ReadFile("data.txt", type, inputs, out.labels, out.labList.data(), out.rows, a.data(),
             out.values.data(), count, classItems);
    return out;
}

Loaded textLoad(const std::string& text, long type, long inputs, long classItems,
                const Loaded* learning, long threads, std::size_t least) {
    Loaded out;
    if (learning != nullptr) {
        out.labels = learning->labels;
        out.labList = learning->labList;
    }
    out.rows = zelk::input::loadTextRows(
        text, {type, inputs, classItems, learning == nullptr}, out.labels, out.labList.data(),
        kMaxClasses,
        [&out](std::size_t n) {
            out.values.assign(n, 0.0);
            return out.values.data();
        },
        out.classSizes.data(), threads, least);
    return out;
}

void expectSame(const Loaded& plain, const Loaded& got, const std::string& where) {
    ASSERT_EQ(got.rows, plain.rows) << where;
    EXPECT_EQ(got.labels, plain.labels) << where;
    EXPECT_EQ(got.labList, plain.labList) << where;
    EXPECT_EQ(got.classSizes, plain.classSizes) << where;
    ASSERT_EQ(got.values.size(), plain.values.size()) << where;
    EXPECT_EQ(std::memcmp(got.values.data(), plain.values.data(), got.values.size() * sizeof(double)),
              0)
        << where;
}

void expectSameCheck(const std::string& text, long type, long inputs, long classItems,
                     const std::string& where) {
    FileShape one;
    const FileProblem first =
        zelk::input::checkDataFile("f", "learning file", text, type, inputs, classItems, one);
    for (const long threads : kThreads)
        for (const std::size_t least : kLeast) {
            FileShape shape;
            const FileProblem p = zelk::input::checkDataFile("f", "learning file", text, type,
                                                             inputs, classItems, shape, threads,
                                                             least);
            const std::string at = where + ", threads " + std::to_string(threads) + ", least " +
                                   std::to_string(least);
            EXPECT_EQ(p.status, first.status) << at;
            EXPECT_EQ(p.message, first.message) << at;
            EXPECT_EQ(p.hint, first.hint) << at;
            EXPECT_EQ(shape.rows, one.rows) << at;
            EXPECT_EQ(shape.classes, one.classes) << at;
            EXPECT_EQ(shape.numericWords, one.numericWords) << at;
        }
}

// A random file of the loaders' forms: class words or marks that turn up
// late, numbers in every form the readers take, CR LF or LF line ends, blank
// and white-space lines, a last line with or without its line end.
std::string randomText(std::mt19937& rng, long type, long inputs, bool classes, long rows) {
    const auto pick = [&rng](long n) { return static_cast<long>(rng() % static_cast<unsigned>(n)); };
    const char* numbers[] = {"0", "-1", "2.5", "+3.", "-.25", "1e3", "7E-2", "123456789012345678901",
                             "0.1", "1.000000000000000000001", "4,5", "-0", "0x1p3", "1e-310"};
    const char* words[] = {"A", "b", "class_c", "1", "2.0", "x9", "lastword"};
    const char* marks[] = {"1", "1.0", "1e0", "2", "-3", "0.5", "1,5", "7"};
    const std::string lineEnd = pick(3) == 0 ? "\r\n" : "\n";
    const char* separators = type == 0 ? " \t;" : " \t";
    std::string text;
    for (long r = 0; r < rows; ++r) {
        if (r > 0 && pick(10) == 0) text += pick(2) == 0 ? lineEnd : std::string(" \t") + lineEnd;
        if (r > 0 && pick(8) == 0) text += "  ";
        for (long i = 0; i < inputs; ++i) {
            std::string n = numbers[pick(sizeof numbers / sizeof *numbers)];
            if (type == 1 && n.find(',') != std::string::npos) n = "4.5";
            if (type == 0 && n.rfind("0x", 0) == 0) n = "8";
            text += n;
            text += separators[pick(static_cast<long>(std::strlen(separators)))];
        }
        if (classes) {
            // Later rows bring later classes.
            const long reach = 1 + r * 8 / std::max(rows, 1L);
            if (type == 1) text += words[pick(std::min<long>(reach, 7))];
            else text += marks[pick(std::min<long>(reach, 8))];
        }
        if (pick(6) == 0 && lineEnd == "\n") text += " "; // a blank before CR is an item
        if (r + 1 < rows || pick(2) == 0) text += lineEnd;
    }
    return text;
}

TEST(TextLoad, PartsReadTheRowsOfTheFileLoaders) {
    zelktest::TempDir dir;
    std::mt19937 rng(20261231);
    for (int round = 0; round < 40; ++round) {
        const long type = round % 2;
        const long inputs = 1 + round % 4;
        const long rows = 1 + static_cast<long>(rng() % 40);
        const std::string learn = randomText(rng, type, inputs, true, rows);
        const std::string where = "round " + std::to_string(round) + ": " + learn;
        expectSameCheck(learn, type, inputs, 1, where);
        FileShape shape;
        const FileProblem p =
            zelk::input::checkDataFile("f", "learning file", learn, type, inputs, 1, shape);
        ASSERT_FALSE(p) << p.message << "\n" << where;
        const Loaded plain = plainLoad(learn, type, inputs, 1, nullptr);
        ASSERT_EQ(plain.rows, shape.rows) << where;
        for (const long classItems : {0L, 1L}) {
            const std::string test = randomText(rng, type, inputs, classItems == 1, rows);
            const Loaded plainTest = plainLoad(test, type, inputs, classItems, &plain);
            for (const long threads : kThreads)
                for (const std::size_t least : kLeast) {
                    const std::string at = where + " threads " + std::to_string(threads) +
                                           " least " + std::to_string(least);
                    if (classItems == 0) expectSame(plain, textLoad(learn, type, inputs, 1, nullptr, threads, least), at);
                    expectSame(plainTest, textLoad(test, type, inputs, classItems, &plain, threads, least),
                               at + " test: " + test);
                }
        }
    }
}

// Rows of index pairs (type 2), which may go on over line ends: the check
// and the load in parts against one thread and the file loaders, sound
// texts and spoilt ones.
TEST(TextLoad, PairsInPartsAsOneThread) {
    zelktest::TempDir dir;
    // A row a line, or rows over line ends.
    const auto pairs = [](bool overLines) {
        std::string text;
        for (int r = 0; r < 30; ++r) {
            text += "0 " + std::to_string(r) + ".5 " + (overLines && r % 4 == 0 ? "\n" : "") + "2 -" +
                    std::to_string(r % 7) + " -1 -1 " +
                    (r < 25 ? "c" + std::to_string(r % 2) : "late" + std::to_string(r % 3));
            text += r % 5 == 0 ? "\r\n\n  " : "\n";
        }
        return text;
    };
    // A row a line: read in parts; rows over line ends: in parts where they
    // fall whole, else (-1) left to the file loaders.
    const std::string lineRows = pairs(false), rows = pairs(true);
    // A part's rows are foreseen from its first 64: short ones, then long
    // ones (foreseen too few), and the other way round (too many).
    std::string shortFirst, longFirst;
    for (int r = 0; r < 200; ++r) {
        const std::string shortRow = "1 " + std::to_string(r) + " -1 -1 s\n";
        const std::string longRow = "0 1.5 1 2.5 2 " + std::to_string(r) + " 3 4.5 -1 -1 long\n";
        shortFirst += r < 64 ? shortRow : longRow;
        longFirst += r < 64 ? longRow : shortRow;
    }
    const std::string sound[] = {lineRows, rows, rows + "1 1 -1 0 k", "3 1 -1 -1 A B\n0 2 -1 -1 AB\n",
                                 shortFirst, longFirst};
    const std::string spoilt[] = {rows + "1 x -1 -1 k\n" + rows, rows + "1 1 1 2 -1 -1 k\n",
                                  rows + "4 1 -1 -1 k\n" + rows, "0 1\n" + rows + "1 1",
                                  rows + "1 1 -1 -1"};
    for (const std::string& text : sound) {
        expectSameCheck(text, 2, 4, 1, "sound: " + text);
        const Loaded plain = plainLoad(text, 2, 4, 1, nullptr);
        const Loaded plainTest = plainLoad(lineRows, 2, 4, 1, &plain);
        for (const long threads : kThreads)
            for (const std::size_t least : kLeast) {
                const std::string at = "threads " + std::to_string(threads) + " least " +
                                       std::to_string(least) + ": " + text;
                const Loaded got = textLoad(text, 2, 4, 1, nullptr, threads, least);
                if (got.rows != -1 || text == lineRows) expectSame(plain, got, at);
                expectSame(plainTest, textLoad(lineRows, 2, 4, 1, &plain, threads, least), at);
            }
    }
    for (const std::string& text : spoilt) expectSameCheck(text, 2, 4, 1, "spoilt: " + text);
}

TEST(TextLoad, ClassesOfLaterPartsFollowInOrderOfFirstAppearance) {
    zelktest::TempDir dir;
    // Each part brings a class of its own and one of an earlier part; the
    // last class appears first in the last part.
    std::string text;
    for (int r = 0; r < 64; ++r)
        text += std::to_string(r) + " " + "c" + std::to_string(r / 8) + "\n" + std::to_string(r) +
                ".5 c" + std::to_string(r / 16) + "\n";
    const Loaded plain = plainLoad(text, 1, 1, 1, nullptr);
    ASSERT_EQ(plain.labels, 8);
    for (const long threads : kThreads)
        for (const std::size_t least : kLeast)
            expectSame(plain, textLoad(text, 1, 1, 1, nullptr, threads, least),
                       "threads " + std::to_string(threads));
}

TEST(TextLoad, RefusesWhatItDoesNotRead) {
    Loaded out;
    const auto room = [&out](std::size_t n) {
        out.values.assign(n, 0.0);
        return out.values.data();
    };
    long labels = 0;
    // Type 2 in parts of which one ends inside a row (rows of index pairs may
    // go on over line ends), a learning file without classes, and more
    // classes than slots.
    EXPECT_EQ(zelk::input::loadTextRows("0 1\n1 2 -1 -1 A\n", {2, 2, 1, true}, labels,
                                        out.labList.data(), kMaxClasses, room,
                                        out.classSizes.data(), 2, 0),
              -1);
    labels = 0;
    EXPECT_EQ(zelk::input::loadTextRows("1 2\n", {1, 2, 0, true}, labels, out.labList.data(),
                                        kMaxClasses, room, out.classSizes.data(), 2),
              -1);
    EXPECT_EQ(zelk::input::loadTextRows("1 A\n2 B\n3 C\n", {1, 1, 1, true}, labels,
                                        out.labList.data(), 2, room, out.classSizes.data(), 2, 0),
              -1);
}

TEST(FileCheck, PartsNameTheFirstProblemOfTheFile) {
    // Twelve sound lines; each case spoils some of them. With parts down
    // to a line, a spoilt line is at the start, in the middle or at the end
    // of a part, alone or after another part's problem.
    const auto lines = [](long type) {
        std::vector<std::string> l;
        for (int r = 0; r < 12; ++r)
            l.push_back(std::to_string(r) + " " + std::to_string(r) + ".25 " +
                        (type == 1 ? (r % 3 == 0 ? "A" : "B") : std::to_string(r % 3)));
        return l;
    };
    const char* spoilers[] = {"x", "1 2", "1 2 3 4", "1 \x01 1", "1e 2 A",
                              "1 2 abcdefghijklmnopqrstu"};
    for (const long type : {0L, 1L})
        for (const char* bad : spoilers)
            for (std::size_t at = 0; at < 12; ++at)
                for (const std::size_t second : {at, at + 3}) {
                    std::vector<std::string> l = lines(type);
                    l[at] = bad;
                    // A later line of another kind of fault: binary data
                    // anywhere comes first.
                    if (second != at && second < l.size()) l[second] = "1 2 3 4 5";
                    std::string text;
                    for (std::size_t i = 0; i < l.size(); ++i) text += l[i] + (i % 2 ? "\r\n" : "\n");
                    expectSameCheck(text, type, 2, 1,
                                    "type " + std::to_string(type) + " bad '" + bad + "' at " +
                                        std::to_string(at) + ", second " + std::to_string(second));
                }
    // A binary character late and a bad item early: the binary data is named.
    expectSameCheck("1 2 A\nx 2 A\n1 2 A\n1 2 A\n1 \x02 A\n", 1, 2, 1, "binary late");
    // Without a final line end, with blank lines between, a test file
    // without classes, white space only.
    expectSameCheck("1 2 A\n\n \n1 2 B\r\n\r\n3 4 A", 1, 2, 1, "blank lines");
    expectSameCheck("1 2\n3 4\n5 6\n7 8\n9 x", 1, 2, 0, "no classes");
    expectSameCheck("1 2\n3 4\n5 6\n7 8\n9 10", 0, 2, 0, "no marks");
    expectSameCheck(" \n\n \n", 0, 2, 1, "white space");
    expectSameCheck("\xEF\xBB\xBF" "1 2 A\n1 2 A\n1 2 A\n", 1, 2, 1, "byte-order mark");
}

} // namespace

namespace {

TEST(FileRead, ALargeFileReadInPartsIsTheFile) {
    zelktest::TempDir dir;
    std::mt19937 rng(5);
    std::string text(3 * 1000 * 1000 + 17, '\0');
    for (char& c : text) c = static_cast<char>('0' + rng() % 40);
    zelktest::writeFile("big.txt", text);
    for (const long threads : kThreads) {
        std::string got = "left over";
        EXPECT_FALSE(zelk::input::readWholeFile("big.txt", "cannot open", got, threads));
        EXPECT_TRUE(got == text) << "threads " << threads;
    }
}

} // namespace
