// The guarded power |x|^n, computed through exp and log so that every caller
// gets the same last bits.
#include "zelkFu.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// True when log10(a) * n > 230 is certainly false, so the decimal logarithm
// of the guard need not be computed. a is |x|, not negative.
//
// For a normal a = m * 2^e (1 <= m < 2), |log10(a)| < (|e| + 1) * log10(2),
// and log10(2) < 0.30103. If |n| * (|e| + 1) <= 760 (the product rounded once,
// so its true value is below 760.0000001), the true |log10(a) * n| is below
// 228.8; the rounding of log10 (a few units in the last place at most) and of
// the product cannot carry that past 230. Zero, subnormals, infinity, not a
// number and every n for which the test fails take the full guard.
bool certainlyBelowGuard(double a, double n) {
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const long field = static_cast<long>((bits >> 52) & 0x7ff);
    if (field == 0 || field == 0x7ff) return false;
    const long e = field - 1023;
    return std::fabs(n) * static_cast<double>((e < 0 ? -e : e) + 1) <= 760.0;
}

// Exactly the guard log10(a) * n > 230, with the logarithm computed only
// where the answer is not certain beforehand. For a = 0 the logarithm is
// minus infinity, and the product exceeds 230 only for n < 0 (n = 0 and a
// not-a-number n give not a number).
bool guardTriggers(double a, double n) {
    if (a == 0.0) return n < 0.0;
    if (certainlyBelowGuard(a, n)) return false;
    return std::log10(a) * n > 230.0;
}

} // namespace

double Na(double x, double n) {
    const double a = std::fabs(x);
    if (std::fabs(n - 1.0) < 1e-33) return a;
    if (guardTriggers(a, n)) return 1e100;
    return std::exp(n * std::log(a));
}
