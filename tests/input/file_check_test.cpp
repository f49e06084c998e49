// The checking pass before a data file is loaded: every row the loader would
// stop at, or read other than the text says, is found and named.
#include "input/file_check.h"

#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

struct Case {
    const char* name;
    long fileType;
    long inputs;
    long classItems;
    std::string text;
    const char* message; // the start of the message after the file name; "" when usable
    const char* hint;    // a part of the hint, or ""
    long rows;
    long classes;
};

TEST(FileCheck, RowsTheLoaderReadsWholeAndRowsItWouldNot) {
    const Case cases[] = {
        // Usable files; blank lines and trailing white space are fine.
        {"type 0", 0, 2, 1, "1 2 1\n3 4 2\n\n5 6 1.0\n  \n", "", "", 3, 2},
        {"type 0, CR LF and semicolons", 0, 2, 1, "1;2;1\r\n3 4,5 2\r\n", "", "", 2, 2},
        {"type 0 test without classes", 0, 2, 0, "1 2\n3 4\n", "", "", 2, 0},
        {"type 1", 1, 2, 1, "1 2 A\n3 4 B  \n\n5 6 A", "", "", 3, 2},
        {"type 1 test without classes", 1, 2, 0, "1 2\n3 4\n", "", "", 2, 0},
        {"type 2", 2, 4, 1, "2 0.5 1 1 -1 -1 class1\n0 3\n-1 -1 class2\n", "", "", 2, 1},
        {"empty file", 0, 2, 1, "", "", "", 0, 0},
        // Items that are not numbers.
        {"binary", 0, 2, 1, std::string("1 2 1\n3 \0 2\n", 12), ", line 2: binary data", "", 0, 0},
        {"number and letters", 0, 2, 1, "1 2 1\n3 12abc 2\n", ", line 2: item 2 '12abc'", "", 0, 0},
        {"not finite", 1, 2, 1, "1 nan A\n", ", line 1: item 2 'nan'", "", 0, 0},
        {"class words in type 0", 0, 2, 1, "1 2 1\n3 4 setosa\n", ", line 2: item 3 'setosa'",
         "FileType=1", 0, 0},
        {"header line", 0, 2, 1, "x y class\n1 2 1\n", ", line 1: item 1 'x'", "header", 0, 0},
        {"comma-separated", 1, 2, 1, "1,2,A\n", ", line 1: 1 items", "FileType=csv", 0, 0},
        {"comma in a type 1 number", 1, 2, 1, "1 2,5 A\n", ", line 1: item 2 '2,5'", "", 0, 0},
        // Item counts the loader would not keep to.
        {"short row", 0, 2, 1, "1 2 1\n3 4\n5 6 1\n", ", line 2: 2 items where the rows", "", 0, 0},
        {"long row", 1, 2, 1, "1 2 A\n3 4 5 B\n", ", line 2: 4 items where the rows", "", 0, 0},
        {"blank and carriage return", 0, 1, 1, "1 1 \r\n", ", line 1: 3 items where the rows",
         "carriage return", 0, 0},
        {"empty first line", 0, 2, 1, "\n1 2 1\n", ", line 1: the learning file begins with an empty",
         "remove", 0, 0},
        {"blank first line", 1, 2, 1, "   \n1 2 A\n", ", line 1: the first line of the learning file holds no items",
         "", 0, 0},
        {"long class word", 1, 1, 1, "1 abcdefghijklmnopqrst\n", ", line 1: the class word", "", 0, 0},
        // Lines that look like the common line of numbers until one
        // character: each is checked item by item as any other line.
        {"letters after digits", 1, 2, 1, "1 2 A\n1 2x A\n", ", line 2: item 2 '2x'", "", 0, 0},
        {"exponent", 1, 2, 1, "1 2e3 A\n-.5 +1. B\n", "", "", 2, 2},
        {"sign alone", 1, 2, 1, "1 - A\n", ", line 1: item 2 '-'", "", 0, 0},
        {"point alone", 0, 2, 1, "1 . 1\n", ", line 1: item 2 '.'", "", 0, 0},
        {"second point", 0, 2, 1, "1 2.5.1 1\n", ", line 1: item 2 '2.5.1'", "", 0, 0},
        {"a word stuck to a number", 1, 2, 1, "1 2A\n", ", line 1: 2 items", "", 0, 0},
        {"a letter stuck to a type 0 mark", 0, 1, 1, "1 2\n3x\n", ", line 2: 1 items", "", 0, 0},
        {"sign after digits", 1, 2, 1, "1 2- A\n", ", line 1: item 2 '2-'", "", 0, 0},
        {"400 digits: infinite", 1, 2, 1, "1 " + std::string(400, '9') + " A\n",
         ", line 1: item 2 '9999", "", 0, 0},
        {"299 digits", 1, 2, 1, "1 " + std::string(299, '9') + " A\n", "", "", 1, 1},
        {"word after the class word", 1, 2, 1, "1 2 A\n3 4 A B\n", ", line 2: 4 items", "", 0, 0},
        {"class word missing", 1, 2, 1, "1 2 A\n3 A\n", ", line 2: 2 items", "", 0, 0},
        {"every white space separates type 1", 1, 2, 1, "1\v2\fA\r\n3\t4 A\n", "", "", 2, 1},
        {"vertical tab inside a type 0 item", 0, 2, 1, "1\v2 1\n", ", line 1: 2 items", "", 0, 0},
        {"carriage return after a type 0 mark", 0, 2, 1, "1;-2;1\r\n3 4 2\r\n", "", "", 2, 2},
        {"type 0 marks written alike", 0, 1, 1, "1 1\n2 1.0\n3 1e0\n4 2\n", "", "", 4, 2},
        // Pairs of type 2.
        {"index beyond DIM", 2, 4, 1, "4 1 -1 -1 A\n", ", line 1: the index 4 is beyond", "", 0, 0},
        {"repeated index", 2, 4, 1, "1 1 1 2 -1 -1 A\n", ", line 1: the index 1 is repeated", "", 0, 0},
        {"unended row", 2, 4, 1, "1 1 -1 -1 A\n2 1\n", ": the last row of the learning file ends without", "", 0, 0},
        {"no class word", 2, 4, 1, "1 1 -1 -1", ": the last row of the learning file has no class", "", 0, 0},
        {"index not a number", 2, 4, 1, "1 1 -1 -1 A\nx 1\n", ", line 2: 'x' of the learning file", "", 0, 0},
        // Indices are read as "%li" reads them: with a leading 0 in octal,
        // with 0x in hexadecimal; the reader would stop inside "-08".
        {"octal index", 2, 9, 1, "010 1 0x3 2 -01 -1 A\n", "", "", 1, 1},
        {"octal index beyond DIM", 2, 8, 1, "010 1 -1 -1 A\n", ", line 1: the index 010 is beyond", "", 0, 0},
        {"index not octal", 2, 4, 1, "1 1 -08 -1 A\n", ", line 1: '-08' of the learning file",
         "octal", 0, 0},
        // The common row is checked in one walk; each case below leaves it
        // somewhere after plain rows, and the row is then checked item by
        // item from its start, on the line where it starts.
        {"signs, index 0, any negative index ends", 2, 4, 1,
         "0 1\n-1 -1 A\n+0 +.5 +3 -2. -7 0 B\n-0 1 -1 -1 A\n", "", "", 3, 2},
        {"18 and 19 digits, leading zeros", 2, 4, 1,
         "0 1 -1 -1 A\n-100000000000000000 1 B\n-1000000000000000000 1 C\n"
         "0000000000000000003 1 -1 -1 D\n00 1 -1 -1 E\n",
         "", "", 5, 5},
        {"19 digits beyond DIM", 2, 4, 1, "0 1 -1 -1 A\n\n1000000000000000000 1 -1 -1 A\n",
         ", line 3: the index 1000000000000000000 is beyond the dimension DIM=4", "", 0, 0},
        {"index out of range", 2, 4, 1, "0 1 -1 -1 A\n1 1 99999999999999999999 1 -1 -1 A\n",
         ", line 2: '99999999999999999999' of the learning file is not a whole", "", 0, 0},
        {"leading zero beyond DIM", 2, 4, 1, "0 1 -1 -1 A\n0 1\n1 1 09 1 -1 -1 A\n",
         ", line 3: '09' of the learning file", "octal", 0, 0},
        {"index beyond DIM over lines", 2, 4, 1, "0 1 -1 -1 A\n0 1\n\n3 1 4 1 -1 -1 A\n",
         ", line 4: the index 4 is beyond the dimension DIM=4", "", 0, 0},
        {"index 0 repeated", 2, 4, 1, "0 1 -1 -1 A\n1 1 0 1\n0 2 -1 -1 A\n",
         ", line 3: the index 0 is repeated at once", "", 0, 0},
        {"values the walk leaves", 2, 4, 1, "0 1e3 1 -.5 -1 -1 A\n0 1,5 -1 -1 A\n",
         ", line 2: the index 0 of the learning file has no number as its value", "", 0, 0},
        {"index stuck to a word", 2, 4, 1, "0 1 -1 -1 A\n1x 1 -1 -1 A\n",
         ", line 2: '1x' of the learning file", "", 0, 0},
        {"index at the end", 2, 4, 1, "0 1 -1 -1 A\n0 1\n 2",
         ", line 3: the index 2 of the learning file has no number as its value", "", 0, 0},
        {"closing value at the end", 2, 4, 1, "0 1 -1 -1 A\n0 1 -1 -1",
         ": the last row of the learning file has no class word", "", 0, 0},
        {"value at the end", 2, 4, 1, "0 1 -1 -1 A\n0 1 2 3\n",
         ": the last row of the learning file ends without", "", 0, 0},
        // Class strings are the words' first two characters, in a set.
        {"class strings", 2, 4, 1,
         "0 1 -1 -1 abc\n0 1 -1 -1 abd\n0 1 -1 -1 a\n0 1 -1 -1 abe\n0 1 -1 -1 a\n", "", "", 5, 2},
    };
    for (const Case& c : cases) {
        zelk::input::FileShape shape;
        const zelk::input::FileProblem p = zelk::input::checkDataFile(
            "f.txt", "learning file", c.text, c.fileType, c.inputs, c.classItems, shape);
        if (*c.message == '\0') {
            EXPECT_FALSE(p) << c.name << ": " << p.message;
            EXPECT_EQ(shape.rows, c.rows) << c.name;
            EXPECT_EQ(shape.classes, c.classes) << c.name;
            continue;
        }
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p.status, 3) << c.name;
        EXPECT_EQ(p.message.rfind(std::string("f.txt") + c.message, 0), 0u) << c.name << ": " << p.message;
        EXPECT_NE(p.hint.find(c.hint), std::string::npos) << c.name << ": " << p.hint;
    }
}

// Every byte value, alone in an item of the second line, at every place of
// an eight-byte word (the check reads eight characters at a time): the
// control characters other than white space (tab, line feed, vertical tab,
// form feed, carriage return) and DEL are binary data, named with their line;
// no other byte is, whatever else the check says of the item.
// The one walk over a row of index pairs against the plain check item by
// item: random texts of rows whose items are mostly of the common form and
// now and then of a form the walk leaves (signs, leading zeros, 18 to 20
// digits, octal and hexadecimal, exponents, letters, indices at or beyond
// DIM, repeated indices, rows cut short, several lines a row).
TEST(FileCheck, PairRowsInOneWalkAsItemByItem) {
    std::mt19937 rng(20261231);
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* indices[] = {"0", "1", "2", "3", "+2", "-0", "+0", "00", "03", "010", "09", "0x2", "-01",
                             "4", "5", "999999999999999999", "1000000000000000000",
                             "99999999999999999999", "1x", "x", "-", "+", "--1", "1.0"};
    const char* values[] = {"1", "-2.5", "+.5", "3.", "0", "1e3", "1,5", "nan", "inf", "0x1p2",
                            "1e", "2x", ".", "-", "12345678901234567890123", "7E-2"};
    const char* words[] = {"A", "Ab", "Ac", "b", "-1", "1.5", "ABCDEFGHIJKLMNOPQRSTU"};
    const char* spaces[] = {" ", "  ", "\t", "\n", " \r\n", "\n\n ", "\v", "\f"};
    for (int round = 0; round < 3000; ++round) {
        const long dims[] = {1, 2, 4, 12};
        const long dim = dims[pick(std::size(dims))];
        const bool spoil = pick(3) == 0;
        std::string text = pick(4) == 0 ? "\n " : "";
        const long rows = 1 + static_cast<long>(pick(6));
        for (long r = 0; r < rows; ++r) {
            const std::size_t pairs = pick(static_cast<std::size_t>(dim) + 1);
            for (std::size_t k = 0; k < pairs; ++k) {
                const bool odd = spoil && pick(6) == 0;
                text += odd ? indices[pick(std::size(indices))] : std::to_string(k);
                text += spaces[pick(2) == 0 ? pick(std::size(spaces)) : 0];
                text += odd || pick(8) == 0 ? values[pick(std::size(values))] : values[pick(5)];
                text += spaces[pick(2) == 0 ? pick(std::size(spaces)) : 0];
            }
            if (spoil && r + 1 == rows && pick(3) == 0) break; // cut short
            text += pick(4) == 0 ? "-7 " : "-1 ";
            text += values[pick(spoil ? std::size(values) : 5)];
            if (spoil && r + 1 == rows && pick(3) == 0) break; // no class word
            text += spaces[pick(std::size(spaces))];
            text += words[pick(std::size(words))];
            text += spaces[pick(std::size(spaces))];
        }
        zelk::input::FileShape walked, plain;
        const zelk::input::FileProblem a =
            zelk::input::checkPairLines("f", "learning file", text, dim, walked, true);
        const zelk::input::FileProblem b =
            zelk::input::checkPairLines("f", "learning file", text, dim, plain, false);
        const std::string at = "round " + std::to_string(round) + ", DIM " + std::to_string(dim) +
                               ": " + text;
        ASSERT_EQ(a.status, b.status) << at;
        EXPECT_EQ(a.message, b.message) << at;
        EXPECT_EQ(a.hint, b.hint) << at;
        EXPECT_EQ(walked.rows, plain.rows) << at;
        EXPECT_EQ(walked.classes, plain.classes) << at;
    }
}

TEST(FileCheck, BinaryDataIsEveryControlCharacterButWhiteSpace) {
    for (int code = 0; code < 256; ++code) {
        for (std::size_t pad = 0; pad < 8; ++pad) {
            std::string text = "1 2 1\n3 " + std::string(pad, ' ') + "x 2\n4 5 1\n";
            text[8 + pad] = static_cast<char>(code);
            const bool binary = code < 9 || (code >= 14 && code < 32) || code == 127;
            zelk::input::FileShape shape;
            const zelk::input::FileProblem p =
                zelk::input::checkDataFile("f.txt", "learning file", text, 0, 2, 1, shape);
            const bool named = p.message.rfind("f.txt, line 2: binary data (a character of code " +
                                                   std::to_string(code) + ")",
                                               0) == 0;
            EXPECT_EQ(named, binary) << code << " at " << pad << ": " << p.message;
            EXPECT_EQ(p.message.find("binary") != std::string::npos, binary) << code;
        }
    }
}

TEST(FileCheck, OnlyRegularFilesAreRead) {
    zelktest::TempDir dir;
    std::filesystem::create_directory("d");
    zelktest::writeFile("f", "1 2 1\n");
    std::string text;
    EXPECT_FALSE(zelk::input::readWholeFile("f", "cannot open f", text));
    EXPECT_EQ(text, "1 2 1\n");
    const std::pair<const char*, const char*> bad[] = {
        {"d", "d is a directory"}, {"/dev/null", "/dev/null is not a regular file"},
        {"none", "cannot open none (No such file or directory)"}};
    for (const auto& [name, message] : bad) {
        const zelk::input::FileProblem p = zelk::input::readWholeFile(name, std::string("cannot open ") + name, text);
        EXPECT_EQ(p.status, 1) << name;
        EXPECT_EQ(p.message.rfind(message, 0), 0u) << p.message;
    }
}

} // namespace

// The weights file: the first `rows` lines (blank lines passed over, as the
// line reader passes them) must hold a number as the item read; the lines
// are counted to the end for the hint.
TEST(FileCheck, WeightsFileLinesAsTheLineReaderReadsThem) {
    struct WeightsCase {
        const char* name;
        const char* text;
        long rows;
        long column;
        const char* message; // the start of the message; "" when usable
        const char* hint;    // the hint, or "" for none
    };
    const WeightsCase cases[] = {
        {"one line a row", "1\n2\n", 2, 1, "", ""},
        {"blank lines between", "1\n\n  \n2\n", 2, 1, "", ""},
        {"a word in a read line", "1\nheavy\n", 2, 1, "w.txt, line 2: item 1 'heavy'", ""},
        {"its line counted over blank lines", "1\n\n\nx\n", 2, 1, "w.txt, line 4: item 1 'x'", ""},
        {"the item read is the one named", "1 x\n2 3\n", 2, 2, "w.txt, line 1: item 2 'x'", ""},
        {"another item may be a word", "1 x\n2 3\n", 2, 1, "", ""},
        {"lines past the rows are only counted", "1\n2\nheavy\n", 2, 1, "",
         "the weights file w.txt has 3 lines for 2 learning rows"},
        {"too few lines", "1\n", 2, 1, "", "the weights file w.txt has 1 lines for 2 learning rows"},
    };
    for (const WeightsCase& c : cases) {
        const zelk::input::FileProblem p = zelk::input::checkWeightsFile("w.txt", c.text, c.rows, c.column);
        EXPECT_EQ(p.message.rfind(c.message, 0), 0u) << c.name << ": " << p.message;
        if (*c.message == '\0') {
            EXPECT_TRUE(p.message.empty()) << c.name << ": " << p.message;
            EXPECT_EQ(p.hint.rfind(c.hint, 0), 0u) << c.name << ": " << p.hint;
            if (*c.hint == '\0') {
                EXPECT_TRUE(p.hint.empty()) << c.name << ": " << p.hint;
            }
        }
    }
}
