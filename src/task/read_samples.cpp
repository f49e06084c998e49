// zelk::read_samples, a file of type 1 read as the command reads it with the
// class words given beforehand keeping their indices, and zelk::read_csv, the
// command's reader of comma-separated files.
#include "zelk/zelk.hpp"

#include "input/csv_table.h"
#include "input/file_check.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zelk {

// The rows, refusals and messages are read_data's (the command's check and
// loader); only the class indices are mapped: the words of `classes` keep
// 0..k-1, the file's other words follow in the order read_data gives them,
// which is the order of first appearance.
Samples read_samples(const std::string& path, std::vector<std::string> classes) {
    Samples s = read_data(path, 1);
    std::vector<long> index(s.classes.size());
    for (std::size_t c = 0; c < s.classes.size(); ++c) {
        const auto found = std::find(classes.begin(), classes.end(), s.classes[c]);
        index[c] = static_cast<long>(found - classes.begin());
        if (found == classes.end()) classes.push_back(s.classes[c]);
    }
    for (long& y : s.y) y = index[static_cast<std::size_t>(y)];
    s.classes = std::move(classes);
    return s;
}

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
