// The guarded power |x|^n through exp and log (Na, power.cpp), for the
// layers that compute with it outside the metrics: the toolkit's fits and
// distributions take the very bits the metrics take.
#ifndef ZELK_METRICS_GUARDED_POWER_H
#define ZELK_METRICS_GUARDED_POWER_H

#include "zelkFu.h"

namespace zelk::metrics {

inline double guardedPower(double x, double n) { return ::Na(x, n); }

} // namespace zelk::metrics

#endif // ZELK_METRICS_GUARDED_POWER_H
