// The plain path of one test row, for the ranking layer's tests and fuzz
// target to compare a ranker with.
#ifndef ZELK_TEST_PLAIN_RANK_H
#define ZELK_TEST_PLAIN_RANK_H

#include "exchange_sort.h"
#include "zelkFu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace zelktest {

// The plain path of one test row: every distance in learning-row order up to
// the first one below 1e-10 (the early exit) or below 0 (a failure), then the
// exchange sort.
struct PlainRank {
    bool tooClose = false;
    bool failed = false;
    bool notANumber = false; // some distance is not a number
    double closest = std::numeric_limits<double>::infinity(); // the least distance measured
    std::vector<long> order;
};

inline PlainRank plainRank(const std::vector<double>& learn, long dim, long n, const double* row,
                           double metric, const double* factors = nullptr,
                           const long* classOf = nullptr) {
    PlainRank r;
    std::vector<TDist> d(static_cast<std::size_t>(n), TDist{1e33, 0, 0, 0.0});
    for (long i = 0; i < n; ++i) {
        d[i].I = i;
        const double v = distance(&learn[i * (dim + 1)], row, factors, dim, metric,
                                  classOf == nullptr ? 0 : classOf[i]);
        r.closest = std::min(r.closest, v);
        r.notANumber = r.notANumber || std::isnan(v);
        if (v < 0.0) {
            r.failed = true;
            return r;
        }
        if (v < 1e-10) {
            r.tooClose = true;
            return r;
        }
        d[i].D = v;
    }
    exchangeSort(d.data(), n);
    for (const TDist& t : d) r.order.push_back(t.I);
    return r;
}

} // namespace zelktest

#endif // ZELK_TEST_PLAIN_RANK_H
