// Four test rows side by side: the lanes give the bits of the one-row code,
// and blocks of rankers give each row its own outcome.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// The four-lane keys against the one-row key, bit for bit, lane by lane
// (the bounded power's against its terms one at a time and its one-row key):
// every input count up to nine, learning rows with gaps between them, and
// values that reach every corner of the arithmetic (signed zeros,
// subnormals, differences that overflow, infinities, not-a-number).
TEST(LaneKernels, FourLaneKeysHaveTheBitsOfTheOneRowKey) {
    using zelk::rank::kKeyLanes;
    using zelk::rank::LaneTerm;
    std::mt19937_64 rng(4242);
    const double corners[] = {0.0, -0.0, 4.9e-324, -2.2e-308, 1e-160, 1e154, -1e154, 1e300,
                              -1e308, kInf, -kInf, kNaN, 1.0, -3.5};
    const auto value = [&]() {
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            return corners[std::uniform_int_distribution<size_t>(0, std::size(corners) - 1)(rng)];
        return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                          std::uniform_int_distribution<int>(-30, 30)(rng));
    };
    const struct {
        LaneTerm term;
        double p;
        int steps;
        bool half;
    } terms[] = {{LaneTerm::Abs, 1.0, 0, false},    {LaneTerm::Square, 2.0, 0, false},
                 {LaneTerm::Cube, 3.0, 0, false},   {LaneTerm::Root, 0.5, 0, false},
                 {LaneTerm::Product, 1.5, 1, true}, {LaneTerm::Product, 4.0, 3, false},
                 {LaneTerm::Product, 8.5, 8, true}, {LaneTerm::Power, 0.3, 0, false},
                 {LaneTerm::Power, 2.7, 0, false},  {LaneTerm::Power, 9.0, 0, false}};
    for (const auto& t : terms) {
        const zelk::rank::BoundedPower power = zelk::rank::boundedPowerOf(t.p);
        for (long dim = 0; dim <= 9; ++dim) {
            SCOPED_TRACE(testing::Message() << "p " << t.p << ", inputs " << dim);
            const long rowLen = dim + 2, m = 70;
            std::vector<double> learn(static_cast<size_t>(m * rowLen));
            for (double& v : learn) v = value();
            std::vector<double> rows(static_cast<size_t>(kKeyLanes * dim)), columns(rows.size());
            for (double& v : rows) v = value();
            for (long j = 0; j < dim; ++j)
                for (long b = 0; b < kKeyLanes; ++b) columns[j * kKeyLanes + b] = rows[b * dim + j];
            std::vector<double> keys(static_cast<size_t>(m * kKeyLanes));
            zelk::rank::laneKeys(t.term, learn.data(), rowLen, m, columns.data(), dim,
                                 keys.data(), t.steps, t.half, &power);
            for (long k = 0; k < m; ++k) {
                for (long b = 0; b < kKeyLanes; ++b) {
                    const double want = keyOf(&learn[k * rowLen], rows.data() + b * dim, dim, t.p);
                    const double got = keys[k * kKeyLanes + b];
                    // The bounded power's one-row key (four inputs a vector)
                    // as well.
                    const double row = t.term == LaneTerm::Power
                                           ? zelk::rank::boundedRowKey(&learn[k * rowLen],
                                                                       rows.data() + b * dim, dim,
                                                                       power)
                                           : want;
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got)) << k << ", lane " << b;
                        EXPECT_TRUE(std::isnan(row)) << k << ", lane " << b;
                    } else {
                        EXPECT_EQ(zelktest::bitsOf(got), zelktest::bitsOf(want)) << k << ", lane " << b;
                        EXPECT_EQ(zelktest::bitsOf(row), zelktest::bitsOf(want)) << k << ", lane " << b;
                    }
                }
            }
        }
    }
}

// The four-lane values of the table metrics against their one-pair code,
// bit for bit, lane by lane, over the same corners (denominators of zero and
// of either sign, rows of zero length or deviation, overflowing products):
// the distances of Clark, Canberra and Bray-Curtis as the metric functions
// give them, the angle's cosine and the Pearson distance as the ranker forms
// them from the pieces of the metrics' sums.
TEST(LaneKernels, FourLaneTableValuesHaveTheBitsOfTheOnePairCode) {
    using zelk::rank::kKeyLanes;
    using zelk::rank::LaneTable;
    namespace m = zelk::metrics;
    std::mt19937_64 rng(2718);
    const double corners[] = {0.0, -0.0, 4.9e-324, -2.2e-308, 1e-160, 1e-10, 1e-11, 1e154, -1e154,
                              1e300, -1e308, kInf, -kInf, kNaN, 1.0, -1.0, -3.5};
    const auto value = [&]() {
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            return corners[std::uniform_int_distribution<size_t>(0, std::size(corners) - 1)(rng)];
        return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                          std::uniform_int_distribution<int>(-30, 30)(rng));
    };
    const auto cosine = [](const double* x, const double* y, long dim) {
        return m::cosineOf(m::products(x, y, dim), std::sqrt(m::squares(x, dim)),
                           std::sqrt(m::squares(y, dim)));
    };
    const auto pearson = [](const double* x, const double* y, long dim) {
        const double xMean = m::meanOf(x, dim, -1), yMean = m::meanOf(y, dim, -1);
        const double cit = m::productsAbout(x, xMean, y, yMean, dim, -1);
        return 1.0 - m::guardedCorrelationOf(cit, m::squaresAbout(x, dim, -1, xMean),
                                             m::squaresAbout(y, dim, -1, yMean));
    };
    const struct {
        LaneTable table;
        const char* name;
        std::function<double(const double*, const double*, long)> onePair;
    } tables[] = {{LaneTable::Clark, "Clark", Clark},
                  {LaneTable::Canberra, "Canberra", Canberra},
                  {LaneTable::BrayCurtis, "Bray-Curtis", BrayCurtis},
                  {LaneTable::Hassanat, "Hassanat", Hassanat},
                  {LaneTable::Cosine, "cosine", cosine},
                  {LaneTable::Pearson, "Pearson", pearson}};
    for (const auto& t : tables) {
        for (long dim = 0; dim <= 9; ++dim) {
            SCOPED_TRACE(testing::Message() << t.name << ", inputs " << dim);
            const long rowLen = dim + 2, rowsIn = 70;
            std::vector<double> learn(static_cast<size_t>(rowsIn * rowLen));
            for (double& v : learn) v = value();
            std::vector<double> rows(static_cast<size_t>(kKeyLanes * dim)), columns(rows.size());
            for (double& v : rows) v = value();
            // What the ranker computes once per learning row and per test row.
            std::vector<double> rowSums;
            double testSums[2 * kKeyLanes] = {}, testMeans[kKeyLanes] = {};
            for (long k = 0; k < rowsIn; ++k) {
                const double* x = &learn[k * rowLen];
                if (t.table == LaneTable::Pearson) {
                    rowSums.push_back(m::meanOf(x, dim, -1));
                    rowSums.push_back(m::squaresAbout(x, dim, -1, rowSums.back()));
                } else {
                    rowSums.push_back(std::sqrt(m::squares(x, dim)));
                }
            }
            for (long b = 0; b < kKeyLanes; ++b) {
                const double* y = rows.data() + b * dim;
                if (t.table == LaneTable::Pearson) {
                    testMeans[b] = m::meanOf(y, dim, -1);
                    testSums[b] = m::squaresAbout(y, dim, -1, testMeans[b]);
                    testSums[kKeyLanes + b] = std::sqrt(testSums[b]);
                } else {
                    testSums[b] = std::sqrt(m::squares(y, dim));
                }
            }
            for (long j = 0; j < dim; ++j)
                for (long b = 0; b < kKeyLanes; ++b)
                    columns[j * kKeyLanes + b] = rows[b * dim + j] - testMeans[b];
            std::vector<double> values(static_cast<size_t>(rowsIn * kKeyLanes));
            zelk::rank::laneTableValues(t.table, learn.data(), rowLen, rowsIn,
                                              columns.data(), dim, rowSums.data(), testSums,
                                              values.data());
            for (long k = 0; k < rowsIn; ++k) {
                for (long b = 0; b < kKeyLanes; ++b) {
                    const double want = t.onePair(&learn[k * rowLen], rows.data() + b * dim, dim);
                    const double got = values[k * kKeyLanes + b];
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got)) << k << ", lane " << b;
                    } else {
                        EXPECT_EQ(zelktest::bitsOf(got), zelktest::bitsOf(want)) << k << ", lane " << b;
                    }
                }
            }
        }
    }
}

// The same test rows in blocks of four, keyed side by side by four rankers
// that share a sort array, each ordered in turn, under both sorts: the
// bucket sort's buckets guessed from each ranker's row before (and counted
// while the keys are made), where they hold, or made anew.
TEST(LaneKernels, BlocksOfFourOverTestRowsOfEveryScale) {
    std::mt19937_64 rng(78);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const long dim = 3, n = 300;
    std::vector<double> learn;
    for (long i = 0; i < n; ++i) {
        const double far = i % 50 == 7 ? 1e5 : 0.0;
        for (long j = 0; j < dim; ++j) learn.push_back(far + unit(rng));
        learn.push_back(static_cast<double>(i % 3));
    }
    for (const bool bucketed : {false, true}) {
        std::unique_ptr<Bucketed> bucketSort = bucketed ? std::make_unique<Bucketed>() : nullptr;
        for (const double metric : {2.0, 1.0, 3.0, 0.5, 2.5}) {
            SCOPED_TRACE(testing::Message() << "bucketed " << bucketed << ", metric " << metric);
            std::vector<std::unique_ptr<Ranker>> rankers;
            Ranker* pointers[4];
            for (int b = 0; b < 4; ++b) {
                rankers.push_back(std::make_unique<Ranker>(metric, dim, n));
                if (b > 0) rankers.back()->shareSortSpace(*rankers[0]);
                pointers[b] = rankers.back().get();
            }
            long ranked = 0;
            for (int block = 0; block < 20; ++block) {
                std::vector<std::vector<double>> rows;
                const double* rowPointers[4];
                for (int b = 0; b < 4; ++b) {
                    std::vector<double> row(static_cast<size_t>(dim));
                    // Blocks near the learning rows and far from them.
                    const double offsets[] = {0.5, 0.5, 1e3, 1e3, 0.5, 2e3, 1e-3, 3e4};
                    const double offset = offsets[block % 8];
                    for (long j = 0; j < dim; ++j) row[j] = offset + 0.01 * unit(rng);
                    rows.push_back(row);
                }
                for (int b = 0; b < 4; ++b) rowPointers[b] = rows[b].data();
                RankOutcome outcomes[4];
                Ranker::keysOfBlock(pointers, rowPointers, 4, learn.data(), dim + 1, n,
                                    outcomes);
                SCOPED_TRACE(block);
                for (int b = 0; b < 4; ++b) {
                    if (outcomes[b] == RankOutcome::Ranked) {
                        pointers[b]->finish(learn.data(), dim + 1, n, rowPointers[b]);
                        ++ranked;
                    }
                    const PlainRank want = plainRank(learn, dim, n, rowPointers[b], metric);
                    ASSERT_TRUE(sameAsPlain(*pointers[b], outcomes[b], want, n)) << b;
                }
            }
            EXPECT_EQ(ranked, 80);
        }
    }
}

// The keys of a block of test rows computed in one pass: every row gets the
// outcome and order it gets alone, whatever the other rows of the block do
// (an early exit, a hand-back to the plain path, an order). Blocks of one to
// eleven rows (beyond the most one pass takes), rankers with their own sort
// array or one shared, both sorts.
TEST(LaneKernels, BlockOfTestRowsGivesEachRowItsOwnOutcome) {
    // The Lp families, and the table codes whose blocks of four go side by
    // side.
    const double metrics[] = {2, 1, 3, 0.5, 4, 4.5, 7.3, -4, -5, -7, -8, -12, -21};
    Generator gen(5150);
    long ranked = 0, tooClose = 0, handedBack = 0, mixed = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Scenario s = gen.scenario();
        const double metric = metrics[gen.pick(0, std::size(metrics) - 1)];
        const long count = gen.pick(1, 11);
        std::vector<std::vector<double>> rows;
        for (long b = 0; b < count; ++b) {
            std::vector<double> row = s.row;
            const long kind = gen.pick(0, 3);
            if (kind == 0 && s.n > 0) {
                // A learning row: the early exit.
                const long from = gen.pick(0, s.n - 1);
                std::copy_n(&s.learn[from * (s.dim + 1)], s.dim, row.begin());
            } else if (kind == 1 && s.dim > 0) {
                row[gen.pick(0, s.dim - 1)] = kNaN; // handed back
            } else if (kind == 2) {
                for (double& v : row) v += gen.unit() - 0.5;
            }
            rows.push_back(row);
        }
        const bool bucketed = gen.pick(0, 1) == 1;
        std::unique_ptr<Bucketed> bucketSort = bucketed ? std::make_unique<Bucketed>() : nullptr;
        std::vector<std::unique_ptr<Ranker>> rankers;
        std::vector<Ranker*> pointers;
        std::vector<const double*> rowPointers;
        const bool share = gen.pick(0, 1) == 1;
        for (long b = 0; b < count; ++b) {
            const long capacity = gen.pick(0, 1) ? s.n : 0;
            rankers.push_back(std::make_unique<Ranker>(metric, s.dim, capacity));
            if (share && b > 0) rankers.back()->shareSortSpace(*rankers[0]);
            pointers.push_back(rankers.back().get());
            rowPointers.push_back(rows[b].data());
        }
        std::vector<RankOutcome> outcomes(static_cast<size_t>(count), RankOutcome::Ranked);
        Ranker::keysOfBlock(pointers.data(), rowPointers.data(), count, s.learn.data(),
                            s.dim + 1, s.n, outcomes.data());
        SCOPED_TRACE(trial);
        bool seen[3] = {false, false, false};
        for (long b = 0; b < count; ++b) {
            SCOPED_TRACE(b);
            // Alone, the row gets the same outcome.
            Ranker alone(metric, s.dim, s.n);
            ASSERT_EQ(alone.rank(s.learn.data(), s.dim + 1, s.n, rows[b].data()), outcomes[b]);
            const PlainRank want = plainRank(s.learn, s.dim, s.n, rows[b].data(), metric);
            if (outcomes[b] == RankOutcome::Ranked)
                rankers[b]->finish(s.learn.data(), s.dim + 1, s.n, rows[b].data());
            ASSERT_TRUE(sameAsPlain(*rankers[b], outcomes[b], want, s.n));
            seen[static_cast<int>(outcomes[b])] = true;
        }
        ranked += seen[0];
        tooClose += seen[1];
        handedBack += seen[2];
        mixed += seen[0] && seen[1] && seen[2];
    }
    EXPECT_GT(ranked, 700);
    EXPECT_GT(tooClose, 500);
    EXPECT_GT(handedBack, 500);
    EXPECT_GT(mixed, 150);
}

} // namespace
