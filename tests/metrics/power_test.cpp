#include "zelkFu.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Na, GuardsAndExactPowers) {
    EXPECT_EQ(Na(-3, 1), 3.0);
    EXPECT_EQ(Na(0, 2), 0.0);
    EXPECT_EQ(Na(0, 0.5), 0.0);
    EXPECT_EQ(Na(0, -1), 1e100);
    EXPECT_TRUE(std::isnan(Na(0, 0)));
    EXPECT_EQ(Na(10, 231), 1e100);
    EXPECT_NEAR(Na(10, 229) / 1e229, 1.0, 1e-12);
    EXPECT_EQ(Na(-2, 3), std::exp(3 * std::log(2.0)));
}

} // namespace
