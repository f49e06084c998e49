#include "input/csv_table.h"

#include "input/csv.h"
#include "input/part_classes.h"
#include "input/file_check.h"
#include "input/scanner.h"
#include "input/text_parts.h"
#include "support/c_locale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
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

// Whether a field is a plain decimal: a sign, 1 to 299 digits, at most one
// point, nothing else (what the scanner converts with strtod's bits).
bool isPlainDecimal(std::string_view field) {
    std::size_t i = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && !point) point = true;
        else break;
    }
    return i == field.size() && digits > 0 && digits < 300;
}

// numberOf of a field isWholeNumber accepts, sooner: a plain decimal (a
// sign, 1 to 299 digits, at most one point, nothing else) goes through the
// scanner, which converts the short ones in one walk over their characters
// and gives strtod's bits for every one (the scan gathers the whole field);
// `nearest`: the rounding is to nearest (roundsToNearest).
double fieldNumber(const std::string& field, bool nearest) {
    double value = 0.0;
    if (isPlainDecimal(field) && scanDouble(field.c_str(), value, nearest) == Scan::Stored)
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

// The layout of a learning file from its first record `front`: the
// columns, the class, the inputs, and whether `front` is a header.
CsvFault learningLayout(const std::string& name, const std::string& text, const CsvRecord& front,
                        const CsvChoice& choice, CsvLayout& layout, bool& header) {
    const std::size_t columns = front.fields.size();
    layout.columns = columns;
    const std::size_t fewest = choice.labelled ? 2 : 1;
    if (columns < fewest)
        return fault(3,
                     at(name, front.line) + ": a row needs at least one input and a class",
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
    header = classByName || ignoreByName || isHeader(front, checked, flaw);
    if (flaw != kNone) return flawOfFirstRow(name, front, flaw);
    if (header) layout.header = front.fields;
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
    return {};
}


// A test row holds the learning row's fields, or those less the class.
bool testWithClass(const CsvLayout& layout, std::size_t fields) {
    return layout.classColumn != kNone && fields == layout.columns;
}

// The places of the inputs in a test row with or without the class.
std::vector<std::size_t> testPlaces(const CsvLayout& layout, bool withClass) {
    std::vector<std::size_t> places = layout.inputColumns;
    if (!withClass && layout.classColumn != kNone)
        for (std::size_t& c : places)
            if (c > layout.classColumn) --c;
    return places;
}

// Whether the first record of a test file is a header (see isHeader).
bool isTestHeader(const CsvLayout& layout, const CsvRecord& r, std::size_t& flaw) {
    const std::vector<std::size_t> places = testPlaces(layout, testWithClass(layout, r.fields.size()));
    std::vector<bool> checked(r.fields.size(), false);
    for (const std::size_t c : places)
        if (c < checked.size()) checked[c] = true;
    return isHeader(r, checked, flaw);
}

// ---------------------------------------------------------------------------
// The rows read in place: the fields walked as views of the text, numbers
// converted where they lie, on every thread in parts split at line ends
// outside quotes. This reading takes a file only as far as the record by
// record reading above takes it whole, with the same values, classes and
// order; whatever it does not take (any fault, or a part whose walk fails)
// is left to that reading, which names the first fault of the file.
// ---------------------------------------------------------------------------

// The role of a field of a row: its input's place in the row, or these.
constexpr long kIgnored = -1;
constexpr long kClassField = -2;

// A field that isWholeNumber accepts into `out` with numberOf's bits (as
// fieldNumber gives them); false for any other field.
bool numberInPlace(std::string_view field, bool nearest, double& out) {
    // The common field, a short decimal, in one walk (a plain decimal that
    // scanDouble converts the same).
    if (nearest) {
        double value;
        if (scanShortDecimal(field.data(), value) == field.data() + field.size()) {
            out = value;
            return true;
        }
    }
    // A plain decimal is followed in the text (or the walk's buffer) by a
    // separator, a quote or the terminator, where the scan stops.
    if (isPlainDecimal(field) && scanDouble(field.data(), out, nearest) == Scan::Stored)
        return true;
    const std::string copy(field);
    if (!isWholeNumber(copy)) return false;
    out = numberOf(copy);
    return true;
}

// A class word the rows may carry (see rowOf).
bool isClassWord(std::string_view word) {
    return !word.empty() && word.size() <= kMaxClassWord &&
           word.find_first_of("\t\n\r") == std::string_view::npos;
}

// One part of the rows read in place.
struct PartRows {
    std::vector<double> values;
    long lines = 0;     // the line ends the part's walk passed
    bool read = false;  // walked to its end, every row taken
    PartClasses classes;                // learning rows: the part's own classes
    std::vector<UnknownClass> unknown;  // test rows: lines within the part
    std::unordered_map<std::string, std::size_t> unknownAt;
};

// Reads the rows of text[starts[k], starts[k + 1]) for every part k on up to
// `threads` threads: fields of a row by `roles` (a row of `roles.size()`
// fields), each row `inputs` numbers then classOf(part, word, line) (0 for
// rows without a class), -1 for a word not taken. The first part starts on
// line `line` (the whole text when it starts at 0), the others count their
// lines from 0. `fileStart`: the text is the file's start (a byte-order
// mark at 0 is passed over).
template <class ClassOf>
std::vector<PartRows> rowsInPlace(const std::string& text, const std::vector<std::size_t>& starts,
                                  long line, const std::vector<long>& roles, std::size_t inputs,
                                  long threads, ClassOf&& classOf, bool fileStart = true) {
    const std::size_t count = starts.size() - 1;
    std::vector<PartRows> parts(count);
    const bool nearest = roundsToNearest();
    const std::size_t rowLen = inputs + 1;
    const std::size_t fields = roles.size();
    runParts(count, threads, [&](std::size_t k) {
        PartRows& part = parts[k];
        const std::string_view source =
            std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]);
        // Every record but the last ends a line: room for them all at once.
        part.values.reserve(
            (static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1) * rowLen);
        const long first = k == 0 ? line : 0;
        CsvWalk walk(source, fileStart && starts[k] == 0, first);
        double* row = nullptr;
        const auto field = [&](long c, std::string_view f) {
            if (static_cast<std::size_t>(c) >= fields) return false;
            const long role = roles[static_cast<std::size_t>(c)];
            if (role >= 0) return numberInPlace(f, nearest, row[role]);
            if (role == kClassField) {
                const long j = classOf(part, f, walk.recordLine());
                if (j < 0) return false;
                row[inputs] = static_cast<double>(j);
            }
            return true;
        };
        for (;;) {
            const std::size_t at = part.values.size();
            part.values.resize(at + rowLen, 0.0);
            row = part.values.data() + at;
            const long got = walk.next(field);
            if (got == 0) {
                part.values.resize(at);
                break;
            }
            if (got != static_cast<long>(fields)) return;
        }
        part.lines = walk.line() - first;
        part.read = true;
    });
    return parts;
}

// The parts' values one after the other at room(n) (no room: into
// rows.values), each row's class index through `map` of its part when that
// is not empty; returns where they are.
double* joinParts(std::vector<PartRows>& parts, const std::vector<std::vector<double>>& maps,
                  std::size_t rowLen, long threads, CsvRows& rows, const ValuesRoom& room) {
    std::size_t total = 0;
    std::vector<std::size_t> offsets;
    for (const PartRows& p : parts) {
        offsets.push_back(total);
        total += p.values.size();
    }
    rows.rows = static_cast<long>(total / rowLen);
    const auto remap = [&](std::size_t k, double* out, std::size_t n) {
        if (maps.empty()) return;
        for (std::size_t i = rowLen - 1; i < n; i += rowLen)
            out[i] = maps[k][static_cast<std::size_t>(out[i])];
    };
    if (parts.size() == 1 && !room) {
        remap(0, parts[0].values.data(), parts[0].values.size());
        rows.values = std::move(parts[0].values);
        return rows.values.data();
    }
    double* const values = room ? room(total) : (rows.values.resize(total), rows.values.data());
    runParts(parts.size(), threads, [&](std::size_t k) {
        std::vector<double>& v = parts[k].values;
        double* out = values + offsets[k];
        std::copy(v.begin(), v.end(), out);
        remap(k, out, v.size());
        std::vector<double>().swap(v);
    });
    return values;
}

// The first record of a walk, its fields and its line; false for none or a
// flaw of the text.
bool firstRecord(CsvWalk& walk, CsvRecord& front) {
    if (walk.next([&front](long, std::string_view f) {
            front.fields.emplace_back(f);
            return true;
        }) <= 0)
        return false;
    front.line = walk.recordLine();
    return true;
}

// The roles of the fields of a learning row of `layout`.
std::vector<long> learningRoles(const CsvLayout& layout) {
    std::vector<long> roles(layout.columns, kIgnored);
    for (std::size_t k = 0; k < layout.inputColumns.size(); ++k)
        roles[layout.inputColumns[k]] = static_cast<long>(k);
    if (layout.classColumn != kNone) roles[layout.classColumn] = kClassField;
    return roles;
}

// The learning rows read in place; false where the file is left to the
// record by record reading.
bool learnInPlace(const std::string& name, const std::string& text, const CsvChoice& choice,
                  CsvLayout& layout, CsvRows& rows, std::vector<std::string>& classes,
                  const ValuesRoom& room, long threads, std::size_t least) {
    rows = CsvRows{};
    classes.clear();
    CsvStart start;
    if (!csvLearningStart(name, text, choice, layout, start)) return false;
    CsvFirstColumn first;
    if (!readCsvLearningRange(text, start.rowsFrom, start.rowsFrom == 0, start.rowsLine, layout,
                              rows, classes, first, room, threads, least))
        return false;
    return rows.rows > 0 && csvColumnsTaken(layout, choice, classes, rows.rows, first.rising);
}

// The test rows read in place; false where the file is left to the record
// by record reading.
bool testInPlace(const std::string& text, const CsvLayout& layout,
                 const std::vector<std::string>& classes, CsvRows& rows, long threads,
                 std::size_t least) {
    rows = CsvRows{};
    CsvWalk walk(text, true, 1);
    CsvRecord front;
    if (!firstRecord(walk, front)) return false;
    std::size_t flaw = kNone;
    const bool header = isTestHeader(layout, front, flaw);
    if (!header && flaw != kNone) return false;
    std::size_t fields = front.fields.size();
    if (header) {
        CsvWalk peek = walk;
        const long got = peek.next([](long, std::string_view) { return true; });
        if (got <= 0) return false;
        fields = static_cast<std::size_t>(got);
    }
    const std::size_t without = layout.classColumn != kNone ? layout.columns - 1 : layout.columns;
    if (fields != layout.columns && fields != without) return false;
    rows.withClass = testWithClass(layout, fields);
    const std::vector<std::size_t> places = testPlaces(layout, rows.withClass);
    const std::size_t inputs = places.size();
    std::vector<long> roles(fields, kIgnored);
    for (std::size_t k = 0; k < inputs; ++k) roles[places[k]] = static_cast<long>(k);
    if (rows.withClass) roles[layout.classColumn] = kClassField;

    std::unordered_map<std::string_view, long> index;
    for (std::size_t k = 0; k < classes.size(); ++k)
        index.emplace(classes[k], static_cast<long>(k));
    const long unknownIndex = static_cast<long>(classes.size());
    const std::size_t from = header ? static_cast<std::size_t>(walk.at() - text.data()) : 0;
    const long line = header ? walk.line() : 1;
    const std::vector<std::size_t> starts = csvParts(text, from, threads, least);
    std::vector<PartRows> parts = rowsInPlace(
        text, starts, line, roles, inputs, threads,
        [&](PartRows& part, std::string_view word, long line) {
            if (!isClassWord(word)) return -1L;
            const auto it = index.find(word);
            if (it != index.end()) return it->second;
            const auto [u, added] = part.unknownAt.emplace(std::string(word), part.unknown.size());
            if (added) part.unknown.push_back({std::string(word), line, 0});
            ++part.unknown[u->second].rows;
            return unknownIndex;
        });
    // The unknown classes of the parts in the order of the parts, their
    // lines counted on from the parts before.
    std::unordered_map<std::string, std::size_t> unknownAt;
    long start = line; // the line the part starts on
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const PartRows& p = parts[k];
        if (!p.read) return false;
        const long offset = k == 0 ? 0 : start;
        for (const UnknownClass& u : p.unknown) {
            const auto [it, added] = unknownAt.emplace(u.word, rows.unknown.size());
            if (added) rows.unknown.push_back({u.word, u.firstLine + offset, 0});
            rows.unknown[it->second].rows += u.rows;
        }
        start += p.lines;
    }
    if (std::all_of(parts.begin(), parts.end(), [](const PartRows& p) { return p.values.empty(); }))
        return false;
    joinParts(parts, {}, inputs + 1, threads, rows, {});
    return true;
}

} // namespace

std::string CsvLayout::inputName(std::size_t k) const {
    const std::size_t c = inputColumns[k];
    return columnName(header, c);
}

bool csvLearningStart(const std::string& name, const std::string& text, const CsvChoice& choice,
                      CsvLayout& layout, CsvStart& start) {
    layout = CsvLayout{};
    start = CsvStart{};
    CsvWalk walk(text, true, 1);
    CsvRecord front;
    if (!firstRecord(walk, front)) return false;
    bool header = false;
    if (learningLayout(name, text, front, choice, layout, header)) return false;
    start.recordEnd = static_cast<std::size_t>(walk.at() - text.data());
    start.rowsFrom = header ? start.recordEnd : 0;
    start.rowsLine = header ? walk.line() : 1;
    return true;
}

bool readCsvLearningRange(const std::string& text, std::size_t from, bool fileStart, long line,
                          const CsvLayout& layout, CsvRows& rows,
                          std::vector<std::string>& classes, CsvFirstColumn& first,
                          const ValuesRoom& room, long threads, std::size_t least) {
    rows = CsvRows{};
    classes.clear();
    first = CsvFirstColumn{};
    const std::size_t inputs = layout.inputColumns.size();
    rows.withClass = layout.classColumn != kNone;
    const std::vector<std::size_t> starts = csvParts(text, from, threads, least);
    std::vector<PartRows> parts = rowsInPlace(
        text, starts, line, learningRoles(layout), inputs, threads,
        [](PartRows& part, std::string_view word, long) {
            return isClassWord(word) ? part.classes.of(word) : -1L;
        },
        fileStart);
    for (const PartRows& p : parts)
        if (!p.read) return false;

    // The parts' classes in the order of the parts: the text's classes in
    // their order of first appearance.
    std::unordered_map<std::string_view, long> index;
    std::vector<std::vector<double>> maps;
    if (rows.withClass) {
        classes.reserve(parts.size());
        for (const PartRows& p : parts) {
            std::vector<double>& map = maps.emplace_back();
            for (const std::string& word : p.classes.names()) {
                auto found = index.find(word);
                if (found == index.end()) {
                    found = index.emplace(word, static_cast<long>(classes.size())).first;
                    classes.push_back(word);
                }
                map.push_back(static_cast<double>(found->second));
            }
        }
    }
    const std::size_t rowLen = inputs + 1;
    const double* const values = joinParts(parts, maps, rowLen, threads, rows, room);
    const std::size_t count = static_cast<std::size_t>(rows.rows) * rowLen;

    // The first input as checkIndexColumn reads column 1 when it is that input.
    double previous = -HUGE_VAL;
    for (std::size_t i = 0; i < count && first.rising; i += rowLen) {
        const double v = values[i];
        first.rising = v == std::trunc(v) && v > previous;
        previous = v;
    }
    if (count > 0) {
        first.first = values[0];
        first.last = values[count - rowLen];
    }
    return true;
}

bool csvColumnsTaken(const CsvLayout& layout, const CsvChoice& choice,
                     const std::vector<std::string>& classes, long rows, bool firstColumnRises) {
    // The checks of the whole columns (checkIndexColumn, checkClassColumn):
    // a file they refuse goes to the record by record reading.
    if (!layout.header.empty() && layout.header[0].empty() && !layout.inputColumns.empty() &&
        layout.inputColumns[0] == 0 && firstColumnRises)
        return false;
    if (layout.classColumn != kNone && choice.classColumn.empty()) {
        bool allNumbers = true, fraction = false;
        for (const std::string& word : classes) {
            if (!isWholeNumber(word)) {
                allNumbers = false;
                break;
            }
            const double v = numberOf(word);
            fraction = fraction || v != std::trunc(v);
        }
        if (allNumbers && fraction) return false;
        const long distinct = static_cast<long>(classes.size());
        if (rows >= kFewestRowsForTheDistinctCheck && 2 * distinct > rows) return false;
    }
    return true;
}

CsvFault readCsvLearning(const std::string& name, const std::string& text,
                         const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                         std::vector<std::string>& classes, long threads, std::size_t least) {
    return readCsvLearning(name, text, choice, layout, rows, classes, ValuesRoom(), threads, least);
}

CsvFault readCsvLearning(const std::string& name, const std::string& text,
                         const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                         std::vector<std::string>& classes, const ValuesRoom& room, long threads,
                         std::size_t least) {
    if (learnInPlace(name, text, choice, layout, rows, classes, room, threads, least)) return {};
    CsvFault f = readCsvLearningByRecords(name, text, choice, layout, rows, classes, threads);
    if (!f && room) {
        std::copy(rows.values.begin(), rows.values.end(), room(rows.values.size()));
        std::vector<double>().swap(rows.values);
    }
    return f;
}

CsvFault readCsvTest(const std::string& name, const std::string& text, const CsvLayout& layout,
                     const std::vector<std::string>& classes, CsvRows& rows, long threads,
                     std::size_t least) {
    if (testInPlace(text, layout, classes, rows, threads, least)) return {};
    return readCsvTestByRecords(name, text, layout, classes, rows, threads);
}

CsvFault readCsvLearningByRecords(const std::string& name, const std::string& text,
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
    bool header = false;
    if (CsvFault f = learningLayout(name, text, records.front(), choice, layout, header)) return f;
    const std::size_t first = header ? 1 : 0;
    const std::size_t columns = layout.columns;
    const std::size_t classColumn = layout.classColumn;
    const std::string& named = choice.classColumn;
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

CsvFault readCsvTestByRecords(const std::string& name, const std::string& text,
                              const CsvLayout& layout, const std::vector<std::string>& classes,
                              CsvRows& rows, long threads) {
    rows = CsvRows{};
    std::vector<CsvRecord> records;
    std::string error;
    if (!parseCsv(text, records, error, threads))
        return fault(3, name + ", " + error, separatorHint(text));
    const std::size_t columns = layout.columns;
    const std::size_t inputs = layout.inputColumns.size();
    const auto withClassFields = [&](std::size_t fields) { return testWithClass(layout, fields); };
    const auto placesOf = [&](bool withClass, std::vector<std::size_t>& places) {
        places = testPlaces(layout, withClass);
    };
    std::vector<std::size_t> places;
    std::size_t first = 0;
    if (!records.empty()) {
        std::size_t flaw = kNone;
        if (isTestHeader(layout, records.front(), flaw)) first = 1;
        else if (flaw != kNone) return flawOfFirstRow(name, records.front(), flaw);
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
