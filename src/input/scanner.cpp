// The scan conversions and the line read behind every text reader, on a
// caller's stream and on a text in memory.
//
// The number scan follows the scanf family of the C library step by step:
// it first gathers the longest piece of text that can still begin a number
// (sign, "nan", "inf"/"infinity", hexadecimal "0x", digits, one point, an
// exponent with its sign), with one character of look-ahead, and only then
// converts the gathered piece with strtod. That is why "1e" gives 1 (strtod
// takes the "1") while "0x" and "infin" are no numbers at all, and why the
// stream is left exactly where the scan would leave it.
#include "input/scanner.h"

#include "support/c_locale.h"

#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace zelk::input {

namespace {

inline int lowerC(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
inline bool isDigitC(int c) { return c >= '0' && c <= '9'; }
inline bool isXDigitC(int c) {
    return isDigitC(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A zero-terminated text as the scanned input; the terminator is its end.
struct TextSource {
    const char* p;
    const char* start = nullptr;

    int peek() const { return *p != '\0' ? static_cast<unsigned char>(*p) : EOF; }
    void begin() { start = p; }
    void take() { ++p; }   // consumed and part of the number
    void drop() { ++p; }   // consumed, not part of the number
    void unread() {}
};

// A stream as the scanned input: one character of look-ahead, pushed back
// when the scan ends, as the scanf family does.
struct StreamSource {
    FILE* f;
    std::string& kept; // the gathered characters
    int c = 0;
    bool have = false;

    StreamSource(FILE* file, std::string& buffer) : f(file), kept(buffer) { kept.clear(); }
    int peek() {
        if (!have) {
            c = getc_unlocked(f);
            have = true;
        }
        return c;
    }
    void begin() {}
    void take() {
        kept.push_back(static_cast<char>(c));
        have = false;
    }
    void drop() { have = false; }
    void unread() {
        if (have && c != EOF) ungetc(c, f);
        have = false;
    }
};

// A text in memory as the scanned input. Looking at its end is what
// meeting the end of a stream is: it sets the mark `hitEnd` (see
// MemoryText::ended and crossed).
struct MemorySource {
    const char* p;
    const char* end;
    bool& hitEnd;
    const char* start = nullptr;

    int peek() {
        if (p == end) {
            hitEnd = true;
            return EOF;
        }
        return static_cast<unsigned char>(*p);
    }
    void begin() { start = p; }
    void take() { ++p; }
    void drop() { ++p; }
    void unread() {}
};

enum class Gather { Ready, Failed, Ended };

// What the gathered piece of a number looks like.
enum class Kind {
    Decimal, // digits, a point and an exponent, after an optional sign
    Nan,     // "nan": strtod would go on into a "(...)" that the scan leaves
    Other    // hexadecimal, "inf", "infinity"
};

struct Gathered {
    Gather outcome;
    Kind kind = Kind::Other;
};

// Skips white space; Ended when the input ends before anything else.
template <class Src>
[[gnu::always_inline]] inline bool skipSpace(Src& s) {
    int c = s.peek();
    while (isSpaceC(c)) {
        s.drop();
        c = s.peek();
    }
    return c != EOF;
}

// Takes the characters of `word` (lower case), compared without regard to
// case. A character that does not match is consumed and the scan fails.
template <class Src>
bool takeWord(Src& s, const char* word) {
    for (; *word != '\0'; ++word) {
        const int c = s.peek();
        if (c == EOF) return false;
        if (lowerC(c) != *word) {
            s.drop();
            return false;
        }
        s.take();
    }
    return true;
}

// Gathers the piece of a floating-point number that the "%lg" scan accepts.
template <class Src>
Gathered gatherDouble(Src& s) {
    if (!skipSpace(s)) return {Gather::Ended};
    s.begin();
    int c = s.peek();
    std::size_t n = 0;
    std::size_t sign = 0;
    if (c == '-' || c == '+') {
        s.take();
        n = sign = 1;
        c = s.peek();
        if (c == EOF) return {Gather::Failed};
    }

    // "nan", "inf" and "infinity" are taken whole or not at all.
    if (lowerC(c) == 'n') {
        if (!takeWord(s, "nan")) return {Gather::Failed};
        return {Gather::Ready, Kind::Nan};
    }
    if (lowerC(c) == 'i') {
        if (!takeWord(s, "inf")) return {Gather::Failed};
        if (lowerC(s.peek()) == 'i') return {takeWord(s, "inity") ? Gather::Ready : Gather::Failed};
        return {Gather::Ready};
    }

    bool hex = false;
    bool gotDigit = false;
    int expChar = 'e';
    if (c == '0') {
        s.take();
        ++n;
        c = s.peek();
        if (c != EOF) {
            if (lowerC(c) == 'x') {
                s.take();
                ++n;
                hex = true;
                expChar = 'p';
                c = s.peek();
            } else {
                gotDigit = true;
            }
        }
    }

    bool gotDot = false;
    bool gotExp = false;
    bool afterExp = false; // the last character taken was the exponent mark
    for (; c != EOF; c = s.peek()) {
        if (isDigitC(c) || (hex && !gotExp && isXDigitC(c))) {
            gotDigit = true;
        } else if (afterExp && (c == '-' || c == '+')) {
            // the exponent's sign
        } else if (gotDigit && !gotExp && lowerC(c) == expChar) {
            gotExp = gotDot = true;
            s.take();
            ++n;
            afterExp = true;
            continue;
        } else if (!gotDot && c == '.') {
            gotDot = true;
        } else {
            break;
        }
        s.take();
        ++n;
        afterExp = false;
    }
    // Nothing but a sign, or a hexadecimal prefix without anything after it.
    if (n == sign || (hex && n == 2 + sign)) return {Gather::Failed};
    return {Gather::Ready, hex ? Kind::Other : Kind::Decimal};
}

// Most numbers of a data file are short decimals. With at most 2^53 as
// their digits read as a whole number m, and a power of ten 10^k with
// |k| <= 22, both m and 10^k are doubles exactly, and the one multiplication
// or division m * 10^k rounds the exact value of the number to nearest, as a
// correctly rounded conversion must (the classical exact case of decimal
// conversion). The sign is put on after the rounding, which is the same when
// rounding to nearest.
static_assert(FLT_EVAL_METHOD == 0, "double operations must round to double");
static_assert(std::numeric_limits<double>::is_iec559, "IEEE doubles are needed");

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactPower = 22;
constexpr std::uint64_t kExactWhole = std::uint64_t{1} << 53;

// The value of the exact case: the digits `whole` (at most 19 of them)
// times 10^power, with the sign put on after the rounding. False when the
// digits or the power lie outside the case.
[[gnu::always_inline]] inline bool exactValue(bool negative, std::uint64_t whole, int power,
                                              double& value) {
    if (whole == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (whole > kExactWhole || power < -kExactPower || power > kExactPower) return false;
    const double m = static_cast<double>(whole);
    const double v = power < 0 ? m / kPowersOfTen[-power] : m * kPowersOfTen[power];
    value = negative ? -v : v;
    return true;
}

// The exact case for a decimal piece [first, last): sign, digits, a point,
// an exponent (an "e" or "e+" without digits after it belongs to no
// number). False when the piece is not of that case.
bool exactDecimal(const char* p, const char* last, double& value) {
    bool negative = false;
    if (p != last && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t whole = 0;
    int digits = 0; // at most 19 decimal digits fit the 64 bits
    int power = 0;
    for (; p != last && isDigitC(*p); ++p) {
        if (++digits > 19) return false;
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p != last && *p == '.') {
        for (++p; p != last && isDigitC(*p); ++p) {
            if (++digits > 19) return false;
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
            --power;
        }
    }
    if (digits == 0) return false;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool down = false;
        if (q != last && (*q == '-' || *q == '+')) {
            down = *q == '-';
            ++q;
        }
        const char* firstDigit = q;
        int exponent = 0;
        for (; q != last && isDigitC(*q); ++q) {
            if (q - firstDigit == 4) return false; // far outside the exact case
            exponent = exponent * 10 + (*q - '0');
        }
        if (q != firstDigit) power += down ? -exponent : exponent;
    }
    return exactValue(negative, whole, power, value);
}

// The run of digits from `q` on appended to `whole` (whole * 10 + digit,
// modulo 2^64); returns the end of the run. `end` is the end of the input,
// or nullptr for a zero-terminated text.
[[gnu::always_inline]] inline const char* digitRun(const char* q, const char* end,
                                                   std::uint64_t& whole) {
    for (; q != end && isDigitC(*q); ++q) whole = whole * 10 + static_cast<std::uint64_t>(*q - '0');
    return q;
}

// The common number of a data file, a short decimal without an exponent,
// gathered and converted in one walk from `p` (the first character after the
// white space): a sign, digits, a point and digits, 1 to 19 digits in all,
// of the exact case. `end` is the end of the input (nullptr: the text is
// zero-terminated, and the terminator stops the walk as any non-digit).
// Returns the place after the number, or nullptr when the text is not of
// that form, or the number runs to the end of the input, or the value lies
// outside the exact case; the full scan is then done from `p`.
//
// Where it returns a place, the full scan gives the same: gatherDouble
// takes exactly these characters, since the character at the returned place
// is there (no end of input is met), is no digit, no second point (after one
// point it ends the number as well), no exponent mark and no 'x' (so no
// hexadecimal prefix after a leading 0); and exactDecimal reads the same
// sign, digits and power from that piece and hands them to exactValue.
[[gnu::always_inline]] inline const char* shortDecimal(const char* p, const char* end,
                                                       double& value) {
    const char* q = p;
    bool negative = false;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
        if (q == end) return nullptr;
    }
    std::uint64_t whole = 0;
    const char* first = q;
    q = digitRun(q, end, whole);
    long digits = q - first;
    long fraction = 0; // the digits after the point, at most 19 where they are used
    if (q != end && *q == '.') {
        const char* firstAfter = ++q;
        q = digitRun(q, end, whole);
        fraction = q - firstAfter;
        digits += fraction;
    }
    if (digits == 0 || digits > 19 || q == end) return nullptr;
    const int c = lowerC(static_cast<unsigned char>(*q));
    if (c == 'e' || c == 'x') return nullptr;
    if (!exactValue(negative, whole, -static_cast<int>(fraction), value)) return nullptr;
    return q;
}

// A decimal piece [first, last) converted as strtod converts it when the
// rounding is to nearest: the exact case, else from_chars, which rounds
// correctly as strtod does and is several times faster. False when neither
// takes the piece (no digits, or out of the range of a double).
bool convertDecimal(const char* first, const char* last, double& value) {
    if (exactDecimal(first, last, value)) return true;
    const char* from = *first == '+' ? first + 1 : first;
    return std::from_chars(from, last, value, std::chars_format::general).ec == std::errc();
}

// Converts the gathered piece [first, last) as strtod does. strtod reads on
// to the end of the number, so the character at `last` must not continue
// the piece (a terminator, a separator, or the character that stopped the
// scan), except after "nan" (see scanDouble). strtod takes what
// convertDecimal does not: hexadecimal, infinity and NaN, numbers out of
// range, and every piece when the rounding mode (`nearest` false) is not to
// nearest.
Scan convert(const char* first, const char* last, Kind kind, bool nearest, double& out) {
    double value = 0.0;
    if (kind != Kind::Decimal || !nearest || !convertDecimal(first, last, value)) {
        char* stop = nullptr;
        value = zelk::support::strtodC(first, &stop);
        if (stop == first) return Scan::Failed;
    }
    out = value;
    return Scan::Stored;
}

// Converts a gathered piece that has no terminator after it (it lies in a
// stream's buffer, or is "nan" followed by more text): convertDecimal takes
// it where it is, strtod gets a zero-terminated copy.
Scan convertPiece(const char* first, const char* last, Kind kind, bool nearest, double& out) {
    double value = 0.0;
    if (kind == Kind::Decimal && nearest && convertDecimal(first, last, value)) {
        out = value;
        return Scan::Stored;
    }
    const auto length = static_cast<std::size_t>(last - first);
    char local[64];
    std::string longer;
    char* copy = local;
    if (length < sizeof local) {
        std::memcpy(local, first, length);
        local[length] = '\0';
    } else {
        longer.assign(first, length);
        copy = longer.data();
    }
    return convert(copy, copy + length, kind, nearest, out);
}

// The text buffer of the stream scans, kept between calls.
std::string& gathered() {
    thread_local std::string buffer;
    return buffer;
}

// "%li" on a source: the pieces the scan takes are kept in `text` (an "x"
// after a leading 0 is consumed but not kept) and converted with strtol in
// the base the number gives.
template <class Src>
Scan scanLongFrom(Src& s, std::string& text, long& out) {
    text.clear();
    if (!skipSpace(s)) return Scan::Ended;
    const auto keep = [&s, &text](int ch) {
        text.push_back(static_cast<char>(ch));
        s.take();
    };
    int c = s.peek();
    bool sign = false;
    if (c == '-' || c == '+') {
        keep(c);
        sign = true;
        c = s.peek();
    }
    // "%li" takes the base from the number: 0x... hexadecimal, 0... octal.
    int base = 10;
    if (c == '0') {
        keep(c);
        c = s.peek();
        if (lowerC(c) == 'x') {
            s.drop();
            base = 16;
            c = s.peek();
        } else {
            base = 8;
        }
    }
    for (; c != EOF; c = s.peek()) {
        const bool digit = base == 16 ? isXDigitC(c) : (isDigitC(c) && c - '0' < base);
        if (!digit) break;
        keep(c);
    }
    s.unread();
    if (text.empty() || (sign && text.size() == 1)) return Scan::Failed;
    const char* piece = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(piece, &end, base);
    if (end == piece) return Scan::Failed;
    out = value;
    return Scan::Stored;
}

} // namespace

bool roundsToNearest() { return std::fegetround() == FE_TONEAREST; }

Scan scanDouble(const char* text, double& out) { return scanDouble(text, out, roundsToNearest()); }

const char* scanShortDecimal(const char* text, double& out) {
    return shortDecimal(text, nullptr, out);
}

Scan scanDouble(const char* text, double& out, bool nearest) {
    if (nearest && !isSpaceC(static_cast<unsigned char>(*text))) {
        // The terminator ends the input and stops the walk as a non-digit.
        const char* stop = shortDecimal(text, nullptr, out);
        if (stop != nullptr) return Scan::Stored;
    }
    TextSource s{text};
    const Gathered g = gatherDouble(s);
    if (g.outcome != Gather::Ready) return g.outcome == Gather::Ended ? Scan::Ended : Scan::Failed;

    // The text may go on after the piece; strtod stops at the piece's end
    // by itself except after "nan", where it would take a "(...)" that the
    // scan leaves: that piece is converted on its own.
    if (g.kind == Kind::Nan && *s.p != '\0') return convertPiece(s.start, s.p, g.kind, nearest, out);
    return convert(s.start, s.p, g.kind, nearest, out);
}

// ---------------------------------------------------------------------------
// A caller's stream
// ---------------------------------------------------------------------------

Scan scanDouble(FILE* f, double& out) { return scanDouble(f, out, roundsToNearest()); }

Scan scanDouble(FILE* f, double& out, bool nearest) {
    StreamSource s(f, gathered());
    const Gathered g = gatherDouble(s);
    s.unread();
    if (g.outcome != Gather::Ready) return g.outcome == Gather::Ended ? Scan::Ended : Scan::Failed;
    return convert(s.kept.c_str(), s.kept.c_str() + s.kept.size(), g.kind, nearest, out);
}

Scan scanLong(FILE* f, long& out) {
    std::string unused;
    StreamSource s(f, unused);
    return scanLongFrom(s, gathered(), out);
}

Scan scanWord(FILE* f, char* word, std::size_t size) {
    int c = getc_unlocked(f);
    while (isSpaceC(c)) c = getc_unlocked(f);
    if (c == EOF) return Scan::Ended;
    std::size_t n = 0;
    for (; c != EOF && !isSpaceC(c); c = getc_unlocked(f)) {
        if (n + 1 < size) word[n++] = static_cast<char>(c);
    }
    if (size > 0) word[n] = '\0';
    if (c != EOF) ungetc(c, f);
    return Scan::Stored;
}

LineBuffer::~LineBuffer() { std::free(data_); }

LineRead LineBuffer::read(FILE* f) {
    int c = getc_unlocked(f);
    if (c == EOF) return LineRead::Ended;
    ungetc(c, f);
    if (c == '\n') return LineRead::Empty;

    const ssize_t got = getline(&data_, &capacity_, f);
    if (got <= 0) return LineRead::Ended; // only when memory runs out
    size_ = static_cast<std::size_t>(got);
    if (data_[size_ - 1] == '\n') data_[--size_] = '\0';

    // The "\n" of the scan: all white space after the line.
    do {
        c = getc_unlocked(f);
    } while (isSpaceC(c));
    if (c != EOF) ungetc(c, f);
    return LineRead::Line;
}

// ---------------------------------------------------------------------------
// A text in memory
// ---------------------------------------------------------------------------

Scan MemoryText::scanDouble(double& out, bool nearest) {
    // The white space in front, skipped here on the pointer: most of the
    // scan's time in a data file.
    while (p_ != end_ && isSpaceC(static_cast<unsigned char>(*p_))) ++p_;
    if (nearest && p_ != end_) {
        const char* stop = shortDecimal(p_, end_, out);
        if (stop != nullptr) {
            p_ += stop - p_;
            return Scan::Stored;
        }
    }
    return scanGathered(out, nearest);
}

Scan MemoryText::scanGathered(double& out, bool nearest) {
    MemorySource s{p_, end_, hitEnd_};
    const Gathered g = gatherDouble(s);
    p_ = const_cast<char*>(s.p); // s.p lies in [p_, end_]
    if (g.outcome != Gather::Ready) return g.outcome == Gather::Ended ? Scan::Ended : Scan::Failed;
    return convertPiece(s.start, s.p, g.kind, nearest, out);
}

Scan MemoryText::scanLong(long& out) {
    while (p_ != end_ && isSpaceC(static_cast<unsigned char>(*p_))) ++p_;
    // The common index, a decimal of at most 18 digits without a leading
    // zero (or 0 alone) that ends before the end of the text, is taken in
    // one walk: the scan below takes the same characters (no base prefix,
    // every digit a digit of base 10) and strtol gives the same value.
    {
        const char* q = p_;
        const bool negative = q != end_ && *q == '-';
        if (q != end_ && (*q == '-' || *q == '+')) ++q;
        const char* const first = q;
        std::uint64_t value = 0; // 19 digits fit
        for (; q != end_ && isDigitC(static_cast<unsigned char>(*q)) && q - first < 19; ++q)
            value = value * 10 + static_cast<std::uint64_t>(*q - '0');
        const long digits = q - first;
        if (digits >= 1 && digits <= 18 && q != end_ && !isDigitC(static_cast<unsigned char>(*q)) &&
            (*first != '0' || (digits == 1 && lowerC(static_cast<unsigned char>(*q)) != 'x'))) {
            const auto v = static_cast<long>(value);
            out = negative ? -v : v;
            p_ = const_cast<char*>(q);
            return Scan::Stored;
        }
    }
    MemorySource s{p_, end_, hitEnd_};
    const Scan got = scanLongFrom(s, gathered(), out);
    p_ = const_cast<char*>(s.p);
    return got;
}

Scan MemoryText::scanWord(char* word, std::size_t size) {
    while (p_ != end_ && isSpaceC(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == end_) {
        hitEnd_ = true;
        return Scan::Ended;
    }
    const char* first = p_;
    while (p_ != end_ && !isSpaceC(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == end_) hitEnd_ = true; // the word runs to the end of the text
    const auto length = static_cast<std::size_t>(p_ - first);
    if (size > 0) {
        const std::size_t kept = length < size - 1 ? length : size - 1;
        std::memcpy(word, first, kept);
        word[kept] = '\0';
    }
    return Scan::Stored;
}

LineRead MemoryText::readLine(char*& line) {
    if (p_ == end_) {
        hitEnd_ = true;
        return LineRead::Ended;
    }
    if (*p_ == '\n') return LineRead::Empty;
    const auto left = static_cast<std::size_t>(end_ - p_);
    auto* newline = static_cast<char*>(std::memchr(p_, '\n', left));
    char* lineEnd = newline != nullptr ? newline : end_;
    // The "\n" of the scan: all white space after the line. A line without
    // a newline runs to the end of the text.
    char* next = lineEnd;
    while (next != end_ && isSpaceC(static_cast<unsigned char>(*next))) ++next;
    if (next == end_) {
        hitEnd_ = true;
        if (more_) return LineRead::Ended; // crossed: nothing is written
    }
    line = p_;
    *lineEnd = '\0';
    p_ = next;
    return LineRead::Line;
}

} // namespace zelk::input
