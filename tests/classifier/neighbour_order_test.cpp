#include "classifier/neighbour_order.h"

#include "bits.h"
#include "exchange_sort.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

using zelk::classifier::NeighbourOrder;
using zelktest::exchangeSort;

std::vector<TDist> records(const std::vector<double>& distances) {
    std::vector<TDist> r;
    for (size_t i = 0; i < distances.size(); ++i) {
        const long id = static_cast<long>(i);
        r.push_back(TDist{distances[i], id, 1000 + id, -static_cast<double>(id)});
    }
    return r;
}

// Same D bits and I at every position; V and der never moved.
void expectSameOrder(const std::vector<TDist>& got, const std::vector<TDist>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(zelktest::sameBits(got[i].D, want[i].D)) << "position " << i;
        ASSERT_EQ(got[i].I, want[i].I) << "position " << i;
        ASSERT_EQ(got[i].V, 1000 + static_cast<long>(i));
        ASSERT_EQ(got[i].der, -static_cast<double>(i));
    }
}

TEST(NeighbourOrder, NotANumberStaysAndIsNeverCrossed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto r = records({3, 1, nan, 2, 0.5, 2, nan, 7, 7, 1});
    NeighbourOrder order;
    order.sort(r.data(), static_cast<long>(r.size()));
    const long expectedI[] = {1, 0, 2, 4, 3, 5, 6, 9, 7, 8};
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].I, expectedI[i]) << i;
}

// Pinned runs for what the sweep below guards against, on both paths: runs of
// up to 32 records are ordered by insertion, longer ones by a radix sort on
// keys made from the bits of D. The exchange sort sees minus zero and zero as
// equal, so they keep their input order; a key taken from the raw bits would
// put minus zero first. Negative distances must come in the order of their
// values, which is the reverse of the order of their raw bits.
TEST(NeighbourOrder, SignedZerosTiesAndNegativesOnBothPaths) {
    // 0, -0, -1, -2.5, then 1s up to `length` records: 8 by insertion, 40 by
    // the radix sort. Expected: -2.5, -1, then 0 and -0 as they came, then
    // the 1s in input order.
    for (const long length : {8L, 40L}) {
        SCOPED_TRACE(length);
        std::vector<double> d = {0.0, -0.0, -1.0, -2.5};
        d.resize(static_cast<size_t>(length), 1.0);
        std::vector<long> expectedI = {3, 2, 0, 1};
        for (long i = 4; i < length; ++i) expectedI.push_back(i);
        auto r = records(d);
        NeighbourOrder order;
        order.sort(r.data(), length);
        for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].I, expectedI[i]) << "position " << i;
        EXPECT_FALSE(std::signbit(r[2].D));
        EXPECT_TRUE(std::signbit(r[3].D)); // D moves with its record, bits and all
    }
}

// Random distances drawn to make ties, not-a-number values, infinities, the
// 1e33 of an unmeasured record, signed zeros, neighbouring doubles and
// subnormals common, on short runs (insertion) and long ones (radix).
TEST(NeighbourOrder, SamePermutationAsTheExchangeSort) {
    std::mt19937_64 rng(20180423);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e33,
                               0.0,
                               -0.0,
                               1e-10,
                               std::nextafter(1e-10, 1.0),
                               4.9e-324,
                               -2.5,
                               std::numeric_limits<double>::max()};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> small(0, 6);
    std::uniform_int_distribution<size_t> special(0, std::size(specials) - 1);
    std::uniform_real_distribution<double> wide(-50.0, 50.0);

    NeighbourOrder order; // one object for every case: its buffers are reused
    for (int trial = 0; trial < 400; ++trial) {
        long n = std::uniform_int_distribution<long>(0, 120)(rng);
        if (trial % 20 < 2) n = 1500 + trial; // with no or rare NaN: long runs
        const int nanShare = trial % 4; // 0: no NaN at all
        std::vector<double> d(static_cast<size_t>(n));
        for (auto& v : d) {
            const int k = kind(rng);
            if (k < 4) v = small(rng);                            // exact ties
            else if (k < 6) v = std::exp(wide(rng));              // spread values
            else if (k < 7) v = 1.0 + small(rng) * 2.2e-16;       // near ties
            else if (k < 8) v = -std::exp(wide(rng));             // negatives
            else v = specials[special(rng)];
            if (nanShare == 0 && std::isnan(v)) v = 3.0;
            if (nanShare == 1 && std::isnan(v) && kind(rng) < 8) v = 3.0; // rare NaN
        }
        auto got = records(d);
        auto want = got;
        order.sort(got.data(), n);
        exchangeSort(want.data(), n);
        SCOPED_TRACE(trial);
        expectSameOrder(got, want);
    }
}

} // namespace
