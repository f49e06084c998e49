// Which key family ranks each metric code.
#include "rank/family_table.h"

#include <gtest/gtest.h>

namespace {

using zelk::rank::Family;
using zelk::rank::familyOf;
using zelk::rank::TableMetric;

// Each row of the table is looked up through familyOf and compared field by field. A code above
// zero is its own Lp exponent, so 7.3 must come back as 7.3, while 0, -13 and -26 must come back
// as Lp with exponent 2.
TEST(FamilyTable, EveryCodeHasItsFamily) {
    struct Case {
        double code;
        Family family;
        // Other does not rule out the Exact family: -6 is expected as Exact with Other.
        TableMetric table;
        // Expected true for -2 and for -2.5, which truncates to the same code: trunc(-2.501) is
        // -2.
        bool perClass;
        double exponent; // Lp only
    };
    const Case cases[] = {
        {2.0, Family::Lp, TableMetric::Other, false, 2.0},
        {0.5, Family::Lp, TableMetric::Other, false, 0.5},
        {7.3, Family::Lp, TableMetric::Other, false, 7.3},
        // Codes that name no metric fall back to the Euclidean default.
        {0.0, Family::Lp, TableMetric::Other, false, 2.0},
        {-13.0, Family::Lp, TableMetric::Other, false, 2.0},
        {-26.0, Family::Lp, TableMetric::Other, false, 2.0},
        {-1.0, Family::Mahalanobis, TableMetric::Other, false, 0.0},
        {-2.0, Family::Mahalanobis, TableMetric::Other, true, 0.0},
        {-2.5, Family::Mahalanobis, TableMetric::Other, true, 0.0}, // trunc(v - 0.001)
        {-4.0, Family::Angle, TableMetric::Other, false, 0.0},
        {-3.0, Family::Exact, TableMetric::Orloci, false, 0.0},
        {-5.0, Family::Exact, TableMetric::Clark, false, 0.0},
        {-7.0, Family::Exact, TableMetric::Canberra, false, 0.0},
        {-8.0, Family::Exact, TableMetric::BrayCurtis, false, 0.0},
        {-11.0, Family::Exact, TableMetric::Weierstrass, false, 0.0},
        {-21.0, Family::Exact, TableMetric::Pearson, false, 0.0},
        {-6.0, Family::Exact, TableMetric::Other, false, 0.0},
        {-22.0, Family::Exact, TableMetric::Jackknife, false, 0.0},
        {-23.0, Family::Exact, TableMetric::GoodmanKruskal, false, 0.0},
        {-24.0, Family::Exact, TableMetric::Kendall, false, 0.0},
        {-25.0, Family::Exact, TableMetric::Spearman, false, 0.0},
        {-12.0, Family::Exact, TableMetric::Hassanat, false, 0.0},
    };
    for (const Case& c : cases) {
        // Puts the code into the failure message, since the EXPECT checks below carry on after a
        // mismatch and the loop goes on to the next row.
        SCOPED_TRACE(c.code);
        const auto f = familyOf(c.code, 4);
        EXPECT_EQ(f.family, c.family);
        EXPECT_EQ(f.table, c.table);
        EXPECT_EQ(f.perClass, c.perClass);
        // The 0.0 in the other families' rows is a filler that is not compared.
        if (c.family == Family::Lp) {
            EXPECT_EQ(f.exponent, c.exponent);
        }
    }
}

} // namespace
