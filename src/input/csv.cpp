#include "input/csv.h"

namespace zelk::input {

bool parseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error) {
    records.clear();
    long line = 1;
    // A UTF-8 byte-order mark, which spreadsheets write first, is no text.
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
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

} // namespace zelk::input
