// The CSV reader's quoting rules, and the errors that name their line.
#include "input/csv.h"
#include "input/csv_table.h"

#include <gtest/gtest.h>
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
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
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
        const auto g = zelk::input::readCsvTest("t.csv", c.test, layout, classes, test);
        ASSERT_FALSE(g) << g.message;
        EXPECT_EQ(test.values, c.testRows);
        long unknown = 0;
        for (const auto& u : test.unknown) unknown += u.rows;
        EXPECT_EQ(unknown, c.unknownRows);
    }
}
