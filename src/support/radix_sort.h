// Stable least-significant-digit radix sort on the high bits of a 64-bit key,
// shared by the orderings of neighbour records.
#ifndef ZELK_SUPPORT_RADIX_SORT_H
#define ZELK_SUPPORT_RADIX_SORT_H

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zelk::support {

// The digits of a key: bits LowBit .. 63 in digits of DigitBits bits, lowest
// first, and their histograms (Count must hold the number of items).
template <int DigitBits, int LowBit, class Count>
struct RadixDigits {
    static constexpr int kRadix = 1 << DigitBits;
    static constexpr int kPasses = (64 - LowBit + DigitBits - 1) / DigitBits;
    static constexpr std::uint64_t kMask = kRadix - 1;
    using Counts = Count[kPasses][kRadix];

    static int digit(std::uint64_t key, int pass) {
        return static_cast<int>((key >> (LowBit + DigitBits * pass)) & kMask);
    }
    // Adds one key to the histograms.
    static void count(Counts& counts, std::uint64_t key) {
        for (int p = 0; p < kPasses; ++p) ++counts[p][digit(key, p)];
    }

    // Sorts items[0 .. n-1] (n >= 1) stably by the digits, with `counts` the
    // histograms of exactly these items (used up); keyOf(item) gives the key.
    // A pass whose digit is the same in every key is skipped. `spare` has
    // room for n items. Returns the array that holds the result.
    template <class Item, class KeyOf>
    static Item* sort(Item* items, Item* spare, long n, Counts& counts, KeyOf keyOf) {
        Item* src = items;
        Item* dst = spare;
        const auto total = static_cast<Count>(n);
        for (int p = 0; p < kPasses; ++p) {
            Count* count = counts[p];
            if (count[digit(keyOf(src[0]), p)] == total) continue;
            Count offset = 0;
            for (int b = 0; b < kRadix; ++b) {
                const Count c = count[b];
                count[b] = offset;
                offset += c;
            }
            for (long i = 0; i < n; ++i) dst[count[digit(keyOf(src[i]), p)]++] = src[i];
            std::swap(src, dst);
        }
        return src;
    }
};

// Sorts items[0 .. n-1] (n >= 1) stably by the bits LowBit .. 63 of their
// member `key`; `spare` has room for n items. Returns the array that holds
// the result: items or spare.
template <int DigitBits, int LowBit, class Item>
Item* radixSortByKey(Item* items, Item* spare, long n) {
    using Digits = RadixDigits<DigitBits, LowBit, std::size_t>;
    typename Digits::Counts counts = {};
    for (long i = 0; i < n; ++i) Digits::count(counts, items[i].key);
    return Digits::sort(items, spare, n, counts, [](const Item& item) { return item.key; });
}

// Stable two-digit radix sort of 64-bit items by the window value
// v = (item >> shift) - base, for items whose values all lie below
// 2^(2 DigitBits): the items then stand in the order of their bits shift ..
// 63, as the bits above the window are the same in all of them (those of
// base). Items whose upper bits span a few binades of their keys need two
// digits this way, where digits at fixed places need three.
template <int DigitBits>
struct WindowDigits {
    static constexpr int kDigitBits = DigitBits;
    static constexpr int kRadix = 1 << DigitBits;
    static constexpr int kBits = 2 * DigitBits;
    static constexpr std::uint64_t kMask = kRadix - 1;
    using Counts = std::uint32_t[2][kRadix];

    // Adds the window value v to the histograms (any value: one outside the
    // window is counted at the digits of its low bits, and the caller must
    // not sort with those counts).
    static void count(Counts& counts, std::uint64_t v) {
        ++counts[0][v & kMask];
        ++counts[1][(v >> DigitBits) & kMask];
    }

    // Sorts items[0 .. n-1] (1 <= n < 2^32) stably by their window values,
    // with `counts` the histograms of exactly these items (used up); a digit
    // that is the same in every item is skipped. `spare` has room for n
    // items. Returns the array that holds the result: items or spare.
    static std::uint64_t* sort(std::uint64_t* items, std::uint64_t* spare, long n, Counts& counts,
                               int shift, std::uint64_t base) {
        std::uint64_t* src = items;
        std::uint64_t* dst = spare;
        const auto total = static_cast<std::uint32_t>(n);
        for (int p = 0; p < 2; ++p) {
            std::uint32_t* count = counts[p];
            const int at = DigitBits * p;
            const auto digit = [=](std::uint64_t item) {
                return static_cast<std::size_t>((((item >> shift) - base) >> at) & kMask);
            };
            if (count[digit(src[0])] == total) continue;
            std::uint32_t offset = 0;
            for (int b = 0; b < kRadix; ++b) {
                const std::uint32_t c = count[b];
                count[b] = offset;
                offset += c;
            }
            for (long i = 0; i < n; ++i) dst[count[digit(src[i])]++] = src[i];
            std::swap(src, dst);
        }
        return src;
    }
};

} // namespace zelk::support

#endif // ZELK_SUPPORT_RADIX_SORT_H
