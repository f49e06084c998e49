#include "input/file_check.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace zelkinput {
namespace {

constexpr std::size_t kMaxClassWord = 19; // a label slot holds 19 characters

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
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
// space (blank lines included) before a line is passed over.
struct Line {
    std::string text;
    long number;
};

std::vector<Line> readerLines(const std::string& text) {
    std::vector<Line> lines;
    long number = 1;
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        if (!first) {
            while (i < text.size() && isSpace(text[i])) {
                if (text[i] == '\n') ++number;
                ++i;
            }
            if (i == text.size()) break;
        }
        const std::size_t end = text.find('\n', i);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        lines.push_back({text.substr(i, stop - i), number});
        i = stop;
        first = false;
    }
    return lines;
}

// The items of a line as the line reader splits it.
std::vector<std::string> lineItems(const std::string& line) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : line + " ") {
        if (isLineSeparator(c)) {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c == ',' ? '.' : c;
        }
    }
    return items;
}

// The items of a line separated by white space, as the counted readers scan.
std::vector<std::string> spaceItems(const std::string& line) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : line + " ") {
        if (isSpace(c)) {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

bool isWholeInteger(const std::string& item) {
    if (item.empty()) return false;
    errno = 0;
    char* end = nullptr;
    std::strtol(item.c_str(), &end, 10);
    if (end == item.c_str() || errno == ERANGE) return false;
    while (*end != '\0' && isSpace(*end)) ++end;
    return *end == '\0';
}

FileProblem binaryProblem(const std::string& name, const std::string& text) {
    long line = 1;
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
    std::snprintf(text, sizeof text, "%lg", v);
    return text;
}

// Hints for an item that is not a number on `line`.
std::string notNumberHint(const std::string& lineText, long lineNumber, std::size_t position,
                          const std::vector<std::string>& items, long fileType) {
    if (lineText.find(',') != std::string::npos && items.size() <= 2)
        return "the file looks comma-separated: FileType=csv reads it";
    bool othersAreNumbers = true;
    for (std::size_t k = 0; k + 1 < items.size(); ++k)
        othersAreNumbers = othersAreNumbers && isWholeNumber(items[k]);
    if (fileType == 0 && position + 1 == items.size() && othersAreNumbers)
        return "the rows end in a class word: FileType=1 reads rows that end in a class word";
    if (lineNumber == 1)
        return "line 1 looks like a header line: remove it, or use FileType=csv, which "
               "reads a header";
    return {};
}

FileProblem notNumber(const std::string& name, const std::string& role, const Line& line,
                      const std::vector<std::string>& items, std::size_t position,
                      long fileType) {
    return problem(at(name, line.number) + ": item " + std::to_string(position + 1) + " '" +
                       printable(items[position]) + "' of the " + role + " is not a number",
                   notNumberHint(line.text, line.number, position, items, fileType));
}

// File types 0 and 1 without class words: every line holds `expected`
// numbers (the last one the class mark when `classMark`).
FileProblem checkNumberLines(const std::string& name, const std::string& role,
                             const std::string& text, long fileType, long expected,
                             bool classMark, FileShape& shape) {
    std::set<std::string> classes;
    for (const Line& line : readerLines(text)) {
        const std::vector<std::string> items = lineItems(line.text);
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
            if (!isWholeNumber(items[k]))
                return notNumber(name, role, line, items, k, fileType);
        if (classMark) classes.insert(lgText(std::strtod(items.back().c_str(), nullptr)));
        ++shape.rows;
    }
    shape.classes = static_cast<long>(classes.size());
    shape.numericWords = true;
    return {};
}

// File type 1 with class words: every line holds `inputs` numbers and a word.
FileProblem checkWordLines(const std::string& name, const std::string& role,
                           const std::string& text, long inputs, FileShape& shape) {
    std::set<std::string> classes;
    shape.numericWords = true;
    for (const Line& line : readerLines(text)) {
        const std::vector<std::string> items = spaceItems(line.text);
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
            if (!isWholeNumber(items[static_cast<std::size_t>(k)]))
                return notNumber(name, role, line, items, static_cast<std::size_t>(k), 1);
        const std::string& word = items.back();
        if (word.size() > kMaxClassWord)
            return problem(at(name, line.number) + ": the class word '" + printable(word) +
                           "' is longer than " + std::to_string(kMaxClassWord) + " characters");
        shape.numericWords = shape.numericWords && isWholeNumber(word);
        classes.insert(word);
        ++shape.rows;
    }
    shape.classes = static_cast<long>(classes.size());
    return {};
}

// File type 2: (index value) pairs ended by a negative index and its value,
// then a class word; rows may spread over lines.
FileProblem checkPairs(const std::string& name, const std::string& role,
                       const std::string& text, long dim, FileShape& shape) {
    std::vector<Item> items;
    long number = 1;
    std::string item;
    long itemLine = 1;
    for (const char c : text + " ") {
        if (isSpace(c)) {
            if (!item.empty()) items.push_back({item, itemLine});
            item.clear();
            if (c == '\n') ++number;
        } else {
            if (item.empty()) itemLine = number;
            item += c;
        }
    }
    std::set<std::string> classes;
    std::size_t i = 0;
    while (i < items.size()) {
        long previous = -1;
        for (;;) {
            if (i >= items.size())
                return problem(name + ": the last row of the " + role +
                               " ends without the pair -1 -1 and a class word");
            const Item& index = items[i];
            if (!isWholeInteger(index.text))
                return problem(at(name, index.line) + ": '" + printable(index.text) +
                               "' of the " + role + " is not a whole number where an index "
                               "belongs");
            if (i + 1 >= items.size() || !isWholeNumber(items[i + 1].text))
                return problem(at(name, index.line) + ": the index " + index.text + " of the " +
                               role + " has no number as its value");
            const long k = std::strtol(index.text.c_str(), nullptr, 10);
            i += 2;
            if (k < 0) break;
            if (k == previous)
                return problem(at(name, index.line) + ": the index " + index.text +
                               " is repeated at once, which ends the row early");
            if (k >= dim)
                return problem(at(name, index.line) + ": the index " + index.text +
                               " is beyond the dimension DIM=" + std::to_string(dim));
            previous = k;
        }
        if (i >= items.size())
            return problem(name + ": the last row of the " + role + " has no class word");
        classes.insert(items[i].text.substr(0, 2));
        ++i;
        ++shape.rows;
    }
    shape.classes = static_cast<long>(classes.size());
    return {};
}

} // namespace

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

bool isWholeNumber(const std::string& item) {
    if (item.empty() || isSpace(item[0])) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (end == item.c_str() || !std::isfinite(v)) return false;
    while (*end != '\0' && isSpace(*end)) ++end;
    return *end == '\0';
}

FileProblem readWholeFile(const std::string& name, const std::string& openMessage,
                          std::string& text) {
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
    const std::size_t end = text.find('\n');
    return static_cast<long>(lineItems(text.substr(0, end)).size());
}

FileProblem checkDataFile(const std::string& name, const std::string& role,
                          const std::string& text, long fileType, long inputs, long classItems,
                          FileShape& shape) {
    shape = FileShape{};
    if (FileProblem p = binaryProblem(name, text)) return p;
    // White space only: no row, and nothing wrong with the rows.
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return {};
    if (fileType != 2) {
        // The dimension and the class items come from the first line, which
        // the line reader cannot read when it is empty.
        if (!text.empty() && text[0] == '\n')
            return problem(at(name, 1) + ": the " + role + " begins with an empty line, which "
                           "the reader takes for the end of the data",
                           "remove the empty first line");
        if (!text.empty() && firstLineItemCount(text) == 0)
            return problem(at(name, 1) + ": the first line of the " + role + " holds no items",
                           "remove the blank first line");
    }
    switch (fileType) {
    case 0:
        return checkNumberLines(name, role, text, 0, inputs + classItems, classItems == 1,
                                shape);
    case 1:
        if (classItems == 0)
            return checkNumberLines(name, role, text, 1, inputs, false, shape);
        return checkWordLines(name, role, text, inputs, shape);
    case 2:
        return checkPairs(name, role, text, inputs, shape);
    default:
        return problem(name + ": no such file type " + std::to_string(fileType));
    }
}

} // namespace zelkinput
