// The angle metric's keys 1 - cosine against the plain path.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The same for the angle metric, whose key is 1 - cosine (test row 1, 2, 3):
// equal keys with the first row farther, and unequal keys with equal angles.
TEST(AngleKeys, PinnedPairsWhereCosineAndAngleDisagree) {
    struct Pair {
        const char* way;
        double a[3];
        double b[3];
    };
    const Pair pairs[] = {
        {"equal keys", {2, 1.5, -2}, {2.0000000000000009, 1.5000000000000004, -2.0000000000000004}},
        {"equal angles", {5, -2.3333333333333335, -1},
         {4.9999999999992966, -2.3333333333330049, -0.99999999999985922}},
    };
    const double row[] = {1, 2, 3};
    const auto key = [&](const double* x) {
        const zelk::metrics::ProductSums p = zelk::metrics::productSums(x, row, 3);
        return 1.0 - zelk::metrics::cosineOf(p.xy, std::sqrt(p.xx), std::sqrt(p.yy));
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.way);
        const double ka = key(pair.a), kb = key(pair.b);
        const double da = Angular(pair.a, row, 3), db = Angular(pair.b, row, 3);
        if (std::string(pair.way) == "equal keys") {
            EXPECT_TRUE(ka == kb && da > db);
        } else {
            EXPECT_TRUE(kb < ka && da == db);
        }
        const std::vector<double> learn = {pair.a[0], pair.a[1], pair.a[2], 0,
                                           pair.b[0], pair.b[1], pair.b[2], 0};
        const PlainRank want = plainRank(learn, 3, 2, row, -4);
        Ranker ranker(-4, 3, 2);
        ASSERT_EQ(ranker.rank(learn.data(), 4, 2, row), RankOutcome::Ranked);
        EXPECT_EQ(ranker.index(0), want.order[0]);
        EXPECT_EQ(ranker.index(1), want.order[1]);
    }
}

} // namespace
