// The Mahalanobis intervals against the plain path.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The Mahalanobis codes with random factor blocks (one per class for -2, the
// first for rows of no class): the keys of the transformed rows and their
// intervals give the plain path's order and exits. Rows with huge, infinite
// or not-a-number values are handed back.
TEST(IntervalKeys, MahalanobisCodesGiveThePlainPathsOrderAndExits) {
    Generator gen(2323);
    long ranked = 0, tooClose = 0, handedBack = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Scenario s = gen.scenario();
        const double metric = gen.pick(0, 1) ? -1.0 : -2.0;
        const long classes = 3;
        std::vector<double> factors(static_cast<size_t>(classes * s.dim * s.dim + 1));
        for (double& f : factors) f = gen.pick(0, 3) == 0 ? 0.0 : -1.0 + 2.0 * gen.unit();
        std::vector<long> classOf(static_cast<size_t>(s.n + 1));
        for (long& c : classOf) c = gen.pick(-1, classes - 1);
        const PlainRank want =
            plainRank(s.learn, s.dim, s.n, s.row.data(), metric, factors.data(), classOf.data());
        Ranker ranker(metric, s.dim, s.n, factors.data(), classOf.data());
        ASSERT_TRUE(ranker.applies());
        const RankOutcome got = ranker.rank(s.learn.data(), s.dim + 1, s.n, s.row.data());
        SCOPED_TRACE(trial);
        ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
        handedBack += got == RankOutcome::Plain;
        tooClose += got == RankOutcome::TooClose;
        ranked += got == RankOutcome::Ranked;
    }
    EXPECT_GT(ranked, 500);
    EXPECT_GT(tooClose, 500);
    EXPECT_GT(handedBack, 20);
}

// The same for the Mahalanobis keys (the length of z x - z y): two rows whose
// keys order them one way and whose exact distances the other.
TEST(IntervalKeys, PinnedPairWhereTransformedRowsAndDistanceDisagree) {
    const double z[] = {0.5, 0.25, 0, 0.75};
    const double row[] = {0.1, 0.3};
    const std::vector<double> learn = {-1, 1.6666666666666667, 0,
                                       -1.0000000000000004, 1.6666666666666663, 0};
    const auto key = [&](const double* x) {
        double q = 0.0;
        for (int k = 0; k < 2; ++k) {
            const double w = z[2 * k] * x[0] + z[2 * k + 1] * x[1];
            const double t = z[2 * k] * row[0] + z[2 * k + 1] * row[1];
            q += (w - t) * (w - t);
        }
        return std::sqrt(q);
    };
    ASSERT_LT(key(&learn[0]), key(&learn[3]));
    ASSERT_GT(mahala(&learn[0], row, z, 2), mahala(&learn[3], row, z, 2));
    Ranker ranker(-1, 2, 2, z);
    ASSERT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Ranked);
    EXPECT_EQ(ranker.index(0), 1);
    EXPECT_EQ(ranker.index(1), 0);
}

} // namespace
