#include "zelk.h"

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

TEST(MatrixPrinter, TenRowsWhateverTheDimension) {
    double A[30];
    for (int k = 0; k < 30; ++k) A[k] = k;
    std::string expected;
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 3; ++c) {
            char field[32];
            std::snprintf(field, sizeof field, "%10lg  ", A[r * 3 + c]);
            expected += field;
        }
        expected += "\n";
    }
    testing::internal::CaptureStdout();
    printmat(A, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    testing::internal::CaptureStdout();
    printmatf(A, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(expected.substr(0, 12), "         0  ");

    testing::internal::CaptureStdout();
    printmatf(A, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(10, '\n'));
}

} // namespace
