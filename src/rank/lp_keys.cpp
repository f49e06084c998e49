// The Lp surrogate keys (see ranker.h).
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
//    Any other p up to 64: the bounded power (bounded_power.h, its proof),
//    a^p (1 + d) + e, |d| <= delta(p) = 6e-11 + 1.5e-12 p, |e| <= 2^-1017,
//    or not a number (the row is then not ranked, see 4).
//    Any p above: exp(p log a), the plain path's own computation (see 2).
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
//    |e|, |e'| <= n 2^-1017 < 1e-290 (n u <= 1e-6 gives n < 1e10).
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
#include "rank/ranker.h"

#include "rank/exact_distance.h"
#include "rank/lane_kernels.h"
#include "rank/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace zelk::rank {

namespace {

// The exponents the proof covers.
constexpr double kLeastExponent = 0.1;
constexpr double kGreatestExponent = 1e6;
// The bound c of an exact term through exp and log.
constexpr double kPowerError = 3560.0 * kUnit;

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
// The bounded power (bounded_power.h): its keys are formed four inputs at a
// time (boundedRowKey), never one term alone.
struct BoundedTerm {
    const BoundedPower* power;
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
template <>
struct LaneTermOf<RootTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Root;
};
template <>
struct LaneTermOf<ProductTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Product;
};
template <>
struct LaneTermOf<BoundedTerm> {
    static constexpr bool kLaned = true;
    static constexpr LaneTerm kTerm = LaneTerm::Power;
};
// The coefficients of a bounded power term (none elsewhere).
template <class KeyTerm>
const BoundedPower* powerOf(const KeyTerm&) { return nullptr; }
inline const BoundedPower* powerOf(const BoundedTerm& t) { return t.power; }
// The multiplications and the root of a product term (none elsewhere).
template <class KeyTerm>
int stepsOf(const KeyTerm&) { return 0; }
inline int stepsOf(const ProductTerm& t) { return t.steps; }
template <class KeyTerm>
bool halfOf(const KeyTerm&) { return false; }
inline bool halfOf(const ProductTerm& t) { return t.half; }
// exp(p log a): the plain path's own term where its guard does not trigger.
struct PowerTerm {
    double p;
    double operator()(double a) const { return std::exp(p * std::log(a)); }
};


// Calls f with the key term the Lp term `lp` names (keyOf, the hot one,
// writes the same switch out).
template <class LpTerm, class F>
decltype(auto) withTerm(const LpTerm& lp, F f) {
    using T = decltype(lp.term);
    switch (lp.term) {
    case T::Abs: return f(AbsTerm{});
    case T::Square: return f(SquareTerm{});
    case T::Cube: return f(CubeTerm{});
    case T::Root: return f(RootTerm{});
    case T::Product: return f(ProductTerm{lp.powerSteps, lp.halfPower});
    case T::Bounded: return f(BoundedTerm{&lp.bounded});
    case T::Power: break;
    }
    return f(PowerTerm{lp.exponent});
}

} // namespace

// Takes the Lp exponent p where the proof covers it: the key term, the
// chain factor F of point 6 and the range [kLow, kHigh] of point 4.
bool Ranker::setUpLp(double p) {
    if (!(p >= kLeastExponent && p <= kGreatestExponent)) return false;
    family_ = Family::Lp;
    applies_ = true;
    lp_.exponent = p;
    // The key term and the number of its roundings.
    double roundings = 0.0;
    double keyError = 0.0;
    const double twice = 2.0 * p;
    if (p == 1.0) {
        lp_.term = Term::Abs;
    } else if (p == 2.0) {
        lp_.term = Term::Square;
        roundings = 1.0;
    } else if (p == 3.0) {
        lp_.term = Term::Cube;
        roundings = 2.0;
    } else if (p == 0.5) {
        lp_.term = Term::Root;
        roundings = 1.0;
    } else if (twice == std::floor(twice) && p <= 8.5) {
        lp_.term = Term::Product;
        const int k = static_cast<int>(std::floor(p));
        lp_.halfPower = twice != 2.0 * k;
        lp_.powerSteps = lp_.halfPower ? k : k - 1;
        roundings = static_cast<double>(lp_.powerSteps + (lp_.halfPower ? 1 : 0));
    } else if (p <= kBoundedGreatest) {
        lp_.term = Term::Bounded;
        lp_.bounded = boundedPowerOf(p);
        keyError = boundedPowerError(p);
    } else {
        lp_.term = Term::Power;
        keyError = kPowerError;
    }
    if (roundings > 0.0) keyError = roundingBound(roundings);
    const double n = static_cast<double>(dimension_ > 0 ? dimension_ : 1);
    const double exactError = (p == 1.0) ? 0.0 : kPowerError;
    const double g = 1.01 * (exactError + keyError + 2.0 * roundingBound(n)) + 1e-39;
    const double rootError = (p == 1.0) ? 0.0 : (4100.0 / p + 5.0) * kUnit;
    // The keys are not kept: the rare comparisons the prefixes cannot
    // decide compute them again (keyOf).
    ordering_.chainBy(ChainRule::Factor, 1.0 + 3.0 * (g + p * rootError), 0.0, false);
    lowestKey_ = std::max(std::exp(-20.8 * p), 1e-250);
    highestKey_ = std::min(1e200, std::exp(460.0 * p));
    return true;
}

// The Lp key of the learning row x: the key terms, even and odd inputs apart.
template <class KeyTerm>
inline double Ranker::surrogateKey(const double* x, const double* row, KeyTerm term) const {
    const long dim = dimension_;
    if constexpr (std::is_same_v<KeyTerm, BoundedTerm>) {
        return boundedRowKey(x, row, dim, *term.power);
    } else {
        double s0 = 0.0, s1 = 0.0;
        long j = 0;
        for (; j + 1 < dim; j += 2) {
            s0 += term(std::fabs(x[j] - row[j]));
            s1 += term(std::fabs(x[j + 1] - row[j + 1]));
        }
        if (j < dim) s0 += term(std::fabs(x[j] - row[j]));
        return s0 + s1;
    }
}

// The Lp keys of a block of test rows under the block's term (see surrogateKeys).
void Ranker::surrogateBlockKeys(Ranker* const* rankers, const double* const* rows, long count,
                                const double* learn, long rowLen, long n,
                                RankOutcome* outcomes) {
    // The learning rows read once for the whole block.
    withTerm(rankers[0]->lp_, [&](auto term) {
        surrogateKeys(rankers, rows, count, learn, rowLen, n, outcomes, term);
    });
}

// The Lp keys of every row for a block of test rows, each learning row read
// once for all of them, and the rows outside the proof's range: a test row
// that meets one is decided there (outcomes) and leaves the block.
template <class KeyTerm>
void Ranker::surrogateKeys(Ranker* const* rankers, const double* const* rows,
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
            r.ordering_.addItem(i, s);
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
                     dim, keys, stepsOf(term), halfOf(term), powerOf(term));
            // Row by row of the block: each ranker's items in one loop.
            for (long l = 0; l < lives; ++l) {
                const long b = live[l];
                Ranker& r = *rankers[b];
                const long added = r.ordering_.addKeys(i, keys + b, kKeyLanes, m, r.lowestKey_,
                                                       r.highestKey_);
                if (added < m) take(i + added, l, keys[added * kKeyLanes + b]);
            }
            i += m;
        }
    }
    for (; i < n && lives > 0; ++i) {
        const double* x = learn + i * rowLen;
        for (long l = 0; l < lives; ++l) take(i, l, rankers[live[l]]->surrogateKey(x, rows[live[l]], term));
    }
}

// The whole key of a learning row, computed again for the ordering, which
// keeps no Lp keys (OrderKeys).
double Ranker::keyOf(long index) const {
    if (productKeyed_) return productKeyOf(index);
    const double* x = keyLearn_ + index * keyRowLen_;
    // Called for every comparison the prefixes cannot decide: the switch
    // written out here costs 0.6% fewer instructions than withTerm's on a
    // run over 140,000 rows (tests/rank/golden/count.sh).
    switch (lp_.term) {
    case Term::Abs: return surrogateKey(x, keyRow_, AbsTerm{});
    case Term::Square: return surrogateKey(x, keyRow_, SquareTerm{});
    case Term::Cube: return surrogateKey(x, keyRow_, CubeTerm{});
    case Term::Root: return surrogateKey(x, keyRow_, RootTerm{});
    case Term::Product:
        return surrogateKey(x, keyRow_, ProductTerm{lp_.powerSteps, lp_.halfPower});
    case Term::Bounded: return surrogateKey(x, keyRow_, BoundedTerm{&lp_.bounded});
    case Term::Power: break;
    }
    return surrogateKey(x, keyRow_, PowerTerm{lp_.exponent});
}

// The rows from the one that gave TooClose on whose distance the keys cannot
// tell: a key in [kLow, kHigh] gives D > 1e-10 (point 7 of the proof), so
// only the rows with a key outside that range (below it, above it or not a
// number) may lie closer. Every row before tooCloseAt_ had its key in the
// range (surrogateKeys measures the first row outside it and returns).
template <class KeyTerm>
void Ranker::lpCandidates(const double* learn, long rowLen, long n, const double* row,
                          KeyTerm term, std::vector<long>& rows) const {
    rows.clear();
    for (long i = tooCloseAt_; i < n; ++i) {
        const double s = surrogateKey(learn + i * rowLen, row, term);
        if (!(s >= lowestKey_ && s <= highestKey_)) rows.push_back(i);
    }
}

bool Ranker::coincidingCandidates(const double* learn, long rowLen, long n,
                                  const double* row, std::vector<long>& rows) const {
    if (is(Family::Exact)) return exactCandidates(learn, rowLen, n, row, rows);
    if (!is(Family::Lp) || tooCloseAt_ >= n) return false;
    withTerm(lp_, [&](auto term) { lpCandidates(learn, rowLen, n, row, term, rows); });
    return true;
}

} // namespace zelk::rank
