// A sort of 64-bit items by their upper bits whose working set stays in the
// caches for arrays far larger than them: one scattering pass puts the items
// into buckets of consecutive value ranges, then each bucket is sorted on its
// own while it is in the core's cache, and handed to the caller right away,
// so that whatever reads the sorted items next finds them there too.
#ifndef ZELK_SUPPORT_BUCKET_SORT_H
#define ZELK_SUPPORT_BUCKET_SORT_H

#include "support/prefetch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk::support {

template <int BucketBits = 8>
class BucketSort {
public:
    static constexpr int kBucketBits = BucketBits;
    static constexpr long kBuckets = 1L << kBucketBits;

    // Where the buckets start and how many bits below that each spans.
    struct Split {
        std::uint64_t base = 0;
        int shift = 63;
        int lowBit = 0;
        std::size_t bucketOf(std::uint64_t item) const {
            return static_cast<std::size_t>((item - base) >> shift);
        }
        // Whether the item lies in one of the buckets.
        bool holds(std::uint64_t item) const {
            return item >= base && ((item - base) >> shift) < static_cast<std::uint64_t>(kBuckets);
        }
    };

    // The buckets for items whose values lie in [low, high] (low <= high),
    // to be ordered in their bits lowBit .. 63: the boundaries fall on
    // multiples of 2^lowBit from a base that is itself one, so that items
    // equal in those bits share a bucket.
    static Split split(std::uint64_t low, std::uint64_t high, int lowBit) {
        Split s;
        const std::uint64_t lowMask = lowBit == 0 ? 0 : (std::uint64_t{1} << lowBit) - 1;
        s.base = low & ~lowMask;
        s.lowBit = lowBit;
        const std::uint64_t range = high - s.base;
        s.shift = lowBit;
        while (s.shift < 64 && (range >> s.shift) >= static_cast<std::uint64_t>(kBuckets))
            ++s.shift;
        return s;
    }

    // Sorts items[0 .. n-1] (n >= 1), every one of which the split holds, so
    // that their bits split.lowBit .. 63 are in ascending order (items equal
    // in those bits end up next to each other, in no particular order).
    // `counts`, when given, holds the number of items in each bucket;
    // otherwise they are counted here. `spare` has room for n
    // items. After each bucket is sorted, visit(sorted, from, to) is called
    // with the array that will hold the result and the bucket's places in
    // it, buckets in ascending order; items equal in bits lowBit .. 63 are
    // always in one bucket. Returns the array that holds the result, `spare`;
    // `items` is overwritten.
    template <class Visit>
    std::uint64_t* sort(std::uint64_t* items, std::uint64_t* spare, long n, const Split& split,
                        const std::uint32_t* counts, Visit visit) {
        const std::uint64_t base = split.base;
        const int shift = split.shift;
        const int lowBit = split.lowBit;
        starts_.assign(static_cast<std::size_t>(kBuckets) + 1, 0);
        if (counts != nullptr) {
            for (long b = 0; b < kBuckets; ++b) starts_[b + 1] = counts[b];
        } else {
            for (long i = 0; i < n; ++i) ++starts_[split.bucketOf(items[i]) + 1];
        }
        for (long b = 0; b < kBuckets; ++b) starts_[b + 1] += starts_[b];
        next_.assign(starts_.begin(), starts_.end() - 1);
        // The scattering writes as many streams as there are buckets in use,
        // too many for the processor to foresee: each write asks for the
        // line two ahead in its bucket (at a million items, a fifth less
        // time for the whole sort).
        long* next = next_.data();
        for (long i = 0; i < n; ++i) {
            const std::uint64_t item = items[i];
            const long at = next[split.bucketOf(item)]++;
            spare[at] = item;
            prefetchForWrite(spare + at, kScatterAhead);
        }

        // The bits below `shift` that order the items inside a bucket, in
        // digits of at most 8 bits (12 in large buckets, whose items pay for
        // the larger histogram), lowest first, each pass between the bucket
        // and a buffer that stays in cache from bucket to bucket (a bucket
        // larger than that uses its place in `items`, free now).
        const int bits = shift - lowBit;
        for (long b = 0; b < kBuckets; ++b) {
            const long from = starts_[b];
            const long to = starts_[b + 1];
            const long size = to - from;
            const int widest = size >= kWideDigitItems ? kWideDigitBits : 8;
            const int passes = (bits + widest - 1) / widest;
            const int digitBits = passes > 0 ? (bits + passes - 1) / passes : 0;
            if (size > kInsertionItems && passes > 0) {
                std::uint64_t* bucket = spare + from;
                std::uint64_t* other = items + from;
                if (size <= kBufferItems) {
                    if (buffer_.size() < static_cast<std::size_t>(size))
                        buffer_.resize(static_cast<std::size_t>(size));
                    other = buffer_.data();
                }
                std::uint64_t* src = bucket;
                std::uint64_t* dst = other;
                for (int p = 0; p < passes; ++p) {
                    digitPass(src, dst, size, base, lowBit + p * digitBits, digitBits);
                    std::uint64_t* t = src;
                    src = dst;
                    dst = t;
                }
                if (src != bucket)
                    for (long i = 0; i < size; ++i) bucket[i] = src[i];
            } else if (size > 1) {
                insertion(spare + from, size);
            }
            if (size > 0) visit(spare, from, to);
        }
        return spare;
    }

private:
    static constexpr long kInsertionItems = 24;
    static constexpr long kScatterAhead = 16; // items: two lines of 64 bytes

    // A hint that the memory `ahead` items past p will be written soon; the
    // address is made as a number, as it may lie past the array's end.
    static void prefetchForWrite(const std::uint64_t* p, long ahead) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) +
                                  static_cast<std::uintptr_t>(ahead) * sizeof(std::uint64_t);
        zelk::support::prefetchForWrite(reinterpret_cast<const void*>(at));
    }
    // The largest bucket sorted through the buffer (512 KB); a bucket's
    // places are counted in 32 bits.
    static constexpr long kBufferItems = 65536;

    // Items in ascending order of their whole value (which orders the upper
    // bits too).
    static void insertion(std::uint64_t* a, long n) {
        for (long i = 1; i < n; ++i) {
            const std::uint64_t item = a[i];
            long j = i;
            for (; j > 0 && item < a[j - 1]; --j) a[j] = a[j - 1];
            a[j] = item;
        }
    }

    // One stable counting pass of src into dst by the digit of `digitBits`
    // bits at `at` of item - base.
    void digitPass(const std::uint64_t* src, std::uint64_t* dst, long n, std::uint64_t base,
                   int at, int digitBits) {
        const std::uint64_t mask = (std::uint64_t{1} << digitBits) - 1;
        std::uint32_t* counts = counts_;
        for (std::uint64_t d = 0; d <= mask; ++d) counts[d] = 0;
        for (long i = 0; i < n; ++i) ++counts[((src[i] - base) >> at) & mask];
        std::uint32_t offset = 0;
        for (std::uint64_t d = 0; d <= mask; ++d) {
            const std::uint32_t c = counts[d];
            counts[d] = offset;
            offset += c;
        }
        for (long i = 0; i < n; ++i) dst[counts[((src[i] - base) >> at) & mask]++] = src[i];
    }

    static constexpr int kWideDigitBits = 12;
    static constexpr long kWideDigitItems = 4096;
    std::uint32_t counts_[std::size_t{1} << kWideDigitBits] = {};
    std::vector<long> starts_;
    std::vector<long> next_;
    std::vector<std::uint64_t> buffer_;
};

} // namespace zelk::support

#endif // ZELK_SUPPORT_BUCKET_SORT_H
