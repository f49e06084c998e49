// Random variates from the standard library's generator, which the library
// never seeds: each routine consumes a fixed, documented number of draws.
#include "zelkFu.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// One uniform draw in [0, 1].
double uniform() { return static_cast<double>(std::rand()) / 2147483647.0; }

// 2007-01-30 15:14:34 UTC, where the generator's time-dependent walk starts.
constexpr long kRandomizeEpoch = 1170170074;

} // namespace

double NormDist01() {
    double s = 0.0;
    for (int k = 0; k < 12; ++k) s += uniform();
    return s - 6.0;
}

double Gam(long a) {
    double x = 1.0;
    for (long i = 1; i <= a; ++i) x = x * uniform();
    // A product this small has lost its meaning; one fresh draw stands in.
    if (x < 1e-30) return std::log(uniform());
    return std::log(x);
}

double BetaDist(long a, long b) {
    const double GamA = Gam(a);
    const double GamB = Gam(b);
    return GamA / (GamB + GamA);
}

void MyRandomize() {
    const long elapsed = static_cast<long>(std::time(nullptr)) - kRandomizeEpoch;
    for (long k = 0; k < elapsed; ++k) static_cast<void>(std::rand());
}
