// Comma-separated learning and test files as rows of numbers: which columns
// are inputs, which one is the class, whether the first row is a header, and
// the checks for the columns that are not what they seem.
//
// - The first row is a header unless it is a row of data: a row whose input
//   fields are all numbers is data, and so is a row of which half the input
//   fields or more (of two at least) are numbers; a field of such a row
//   that is not a number is an error naming the line, not a header.
// - The class is the last column, or the one `classColumn` names (a header
//   name or a number from 1); `ignoreColumns` names columns (names or
//   numbers, separated by commas) that are neither input nor class.
// - Refused before anything is used: an unnamed first header field over
//   strictly rising whole numbers (a data frame's row index written with
//   the data); and, unless the class column was named, a class column of
//   numbers that are not all whole or with more distinct values than half
//   the rows (from 10 rows on): a float input or a row name taken for the
//   class. Class words are 1 to 19 characters without TAB, line end or
//   carriage return (the results file is TAB-separated, one row a line).
// - A file whose fields look separated by ';' or TAB gets a hint naming it.
#ifndef ZELK_INPUT_CSV_TABLE_H
#define ZELK_INPUT_CSV_TABLE_H

#include "input/file_check.h"
#include "input/text_parts.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zelk::input {

// What the user said of the columns.
struct CsvChoice {
    std::string classColumn;   // empty: the last column
    std::string ignoreColumns; // empty: none
    bool labelled = true;      // false: the rows carry no class (every column an input)
};

// Why a file cannot be read; empty message: it can.
struct CsvFault {
    int status = 0;      // 2: a column choice names no column; 3: the file cannot be used
    std::string message; // names the file (and the line)
    std::string hint;
    explicit operator bool() const { return !message.empty(); }
};

// The columns of the learning file.
struct CsvLayout {
    std::size_t columns = 0;                  // fields of a learning row
    std::size_t classColumn = std::string::npos; // npos: no class column
    std::vector<std::size_t> inputColumns;    // the input columns, in order
    std::vector<std::string> header;          // empty: the file has none
    // The name of input k: its header field, else "column N".
    std::string inputName(std::size_t k) const;
};

// Rows of inputs + 1 values: the inputs, then the class index (0 for rows
// without a class; a test class the learning file lacks gets the index of
// the number of classes).
struct CsvRows {
    long rows = 0;
    bool withClass = false;
    std::vector<double> values;
    std::vector<UnknownClass> unknown; // test rows only
};

// The learning file: its layout, its rows and its classes in order of first
// appearance. A large file is parsed and converted on up to `threads`
// threads in parts of at least `least` characters split at line ends
// outside quotes; what comes out, a fault included, is what one thread
// gives.
CsvFault readCsvLearning(const std::string& name, const std::string& text,
                         const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                         std::vector<std::string>& classes, long threads = 1,
                         std::size_t least = kLeastPart);

// The place of the n values of the rows, the rows one after another.
using ValuesRoom = std::function<double*(std::size_t)>;

// readCsvLearning with the values of the rows at room(n) instead of in
// rows.values, which stays empty.
CsvFault readCsvLearning(const std::string& name, const std::string& text,
                         const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                         std::vector<std::string>& classes, const ValuesRoom& room,
                         long threads = 1, std::size_t least = kLeastPart);

// A test file of the learning file's layout, with or without the class
// column.
CsvFault readCsvTest(const std::string& name, const std::string& text, const CsvLayout& layout,
                     const std::vector<std::string>& classes, CsvRows& rows, long threads = 1,
                     std::size_t least = kLeastPart);

// The learning file read in ranges, one after another (by the processes of
// a sharded run): readCsvLearning's reading in place in three steps, each
// false where the file is to be left to the record by record reading, which
// names its first fault. A range begins after a line end outside quotes.

// Where the rows of a learning file begin.
struct CsvStart {
    std::size_t recordEnd = 0; // the end of the first record (after its line end)
    std::size_t rowsFrom = 0;  // 0, or recordEnd after a header
    long rowsLine = 1;         // the line the rows begin on
};

// The layout of the learning file whose start is `text` (its first record
// whole at least, text[0, recordEnd) is enough).
bool csvLearningStart(const std::string& name, const std::string& text, const CsvChoice& choice,
                      CsvLayout& layout, CsvStart& start);

// The first input of a range's rows: whether its values are whole numbers
// rising strictly, its first and last value (of a range with rows).
struct CsvFirstColumn {
    bool rising = true;
    double first = 0.0;
    double last = 0.0;
};

// The rows of text[from, size) of `layout` (text's first line `line`;
// `fileStart`: text[0] is the file's start, a byte-order mark there is
// passed over): their values at room(n), each row's class index into
// `classes`, the range's classes in order of first appearance.
bool readCsvLearningRange(const std::string& text, std::size_t from, bool fileStart, long line,
                          const CsvLayout& layout, CsvRows& rows,
                          std::vector<std::string>& classes, CsvFirstColumn& first,
                          const ValuesRoom& room, long threads = 1,
                          std::size_t least = kLeastPart);

// The checks of whole columns: `classes` the file's, in order of first
// appearance, over `rows` rows; `firstColumnRises` over every row.
bool csvColumnsTaken(const CsvLayout& layout, const CsvChoice& choice,
                     const std::vector<std::string>& classes, long rows, bool firstColumnRises);

// readCsvLearning and readCsvTest record by record (a vector of strings a
// record): the reading that names the first fault of a file. The readers
// above walk the fields in place and leave to these any file they do not
// take whole; what the two give for the files they both take is the same.
CsvFault readCsvLearningByRecords(const std::string& name, const std::string& text,
                                  const CsvChoice& choice, CsvLayout& layout, CsvRows& rows,
                                  std::vector<std::string>& classes, long threads = 1);
CsvFault readCsvTestByRecords(const std::string& name, const std::string& text,
                              const CsvLayout& layout, const std::vector<std::string>& classes,
                              CsvRows& rows, long threads = 1);

} // namespace zelk::input

#endif // ZELK_INPUT_CSV_TABLE_H
