// The table metrics ranked by their exact distances against the plain path.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The table metrics: the exact distances ranked, the early exit where the
// plain path takes it, and every row with a failure (a negative distance) or
// a distance that is not a number handed back.
TEST(ExactKeys, TableMetricsGiveThePlainPathsOrderAndExits) {
    const double codes[] = {-3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -15, -16, -17,
                            -21, -22, -23, -24, -25, -7.5, -21.999};
    Generator gen(1717);
    long ranked = 0, tooClose = 0, handedBack = 0;
    for (int trial = 0; trial < 8000; ++trial) {
        const Scenario s = gen.scenario();
        const double metric = codes[gen.pick(0, std::size(codes) - 1)];
        const PlainRank want = plainRank(s.learn, s.dim, s.n, s.row.data(), metric);
        Ranker ranker(metric, s.dim, gen.pick(0, 1) ? s.n : 0);
        ASSERT_TRUE(ranker.applies());
        const RankOutcome got = ranker.rank(s.learn.data(), s.dim + 1, s.n, s.row.data());

        SCOPED_TRACE(trial);
        SCOPED_TRACE(metric);
        ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
        // Only a failure or a distance that is not a number is handed back,
        // and under the angle code also a row near the early exit.
        if (got == RankOutcome::Plain && metric != -4) {
            ASSERT_TRUE(want.failed || want.notANumber);
        }
        handedBack += got == RankOutcome::Plain;
        tooClose += got == RankOutcome::TooClose;
        ranked += got == RankOutcome::Ranked;
    }
    EXPECT_GT(ranked, 1800);
    EXPECT_GT(tooClose, 1400);
    EXPECT_GT(handedBack, 700);
}

} // namespace
