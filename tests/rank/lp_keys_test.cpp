// The Lp surrogate keys against the plain path: the same permutation, the
// same early exit and the same failures, bit for bit, on rows made to sit on
// the edges of the proof, for every exponent family.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;


// Every Lp exponent family: the keys are formed by multiplication (1, 2, 3),
// a root (1/2), a root and multiplications (halves and whole numbers up to
// 8), the bounded power (the rest up to 64) or exp and log (above); the
// Euclidean default codes take p = 2.
struct Family {
    const char* name;
    std::vector<double> metrics;
    // Least counts of each branch over the trials.
    long ranked, tooClose, handedBack, reordered, atTheExit;
};

TEST(LpKeys, SamePermutationAndEarlyExitAsThePlainPath) {
    const Family families[] = {
        {"Euclidean", {2, 0, -13, -0.5, -26, kNaN, -1e300}, 600, 600, 120, 350, 40},
        {"city block", {1}, 600, 600, 120, 350, 40},
        {"cube", {3}, 600, 600, 120, 350, 40},
        {"root", {0.5}, 600, 600, 120, 350, 40},
        {"root and products", {1.5, 4, 6.5, 8.5}, 600, 600, 120, 350, 40},
        {"bounded power", {0.3, 0.7, 2.7, 3.3, 7.3, 2.0000001, 8.75, 9}, 600, 600, 120, 350, 40},
        // Differences near 1e-10 vanish in the huge powers: no row sits at
        // the early exit, and most rows hold a difference whose power is
        // capped (left to the plain path).
        {"huge", {40, 64, 64.5, 1000, 1e5}, 150, 600, 700, 80, -1},
    };
    Generator gen(909);
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        long ranked = 0, tooClose = 0, handedBack = 0, reordered = 0, atTheExit = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            const Scenario s = gen.scenario();
            const double metric = family.metrics[gen.pick(0, family.metrics.size() - 1)];
            const PlainRank want = plainRank(s.learn, s.dim, s.n, s.row.data(), metric);
            ASSERT_FALSE(want.failed); // an Lp distance is never negative
            if (want.closest > 0.99e-10 && want.closest < 1.01e-10) ++atTheExit;

            Ranker ranker(metric, s.dim, gen.pick(0, 1) ? s.n : 0);
            ASSERT_TRUE(ranker.applies());
            const RankOutcome got = ranker.rank(s.learn.data(), s.dim + 1, s.n, s.row.data());

            SCOPED_TRACE(trial);
            ASSERT_TRUE(sameAsPlain(ranker, got, want, s.n));
            handedBack += got == RankOutcome::Plain;
            tooClose += got == RankOutcome::TooClose;
            if (got != RankOutcome::Ranked) continue;
            ++ranked;
            // The cases where the exact recomputation decides.
            const double p = metric > 0 ? metric : 2.0;
            if (keyOrder(s.learn, s.dim, s.n, s.row.data(), p) != want.order) ++reordered;
        }
        // Every branch is reached often.
        EXPECT_GT(ranked, family.ranked);
        EXPECT_GT(tooClose, family.tooClose);
        EXPECT_GT(handedBack, family.handedBack);
        EXPECT_GT(reordered, family.reordered);
        EXPECT_GT(atTheExit, family.atTheExit);
    }
}

// One ranker over many test rows, as a worker uses it: the sort orders a
// window of the items' bits placed where the last test row's items lay, and
// a row whose keys reach below or above that window, or both, must be
// ordered all the same. Learning rows in the unit cube, with or without a
// few far out; test rows near them, far from them (keys in a narrow range),
// a hundred millionth away from a learning row (one tiny key), and back.
TEST(LpKeys, OneRankerOverTestRowsOfEveryScale) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const long dim = 3, n = 300;
    for (const bool farRows : {false, true}) {
        std::vector<double> learn;
        for (long i = 0; i < n; ++i) {
            const double far = farRows && i % 50 == 7 ? 1e5 : 0.0;
            for (long j = 0; j < dim; ++j) learn.push_back(far + unit(rng));
            learn.push_back(static_cast<double>(i % 3));
        }
        for (const double metric : {2.0, 1.0, 0.5, 7.3, 0.3}) {
            SCOPED_TRACE(testing::Message() << "far rows " << farRows << ", metric " << metric);
            Ranker ranker(metric, dim, n);
            for (int t = 0; t < 60; ++t) {
                std::vector<double> row(static_cast<size_t>(dim));
                const long kind = std::uniform_int_distribution<long>(0, 2)(rng);
                const double offsets[] = {0.5, 1e3, 2e3, 1e-3, 3e4};
                const double offset = offsets[std::uniform_int_distribution<long>(0, 4)(rng)];
                const long near = std::uniform_int_distribution<long>(0, n - 1)(rng);
                for (long j = 0; j < dim; ++j)
                    row[j] = kind == 0 ? learn[near * (dim + 1) + j] + (j == 0 ? 1e-8 : 0.0)
                                       : offset + 0.01 * unit(rng);
                SCOPED_TRACE(t);
                const PlainRank want = plainRank(learn, dim, n, row.data(), metric);
                const RankOutcome got = ranker.rank(learn.data(), dim + 1, n, row.data());
                ASSERT_TRUE(sameAsPlain(ranker, got, want, n));
            }
        }
    }
}

// Two rows (test row 0) for each way the key and the exact distance order
// rows differently: keys in one order and distances in the other, equal keys
// with the first row farther, and unequal keys with equal distances (the
// lower index must come first). Each pair is checked to show the difference.
TEST(LpKeys, PinnedPairsWhereKeyAndDistanceDisagree) {
    struct Pair {
        double p;
        const char* way;
        double a[3];
        double b[3];
    };
    const Pair pairs[] = {
        {1, "reversed", {0.35000000000000003, 0.10000000000000001, 0.15000000000000002},
         {0.15000000000000002, 0.35000000000000003, 0.10000000000000001}},
        {1, "equal keys", {0.19999999999999996, 0.10000000000000001, 3.0000000000000004},
         {0.20000000000000001, 0.10000000000000001, 3}},
        {1, "equal distances", {0.35000000000000003, 0.30000000000000004, 2.5},
         {2.5, 0.35000000000000003, 0.30000000000000004}},
        {2, "reversed", {0.16666666666666669, 1.6666666666666667, 0.10000000000000001},
         {0.10000000000000001, 0.16666666666666669, 1.6666666666666667}},
        {2, "equal keys", {0.35000000000000009, 0.066666666666666666, 0.5},
         {0.35000000000000003, 0.066666666666666666, 0.5}},
        {2, "equal distances", {0.40000000000000002, 0.20000000000000001, 1.3333333333333333},
         {0.39999999999999997, 0.19999999999999996, 1.3333333333333333}},
        {3, "reversed", {0.10000000000000001, 2, 0.20000000000000001},
         {0.20000000000000001, 0.10000000000000001, 2}},
        {3, "equal keys", {0.30000000000000004, 0.16666666666666669, 1},
         {1, 0.30000000000000004, 0.16666666666666669}},
        {3, "equal distances", {1.6666666666666667, 1.3333333333333333, 4},
         {1.666666666666667, 1.3333333333333337, 3.9999999999999996}},
        {0.5, "reversed", {3, 0.70000000000000007, 0.66666666666666663},
         {3.0000000000000009, 0.69999999999999996, 0.66666666666666641}},
        {0.5, "equal keys", {0.15000000000000002, 1, 0.16666666666666669},
         {0.15000000000000008, 0.99999999999999989, 0.16666666666666663}},
        {0.5, "equal distances", {4, 3, 0.60000000000000009},
         {3.9999999999999996, 3.0000000000000004, 0.59999999999999987}},
        {7.3, "reversed", {0.15000000000000002, 2, 0.23333333333333336},
         {0.23333333333333336, 0.15000000000000002, 2}},
        {7.3, "equal keys", {0.30000000000000004, 0.050000000000000003, 1.3333333333333333},
         {1.3333333333333333, 0.30000000000000004, 0.050000000000000003}},
        {7.3, "equal distances", {2, 0.050000000000000003, 0.10000000000000001},
         {1.9999999999999998, 0.050000000000000003, 0.10000000000000001}},
        {0.3, "reversed", {0.69999999999999996, 0.29999999999999999, 3},
         {0.69999999999999996, 3, 0.29999999999999999}},
        {0.3, "equal keys", {0.10000000000000001, 0.10000000000000001, 0.14999999999999999},
         {0.15000000000000005, 0.099999999999999992, 0.099999999999999992}},
        {0.3, "equal distances", {0.10000000000000001, 0.5, 1.5},
         {0.099999999999999978, 0.49999999999999989, 1.4999999999999998}},
        {2.7, "reversed", {0.14999999999999999, 0.25, 0.14999999999999999},
         {0.14999999999999994, 0.14999999999999997, 0.25000000000000006}},
        {2.7, "equal keys", {0.050000000000000003, 0.5, 2},
         {2, 0.05000000000000001, 0.49999999999999994}},
        {2.7, "equal distances", {1, 1.3333333333333333, 0.050000000000000003},
         {0.049999999999999989, 1.3333333333333333, 0.99999999999999978}},
    };
    const double row[] = {0, 0, 0};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.p);
        SCOPED_TRACE(pair.way);
        const std::vector<double> learn = {pair.a[0], pair.a[1], pair.a[2], 0,
                                           pair.b[0], pair.b[1], pair.b[2], 0};
        const double ka = keyOf(&learn[0], row, 3, pair.p), kb = keyOf(&learn[4], row, 3, pair.p);
        const double da = distance(&learn[0], row, nullptr, 3, pair.p, 0);
        const double db = distance(&learn[4], row, nullptr, 3, pair.p, 0);
        const std::string way = pair.way;
        if (way == "reversed") {
            EXPECT_TRUE((ka < kb && da > db) || (ka > kb && da < db));
        } else if (way == "equal keys") {
            EXPECT_TRUE(ka == kb && da > db);
        } else {
            EXPECT_TRUE(kb < ka && da == db);
        }

        const PlainRank want = plainRank(learn, 3, 2, row, pair.p);
        ASSERT_NE(keyOrder(learn, 3, 2, row, pair.p), want.order);
        Ranker ranker(pair.p, 3, 2);
        ASSERT_EQ(ranker.rank(learn.data(), 4, 2, row), RankOutcome::Ranked);
        EXPECT_EQ(ranker.index(0), want.order[0]);
        EXPECT_EQ(ranker.index(1), want.order[1]);
    }
}

// A row that differs from the test row in one input by delta, beside a far
// one: below 1e-10 the early exit, just above it the plain path (the key is
// too small to rule the exit out), further away the shortcut's own order.
TEST(LpKeys, RowsNearTheEarlyExit) {
    struct Case {
        double delta;
        RankOutcome outcome;
    };
    const Case cases[] = {{0.0, RankOutcome::TooClose},
                          {0.5e-10, RankOutcome::TooClose},
                          {1.5e-10, RankOutcome::Plain},
                          {1e-8, RankOutcome::Ranked}};
    const double row[] = {0.25, -1};
    for (double p : {0.5, 1.0, 2.0, 3.0, 7.3, 0.3, 2.7}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(p);
            SCOPED_TRACE(c.delta);
            const std::vector<double> learn = {3, 4, 1, 0.25 + c.delta, -1, 0};
            Ranker ranker(p, 2, 2);
            EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), c.outcome);
            const PlainRank want = plainRank(learn, 2, 2, row, p);
            EXPECT_EQ(want.tooClose, c.outcome == RankOutcome::TooClose);
            if (c.outcome == RankOutcome::Ranked) {
                EXPECT_EQ(ranker.index(0), 1);
                EXPECT_EQ(ranker.index(1), 0);
            }
        }
    }
}

// A test row that coincides with learning rows gets their class distribution.
// After the ranker's early exit only the rows whose key lies outside the
// proven range are measured: here row 1 (the early exit itself), row 3 (a key
// below the range but a distance of 5e-10, which must not count) and row 4
// (the test row repeated, which must). Rows 0 and 2 lie far away. Starting
// after the early exit's row, dropping a row of the list, or counting a key
// below the range as a coinciding row each changes the distribution from
// {1/2, 1/2}; every exponent family and both ways give it.
TEST(LpKeys, CoincidingRowsAfterTheEarlyExitAsThePlainPass) {
    const std::vector<double> X = {5, 1 + 5e-11, 3, 1 + 5e-10, 1};
    const std::vector<long> y = {0, 0, 1, 1, 1};
    const std::vector<double> T = {1};
    for (const double metric : {2.0, 1.0, 3.0, 0.5, 4.0, 7.3, 0.3, 2.7}) {
        SCOPED_TRACE(metric);
        std::vector<double> learn;
        for (std::size_t i = 0; i < X.size(); ++i) {
            learn.push_back(X[i]);
            learn.push_back(static_cast<double>(y[i]));
        }
        Ranker ranker(metric, 1, 5);
        ASSERT_EQ(ranker.rank(learn.data(), 2, 5, T.data()), RankOutcome::TooClose);
        std::vector<long> rows;
        ASSERT_TRUE(ranker.coincidingCandidates(learn.data(), 2, 5, T.data(), rows));
        EXPECT_EQ(rows, (std::vector<long>{1, 3, 4}));

        auto predict = [&] {
            zelk::Classifier model({metric, zelk::Normalization::Never, 1});
            model.fit({X.data(), 5, 1}, y.data(), 2);
            std::vector<double> out(2, -7.0);
            std::vector<zelk::RowOutcome> outcomes;
            zelk::RowControl control;
            control.after_row = [&](const zelk::RowReport& r) {
                outcomes.push_back(r.outcome);
                return true;
            };
            model.predict_proba({T.data(), 1, 1}, out.data(), control);
            EXPECT_EQ(outcomes, std::vector<zelk::RowOutcome>{zelk::RowOutcome::Coinciding});
            return out;
        };
        const std::vector<double> fast = predict();
        std::vector<double> plain;
        {
            const PlainOnly off;
            plain = predict();
        }
        EXPECT_EQ(fast, (std::vector<double>{0.5, 0.5}));
        EXPECT_TRUE(sameBits(fast.data(), plain.data(), 2));
    }
}

} // namespace
