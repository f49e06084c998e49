// The line and record readers: the documented examples, a comparison with
// the same readers written plainly with the scanf family over random inputs
// (values, class strings and the place where each call leaves the stream),
// and inputs whose lines, tokens and words are far longer than any fixed
// buffer.
#include "zelkFu.h"

#include "bits.h"
#include "streams.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A text written to a file in a private directory, open for reading.
class TextFile {
public:
    explicit TextFile(const std::string& text) {
        zelktest::writeFile("input.txt", text);
        // A failed open leaves `f` null, which the destructor checks for before closing.
        f = std::fopen("input.txt", "rt");
    }
    ~TextFile() {
        if (f) std::fclose(f);
    }
    // The object owns its stream, so a copy would close the same FILE a second time.
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    FILE* f = nullptr;

private:
    // Built before the constructor's body writes the file, and destroyed after the destructor's
    // body has closed it, so the directory outlasts the open stream.
    zelktest::TempDir dir_;
};

using MemStream = zelktest::MemoryStream; // a text in memory, for the many random inputs
using zelktest::allBits;
using zelktest::bitsOf;

// The readers as plain scanf code, for inputs whose lines, tokens and words
// fit the fixed buffers.
long scanfCtiRadek(FILE* gg, double* a) {
    static char st[50000];
    // A scanset needs at least one character, so an empty line converts nothing, leaves its
    // newline in the stream and gives -1, and so does the end of the input. After a match, the
    // "\n" of the format skips white space of any kind: the line's end, blank lines after it and
    // the leading blanks of the next line with items.
    if (std::fscanf(gg, "%49000[^\n]\n", st) != 1) return -1;
    // Tokens are closed only by a separator, so the added blanks close the one that stands at the
    // end of the line. The 49000 limit above leaves room for them in `st`.
    std::strcat(st, "   ");
    long count = 0;
    // Holds one token of at most 49 characters and its terminator.
    char strr[50] = "";
    size_t used = 0;
    for (size_t i = 0; st[i] != '\0'; ++i) {
        char c = st[i];
        if (c == '\t' || c == ' ' || c == ';') {
            if (used == 0) continue;
            // The result is not looked at: a token that is no number leaves a[count] as the caller
            // had it, yet still takes a place in the count. Of "12abc" the leading 12 is stored.
            std::sscanf(strr, "%lg", &a[count]);
            ++count;
            used = 0;
            strr[0] = '\0';
        } else {
            // Every comma becomes a point, so "2,5" reads as 2.5, while "1,000.5" turns into
            // "1.000.5" and reads as 1.
            if (c == ',') c = '.';
            strr[used++] = c;
            strr[used] = '\0';
        }
    }
    return count;
}

long scanfAlabel(FILE* gg, double* a, long dim, char* label) {
    for (long i = 0; i < dim; ++i) {
        a[i] = 0.0;
        // Only 0, an item that is no number, stops the row; EOF is negative and passes. At the end
        // of the input the row is therefore filled with the zeros set beforehand and the call
        // still gives 0. On a stop, the places after a[i] keep their old values.
        if (std::fscanf(gg, "%lg", &a[i]) == 0) return -1;
    }
    label[0] = '\0';
    // `label` must hold 256 characters here. The line above empties it, so a missing class string
    // reads as "".
    if (std::fscanf(gg, "%255s", label) < 0) label[0] = '\0';
    return 0;
}

long scanfAlabel2(FILE* gg, double* a, long dim, char* label) {
    for (long i = 0; i < dim; ++i) a[i] = 0.0;
    long indexold = -1;
    // Declared outside the loop on purpose: when the input ends in mid-row, the failed read leaves
    // the last index in place, it equals `indexold`, and the row ends with `label` untouched. For
    // "1 2" the first pass stores a[1] = 2 and the second returns 0 that way.
    long index = 0;
    for (bool first = true;; first = false) {
        double x = 0.0;
        // A result of 1 means an index without a number after it; the pair then counts with x = 0.
        // "%li" also takes octal and hexadecimal, so "010" is index 8.
        const int r = std::fscanf(gg, "%li%lg", &index, &x);
        if (r == 0) return -1;
        // The end of the input before the first pair is told apart from an end in mid-row: only
        // here is the class string emptied.
        if (r == EOF && first) {
            label[0] = '\0';
            return 0;
        }
        if (index < 0) {
            label[0] = '\0';
            if (std::fscanf(gg, "%255s", label) < 0) label[0] = '\0';
            // Cuts the class string to two characters, or leaves it if shorter: "class1" becomes
            // "cl".
            label[2 < std::strlen(label) ? 2 : std::strlen(label)] = '\0';
            return 0;
        }
        // Tested before the store, so the first value of a repeated index stays. Only the index
        // directly before counts: 5, 6, 5 does not end the row.
        if (index == indexold) return 0;
        // An index of `dim` or more is dropped with its value but is still remembered as the last
        // one.
        if (index < dim) a[index] = x;
        indexold = index;
    }
}

template <class T>
const T& pick(std::mt19937& gen, const std::vector<T>& from) {
    // Both bounds of the distribution are inclusive, hence size() - 1; `from` must not be empty.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(gen)];
}

std::string randomText(std::mt19937& gen, const std::vector<std::string>& items,
                       const std::vector<std::string>& gaps, size_t maxItems) {
    std::string t;
    const size_t n = std::uniform_int_distribution<size_t>(0, maxItems)(gen);
    // A gap follows each item, so two items do not run together. With n = 0 the text is empty,
    // which the readers must handle too.
    for (size_t i = 0; i < n; ++i) t += pick(gen, items) + pick(gen, gaps);
    return t;
}

} // namespace

TEST(CtiRadek, DocumentedLines) {
    TextFile in("1.5;2,5  abc\t7\n"
                "1,000.5 12abc\n"
                "1 2 \r\n"
                "\n\n  \t\n"
                "3 4\r\n"
                " ;\t; \n"
                "9");
    double a[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(CtiRadek(in.f, a), 4);
    EXPECT_EQ(a[0], 1.5);
    EXPECT_EQ(a[1], 2.5);
    EXPECT_EQ(a[2], -1.0); // «abc» is no number: the place keeps its value
    EXPECT_EQ(a[3], 7.0);
    ASSERT_EQ(CtiRadek(in.f, a), 2);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 12.0);
    a[2] = -5.0;
    ASSERT_EQ(CtiRadek(in.f, a), 3); // the carriage return after a blank is a token
    EXPECT_EQ(a[2], -5.0);
    ASSERT_EQ(CtiRadek(in.f, a), 2); // blank lines are skipped; CR after a digit adds nothing
    EXPECT_EQ(a[1], 4.0);
    ASSERT_EQ(CtiRadek(in.f, a), 0); // a line of separators only
    ASSERT_EQ(CtiRadek(in.f, a), 1);
    EXPECT_EQ(a[0], 9.0);
    EXPECT_NE(std::feof(in.f), 0);
    EXPECT_EQ(CtiRadek(in.f, a), -1);
}

// The newline is not consumed by the failed call, so a second call meets the same empty line and
// gives the same -1.
TEST(CtiRadek, EmptyFirstLineStopsEveryCall) {
    TextFile in("\n1 2\n");
    double a[2] = {5, 6};
    EXPECT_EQ(CtiRadek(in.f, a), -1);
    EXPECT_EQ(CtiRadek(in.f, a), -1);
    EXPECT_EQ(a[0], 5.0);
    EXPECT_EQ(std::fgetc(in.f), '\n'); // the newline stays in the stream
}

// The white space skipped after a line runs on to the end of the input, so both texts, with and
// without a newline, leave the end-of-file flag set after one call.
TEST(CtiRadek, LineOfSeparatorsHasNoItemsAndLastLineEndsTheInput) {
    for (const char* text : {" ; \t\n", " ; \t"}) {
        TextFile in(text);
        double a[1] = {0};
        EXPECT_EQ(CtiRadek(in.f, a), 0);
        EXPECT_NE(std::feof(in.f), 0);
    }
}

TEST(CtiRadek, SameAsTheScanfFormOnRandomFiles) {
    std::mt19937 gen(7);
    const std::vector<std::string> items = {"1",    "-2.5",  "3,25",  "1e3",  "abc",  "12abc",
                                            "0x1A", "nan",   "-inf",  "\r",   "1,0.5", "-",
                                            ".",    "0x",    "1e",    "7\r",  "\v8",   "infin",
                                            "+.5",  "1,5e2", "00012", "-0",   "é",    "4\f"};
    const std::vector<std::string> gaps = {" ", "\t", ";", "  ", " ;\t", "\n", "\r\n", "\n\n",
                                           "\n \t\n  ", ";\n", " \n"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = randomText(gen, items, gaps, 14);
        // Covers the empty first line, which the random items and gaps would seldom put at the
        // front.
        if (round % 7 == 0) text = "\n" + text;
        MemStream ours(text), theirs(text), grown(text);
        SCOPED_TRACE("input \"" + text + "\"");
        for (int call = 0; call < 40; ++call) {
            double a[64], b[64];
            // Each place gets its own mark, so a value stored in the wrong place, or a place
            // overwritten that should have been kept, shows in the comparison of bits.
            for (int i = 0; i < 64; ++i) a[i] = b[i] = -9.0 - i;
            std::vector<double> row{-9.0, -10.0, -11.0};
            const long want = scanfCtiRadek(theirs.f, b);
            ASSERT_EQ(CtiRadek(ours.f, a), want);
            ASSERT_EQ(CtiRadek(grown.f, row), want);
            ASSERT_EQ(allBits(a, 64), allBits(b, 64));
            for (long i = 0; i < want; ++i) {
                // Places 0 to 2 exist before the call and must match exactly. From place 3 on the
                // vector has grown, and a token that is no number leaves 0 there while `b` keeps
                // its mark; so a 0 is not compared. A -0 has other bits and is.
                if (i < 3 || bitsOf(row[static_cast<size_t>(i)]) != bitsOf(0.0)) {
                    ASSERT_EQ(bitsOf(row[static_cast<size_t>(i)]), bitsOf(b[i]));
                }
            }
            // The next call starts where this one stopped, so equal values are not enough: the
            // stream positions must agree as well.
            ASSERT_EQ(std::ftell(ours.f), std::ftell(theirs.f));
            ASSERT_EQ(std::feof(ours.f) != 0, std::feof(theirs.f) != 0);
            if (want == -1) break;
        }
    }
}

TEST(CtiRadek, VectorFormGrowsToTheLine) {
    TextFile in("1 2 3 4 5 x\n6\n");
    std::vector<double> row(2, -1.0);
    EXPECT_EQ(CtiRadek(in.f, row), 6);
    EXPECT_EQ(row, (std::vector<double>{1, 2, 3, 4, 5, 0})); // a new place of «x» is 0
    EXPECT_EQ(CtiRadek(in.f, row), 1);
    EXPECT_EQ(row, (std::vector<double>{6, 2, 3, 4, 5, 0})); // never shrinks
}

TEST(CtiRadek, LinesAndTokensOfAnyLength) {
    // 300,000 items on one line, a token of 5,000 digits, and a token of
    // 2,000 characters that begins with a number.
    std::string line;
    for (int i = 0; i < 300000; ++i) line += (i % 2 ? "1.5;" : "2 ");
    const std::string digits(5000, '1');
    const std::string tail = "3" + std::string(1999, 'z');
    TextFile in(line + "\n" + digits + " " + tail + "\n");
    std::vector<double> row;
    ASSERT_EQ(CtiRadek(in.f, row), 300000);
    ASSERT_EQ(row.size(), 300000u);
    EXPECT_EQ(row[299999], 1.5);
    double a[2] = {0, 0};
    ASSERT_EQ(CtiRadek(in.f, a), 2);
    // 5,000 digits are beyond the range of a double, so the value overflows to infinity; a token
    // cut short at some fixed length could give a finite number instead.
    EXPECT_TRUE(std::isinf(a[0]));
    EXPECT_EQ(a[1], 3.0);
}

TEST(CtiRadekAlabel, RowsByCountsNotLines) {
    // The second row takes 5 from the first line and 6 from the next, since line ends count as
    // plain white space.
    TextFile in("3 4 A 5\n6 B");
    double a[2];
    char label[20] = "x";
    ASSERT_EQ(CtiRadekAlabel(in.f, a, 2, label), 0);
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(a[1], 4.0);
    EXPECT_STREQ(label, "A");
    ASSERT_EQ(CtiRadekAlabel(in.f, a, 2, label), 0);
    EXPECT_EQ(a[1], 6.0);
    EXPECT_STREQ(label, "B");
    ASSERT_EQ(CtiRadekAlabel(in.f, a, 2, label), 0); // the end: zeros and no class
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_STREQ(label, "");
}

TEST(CtiRadekAlabel, NoNumberStopsTheRow) {
    TextFile in("1;2 A");
    double a[3] = {9, 9, 9};
    char label[20] = "x";
    EXPECT_EQ(CtiRadekAlabel(in.f, a, 3, label), -1);
    // The row stops at ';': a[1] was set to 0 before its failed read, and a[2] was not reached.
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 9.0);
    EXPECT_EQ(std::fgetc(in.f), ';');
}

TEST(CtiRadekAlabel, LongClassStringIsCutAndConsumedWhole) {
    const std::string word(5000, 'w');
    TextFile in("1 " + word + "\n2 B\n");
    double a[1];
    char label[20];
    ASSERT_EQ(CtiRadekAlabel(in.f, a, 1, label), 0);
    EXPECT_EQ(std::string(label), std::string(19, 'w'));
    // Were the rest of the long word left in the stream, this call would meet a 'w' in place of a
    // number and give -1.
    ASSERT_EQ(CtiRadekAlabel(in.f, a, 1, label), 0);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_STREQ(label, "B");
}

TEST(CtiRadekAlabel2, DocumentedRows) {
    {
        // Index 7 lies beyond the four places and is passed over; the negative index ends the row
        // and the class string follows it.
        TextFile in("2 0.5 7 1 -1 -1 class1");
        double a[4] = {9, 9, 9, 9};
        char label[20] = "";
        ASSERT_EQ(CtiRadekAlabel2(in.f, a, 4, label), 0);
        EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{0, 0, 0.5, 0}));
        EXPECT_STREQ(label, "cl");
    }
    {
        TextFile in("5 0.3 5 0.7 -1 -1 A");
        double a[6];
        char label[20] = "old";
        ASSERT_EQ(CtiRadekAlabel2(in.f, a, 6, label), 0);
        EXPECT_EQ(a[5], 0.3);
        EXPECT_STREQ(label, "old"); // an index repeated at once ends the row
        // The repeated pair "5 0.7" was consumed by the call before, so this one begins at "-1 -1"
        // and gives a row of zeros with its class string.
        ASSERT_EQ(CtiRadekAlabel2(in.f, a, 6, label), 0);
        EXPECT_EQ(a[5], 0.0);
        EXPECT_STREQ(label, "A");
        ASSERT_EQ(CtiRadekAlabel2(in.f, a, 6, label), 0); // the end of the input
        EXPECT_STREQ(label, "");
    }
    {
        TextFile in("1 2 x 3");
        double a[2];
        char label[20] = "";
        EXPECT_EQ(CtiRadekAlabel2(in.f, a, 2, label), -1);
        EXPECT_EQ(a[1], 2.0);
    }
}

TEST(CtiRadekAlabel, BothRecordReadersSameAsTheScanfFormOnRandomInputs) {
    std::mt19937 gen(11);
    const std::vector<std::string> numbers = {"1", "-2.5", "0", "3e2", "7", "0x10", "010",
                                              "5", "-1", "2", "4", "1e", "abc", "Cl", "-",
                                              "class1", "0.25", "-0", "+3", "6"};
    const std::vector<std::string> gaps = {" ", "\n", "\t", "\r\n", "  \n\n "};
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(gen, numbers, gaps, 16);
        SCOPED_TRACE("input \"" + text + "\"");
        for (int sparse = 0; sparse < 2; ++sparse) {
            MemStream ours(text), theirs(text);
            const long dim = 1 + round % 5;
            for (int call = 0; call < 20; ++call) {
                double a[8], b[8];
                for (int i = 0; i < 8; ++i) a[i] = b[i] = -9.0 - i;
                // "prev" shows whether a call wrote the class string at all; a sparse row ended by
                // a repeated index must leave it.
                char la[256] = "prev", lb[256] = "prev";
                const long want = sparse ? scanfAlabel2(theirs.f, b, dim, lb)
                                         : scanfAlabel(theirs.f, b, dim, lb);
                const long got = sparse ? CtiRadekAlabel2(ours.f, a, dim, la)
                                        : CtiRadekAlabel(ours.f, a, dim, la);
                ASSERT_EQ(got, want);
                ASSERT_EQ(allBits(a, 8), allBits(b, 8));
                ASSERT_STREQ(la, lb);
                ASSERT_EQ(std::ftell(ours.f), std::ftell(theirs.f));
                // A stop at an item that is no number would repeat on later calls, and so would an
                // empty row at the end of the input.
                if (want == -1 || (std::feof(theirs.f) && lb[0] == '\0')) break;
            }
        }
    }
}

TEST(CtiRadekAlabel, BothRecordReadersSameAsTheScanfFormOnFilesLongerThanTheirBuffer) {
    // Rows of numbers of random length in a file of several stdio buffers,
    // so that numbers and class strings stand across the buffer's end.
    zelktest::TempDir dir;
    std::mt19937 gen(13);
    std::vector<std::string> numbers = {"-2.5", "0", "3e2", "0x10", "010", "1e", "abc", "-",
                                        "class1", "nan", "-inf", "0.25", "-0", "+3"};
    // Digit strings of 1 to 60 characters shift where the items fall against the buffer's end, in
    // plain, fractional and exponent form.
    for (int n = 1; n <= 60; ++n) {
        std::string digits;
        for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + gen() % 10);
        numbers.push_back(digits);
        numbers.push_back("-" + digits.substr(0, 1 + n / 2) + "." + digits);
        numbers.push_back(digits + "e-" + std::to_string(gen() % 40));
    }
    const std::vector<std::string> gaps = {" ", "\n", "\t", "\r\n", "  \n\n "};
    for (int round = 0; round < 6; ++round) {
        std::string text;
        while (text.size() < 100000) text += randomText(gen, numbers, gaps, 16);
        zelktest::writeFile("rows.txt", text);
        const bool sparse = round % 2 == 1;
        // Gives 2 to 7 values a row, within the eight places of `a` and `b`.
        const long dim = 2 + round;
        FILE* ours = std::fopen("rows.txt", "rt");
        FILE* theirs = std::fopen("rows.txt", "rt");
        ASSERT_TRUE(ours && theirs);
        for (int call = 0;; ++call) {
            SCOPED_TRACE("round " + std::to_string(round) + ", call " + std::to_string(call));
            double a[8], b[8];
            for (int i = 0; i < 8; ++i) a[i] = b[i] = -9.0 - i;
            char la[256] = "prev", lb[256] = "prev";
            const long want = sparse ? scanfAlabel2(theirs, b, dim, lb) : scanfAlabel(theirs, b, dim, lb);
            const long got = sparse ? CtiRadekAlabel2(ours, a, dim, la) : CtiRadekAlabel(ours, a, dim, la);
            ASSERT_EQ(got, want);
            ASSERT_EQ(allBits(a, 8), allBits(b, 8));
            // The plain form keeps up to 255 characters and CtiRadekAlabel at most 19, so its
            // string is cut before the comparison. The sparse form has already cut both to two.
            if (!sparse) lb[19] = '\0';
            ASSERT_STREQ(la, lb);
            ASSERT_EQ(std::ftell(ours), std::ftell(theirs));
            ASSERT_EQ(std::feof(ours) != 0, std::feof(theirs) != 0);
            if (std::feof(theirs) && lb[0] == '\0') break;
            // A row that is no number stops at it: the word reader moves on.
            if (want == -1) {
                // Both streams must skip the same word; without this step the loop, which has no
                // limit on its calls, would meet the same item again and again.
                ASSERT_EQ(std::fscanf(theirs, "%255s", lb), std::fscanf(ours, "%255s", la));
            }
        }
        std::fclose(ours);
        std::fclose(theirs);
    }
}

TEST(StringHelpers, CopyCutAndCompare) {
    char buf[32] = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
    // Copies three characters from position 1 of the source to position 2 of the target and ends
    // the text there: "XX" stays and "bcd" follows.
    MYstrcpy(buf, "abcdef", 2, 1, 3);
    EXPECT_STREQ(buf, "XXbcd");
    MYstrcpy(buf, "ab", 1, 0, 10); // stops at the terminator
    EXPECT_STREQ(buf, "Xab");
    MYstrcpy(buf, "ab", 1, 0, 0); // nothing copied: terminator at shiftA
    EXPECT_STREQ(buf, "X");

    char text[16] = "abcdef";
    EXPECT_STREQ(MYstrncpy(text, text, 2), "ab"); // the same buffer: a cut
    EXPECT_EQ(MYstrncpy(buf, "xyz", 10), buf);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_STREQ(MYstrncpy(buf, "xyz", 0), "");
    // Refills the buffer, which the call before left empty, so that the empty result below must
    // come from its own call.
    std::strcpy(buf, "keep");
    EXPECT_STREQ(MYstrncpy(buf, "xyz", static_cast<size_t>(-1)), ""); // negative as a signed limit

    // The result is 1 for equal texts and 0 otherwise, the reverse of how strcmp reports equality.
    EXPECT_EQ(MyStrCmp("", ""), 1);
    EXPECT_EQ(MyStrCmp("abc", "abc"), 1);
    EXPECT_EQ(MyStrCmp("abc", "abd"), 0);
    EXPECT_EQ(MyStrCmp("abc", "ab"), 0);
    EXPECT_EQ(MyStrCmp("a", "A"), 0);
}
