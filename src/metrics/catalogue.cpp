// Lookups and texts of the metric catalogue (see catalogue.h).
#include "metrics/catalogue.h"

#include <vector>

namespace zelk::metrics {

const CatalogueRow* tableRow(long code) {
    for (const CatalogueRow& row : kCatalogue)
        if (isTableRow(row) && row.code == static_cast<double>(code) && code != 0) return &row;
    return nullptr;
}

Normalization normalizationOf(double metric) {
    const long code = selectedTableCode(metric);
    const CatalogueRow* row = code != 0 ? tableRow(code) : nullptr;
    if (row == nullptr) return Normalization::Standardize;
    // The inputs are left as they are for the code itself only: the
    // comparison is on the value, not on the code it selects.
    if (row->normalization == Normalization::AsGiven && metric != row->code)
        return Normalization::Standardize;
    return row->normalization;
}

std::string tableCodeRuns(long highest) {
    std::vector<std::string> runs;
    long code = highest;
    while (code >= lowestCode()) {
        if (tableRow(code) == nullptr) {
            --code;
            continue;
        }
        const long first = code;
        while (tableRow(code - 1) != nullptr) --code;
        runs.push_back(std::to_string(first) +
                       (code != first ? " to " + std::to_string(code) : std::string()));
        --code;
    }
    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
        text += runs[i];
    }
    return text;
}

std::string unnamedCodes() {
    std::string text;
    for (long code = 0; code > lowestCode(); --code)
        if (tableRow(code) == nullptr) text += std::to_string(code) + ", ";
    return text + "below " + std::to_string(lowestCode());
}

} // namespace zelk::metrics
