// Ordering of the neighbour records: the exchange sort's permutation, built
// run by run with a stable radix sort (see neighbour_order.h).
#include "classifier/neighbour_order.h"

#include "support/radix_sort.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zelk::classifier {

namespace {

// Runs up to this length are ordered by insertion: cheaper than the radix
// passes' histograms there, and still linear per record in the worst case.
constexpr long kInsertionRunMax = 32;

// Maps a double that is not a number to an unsigned key of the same order:
// negative values have every bit flipped, the others only the sign bit.
// Minus zero is first made plus zero, since the exchange sort sees them equal.
std::uint64_t orderKey(double d) {
    if (d == 0.0) d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) ? ~bits : (bits | sign);
}

} // namespace

void NeighbourOrder::reserve(long capacity) {
    if (capacity <= 0) return;
    const auto n = static_cast<std::size_t>(capacity);
    if (items_.size() < n) {
        items_.resize(n);
        spare_.resize(n);
    }
}

void NeighbourOrder::sort(TDist* records, long n) {
    reserve(n);
    long start = 0;
    for (long i = 0; i <= n; ++i) {
        // A D that is not a number closes the run before it and stays put.
        if (i == n || std::isnan(records[i].D)) {
            sortRun(records + start, i - start);
            start = i + 1;
        }
    }
}

void NeighbourOrder::sortRun(TDist* run, long n) {
    if (n < 2) return;

    if (n <= kInsertionRunMax) {
        // Stable: a record moves left only past strictly greater distances.
        for (long i = 1; i < n; ++i) {
            const double d = run[i].D;
            const long index = run[i].I;
            long j = i;
            for (; j > 0 && run[j - 1].D > d; --j) {
                run[j].D = run[j - 1].D;
                run[j].I = run[j - 1].I;
            }
            run[j].D = d;
            run[j].I = index;
        }
        return;
    }

    for (long i = 0; i < n; ++i) items_[i] = Item{orderKey(run[i].D), run[i].D, run[i].I};
    radixSort(n);
    for (long i = 0; i < n; ++i) {
        run[i].D = items_[i].D;
        run[i].I = items_[i].I;
    }
}

// Stable radix sort of items_[0 .. n-1] by the whole key, eight passes of
// eight bits (a pass whose digit is the same in every key, as the sign and
// most exponent bits of distances usually are, is skipped). The result ends
// in items_.
void NeighbourOrder::radixSort(long n) {
    if (zelk::support::radixSortByKey<8, 0>(items_.data(), spare_.data(), n) != items_.data())
        items_.swap(spare_);
}

} // namespace zelk::classifier
