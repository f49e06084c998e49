// Comma-separated values: records of fields separated by commas, one record
// per line (LF or CR LF). A field in double quotes may hold commas, line ends
// and doubled quotes (""), which stand for one quote. Blank lines are passed
// over, and so is a UTF-8 byte-order mark at the start. A quote inside an
// unquoted field, text after a closing quote, an unclosed quote and binary
// data are errors that name the line.
#ifndef ZELK_INPUT_CSV_H
#define ZELK_INPUT_CSV_H

#include <cstddef>
#include <string>
#include <vector>

namespace zelk::input {

struct CsvRecord {
    std::vector<std::string> fields;
    long line; // the line the record starts on, from 1
};

// Splits `text` into records; on an error returns false with `error` set
// (the line and the reason, without the file name). A text without quotes
// is parsed on up to `threads` threads in parts of at least `least`
// characters split at line ends; the records and the error are those of
// one thread.
bool parseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error,
              long threads = 1, std::size_t least = std::size_t{1} << 18);

} // namespace zelk::input

#endif // ZELK_INPUT_CSV_H
