#include "zelk.h"

#include "streams.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ScalarHelpers, SignFracSquare) {
    EXPECT_EQ(sign(0.0), 1.0);
    EXPECT_EQ(sign(-0.0), 1.0);
    EXPECT_EQ(sign(-3), -1.0);
    EXPECT_EQ(sign(2.5), 1.0);
    EXPECT_EQ(sign(NAN), -1.0);
    EXPECT_EQ(frac(-1.25), 0.75);
    EXPECT_EQ(frac(2.5), 0.5);
    EXPECT_EQ(Na2(-3), 9.0);
}

// Each value right-aligned in ten columns with six significant digits, two
// blanks after it; ten rows of `dim` values, whatever the dimension.
TEST(MatrixPrinter, TenRowsWhateverTheDimension) {
    double A[30];
    for (int k = 0; k < 30; ++k) A[k] = k;
    std::string expected;
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 3; ++c) {
            const std::string digits = std::to_string(r * 3 + c);
            expected += std::string(10 - digits.size(), ' ') + digits + "  ";
        }
        expected += "\n";
    }
    EXPECT_EQ(expected.substr(0, 37), "         0           1           2  \n");
    EXPECT_EQ(zelktest::printedBy([&] { printmat(A, 3); }), expected);
    EXPECT_EQ(zelktest::printedBy([&] { printmatf(A, 3); }), expected);
    EXPECT_EQ(zelktest::printedBy([&] { printmatf(A, 0); }), std::string(10, '\n'));

    // Fractions, large and small values: six significant digits, and a value
    // wider than its ten columns is not cut.
    double B[10] = {1.0 / 3, 1234567, -2.5e-7, 100, -0.5, 0, 0, 0, 0, 0};
    EXPECT_EQ(zelktest::printedBy([&] { printmat(B, 1); }),
              "  0.333333  \n1.23457e+06  \n  -2.5e-07  \n       100  \n      -0.5  \n" +
                  std::string("         0  \n") + "         0  \n" + "         0  \n" +
                  "         0  \n" + "         0  \n");
}

} // namespace
