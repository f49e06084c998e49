// The CSV reader on any text: it either fails with a message naming a line,
// or gives records whose line numbers do not go back.
#include "input/csv.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<zelk::input::CsvRecord> records;
    std::string error;
    if (!zelk::input::parseCsv(text, records, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    long line = 0;
    for (const auto& r : records) {
        if (r.line < line || r.fields.empty()) std::abort();
        line = r.line;
    }
    return 0;
}
