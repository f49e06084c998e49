// What the rankers read per learning row, made once and shared.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The values a ranker keeps per learning row (transformed rows, norms, means
// and deviations) made once and shared by several rankers, as the workers of
// one classification share them: every sharing ranker gives the plain path's
// outcome without a copy of its own. A copy made for another array, or for
// fewer rows of this one, is not taken for this set: the ranker then makes
// its own and is still right.
TEST(LearningRows, RankersShareOnePreparedCopyOfTheLearningRows) {
    const double codes[] = {-1, -2, -3, -4, -11, -21};
    Generator gen(4242);
    long sharedRanked = 0;
    for (int trial = 0; trial < 1200; ++trial) {
        const Scenario s = gen.scenario();
        if (s.n < 2 || s.dim < 1) continue;
        const double metric = codes[gen.pick(0, std::size(codes) - 1)];
        const FormArguments form(gen, metric, s);
        const double* z = form.factors();
        const long* cls = form.classes();
        const long rowLen = s.dim + 1;
        SCOPED_TRACE(trial);
        SCOPED_TRACE(metric);

        const zelk::rank::LearningRows shared =
            Ranker(metric, s.dim, 0, z, cls).prepare(s.learn.data(), rowLen, s.n);
        const std::vector<double> copy = s.learn;
        const zelk::rank::LearningRows otherArray =
            Ranker(metric, s.dim, 0, z, cls).prepare(copy.data(), rowLen, s.n);
        const zelk::rank::LearningRows fewerRows =
            Ranker(metric, s.dim, 0, z, cls).prepare(s.learn.data(), rowLen, s.n - 1);

        // A second test row, so that each ranker ranks twice.
        std::vector<double> other(s.row);
        for (double& v : other) v = std::isfinite(v) ? v + 0.25 : v;
        const std::vector<double>* rows[] = {&s.row, &other};
        for (const std::vector<double>* row : rows) {
            const PlainRank want = plainRank(s.learn, s.dim, s.n, row->data(), metric, z, cls);
            for (int worker = 0; worker < 2; ++worker) {
                Ranker ranker(metric, s.dim, s.n, z, cls, &shared);
                const RankOutcome got = ranker.rank(s.learn.data(), rowLen, s.n, row->data());
                ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
                EXPECT_FALSE(ranker.ownsRows());
                sharedRanked += got == RankOutcome::Ranked;
            }
            for (const zelk::rank::LearningRows* wrong : {&otherArray, &fewerRows}) {
                Ranker ranker(metric, s.dim, s.n, z, cls, wrong);
                const RankOutcome got = ranker.rank(s.learn.data(), rowLen, s.n, row->data());
                ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
                if (got == RankOutcome::Ranked) {
                    EXPECT_TRUE(ranker.ownsRows());
                }
            }
        }
    }
    EXPECT_GT(sharedRanked, 500);
}

} // namespace
