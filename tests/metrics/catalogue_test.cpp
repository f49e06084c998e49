// The metric catalogue: the rule of normalization, the texts made from it and
// its record of the codes zelkhelp lists.
#include "metrics/catalogue.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using zelk::metrics::Normalization;

TEST(MetricCatalogue, NormalizationOfEveryKindOfValue) {
    const struct {
        double metric;
        Normalization expected;
    } cases[] = {
        {2.0, Normalization::Standardize},   {0.5, Normalization::Standardize},
        {-1.0, Normalization::CentreOnly},   {-1.5, Normalization::CentreOnly},
        {-2.5, Normalization::CentreOnly},   {-5.0, Normalization::AsGiven},
        {-7.0, Normalization::AsGiven},      // the value itself, not the code it selects:
        {-5.5, Normalization::Standardize},  {-7.0001, Normalization::Standardize},
        {-6.0, Normalization::Standardize},  {-25.0, Normalization::Standardize},
        {-13.0, Normalization::Standardize}, {0.0, Normalization::Standardize}, // no metric
        {-1e300, Normalization::Standardize}, {NAN, Normalization::Standardize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelk::metrics::normalizationOf(c.metric), c.expected) << c.metric;
}

TEST(MetricCatalogue, CodeListsOfTheMessages) {
    EXPECT_EQ(zelk::metrics::tableCodeRuns(-1), "-1 to -12, -15 to -17 and -21 to -25");
    EXPECT_EQ(zelk::metrics::tableCodeRuns(-3), "-3 to -12, -15 to -17 and -21 to -25");
    EXPECT_EQ(zelk::metrics::tableCodeRuns(-16), "-16 to -17 and -21 to -25");
    EXPECT_EQ(zelk::metrics::unnamedCodes(), "0, -13, -14, -18, -19, -20, below -25");
}

// distance() calls a table row's function for every code but the two
// Mahalanobis ones, which have none.
TEST(MetricCatalogue, EveryTableRowButMahalanobisHasItsFunction) {
    for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue) {
        if (!zelk::metrics::isTableRow(row)) continue;
        const bool mahalanobis = row.family == zelk::metrics::Family::Mahalanobis;
        EXPECT_EQ(row.function == nullptr, mahalanobis) << row.code;
    }
}

// The command's help says which codes zelkhelp's list lacks: the catalogue's
// record of that agrees with zelkhelp's own text.
TEST(MetricCatalogue, CodesOfZelkhelpsList) {
    const std::string help =
        zelktest::readFile(std::string(ZELK_TEST_SOURCE_DIR) + "/help/zelkhelp.golden");
    for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue) {
        if (!zelk::metrics::isTableRow(row)) continue;
        const std::string code = std::to_string(static_cast<long>(row.code));
        const bool listed = help.find("if Metric: = " + code + ";") != std::string::npos ||
                            help.find("if Metric: =" + code + ";") != std::string::npos;
        EXPECT_EQ(listed, row.inLibraryHelp) << code;
    }
}

} // namespace
