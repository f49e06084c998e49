// The order of one test row's items, whatever their family (see
// ordering.h): the sorts, the runs of equal prefixes, the chains and the
// settled parts.
//
// The items. A sort item holds the bits of a positive key (so the bits order
// as the keys do) with the learning-row index in place of as many low bits
// as the row count needs (32 at most): the upper bits are the key's prefix.
// Eight bytes per row keep a row's sorting inside the core's own cache. Two
// items with different prefixes are in the order of their keys; items with
// equal prefixes meet in a run once sorted, and a run is put in the order of
// the whole keys, equal keys by index, as the exchange sort leaves them. A
// chain is a maximal stretch of neighbours that the family's chain rule
// cannot tell apart (chained(), resolveIntervals()); it is ordered by the
// exact distances (resolveChain). Where the chain factor allows (begin()),
// neighbours whose prefixes lie far enough apart end a chain without a look
// at their keys.
//
// The sorts. The radix sort orders a window of 22 bits of the items, the
// bits shift_ .. shift_ + 21 counted from base_ (see WindowDigits): placed
// where the items of the last test row differed, with the bits above it
// equal in every item, it orders them by their bits shift_ .. 63 (at 20,000
// rows of keys over a dozen binades: the exponent and some 18 bits of the
// fraction) in two passes. The longer prefixes order the runs it leaves and
// tell most neighbours apart. The bucket sort of large sets orders the bits
// from 28 up (24 bits of the fraction): among a million keys that leaves
// some 3% of the items in runs, mostly pairs that their prefixes tell apart,
// and each bucket needs two digits of 10 bits where 4 bits more need two of
// 12, which costs more than the runs save. Never below the index bits, so
// that items with equal prefixes always meet in a run.
#include "rank/ordering.h"

#include "rank/shortcut_switch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace zelk::rank {

namespace {

// From this many learning rows on, the items are sorted bucket by bucket:
// there the radix sort's two arrays (16 bytes per row) no longer fit a core's
// 2 MB of cache, and each of its passes goes to memory. Measured with the
// window radix sort and the arrays on huge pages: at 150,000 rows the bucket
// sort costs 5% less, at 300,000 rows 15% less, at 100,000 rows (radix) the
// arrays still fit.
constexpr long kBucketedRows = 131072;
std::atomic<long> bucketedRows{kBucketedRows};

// Whether the positive finite keys of the items `before` and `after` are
// certainly farther apart than the gap rule's chained() allows (the later
// key above the earlier times `factor` plus `gap`), from their prefixes
// alone: the key of `after` is at least its prefix with the index bits
// cleared (lo), that of `before` at most its prefix with them set (hi, a
// finite number of the same binade), and rounding is monotone, so
// lo > hi * factor + gap means key(after) > key(before) * factor + gap as
// chained() rounds it.
bool gapBetweenPrefixes(std::uint64_t before, std::uint64_t after, std::uint64_t indexMask,
                        double factor, double gap) {
    const std::uint64_t low = after & ~indexMask, high = before | indexMask;
    double lo, hi;
    std::memcpy(&lo, &low, sizeof lo);
    std::memcpy(&hi, &high, sizeof hi);
    return lo > hi * factor + gap;
}

} // namespace

void setBucketedSortRows(long rows) {
    bucketedRows.store(rows > 0 ? rows : kBucketedRows, std::memory_order_relaxed);
}

void Ordering::reserve(long n) {
    const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
    if (items_.size() >= size) return;
    items_.resize(size);
    if (space().spare.size() < size) space().spare.resize(size);
    if (keepsKeys_) keys_.resize(size);
    if (rule_ == ChainRule::Intervals) uppers_.resize(size);
    // Room for a chain of every row, not touched until a chain needs it.
    if (rule_ != ChainRule::None) chain_.reserve(size);
}

void Ordering::begin(long n) {
    indexBits_ = 1;
    while (indexBits_ < 32 && (n - 1) >> indexBits_ != 0) ++indexBits_;
    indexMask_ = (std::uint64_t{1} << indexBits_) - 1;
    // Prefixes m >= 2 apart put the keys more than (m - 1) 2^indexBits_
    // units in the last place apart, relatively more than
    // (m - 1) 2^(indexBits_ - 53) (a number holds fewer than 2^53 of its
    // units). With (m - 1) 2^(indexBits_ - 54) >= F - 1 for the chain factor
    // F, that is at least F - 1 + 2^(indexBits_ - 54) >= F - 1 + 2u (as
    // indexBits_ >= 2), more than the product with F, rounded up by at most
    // F u < 2u relatively, allows: such neighbours never form a chain. m is
    // the least such gap; a gap beyond 2^20 is not worth the test.
    const double prefixUnit = std::ldexp(1.0, indexBits_ - 54);
    double gap = 1.0 + std::ceil((chainFactor_ - 1.0) / prefixUnit);
    if (!(gap >= 2.0)) gap = 2.0;
    while ((gap - 1.0) * prefixUnit < chainFactor_ - 1.0) gap += 1.0; // the quotient's rounding
    prefixSeparates_ = rule_ == ChainRule::Factor && indexBits_ >= 2 && gap <= 1048576.0;
    separatingGap_ = prefixSeparates_ ? static_cast<std::uint64_t>(gap) : 2;
    // Large sets are sorted bucket by bucket, which needs the range of the
    // items and the count of each bucket; smaller ones by the radix sort,
    // which needs the digit histograms.
    bucketed_ = n >= bucketedRows.load(std::memory_order_relaxed);
    leastItem_ = ~std::uint64_t{0};
    greatestItem_ = 0;
    if (bucketed_) {
        guessHolds_ = guessMade_ && guess_.lowBit == bucketSortedLowBit();
        if (guessHolds_) {
            std::memset(guessCounts_, 0, sizeof guessCounts_);
            std::memset(otherGuessCounts_, 0, sizeof otherGuessCounts_);
        }
    } else {
        std::memset(counts_, 0, sizeof counts_);
        std::memset(upperCounts_, 0, sizeof upperCounts_);
        outside_ = 0;
        if (shift_ < indexBits_) shift_ = indexBits_;
    }
}

// The keys keys[0], keys[stride], ... of learning rows first .. first+m-1
// added as addItem adds them, up to the first one outside [lowest, highest];
// returns how many were added. What the loop reads of the ordering is kept in
// locals (the stores of the items could change the members as far as the
// compiler can tell).
long Ordering::addKeys(long first, const double* keys, long stride, long m, double lowest,
                       double highest) {
    if (bucketed_ && !keepsKeys_) {
        // addItem's range and bucket counts in locals; neighbouring keys,
        // mostly in one bucket, counted by turns into two histograms (added
        // up before the sort).
        std::uint64_t least = leastItem_, greatest = greatestItem_;
        bool holds = guessHolds_;
        const Buckets::Split guess = guess_;
        std::uint32_t* counts = guessCounts_;
        std::uint32_t* otherCounts = otherGuessCounts_;
        const long added = makeItems(first, keys, stride, m, lowest, highest, [&](std::uint64_t item) {
            least = std::min(least, item);
            greatest = std::max(greatest, item);
            if (holds) {
                holds = guess.holds(item);
                if (holds) ++counts[guess.bucketOf(item)];
                std::swap(counts, otherCounts);
            }
        });
        leastItem_ = least;
        greatestItem_ = greatest;
        guessHolds_ = holds;
        return added;
    }
    if (keepsKeys_ || bucketed_) {
        for (long k = 0; k < m; ++k) {
            const double s = keys[k * stride];
            if (!(s >= lowest && s <= highest)) return k;
            addItem(first + k, s);
        }
        return m;
    }
    const int shift = shift_;
    const std::uint64_t base = base_;
    std::uint64_t outside = 0;
    // The upper digits of neighbouring keys are mostly equal: counted by
    // turns into two histograms (added up before the sort), they do not
    // wait for each other's count.
    std::uint32_t* low = counts_[0];
    std::uint32_t* upper = counts_[1];
    std::uint32_t* otherUpper = upperCounts_;
    const long added = makeItems(first, keys, stride, m, lowest, highest, [&](std::uint64_t item) {
        const std::uint64_t v = (item >> shift) - base;
        outside |= v >> Digits::kBits;
        ++low[v & Digits::kMask];
        ++upper[(v >> Digits::kDigitBits) & Digits::kMask];
        std::swap(upper, otherUpper);
    });
    outside_ |= outside;
    return added;
}

// The items of addKeys' keys stored, each handed to count(item), up to the
// first key outside the proof's range; returns how many were made.
template <class Count>
long Ordering::makeItems(long first, const double* keys, long stride, long m, double lowest,
                         double highest, Count count) {
    const std::uint64_t keyBits = ~indexMask_;
    std::uint64_t* items = items_.data();
    long k = 0;
    for (; k < m; ++k) {
        const double s = keys[k * stride];
        if (!(s >= lowest && s <= highest)) break;
        const std::uint64_t item = itemOf(s, keyBits, first + k);
        items[first + k] = item;
        count(item);
    }
    return k;
}

void Ordering::order(long n, const OrderKeys& keys, SettledPlaces* places) {
    order_ = items_.data();
    ordered_ = n > 0 ? n : 0;
    source_ = &keys;
    if (n <= 0) return;
    sortAndChain(n, places);
}

// Sorts the items, puts every run of equal prefixes in the order of the
// whole keys and resolves the chains by the family's rule. Large sets are
// sorted bucket by bucket (support/bucket_sort.h), and each bucket's runs and
// chains are settled as soon as it is sorted, while it is in cache: a run of
// equal prefixes never leaves its bucket, and a chain reaching into the next
// bucket is resolved once that bucket has been sorted.
void Ordering::sortAndChain(long n, SettledPlaces* places) {
    const bool chains = rule_ != ChainRule::None;
    long start = 0;
    long ordered = 0; // sorted[0 .. ordered-1] are in the key order
    long told = 0;    // places[0 .. told-1] were told of
    // Places before the open chain are final (those of runs of equal
    // prefixes were ordered before the walk went past them).
    const auto tell = [&](long to) {
        if (places != nullptr && to > told) {
            places->settled(told, to);
            told = to;
        }
    };
    // One pass over the places from .. to-1, a bucket or all of them, puts
    // every run of equal prefixes in the order of the whole keys, just before
    // its first item is looked at, and finds the chains.
    const auto walk = [&](std::uint64_t* sorted, long from, long to) {
        // The pass's state and what it reads of the ordering, in locals (the
        // calls below could change the members as far as the compiler can
        // tell).
        long begun = start;
        long settled = ordered;
        const std::uint64_t sortedMask = sortedMask_;
        const bool separates = prefixSeparates_;
        const int shift = indexBits_;
        const std::uint64_t gap = separatingGap_;
        const bool fast = separates && chains;
        // Chains by an absolute gap, told from the prefixes too.
        const bool absolute = rule_ == ChainRule::Gap;
        const std::uint64_t indexMask = indexMask_;
        const double chainGap = chainGap_;
        const double chainFactor = chainFactor_;
        for (long k = from; k < to; ++k) {
            // The common stretch, without a call: no run of equal prefixes
            // starts at k, no chain is open, and k lies far from k - 1 (what
            // the steps below then do is only to move on).
            // Once in it, only the items decide where it ends: a loop over
            // them alone finds that, and the state follows.
            if (fast && k > 0 && k >= settled && begun == k - 1) {
                const long last = to - 1;
                long j = k;
                std::uint64_t before = sorted[j - 1] >> shift;
                while (j < last && ((sorted[j + 1] ^ sorted[j]) & sortedMask) != 0) {
                    const std::uint64_t here = sorted[j] >> shift;
                    if (here - before < gap) break;
                    before = here;
                    ++j;
                }
                if (j > k) {
                    begun = j - 1;
                    settled = j;
                    k = j;
                }
            }
            if (k >= settled) {
                const bool run = k + 1 < to && ((sorted[k + 1] ^ sorted[k]) & sortedMask) == 0;
                settled = run ? orderEqualPrefixes(sorted, k, to) : k + 1;
            }
            if (k == 0 || !chains) continue;
            // Most neighbours are far apart, and their prefixes tell without
            // the keys (see begin()).
            const bool apart =
                separates ? (sorted[k] >> shift) - (sorted[k - 1] >> shift) >= gap
                          : absolute && gapBetweenPrefixes(sorted[k - 1], sorted[k], indexMask,
                                                           chainFactor, chainGap);
            if (!apart && chained(sorted[k - 1], sorted[k])) continue;
            if (k - begun > 1) resolveChain(sorted + begun, k - begun);
            begun = k;
        }
        start = begun;
        ordered = settled;
    };
    const bool form = rule_ == ChainRule::Intervals;
    std::uint64_t* sorted = nullptr;
    if (bucketed_) {
        SortSpace& sort = space();
        const int lowBit = bucketSortedLowBit();
        sortedMask_ = ~((std::uint64_t{1} << lowBit) - 1);
        // The buckets counted while the keys were made, where they held
        // every item, else the buckets of this row's range, counted anew.
        if (guessHolds_)
            for (long b = 0; b < Buckets::kBuckets; ++b) guessCounts_[b] += otherGuessCounts_[b];
        const Buckets::Split split =
            guessHolds_ ? guess_ : Buckets::split(leastItem_, greatestItem_, lowBit);
        sorted = sort.buckets.sort(items_.data(), sort.spare.data(), n, split,
                                   guessHolds_ ? guessCounts_ : nullptr,
                                   [&](std::uint64_t* s, long from, long to) {
                                       if (form) return;
                                       order_ = s;
                                       walk(s, from, to);
                                       tell(chains ? start : ordered);
                                   });
        // The next row's buckets: this row's range with two binary orders of
        // magnitude of the keys (2^53 units of the items) to spare on either
        // side.
        const std::uint64_t slack = std::uint64_t{1} << 53;
        const std::uint64_t low = leastItem_ > slack ? leastItem_ - slack : 0;
        const std::uint64_t high =
            greatestItem_ < ~slack ? greatestItem_ + slack : ~std::uint64_t{0};
        guess_ = Buckets::split(low, high, lowBit);
        guessMade_ = true;
    } else {
        sorted = sortItems(n);
        if (!form) walk(sorted, 0, n);
    }
    order_ = sorted;
    if (form) {
        resolveIntervals(sorted, n);
    } else if (chains && n - start > 1) {
        resolveChain(sorted + start, n - start);
    }
    tell(n);
}

// Orders the items by their bits from the window's lowest up, equal ones by
// index (the radix sort is stable and the items come in index order), and
// sets sortedMask_ to those bits; returns the array that holds the result,
// items_ or the spare array.
std::uint64_t* Ordering::sortItems(long n) {
    if (outside_ != 0) {
        // Some item left the window counted in (its value, below the least
        // or not, reached 2^kBits): a new window over the items' range,
        // counted again.
        leastItem_ = ~std::uint64_t{0};
        greatestItem_ = 0;
        for (long i = 0; i < n; ++i) {
            leastItem_ = std::min(leastItem_, items_[i]);
            greatestItem_ = std::max(greatestItem_, items_[i]);
        }
        placeWindow();
        std::memset(counts_, 0, sizeof counts_);
        for (long i = 0; i < n; ++i) Digits::count(counts_, (items_[i] >> shift_) - base_);
    } else {
        for (int b = 0; b < Digits::kRadix; ++b) counts_[1][b] += upperCounts_[b];
    }
    sortedMask_ = ~((std::uint64_t{1} << shift_) - 1);
    std::uint64_t* sorted =
        Digits::sort(items_.data(), space().spare.data(), n, counts_, shift_, base_);
    // The next test row's window: where these items lie (the first and the
    // last in the order of their bits from the window up), with room below
    // and above them.
    leastItem_ = sorted[0];
    greatestItem_ = sorted[n - 1];
    placeWindow();
    return sorted;
}

// Places the radix sort's window over the items between leastItem_ and
// greatestItem_: the lowest shift (not below the index bits) at which their
// values span less than a quarter of it, starting a quarter below the least.
void Ordering::placeWindow() {
    const std::uint64_t quarter = std::uint64_t{1} << (Digits::kBits - 2);
    int shift = indexBits_;
    while (shift < 63 && (greatestItem_ >> shift) - (leastItem_ >> shift) >= quarter) ++shift;
    const std::uint64_t low = leastItem_ >> shift;
    shift_ = shift;
    base_ = low > quarter ? low - quarter : 0;
}

// Orders the run of items with the sorted upper bits of sorted[from] (the
// sort has put them next to each other) by the whole
// key, equal keys by index, and returns the end of the run: by the prefix
// first, and by the whole key only for equal prefixes. Runs are
// rare and short unless keys are nearly or exactly equal.
long Ordering::orderEqualPrefixes(std::uint64_t* sorted, long from, long n) {
    long end = from + 1;
    while (end < n && ((sorted[end] ^ sorted[from]) & sortedMask_) == 0) ++end;
    const long length = end - from;
    const std::uint64_t prefixMask = ~indexMask_;
    const auto less = [this, prefixMask](std::uint64_t a, std::uint64_t b) {
        if ((a ^ b) & prefixMask) return a < b;
        const double sa = keyAt(a), sb = keyAt(b);
        return sa < sb || (sa == sb && a < b); // equal prefixes: a < b compares the indices
    };
    if (length > 32) {
        // By the items' bits first (prefix, then index), with no key read;
        // then each stretch of equal prefixes by `less`; each sort only
        // where the items are not in its order already, as the many exact
        // ties of keys of few values (counts of pairs) are, left in index
        // order by the stable radix sort: one reading instead of a sort.
        // The same order as sorting the run by `less`, a total order of the
        // items.
        if (!std::is_sorted(sorted + from, sorted + end)) std::sort(sorted + from, sorted + end);
        for (long i = from; i < end;) {
            long j = i + 1;
            while (j < end && ((sorted[j] ^ sorted[i]) & prefixMask) == 0) ++j;
            if (j - i > 1 && !std::is_sorted(sorted + i, sorted + j, less))
                std::sort(sorted + i, sorted + j, less);
            i = j;
        }
    } else if (length > 1) {
        // Insertion: stable, as an item moves left only past greater ones.
        for (long i = from + 1; i < end; ++i) {
            const std::uint64_t item = sorted[i];
            long j = i;
            for (; j > from && less(item, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
            sorted[j] = item;
        }
    }
    return end;
}

// Puts every run of equal prefixes in the order of the lower ends, and
// orders by the exact distances every chain of rows, in that order, whose
// lower end does not lie above the greatest upper end of the chain before
// it: once a lower end lies above, every later row lies above every earlier
// one.
void Ordering::resolveIntervals(std::uint64_t* sorted, long n) {
    long start = 0;
    long ordered = 0;
    double reach = 0.0; // the greatest upper end of the chain so far
    for (long k = 0; k < n; ++k) {
        if (k >= ordered) {
            const bool run = k + 1 < n && ((sorted[k + 1] ^ sorted[k]) & sortedMask_) == 0;
            ordered = run ? orderEqualPrefixes(sorted, k, n) : k + 1;
        }
        const double upper = uppers_[static_cast<std::size_t>(indexOf(sorted[k]))];
        if (k > 0 && !(keyAt(sorted[k]) > reach)) {
            reach = std::max(reach, upper);
            continue;
        }
        if (k - start > 1) resolveChain(sorted + start, k - start);
        start = k;
        reach = upper;
    }
    if (n - start > 1) resolveChain(sorted + start, n - start);
}

// Whether two neighbours of the key order belong to one chain: the later key
// is not above the earlier one times the chain factor plus the chain gap (0
// under the factor rule: the sum is then the product, exactly). keyAt's two
// reads with the mode tested once and the family read once: the calls out
// would make the compiler read both again between them (on the bucket sort's
// path, 0.05 % of the 140,000-row run's instructions).
bool Ordering::chained(std::uint64_t before, std::uint64_t after) const {
    const std::uint64_t mask = indexMask_;
    double later, earlier;
    if (keepsKeys_) {
        later = keys_[after & mask];
        earlier = keys_[before & mask];
    } else {
        const OrderKeys* source = source_;
        later = source->keyOf(static_cast<long>(after & mask));
        earlier = source->keyOf(static_cast<long>(before & mask));
    }
    return !(later > earlier * chainFactor_ + chainGap_);
}

// Orders one chain by the exact distances, equal ones by learning-row index:
// the exchange sort's order of these rows, whose exact distances are all
// numbers.
void Ordering::resolveChain(std::uint64_t* chain, long n) {
    // Chains are short but for rows with many equal distances: the part of
    // the reserved room in use grows with the longest one met.
    if (chain_.size() < static_cast<std::size_t>(n)) chain_.resize(static_cast<std::size_t>(n));
    Exact* items = chain_.data();
    for (long m = 0; m < n; ++m)
        items[m] = Exact{source_->distanceOf(indexOf(chain[m])), chain[m]};
    std::sort(items, items + n, [this](const Exact& a, const Exact& b) {
        return a.d < b.d || (a.d == b.d && indexOf(a.item) < indexOf(b.item));
    });
    for (long m = 0; m < n; ++m) chain[m] = items[m].item;
}

} // namespace zelk::rank
