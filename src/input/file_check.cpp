#include "input/file_check.h"

#include "input/text_parts.h"
#include "support/c_locale.h"
#include "support/number_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelk::input {
namespace {

constexpr std::size_t kMaxClassWord = 19; // a label slot holds 19 characters

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// White space only (or nothing).
bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}
bool isLineSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// A control character that no text file holds: binary data.
bool isBinary(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && !isSpace(c)) || u == 0x7f;
}

struct Item {
    std::string text;
    long line;
};

std::string at(const std::string& name, long line) {
    return name + ", line " + std::to_string(line);
}

FileProblem problem(std::string message, std::string hint = {}) {
    FileProblem p;
    p.status = 3;
    p.message = std::move(message);
    p.hint = std::move(hint);
    return p;
}

// The lines of a file as the line reader sees them after the first: white
// space (blank lines included) before a line is passed over. The lines are
// views into the text, handed out one at a time, so that a file of a
// million lines needs no list of them.
struct Line {
    std::string_view text;
    long number;
};

class ReaderLines {
public:
    // `firstLine`: the number of the text's first line (a part of a file).
    explicit ReaderLines(std::string_view text, long firstLine = 1)
        : text_(text), number_(firstLine) {}

    // The next line into `line`; false after the last.
    bool next(Line& line) {
        if (i_ >= text_.size()) return false;
        if (!first_) {
            while (i_ < text_.size() && isSpace(text_[i_])) {
                if (text_[i_] == '\n') ++number_;
                ++i_;
            }
            if (i_ == text_.size()) return false;
        }
        const std::size_t end = text_.find('\n', i_);
        const std::size_t stop = end == std::string::npos ? text_.size() : end;
        line = {text_.substr(i_, stop - i_), number_};
        i_ = stop;
        first_ = false;
        return true;
    }

private:
    std::string_view text_;
    std::size_t i_ = 0;
    long number_ = 1;
    bool first_ = true;
};

using Items = std::vector<std::string_view>;

// The items of a line split at the characters `separates` picks, into `items`
// (a template, so that the test is inlined in the loop over the characters).
template <class Separates>
void splitItems(std::string_view line, Separates separates, Items& items) {
    items.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || separates(line[i])) {
            if (i > start) items.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
}

// The items of a line as the line reader splits it (it reads a comma inside
// an item as a decimal point: see isNumberItem).
void lineItems(std::string_view line, Items& items) { splitItems(line, [](char c) { return isLineSeparator(c); }, items); }

// The items of a line separated by white space, as the counted readers scan.
void spaceItems(std::string_view line, Items& items) { splitItems(line, [](char c) { return isSpace(c); }, items); }

// The common form of a number item, a plain decimal: a sign, then digits
// with at most one point (`commaIsPoint`: or comma), in `text` from place
// `i`. `stop` is the place where the form ends (the end of the text or the
// first character outside it); `digits`: it holds 1 to 299 digits.
struct PlainWalk {
    std::size_t stop;
    bool digits;
};

inline PlainWalk plainDecimal(std::string_view text, std::size_t i, bool commaIsPoint) {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (!point && (c == '.' || (commaIsPoint && c == ','))) point = true;
        else break;
    }
    return {i, digits > 0 && digits < 300};
}

// Whether an item is a whole finite number as "%lg" reads it, white space
// after it allowed; `commaIsPoint`: the line reader's decimal comma.
bool isNumberItem(std::string_view item, bool commaIsPoint) {
    if (item.empty() || isSpace(item[0])) return false;
    // The common form, a plain decimal number, is settled without a
    // conversion: a sign, digits with at most one point, nothing after.
    // Anything else (an exponent, a hexadecimal number, white space after
    // it, very many digits, or no number at all) goes to strtod below.
    const PlainWalk plain = plainDecimal(item, 0, commaIsPoint);
    if (plain.stop == item.size() && plain.digits) return true;
    char small[128];
    std::string large;
    char* text = small;
    if (item.size() < sizeof small) {
        item.copy(small, item.size());
        small[item.size()] = '\0';
    } else {
        large.assign(item);
        text = large.data();
    }
    if (commaIsPoint)
        for (char* c = text; *c != '\0'; ++c)
            if (*c == ',') *c = '.';
    char* end = nullptr;
    const double v = zelk::support::strtodC(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    while (*end != '\0' && isSpace(*end)) ++end;
    return *end == '\0';
}

// The common line of a data file in one walk over its characters: whether
// the line, split as `separates` splits it, holds exactly `count` items of
// which the first `numbers` are plain decimals (see plainDecimal). Where it
// does, splitting it into items and asking isNumberItem of each gives the
// same (the plain form is the one isNumberItem settles first, and an item
// ends at a separator or at the end of the line); `last` is then its last
// item. A line for which it is false is checked item by item.
template <class Separates>
bool plainLine(std::string_view line, Separates separates, bool commaIsPoint, long count,
               long numbers, std::string_view& last) {
    const std::size_t n = line.size();
    std::size_t i = 0;
    long items = 0;
    for (;;) {
        while (i < n && separates(line[i])) ++i;
        if (i == n) break;
        const std::size_t start = i;
        if (++items > count) return false;
        if (items <= numbers) {
            const PlainWalk plain = plainDecimal(line, i, commaIsPoint);
            if (!plain.digits || (plain.stop < n && !separates(line[plain.stop]))) return false;
            i = plain.stop;
        } else {
            while (i < n && !separates(line[i])) ++i;
        }
        last = line.substr(start, i - start);
    }
    return items == count;
}

// Whether the item is wholly a whole number as "%li" reads it (the reader
// of the index pairs): 0x... hexadecimal, 0... octal, else decimal, all of
// it taken; its value into `value`.
bool isWholeInteger(const std::string& item, long& value) {
    if (item.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(item.c_str(), &end, 0);
    if (end == item.c_str() || errno == ERANGE) return false;
    while (*end != '\0' && isSpace(*end)) ++end;
    return *end == '\0';
}

// Per byte of x, the high bit set where the byte is below n (1 <= n <= 128),
// exactly: the low seven bits plus 128 - n carry into the high bit (and no
// further) where they reach n.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;
std::uint64_t bytesBelow(std::uint64_t x, unsigned n) {
    return ~(((x & ~kHighs) + kOnes * (128u - n)) | x) & kHighs;
}

// Whether the text holds a character isBinary picks (codes 0-8, 14-31 and
// 127), eight characters at a time without a branch: text files hold none,
// so only a file that does is looked at again for the line.
bool holdsBinary(std::string_view text) {
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, sizeof x);
        found |= bytesBelow(x, 9) | (bytesBelow(x, 32) & ~bytesBelow(x, 14)) |
                 bytesBelow(x ^ (kOnes * 0x7fu), 1);
    }
    for (; i < text.size(); ++i) found |= isBinary(text[i]) ? 1u : 0u;
    return found != 0;
}

FileProblem binaryProblem(const std::string& name, std::string_view text, long firstLine = 1) {
    if (!holdsBinary(text)) return {};
    long line = firstLine;
    for (const char c : text) {
        if (c == '\n') ++line;
        if (isBinary(c))
            return problem(at(name, line) + ": binary data (a character of code " +
                               std::to_string(static_cast<unsigned char>(c)) +
                               "), not text");
    }
    return {};
}

std::string lgText(double v) {
    char text[64];
    zelk::support::formatLg(v, text, sizeof text, false);
    return text;
}

// Hints for an item that is not a number on `line`.
std::string notNumberHint(std::string_view lineText, long lineNumber, std::size_t position,
                          const Items& items, long fileType) {
    if (lineText.find(',') != std::string::npos && items.size() <= 2)
        return "the file looks comma-separated: FileType=csv reads it";
    bool othersAreNumbers = true;
    for (std::size_t k = 0; k + 1 < items.size(); ++k)
        othersAreNumbers = othersAreNumbers && isNumberItem(items[k], fileType == 0);
    if (fileType == 0 && position + 1 == items.size() && othersAreNumbers)
        return "the rows end in a class word: FileType=1 reads rows that end in a class word";
    if (lineNumber == 1)
        return "line 1 looks like a header line: remove it, or use FileType=csv, which "
               "reads a header";
    return {};
}

FileProblem notNumber(const std::string& name, const std::string& role, const Line& line,
                      const Items& items, std::size_t position, long fileType) {
    return problem(at(name, line.number) + ": item " + std::to_string(position + 1) + " '" +
                       printable(std::string(items[position])) + "' of the " + role +
                       " is not a number",
                   notNumberHint(line.text, line.number, position, items, fileType));
}

// The class strings a check has met.
using MarkClasses = std::unordered_set<std::string>;
using WordClasses = std::unordered_set<std::string_view>;

// File types 0 and 1 without class words: every line holds `expected`
// numbers (the last one the class mark when `classMark`). The rows are
// added to shape.rows, the class strings of the marks to `classes`.
FileProblem checkNumberLines(const std::string& name, const std::string& role,
                             std::string_view text, long fileType, long expected,
                             bool classMark, FileShape& shape, MarkClasses& classes,
                             long firstLine) {
    Items items;
    std::string_view lastMark;
    // A row that holds the numbers it should: its class mark counted.
    const auto countMark = [&](std::string_view mark) {
        // The class string of a mark is the mark as "%lg" writes it; a mark
        // written as the one before needs no new conversion.
        if (classMark && mark != lastMark) {
            std::string written(mark);
            for (char& c : written)
                if (c == ',') c = '.';
            classes.insert(lgText(zelk::support::strtodC(written.c_str(), nullptr)));
            lastMark = mark;
        }
        ++shape.rows;
    };
    ReaderLines lines(text, firstLine);
    for (Line line; lines.next(line);) {
        std::string_view last;
        if (plainLine(line.text, [](char c) { return isLineSeparator(c); }, true, expected, expected, last)) {
            countMark(last);
            continue;
        }
        lineItems(line.text, items);
        if (static_cast<long>(items.size()) != expected) {
            std::string hint;
            if (line.text.find(',') != std::string::npos && items.size() <= 2)
                hint = "the file looks comma-separated: FileType=csv reads it";
            if (!items.empty() && items.back() == "\r")
                hint = "the line ends in a blank and a carriage return, which the reader "
                       "takes for an item: remove the blank";
            return problem(at(name, line.number) + ": " + std::to_string(items.size()) +
                               " items where the rows of the " + role + " hold " +
                               std::to_string(expected),
                           hint);
        }
        for (std::size_t k = 0; k < items.size(); ++k)
            if (!isNumberItem(items[k], true)) return notNumber(name, role, line, items, k, fileType);
        countMark(items.empty() ? std::string_view() : items.back());
    }
    return {};
}

// File type 1 with class words: every line holds `inputs` numbers and a
// word. The rows are added to shape.rows, the words to `classes`;
// shape.numericWords is cleared by a new word that is no number.
FileProblem checkWordLines(const std::string& name, const std::string& role,
                           std::string_view text, long inputs, FileShape& shape,
                           WordClasses& classes, long firstLine) {
    Items items;
    ReaderLines lines(text, firstLine);
    std::string_view previous; // the class word of the row before
    for (Line line; lines.next(line);) {
        std::string_view word;
        if (!plainLine(line.text, [](char c) { return isSpace(c); }, false, inputs + 1, inputs, word)) {
            spaceItems(line.text, items);
            if (static_cast<long>(items.size()) != inputs + 1) {
                std::string hint;
                if (line.text.find(',') != std::string::npos && items.size() <= 2)
                    hint = "the file looks comma-separated: FileType=csv reads it";
                else if (line.number == 1)
                    hint = "line 1 may be a header line: remove it, or use FileType=csv";
                return problem(at(name, line.number) + ": " + std::to_string(items.size()) +
                                   " items where the rows of the " + role + " hold " +
                                   std::to_string(inputs) + " numbers and a class word",
                               hint);
            }
            for (long k = 0; k < inputs; ++k)
                if (!isNumberItem(items[static_cast<std::size_t>(k)], false))
                    return notNumber(name, role, line, items, static_cast<std::size_t>(k), 1);
            word = items.back();
        }
        if (word.size() > kMaxClassWord)
            return problem(at(name, line.number) + ": the class word '" +
                           printable(std::string(word)) + "' is longer than " +
                           std::to_string(kMaxClassWord) + " characters");
        // A word like the row before's is in the set already.
        if (word != previous && classes.insert(word).second)
            shape.numericWords = shape.numericWords && isNumberItem(word, false);
        previous = word;
        ++shape.rows;
    }
    return {};
}

// The check of the lines of file types 0 and 1 in `text`, which is a whole
// file or a part of one (see textParts).
FileProblem checkLines(const std::string& name, const std::string& role, std::string_view text,
                       long fileType, long inputs, long classItems, FileShape& shape,
                       MarkClasses& marks, WordClasses& words, long firstLine = 1) {
    if (fileType == 1 && classItems != 0)
        return checkWordLines(name, role, text, inputs, shape, words, firstLine);
    return checkNumberLines(name, role, text, fileType, inputs + classItems,
                            fileType == 0 && classItems == 1, shape, marks, firstLine);
}

// File type 2: (index value) pairs ended by a negative index and its value,
// then a class word; rows may spread over lines.
// An item of a text as a view of it.
struct ItemView {
    std::string_view text;
    long line;
};

// isWholeInteger of an item in place: the common index, a plain decimal
// without a leading zero of at most 18 digits, without a conversion.
bool isWholeIntegerItem(std::string_view item, long& value) {
    std::size_t i = !item.empty() && (item[0] == '+' || item[0] == '-') ? 1 : 0;
    const std::size_t digits = item.size() - i;
    if (digits >= 1 && digits <= 18 && (item[i] != '0' || digits == 1)) {
        long v = 0;
        bool plain = true;
        for (std::size_t k = i; k < item.size() && plain; ++k) {
            plain = item[k] >= '0' && item[k] <= '9';
            if (plain) v = v * 10 + (item[k] - '0');
        }
        if (plain) {
            value = item[0] == '-' ? -v : v;
            return true;
        }
    }
    return isWholeInteger(std::string(item), value);
}

// The items of a text separated by white space, taken in turn with the line
// each starts on: checkPairs looks at most two items ahead.
class ItemWalk {
public:
    // `firstLine`: the line of the text's first character.
    explicit ItemWalk(std::string_view text, long firstLine = 1) : text_(text), line_(firstLine) {
        fetch();
        fetch();
    }
    // The number of items ahead, up to two, and item k of them.
    std::size_t ahead() const { return count_; }
    const ItemView& operator[](std::size_t k) const { return items_[k]; }
    void skip(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            items_[0] = items_[1];
            --count_;
            fetch();
        }
    }

private:
    void fetch() {
        if (count_ == 2) return;
        const std::size_t n = text_.size();
        while (i_ < n && isSpace(text_[i_])) {
            if (text_[i_] == '\n') ++line_;
            ++i_;
        }
        if (i_ == n) return;
        const std::size_t start = i_;
        while (i_ < n && !isSpace(text_[i_])) ++i_;
        items_[count_] = {text_.substr(start, i_ - start), line_};
        ++count_;
    }

    std::string_view text_;
    std::size_t i_ = 0;
    long line_ = 1;
    ItemView items_[2];
    std::size_t count_ = 0;
};

// The check of one row of index pairs item by item, from `pos` (the first
// character of its first item, on line `line`) of the text: the first
// problem of the row, or none, and then `pos` and `line` are past its class
// word and `word` is the class word.
FileProblem checkPairRow(const std::string& name, const std::string& role, std::string_view text,
                         long dim, std::size_t& pos, long& line, std::string_view& word) {
    const std::string_view rest = text.substr(pos);
    ItemWalk items(rest, line);
    long previous = -1;
    for (;;) {
        if (items.ahead() == 0)
            return problem(name + ": the last row of the " + role +
                           " ends without the pair -1 -1 and a class word");
        const ItemView& view = items[0];
        long k = 0;
        if (!isWholeIntegerItem(view.text, k)) {
            const Item index{std::string(view.text), view.line};
            const std::size_t digits = index.text.find_first_not_of("+-");
            const bool leadingZero = digits != std::string::npos &&
                                     index.text[digits] == '0' && index.text.size() > digits + 1;
            return problem(at(name, index.line) + ": '" + printable(index.text) +
                               "' of the " + role + " is not a whole number where an index "
                               "belongs",
                           leadingZero ? "an index that begins with 0 is read as an octal "
                                         "number (0x: hexadecimal): write it without the 0"
                                       : "");
        }
        const auto indexText = [&view] { return std::string(view.text); };
        if (items.ahead() < 2 || !isNumberItem(items[1].text, false))
            return problem(at(name, view.line) + ": the index " + indexText() + " of the " +
                           role + " has no number as its value");
        if (k >= 0 && k == previous)
            return problem(at(name, view.line) + ": the index " + indexText() +
                           " is repeated at once, which ends the row early");
        if (k >= 0 && k >= dim)
            return problem(at(name, view.line) + ": the index " + indexText() +
                           " is beyond the dimension DIM=" + std::to_string(dim));
        items.skip(2);
        if (k < 0) break;
        previous = k;
    }
    if (items.ahead() == 0)
        return problem(name + ": the last row of the " + role + " has no class word");
    word = items[0].text;
    pos += static_cast<std::size_t>(word.data() + word.size() - rest.data());
    line = items[0].line;
    return {};
}

// Passes the white space from `pos`, counting the line ends into `line`;
// false at the end of the text.
inline bool passSpace(std::string_view text, std::size_t& pos, long& line) {
    const std::size_t n = text.size();
    while (pos < n && isSpace(text[pos])) {
        if (text[pos] == '\n') ++line;
        ++pos;
    }
    return pos < n;
}

// The common row of index pairs in one walk over its characters from `pos`
// (the first character of its first item): indices of the plain form that
// isWholeIntegerItem settles without a conversion (a sign, 1 to 18 digits,
// no leading zero), each non-negative one below `dim` and unlike the one
// before, each followed by a value of the plain form that isNumberItem
// settles first (see plainDecimal), up to a negative index and its value,
// then a class word. Every item ends at white space or at the end of the
// text, as ItemWalk ends it, so where the walk returns true checkPairRow
// finds the same row without a problem, and `pos`, `line` and `word` are
// what it leaves. False: nothing is learnt, and checkPairRow checks the
// row from where it began.
bool plainPairRow(std::string_view text, long dim, std::size_t& pos, long& line,
                  std::string_view& word) {
    const std::size_t n = text.size();
    std::size_t i = pos;
    long lines = line;
    long previous = -1;
    for (;;) {
        // The index.
        const bool negative = text[i] == '-';
        if (text[i] == '-' || text[i] == '+') ++i;
        const std::size_t first = i;
        long k = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (i - first == 18) return false;
            k = k * 10 + (text[i] - '0');
        }
        const std::size_t digits = i - first;
        if (digits == 0 || (text[first] == '0' && digits > 1) || i == n || !isSpace(text[i]))
            return false;
        if (negative) k = -k;
        if (k >= 0 && (k == previous || k >= dim)) return false;
        // Its value.
        if (!passSpace(text, i, lines)) return false;
        const PlainWalk plain = plainDecimal(text, i, false);
        if (!plain.digits || (plain.stop < n && !isSpace(text[plain.stop]))) return false;
        i = plain.stop;
        if (!passSpace(text, i, lines)) return false;
        if (k < 0) break;
        previous = k;
    }
    const std::size_t start = i;
    while (i < n && !isSpace(text[i])) ++i;
    word = text.substr(start, i - start);
    pos = i;
    line = lines;
    return true;
}

// The check of a text of index pairs; its class strings (the first two
// characters of the class words) go to `classes`.
FileProblem checkPairs(const std::string& name, const std::string& role, std::string_view text,
                       long dim, FileShape& shape, std::set<std::string>& classes,
                       bool oneWalk = true) {
    std::size_t pos = 0;
    long line = 1;
    std::string_view last; // the class string of the row before
    bool any = false;
    while (passSpace(text, pos, line)) {
        std::string_view word;
        if (!oneWalk || !plainPairRow(text, dim, pos, line, word))
            if (FileProblem p = checkPairRow(name, role, text, dim, pos, line, word)) return p;
        // A class string like the row before's is in the set already.
        const std::string_view cls = word.substr(0, 2);
        if (!any || cls != last) classes.insert(std::string(cls));
        last = cls;
        any = true;
        ++shape.rows;
    }
    return {};
}

} // namespace

namespace {

FileProblem weightsStart(const std::string& name, std::string_view text) {
    if (!text.empty() && text[0] == '\n')
        return problem(at(name, 1) + ": the weights file begins with an empty line, after which "
                       "the reader reads no weight",
                       "remove the empty first line");
    return {};
}

// The lines of a weights file's text from its line `firstLine`, the reader's
// line `firstIndex` (from 0), counted into `count`; the first problem of
// its first `rows` lines.
FileProblem weightsLines(const std::string& name, std::string_view text, long firstLine,
                         long firstIndex, long rows, long column, long& count) {
    ReaderLines lines(text, firstLine);
    Items items;
    count = firstIndex;
    for (Line line; lines.next(line); ++count) {
        if (count >= rows) continue; // counted only
        lineItems(line.text, items);
        if (column >= 1 && static_cast<long>(items.size()) >= column &&
            !isNumberItem(items[static_cast<std::size_t>(column - 1)], true))
            return problem(at(name, line.number) + ": item " + std::to_string(column) + " '" +
                           printable(std::string(items[static_cast<std::size_t>(column - 1)])) +
                           "' of the weights file is not a number");
    }
    count -= firstIndex;
    return {};
}

} // namespace

FileProblem weightsCountHint(const std::string& name, long count, long rows) {
    FileProblem p;
    if (count != rows)
        p.hint = "the weights file " + name + " has " + std::to_string(count) + " lines for " +
                 std::to_string(rows) + " learning rows: rows without a line get the weight 1";
    return p;
}

FileProblem checkWeightsFile(const std::string& name, const std::string& text, long rows,
                             long column) {
    if (FileProblem p = binaryProblem(name, text)) return p;
    if (isBlank(text)) return {};
    if (FileProblem p = weightsStart(name, text)) return p;
    long count = 0;
    if (FileProblem p = weightsLines(name, text, 1, 0, rows, column, count)) return p;
    return weightsCountHint(name, count, rows);
}

RangeCheck checkWeightsRange(const std::string& name, std::string_view text, bool fileStart,
                             long firstLine, long firstIndex, long rows, long column) {
    RangeCheck c;
    c.binary = binaryProblem(name, text, firstLine);
    if (fileStart) c.start = weightsStart(name, text);
    c.blank = isBlank(text);
    c.lines = weightsLines(name, text, firstLine, firstIndex, rows, column, c.shape.rows);
    return c;
}

std::vector<UnknownClass> unknownClasses(const std::string& text, long fileType, long inputs,
                                         const std::vector<std::string>& known) {
    const std::unordered_set<std::string> knownSet(known.begin(), known.end());
    std::vector<UnknownClass> unknown;
    std::unordered_map<std::string, std::size_t> at;
    const auto row = [&](std::string word, long line) {
        if (knownSet.count(word) != 0) return;
        const auto [it, added] = at.emplace(word, unknown.size());
        if (added) unknown.push_back({std::move(word), line, 0});
        ++unknown[it->second].rows;
    };
    if (fileType == 0 || fileType == 1) {
        ReaderLines lines(text);
        Items items;
        for (Line line; lines.next(line);) {
            if (fileType == 0) lineItems(line.text, items);
            else spaceItems(line.text, items);
            if (static_cast<long>(items.size()) != inputs + 1) continue;
            std::string word(items.back());
            if (fileType == 0) {
                for (char& c : word)
                    if (c == ',') c = '.';
                word = lgText(zelk::support::strtodC(word.c_str(), nullptr));
            }
            row(std::move(word), line.number);
        }
    } else if (fileType == 2) {
        // Pairs up to a negative index and its value, then the class word.
        long number = 1;
        std::string item;
        bool inWord = false;  // the next item is a class word
        bool isIndex = true;  // the next item of a pair is its index
        bool ending = false;  // the pair read is the closing one
        for (const char c : text + " ") {
            if (!isSpace(c)) {
                item += c;
                continue;
            }
            if (!item.empty()) {
                if (inWord) {
                    row(item.substr(0, 2), number);
                    inWord = false;
                } else if (isIndex) {
                    long k = 0;
                    ending = isWholeInteger(item, k) && k < 0;
                    isIndex = false;
                } else {
                    isIndex = true;
                    inWord = ending;
                }
                item.clear();
            }
            if (c == '\n') ++number;
        }
    }
    return unknown;
}

std::string printable(const std::string& item) {
    std::string out;
    for (const char c : item) {
        if (out.size() > 40) {
            out += "...";
            break;
        }
        if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
            out += code;
        } else out += c;
    }
    return out;
}

bool isWholeNumber(const std::string& item) { return isNumberItem(item, false); }

namespace {

// The first `size` characters of the open file `fd` into text[0, size) in
// parts on up to `threads` threads. False when a part comes short (the file
// has shrunk) or a read fails (`error` then holds errno).
bool readInParts(int fd, std::size_t size, std::string& text, long threads, int& error) {
    const std::size_t part = std::max<std::size_t>(size / static_cast<std::size_t>(threads), kLeastPart);
    const std::size_t parts = (size + part - 1) / part;
    std::vector<int> failed(parts, 0); // errno, or -1 for a short part
    runParts(parts, threads, [&](std::size_t k) {
        std::size_t at = k * part;
        const std::size_t end = std::min(size, at + part);
        while (at < end) {
            const ssize_t got = ::pread(fd, text.data() + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed[k] = got < 0 ? errno : -1;
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    });
    for (const int f : failed)
        if (f != 0) {
            error = f;
            return false;
        }
    return true;
}

// Asks for huge pages under the whole 2 MB pages of a fresh block of
// `bytes` at `p`, so that filling it costs a few hundred page faults, not
// some ten thousand. Advice only: where the kernel declines, nothing
// changes.
void adviseHugePages(char* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (at + bytes) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace

FileProblem readWholeFile(const std::string& name, const std::string& openMessage,
                          std::string& text, long threads) {
    FileProblem p;
    p.status = 1;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        p.message = openMessage + " (" + std::strerror(errno) + ")";
        return p;
    }
    if (S_ISDIR(st.st_mode)) {
        p.message = name + " is a directory, not a data file";
        return p;
    }
    if (!S_ISREG(st.st_mode)) {
        p.message = name + " is not a regular file (a pipe or a device); the task reads its "
                           "files more than once";
        return p;
    }
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        p.message = openMessage + " (" + std::strerror(errno) + ")";
        return p;
    }
    text.clear();
    // Room for the whole file at once: a text grown piece by piece would be
    // moved to fresh memory again and again. A file that has grown since
    // its size was taken is still read to its end.
    const auto size = static_cast<std::size_t>(st.st_size);
    text.reserve(size);
    if (size >= 4 * kLeastPart) adviseHugePages(text.data(), text.capacity());
    // A large file is read in parts on several threads; what follows its
    // size (it may have grown) is read after them.
    if (threads > 1 && size >= 4 * kLeastPart) {
        text.resize(size);
        int error = 0;
        if (readInParts(::fileno(f), size, text, threads, error) &&
            std::fseek(f, static_cast<long>(size), SEEK_SET) == 0) {
            // The parts are read; the rest as below.
        } else if (error > 0) {
            std::fclose(f);
            p.message = "Cannot read file " + name + ": " + std::strerror(error);
            return p;
        } else {
            text.clear(); // the file has shrunk: read again from its start
            std::rewind(f);
        }
    }
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) {
        p.message = "Cannot read file " + name + ": " + std::strerror(error);
        return p;
    }
    return {};
}

long firstLineItemCount(const std::string& text) {
    if (text.empty() || text[0] == '\n') return -1;
    Items items;
    lineItems(std::string_view(text).substr(0, text.find('\n')), items);
    return static_cast<long>(items.size());
}

namespace {

// The check of a data file on `threads` threads, each part of the text (see
// textParts) checked as a whole file is: true when every part is sound (a
// part of index pairs that ends inside a row, which may go on over line
// ends, is not), `shape` then what the plain check finds (rows add up; a class of
// the file is a class of some part; numericWords holds when it holds in
// every part). False, and nothing learnt, when a part holds something the
// check refuses, or the text is not worth splitting: the plain check then
// names the first problem of the file.
bool checkInParts(const std::string& name, const std::string& role, const std::string& text,
                  long fileType, long inputs, long classItems, long threads, std::size_t least,
                  FileShape& shape) {
    if (threads < 2 || fileType < 0 || fileType > 2) return false;
    const std::vector<std::size_t> starts = textParts(text, 4 * threads, least);
    const std::size_t parts = starts.size() - 1;
    if (parts < 2) return false;
    // What the plain check settles before the lines: any of it goes there.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
        (fileType != 2 && (text[0] == '\n' || firstLineItemCount(text) == 0)))
        return false;
    struct Part {
        bool sound = false;
        FileShape seen;
        MarkClasses marks;
        WordClasses words;
        std::set<std::string> pairClasses;
    };
    std::vector<Part> found(parts);
    runParts(parts, threads, [&](std::size_t k) {
        const std::string_view part =
            std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]);
        Part& p = found[k];
        if (holdsBinary(part)) return;
        p.sound = fileType == 2 ? !checkPairs(name, role, part, inputs, p.seen, p.pairClasses)
                                : !checkLines(name, role, part, fileType, inputs, classItems,
                                              p.seen, p.marks, p.words);
    });
    shape = FileShape{};
    MarkClasses marks;
    WordClasses words;
    std::set<std::string> pairClasses;
    for (Part& p : found) {
        if (!p.sound) {
            shape = FileShape{};
            return false;
        }
        shape.rows += p.seen.rows;
        shape.numericWords = shape.numericWords && p.seen.numericWords;
        marks.merge(p.marks);
        words.merge(p.words);
        pairClasses.merge(p.pairClasses);
    }
    shape.classes = static_cast<long>(marks.size() + words.size() + pairClasses.size());
    return true;
}

} // namespace

FileProblem checkPairLines(const std::string& name, const std::string& role,
                           std::string_view text, long inputs, FileShape& shape, bool oneWalk) {
    std::set<std::string> classes;
    shape = FileShape{};
    FileProblem p = checkPairs(name, role, text, inputs, shape, classes, oneWalk);
    shape.classes = static_cast<long>(classes.size());
    return p;
}

namespace {

// The readers take a byte-order mark for the text of the first item.
FileProblem byteOrderMark(const std::string& name, const std::string& role,
                          std::string_view text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return problem(at(name, 1) + ": the " + role + " begins with a UTF-8 byte-order mark, "
                       "which the readers of file types 0, 1 and 2 take for part of the first item",
                       "save the file without it (plain UTF-8 or ASCII), or use FileType=csv, "
                       "which passes over it");
    return {};
}

// The dimension and the class items come from the first line, which the line
// reader cannot read when it is empty.
FileProblem firstLineProblem(const std::string& name, const std::string& role,
                             std::string_view text, long fileType) {
    if (fileType == 2 || text.empty()) return {};
    if (text[0] == '\n')
        return problem(at(name, 1) + ": the " + role + " begins with an empty line, which "
                       "the reader takes for the end of the data",
                       "remove the empty first line");
    if (firstLineItemCount(std::string(text.substr(0, text.find('\n')))) == 0)
        return problem(at(name, 1) + ": the first line of the " + role + " holds no items",
                       "remove the blank first line");
    return {};
}

} // namespace

RangeCheck checkDataRange(const std::string& name, const std::string& role,
                          std::string_view text, bool fileStart, long firstLine, long fileType,
                          long inputs, long classItems) {
    RangeCheck c;
    if (fileType != 0 && fileType != 1) {
        c.lines = problem(name + ": no such file type " + std::to_string(fileType));
        return c;
    }
    c.binary = binaryProblem(name, text, firstLine);
    if (fileStart) {
        c.start = byteOrderMark(name, role, text);
        if (!c.start) c.start = firstLineProblem(name, role, text, fileType);
    }
    c.blank = isBlank(text);
    MarkClasses marks;
    WordClasses words;
    c.lines = checkLines(name, role, text, fileType, inputs, classItems, c.shape, marks, words,
                         firstLine);
    c.shape.classes = static_cast<long>(marks.size() + words.size());
    return c;
}

FileProblem checkDataFile(const std::string& name, const std::string& role,
                          const std::string& text, long fileType, long inputs, long classItems,
                          FileShape& shape, long threads, std::size_t least) {
    if (checkInParts(name, role, text, fileType, inputs, classItems, threads, least, shape))
        return {};
    shape = FileShape{};
    if (FileProblem p = binaryProblem(name, text)) return p;
    if (FileProblem p = byteOrderMark(name, role, text)) return p;
    // White space only: no row, and nothing wrong with the rows.
    if (isBlank(text)) return {};
    if (FileProblem p = firstLineProblem(name, role, text, fileType)) return p;
    switch (fileType) {
    case 0:
    case 1: {
        MarkClasses marks;
        WordClasses words;
        FileProblem p = checkLines(name, role, text, fileType, inputs, classItems, shape, marks,
                                   words);
        shape.classes = static_cast<long>(marks.size() + words.size());
        return p;
    }
    case 2:
        return checkPairLines(name, role, text, inputs, shape, true);
    default:
        return problem(name + ": no such file type " + std::to_string(fileType));
    }
}

} // namespace zelk::input
