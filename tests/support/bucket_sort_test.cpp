// The bucket sort of the ranker's items: a permutation ordered by the upper
// bits, handed over bucket by bucket in ascending order, on the shapes of
// data that reach each of its branches (insertion, digits of 8 to 12
// bits, the buffer and the bucket's own place, no digit pass at all).
#include "support/bucket_sort.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {


struct Shape {
    const char* name;
    long n;
    // The item at place i, given a random 64-bit number.
    std::function<std::uint64_t(long i, std::uint64_t r)> item;
};

TEST(BucketSort, OrdersTheUpperBitsBucketByBucket) {
    const Shape shapes[] = {
        {"one item", 1, [](long, std::uint64_t r) { return r; }},
        {"random", 5000, [](long, std::uint64_t r) { return r; }},
        // Keys of similar size: the upper bits of positive doubles.
        {"doubles", 20000,
         [](long i, std::uint64_t r) {
             return 0x3ff0000000000000u + (r >> 12) + static_cast<std::uint64_t>(i);
         }},
        // Everything in one narrow range: split at bit 32, every bucket
        // holds one value of the upper bits, and no digit pass is left to do.
        {"equal upper bits", 3000,
         [](long i, std::uint64_t r) {
             const std::uint64_t upper = (std::uint64_t{7} << 8) + ((r >> 40) & 0x7f);
             return (upper << 32) + static_cast<std::uint64_t>(i);
         }},
        // Two clusters far apart: nearly every item in two buckets, sorted by
        // digit passes.
        {"two clusters", 9000,
         [](long i, std::uint64_t r) {
             const std::uint64_t at = (i % 2 == 0) ? 0 : (std::uint64_t{1} << 62);
             return at + (r >> 34) + static_cast<std::uint64_t>(i);
         }},
        // One bucket larger than the buffer (its place in the items serves),
        // beside a single far item.
        {"one huge bucket", 70001,
         [](long i, std::uint64_t r) {
             if (i == 7) return ~std::uint64_t{0};
             const std::uint64_t upper = (std::uint64_t{1} << 8) + (r >> 44);
             return (upper << 32) + static_cast<std::uint64_t>(i);
         }},
        {"the extremes", 4,
         [](long i, std::uint64_t) {
             const std::uint64_t v[] = {~std::uint64_t{0}, 0, ~std::uint64_t{0} - 1, 1};
             return v[i];
         }},
    };
    std::mt19937_64 rng(1337);
    zelk::support::BucketSort<> sorter; // reused: its buffers carry over
    using Sort = zelk::support::BucketSort<>;
    for (const int lowBit : {24, 28, 32}) {
        const std::uint64_t upper = ~((std::uint64_t{1} << lowBit) - 1);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(lowBit);
            SCOPED_TRACE(shape.name);
            std::vector<std::uint64_t> items(static_cast<size_t>(shape.n));
            for (long i = 0; i < shape.n; ++i) items[i] = shape.item(i, rng());
            const std::vector<std::uint64_t> given = items;
            const auto [least, most] = std::minmax_element(given.begin(), given.end());
            std::vector<std::uint64_t> spare(items.size());
            // With the lower split, the buckets counted beforehand, from a
            // wider range than the items', as the ranker counts them.
            const bool counted = lowBit == 24;
            const Sort::Split split =
                counted ? Sort::split(*least / 2, *most + (~*most) / 2, lowBit)
                        : Sort::split(*least, *most, lowBit);
            std::vector<std::uint32_t> counts(Sort::kBuckets, 0);
            for (const std::uint64_t item : given) {
                ASSERT_TRUE(split.holds(item));
                ++counts[split.bucketOf(item)];
            }

            long next = 0; // the place the next bucket must start at
            bool inOrder = true;
            std::uint64_t* result = sorter.sort(
                items.data(), spare.data(), shape.n, split, counted ? counts.data() : nullptr,
                [&](std::uint64_t* sorted, long from, long to) {
                    inOrder = inOrder && from == next && to > from && sorted == spare.data();
                    // Equal upper bits never reach into the bucket before.
                    if (from > 0)
                        inOrder = inOrder && ((sorted[from] ^ sorted[from - 1]) & upper) != 0;
                    next = to;
                });
            ASSERT_EQ(result, spare.data());
            EXPECT_TRUE(inOrder);
            EXPECT_EQ(next, shape.n);
            EXPECT_TRUE(std::is_sorted(spare.begin(), spare.end(),
                                       [&](std::uint64_t a, std::uint64_t b) {
                                           return (a & upper) < (b & upper);
                                       }));
            std::vector<std::uint64_t> want = given, got = spare;
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want); // a permutation
        }
    }
}

} // namespace
