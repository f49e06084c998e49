// The CSV reader on any text: it either fails with a message naming a line,
// or gives records whose line numbers do not go back. The table reader over
// it either refuses the text with a message or gives rows of the layout's
// length, whose class indices name classes (test rows: or the index after).
// Parsed in parts on several threads, the text gives what one thread gives,
// and the rows read in place are those of the record by record reading.
#include "input/csv.h"
#include "input/csv_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<zelk::input::CsvRecord> records;
    std::string error;
    const bool parsed = zelk::input::parseCsv(text, records, error);
    // In parts down to a line or two, on three threads: what one thread gives.
    std::vector<zelk::input::CsvRecord> inParts;
    std::string partsError;
    if (zelk::input::parseCsv(text, inParts, partsError, 3, size > 0 ? data[0] / 8 : 0) != parsed ||
        partsError != error || inParts.size() != records.size())
        std::abort();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (inParts[i].fields != records[i].fields || inParts[i].line != records[i].line) std::abort();
    if (!parsed) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    long line = 0;
    for (const auto& r : records) {
        if (r.line < line || r.fields.empty()) std::abort();
        line = r.line;
    }
    zelk::input::CsvChoice choice;
    if (size > 0 && data[0] % 3 == 1) choice.ignoreColumns = "1";
    if (size > 0 && data[0] % 5 == 2) choice.classColumn = "1";
    zelk::input::CsvLayout layout;
    zelk::input::CsvRows learn, test;
    std::vector<std::string> classes;
    const auto checkRows = [&](const zelk::input::CsvRows& rows, std::size_t most) {
        const std::size_t rowLen = layout.inputColumns.size() + 1;
        if (rows.values.size() != rowLen * static_cast<std::size_t>(rows.rows)) std::abort();
        for (long i = 0; i < rows.rows && rows.withClass; ++i)
            if (rows.values[static_cast<std::size_t>(i) * rowLen + rowLen - 1] > static_cast<double>(most))
                std::abort();
    };
    const zelk::input::CsvFault f =
        zelk::input::readCsvLearning("l.csv", text, choice, layout, learn, classes);
    {
        zelk::input::CsvLayout byLayout, partsLayout;
        zelk::input::CsvRows byRecords, inParts;
        std::vector<std::string> byClasses, partsClasses;
        const zelk::input::CsvFault g = zelk::input::readCsvLearningByRecords(
            "l.csv", text, choice, byLayout, byRecords, byClasses);
        const zelk::input::CsvFault h = zelk::input::readCsvLearning(
            "l.csv", text, choice, partsLayout, inParts, partsClasses, 3,
            size > 0 ? data[0] / 8 : 0);
        for (const auto* got : {&f, &h})
            if (got->message != g.message || got->hint != g.hint || got->status != g.status)
                std::abort();
        if (!g && (learn.values != byRecords.values || inParts.values != byRecords.values ||
                   classes != byClasses || partsClasses != byClasses ||
                   layout.inputColumns != byLayout.inputColumns || layout.header != byLayout.header))
            std::abort();
    }
    if (f) {
        if (f.status != 2 && f.status != 3) std::abort();
        return 0;
    }
    if (classes.empty() || layout.inputColumns.empty()) std::abort();
    checkRows(learn, classes.size() - 1);
    if (!zelk::input::readCsvTest("t.csv", text, layout, classes, test)) checkRows(test, classes.size());
    return 0;
}
