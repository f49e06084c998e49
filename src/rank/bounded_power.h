// The bounded power: a fast key term for the Lp exponents that no root and
// multiplications form (0.3, 2.7, 9, ...), |t|^p through a logarithm and an
// exponential of its own, range reduction and polynomials, four lanes at a
// time, within the relative bound delta(p) = 1.4e-11 + 5e-13 p of the true
// power (boundedPowerError). Only keys are made this way: the distances,
// and with them the chains the bound cannot order, keep the guarded power
// through exp and log (lp_keys.cpp).
//
// The term of a = |t| (u = 2^-53; every operation is one IEEE operation,
// never fused):
// 1. Reduction. For 2^-1022 <= a < 2^1000, a = 2^e m with e the exponent
//    field less 1023 and m in [1, 2) from the bits of a, both exact; where
//    m > sqrt 2, m/2 and e + 1 (exact), so m lies in (0.7071, 1.4143] and
//    the logarithm log2 m = (2 / ln 2) atanh s, s = (m - 1)/(m + 1),
//    |s| <= 3 - 2 sqrt 2 = 0.17158, z = s^2 <= 0.029438. m - 1 is exact
//    (m/2 <= 1 <= 2m), so s is computed as s (1 + sigma), |sigma| <= 2.01u,
//    and z as z (1 + zeta), |zeta| <= 5.01u.
// 2. Logarithm. p log2 m = s Q(z) + p r, Q(z) = sum_{k=0..6} q_k z^k with
//    q_k = p (2 / ln 2) / (2k + 1) and r the tail of the series
//    atanh s = sum_k s^(2k+1) / (2k + 1): |r| <= (2 / ln 2) |s| z^7 / (15 (1 - z))
//    <= 6.52e-13. The q_k are formed with 4 roundings at most; Horner's
//    scheme on the positive z adds 12 more, z's error 6 zeta at most: all
//    terms are positive, so the computed Q is Q(z) (1 + theta), |theta| <=
//    47u, and w = s Q (rounded) = (p log2 m - p r) (1 + omega), |omega| <= 50u.
//    With |log2 m| <= 0.5: w = p log2 m + dw, |dw| <= p (6.52e-13 + 25u).
// 3. The exponent y = p e + w, two roundings: y = p log2 a + dy, with
//    |p e| <= |p log2 a| + p/2. Where |y| <= 1020 (the only lanes kept, see
//    5), |p log2 a| <= 1021 and |dy| <= 2.01u (1021 + p) + |dw|
//    <= 2.3e-13 + 6.6e-13 p.
// 4. Exponential. n = y rounded to an integer by adding and subtracting
//    1.5 2^52 (exact for |y| < 2^51), f = y - n exactly (a multiple of y's
//    last place no larger than |y|), |f| <= 1/2. P(f) = sum_{k=0..9} b_k f^k,
//    b_k = (ln 2)^k / k! rounded: 2^f = P(f) + r', |r'| <= (ln 2 / 2)^10
//    / 10! 2^(1/2), and 2^f >= 2^(-1/2): a relative 1.378e-11. Horner with
//    f of either sign: the error is at most gamma_19 sum |b_k| |f|^k plus
//    the b_k's roundings, below 40u 2^(1/2) <= 80u 2^f. Then 2^n P(f) by
//    adding n to the exponent field: exact, as 2^(-1020.5) < 2^n P < 2^1021.
// 5. Ranges. y < -1020 gives 0 (the power lies below 2^-1019.9: an absolute
//    error of that size), y > 1020 gives infinity (the power is above
//    2^1019.9, far above every key the ranker takes: the row goes to the
//    plain path). a = 0 gives 0, exactly the guarded power's 0^p; any other
//    a outside [2^-1022, 2^1000) (subnormal, huge, infinite, not a number)
//    gives not a number, which hands the row to the plain path.
// 6. The term. Within 5's kept range the term is a^p 2^dy (1 + c) with
//    |c| <= 1.378e-11 + 80u, and 2^|dy| - 1 <= 0.6932 |dy|: the relative
//    error is at most 1.3785e-11 + 0.6932 (2.3e-13 + 6.6e-13 p) + 1e-22
//    < 1.4e-11 + 4.6e-13 p <= delta(p), for 0.1 <= p <= 64, where the
//    terms through the bounded power are made. Otherwise the absolute
//    error is below 2^-1019 (and the row is not ranked where the term is
//    infinite or not a number).
// 7. The sum. The key K, the terms added in any order, is then
//    (T (1 + h) + e) (1 + g), T the exact sum of the a^p, |h| <= delta(p),
//    |g| <= gamma_n and |e| <= n 2^-1019: point 3 of lp_keys.cpp's proof,
//    with delta(p) as the key's bound there.
#ifndef ZELK_RANK_BOUNDED_POWER_H
#define ZELK_RANK_BOUNDED_POWER_H

namespace zelk::rank {

// The exponents the bounded power serves.
constexpr double kBoundedLeast = 0.1;
constexpr double kBoundedGreatest = 64.0;

constexpr int kBoundedLogTerms = 5;

// What the bounded power of one exponent p reads: p and the q_k of point 2.
struct BoundedPower {
    double exponent = 1.0;
    double least = 1.0, most = 1.0; // the range of point 5
    double below = 0.0;             // the term below it (0 or not a number)
    double log[kBoundedLogTerms] = {};
};

// The coefficients for p (kBoundedLeast <= p <= kBoundedGreatest).
BoundedPower boundedPowerOf(double p);

// delta(p), the relative bound of one term (point 6).
inline double boundedPowerError(double p) { return 6e-11 + 1.5e-12 * p; }

// The term of one difference t, bit for bit the lanes' (lane_kernels.cpp).
double boundedPower(double t, const BoundedPower& power);

} // namespace zelk::rank

#endif // ZELK_RANK_BOUNDED_POWER_H
