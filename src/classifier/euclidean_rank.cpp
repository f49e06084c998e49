// The exact shortcut of the Euclidean ranking (see euclidean_rank.h).
//
// Why the plain sums may stand in for the distances. Let u = 2^-53, n the
// number of inputs, t_i = x_i - y_i (rounded; the same value in both forms),
// T = the exact real sum of t_i^2, and P the plain sum of the rounded t_i * t_i
// (added in two interleaved partial sums, for speed: any order will do).
//
// 1. Plain sum. Each square is rounded once (relative error u; a subnormal
//    square is off by at most 2^-1075) and any order of n - 1 additions of
//    non-negative terms stays within gamma_n = n u / (1 - n u) of the sum of
//    its terms, so |P - T| <= gamma_n T, apart from the subnormal slack,
//    which is below 1e-300 T for the T allowed below.
// 2. Range. The shortcut handles only rows with 1e-18 <= P <= 1e200, so T lies
//    in [0.99e-18, 1.01e200] and every |t_i| <= 1.01e100: the guard of Na(t, 2)
//    (log10(t) * 2 > 230) and that of the root never trigger, both powers are
//    exp(n * log(a)), and Na(0, 2) = exp(-inf) = 0 exactly.
// 3. Terms. With log and exp within 2 units in the last place (the library
//    keeps both below 1), log(t) = ln t (1 + e1) and exp(y) = e^y (1 + e2),
//    |e1|, |e2| <= 4u (e2 absolute, 2^-1073, for a subnormal result).
//    - A term with t^2 >= T 2^-60 has |t| in [sqrt(T) 2^-30, sqrt(T)], so
//      |ln t| <= 231 and Na(t, 2) = t^2 e^(2 e1 ln t) (1 + e2) is within
//      1853u < 2.06e-13 of t^2, relatively.
//    - A smaller term (|ln t| <= 745 down to the least subnormal) is off by at
//      most t^2 * 6.7e-13 + 2^-1073 < 1e-30 T.
//    So the exact terms sum to T (1 + h), |h| <= 2.06e-13 + n 1e-30, and their
//    rounded sum S, added in index order, is within gamma_n of that.
// 4. Root. |ln S| <= 461 on the range, so D = exp(0.5 log S) = sqrt(S)(1 + z),
//    |z| <= 927u < 1.03e-13, and D^2 is within 2.07e-13 of S.
// Together |D^2 / P - 1| <= E = 1e-12 + 4 n u, at least twice the sum of the
// parts for any n with n u <= 1e-6 (larger n take the plain path).
//
// Consequences.
// - Two neighbours of the plain order with P_b > P_a (1 + 3E) (the product
//   rounded, which 3E covers with room) have P_b (1 - E) > P_a (1 + E), so
//   D_b > D_a strictly: their exact order is the plain one. Every maximal
//   chain of neighbours not so separated is ordered by its exact distances,
//   ties by learning-row index as the exchange sort leaves them; each chain
//   then lies strictly between its neighbours, as all of its rows do.
// - A row with P >= 1e-18 has D^2 >= 1e-18 (1 - E) > 1e-20: it cannot trigger
//   the early exit. A row below is measured exactly at once. The Euclidean
//   distance is never negative, so the plain path can only end a test row by
//   the early exit, and measuring has no other effect: the outcome depends
//   only on whether some row lies closer than 1e-10, not on which is first.
#include "classifier/euclidean_rank.h"

#include "metrics/metric_codes.h"
#include "zelkFu.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace zelk_classifier {

namespace {

constexpr double kLowestSum = 1e-18;
constexpr double kHighestSum = 1e200;
constexpr double kUnit = 1.0 / 9007199254740992.0; // 2^-53

std::atomic<bool> shortcutOn{true};

} // namespace

void setEuclideanShortcut(bool on) { shortcutOn.store(on, std::memory_order_relaxed); }

EuclideanRanker::EuclideanRanker(double metric, long dimension, long capacity)
    : metric_(metric),
      dimension_(dimension),
      applies_(zelk_metrics::selectsEuclidean(metric) && dimension >= 0 &&
               static_cast<double>(dimension) * kUnit <= 1e-6),
      chainFactor_(1.0 + 3.0 * (1e-12 + 4.0 * static_cast<double>(dimension) * kUnit)),
      prefixSeparates_(chainFactor_ <= 1.0 + 0x1p-22),
      counts_{} {
    if (applies_) reserve(capacity);
}

void EuclideanRanker::reserve(long n) {
    const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
    if (items_.size() >= size) return;
    items_.resize(size);
    spare_.resize(size);
    sums_.resize(size);
    // Room for a chain of every row, not touched until a chain needs it.
    chain_.reserve(size);
}

// The distance as the plain path measures it. For the Euclidean codes the
// dispatcher reads neither the factor matrices nor the class.
double EuclideanRanker::exactDistance(const double* learn, long rowLen, long index,
                                      const double* row) const {
    return distance(learn + index * rowLen, row, nullptr, dimension_, metric_, 0);
}

EuclideanRank EuclideanRanker::rank(const double* learn, long rowLen, long n,
                                    const double* row) {
    if (!applies_ || !shortcutOn.load(std::memory_order_relaxed)) return EuclideanRank::Plain;
    // Every index must fit the low half of an item.
    if (n > static_cast<long>(kIndexMask)) return EuclideanRank::Plain;
    reserve(n);
    std::memset(counts_, 0, sizeof counts_);

    const long dim = dimension_;
    std::uint64_t* items = items_.data();
    double* sums = sums_.data();
    for (long i = 0; i < n; ++i) {
        const double* x = learn + i * rowLen;
        // The plain sum of squares, even and odd inputs apart.
        double s0 = 0.0, s1 = 0.0;
        long j = 0;
        for (; j + 1 < dim; j += 2) {
            const double t0 = x[j] - row[j];
            const double t1 = x[j + 1] - row[j + 1];
            s0 += t0 * t0;
            s1 += t1 * t1;
        }
        if (j < dim) {
            const double t = x[j] - row[j];
            s0 += t * t;
        }
        const double s = s0 + s1;
        if (!(s >= kLowestSum && s <= kHighestSum)) {
            // Huge, infinite or not-a-number differences: outside the proof.
            if (!(s < kLowestSum)) return EuclideanRank::Plain;
            if (exactDistance(learn, rowLen, i, row) < 1e-10) return EuclideanRank::TooClose;
            // Close, but not close enough: rare, left to the plain path.
            return EuclideanRank::Plain;
        }
        sums[i] = s;
        std::uint64_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        const std::uint64_t item = (bits & kPrefixMask) | static_cast<std::uint64_t>(i);
        items[i] = item;
        Digits::count(counts_, item);
    }
    order_ = items;
    if (n <= 0) return EuclideanRank::Ranked;

    std::uint64_t* sorted = sortItems(n);
    // One pass puts every run of equal prefixes in the order of the whole
    // sums, just before its first item is looked at, and finds the chains.
    long start = 0;
    long ordered = 0; // sorted[0 .. ordered-1] are in the plain order
    for (long k = 0; k < n; ++k) {
        if (k >= ordered) {
            const bool run = k + 1 < n && ((sorted[k + 1] ^ sorted[k]) & kPrefixMask) == 0;
            ordered = run ? orderEqualPrefixes(sorted, k, n) : k + 1;
        }
        if (k == 0) continue;
        // Most neighbours are far apart, and their prefixes tell without the
        // sums: prefixes two or more apart put the sums more than 2^-21
        // apart, relatively (2^32 units in the last place of a number below
        // 2^53 of them), more than a chain factor of at most 1 + 2^-22 (with
        // its rounding) allows.
        const bool apart = prefixSeparates_ && (sorted[k] >> 32) - (sorted[k - 1] >> 32) >= 2;
        if (!apart && chained(sorted[k - 1], sorted[k])) continue;
        if (k - start > 1) resolveChain(learn, rowLen, row, sorted + start, k - start);
        start = k;
    }
    if (n - start > 1) resolveChain(learn, rowLen, row, sorted + start, n - start);
    order_ = sorted;
    return EuclideanRank::Ranked;
}

// Orders the items by their prefixes, equal prefixes by index (the radix
// sort is stable and the items come in index order); returns the array that
// holds the result, items_ or spare_.
std::uint64_t* EuclideanRanker::sortItems(long n) {
    return Digits::sort(items_.data(), spare_.data(), n, counts_,
                        [](std::uint64_t item) { return item; });
}

// Orders the run of items with the prefix of sorted[from] (the radix sort
// has put them next to each other, in index order) by the whole plain sum,
// equal sums by index, and returns the end of the run. Runs are rare and
// short unless sums are exactly equal.
long EuclideanRanker::orderEqualPrefixes(std::uint64_t* sorted, long from, long n) {
    long end = from + 1;
    while (end < n && ((sorted[end] ^ sorted[from]) & kPrefixMask) == 0) ++end;
    const long length = end - from;
    if (length > 32) {
        std::sort(sorted + from, sorted + end, [this](std::uint64_t a, std::uint64_t b) {
            const double sa = sumAt(a), sb = sumAt(b);
            return sa < sb || (sa == sb && a < b); // equal prefixes: a < b compares the indices
        });
    } else if (length > 1) {
        // Insertion: stable, as an item moves left only past greater sums.
        for (long i = from + 1; i < end; ++i) {
            const std::uint64_t item = sorted[i];
            const double s = sumAt(item);
            long j = i;
            for (; j > from && sumAt(sorted[j - 1]) > s; --j) sorted[j] = sorted[j - 1];
            sorted[j] = item;
        }
    }
    return end;
}

// Whether two neighbours of the plain order belong to one chain: the later
// sum is not above the earlier one times the chain factor.
bool EuclideanRanker::chained(std::uint64_t before, std::uint64_t after) const {
    return !(sumAt(after) > sumAt(before) * chainFactor_);
}

// Orders one chain by the exact distances, equal ones by learning-row index:
// the exchange sort's order of these rows, whose exact distances are all
// numbers.
void EuclideanRanker::resolveChain(const double* learn, long rowLen, const double* row,
                                   std::uint64_t* chain, long n) {
    // Chains are short but for rows with many equal distances: the part of
    // the reserved room in use grows with the longest one met.
    if (chain_.size() < static_cast<std::size_t>(n)) chain_.resize(static_cast<std::size_t>(n));
    Exact* items = chain_.data();
    for (long m = 0; m < n; ++m)
        items[m] = Exact{exactDistance(learn, rowLen, static_cast<long>(chain[m] & kIndexMask), row),
                         chain[m]};
    std::sort(items, items + n, [](const Exact& a, const Exact& b) {
        return a.d < b.d || (a.d == b.d && (a.item & kIndexMask) < (b.item & kIndexMask));
    });
    for (long m = 0; m < n; ++m) chain[m] = items[m].item;
}

} // namespace zelk_classifier
