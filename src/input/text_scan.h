// Reading primitives shared by the text readers of the library: the scan
// conversions "%lg", "%li" and "%s" done by hand on a stream or a text, the
// line read "%[^\n]\n" into a growing buffer, and the splitting of a line
// into numbers.
//
// Every routine here consumes exactly what the corresponding scanf call
// would consume (one character of push-back at most), so a stream can be
// read by turns with these routines and with stdio calls. None of them has a
// fixed limit on the length of a line, a token or a word.
#ifndef ZELK_INPUT_TEXT_SCAN_H
#define ZELK_INPUT_TEXT_SCAN_H

#include <cstddef>
#include <cstdio>
#include <vector>

namespace zelkinput {

// A class string slot of the label list, and the class string buffers of the
// readers: 20 characters, so at most 19 characters of a class string count.
constexpr long kLabLen = 20;
constexpr std::size_t kLabelChars = 19;

// Outcome of one scan conversion, as the scanf family reports it: a value
// was stored (1), the text was no number (0), or the input ended first (EOF).
enum class Scan { Stored, Failed, Ended };

// White space as the scan conversions skip it in the "C" locale.
inline bool isSpaceC(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Separators between the numbers of a line: TAB, space and semicolon.
inline bool isSeparator(int c) { return c == ' ' || c == '\t' || c == ';'; }

// "%lg" applied to the zero-terminated text: leading white space is skipped,
// then the longest piece that the scan accepts is converted with strtod.
// Partial numbers convert to their valid beginning ("12abc" and "1e" give
// 12 and 1); pieces the scan rejects ("0x", "infin", "-", ".") give Failed.
Scan scanDouble(const char* text, double& out);

// Whether the rounding mode is to nearest, the mode the fast conversion
// serves. A reader asks once and hands the answer to the scans of its call
// (the mode cannot change in between) instead of every number asking again.
bool roundsToNearest();
Scan scanDouble(const char* text, double& out, bool nearest);

// "%lg", "%li" and "%s" on a stream. The stream is left where the scan
// leaves it. scanWord stores at most size - 1 characters and a terminator
// but always consumes the whole word; on Ended the buffer is not touched.
Scan scanDouble(FILE* f, double& out);
Scan scanDouble(FILE* f, double& out, bool nearest);
Scan scanLong(FILE* f, long& out);
Scan scanWord(FILE* f, char* word, std::size_t size);

// One record of a type 1 data file, the reader behind CtiRadekAlabel: `dim`
// numbers into a[0 .. dim), then the class word into label (kLabLen bytes).
// Each place is set to 0 before its number is scanned; at the end of the
// input it stays 0 and the record goes on. The label is emptied before its
// word is scanned. A number that cannot be read ends the record there,
// failed, with the label untouched. `written` tells the places written:
// dim, or i + 1 when the scan of place i failed. The caller holds the lock.
struct CountedRead {
    long written;
    bool failed;
};
CountedRead readCounted(FILE* f, double* a, long dim, char* label, bool nearest);

// The position of the stream, as ftello tells it. Where the stream's own
// state tells it, it is worked out from there without a call and a lock:
// with the C library's streams, when the file offset is known (a seek set
// it; it is lost at the end of the input) and points at the end of the
// buffered characters, the stream reads from its main buffer, not from a
// push-back area, and holds no output. This is how ftello works it out.
inline long long streamPosition(FILE* f) {
#ifdef __GLIBC__
    if (f->_offset >= 0 && f->_IO_read_base != nullptr && f->_IO_read_base == f->_IO_buf_base &&
        f->_IO_write_ptr == f->_IO_write_base) {
        return static_cast<long long>(f->_offset) - (f->_IO_read_end - f->_IO_read_ptr);
    }
#endif
    return static_cast<long long>(ftello(f));
}

// Holds the stream's lock for the lifetime of the object, so that the
// character-level reads inside can go without locking each character.
class FileLock {
public:
    explicit FileLock(FILE* f) : f_(f) { flockfile(f_); }
    ~FileLock() { funlockfile(f_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    FILE* f_;
};

// A line of any length, read the way "%[^\n]\n" reads it.
class LineBuffer {
public:
    enum class Read {
        Line,  // a line of at least one character was read
        Empty, // the next character is a newline; it stays in the stream
        Ended  // the input has ended
    };

    LineBuffer() = default;
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Reads the characters up to the next newline, then every white-space
    // character after them (the newline, blank lines and the blanks that
    // begin the next line). After Line, data() is the line, zero-terminated
    // and without its newline.
    Read read(FILE* f);

    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr; // grown by getline
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Splits a zero-terminated line into tokens separated by TAB, space or
// semicolon; a comma inside a token is turned into a period (in the line).
// Every token is converted with scanDouble and passed to store(k, value) as
// token k when it is a number; a token that is no number still counts.
// Returns the number of tokens. The line is used as working space.
template <class Store>
long splitNumbers(char* line, Store&& store) {
    long count = 0;
    const bool nearest = roundsToNearest();
    char* p = line;
    for (;;) {
        while (isSeparator(*p)) ++p;
        if (*p == '\0') break;
        char* token = p;
        for (; *p != '\0' && !isSeparator(*p); ++p) {
            if (*p == ',') *p = '.';
        }
        const bool last = (*p == '\0');
        *p = '\0';
        double value;
        if (scanDouble(token, value, nearest) == Scan::Stored) store(count, value);
        ++count;
        if (last) break;
        ++p;
    }
    return count;
}

// One line of numbers into a growing row: the row is lengthened (new places
// 0) so that it has a place for every token of the line; tokens that are no
// numbers keep the value of their place. Returns the number of tokens, or -1
// when no line could be read.
long readNumbers(FILE* f, LineBuffer& line, std::vector<double>& row);

// "%lg" without printf, for the class marks of type 0 rows and the results
// file. to_chars with a precision is defined as printf's conversion with that
// precision in the "C" locale ("%.6g" is "%lg"), rounding the exact binary
// value; printf follows the rounding mode and the locale's decimal point.
// So the two agree byte for byte while the rounding is to nearest and the
// decimal point is '.', which lgByToChars tells; to_chars is several times
// faster. formatLg writes `value` into text[0 .. size) as snprintf with
// "%lg" does (to_chars when `fast`, snprintf otherwise) and returns the
// length snprintf would return.
bool lgByToChars();
int formatLg(double value, char* text, std::size_t size, bool fast);

// The class string of slot `index` of a label list: its length, at most
// kLabelChars (the slot ends at its first terminator).
std::size_t slotLength(const char* labList, long index);

} // namespace zelkinput

#endif // ZELK_INPUT_TEXT_SCAN_H
