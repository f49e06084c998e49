// The CSV reader's quoting rules, and the errors that name their line.
#include "input/csv.h"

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
        std::vector<zelkinput::CsvRecord> records;
        std::string error;
        ASSERT_TRUE(zelkinput::parseCsv(c.text, records, error)) << c.name << ": " << error;
        // Stops here on a mismatch, since the loop below indexes the expected records and lines by
        // the parsed count.
        ASSERT_EQ(records.size(), c.records.size()) << c.name;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].fields, c.records[i]) << c.name << " record " << i;
            EXPECT_EQ(records[i].line, c.lines[i]) << c.name << " record " << i;
        }
    }
}

TEST(Csv, ErrorsNameTheLine) {
    // An unclosed quote is reported at the line where it opens (2), not where the text ends, while
    // text after a closing quote is reported at the line of that quote. The binary case passes its
    // length because a plain literal would stop at the NUL; 11 characters end with the NUL itself.
    const std::pair<std::string, const char*> cases[] = {
        {"1,2\n\"abc,3\n4,5\n", "line 2: a quoted field is not closed"},
        {"1,2\na\"b,1\n", "line 2: a quote inside a field that is not quoted"},
        {"\"a\"b,1\n", "line 1: text after the closing quote of a field"},
        {std::string("1,2\n3,4\n5,\0,6\n", 11), "line 3: binary data"},
        {"\"x\ny\"z,1\n", "line 2: text after the closing quote"},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<zelkinput::CsvRecord> records;
        std::string error;
        EXPECT_FALSE(zelkinput::parseCsv(text, records, error)) << expected;
        // rfind from position 0 can match only at the start, so expected may be just the beginning
        // of the message, as in the last case.
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
}

} // namespace
