// The CSV rows read in place, on any number of threads and in parts down to
// a line, against the record by record reading on one thread: the same
// layout, value bits, classes in order of first appearance, unknown test
// classes with their first lines, and the same message for a file refused.
#include "input/csv_table.h"

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelk::input::CsvChoice;
using zelk::input::CsvFault;
using zelk::input::CsvLayout;
using zelk::input::CsvRows;

// Equality of doubles would be too lax and too strict: 0.0 equals -0.0, and NaN never equals
// itself. As integers, a lost sign shows and a kept NaN matches. The copy is skipped for no
// values, since data() of an empty vector may be null.
std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out(values.size());
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(double));
    return out;
}

// `rows` lines of line(i), each ended by `end`.
std::string lines(int rows, const std::function<std::string(int)>& line, const char* end = "\n") {
    std::string text;
    for (int i = 0; i < rows; ++i) text += line(i) + end;
    return text;
}

// A row of three inputs and a class; the inputs vary with i.
std::string row(int i, const std::string& cls) {
    // For i = 15 and class k1 the row is 2.1,-15,50e-1,k1, the third field from 15 * 37 % 101 =
    // 50. A plain decimal, a negative integer and an exponent form thus meet in each row.
    return std::to_string(i % 13) + "." + std::to_string(i % 7) + "," + std::to_string(-i) + "," +
           std::to_string(i * 37 % 101) + "e-1," + cls;
}

std::string k(int i) { return "k" + std::to_string(i % 2); }

void expectSameFault(const CsvFault& got, const CsvFault& want, const std::string& where) {
    EXPECT_EQ(got.status, want.status) << where;
    EXPECT_EQ(got.message, want.message) << where;
    EXPECT_EQ(got.hint, want.hint) << where;
}

void expectSameRows(const CsvRows& got, const CsvRows& want, const std::string& where) {
    EXPECT_EQ(got.rows, want.rows) << where;
    EXPECT_EQ(got.withClass, want.withClass) << where;
    EXPECT_EQ(bits(got.values), bits(want.values)) << where;
    // A failed ASSERT returns from this helper alone and keeps the loop from indexing past a
    // shorter list. Unknown classes are compared by position, so their order counts too.
    ASSERT_EQ(got.unknown.size(), want.unknown.size()) << where;
    for (std::size_t u = 0; u < want.unknown.size(); ++u) {
        EXPECT_EQ(got.unknown[u].word, want.unknown[u].word) << where;
        EXPECT_EQ(got.unknown[u].firstLine, want.unknown[u].firstLine) << where;
        EXPECT_EQ(got.unknown[u].rows, want.unknown[u].rows) << where;
    }
}

// Part sizes from a line or two up to one part, on 1 to 8 threads, in two
// rounding modes (the reading record by record in the same mode).
template <class Check>
void everySplit(const Check& check) {
    // Two modes, four thread counts and four part sizes make 32 calls of check for each text. The
    // mode is set before the call, so the reference that check reads inside it rounds the same
    // way. The largest size, 262144 bytes, exceeds every text used here.
    for (const int mode : {FE_TONEAREST, FE_UPWARD}) {
        std::fesetround(mode);
        for (const long threads : {1L, 2L, 3L, 8L})
            for (const std::size_t least : {std::size_t{0}, std::size_t{5}, std::size_t{64},
                                            std::size_t{1} << 18})
                check(threads, least,
                      " threads " + std::to_string(threads) + " least " + std::to_string(least) +
                          (mode == FE_UPWARD ? " upward" : ""));
        // The mode would otherwise stay in force for later tests on this thread. An ASSERT that
        // fails inside check returns only from check, so this line is still reached.
        std::fesetround(FE_TONEAREST);
    }
}

TEST(CsvInPlace, LearningFilesAsRecordByRecord) {
    const std::string plain = lines(60, [](int i) { return row(i, k(i)); });
    struct Case {
        const char* name;
        std::string text;
        CsvChoice choice;
    };
    // In the first case rows 50 to 59 bring late2, late0 and late1 in that order (50 % 3 = 2), so
    // the classes must come out as k0, k1, late2, late0, late1 whichever part is done first. The
    // byte-order mark before a header is a literal of its own because the hex escape would
    // otherwise take the a of the header as a further digit.
    const Case cases[] = {
        {"a header, classes first seen in the last rows",
         "a,b,c,kind\n" + lines(60, [](int i) { return row(i, i < 50 ? k(i) : "late" + std::to_string(i % 3)); }),
         {}},
        {"a byte-order mark, CR LF", "\xEF\xBB\xBF" + lines(40, [](int i) { return row(i, k(i)); }, "\r\n"), {}},
        {"a byte-order mark before a header", "\xEF\xBB\xBF" "a,b,c,kind\n" + plain, {}},
        {"blank lines, no last line end",
         "\n\r\n" + lines(30, [](int i) { return row(i, k(i)) + (i % 4 == 0 ? "\n\r" : ""); }) + "1,2,3,k0",
         {}},
        {"quoted fields, line ends and doubled quotes inside quotes",
         "a,note,b,c,kind\n" + lines(45, [](int i) {
             // Every third record spans three lines, with an LF and a CR LF inside its quotes. A
             // line end therefore does not prove the end of a record, and a part must not start a
             // row at one of these inner lines.
             return "\"" + std::to_string(i) + ".5\"," +
                    (i % 3 == 0 ? "\"one, \"\"two\"\"\nthree\r\nfour\"" : "plain") + "," +
                    std::to_string(i % 5) + ",\"" + std::to_string(i) + "\",\"" + k(i) + "\"";
         }),
         {"kind", "note", true}},
        {"numbers of every form", lines(30, [](int i) {
             // The second column runs three forms ahead of the first: row 2 has "2.5 " beside -0,
             // row 5 has -0 beside 1e3. In 30 rows each form appears in both columns.
             const char* forms[] = {"1e3", "0x1p-3", "2.5 ", "123456789012345678901234.5",
                                    "+.5", "-0", "4.9406564584124654e-324", "1."};
             return std::string(forms[i % 8]) + "," + forms[(i + 3) % 8] + "," + k(i);
         }),
         {}},
        {"the class named, a column left out", "id,a,kind,b\n" + lines(30, [](int i) {
             // Row 4 is 96,4,c1,16. With kind as the class and column 1 left out, the inputs 4 and
             // 16 stand on either side of the class.
             return std::to_string(100 - i) + "," + std::to_string(i) + ",c" + std::to_string(i % 3) +
                    "," + std::to_string(i * i);
         }),
         {"kind", "1", true}},
        {"no class", lines(30, [](int i) { return std::to_string(i) + "," + std::to_string(i % 4); }),
         {"", "", false}},
        // Refused files: the fault of the first line that has one.
        {"a bad field in the first data row", "a,b,c,kind\n1,x,3,k0\n" + plain, {}},
        {"a bad field in the last row", plain + "1,2,3x,k1\n", {}},
        {"a short row in the last row", plain + "1,2,k1\n", {}},
        {"a short row, then a flaw of the text later", plain + "1,2,k1\n" + plain + "1,\"2\"x,3,k1\n", {}},
        {"a quote left open at the end", plain + "1,2,3,\"k1\n", {}},
        {"a quote inside a field in the middle", plain + "1,2\"2,3,k1\n" + plain, {}},
        {"a NUL byte", plain + std::string("1,\0,3,k1\n", 9) + plain, {}},
        {"a class word too long", plain + "1,2,3,abcdefghijklmnopqrstuvwxyz\n" + plain, {}},
        {"a class word with a TAB", plain + "1,2,3,\"a\tb\"\n", {}},
        {"a class word with a line end", plain + "1,2,3,\"a\nb\"\n", {}},
        {"a row index", ",a,kind\n" + lines(20, [](int i) { return std::to_string(i) + "," + std::to_string(i % 3) + "," + k(i); }), {}},
        {"a class of fractions", lines(20, [](int i) { return std::to_string(i) + "," + std::to_string(i % 3) + ".5"; }), {}},
        {"a class of many values", lines(20, [](int i) { return "1," + std::to_string(i); }), {}},
        {"a header only", "a,b,kind\n", {}},
        {"no records", "\n\r\n", {}},
        {"semicolons", lines(20, [](int i) { return std::to_string(i) + ";1;k"; }), {}},
    };
    for (const Case& c : cases) {
        everySplit([&](long threads, std::size_t least, const std::string& how) {
            const std::string where = c.name + how;
            CsvLayout want;
            CsvRows wantRows;
            std::vector<std::string> wantClasses;
            // The reference is read again for each split, not once per case, because its values
            // depend on the rounding mode in force.
            const CsvFault wantFault = zelk::input::readCsvLearningByRecords(
                "l.csv", c.text, c.choice, want, wantRows, wantClasses);
            CsvLayout layout;
            CsvRows rows;
            std::vector<std::string> classes;
            const CsvFault f = zelk::input::readCsvLearning("l.csv", c.text, c.choice, layout, rows,
                                                            classes, threads, least);
            expectSameFault(f, wantFault, where);
            // For a refused file only the fault is compared; what the two readings leave in their
            // layout, rows and classes need not agree.
            if (wantFault) return;
            EXPECT_EQ(layout.columns, want.columns) << where;
            EXPECT_EQ(layout.classColumn, want.classColumn) << where;
            EXPECT_EQ(layout.inputColumns, want.inputColumns) << where;
            EXPECT_EQ(layout.header, want.header) << where;
            EXPECT_EQ(classes, wantClasses) << where;
            expectSameRows(rows, wantRows, where);
            // The values at the caller's place instead.
            std::vector<double> placed;
            // The callable receives the number of values and returns where they go; it sizes the
            // vector first, so the pointer stays valid while the values are written. rows still
            // holds the result of the call before, so this call has to empty rows.values for the
            // check below to pass.
            const CsvFault g = zelk::input::readCsvLearning(
                "l.csv", c.text, c.choice, layout, rows, classes,
                [&placed](std::size_t n) {
                    placed.assign(n, -1.0);
                    return placed.data();
                },
                threads, least);
            EXPECT_FALSE(g) << where;
            EXPECT_TRUE(rows.values.empty()) << where;
            EXPECT_EQ(bits(placed), bits(wantRows.values)) << where;
        });
    }
}

TEST(CsvInPlace, TestFilesAsRecordByRecord) {
    // The learning layout: an input, a note left out, an input, the class.
    CsvLayout layout;
    CsvRows learn;
    std::vector<std::string> classes;
    // An ASSERT, because every later read relies on this layout and on k0 and k1 having the
    // indices 0 and 1.
    ASSERT_FALSE(zelk::input::readCsvLearning("l.csv", "a,note,b,kind\n1,x,2,k0\n3,y,4,k1\n",
                                              {"", "note", true}, layout, learn, classes));
    const auto note = [](int i) { return i % 4 == 0 ? std::string("\"a\nnote\"") : "n"; };
    const std::string cases[] = {
        // Unknown classes first seen in late parts, after notes of two lines.
        "a,note,b,kind\n" + lines(50, [&](int i) {
            return std::to_string(i) + "," + note(i) + ",2," +
                   (i % 9 == 8 ? "u" + std::to_string(i / 20) : k(i));
        }),
        // Without the class column, no header.
        lines(40, [&](int i) { return std::to_string(i) + "," + note(i) + ",-1.25"; }),
        // A test row of another length after the first, a bad number late.
        lines(30, [](int i) { return std::to_string(i) + ",n,2,k0"; }) + "1,n,2\n",
        lines(30, [](int i) { return std::to_string(i) + ",n,2,k0"; }) + "1,n,2y,k1\n",
        "a,note,b,kind\n",
    };
    // The texts have no names; a failure is traced by its place in the list, counted from 0.
    int n = 0;
    for (const std::string& text : cases) {
        everySplit([&](long threads, std::size_t least, const std::string& how) {
            const std::string where = "test case " + std::to_string(n) + how;
            CsvRows want;
            const CsvFault wantFault =
                zelk::input::readCsvTestByRecords("t.csv", text, layout, classes, want);
            CsvRows rows;
            const CsvFault f =
                zelk::input::readCsvTest("t.csv", text, layout, classes, rows, threads, least);
            expectSameFault(f, wantFault, where);
            if (!wantFault) expectSameRows(rows, want, where);
        });
        ++n;
    }
}

} // namespace
