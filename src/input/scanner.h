// The scanner behind every text reader: the scan conversions "%lg", "%li"
// and "%s" done by hand, the line read "%[^\n]\n", and the splitting of a
// line into numbers. Each works on one of two inputs:
//
// - a caller's stream (FILE*), read character by character with getc and
//   ungetc, so that a stream can be read by turns with these routines and
//   with stdio calls;
// - a text in memory (MemoryText): the data-file passes read their file
//   into memory piece by piece and scan it there.
//
// On both, every routine consumes exactly what the corresponding scanf call
// would consume from a stream of that text, and the end of the input is
// met where the stream would meet it (MemoryText::ended is feof). None of
// them has a fixed limit on the length of a line, a token or a word.
#ifndef ZELK_INPUT_SCANNER_H
#define ZELK_INPUT_SCANNER_H

#include <cstddef>
#include <cstdio>

namespace zelk::input {

// Outcome of one scan conversion, as the scanf family reports it: a value
// was stored (1), the text was no number (0), or the input ended first (EOF).
enum class Scan { Stored, Failed, Ended };

// Outcome of a line read.
enum class LineRead {
    Line,  // a line of at least one character was read
    Empty, // the next character is a newline; it stays in the input
    Ended  // the input has ended
};

// White space as the scan conversions skip it in the "C" locale.
inline bool isSpaceC(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Separators between the numbers of a line: TAB, space and semicolon.
inline bool isSeparator(int c) { return c == ' ' || c == '\t' || c == ';'; }

// Whether the rounding mode is to nearest, the mode the fast conversion
// serves. A reader asks once and hands the answer to the scans of its call
// (the mode cannot change in between) instead of every number asking again.
bool roundsToNearest();

// "%lg" applied to the zero-terminated text: leading white space is skipped,
// then the longest piece that the scan accepts is converted with strtod.
// Partial numbers convert to their valid beginning ("12abc" and "1e" give
// 12 and 1); pieces the scan rejects ("0x", "infin", "-", ".") give Failed.
Scan scanDouble(const char* text, double& out);
Scan scanDouble(const char* text, double& out, bool nearest);

// The common number, a short decimal (a sign, digits with at most one
// point, 1 to 19 digits, no exponent) at `text`, converted as scanDouble
// converts it when the rounding is to nearest: returns the place after it,
// where a character that is no digit, point, exponent mark or 'x' must
// follow (a separator or the terminator), or nullptr where the text is not
// of that form (scanDouble then does the full scan).
const char* scanShortDecimal(const char* text, double& out);

// ---------------------------------------------------------------------------
// A caller's stream
// ---------------------------------------------------------------------------

// "%lg", "%li" and "%s" on a stream. The stream is left where the scan
// leaves it. scanWord stores at most size - 1 characters and a terminator
// but always consumes the whole word; on Ended the buffer is not touched.
// The caller holds the stream's lock (FileLock).
Scan scanDouble(FILE* f, double& out);
Scan scanDouble(FILE* f, double& out, bool nearest);
Scan scanLong(FILE* f, long& out);
Scan scanWord(FILE* f, char* word, std::size_t size);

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

// A line of any length from a stream, read the way "%[^\n]\n" reads it.
class LineBuffer {
public:
    LineBuffer() = default;
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Reads the characters up to the next newline, then every white-space
    // character after them (the newline, blank lines and the blanks that
    // begin the next line). After Line, data() is the line, zero-terminated
    // and without its newline.
    LineRead read(FILE* f);

    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr; // grown by getline
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// A stream as the input of the record readers (input/records.h).
class StreamText {
public:
    StreamText(FILE* f, LineBuffer& line) : f_(f), line_(line) {}
    Scan scanDouble(double& out, bool nearest) { return input::scanDouble(f_, out, nearest); }
    Scan scanLong(long& out) { return input::scanLong(f_, out); }
    Scan scanWord(char* word, std::size_t size) { return input::scanWord(f_, word, size); }
    // The line read, into the line buffer: `line` is its text.
    LineRead readLine(char*& line) {
        const LineRead r = line_.read(f_);
        if (r == LineRead::Line) line = line_.data();
        return r;
    }
    bool ended() const { return std::feof(f_) != 0; }
    // A stream is read to its end, never in windows.
    static constexpr bool crossed() { return false; }

private:
    FILE* f_;
    LineBuffer& line_;
};

// ---------------------------------------------------------------------------
// A text in memory
// ---------------------------------------------------------------------------

// The text [begin, end) read as a stream of it would be read. The place at
// `end` must be writable: a line read puts the terminator of a last line
// without a newline there. A line read writes into the text (the terminator
// over the newline, and splitNumbers its own marks), behind the read
// position only.
//
// The text may be a window of a longer input (`more`: the input goes on
// after `end`). A read that has to look past the end of a window has
// crossed it: what it gives is not the input's, and it is to be done again
// from where it started, over a window that holds more of the input. The
// record readers stop at once when a scan crosses (input/records.h).
class MemoryText {
public:
    MemoryText(char* begin, char* end, bool more = false)
        : p_(begin), begin_(begin), end_(end), more_(more) {}

    Scan scanDouble(double& out, bool nearest);
    Scan scanLong(long& out);
    Scan scanWord(char* word, std::size_t size);
    // The line read, in place: `line` points into the text, terminated.
    LineRead readLine(char*& line);
    // Whether a read has met the end of the input: feof of the stream.
    bool ended() const { return hitEnd_ && !more_; }
    // Whether a read has looked past the end of a window.
    bool crossed() const { return hitEnd_ && more_; }
    // Where the next read starts, and how far the text has been read (ftell
    // of a stream of the text).
    char* position() const { return p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    // The length of the text.
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

private:
    // The full scan of a number from the read position (after white space).
    [[gnu::noinline]] Scan scanGathered(double& out, bool nearest);

    char* p_;
    char* begin_;
    char* end_;
    bool more_;
    bool hitEnd_ = false; // a read has looked at the place at end_
};

// ---------------------------------------------------------------------------
// Lines of numbers
// ---------------------------------------------------------------------------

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

} // namespace zelk::input

#endif // ZELK_INPUT_SCANNER_H
