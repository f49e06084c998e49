// The guarded power |x|^n, computed through exp and log so that every caller
// gets the same last bits.
#include "zelkFu.h"

#include <cmath>

double Na(double x, double n) {
    const double a = std::fabs(x);
    if (std::fabs(n - 1.0) < 1e-33) return a;
    if (std::log10(a) * n > 230.0) return 1e100;
    return std::exp(n * std::log(a));
}
