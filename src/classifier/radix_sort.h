// Stable least-significant-digit radix sort on the high bits of a 64-bit key,
// shared by the orderings of neighbour records.
#ifndef ZELK_CLASSIFIER_RADIX_SORT_H
#define ZELK_CLASSIFIER_RADIX_SORT_H

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zelk_classifier {

// Sorts items[0 .. n-1] (n >= 1) stably by the bits LowBit .. 63 of their
// member `key`, in digits of DigitBits bits, lowest first; a pass whose digit
// is the same in every key is skipped. `spare` has room for n items. Returns
// the array that holds the result: items or spare.
template <int DigitBits, int LowBit, class Item>
Item* radixSortByKey(Item* items, Item* spare, long n) {
    constexpr int kRadix = 1 << DigitBits;
    constexpr int kPasses = (64 - LowBit + DigitBits - 1) / DigitBits;
    constexpr std::uint64_t kMask = kRadix - 1;
    std::size_t counts[kPasses][kRadix] = {};
    for (long i = 0; i < n; ++i) {
        const std::uint64_t key = items[i].key;
        for (int p = 0; p < kPasses; ++p) ++counts[p][(key >> (LowBit + DigitBits * p)) & kMask];
    }

    Item* src = items;
    Item* dst = spare;
    const auto total = static_cast<std::size_t>(n);
    for (int p = 0; p < kPasses; ++p) {
        std::size_t* count = counts[p];
        const int shift = LowBit + DigitBits * p;
        if (count[(src[0].key >> shift) & kMask] == total) continue;
        std::size_t offset = 0;
        for (int b = 0; b < kRadix; ++b) {
            const std::size_t c = count[b];
            count[b] = offset;
            offset += c;
        }
        for (long i = 0; i < n; ++i) dst[count[(src[i].key >> shift) & kMask]++] = src[i];
        std::swap(src, dst);
    }
    return src;
}

} // namespace zelk_classifier

#endif // ZELK_CLASSIFIER_RADIX_SORT_H
