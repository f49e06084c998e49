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

#include "classifier/radix_sort.h"
#include "metrics/metric_codes.h"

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

double sumOf(std::uint64_t key) {
    double s;
    std::memcpy(&s, &key, sizeof s);
    return s;
}

} // namespace

void setEuclideanShortcut(bool on) { shortcutOn.store(on, std::memory_order_relaxed); }

EuclideanRanker::EuclideanRanker(double metric, long dimension, long capacity)
    : metric_(metric),
      dimension_(dimension),
      applies_(zelk_metrics::selectsEuclidean(metric) && dimension >= 0 &&
               static_cast<double>(dimension) * kUnit <= 1e-6),
      chainFactor_(1.0 + 3.0 * (1e-12 + 4.0 * static_cast<double>(dimension) * kUnit)) {
    if (applies_) reserve(capacity);
}

void EuclideanRanker::reserve(long n) {
    const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
    if (keyed_.size() >= size) return;
    keyed_.resize(size);
    spare_.resize(size);
    chain_.resize(size);
}

// The distance as the plain path measures it. For the Euclidean codes the
// dispatcher reads neither the factor matrices nor the class.
double EuclideanRanker::exactDistance(const double* learn, long rowLen, long index,
                                      const double* row) const {
    return distance(learn + index * rowLen, row, nullptr, dimension_, metric_, 0);
}

EuclideanRank EuclideanRanker::rank(const double* learn, long rowLen, long n,
                                    const double* row, TDist* records) {
    if (!applies_ || !shortcutOn.load(std::memory_order_relaxed)) return EuclideanRank::Plain;
    reserve(n);

    const long dim = dimension_;
    Keyed* keyed = keyed_.data();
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
        std::uint64_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        keyed[i] = Keyed{bits, i};
    }
    if (n <= 0) return EuclideanRank::Ranked;

    sortByKey(n);
    keyed = keyed_.data();

    long start = 0;
    double previous = sumOf(keyed[0].key);
    for (long k = 1; k <= n; ++k) {
        if (k < n) {
            const double current = sumOf(keyed[k].key);
            const bool chained = !(current > previous * chainFactor_);
            previous = current;
            if (chained) continue;
        }
        if (k - start > 1) resolveChain(learn, rowLen, row, keyed + start, k - start);
        start = k;
    }

    for (long k = 0; k < n; ++k) {
        records[k].D = sumOf(keyed[k].key);
        records[k].I = keyed[k].index;
    }
    return EuclideanRank::Ranked;
}

// Orders keyed_[0 .. n-1] stably by the whole key: a radix sort in three
// passes of eleven bits on the key's bits 31 to 63 (the sign, the exponent and
// the first 21 bits of the sum), then each run of keys equal in those bits,
// rare and short unless the sums are exactly equal, by the whole key. The
// result ends in keyed_.
void EuclideanRanker::sortByKey(long n) {
    constexpr int kLowBit = 31;
    if (radixSortByKey<11, kLowBit>(keyed_.data(), spare_.data(), n) != keyed_.data())
        keyed_.swap(spare_);
    Keyed* keyed = keyed_.data();
    // Within a run the rows arrive in index order (the radix sort is stable),
    // so ordering by key, then index, is the stable order by key, without the
    // scratch space of a stable sort.
    const auto byKeyThenIndex = [](const Keyed& a, const Keyed& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    };
    long start = 0;
    for (long k = 1; k <= n; ++k) {
        if (k < n && (keyed[k].key >> kLowBit) == (keyed[start].key >> kLowBit)) continue;
        const long length = k - start;
        if (length > 32) {
            std::sort(keyed + start, keyed + k, byKeyThenIndex);
        } else {
            // Insertion: stable, as an item moves left only past greater keys.
            for (long i = start + 1; i < k; ++i) {
                const Keyed item = keyed[i];
                long j = i;
                for (; j > start && keyed[j - 1].key > item.key; --j) keyed[j] = keyed[j - 1];
                keyed[j] = item;
            }
        }
        start = k;
    }
}

// Orders one chain by the exact distances, equal ones by learning-row index:
// the exchange sort's order of these rows, whose exact distances are all
// numbers.
void EuclideanRanker::resolveChain(const double* learn, long rowLen, const double* row,
                                   Keyed* chain, long n) {
    Exact* items = chain_.data();
    for (long m = 0; m < n; ++m)
        items[m] = Exact{exactDistance(learn, rowLen, chain[m].index, row), chain[m].key,
                         chain[m].index};
    std::sort(items, items + n, [](const Exact& a, const Exact& b) {
        return a.d < b.d || (a.d == b.d && a.index < b.index);
    });
    for (long m = 0; m < n; ++m) chain[m] = Keyed{items[m].key, items[m].index};
}

} // namespace zelk_classifier
