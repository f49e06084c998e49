// The bounded power: a fast key term for the Lp exponents that no root and
// multiplications form (0.3, 2.7, 9, ...), |t|^p through a logarithm and an
// exponential of its own (range reduction and polynomials, four lanes at a
// time, lane_kernels.cpp), within the relative bound
// delta(p) = 6e-11 + 1.5e-12 p of the true power (boundedPowerError). Only
// keys are made this way: the distances, and with them the chains the bound
// cannot order, keep the guarded power through exp and log (lp_keys.cpp).
//
// The term of a = |t| (u = 2^-53). Every operation is one IEEE operation;
// each multiply-add of the polynomials and of y is rounded twice, or once
// where it is fused (the copy for cores with fused multiply-adds): every
// count below is of the roundings of the unfused form, an upper bound.
// 1. Range. Let least = max(2^-1022, 2^(-1018/p)) and most =
//    min(2^1000, 2^(1018/p)), both within a few units in the last place.
//    a = 0 gives 0 (the guarded power's 0^p); 0 < a < least gives 0 where
//    least > 2^-1022 (then a^p < 2^-1017.99: an absolute error of that
//    size), not a number otherwise (a subnormal a with p < 1); a > most or
//    not a number gives not a number. Not a number hands the row to the
//    plain path. The points below take least <= a <= most, where
//    |p log2 a| <= 1018.01.
// 2. Reduction. a = 2^e m with e and m from the bits of a, exactly: e the
//    exponent field less 1023, plus one where the mantissa is at least
//    that of sqrt 2 (rounded), so m lies in [0.7071, 1.4143). Then
//    log2 m = (2 / ln 2) s h(s^2), s = (m - 1)/(m + 1), h(z) = atanh(s)/s
//    = sum_k z^k/(2k + 1), |s| <= 3 - 2 sqrt 2 + 1e-15 = 0.171573 and
//    z = s^2 <= Z = 0.0294373. m - 1 is exact (m/2 <= 1 <= 2m), so s
//    carries a relative error sigma, |sigma| <= 2.01u, and z one of zeta,
//    |zeta| <= 5.01u.
// 3. Logarithm. H(z) = sum_{k=0..4} h_k z^k is the degree-14 Taylor
//    polynomial of h economized to degree 4 on [0, Z] (its Chebyshev terms
//    of degree 5 to 14 dropped), all h_k > 0: |h - H| <= 4.26e-12 on
//    [0, Z] (the dropped terms' coefficients, |T_k| <= 1 there, plus the
//    Taylor tail Z^15 / 31 / (1 - Z)). q_k = p (2 / ln 2) h_k takes two
//    roundings; Horner's scheme on z >= 0 with positive coefficients adds
//    8, z's error 4 zeta at most, so the computed Q is
//    p (2 / ln 2) H(z) (1 + theta), |theta| <= 31u, and w = s Q (rounded)
//    = p log2 m + dw with |dw| <= p (2 / ln 2) 0.171573 (4.26e-12 + 35u
//    1.0001) <= p 2.12e-12 (|h| <= 1.0001).
// 4. The exponent y = p e + w, two roundings: y = p log2 a + dy with
//    |p e| <= |p log2 a| + p/2, so |dy| <= 2.01u (1018.01 + p) + |dw|
//    <= 2.28e-13 + 2.13e-12 p; |y| <= 1018.02.
// 5. Exponential. n = y rounded to an integer by adding and subtracting
//    1.5 2^52 (exact for |y| < 2^51), f = y - n exactly (a multiple of y's
//    last place no larger than |y|), |f| <= 1/2. P(f) = sum_{k=0..7} b_k f^k
//    is the degree-16 Taylor polynomial of 2^f economized to degree 7 on
//    [-1/2, 1/2], b_k > 0 rounded: |2^f - P(f)| <= 4.13e-11 <= 5.84e-11 2^f.
//    Horner's scheme adds at most gamma_14 sum b_k |f|^k plus the b_k's
//    roundings, below 16u 2^(1/2) <= 32u 2^f. Then 2^n P(f) by adding n to
//    the exponent field of P (0x3fe or 0x3ff): exact and normal, n within
//    +-1018.
// 6. The term. Within 1's range the term is a^p 2^dy (1 + c) with
//    |c| <= 5.84e-11 + 32u, and 2^|dy| - 1 <= 0.6932 |dy|: the relative
//    error is at most 5.85e-11 + 0.6932 (2.28e-13 + 2.13e-12 p) + 1e-20
//    < 6e-11 + 1.5e-12 p = delta(p), for 0.1 <= p <= 64, where the terms
//    through the bounded power are made. Below the range the absolute error
//    is below 2^-1017.99; elsewhere the term is not a number.
// 7. The sum. The key K, the terms added in any order, is then
//    (T (1 + h') + e') (1 + g), T the exact sum of the a^p, |h'| <= delta(p),
//    |g| <= gamma_n and |e'| <= n 2^-1017.99 (or not a number): point 3 of
//    lp_keys.cpp's proof, with delta(p) as the key's bound there.
// The coefficients: mpmath at 300 bits, the Taylor polynomials converted to
// Chebyshev form on the interval, the higher terms dropped (their absolute
// sum is the bound), the rest converted back and rounded to doubles; the
// bounds above hold for the rounded coefficients (sampled at 2001 points:
// 5.61e-11 for the exponential).
#ifndef ZELK_RANK_BOUNDED_POWER_H
#define ZELK_RANK_BOUNDED_POWER_H

namespace zelk::rank {

// The exponents the bounded power serves.
constexpr double kBoundedLeast = 0.1;
constexpr double kBoundedGreatest = 64.0;

constexpr int kBoundedLogTerms = 5;

// What the bounded power of one exponent p reads: p, the q_k of point 3 and
// the range of point 1.
struct BoundedPower {
    double exponent = 1.0;
    double least = 1.0, most = 1.0; // the range of point 1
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
