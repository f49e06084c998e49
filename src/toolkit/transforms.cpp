// Bounded transforms selected by a pseudo-range, and three distribution
// functions.
#include "zelkFu.h"

#include "metrics/guarded_power.h"

#include <cmath>

using zelk::metrics::guardedPower;

namespace {

// The pair (MinZ, MaxZ) is either a target range or, through |MinZ| + |MaxZ|,
// one of the codes below; the tests run in this order.
enum class Mode { Identity, SquareRoot, CubeRoot, Bounded };

Mode transformMode(double MinZ, double MaxZ) {
    const double aa = std::fabs(MinZ) + std::fabs(MaxZ);
    if (aa > 1e20) return Mode::Identity;
    if (std::fabs(aa - 1111.0) < 1e-10) return Mode::Identity;
    if (std::fabs(aa - 2222.0) < 1e-10) return Mode::SquareRoot;
    if (std::fabs(aa - 3333.0) < 1e-10) return Mode::CubeRoot;
    return Mode::Bounded;
}

} // namespace

double Sigmoida(double x, double MinZ, double MaxZ) {
    switch (transformMode(MinZ, MaxZ)) {
    case Mode::Identity:
        return x;
    case Mode::SquareRoot:
        return sign(x) * std::sqrt(std::fabs(x));
    case Mode::CubeRoot:
        if (std::fabs(x) < 1e-10) return 0.0;
        return sign(x) * std::exp(std::log(std::fabs(x)) / 3.0);
    case Mode::Bounded:
        break;
    }
    // midpoint + half-range * tanh(x / (MaxZ - MinZ)), with the exponent
    // clamped so that exp never overflows.
    const double x1 = 2.0 * x / (MaxZ - MinZ);
    double exponent = -x1;
    if (x1 > 80.0) exponent = -80.0;
    else if (x1 < -80.0) exponent = 80.0;
    const double e = std::exp(exponent);
    const double sigm = (1.0 - e) / (1.0 + e);
    return sigm * (MaxZ - MinZ) * 0.5 + (MinZ + MaxZ) * 0.5;
}

double InvSigmo(double x, double MinZ, double MaxZ) {
    switch (transformMode(MinZ, MaxZ)) {
    case Mode::Identity:
        return x;
    case Mode::SquareRoot:
        return sign(x) * x * x;
    case Mode::CubeRoot:
        return x * x * x;
    case Mode::Bounded:
        break;
    }
    // half-range * artanh of the position scaled to [-1, 1], kept off the
    // poles. This is not the inverse of Sigmoida's bounded mode: it gives half
    // the original value back.
    double y = (x - (MinZ + MaxZ) * 0.5) * 2.0 / (MaxZ - MinZ);
    if (y > 0.999999) y = 0.999999;
    else if (y < -0.999999) y = -0.999999;
    return std::log((1.0 + y) / (1.0 - y)) * 0.5 * 0.5 * (MaxZ - MinZ);
}

double ParetoCDF(double x, double xm, double k) { return 1.0 - guardedPower(xm / x, k); }

double ParetoCDFsh2zero(double x, double xm, double k) { return ParetoCDF(x + 1.0, xm, k); }

double WeibullCDF(double x, double lambda, double k) {
    return 1.0 - std::exp(-guardedPower(x / lambda, k));
}
