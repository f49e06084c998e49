// The exact ranking shortcut (see ranker.h).
//
// Why the keys may stand in for the Lp distances. Let u = 2^-53, n the number
// of inputs, p the exponent, t_i = x_i - y_i (rounded; the same value in both
// forms), a_i = |t_i|, T = the exact real sum of a_i^p, K the key (the sum of
// the key terms, in two interleaved partial sums, for speed: any order will
// do), S the plain path's sum of Na(a_i, p) in index order and D = Na(S, 1/p)
// its distance. log and exp are taken to be within 2 units in the last place
// (the library keeps both below 1): relative error 4u at most, and an
// absolute one of 2^-1073 for a result below the normal range; the square
// root and the arithmetic are correctly rounded.
//
// 1. Key terms. p = 1: a exactly. p = 2, 3, k or k + 1/2 (k <= 8): a square
//    root (for the halves) and multiplications, m <= 9 roundings in all,
//    each relative u or, on an underflow, absolute 2^-1075; an absolute error
//    is carried on only by factors a < 1 (a >= 1 never underflows), so the
//    term is a^p (1 + d) + e, |d| <= gamma_m = m u / (1 - m u), |e| <= 2^-1071.
//    Any other p: exp(p log a), the plain path's own computation (see 2).
// 2. Exact terms, where the guard does not trigger (see 4). p = 1: a exactly.
//    Otherwise exp(p log a), whose argument is p ln a with a relative error
//    of at most 5.01u. Where a^p >= 2^-1022, |p ln a| <= 708.4, so the term is
//    a^p (1 + c'), |c'| <= e^(708.4 * 5.01u) (1 + 4u) - 1 <= c = 3560u. Below,
//    both a^p and the term are under 2^-1021: an absolute error of 2^-1021.
// 3. Sums. Non-negative terms added in any order stay within
//    gamma_n = n u / (1 - n u) of the sum of the terms (a sum of doubles that
//    falls below the normal range is exact). So K = (T (1 + h) + e) (1 + g)
//    and S = (T (1 + h') + e') (1 + g') with |h| <= delta (the bound of 1, c
//    for exp and log), |h'| <= c (0 for p = 1), |g|, |g'| <= gamma_n and
//    |e|, |e'| <= n 2^-1020 < 1e-290 (n u <= 1e-6 gives n < 1e10).
// 4. Range. The shortcut handles only rows with kLow <= K <= kHigh, kLow =
//    max(e^(-20.8 p), 1e-250), kHigh = min(1e200, e^(460 p)). Then
//    T >= 0.99e-250, the absolute parts are below 1e-39 T, and
//    S = K (1 + s) with |s| <= G = 1.01 (c + delta + 2 gamma_n) + 1e-39.
//    No guard triggers: every a^p <= 1.01 kHigh, so log10(a) p <= 200.01; and
//    log10(S) / p <= 199.9 (for p < 1, kHigh = e^(460 p) = 10^(199.77 p); for
//    p >= 0.1 the factor 1 + G adds less than 0.001). The guard of Na needs
//    more than 230.
// 5. Root. p = 1: Na(S, 1) = S. Otherwise D = exp(fl(1/p) log S): the
//    argument ln S / p with a relative error of at most 6.01u, |ln S| <= 670
//    on the range, so D = S^(1/p) (1 + r), |r| <= e^(670 * 6.01u / p) (1 + 4u)
//    - 1 <= R = (4100 / p + 5) u. D lies between 10^-9.1 and 10^200: a normal
//    number.
// 6. Order. Let F = 1 + 3 (G + p R), and p R <= 1e-4 (p <= 1e6 gives it).
//    Two neighbours of the key order with K_b > K_a F (the product rounded)
//    have D_b / D_a >= (K_b / K_a (1 - G) / (1 + G))^(1/p) (1 - R) / (1 + R),
//    and ((1 + G) / (1 - G)) ((1 + R) / (1 - R))^p <= (1 + 2.01 G)
//    (1 + 2.03 p R) < 1 + 2.1 (G + p R) < F (1 - u), as G >= 2u; so
//    D_b > D_a strictly: their exact order is the key order. Every maximal
//    chain of neighbours not so separated is ordered by its exact distances,
//    ties by learning-row index as the exchange sort leaves them; each chain
//    then lies strictly between its neighbours, as all of its rows do.
// 7. Early exit. A row with K >= kLow has D >= kLow^(1/p) (1 - G)^(1/p)
//    (1 - R) >= 10^-9.04 * 0.99 > 1e-10 (for p > 27.7 the bound 1e-250 of
//    kLow still gives (1e-250)^(1/p) >= 10^-9.03; p >= 0.1): it cannot trigger
//    the early exit. A row below kLow is measured exactly at once. An Lp
//    distance is never negative, so the plain path can only end a test row by
//    the early exit, and measuring has no other effect: the outcome depends
//    only on whether some row lies closer than 1e-10, not on which is first.
//    Rows with K above kHigh or not a number are left to the plain path.
//
// The angle metric (mode Angle). The plain path's distance is d = acos(c),
// c the cosine of the rows as the metric computes it. The ranker's key is
// K = 1 - c (rounded), for rows with c in [-1, 1]; the arc cosine is taken to
// be within 1 unit in the last place (the library's bound), below 4.5e-16 for
// results up to pi. K lies within 2.3e-16 of 1 - c. The true arc cosine falls
// by at least as much as its argument rises (its slope is -1/sqrt(1 - c^2)).
// - Order: neighbours of the key order with K_b > K_a + 4e-15 (the sum
//   rounded, off by 2.3e-16 at most) have c_a - c_b > 4e-15 - 7e-16, so the
//   true arc cosines lie more than that apart and the computed ones more than
//   4e-15 - 7e-16 - 8.9e-16 > 0: d_b > d_a strictly. Chains of neighbours not
//   so separated are ordered by the exact distances, as for the Lp codes.
// - Early exit: K >= 1e-12 gives 1 - c > 0.99e-12 and acos(c) >=
//   sqrt(2 (1 - c)) > 1.4e-6, far from 1e-10. Rows below are measured
//   exactly: an angle is never negative, so below 1e-10 the row ends early,
//   and otherwise it is left to the plain path. A cosine outside [-1, 1] or
//   not a number (whose arc cosine is not a number) hands the row back too.
//
// The Mahalanobis codes (mode Form). The plain path's distance is
// D = sqrt(sum over k of l_k^2), l_k = the sum over j of z_kj dd_j in index
// order, dd_j = x_j - y_j (rounded), z the factor block of the row. The key
// is K = sqrt(sum of v_k^2), v_k = w_k - t_k, w = z x computed once per
// learning row, t = z y once per test row. Let L_k = the exact sum of
// z_kj (x_j - y_j), A_k = the sum of |z_kj| (|x_j| + |y_j|) (so |L_k| <= A_k),
// alpha = the sum of A_k over k, and n u <= n^2 u <= 0.01.
// - l_k is within gamma_n of the exact sum of z_kj dd_j, relative to the sum
//   of |z_kj dd_j|, and dd_j within u |x_j - y_j| of x_j - y_j: |l_k - L_k| <=
//   (gamma_n (1 + u) + u) A_k. w_k and t_k are each within gamma_n of theirs,
//   relative to the sums of |z_kj x_j| and |z_kj y_j|, and the difference
//   rounds once: |v_k - L_k| <= gamma_n A_k + u (A_k + gamma_n A_k). So
//   |l_k - v_k| <= (2.01 gamma_n + 3.02 u) A_k, and by the triangle
//   inequality the lengths of l and v differ by at most E = (2.01 gamma_n +
//   3.02 u) alpha. Underflows add at most 1e-300 to E (n < 3.2e6).
// - The sums of squares and the roots are within rho = 0.51 gamma_(n+1) + u
//   of the lengths, relatively: D and K lie within (1 + rho) of |l| and |v|.
// So D lies in [K (1 - R) - E', K (1 + R) + E'], R = 4 (gamma_(n+1) + 2u) and
// E' = 1.1 (2.01 gamma_n + 3.02 u) alpha' (1 + R) + 1e-290, alpha' the
// computed alpha (within 1.1 of alpha, n^2 u <= 0.01): R and the factors 1.1
// cover 3 rho and the roundings of these bounds themselves. Rows are sorted
// by the lower ends; a row whose lower end lies above the greatest upper end
// of all rows before it lies, with every later row, strictly above all of
// them, so only the chains between such rows need the exact distances. A
// lower end below 1e-9 is replaced by the exact distance (both ends): a
// Mahalanobis distance is a root, never negative, so below 1e-10 the row ends
// early as on the plain path. alpha or K above 1e100 (the squares could
// overflow) or not a number hands the row back.
//
// The other table metrics take their exact distances as keys (mode Exact): the
// order is theirs with ties by index, which is the exchange sort's as long
// as no distance is a number below 1e-10 or not a number; the first row in
// index order with a distance below 1e-10 ends the row as the plain path
// does unless a negative one (the plain path's failure) or one that is not
// a number comes first, and those two hand the row back to the plain path.
#include "rank/ranker.h"
#include "rank/lane_kernels.h"
#include "rank/shortcut_switch.h"

#include "rank/family_table.h"

#include "metrics/metric_codes.h"
#include "metrics/sums.h"
#include "zelkFu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zelk::rank {

namespace {

constexpr double kUnit = 1.0 / 9007199254740992.0; // 2^-53
// The exponents the proof covers.
constexpr double kLeastExponent = 0.1;
constexpr double kGreatestExponent = 1e6;
// The bound c of an exact term through exp and log.
constexpr double kPowerError = 3560.0 * kUnit;

std::atomic<bool> shortcutOn{true};
// From this many learning rows on, the items are sorted bucket by bucket:
// there the radix sort's two arrays (16 bytes per row) no longer fit a core's
// 2 MB of cache, and each of its passes goes to memory. Measured with the
// window radix sort and the arrays on huge pages: at 150,000 rows the bucket
// sort costs 5% less, at 300,000 rows 15% less, at 100,000 rows (radix) the
// arrays still fit.
constexpr long kBucketedRows = 131072;
std::atomic<long> bucketedRows{kBucketedRows};

double roundingBound(double m) { return m * kUnit / (1.0 - m * kUnit); }

// The key terms.
struct AbsTerm {
    double operator()(double a) const { return a; }
};
struct SquareTerm {
    double operator()(double a) const { return a * a; }
};
struct CubeTerm {
    double operator()(double a) const { return (a * a) * a; }
};
struct RootTerm {
    double operator()(double a) const { return std::sqrt(a); }
};
// a^k or a^(k + 1/2): the root (or a) and `steps` multiplications by a.
struct ProductTerm {
    int steps;
    bool half;
    double operator()(double a) const {
        double v = half ? std::sqrt(a) : a;
        for (int s = 0; s < steps; ++s) v *= a;
        return v;
    }
};
// The terms the four-lane keys (lane_kernels.h) form as well.
template <class KeyTerm>
struct LaneTermOf {
    static constexpr bool kLaned = false;
    static constexpr LaneTerm kTerm = LaneTerm::Square;
};
template <>
struct LaneTermOf<AbsTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Abs;
};
template <>
struct LaneTermOf<SquareTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Square;
};
template <>
struct LaneTermOf<CubeTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Cube;
};
// exp(p log a): the plain path's own term where its guard does not trigger.
struct PowerTerm {
    double p;
    double operator()(double a) const { return std::exp(p * std::log(a)); }
};

// Whether the positive keys of the items `before` and `after` (keys below 2,
// as 1 - cosine is) are certainly more than `gap` apart, which is all the
// angle's chained() asks, from their prefixes alone: the key of `after` is
// at least its prefix with the index bits cleared (lo), that of `before` at
// most its prefix with them set (hi), and rounding is monotone, so lo > hi +
// gap means key(after) > key(before) + gap as chained() rounds it.
bool gapBetweenPrefixes(std::uint64_t before, std::uint64_t after, std::uint64_t indexMask,
                        double gap) {
    const std::uint64_t low = after & ~indexMask, high = before | indexMask;
    double lo, hi;
    std::memcpy(&lo, &low, sizeof lo);
    std::memcpy(&hi, &high, sizeof hi);
    return lo > hi + gap;
}

} // namespace

void setRankingShortcuts(bool on) { shortcutOn.store(on, std::memory_order_relaxed); }

void setBucketedSortRows(long rows) {
    bucketedRows.store(rows > 0 ? rows : kBucketedRows, std::memory_order_relaxed);
}

Ranker::Ranker(double metric, long dimension, long capacity,
                                 const double* factors, const long* classOf,
                                 const LearningRows* shared)
    : metric_(metric), dimension_(dimension), factors_(factors), classOf_(classOf),
      shared_(shared), counts_{} {
    if (dimension < 0 || static_cast<double>(dimension) * kUnit > 1e-6) return;
    const FamilyChoice family = familyOf(metric);
    if (family.family == Family::Angle) {
        mode_ = Mode::Angle;
        chainGap_ = 4e-15;
        lowestKey_ = 1e-12;
        reserve(capacity);
        return;
    }
    if (family.family != Family::Lp) {
        // The Mahalanobis codes read the factor blocks, the class-dependent
        // one the class of every row too.
        if (family.family == Family::Mahalanobis) {
            if (factors == nullptr || (family.perClass && classOf == nullptr)) return;
            // The bounds below need n^2 u <= 0.01.
            if (static_cast<double>(dimension) * static_cast<double>(dimension) * kUnit > 0.01)
                return;
            mode_ = Mode::Form;
            perClass_ = family.perClass;
            reserve(capacity);
            return;
        }
        mode_ = Mode::Exact;
        table_ = family.table;
        reserve(capacity);
        return;
    }
    const double p = family.exponent;
    if (!(p >= kLeastExponent && p <= kGreatestExponent)) return;
    mode_ = Mode::Lp;
    keepsKeys_ = false;
    exponent_ = p;
    // The key term and the number of its roundings.
    double roundings = 0.0;
    double keyError = 0.0;
    const double twice = 2.0 * p;
    if (p == 1.0) {
        term_ = Term::Abs;
    } else if (p == 2.0) {
        term_ = Term::Square;
        roundings = 1.0;
    } else if (p == 3.0) {
        term_ = Term::Cube;
        roundings = 2.0;
    } else if (p == 0.5) {
        term_ = Term::Root;
        roundings = 1.0;
    } else if (twice == std::floor(twice) && p <= 8.5) {
        term_ = Term::Product;
        const int k = static_cast<int>(std::floor(p));
        halfPower_ = twice != 2.0 * k;
        powerSteps_ = halfPower_ ? k : k - 1;
        roundings = static_cast<double>(powerSteps_ + (halfPower_ ? 1 : 0));
    } else {
        term_ = Term::Power;
        keyError = kPowerError;
    }
    if (roundings > 0.0) keyError = roundingBound(roundings);
    const double n = static_cast<double>(dimension > 0 ? dimension : 1);
    const double exactError = (p == 1.0) ? 0.0 : kPowerError;
    const double g = 1.01 * (exactError + keyError + 2.0 * roundingBound(n)) + 1e-39;
    const double rootError = (p == 1.0) ? 0.0 : (4100.0 / p + 5.0) * kUnit;
    chainFactor_ = 1.0 + 3.0 * (g + p * rootError);
    lowestKey_ = std::max(std::exp(-20.8 * p), 1e-250);
    highestKey_ = std::min(1e200, std::exp(460.0 * p));
    reserve(capacity);
}

void Ranker::reserve(long n) {
    const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
    if (items_.size() >= size) return;
    items_.resize(size);
    if (space().spare.size() < size) space().spare.resize(size);
    if (keepsKeys_) sums_.resize(size);
    if (mode_ == Mode::Form) uppers_.resize(size);
    // Room for a chain of every row, not touched until a chain needs it.
    if (mode_ != Mode::Exact) chain_.reserve(size);
}

// The distance as the plain path measures it.
double Ranker::exactDistance(const double* learn, long rowLen, long index,
                                      const double* row) const {
    const long cls = classOf_ != nullptr ? classOf_[index] : 0;
    return ::distance(learn + index * rowLen, row, factors_, dimension_, metric_, cls);
}

// Sets the sort item of row i with the positive key `key` and counts it for
// the sort.
inline void Ranker::addItem(long i, double key) {
    if (keepsKeys_) sums_[static_cast<std::size_t>(i)] = key;
    const std::uint64_t item = itemOf(key, ~indexMask_, i);
    items_[static_cast<std::size_t>(i)] = item;
    if (!bucketed_) {
        const std::uint64_t v = (item >> shift_) - base_;
        outside_ |= v >> Digits::kBits;
        Digits::count(counts_, v);
        return;
    }
    // The bucket sort's counts, where the buckets guessed from the ranker's
    // last row hold every item so far; and the range of the items.
    leastItem_ = std::min(leastItem_, item);
    greatestItem_ = std::max(greatestItem_, item);
    if (guessHolds_) {
        guessHolds_ = guess_.holds(item);
        if (guessHolds_) ++guessCounts_[guess_.bucketOf(item)];
    }
}

// The Lp keys keys[0], keys[stride], ... of learning rows first .. first+m-1
// added as addItem adds them, up to the first one outside the proof's range;
// returns how many were added. What the loop reads of the ranker is kept in
// locals (the stores of the items could change the members as far as the
// compiler can tell).
long Ranker::addKeys(long first, const double* keys, long stride, long m) {
    if (bucketed_ && !keepsKeys_) {
        // addItem's range and bucket counts in locals; neighbouring keys,
        // mostly in one bucket, counted by turns into two histograms (added
        // up before the sort).
        std::uint64_t least = leastItem_, greatest = greatestItem_;
        bool holds = guessHolds_;
        const Buckets::Split guess = guess_;
        std::uint32_t* counts = guessCounts_;
        std::uint32_t* otherCounts = otherGuessCounts_;
        const long added = makeItems(first, keys, stride, m, [&](std::uint64_t item) {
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
        const double lowest = lowestKey_, highest = highestKey_;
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
    const long added = makeItems(first, keys, stride, m, [&](std::uint64_t item) {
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
long Ranker::makeItems(long first, const double* keys, long stride, long m,
                                Count count) {
    const double lowest = lowestKey_, highest = highestKey_;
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

RankOutcome Ranker::rank(const double* learn, long rowLen, long n,
                                    const double* row) {
    Ranker* self = this;
    RankOutcome keyed = RankOutcome::Plain;
    keysOfBlock(&self, &row, 1, learn, rowLen, n, &keyed);
    if (keyed != RankOutcome::Ranked) return keyed;
    finish(learn, rowLen, n, row);
    return RankOutcome::Ranked;
}

void Ranker::keysOfBlock(Ranker* const* rankers, const double* const* rows,
                                  long count, const double* learn, long rowLen, long n,
                                  RankOutcome* outcomes) {
    if (count <= 0) return;
    if (count > kMaxBlockRows) {
        for (long b = 0; b < count; b += kMaxBlockRows)
            keysOfBlock(rankers + b, rows + b, std::min(kMaxBlockRows, count - b), learn, rowLen,
                        n, outcomes + b);
        return;
    }
    for (long b = 0; b < count; ++b) outcomes[b] = rankers[b]->begin(n);
    const Ranker& first = *rankers[0];
    if (first.mode_ == Mode::Lp) {
        // The learning rows read once for the whole block.
        switch (first.term_) {
        case Term::Abs: lpKeys(rankers, rows, count, learn, rowLen, n, outcomes, AbsTerm{}); break;
        case Term::Square:
            lpKeys(rankers, rows, count, learn, rowLen, n, outcomes, SquareTerm{});
            break;
        case Term::Cube:
            lpKeys(rankers, rows, count, learn, rowLen, n, outcomes, CubeTerm{});
            break;
        case Term::Root:
            lpKeys(rankers, rows, count, learn, rowLen, n, outcomes, RootTerm{});
            break;
        case Term::Product:
            lpKeys(rankers, rows, count, learn, rowLen, n, outcomes,
                   ProductTerm{first.powerSteps_, first.halfPower_});
            break;
        case Term::Power:
            lpKeys(rankers, rows, count, learn, rowLen, n, outcomes, PowerTerm{first.exponent_});
            break;
        }
        return;
    }
    LaneTable table = LaneTable::Cosine;
    if (count == kKeyLanes && first.lanesTable(table)) {
        bool all = true;
        for (long b = 0; b < count; ++b) all = all && outcomes[b] == RankOutcome::Ranked;
        if (all) {
            tableLaneKeys(rankers, rows, learn, rowLen, n, outcomes, table);
            return;
        }
    }
    for (long b = 0; b < count; ++b) {
        if (outcomes[b] != RankOutcome::Ranked) continue;
        Ranker& r = *rankers[b];
        if (r.mode_ == Mode::Exact) {
            outcomes[b] = r.tableKeys(learn, rowLen, n, rows[b]);
        } else if (r.mode_ == Mode::Angle) {
            outcomes[b] = r.angleKeys(learn, rowLen, n, rows[b]);
        } else {
            outcomes[b] = r.formKeys(learn, rowLen, n, rows[b]);
        }
    }
}

bool Ranker::lanesTable(LaneTable& table) const {
    if (mode_ == Mode::Angle) {
        table = LaneTable::Cosine;
        return true;
    }
    if (mode_ != Mode::Exact) return false;
    switch (table_) {
    case TableMetric::Clark: table = LaneTable::Clark; return true;
    case TableMetric::Canberra: table = LaneTable::Canberra; return true;
    case TableMetric::BrayCurtis: table = LaneTable::BrayCurtis; return true;
    case TableMetric::Pearson: table = LaneTable::Pearson; return true;
    default: return false;
    }
}

// The keys of a block of four test rows under a table code of lanesTable:
// the values of the four-lane code (lane_kernels.h), taken row by row as
// tableKeys and angleKeys take theirs (the angle from its cosine), each
// ranker's row up to where its own outcome is decided; the lanes of rows
// already decided are computed on and left unread.
void Ranker::tableLaneKeys(Ranker* const* rankers, const double* const* rows,
                                    const double* learn, long rowLen, long n,
                                    RankOutcome* outcomes, LaneTable table) {
    Ranker& first = *rankers[0];
    const long dim = first.dimension_;
    const bool pearson = table == LaneTable::Pearson;
    const bool angle = table == LaneTable::Cosine;
    const double* r = pearson || angle ? first.rowsFor(learn, rowLen, n).sums.data() : nullptr;
    // What the one-row code computes of each test row once (laneTableValues
    // takes them lane by lane): the mean, the sum of squared deviations and
    // its root (Pearson, whose columns hold the deviations), the root of the
    // squared length (the angle).
    double testMean[kKeyLanes] = {}, testSums[2 * kKeyLanes] = {};
    for (long b = 0; b < kKeyLanes; ++b) {
        if (pearson) {
            testMean[b] = zelk::metrics::meanOf(rows[b], dim, -1);
            testSums[b] = zelk::metrics::squaresAbout(rows[b], dim, -1, testMean[b]);
            testSums[kKeyLanes + b] = std::sqrt(testSums[b]);
        }
        if (angle) testSums[b] = std::sqrt(zelk::metrics::squares(rows[b], dim));
    }
    std::vector<double>& columns = first.laneColumns_;
    columns.resize(static_cast<std::size_t>(dim * kKeyLanes));
    for (long j = 0; j < dim; ++j)
        for (long b = 0; b < kKeyLanes; ++b)
            columns[j * kKeyLanes + b] = pearson ? rows[b][j] - testMean[b] : rows[b][j];
    bool live[kKeyLanes] = {true, true, true, true};
    long lives = kKeyLanes;
    constexpr long kChunk = 64;
    double values[kChunk * kKeyLanes];
    for (long i = 0; i < n && lives > 0; i += kChunk) {
        const long m = std::min(kChunk, n - i);
        laneTableValues(table, learn + i * rowLen, rowLen, m, columns.data(), dim,
                        r == nullptr ? nullptr : r + 2 * i, testSums, values);
        for (long b = 0; b < kKeyLanes; ++b) {
            if (!live[b]) continue;
            Ranker& ranker = *rankers[b];
            RankOutcome stop = RankOutcome::Ranked;
            for (long k = 0; k < m && stop == RankOutcome::Ranked; ++k) {
                const long row = i + k;
                const double v = values[k * kKeyLanes + b];
                if (angle) {
                    // As angleKeys, from the cosine.
                    const double key = 1.0 - v;
                    if (!(v >= -1.0 && v <= 1.0))
                        stop = RankOutcome::Plain;
                    else if (key < ranker.lowestKey_)
                        stop = ranker.exactDistance(learn, rowLen, row, rows[b]) < 1e-10
                                   ? RankOutcome::TooClose
                                   : RankOutcome::Plain;
                    else
                        ranker.addItem(row, key);
                } else if (v >= 1e-10) {
                    // As exactKeys, from the distance.
                    ranker.addItem(row, v);
                } else {
                    stop = v >= 0.0 ? RankOutcome::TooClose : RankOutcome::Plain;
                }
            }
            if (stop != RankOutcome::Ranked) {
                outcomes[b] = stop;
                live[b] = false;
                --lives;
            }
        }
    }
}

// Makes the ranker ready for the keys of a test row: Ranked, or Plain where
// the shortcut cannot take the row.
RankOutcome Ranker::begin(long n) {
    order_ = nullptr;
    if (mode_ == Mode::Off || !shortcutOn.load(std::memory_order_relaxed))
        return RankOutcome::Plain;
    // Every index must fit the low half of an item.
    if (n > 0xffffffffL) return RankOutcome::Plain;
    reserve(n);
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
    prefixSeparates_ = mode_ == Mode::Lp && indexBits_ >= 2 && gap <= 1048576.0;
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
    tooCloseAt_ = n;
    return RankOutcome::Ranked;
}

void Ranker::keepOrder() {
    if (order_ == nullptr || order_ == items_.data()) return;
    std::copy(order_, order_ + ordered_, items_.begin());
    order_ = items_.data();
}

void Ranker::finish(const double* learn, long rowLen, long n, const double* row,
                             SettledPlaces* places) {
    order_ = items_.data();
    ordered_ = n > 0 ? n : 0;
    keyLearn_ = learn;
    keyRowLen_ = rowLen;
    keyRow_ = row;
    if (n <= 0) return;
    sortAndChain(learn, rowLen, n, row, places);
}

// The Lp key of the learning row x: the key terms, even and odd inputs apart.
template <class KeyTerm>
inline double Ranker::lpKey(const double* x, const double* row, KeyTerm term) const {
    const long dim = dimension_;
    double s0 = 0.0, s1 = 0.0;
    long j = 0;
    for (; j + 1 < dim; j += 2) {
        s0 += term(std::fabs(x[j] - row[j]));
        s1 += term(std::fabs(x[j + 1] - row[j + 1]));
    }
    if (j < dim) s0 += term(std::fabs(x[j] - row[j]));
    return s0 + s1;
}

// The Lp keys of every row for a block of test rows, each learning row read
// once for all of them, and the rows outside the proof's range: a test row
// that meets one is decided there (outcomes) and leaves the block.
template <class KeyTerm>
void Ranker::lpKeys(Ranker* const* rankers, const double* const* rows,
                             long count, const double* learn, long rowLen, long n,
                             RankOutcome* outcomes, KeyTerm term) {
    // The block's rows still being keyed.
    long live[kMaxBlockRows];
    long lives = 0;
    for (long b = 0; b < count; ++b)
        if (outcomes[b] == RankOutcome::Ranked) live[lives++] = b;
    // Takes the key s of learning row i for the block's row live[l]: its
    // item, or the row's outcome where the key lies outside the proof's
    // range (huge, infinite or not-a-number differences, or a row close to
    // the test row), which takes the row out of the block.
    const auto take = [&](long i, long& l, double s) {
        Ranker& r = *rankers[live[l]];
        if (s >= r.lowestKey_ && s <= r.highestKey_) {
            r.addItem(i, s);
            return;
        }
        RankOutcome& outcome = outcomes[live[l]];
        outcome = RankOutcome::Plain;
        if (s < r.lowestKey_) {
            r.tooCloseAt_ = i;
            // Close, but not close enough: rare, left to the plain path.
            if (r.exactDistance(learn, rowLen, i, rows[live[l]]) < 1e-10)
                outcome = RankOutcome::TooClose;
        }
        live[l--] = live[--lives];
    };
    long i = 0;
    constexpr bool laned = LaneTermOf<KeyTerm>::kLaned;
    if (laned && count == kKeyLanes && lives == kKeyLanes) {
        // Four rows side by side (lane_kernels.h), a chunk of learning rows at a
        // time, for as long as all four stay in the block.
        Ranker& first = *rankers[0];
        const long dim = first.dimension_;
        std::vector<double>& columns = first.laneColumns_;
        columns.resize(static_cast<std::size_t>(dim * kKeyLanes));
        for (long j = 0; j < dim; ++j)
            for (long b = 0; b < kKeyLanes; ++b) columns[j * kKeyLanes + b] = rows[b][j];
        constexpr long kChunk = 64;
        double keys[kChunk * kKeyLanes];
        while (i < n && lives == kKeyLanes) {
            const long m = std::min(kChunk, n - i);
            laneKeys(LaneTermOf<KeyTerm>::kTerm, learn + i * rowLen, rowLen, m, columns.data(),
                     dim, keys);
            // Row by row of the block: each ranker's items in one loop.
            for (long l = 0; l < lives; ++l) {
                const long b = live[l];
                const long added = rankers[b]->addKeys(i, keys + b, kKeyLanes, m);
                if (added < m) take(i + added, l, keys[added * kKeyLanes + b]);
            }
            i += m;
        }
    }
    for (; i < n && lives > 0; ++i) {
        const double* x = learn + i * rowLen;
        for (long l = 0; l < lives; ++l) take(i, l, rankers[live[l]]->lpKey(x, rows[live[l]], term));
    }
}

double Ranker::lpKeyAgain(long index) const {
    const double* x = keyLearn_ + index * keyRowLen_;
    switch (term_) {
    case Term::Abs: return lpKey(x, keyRow_, AbsTerm{});
    case Term::Square: return lpKey(x, keyRow_, SquareTerm{});
    case Term::Cube: return lpKey(x, keyRow_, CubeTerm{});
    case Term::Root: return lpKey(x, keyRow_, RootTerm{});
    case Term::Product: return lpKey(x, keyRow_, ProductTerm{powerSteps_, halfPower_});
    case Term::Power: break;
    }
    return lpKey(x, keyRow_, PowerTerm{exponent_});
}

// The rows from the one that gave TooClose on whose distance the keys cannot
// tell: a key in [kLow, kHigh] gives D > 1e-10 (point 7 of the proof), so
// only the rows with a key outside that range (below it, above it or not a
// number) may lie closer. Every row before tooCloseAt_ had its key in the
// range (lpKeys measures the first row outside it and returns).
template <class KeyTerm>
void Ranker::lpCandidates(const double* learn, long rowLen, long n, const double* row,
                                   KeyTerm term, std::vector<long>& rows) const {
    rows.clear();
    for (long i = tooCloseAt_; i < n; ++i) {
        const double s = lpKey(learn + i * rowLen, row, term);
        if (!(s >= lowestKey_ && s <= highestKey_)) rows.push_back(i);
    }
}

bool Ranker::coincidingCandidates(const double* learn, long rowLen, long n,
                                           const double* row, std::vector<long>& rows) const {
    if (mode_ != Mode::Lp || tooCloseAt_ >= n) return false;
    switch (term_) {
    case Term::Abs: lpCandidates(learn, rowLen, n, row, AbsTerm{}, rows); break;
    case Term::Square: lpCandidates(learn, rowLen, n, row, SquareTerm{}, rows); break;
    case Term::Cube: lpCandidates(learn, rowLen, n, row, CubeTerm{}, rows); break;
    case Term::Root: lpCandidates(learn, rowLen, n, row, RootTerm{}, rows); break;
    case Term::Product:
        lpCandidates(learn, rowLen, n, row, ProductTerm{powerSteps_, halfPower_}, rows);
        break;
    case Term::Power: lpCandidates(learn, rowLen, n, row, PowerTerm{exponent_}, rows); break;
    }
    return true;
}

// The exact distances as keys: `measure(i)` gives row i's.
template <class Measure>
RankOutcome Ranker::exactKeys(long n, Measure measure) {
    for (long i = 0; i < n; ++i) {
        const double d = measure(i);
        if (d >= 1e-10) {
            addItem(i, d);
            continue;
        }
        // Below 1e-10 and not negative: the plain path's early exit, as every
        // earlier row had a distance of at least 1e-10.
        if (d >= 0.0) return RankOutcome::TooClose;
        return RankOutcome::Plain; // negative (a failure) or not a number
    }
    return RankOutcome::Ranked;
}

// The angle metric's keys 1 - cosine, and the rows outside the proof.
RankOutcome Ranker::angleKeys(const double* learn, long rowLen, long n,
                                         const double* row) {
    const long dim = dimension_;
    const double* r = rowsFor(learn, rowLen, n).sums.data();
    const double rootYY = std::sqrt(zelk::metrics::squares(row, dim));
    for (long i = 0; i < n; ++i) {
        const double xy = zelk::metrics::products(learn + i * rowLen, row, dim);
        const double c = zelk::metrics::cosineOf(xy, r[2 * i], rootYY);
        if (!(c >= -1.0 && c <= 1.0)) return RankOutcome::Plain;
        const double key = 1.0 - c;
        if (key < lowestKey_) {
            if (exactDistance(learn, rowLen, i, row) < 1e-10) return RankOutcome::TooClose;
            return RankOutcome::Plain;
        }
        addItem(i, key);
    }
    return RankOutcome::Ranked;
}

// The block of a learning row's class: the first for the pooled
// Mahalanobis metric and for a row without a class.
namespace {
long blockOf(const long* classOf, long i) {
    if (classOf == nullptr) return 0;
    return classOf[i] > 0 ? classOf[i] : 0;
}

// z v for a factor block z (n x n, rows of z) into out, and the sum of
// |z_kj v_j| over the block.
double transform(const double* z, const double* v, long n, double* out) {
    double bound = 0.0;
    for (long k = 0; k < n; ++k) {
        const double* zk = z + k * n;
        double s = 0.0;
        for (long j = 0; j < n; ++j) {
            s += zk[j] * v[j];
            bound += std::fabs(zk[j] * v[j]);
        }
        out[k] = s;
    }
    return bound;
}
} // namespace

// What the ranker reads per learning row (see LearningRows), into `out`.
void Ranker::prepareInto(LearningRows& out, const double* learn, long rowLen,
                                  long n) const {
    const long dim = dimension_;
    const auto rows = static_cast<std::size_t>(n > 0 ? n : 0);
    out.sums.clear();
    out.transformed.clear();
    out.bounds.clear();
    out.blocks = 1;
    if (mode_ == Mode::Form) {
        // Every learning row transformed by its block.
        const long* classOf = perClass_ ? classOf_ : nullptr;
        for (long i = 0; i < n; ++i) out.blocks = std::max(out.blocks, blockOf(classOf, i) + 1);
        out.transformed.assign(rows * static_cast<std::size_t>(dim), 0.0);
        out.bounds.assign(rows, 0.0);
        for (long i = 0; i < n; ++i) {
            const double* z = factors_ + blockOf(classOf, i) * dim * dim;
            out.bounds[static_cast<std::size_t>(i)] =
                transform(z, learn + i * rowLen, dim, out.transformed.data() + i * dim);
        }
    } else if (mode_ == Mode::Angle ||
               (mode_ == Mode::Exact &&
                (table_ == TableMetric::Orloci || table_ == TableMetric::Weierstrass ||
                 table_ == TableMetric::Pearson))) {
        // The metrics built from vector sums, by the metric functions' own
        // pieces.
        out.sums.assign(2 * rows, 0.0);
        for (long i = 0; i < n; ++i) {
            const double* x = learn + i * rowLen;
            double* r = out.sums.data() + 2 * i;
            if (table_ == TableMetric::Pearson) {
                r[0] = zelk::metrics::meanOf(x, dim, -1);
                r[1] = zelk::metrics::squaresAbout(x, dim, -1, r[0]);
            } else if (table_ == TableMetric::Weierstrass) {
                r[0] = std::sqrt(zelk::metrics::squares(x, dim) + 1.0);
            } else {
                r[0] = std::sqrt(zelk::metrics::squares(x, dim));
            }
        }
    }
    out.learn_ = learn;
    out.rows_ = n;
    out.rowLen_ = rowLen;
}

LearningRows Ranker::prepare(const double* learn, long rowLen, long n) const {
    LearningRows rows;
    prepareInto(rows, learn, rowLen, n);
    return rows;
}

// The per-learning-row values for this learning set: the shared ones where
// they were made for it, else the ranker's own, made on first use.
const LearningRows& Ranker::rowsFor(const double* learn, long rowLen, long n) {
    if (shared_ != nullptr && shared_->fits(learn, rowLen, n)) return *shared_;
    if (!own_.fits(learn, rowLen, n)) prepareInto(own_, learn, rowLen, n);
    return own_;
}

// The Mahalanobis keys: the lower ends of the rows' intervals, the upper
// ends in uppers_; rows near the early exit measured exactly.
RankOutcome Ranker::formKeys(const double* learn, long rowLen, long n,
                                        const double* row) {
    const long dim = dimension_;
    const LearningRows& prepared = rowsFor(learn, rowLen, n);
    const long blocks = prepared.blocks;
    const auto testSize = static_cast<std::size_t>(blocks * dim);
    if (transformedTest_.size() != testSize) transformedTest_.assign(testSize, 0.0);
    if (testBounds_.size() != static_cast<std::size_t>(blocks))
        testBounds_.assign(static_cast<std::size_t>(blocks), 0.0);
    for (long b = 0; b < blocks; ++b)
        testBounds_[static_cast<std::size_t>(b)] =
            transform(factors_ + b * dim * dim, row, dim, transformedTest_.data() + b * dim);
    const long* classOf = perClass_ ? classOf_ : nullptr;
    const double nd = static_cast<double>(dim > 0 ? dim : 1);
    // The bounds of the proof, with room for their own roundings.
    const double relative = 4.0 * (roundingBound(nd + 1.0) + 2.0 * kUnit);
    const double absolute = 1.1 * (2.01 * roundingBound(nd) + 3.02 * kUnit);
    const double slack = 1e-290;
    for (long i = 0; i < n; ++i) {
        const long b = blockOf(classOf, i);
        const double* w = prepared.transformed.data() + i * dim;
        const double* t = transformedTest_.data() + b * dim;
        double q = 0.0;
        for (long k = 0; k < dim; ++k) {
            const double v = w[k] - t[k];
            q += v * v;
        }
        const double key = std::sqrt(q);
        const double alpha = prepared.bounds[static_cast<std::size_t>(i)] +
                             testBounds_[static_cast<std::size_t>(b)];
        // Infinite or not-a-number entries, or sums near overflow: outside
        // the proof.
        if (!(alpha <= 1e100 && key <= 1e100)) return RankOutcome::Plain;
        const double spread = absolute * alpha * (1.0 + relative) + slack;
        double lower = key * (1.0 - relative) - spread;
        double upper = key * (1.0 + relative) + spread;
        if (!(lower >= 1e-9)) {
            // Possibly near the early exit: measured exactly. A Mahalanobis
            // distance is never negative.
            const double d = exactDistance(learn, rowLen, i, row);
            if (d < 1e-10) return RankOutcome::TooClose;
            if (!(d >= 1e-10)) return RankOutcome::Plain; // not a number
            lower = upper = d;
        }
        uppers_[static_cast<std::size_t>(i)] = upper;
        addItem(i, lower);
    }
    return RankOutcome::Ranked;
}

// Puts every run of equal prefixes in the order of the lower ends, and
// orders by the exact distances every chain of rows, in that order, whose
// lower end does not lie above the greatest upper end of the chain before
// it: once a lower end lies above, every later row lies above every earlier
// one.
void Ranker::resolveIntervals(const double* learn, long rowLen, const double* row,
                                       std::uint64_t* sorted, long n) {
    long start = 0;
    long ordered = 0;
    double reach = 0.0; // the greatest upper end of the chain so far
    for (long k = 0; k < n; ++k) {
        if (k >= ordered) {
            const bool run = k + 1 < n && ((sorted[k + 1] ^ sorted[k]) & sortedMask_) == 0;
            ordered = run ? orderEqualPrefixes(sorted, k, n) : k + 1;
        }
        const double upper = uppers_[static_cast<std::size_t>(indexOf(sorted[k]))];
        if (k > 0 && !(sumAt(sorted[k]) > reach)) {
            reach = std::max(reach, upper);
            continue;
        }
        if (k - start > 1) resolveChain(learn, rowLen, row, sorted + start, k - start);
        start = k;
        reach = upper;
    }
    if (n - start > 1) resolveChain(learn, rowLen, row, sorted + start, n - start);
}

RankOutcome Ranker::tableKeys(const double* learn, long rowLen, long n,
                                         const double* row) {
    const long dim = dimension_;
    auto rowAt = [=](long i) { return learn + i * rowLen; };
    switch (table_) {
    case TableMetric::Orloci: // Orloci and Weierstrass: the test row's sums once
    case TableMetric::Weierstrass: {
        const double* r = rowsFor(learn, rowLen, n).sums.data();
        const double yy = zelk::metrics::squares(row, dim);
        if (table_ == TableMetric::Weierstrass) {
            const double b = std::sqrt(1.0 + yy);
            return exactKeys(n, [=](long i) {
                const double xy = zelk::metrics::products(rowAt(i), row, dim);
                return arccosh(std::fabs(b * r[2 * i] - xy));
            });
        }
        const double rootYY = std::sqrt(yy);
        return exactKeys(n, [=](long i) {
            const double xy = zelk::metrics::products(rowAt(i), row, dim);
            return std::sqrt((1.0 - zelk::metrics::cosineOf(xy, r[2 * i], rootYY)) * 2.0);
        });
    }
    case TableMetric::Pearson: {
        const double* r = rowsFor(learn, rowLen, n).sums.data();
        const double yMean = zelk::metrics::meanOf(row, dim, -1);
        const double jm2 = zelk::metrics::squaresAbout(row, dim, -1, yMean);
        return exactKeys(n, [=](long i) {
            const double cit = zelk::metrics::productsAbout(rowAt(i), r[2 * i], row, yMean, dim, -1);
            return 1.0 - zelk::metrics::guardedCorrelationOf(cit, r[2 * i + 1], jm2);
        });
    }
    default: {
        const zelk::metrics::RowMetric metric = zelk::metrics::selectedRowMetric(metric_);
        return exactKeys(n, [=](long i) { return metric(rowAt(i), row, dim); });
    }
    }
}

// Sorts the items, puts every run of equal prefixes in the order of the
// whole keys and, for the Lp codes, resolves the chains. Large sets are
// sorted bucket by bucket (support/bucket_sort.h), and each bucket's runs and
// chains are settled as soon as it is sorted, while it is in cache: a run of
// equal prefixes never leaves its bucket, and a chain reaching into the next
// bucket is resolved once that bucket has been sorted.
void Ranker::sortAndChain(const double* learn, long rowLen, long n, const double* row,
                                   SettledPlaces* places) {
    const bool chains = mode_ != Mode::Exact;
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
        // The pass's state and what it reads of the ranker, in locals (the
        // calls below could change the members as far as the compiler can
        // tell).
        long begun = start;
        long settled = ordered;
        const std::uint64_t sortedMask = sortedMask_;
        const bool separates = prefixSeparates_;
        const int shift = indexBits_;
        const std::uint64_t gap = separatingGap_;
        const bool fast = separates && chains;
        // The angle's chains: an absolute gap, told from the prefixes too.
        const bool absolute = mode_ == Mode::Angle;
        const std::uint64_t indexMask = indexMask_;
        const double chainGap = chainGap_;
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
                                                           chainGap);
            if (!apart && chained(sorted[k - 1], sorted[k])) continue;
            if (k - begun > 1) resolveChain(learn, rowLen, row, sorted + begun, k - begun);
            begun = k;
        }
        start = begun;
        ordered = settled;
    };
    const bool form = mode_ == Mode::Form;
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
        resolveIntervals(learn, rowLen, row, sorted, n);
    } else if (chains && n - start > 1) {
        resolveChain(learn, rowLen, row, sorted + start, n - start);
    }
    tell(n);
}

// Orders the items by their bits from the window's lowest up, equal ones by
// index (the radix sort is stable and the items come in index order), and
// sets sortedMask_ to those bits; returns the array that holds the result,
// items_ or the spare array.
std::uint64_t* Ranker::sortItems(long n) {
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
void Ranker::placeWindow() {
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
// first, and by the key read from sums_ only for equal prefixes. Runs are
// rare and short unless keys are nearly or exactly equal.
long Ranker::orderEqualPrefixes(std::uint64_t* sorted, long from, long n) {
    long end = from + 1;
    while (end < n && ((sorted[end] ^ sorted[from]) & sortedMask_) == 0) ++end;
    const long length = end - from;
    const std::uint64_t prefixMask = ~indexMask_;
    const auto less = [this, prefixMask](std::uint64_t a, std::uint64_t b) {
        if ((a ^ b) & prefixMask) return a < b;
        const double sa = sumAt(a), sb = sumAt(b);
        return sa < sb || (sa == sb && a < b); // equal prefixes: a < b compares the indices
    };
    if (length > 32) {
        std::sort(sorted + from, sorted + end, less);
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

// Whether two neighbours of the key order belong to one chain: the later key
// is not above the earlier one times the chain factor plus the chain gap (0
// for the Lp codes: the sum is then the product, exactly).
bool Ranker::chained(std::uint64_t before, std::uint64_t after) const {
    return !(sumAt(after) > sumAt(before) * chainFactor_ + chainGap_);
}

// Orders one chain by the exact distances, equal ones by learning-row index:
// the exchange sort's order of these rows, whose exact distances are all
// numbers.
void Ranker::resolveChain(const double* learn, long rowLen, const double* row,
                                   std::uint64_t* chain, long n) {
    // Chains are short but for rows with many equal distances: the part of
    // the reserved room in use grows with the longest one met.
    if (chain_.size() < static_cast<std::size_t>(n)) chain_.resize(static_cast<std::size_t>(n));
    Exact* items = chain_.data();
    for (long m = 0; m < n; ++m)
        items[m] = Exact{exactDistance(learn, rowLen, indexOf(chain[m]), row), chain[m]};
    std::sort(items, items + n, [this](const Exact& a, const Exact& b) {
        return a.d < b.d || (a.d == b.d && indexOf(a.item) < indexOf(b.item));
    });
    for (long m = 0; m < n; ++m) chain[m] = items[m].item;
}

} // namespace zelk::rank
