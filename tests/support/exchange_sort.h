// The classifier's defining order of neighbour records, written out plainly
// for the tests to compare with: n passes of neighbour exchanges on a strictly
// greater first distance, moving D and I only.
#ifndef ZELK_TEST_EXCHANGE_SORT_H
#define ZELK_TEST_EXCHANGE_SORT_H

#include "zelkFu.h"

#include <utility>

namespace zelktest {

inline void exchangeSort(TDist* d, long n) {
    for (long pass = 0; pass < n; ++pass) {
        for (long m = 1; m < n; ++m) {
            if (d[m - 1].D > d[m].D) {
                std::swap(d[m - 1].D, d[m].D);
                std::swap(d[m - 1].I, d[m].I);
            }
        }
    }
}

} // namespace zelktest

#endif // ZELK_TEST_EXCHANGE_SORT_H
