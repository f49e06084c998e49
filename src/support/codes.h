// The two integer readings of a stored double: the metric code and the class
// index, each written once here for every reader.
#ifndef ZELK_SUPPORT_CODES_H
#define ZELK_SUPPORT_CODES_H

#include <cmath>

namespace zelk::support {

// The integer code of a metric value: trunc(value - 0.001), kept in double so
// that a not-a-number or huge value never meets an integer conversion. (A
// value above 0 is an Lp exponent; its code is not read.)
inline double metricCode(double metric) { return std::trunc(metric - 0.001); }

// The class index of a stored class value: trunc(value + 0.001), or -1 when
// that lies outside 0 .. classes-1 (or is not a number).
inline long classIndex(double classValue, long classes) {
    const double c = std::trunc(classValue + 0.001);
    return (c >= 0.0 && c < static_cast<double>(classes)) ? static_cast<long>(c) : -1;
}

} // namespace zelk::support

#endif // ZELK_SUPPORT_CODES_H
