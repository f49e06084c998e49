// The table metrics ranked by their exact distances against the plain path.
#include "rank_fixtures.h"

#include "metrics/metric_codes.h"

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

// The rank-correlation codes, whose keys come from each row's ranks, pair
// signs or leave-one-out sums made once, on rows as wide as the short-row
// generator does not make: ties, a repeated learning row, the test row itself
// and now and then an infinity or a value that is not a number, from the
// ranker's own per-learning-row values and from ones shared by another; a
// coinciding test row's candidates are the rows the plain distance puts
// below 1e-10 (or makes not a number).
TEST(ExactKeys, RankCorrelationsOnWideRows) {
    Generator gen(2512);
    for (const double metric : {-22.0, -23.0, -24.0, -25.0}) {
        for (const long dim : {10L, 40L, 100L}) {
            for (int trial = 0; trial < 6; ++trial) {
                const long n = gen.pick(60, 140);
                const bool ties = trial % 2 == 0;
                auto value = [&] {
                    if (gen.pick(0, 400) == 0) return gen.pick(0, 1) ? kNaN : -kInf;
                    return ties ? static_cast<double>(gen.pick(0, 3)) : -3.0 + 6.0 * gen.unit();
                };
                std::vector<double> row(static_cast<size_t>(dim)), learn;
                for (double& v : row) v = value();
                for (long i = 0; i < n; ++i) {
                    const long kind = gen.pick(0, 40);
                    for (long j = 0; j < dim; ++j)
                        learn.push_back(kind == 0 && i > 0 ? learn[(i - 1) * (dim + 1) + j]
                                        : kind == 1 && trial == 5 ? row[j]
                                                                  : value());
                    learn.push_back(static_cast<double>(gen.pick(0, 2)));
                }
                SCOPED_TRACE(testing::Message() << metric << " dim " << dim << " trial " << trial);
                const PlainRank want = plainRank(learn, dim, n, row.data(), metric);
                const zelk::rank::LearningRows shared =
                    Ranker(metric, dim, 0).prepare(learn.data(), dim + 1, n);
                Ranker own(metric, dim, 0);
                Ranker sharing(metric, dim, n, nullptr, nullptr, &shared);
                // The rows a coinciding test row's distribution reads.
                std::vector<long> near;
                for (long i = 0; i < n; ++i)
                    if (!(zelk::metrics::selectedRowMetric(metric)(&learn[i * (dim + 1)], row.data(), dim) >= 1e-10))
                        near.push_back(i);
                for (Ranker* r : {&own, &sharing}) {
                    const RankOutcome got = r->rank(learn.data(), dim + 1, n, row.data());
                    ASSERT_TRUE(sameAsPlain(*r, got, want, n));
                    if (!want.failed && !want.notANumber) {
                        ASSERT_NE(got, RankOutcome::Plain);
                    }
                    if (got == RankOutcome::TooClose) {
                        std::vector<long> candidates;
                        ASSERT_TRUE(r->coincidingCandidates(learn.data(), dim + 1, n, row.data(), candidates));
                        EXPECT_EQ(candidates, near);
                    }
                }
                EXPECT_TRUE(own.ownsRows());
                EXPECT_FALSE(sharing.ownsRows());
            }
        }
    }
}

} // namespace
