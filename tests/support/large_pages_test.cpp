// Vectors whose large blocks are mappings of their own: growing across the
// size from which a block is mapped keeps the contents, and a large block
// lies on a huge page boundary.
#include "support/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(LargeVector, GrowsAndShrinksAcrossTheMappedSizeKeepingItsContents) {
    using zelk::support::kLargeBlockBytes;
    zelk::support::LargeVector<std::uint64_t> v;
    const std::size_t threshold = kLargeBlockBytes / sizeof(std::uint64_t);
    for (std::size_t size : {std::size_t{1}, threshold - 1, threshold, 3 * threshold + 5,
                             threshold / 2}) {
        const std::size_t before = v.size();
        v.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t expected = i < before ? i * 2654435761u : 0;
            ASSERT_EQ(v[i], expected) << i << " of " << size;
            v[i] = i * 2654435761u;
        }
        v.shrink_to_fit();
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(v[i], i * 2654435761u);
#if defined(__linux__)
        if (v.capacity() * sizeof(std::uint64_t) >= kLargeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % (std::uintptr_t{2} << 20), 0u);
        }
#endif
    }
}
