#include "input/csv.h"

#include "input/text_parts.h"

#include <algorithm>
#include <string_view>

namespace zelk::input {
namespace {

// The records of `text`, the whole file (`whole`) or a part of it that
// starts after a line end, its first line numbered `line`, appended to
// `records`.
bool parseRecords(std::string_view text, bool whole, long line, std::vector<CsvRecord>& records,
                  std::string& error) {
    // A UTF-8 byte-order mark, which spreadsheets write first, is no text.
    std::size_t i = whole && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t n = text.size();
    auto fail = [&](long at, const std::string& why) {
        error = "line " + std::to_string(at) + ": " + why;
        return false;
    };
    while (i < n) {
        // A blank line (nothing, or only a carriage return) is no record.
        if (text[i] == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (text[i] == '\r' && (i + 1 == n || text[i + 1] == '\n')) {
            ++i;
            continue;
        }
        CsvRecord record{{}, line};
        for (;;) {
            std::string field;
            if (i < n && text[i] == '"') {
                const long opened = line;
                ++i;
                for (;;) {
                    if (i >= n) return fail(opened, "a quoted field is not closed");
                    const char c = text[i];
                    if (c == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == '\0') return fail(line, "binary data (a NUL byte), not text");
                    if (c == '\n') ++line;
                    field += c;
                    ++i;
                }
                if (i < n && text[i] == '\r' && (i + 1 == n || text[i + 1] == '\n')) ++i;
                if (i < n && text[i] != ',' && text[i] != '\n')
                    return fail(line, "text after the closing quote of a field");
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n') {
                    const char c = text[i];
                    if (c == '"') return fail(line, "a quote inside a field that is not quoted");
                    if (c == '\0') return fail(line, "binary data (a NUL byte), not text");
                    if (c == '\r' && (i + 1 == n || text[i + 1] == '\n')) {
                        ++i;
                        continue;
                    }
                    field += c;
                    ++i;
                }
            }
            record.fields.push_back(std::move(field));
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && text[i] == '\n') {
                ++line;
                ++i;
            }
            break;
        }
        records.push_back(std::move(record));
    }
    return true;
}

} // namespace

std::vector<std::size_t> csvParts(const std::string& text, std::size_t from, long threads,
                                  std::size_t least) {
    std::vector<std::size_t> starts{from};
    const std::size_t n = text.size();
    const std::size_t size = n - from;
    std::size_t pieces = threads > 1 ? 4 * static_cast<std::size_t>(threads) : 1;
    if (least > 0) pieces = std::min(pieces, size / least);
    if (pieces >= 2) {
        // The quotes of each piece, counted on every thread: the number
        // before a piece's start tells whether it is inside a quoted field.
        const std::size_t share = size / pieces;
        const auto pieceStart = [&](std::size_t k) { return from + k * share; };
        std::vector<std::size_t> quotes(pieces, 0);
        runParts(pieces, threads, [&](std::size_t k) {
            const auto begin = text.begin() + static_cast<std::ptrdiff_t>(pieceStart(k));
            const auto end = k + 1 == pieces
                                 ? text.end()
                                 : text.begin() + static_cast<std::ptrdiff_t>(pieceStart(k + 1));
            quotes[k] = static_cast<std::size_t>(std::count(begin, end, '"'));
        });
        std::size_t before = 0;
        for (std::size_t k = 1; k < pieces; ++k) {
            before += quotes[k - 1];
            bool inside = before % 2 == 1;
            std::size_t i = pieceStart(k);
            for (; i < n; ++i) {
                if (text[i] == '"') inside = !inside;
                else if (text[i] == '\n' && !inside) break;
            }
            if (i + 1 >= n) break;
            if (i + 1 > starts.back()) starts.push_back(i + 1);
        }
    }
    starts.push_back(n);
    return starts;
}

bool parseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error,
              long threads, std::size_t least) {
    records.clear();
    // Without quotes every record is one line: a text of many lines is
    // parsed in parts split at line ends, each part's lines numbered on from
    // the line ends before it. A part that fails sends the whole text to the
    // one parse below, which names the first fault.
    if (threads > 1 && text.size() >= 2 * least && text.find('"') == std::string::npos) {
        const std::vector<std::size_t> starts = textParts(text, 4 * threads, least, false);
        const std::size_t count = starts.size() - 1;
        if (count > 1) {
            const auto part = [&](std::size_t k) {
                return std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]);
            };
            std::vector<long> lines(count + 1, 1);
            runParts(count, threads, [&](std::size_t k) {
                const std::string_view p = part(k);
                lines[k + 1] = static_cast<long>(std::count(p.begin(), p.end(), '\n'));
            });
            for (std::size_t k = 1; k <= count; ++k) lines[k] += lines[k - 1];
            std::vector<std::vector<CsvRecord>> found(count);
            std::vector<char> parsed(count, 0);
            runParts(count, threads, [&](std::size_t k) {
                std::string ignored;
                found[k].reserve(static_cast<std::size_t>(lines[k + 1] - lines[k]) + 1);
                parsed[k] = parseRecords(part(k), k == 0, lines[k], found[k], ignored) ? 1 : 0;
            });
            if (std::find(parsed.begin(), parsed.end(), 0) == parsed.end()) {
                std::size_t total = 0;
                for (const auto& f : found) total += f.size();
                records.reserve(total);
                for (auto& f : found)
                    std::move(f.begin(), f.end(), std::back_inserter(records));
                return true;
            }
        }
    }
    return parseRecords(text, true, 1, records, error);
}

} // namespace zelk::input
