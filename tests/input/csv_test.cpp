// The CSV reader's quoting rules, and the errors that name their line.
#include "input/csv.h"
#include "input/csv_table.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

TEST(Csv, QuotingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Fields> records;
        std::vector<long> lines;
    };
    const Case cases[] = {
        {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"no line end at the end", "1,2", {{"1", "2"}}, {1}},
        {"comma inside quotes", "\"x,y\",2\n", {{"x,y", "2"}}, {1}},
        {"doubled quote", "\"say \"\"hi\"\"\",1\n", {{"say \"hi\"", "1"}}, {1}},
        {"line end inside quotes", "\"a\nb\",1\n2,3\n", {{"a\nb", "1"}, {"2", "3"}}, {1, 3}},
        {"CR LF line ends", "1,2\r\n3,\"4\"\r\n", {{"1", "2"}, {"3", "4"}}, {1, 2}},
        {"empty fields", ",,\n\"\",x\n", {{"", "", ""}, {"", "x"}}, {1, 2}},
        {"blank lines are no records", "\n1,2\n\n\r\n3,4\n\n", {{"1", "2"}, {"3", "4"}}, {2, 5}},
        {"blanks are kept", " 1 , a b \n", {{" 1 ", " a b "}}, {1}},
        {"carriage return inside a field", "1\r2,3\n", {{"1\r2", "3"}}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<zelk::input::CsvRecord> records;
        std::string error;
        ASSERT_TRUE(zelk::input::parseCsv(c.text, records, error)) << c.name << ": " << error;
        // Ends the test on a mismatch, since the loop below indexes the records and both expected
        // lists side by side.
        ASSERT_EQ(records.size(), c.records.size()) << c.name;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].fields, c.records[i]) << c.name << " record " << i;
            EXPECT_EQ(records[i].line, c.lines[i]) << c.name << " record " << i;
        }
    }
}

TEST(Csv, ErrorsNameTheLine) {
    const std::pair<std::string, const char*> cases[] = {
        {"1,2\n\"abc,3\n4,5\n", "line 2: a quoted field is not closed"},
        {"1,2\na\"b,1\n", "line 2: a quote inside a field that is not quoted"},
        {"\"a\"b,1\n", "line 1: text after the closing quote of a field"},
        {std::string("1,2\n3,4\n5,\0,6\n", 11), "line 3: binary data"},
        {"\"x\ny\"z,1\n", "line 2: text after the closing quote"},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<zelk::input::CsvRecord> records;
        std::string error;
        EXPECT_FALSE(zelk::input::parseCsv(text, records, error)) << expected;
        // Searching back from position 0 can match only at the start, so this tests a prefix; the
        // message may go on after it.
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
}

// Parsed in parts on several threads, a text gives the records (and lines)
// or the error of one thread: parts down to a line, blank lines and CR LF
// at part ends, a byte-order mark only at the start of the file, faults in
// any part and after one another.
TEST(Csv, PartsParseAsOneThread) {
    std::vector<std::string> lines;
    for (int r = 0; r < 40; ++r) lines.push_back(std::to_string(r) + "," + std::to_string(r % 7) + ".5,c" + std::to_string(r / 10));
    const auto textOf = [&](const std::vector<std::string>& l, int variant) {
        std::string text = variant == 3 ? "\xEF\xBB\xBF" : "";
        for (std::size_t i = 0; i < l.size(); ++i) {
            text += l[i];
            if (variant == 1 || (variant == 2 && i % 3 == 0)) text += '\r';
            if (i + 1 < l.size() || variant != 2) text += '\n';
            if (i % 5 == 4) text += variant == 1 ? "\r\n" : "\n";
        }
        return text;
    };
    const auto expectSame = [](const std::string& text, const std::string& where) {
        std::vector<zelk::input::CsvRecord> one, parts;
        std::string error, partsError;
        // The reference for nine settings, three thread counts by three part sizes. parts is never
        // cleared here, so each parse has to replace the records of the one before.
        const bool ok = zelk::input::parseCsv(text, one, error);
        for (const long threads : {2L, 3L, 8L})
            for (const std::size_t least : {std::size_t{0}, std::size_t{9}, std::size_t{100}}) {
                EXPECT_EQ(zelk::input::parseCsv(text, parts, partsError, threads, least), ok) << where;
                EXPECT_EQ(partsError, ok ? std::string() : error) << where;
                // Checked after an error too: the records left by a refused text must agree as
                // well. A failed ASSERT leaves only this lambda, so the remaining texts are still
                // tried.
                ASSERT_EQ(parts.size(), one.size()) << where;
                for (std::size_t i = 0; i < one.size(); ++i) {
                    EXPECT_EQ(parts[i].fields, one[i].fields) << where << " record " << i;
                    EXPECT_EQ(parts[i].line, one[i].line) << where << " record " << i;
                }
                partsError.clear();
            }
    };
    for (int variant = 0; variant < 4; ++variant) {
        expectSame(textOf(lines, variant), "variant " + std::to_string(variant));
        // A mark of a byte order in a later line is text of its field.
        std::vector<std::string> l = lines;
        // With small parts, row 20 may begin a part, and its mark must still be kept. The change
        // is made on a copy because lines serves the later texts.
        l[20] = "\xEF\xBB\xBF" + l[20];
        expectSame(textOf(l, variant), "mark inside, variant " + std::to_string(variant));
        for (std::size_t at = 0; at < lines.size(); at += 3) {
            std::vector<std::string> bad = lines;
            bad[at] = std::string("1,\0,x", 5);
            // The second change needs a row seven further on: at = 30 changes row 37, at = 33
            // changes none.
            if (at + 7 < bad.size()) bad[at + 7] = "1,\"2\",x";
            expectSame(textOf(bad, variant), "fault at " + std::to_string(at));
        }
    }
}

// A large file read on several threads: the rows, classes and faults of
// one thread.
TEST(CsvTable, LargeFilesReadInPartsAsOnOneThread) {
    std::string text = "a,b,class\n";
    for (int r = 0; r < 50000; ++r)
        text += std::to_string(r % 1000) + "," + std::to_string(r % 17) + ".25," +
                (r < 40000 ? "k" + std::to_string(r % 3) : "late" + std::to_string(r % 5)) + "\n";
    ASSERT_GT(text.size(), std::size_t{2} << 18); // two parts of 256 KB at least
    const auto spoilt = [&](std::size_t row, const std::string& line) {
        std::string t = text;
        std::size_t at = 0;
        for (std::size_t k = 0; k <= row; ++k) at = t.find('\n', at) + 1;
        return t.insert(at, line + "\n");
    };
    // The last text has two faults, the x before row 25000 and a line end put inside one of the
    // last rows; any number of threads must report the same one.
    const std::string cases[] = {text, spoilt(5, "1,x,k0"), spoilt(38000, "1,2"),
                                 spoilt(49000, "1,2,abcdefghijklmnopqrstuvwxyz"),
                                 spoilt(25000, "1,x,k0").insert(text.size() - 10, "1,2\n")};
    int faults = 0;
    for (const std::string& t : cases) {
        zelk::input::CsvLayout layout, partsLayout;
        zelk::input::CsvRows rows, partsRows, test, partsTest;
        std::vector<std::string> classes, partsClasses;
        const zelk::input::CsvFault f =
            zelk::input::readCsvLearning("f", t, {}, layout, rows, classes);
        const zelk::input::CsvFault ft = zelk::input::readCsvTest("t", t, layout, {"k1"}, test);
        faults += f ? 1 : 0;
        for (const long threads : {2L, 8L}) {
            const zelk::input::CsvFault g =
                zelk::input::readCsvLearning("f", t, {}, partsLayout, partsRows, partsClasses, threads);
            EXPECT_EQ(g.message, f.message);
            EXPECT_EQ(g.hint, f.hint);
            // Uses the layout of the one-thread learning read, not partsLayout, so a difference
            // here comes from the test rows alone.
            const zelk::input::CsvFault gt =
                zelk::input::readCsvTest("t", t, layout, {"k1"}, partsTest, threads);
            EXPECT_EQ(gt.message, ft.message);
            // After a fault the rows are not used.
            if (f || ft) continue;
            EXPECT_EQ(partsClasses, classes);
            EXPECT_EQ(partsRows.values, rows.values);
            EXPECT_EQ(partsTest.values, test.values);
            ASSERT_EQ(partsTest.unknown.size(), test.unknown.size());
            for (std::size_t u = 0; u < test.unknown.size(); ++u) {
                EXPECT_EQ(partsTest.unknown[u].word, test.unknown[u].word);
                EXPECT_EQ(partsTest.unknown[u].firstLine, test.unknown[u].firstLine);
                EXPECT_EQ(partsTest.unknown[u].rows, test.unknown[u].rows);
            }
        }
    }
    EXPECT_EQ(faults, 4); // every spoilt file is refused
}

// The fields of numbers convert to strtod's bits, the short plain decimals
// (converted in one walk) and the rest alike, in every rounding mode.
TEST(CsvTable, NumbersAreStrtodsBits) {
    std::mt19937 rng(11);
    // 9007199254740993 is 2^53 + 1, halfway between two doubles: rounding to nearest gives
    // 9007199254740992, upward 9007199254740994, so a conversion that ignores the mode shows.
    std::vector<std::string> fields = {"0", "-0", "+.5", "1.", "9007199254740993", "0.1",
                                       "123456789012345678901234567890.5", "1e300", "0x1p-3",
                                       "4.9406564584124654e-324", "2.5 "};
    for (int k = 0; k < 3000; ++k) {
        std::string f = rng() % 3 == 0 ? "-" : (rng() % 5 == 0 ? "+" : "");
        const int digits = 1 + static_cast<int>(rng() % 24);
        // Ranges from 0 to digits + 1. At 0 the field starts with the point; at the two highest
        // values the loop never meets it and the field is an integer.
        const int point = static_cast<int>(rng() % (digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) f += '.';
            f += static_cast<char>('0' + rng() % 10);
        }
        fields.push_back(f);
    }
    std::string text;
    for (const std::string& f : fields) text += f + ",c\n";
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        zelk::input::CsvLayout layout;
        zelk::input::CsvRows rows;
        std::vector<std::string> classes;
        zelk::input::CsvChoice choice;
        const zelk::input::CsvFault f = zelk::input::readCsvLearning("f", text, choice, layout, rows, classes);
        ASSERT_FALSE(f) << f.message;
        ASSERT_EQ(rows.rows, static_cast<long>(fields.size()));
        for (std::size_t r = 0; r < fields.size(); ++r) {
            // Converted while the mode is still set. Each row holds one input and its class index,
            // hence 2 * r below, and comparing bytes tells -0 from 0.
            const double want = std::strtod(fields[r].c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&rows.values[2 * r], &want, sizeof want), 0)
                << "'" << fields[r] << "' rounding " << mode;
        }
        std::fesetround(FE_TONEAREST);
    }
}

} // namespace

// The table reader: which fields are inputs and which the class, in a
// learning file and in test files with and without the class column, with
// columns left out.
TEST(CsvTable, ColumnsOfLearningAndTestRows) {
    struct Case {
        const char* name;
        std::string learn;
        zelk::input::CsvChoice choice;
        std::string test;
        std::vector<double> learnRows; // inputs, class index
        std::vector<double> testRows;
        long unknownRows; // test rows of a class the learning file lacks
    };
    // Column numbers count from 1, and the class index comes after the inputs: 1,A,2 gives 1, 2,
    // 0. A test file without classes gets index 0; a class not learned gets the one after the
    // last, so C becomes 2 after A and B. A column left out is still present in test rows: 1,7,2
    // is a, id, b and gives 1, 2, 0.
    const Case cases[] = {
        {"class in the middle, test without it", "a,kind,b\n1,A,2\n3,B,4\n", {"kind", "", true},
         "a,b\n5,6\n", {1, 2, 0, 3, 4, 1}, {5, 6, 0}, 0},
        {"class in the middle, test with it", "a,kind,b\n1,A,2\n3,B,4\n", {"2", "", true},
         "5,B,6\n7,C,8\n", {1, 2, 0, 3, 4, 1}, {5, 6, 1, 7, 8, 2}, 1},
        {"a column left out after the class", "kind,a,id,b\nA,1,9,2\nB,3,9,4\n", {"1", "id", true},
         "1,7,2\n", {1, 2, 0, 3, 4, 1}, {1, 2, 0}, 0},
        {"columns left out by number and name", "id,a,b,c,kind\n1,1,2,3,A\n2,4,5,6,B\n",
         {"", "1,c", true}, "id,a,b,c,kind\n3,7,8,9,B\n", {1, 2, 0, 4, 5, 1}, {7, 8, 1}, 0},
        {"no class at all", "1,2\n3,4\n", {"", "", false}, "5,6\n", {1, 2, 0, 3, 4, 0}, {5, 6, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelk::input::CsvLayout layout;
        zelk::input::CsvRows learn, test;
        std::vector<std::string> classes;
        const auto f = zelk::input::readCsvLearning("l.csv", c.learn, c.choice, layout, learn, classes);
        ASSERT_FALSE(f) << f.message;
        EXPECT_EQ(learn.values, c.learnRows);
        // Depends on the layout and classes just filled by the learning read, so it has to come
        // second.
        const auto g = zelk::input::readCsvTest("t.csv", c.test, layout, classes, test);
        ASSERT_FALSE(g) << g.message;
        EXPECT_EQ(test.values, c.testRows);
        long unknown = 0;
        for (const auto& u : test.unknown) unknown += u.rows;
        EXPECT_EQ(unknown, c.unknownRows);
    }
}
