// The ordering of the items: the bucket sort of large sets against the plain
// path under every family.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The bucket sort of large sets, taken by these small ones, under every way
// of keying: the plain path's order and exits, as with the radix sort, with
// the buckets made for the row or guessed from the row before.
TEST(Ordering, BucketSortGivesThePlainPathsOrderUnderEveryCode) {
    const double codes[] = {2, 1, 3, 0.5, 7.3, 0.3, 2.7, -1, -2, -3, -4, -7, -11, -21};
    const Bucketed bucketed;
    Generator gen(8128);
    long ranked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Scenario s = gen.scenario();
        // Now and then a larger set: the rows again, a little moved, so that
        // the buckets fill beyond the few items sorted by insertion.
        if (gen.pick(0, 4) == 0) {
            const std::vector<double> first = s.learn;
            for (int copy = 1; copy < 8; ++copy)
                for (double v : first) s.learn.push_back(v * (1.0 + copy * 0x1p-40));
            for (size_t i = s.learn.size() - first.size() * 7; i < s.learn.size();
                 i += static_cast<size_t>(s.dim + 1))
                s.learn[i + static_cast<size_t>(s.dim)] = 0.0; // the class
            s.n *= 8;
        }
        const double metric = codes[gen.pick(0, std::size(codes) - 1)];
        const FormArguments form(gen, metric, s);
        const double* z = form.factors();
        const long* cls = form.classes();
        SCOPED_TRACE(trial);
        SCOPED_TRACE(metric);
        // Three rows by one ranker: the buckets of a row after the first are
        // those of the row before, counted while the keys are made, as long
        // as they hold every item (the second row, moved a little, mostly
        // keeps them; the third, moved far, mostly does not).
        Ranker ranker(metric, s.dim, s.n, z, cls);
        std::vector<double> row = s.row;
        for (const double move : {0.0, 1e-3, 1e3}) {
            for (double& v : row) v += move * gen.unit();
            const PlainRank want = plainRank(s.learn, s.dim, s.n, row.data(), metric, z, cls);
            const RankOutcome got = ranker.rank(s.learn.data(), s.dim + 1, s.n, row.data());
            ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
            ranked += got == RankOutcome::Ranked;
        }
    }
    EXPECT_GT(ranked, 3000);
}

} // namespace
