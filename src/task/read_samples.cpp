// zelk::read_samples: numbers and a class word per line, for programs that
// embed the classifier.
#include "zelk/zelk.hpp"

#include "input/csv_table.h"
#include "input/file_check.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace zelk {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The items of a line, split at tabs and spaces.
std::vector<std::string> items(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

Samples read_samples(const std::string& path, std::vector<std::string> classes) {
    std::ifstream in(path);
    if (!in) throw Error("cannot open the file " + path);
    Samples s;
    s.classes = std::move(classes);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> row = items(line);
        if (row.empty()) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (s.rows == 0) s.cols = row.size() - 1;
        if (row.size() != s.cols + 1)
            throw InvalidArgument(where + std::to_string(row.size()) + " items, expected " +
                                  std::to_string(s.cols + 1) + " (the numbers, then the class)");
        for (std::size_t j = 0; j < s.cols; ++j) {
            double v = 0.0;
            const char* first = row[j].data();
            const char* last = first + row[j].size();
            const auto [end, ec] = std::from_chars(first, last, v);
            if (ec != std::errc() || end != last)
                throw InvalidArgument(where + "\"" + row[j] + "\" is not a number");
            s.values.push_back(v);
        }
        const std::string& word = row.back();
        const auto found = std::find(s.classes.begin(), s.classes.end(), word);
        s.y.push_back(static_cast<long>(found - s.classes.begin()));
        if (found == s.classes.end()) s.classes.push_back(word);
        ++s.rows;
    }
    if (in.bad()) throw Error("cannot read the file " + path);
    return s;
}

} // namespace zelk

// zelk::read_csv: the command's reader of comma-separated files.

namespace zelk {

Samples read_csv(const std::string& path, const CsvColumns& columns) {
    std::string text;
    const input::FileProblem p =
        input::readWholeFile(path, "cannot open the file " + path, text);
    if (p) throw Error(p.message);
    input::CsvChoice choice;
    choice.classColumn = columns.class_column;
    choice.ignoreColumns = columns.ignore_columns;
    choice.labelled = columns.labelled;
    input::CsvLayout layout;
    input::CsvRows rows;
    Samples s;
    const input::CsvFault f = input::readCsvLearning(path, text, choice, layout, rows, s.classes);
    if (f) throw InvalidArgument(f.hint.empty() ? f.message : f.message + "; " + f.hint);
    s.rows = static_cast<std::size_t>(rows.rows);
    s.cols = layout.inputColumns.size();
    s.values.reserve(s.rows * s.cols);
    s.y.reserve(s.rows);
    for (std::size_t i = 0; i < s.rows; ++i) {
        const double* row = rows.values.data() + i * (s.cols + 1);
        s.values.insert(s.values.end(), row, row + s.cols);
        if (rows.withClass) s.y.push_back(static_cast<long>(row[s.cols]));
    }
    return s;
}

} // namespace zelk
