// The order of one test row's learning rows from their keys, whatever the
// key family: the sort items, the window radix sort and the bucket sort, the
// runs of equal prefixes, the chains and their exact resolution, and the
// settled parts of the order (the proofs are in ordering.cpp). The family
// makes the items (addItem, addKeys, addInterval), says once how its chains
// are told (chainBy) and gives the whole key of a row it does not keep and
// the exact distance of a row (OrderKeys).
#ifndef ZELK_RANK_ORDERING_H
#define ZELK_RANK_ORDERING_H

#include "support/bucket_sort.h"
#include "support/large_pages.h"
#include "support/radix_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelk::rank {

// What the ordering asks the key family of a row.
class OrderKeys {
public:
    // The whole key of learning row `index` where the ordering keeps no keys
    // (computed again: the same operations, the same value).
    virtual double keyOf(long index) const = 0;
    // The distance of learning row `index` as the plain path measures it.
    virtual double distanceOf(long index) const = 0;

protected:
    ~OrderKeys() = default;
};

// Told of the places of an order as they become final: settled(from, to)
// for consecutive ranges that start at 0 and end at n, index(k) valid for
// every k < to from the call on. Large sets are ordered bucket by bucket,
// and a range settled while it is in cache is read there.
class SettledPlaces {
public:
    virtual void settled(long from, long to) = 0;

protected:
    ~SettledPlaces() = default;
};

// How the neighbours that need their exact distances are told, set by the
// key family (which owns the bound behind it).
enum class ChainRule {
    None,      // the keys are the exact distances
    Factor,    // a chain while the later key <= the earlier times the factor
    Gap,       // a chain while the later key <= the earlier times the factor plus the gap
    Intervals, // a chain while a lower end <= the greatest upper end before it
};

class Ordering {
public:
    // The family's rule, once: its chains, their factor and gap, and whether
    // the ordering keeps every row's key (else it asks keyOf).
    void chainBy(ChainRule rule, double factor, double gap, bool keepsKeys) {
        rule_ = rule;
        chainFactor_ = factor;
        chainGap_ = gap;
        keepsKeys_ = keepsKeys;
    }

    // The chain factor of the family's rule.
    double chainFactor() const { return chainFactor_; }

    // Room for orders of n rows.
    void reserve(long n);

    // Forgets the last order (index() is then of no use).
    void forget() { order_ = nullptr; }

    // Ready for the items of a test row of n rows (n < 2^32).
    void begin(long n);

    // The sort item of row i with the positive key `key`, counted for the
    // sort (inline: every family calls it once per learning row).
    void addItem(long i, double key) {
        if (keepsKeys_) keys_[static_cast<std::size_t>(i)] = key;
        const std::uint64_t item = itemOf(key, ~indexMask_, i);
        items_[static_cast<std::size_t>(i)] = item;
        if (!bucketed_) {
            const std::uint64_t v = (item >> shift_) - base_;
            outside_ |= v >> Digits::kBits;
            Digits::count(counts_, v);
            return;
        }
        // The bucket sort's counts, where the buckets guessed from the last
        // row hold every item so far; and the range of the items.
        leastItem_ = std::min(leastItem_, item);
        greatestItem_ = std::max(greatestItem_, item);
        if (guessHolds_) {
            guessHolds_ = guess_.holds(item);
            if (guessHolds_) ++guessCounts_[guess_.bucketOf(item)];
        }
    }

    // Under ChainRule::Intervals: row i's interval [lower, upper].
    void addInterval(long i, double lower, double upper) {
        uppers_[static_cast<std::size_t>(i)] = upper;
        addItem(i, lower);
    }

    // The keys keys[0], keys[stride], ... of rows first .. first+m-1 added as
    // addItem adds them, up to the first one outside [lowest, highest];
    // returns how many were added.
    long addKeys(long first, const double* keys, long stride, long m, double lowest,
                 double highest);

    // Orders the n rows whose items were added, telling `places`, when
    // given, of each part as soon as it is final.
    void order(long n, const OrderKeys& keys, SettledPlaces* places);

    // The learning row at place k of the last order.
    long index(long k) const { return static_cast<long>(order_[k] & indexMask_); }

    // Whether the orders are made bucket by bucket (large sets), which leaves
    // them in the shared sort array.
    bool inBuckets() const { return bucketed_; }

    // Puts the order into this ordering's own array where it lies in a sort
    // array shared with others.
    void keepOrder() {
        if (order_ == nullptr || order_ == items_.data()) return;
        std::copy(order_, order_ + ordered_, items_.begin());
        order_ = items_.data();
    }

    // The bytes per row of the room every order of this ordering touches:
    // its own (the items, and the keys or upper ends its rule keeps) and the
    // sort space's second array (which shareSpace may share with others).
    long ownBytesPerRow() const {
        return static_cast<long>(sizeof(std::uint64_t)) *
               (1 + (keepsKeys_ ? 1 : 0) + (rule_ == ChainRule::Intervals ? 1 : 0));
    }
    static constexpr long kSpaceBytesPerRow = sizeof(std::uint64_t);

    // The bytes of that room held now, the sort space's only where it is
    // this ordering's own (the chains' reserved room, untouched until a
    // chain needs it, is not counted).
    std::size_t roomBytes() const {
        std::size_t bytes = items_.capacity() * sizeof(std::uint64_t) +
                            keys_.capacity() * sizeof(double) + uppers_.capacity() * sizeof(double);
        if (sharedSpace_ == nullptr) bytes += ownSpace_.spare.capacity() * sizeof(std::uint64_t);
        return bytes;
    }

    // Sorts with the second array and buffers of `owner` (which must outlive
    // this one) instead of its own.
    void shareSpace(Ordering& owner) {
        sharedSpace_ = &owner.space();
        if (sharedSpace_ != &ownSpace_) ownSpace_ = SortSpace{};
    }

private:
    // See ordering.cpp for the items, the window and the buckets.
    static constexpr int kBucketSortedLowBit = 28;
    int bucketSortedLowBit() const {
        return indexBits_ > kBucketSortedLowBit ? indexBits_ : kBucketSortedLowBit;
    }
    // Two passes of 11 bits over the window; 32-bit counts, as n < 2^32.
    using Digits = zelk::support::WindowDigits<11>;
    using Buckets = zelk::support::BucketSort<>;

    struct Exact {
        double d; // the exact distance
        std::uint64_t item;
    };

    // The sort item of row i with the positive key `key`: its bits under
    // keyBits (~indexMask_), the index below.
    static std::uint64_t itemOf(double key, std::uint64_t keyBits, long i) {
        std::uint64_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        return (bits & keyBits) | static_cast<std::uint64_t>(i);
    }
    template <class Count>
    long makeItems(long first, const double* keys, long stride, long m, double lowest,
                   double highest, Count count);
    void sortAndChain(long n, SettledPlaces* places);
    std::uint64_t* sortItems(long n);
    void placeWindow();
    long orderEqualPrefixes(std::uint64_t* sorted, long from, long n);
    bool chained(std::uint64_t before, std::uint64_t after) const;
    void resolveIntervals(std::uint64_t* sorted, long n);
    void resolveChain(std::uint64_t* chain, long n);
    // The whole key of an item: kept by index, or asked of the family.
    double keyAt(std::uint64_t item) const {
        return keepsKeys_ ? keys_[item & indexMask_] : source_->keyOf(indexOf(item));
    }
    long indexOf(std::uint64_t item) const { return static_cast<long>(item & indexMask_); }

    // The family's rule.
    ChainRule rule_ = ChainRule::None;
    double chainFactor_ = 1.0;
    double chainGap_ = 0.0;
    bool keepsKeys_ = true;
    const OrderKeys* source_ = nullptr; // the family of the order being made

    std::uint64_t sortedMask_ = ~std::uint64_t{0xffffffffu}; // the bits the sort in use orders
    bool prefixSeparates_ = false; // a prefix gap of separatingGap_ or more breaks a chain
    std::uint64_t separatingGap_ = 2;
    int indexBits_ = 32;
    std::uint64_t indexMask_ = 0xffffffffu;
    zelk::support::LargeVector<std::uint64_t> items_;
    // The sort's second array and the bucket sort: this ordering's own, or
    // those of another (shareSpace).
    struct SortSpace {
        zelk::support::LargeVector<std::uint64_t> spare;
        Buckets buckets;
    };
    SortSpace ownSpace_;
    SortSpace* sharedSpace_ = nullptr;
    SortSpace& space() { return sharedSpace_ != nullptr ? *sharedSpace_ : ownSpace_; }
    std::vector<double> keys_;   // the key of every learning row, by index (keepsKeys_)
    std::vector<double> uppers_; // ChainRule::Intervals: the upper ends, by index
    std::vector<Exact> chain_;
    Digits::Counts counts_{};
    // The upper digits counted by turns with counts_[1] (addKeys).
    std::uint32_t upperCounts_[Digits::kRadix] = {};
    // The radix sort's window (for the next test row: placed by the last
    // one).
    int shift_ = 32;
    std::uint64_t base_ = 0;
    std::uint64_t outside_ = 0; // nonzero: some item's value left the window
    // The range of the row's items (for the radix sort, known after it: the
    // window's placing reads it); for the bucket sort of large sets, the
    // buckets guessed from the last row with their counts, good as long as
    // guessHolds_.
    bool bucketed_ = false;
    std::uint64_t leastItem_ = 0;
    std::uint64_t greatestItem_ = 0;
    bool guessMade_ = false;
    bool guessHolds_ = false;
    Buckets::Split guess_;
    std::uint32_t guessCounts_[Buckets::kBuckets] = {};
    // The buckets counted by turns with guessCounts_ (addKeys).
    std::uint32_t otherGuessCounts_[Buckets::kBuckets] = {};
    const std::uint64_t* order_ = nullptr;
    long ordered_ = 0; // the rows of the last order
};

} // namespace zelk::rank

#endif // ZELK_RANK_ORDERING_H
