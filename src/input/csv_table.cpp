#include "input/csv_table.h"

#include "input/csv.h"
#include "input/file_check.h"
#include "input/scanner.h"
#include "input/text_parts.h"
#include "support/c_locale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace zelk::input {
namespace {

constexpr std::size_t kNone = std::string::npos;
constexpr std::size_t kMaxClassWord = 19;
constexpr long kFewestRowsForTheDistinctCheck = 10;

CsvFault fault(int status, std::string message, std::string hint = {}) {
    CsvFault f;
    f.status = status;
    f.message = std::move(message);
    f.hint = std::move(hint);
    return f;
}

std::string at(const std::string& name, long line) {
    return name + ", line " + std::to_string(line);
}

bool isDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

double numberOf(const std::string& field) {
    return zelk::support::strtodC(field.c_str(), nullptr);
}

// numberOf of a field isWholeNumber accepts, sooner: a plain decimal (a
// sign, 1 to 299 digits, at most one point, nothing else) goes through the
// scanner, which converts the short ones in one walk over their characters
// and gives strtod's bits for every one (the scan gathers the whole field);
// `nearest`: the rounding is to nearest (roundsToNearest).
double fieldNumber(const std::string& field, bool nearest) {
    std::size_t i = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && !point) point = true;
        else break;
    }
    double value = 0.0;
    if (i == field.size() && digits > 0 && digits < 300 &&
        scanDouble(field.c_str(), value, nearest) == Scan::Stored)
        return value;
    return numberOf(field);
}

// A hint for a file whose first line looks separated by something else than
// commas: the separator, and the file type that reads it.
std::string separatorHint(const std::string& text) {
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::string first = text.substr(start, text.find('\n', start) - start);
    const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
    const long semicolons = count(';'), tabs = count('\t'), commas = count(',');
    if (semicolons == 0 && tabs == 0) return {};
    const bool semicolon = semicolons >= tabs;
    std::string hint = std::string("the fields look separated by ") +
                       (semicolon ? "';' (semicolons)" : "TAB characters") +
                       ", but FileType=csv separates them by commas";
    if (semicolon && commas > 0) hint += " (and the commas look like decimal commas)";
    return hint + ": FileType=1 (class words) or FileType=0 (numbers only) reads items "
                  "separated by TAB, space or ';', a comma taken for a decimal point";
}

// A record's fields as the line they came from, near enough for a hint.
std::string joined(const CsvRecord& r) {
    std::string line;
    for (std::size_t c = 0; c < r.fields.size(); ++c) line += (c == 0 ? "" : ",") + r.fields[c];
    return line;
}

// The columns a list names: numbers from 1, or header names.
CsvFault columnsOf(const std::string& list, const std::string& parameter,
                   const std::string& name, std::size_t columns,
                   const std::vector<std::string>& header, std::vector<std::size_t>& out) {
    out.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        const std::string item = list.substr(from, comma == kNone ? kNone : comma - from);
        if (isDigits(item)) {
            const unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
            if (n < 1 || n > columns)
                return fault(2, parameter + "=" + list + ": " + item + " names no column of " +
                                    name + " (it has " + std::to_string(columns) + ")");
            out.push_back(n - 1);
        } else {
            const auto it = std::find(header.begin(), header.end(), item);
            if (it == header.end())
                return fault(2, parameter + "=" + list + ": " + name +
                                    " has no column of that name in its header" +
                                    (list == item ? "" : " ('" + printable(item) + "')"));
            out.push_back(static_cast<std::size_t>(it - header.begin()));
        }
        if (comma == kNone) break;
        from = comma + 1;
    }
    return {};
}

// Whether a first row is a header: not when its fields at the places
// `checked` are all numbers, nor when half of them or more (of two at least)
// are, which makes it a row of data with a flaw: then `flaw` is the first
// field that is not a number.
bool isHeader(const CsvRecord& r, const std::vector<bool>& checked, std::size_t& flaw) {
    std::size_t numbers = 0, fields = 0;
    flaw = kNone;
    for (std::size_t c = 0; c < r.fields.size(); ++c) {
        if (c < checked.size() && !checked[c]) continue;
        ++fields;
        if (isWholeNumber(r.fields[c])) ++numbers;
        else if (flaw == kNone) flaw = c;
    }
    if (numbers == fields) return false;
    if (fields >= 2 && 2 * numbers >= fields) return false;
    flaw = kNone;
    return true;
}

CsvFault flawOfFirstRow(const std::string& name, const CsvRecord& r, std::size_t flaw) {
    const std::string separator = r.fields[flaw].find_first_of(";\t") != std::string::npos
                                      ? separatorHint(joined(r))
                                      : std::string();
    return fault(3,
                 at(name, r.line) + ": field " + std::to_string(flaw + 1) + " '" +
                     printable(r.fields[flaw]) + "' is not a number",
                 !separator.empty() ? separator
                                    : "the other fields of the first row are numbers, so it is "
                                      "a row of data, not a header: correct the field");
}

// A record's fields into a row of `out`: the inputs at the places
// `inputs`, then the class index from the field at `classAt` (npos: none,
// the index 0) as `classOf` gives it.
template <class ClassOf>
CsvFault rowOf(const std::string& name, const CsvRecord& r, std::size_t fields,
               const std::vector<std::size_t>& inputs, std::size_t classAt, double* out,
               bool nearest, ClassOf&& classOf) {
    if (r.fields.size() != fields)
        return fault(3, at(name, r.line) + ": " + std::to_string(r.fields.size()) +
                            " fields where the rows hold " + std::to_string(fields));
    std::size_t k = 0;
    for (const std::size_t c : inputs) {
        if (!isWholeNumber(r.fields[c]))
            return fault(3, at(name, r.line) + ": field " + std::to_string(c + 1) + " '" +
                                printable(r.fields[c]) + "' is not a number",
                         r.fields[c].find_first_of(";\t") != std::string::npos
                             ? separatorHint(joined(r))
                             : std::string());
        out[k++] = fieldNumber(r.fields[c], nearest);
    }
    if (classAt == kNone) {
        out[k] = 0.0;
        return {};
    }
    const std::string& word = r.fields[classAt];
    if (word.empty() || word.size() > kMaxClassWord)
        return fault(3, at(name, r.line) + ": the class '" + printable(word) +
                            "' is empty or longer than 19 characters");
    if (word.find_first_of("\t\n\r") != std::string::npos)
        return fault(3,
                     at(name, r.line) + ": the class '" + printable(word) +
                         "' holds a TAB, a line end or a carriage return",
                     "the results file and the register are TAB-separated lines: write the "
                     "class without those characters");
    out[k] = static_cast<double>(classOf(word, r.line));
    return {};
}

// rowOf for records[first, end) into rows of `rowLen` values at `out`, on up
// to `threads` threads: the fault of the first record that has one. The
// numbers and the checks of a row do not depend on the rows before it, so
// they are done in parts; the class indices, which depend on the classes
// met before (order of first appearance), are given after, in row order.
template <class ClassOf>
CsvFault rowsOf(const std::string& name, const std::vector<CsvRecord>& records, std::size_t first,
                std::size_t fields, const std::vector<std::size_t>& inputs, std::size_t classAt,
                double* out, std::size_t rowLen, long threads, ClassOf&& classOf) {
    const std::size_t n = records.size() - first;
    // The rounding mode is the caller's in every worker (see runParts).
    const bool nearest = roundsToNearest();
    const std::size_t parts = threads > 1 ? std::min<std::size_t>(n / 4096, 4 * static_cast<std::size_t>(threads)) : 0;
    if (parts < 2) {
        for (std::size_t i = first; i < records.size(); ++i)
            if (CsvFault f = rowOf(name, records[i], fields, inputs, classAt,
                                   out + (i - first) * rowLen, nearest, classOf))
                return f;
        return {};
    }
    std::vector<CsvFault> faults(parts);
    runParts(parts, threads, [&](std::size_t k) {
        const std::size_t from = first + n * k / parts, to = first + n * (k + 1) / parts;
        const auto noClass = [](const std::string&, long) { return 0L; };
        for (std::size_t i = from; i < to; ++i)
            if (CsvFault f = rowOf(name, records[i], fields, inputs, classAt,
                                   out + (i - first) * rowLen, nearest, noClass)) {
                faults[k] = std::move(f);
                return;
            }
    });
    for (CsvFault& f : faults)
        if (f) return std::move(f);
    if (classAt != kNone)
        for (std::size_t i = first; i < records.size(); ++i)
            out[(i - first) * rowLen + inputs.size()] =
                static_cast<double>(classOf(records[i].fields[classAt], records[i].line));
    return {};
}

std::string columnName(const std::vector<std::string>& header, std::size_t c) {
    std::string text = "column " + std::to_string(c + 1);
    if (c < header.size() && !header[c].empty()) text += " ('" + printable(header[c]) + "')";
    return text;
}

// The first input column whose values look like classes: whole numbers or
// words, no more distinct ones than half the rows (and fewer than the rows).
std::size_t likelyClassColumn(const std::vector<CsvRecord>& records, std::size_t first,
                              const CsvLayout& layout) {
    const std::size_t rows = records.size() - first;
    for (const std::size_t c : layout.inputColumns) {
        std::unordered_set<std::string> values;
        bool fits = true;
        for (std::size_t i = first; i < records.size() && fits; ++i) {
            const std::string& f = records[i].fields[c];
            const double v = numberOf(f);
            fits = !f.empty() && f.size() <= kMaxClassWord && v == std::trunc(v);
            values.insert(f);
            fits = fits && 2 * values.size() <= rows && values.size() < rows;
        }
        if (fits) return c;
    }
    return kNone;
}

// The learning file's class column when it was not named: numbers that are
// not all whole, or more distinct values than half the rows, are a float
// input or a row name, not a class.
CsvFault checkClassColumn(const std::string& name, const std::vector<CsvRecord>& records,
                          std::size_t first, const CsvLayout& layout,
                          const std::vector<std::string>& classes) {
    const std::size_t c = layout.classColumn;
    const long rows = static_cast<long>(records.size() - first);
    std::string hint =
        "the class is taken from the last column unless ClassColumn= names it (by header name "
        "or number from 1); IgnoreColumns= leaves columns out";
    if (const std::size_t likely = likelyClassColumn(records, first, layout); likely != kNone)
        hint += "; " + columnName(layout.header, likely) + " looks like a class: ClassColumn=" +
                std::to_string(likely + 1);
    bool allNumbers = true;
    const CsvRecord* fraction = nullptr;
    for (std::size_t i = first; i < records.size() && allNumbers; ++i) {
        const std::string& w = records[i].fields[c];
        if (!isWholeNumber(w)) allNumbers = false;
        else if (fraction == nullptr) {
            const double v = numberOf(w);
            if (v != std::trunc(v)) fraction = &records[i];
        }
    }
    if (allNumbers && fraction != nullptr)
        return fault(3,
                     name + ": the class " + columnName(layout.header, c) +
                         " holds numbers that are not whole ('" +
                         printable(fraction->fields[c]) + "' on line " +
                         std::to_string(fraction->line) + "): it looks like an input, not a class",
                     hint);
    const long distinct = static_cast<long>(classes.size());
    if (rows >= kFewestRowsForTheDistinctCheck && 2 * distinct > rows)
        return fault(3,
                     name + ": the class " + columnName(layout.header, c) + " has " +
                         std::to_string(distinct) + " different values in " +
                         std::to_string(rows) +
                         " rows: it looks like an input or a row name, not a class",
                     hint);
    return {};
}

// The unnamed first header field of a data frame's index over strictly
// rising whole numbers.
CsvFault checkIndexColumn(const std::string& name, const std::vector<CsvRecord>& records,
                          std::size_t first, const CsvLayout& layout) {
    if (layout.header.empty() || !layout.header[0].empty()) return {};
    if (std::find(layout.inputColumns.begin(), layout.inputColumns.end(), 0) ==
        layout.inputColumns.end())
        return {};
    double previous = -HUGE_VAL;
    for (std::size_t i = first; i < records.size(); ++i) {
        const std::string& f = records[i].fields[0];
        if (!isWholeNumber(f)) return {};
        const double v = numberOf(f);
        if (v != std::trunc(v) || !(v > previous)) return {};
        previous = v;
    }
    return fault(3,
                 name + ": column 1 has no name in the header and holds rising whole numbers "
                        "(0, 1, 2, ...): a data frame's row index written with the data, not an "
                        "input",
                 "write the file with to_csv(..., index=False), or give IgnoreColumns=1 to "
                 "leave the column out");
}

} // namespace

std::string CsvLayout::inputName(std::size_t k) const {
    const std::size_t c = inputColumns[k];
    return columnName(header, c);
}

CsvFault readCsvLearning(const std::string& name, const std::string& text,
                         const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                         std::vector<std::string>& classes, long threads) {
    layout = CsvLayout{};
    rows = CsvRows{};
    classes.clear();
    std::vector<CsvRecord> records;
    std::string error;
    if (!parseCsv(text, records, error, threads))
        return fault(3, name + ", " + error, separatorHint(text));
    if (records.empty()) return fault(3, "the learning file " + name + " holds no row");
    const std::size_t columns = records.front().fields.size();
    layout.columns = columns;
    const std::size_t least = choice.labelled ? 2 : 1;
    if (columns < least)
        return fault(3,
                     at(name, records.front().line) + ": a row needs at least one input and a class",
                     separatorHint(text));

    // The class and the ignored columns given by number are known before the
    // header is; those given by name need the header.
    const std::string& named = choice.classColumn;
    std::size_t classColumn = choice.labelled ? columns - 1 : kNone;
    const bool classByName = choice.labelled && !named.empty() && !isDigits(named);
    if (choice.labelled && isDigits(named)) {
        const unsigned long n = std::strtoul(named.c_str(), nullptr, 10);
        if (n < 1 || n > columns)
            return fault(2, "ClassColumn=" + named + " names no column of " + name + " (it has " +
                                std::to_string(columns) + ")");
        classColumn = n - 1;
    }
    std::vector<std::string> tokens;
    bool ignoreByName = false;
    if (!choice.ignoreColumns.empty()) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = choice.ignoreColumns.find(',', from);
            tokens.push_back(choice.ignoreColumns.substr(from, comma == kNone ? kNone : comma - from));
            if (!isDigits(tokens.back())) ignoreByName = true;
            if (comma == kNone) break;
            from = comma + 1;
        }
    }
    std::vector<bool> checked(columns, true);
    if (classColumn != kNone && !classByName) checked[classColumn] = false;
    for (const std::string& t : tokens)
        if (isDigits(t)) {
            const unsigned long n = std::strtoul(t.c_str(), nullptr, 10);
            if (n >= 1 && n <= columns) checked[n - 1] = false;
        }

    std::size_t flaw = kNone;
    const bool header = classByName || ignoreByName || isHeader(records.front(), checked, flaw);
    if (flaw != kNone) return flawOfFirstRow(name, records.front(), flaw);
    std::size_t first = 0;
    if (header) {
        layout.header = records.front().fields;
        first = 1;
    }
    if (classByName) {
        const auto it = std::find(layout.header.begin(), layout.header.end(), named);
        if (it == layout.header.end())
            return fault(2, "ClassColumn=" + named + ": " + name +
                                " has no column of that name in its header");
        classColumn = static_cast<std::size_t>(it - layout.header.begin());
    }
    layout.classColumn = classColumn;
    std::vector<std::size_t> ignored;
    if (!choice.ignoreColumns.empty()) {
        if (CsvFault f = columnsOf(choice.ignoreColumns, "IgnoreColumns", name, columns,
                                   layout.header, ignored))
            return f;
        if (std::find(ignored.begin(), ignored.end(), classColumn) != ignored.end())
            return fault(2, "IgnoreColumns=" + choice.ignoreColumns + " names the class " +
                                columnName(layout.header, classColumn));
    }
    for (std::size_t c = 0; c < columns; ++c)
        if (c != classColumn && std::find(ignored.begin(), ignored.end(), c) == ignored.end())
            layout.inputColumns.push_back(c);
    if (layout.inputColumns.empty())
        return fault(2, "IgnoreColumns=" + choice.ignoreColumns + " leaves " + name +
                            " without an input");
    if (first == records.size()) return fault(3, "the learning file " + name + " holds no row");

    const std::size_t inputs = layout.inputColumns.size();
    const std::size_t rowLen = inputs + 1;
    rows.rows = static_cast<long>(records.size() - first);
    rows.withClass = classColumn != kNone;
    rows.values.assign(rowLen * static_cast<std::size_t>(rows.rows), 0.0);
    std::unordered_map<std::string, long> index;
    const auto classOf = [&](const std::string& word, long) {
        const auto [it, added] = index.emplace(word, static_cast<long>(classes.size()));
        if (added) classes.push_back(word);
        return it->second;
    };
    if (CsvFault f = rowsOf(name, records, first, columns, layout.inputColumns, classColumn,
                            rows.values.data(), rowLen, threads, classOf))
        return f;
    if (CsvFault f = checkIndexColumn(name, records, first, layout)) return f;
    if (rows.withClass && named.empty())
        if (CsvFault f = checkClassColumn(name, records, first, layout, classes)) return f;
    return {};
}

CsvFault readCsvTest(const std::string& name, const std::string& text, const CsvLayout& layout,
                     const std::vector<std::string>& classes, CsvRows& rows, long threads) {
    rows = CsvRows{};
    std::vector<CsvRecord> records;
    std::string error;
    if (!parseCsv(text, records, error, threads))
        return fault(3, name + ", " + error, separatorHint(text));
    const std::size_t columns = layout.columns;
    const std::size_t inputs = layout.inputColumns.size();
    // A test row holds the learning row's fields, or those less the class.
    const auto withClassFields = [&](std::size_t fields) {
        return layout.classColumn != kNone && fields == columns;
    };
    // The places of the inputs and of the class in a test row.
    const auto placesOf = [&](bool withClass, std::vector<std::size_t>& places) {
        places = layout.inputColumns;
        if (!withClass && layout.classColumn != kNone)
            for (std::size_t& c : places)
                if (c > layout.classColumn) --c;
    };
    std::vector<std::size_t> places;
    std::size_t first = 0;
    if (!records.empty()) {
        const CsvRecord& r = records.front();
        const bool withClass = withClassFields(r.fields.size());
        placesOf(withClass, places);
        std::vector<bool> checked(r.fields.size(), false);
        for (const std::size_t c : places)
            if (c < checked.size()) checked[c] = true;
        std::size_t flaw = kNone;
        if (isHeader(r, checked, flaw)) first = 1;
        else if (flaw != kNone) return flawOfFirstRow(name, r, flaw);
    }
    if (first == records.size()) return fault(3, "the test file " + name + " holds no row");
    const CsvRecord& r = records[first];
    const std::size_t fields = r.fields.size();
    const std::size_t without = layout.classColumn != kNone ? columns - 1 : columns;
    if (fields != columns && fields != without) {
        const std::size_t ignored = columns - inputs - (layout.classColumn != kNone ? 1 : 0);
        return fault(3, at(name, r.line) + ": " + std::to_string(fields) +
                            " fields, but the learning rows hold " + std::to_string(inputs) +
                            " inputs and a class" +
                            (ignored > 0 ? " (and " + std::to_string(ignored) + " ignored)" : "") +
                            ": a test row needs " + std::to_string(without) + " or " +
                            std::to_string(columns),
                     separatorHint(text));
    }
    rows.withClass = withClassFields(fields);
    placesOf(rows.withClass, places);
    const std::size_t classAt = rows.withClass ? layout.classColumn : kNone;
    const std::size_t rowLen = inputs + 1;
    rows.rows = static_cast<long>(records.size() - first);
    rows.values.assign(rowLen * static_cast<std::size_t>(rows.rows), 0.0);
    std::unordered_map<std::string, long> index;
    for (std::size_t k = 0; k < classes.size(); ++k)
        index.emplace(classes[k], static_cast<long>(k));
    const long unknownIndex = static_cast<long>(classes.size());
    std::unordered_map<std::string, std::size_t> unknownAt;
    const auto classOf = [&](const std::string& word, long line) {
        const auto it = index.find(word);
        if (it != index.end()) return it->second;
        const auto [u, added] = unknownAt.emplace(word, rows.unknown.size());
        if (added) rows.unknown.push_back({word, line, 0});
        ++rows.unknown[u->second].rows;
        return unknownIndex;
    };
    if (CsvFault f = rowsOf(name, records, first, fields, places, classAt, rows.values.data(),
                            rowLen, threads, classOf))
        return f;
    return {};
}

} // namespace zelk::input
