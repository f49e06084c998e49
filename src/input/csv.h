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
#include <string_view>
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

// The starts of the parts of text[from, size) for a walk on up to `threads`
// threads, followed by text.size(): parts of at least `least` characters
// (but the last), each after a line end outside quotes as the quotes before
// it count (an even number of them). The first starts at `from`. Where the
// text is not what that count assumes, a part's walk fails.
std::vector<std::size_t> csvParts(const std::string& text, std::size_t from, long threads,
                                  std::size_t least);

// The characters that end the walk over an unquoted field: a separator, a
// line end, and the two that make it a flaw (a quote, a NUL byte).
struct CsvFieldEnds {
    bool of[256] = {};
    constexpr CsvFieldEnds() {
        of[static_cast<unsigned char>(',')] = true;
        of[static_cast<unsigned char>('\n')] = true;
        of[static_cast<unsigned char>('"')] = true;
        of[0] = true;
    }
};
inline constexpr CsvFieldEnds kCsvFieldEnds{};

// The records of a text walked in place, one at a time, by the rules of
// parseCsv: a field is a view of the text (of a buffer of the walk for a
// quoted field with doubled quotes), valid while its call runs. The walk
// learns nothing of why a text is refused: parseCsv names the fault.
class CsvWalk {
public:
    // `text` is the whole file (`whole`: its byte-order mark is passed over)
    // or a part of it that starts after a line end, its first line `line`.
    CsvWalk(std::string_view text, bool whole, long line)
        : p_(text.data()), e_(text.data() + text.size()), line_(line) {
        if (whole && text.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ += 3;
    }

    // Reads the next record, calling field(c, view) for its fields c = 0, 1,
    // ...; a field call that returns false stops the walk. Returns the number
    // of fields, 0 at the end of the text, -1 for a flaw of the text or a
    // stopped walk.
    template <class Field>
    long next(Field&& field) {
        const char* p = p_;
        const char* const e = e_;
        for (;;) {
            if (p == e) {
                p_ = p;
                return 0;
            }
            if (*p == '\n') {
                ++line_;
                ++p;
            } else if (*p == '\r' && (p + 1 == e || p[1] == '\n')) {
                ++p;
            } else {
                break;
            }
        }
        recordLine_ = line_;
        long count = 0;
        for (;;) {
            std::string_view value;
            if (p < e && *p == '"') {
                const char* const start = ++p;
                bool doubled = false;
                for (;;) {
                    if (p == e) return -1;
                    const char c = *p;
                    if (c == '"') {
                        if (p + 1 < e && p[1] == '"') {
                            doubled = true;
                            p += 2;
                            continue;
                        }
                        break;
                    }
                    if (c == '\0') return -1;
                    if (c == '\n') ++line_;
                    ++p;
                }
                value = doubled ? undoubled(start, p) : std::string_view(start, static_cast<std::size_t>(p - start));
                ++p;
                if (p < e && *p == '\r' && (p + 1 == e || p[1] == '\n')) ++p;
                if (p < e && *p != ',' && *p != '\n') return -1;
            } else {
                const char* const start = p;
                while (p < e && !kCsvFieldEnds.of[static_cast<unsigned char>(*p)]) ++p;
                if (p < e && (*p == '"' || *p == '\0')) return -1;
                // A carriage return before the line end (or the end) is no text.
                const char* stop = p;
                if (stop > start && stop[-1] == '\r' && (p == e || *p == '\n')) --stop;
                value = std::string_view(start, static_cast<std::size_t>(stop - start));
            }
            if (!field(count, value)) return -1;
            ++count;
            if (p < e && *p == ',') {
                ++p;
                continue;
            }
            if (p < e && *p == '\n') {
                ++line_;
                ++p;
            }
            break;
        }
        p_ = p;
        return count;
    }

    // The line of the record read last, and the line the walk is on.
    long recordLine() const { return recordLine_; }
    long line() const { return line_; }
    // Where the walk is: the start of the next record, or of blank lines.
    const char* at() const { return p_; }

private:
    // The quoted text [from, to) with each doubled quote made one; followed
    // by a terminator, as the text's fields are by a separator.
    std::string_view undoubled(const char* from, const char* to) {
        buffer_.clear();
        for (const char* q = from; q < to; ++q) {
            buffer_ += *q;
            if (*q == '"') ++q;
        }
        return buffer_;
    }

    const char* p_;
    const char* e_;
    long line_;
    long recordLine_ = 0;
    std::string buffer_;
};

} // namespace zelk::input

#endif // ZELK_INPUT_CSV_H
