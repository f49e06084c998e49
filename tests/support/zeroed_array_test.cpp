// Zero-filled arrays on both sides of the size from which they are mapped
// by themselves.
#include "support/zeroed_array.h"

#include <gtest/gtest.h>

TEST(ZeroedArray, EveryPlaceIsZeroAndWritable) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{131071}, std::size_t{131072},
                              std::size_t{262145}, std::size_t{786437}}) {
        zelk::support::ZeroedArray a(count);
        ASSERT_EQ(a.size(), count);
        double* p = a.data();
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(p[i], 0.0) << i << " of " << count;
        for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<double>(i);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(p[i], static_cast<double>(i));
    }
}
