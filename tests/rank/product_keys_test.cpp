// The Euclidean keys of many inputs from blocked cross products
// (product_keys.cpp) against the plain path, bit for bit: blocks of test
// rows of every size up to the ranker's, learning sets around the runs of
// the products, near-ties the keys cannot tell apart, the rows the keys hand
// on to the Lp keys, both sorts, and the classifier on one thread and four.
#include "rank_fixtures.h"

#include "rank/cross_products.h"
#include "rank/family_table.h"
#include "rank/rounding.h"

namespace {

using namespace ranktest;

// A learning set of n rows of dim inputs around the test rows, with the
// cases that make keys and distances disagree: repeated rows, rows with the
// differences of an earlier one permuted (equal exact sums, other
// roundings), rows a few units in the last place from an earlier one or with
// its differences scaled by 1 + m 2^-53, and now and then a test row itself.
struct ManyInputs {
    long dim = 0, n = 0, tests = 0;
    std::vector<double> learn; // n rows of dim + 1 values, the class last
    std::vector<double> test;  // tests rows of dim values
    const double* testRow(long b) const { return test.data() + b * dim; }
};

ManyInputs manyInputs(Generator& gen, long dim, long n, long tests, double offset = 0.0) {
    ManyInputs s;
    s.dim = dim;
    s.n = n;
    s.tests = tests;
    const auto value = [&] { return offset + (-3.0 + 6.0 * gen.unit()); };
    for (long k = 0; k < tests * dim; ++k) s.test.push_back(value());
    const double* row = s.test.data();
    for (long i = 0; i < n; ++i) {
        const long kind = i > 0 ? gen.pick(0, 9) : 9;
        const double* from = s.learn.data() + gen.pick(0, i > 0 ? i - 1 : 0) * (dim + 1);
        std::vector<double> r(static_cast<size_t>(dim));
        if (kind == 0) {
            std::copy_n(from, dim, r.begin());
        } else if (kind == 1) {
            for (long j = 0; j < dim; ++j) r[j] = from[j] - row[j];
            std::shuffle(r.begin(), r.end(), std::mt19937_64(static_cast<unsigned>(i)));
            for (long j = 0; j < dim; ++j) r[j] += row[j];
        } else if (kind == 2) {
            for (long j = 0; j < dim; ++j) {
                double v = from[j];
                for (long k = gen.pick(0, 3); k > 0; --k)
                    v = std::nextafter(v, gen.pick(0, 1) ? kInf : -kInf);
                r[j] = v;
            }
        } else if (kind == 3) {
            const double f = 1.0 + static_cast<double>(gen.pick(-1000, 1000)) * 0x1p-53;
            for (long j = 0; j < dim; ++j) r[j] = row[j] + (from[j] - row[j]) * f;
        } else if (kind == 4 && gen.pick(0, 20) == 0) {
            std::copy_n(s.testRow(gen.pick(0, tests - 1)), dim, r.begin());
        } else {
            for (double& v : r) v = value();
        }
        s.learn.insert(s.learn.end(), r.begin(), r.end());
        s.learn.push_back(static_cast<double>(gen.pick(0, 2)));
    }
    return s;
}

// Keys the set's test rows as one block (in parts of the ranker's largest)
// and compares every row with the plain path; returns the outcomes.
std::vector<RankOutcome> rankBlock(const ManyInputs& s) {
    std::vector<std::unique_ptr<Ranker>> rankers;
    std::vector<Ranker*> rs;
    std::vector<const double*> rows;
    for (long b = 0; b < s.tests; ++b) {
        rankers.push_back(std::make_unique<Ranker>(2.0, s.dim, s.n));
        rs.push_back(rankers.back().get());
        rows.push_back(s.testRow(b));
    }
    std::vector<RankOutcome> outcomes(static_cast<size_t>(s.tests), RankOutcome::Plain);
    Ranker::keysOfBlock(rs.data(), rows.data(), s.tests, s.learn.data(), s.dim + 1, s.n,
                        outcomes.data());
    for (long b = 0; b < s.tests; ++b) {
        SCOPED_TRACE(b);
        if (outcomes[b] == RankOutcome::Ranked)
            rs[b]->finish(s.learn.data(), s.dim + 1, s.n, rows[b]);
        const PlainRank want = plainRank(s.learn, s.dim, s.n, rows[b], 2.0);
        EXPECT_TRUE(sameAsPlain(*rs[b], outcomes[b], want, s.n));
    }
    return outcomes;
}

// One product made again (for the ordering's comparisons of whole keys) is
// the block's, bit for bit, at every place of the tiles and chunks, and
// within the proof's bound of the exact sum.
// Both forms: four lanes (where the machine has them) and plain.
struct PlainProducts {
    PlainProducts() { zelk::rank::setProductLanes(false); }
    ~PlainProducts() { zelk::rank::setProductLanes(true); }
};

TEST(ProductKeys, OneProductIsTheBlocksBitForBit) {
    for (const bool plainForm : {false, true}) {
        SCOPED_TRACE(plainForm ? "plain form" : "four lanes");
        std::unique_ptr<PlainProducts> form;
        if (plainForm) form = std::make_unique<PlainProducts>();
        Generator gen(12);
        for (const long dim : {1L, 3L, 4L, 5L, 255L, 256L, 257L, 600L}) {
            const long count = 6, m = 50, rowLen = dim + 3;
            std::vector<double> tests(static_cast<size_t>(count * dim)), learn(static_cast<size_t>(m * rowLen));
            for (double& v : tests) v = std::ldexp(-1.0 + 2.0 * gen.unit(), static_cast<int>(gen.pick(-3, 3)));
            for (double& v : learn) v = std::ldexp(-1.0 + 2.0 * gen.unit(), static_cast<int>(gen.pick(-3, 3)));
            std::vector<const double*> rows;
            for (long b = 0; b < count; ++b) rows.push_back(tests.data() + b * dim);
            zelk::rank::CrossProducts products;
            products.setTests(rows.data(), count, dim);
            std::vector<double> out(static_cast<size_t>(count * m));
            products.multiply(learn.data(), rowLen, m, out.data());
            for (long b = 0; b < count; ++b)
                for (long j = 0; j < m; ++j) {
                    const double* l = learn.data() + j * rowLen;
                    const double again = zelk::rank::CrossProducts::product(rows[b], l, dim);
                    ASSERT_TRUE(sameBits(&again, &out[b * m + j], 1)) << dim << " " << b << " " << j;
                    long double exact = 0.0L, absolute = 0.0L;
                    for (long k = 0; k < dim; ++k) {
                        exact += static_cast<long double>(rows[b][k]) * l[k];
                        absolute += std::fabs(static_cast<long double>(rows[b][k]) * l[k]);
                    }
                    EXPECT_LE(std::fabs(static_cast<long double>(again) - exact),
                              zelk::rank::roundingBound(static_cast<double>(dim)) * absolute);
                }
        }
    }
}

TEST(ProductKeys, TakenForEuclideanRowsFromTheCrossoverOn) {
    const long at = zelk::rank::kCrossProductInputs;
    EXPECT_TRUE(zelk::rank::familyOf(2.0, at).crossProducts);
    EXPECT_TRUE(zelk::rank::familyOf(0.0, 784).crossProducts);
    EXPECT_FALSE(zelk::rank::familyOf(2.0, at - 1).crossProducts);
    EXPECT_FALSE(zelk::rank::familyOf(3.0, 784).crossProducts);
    EXPECT_FALSE(zelk::rank::familyOf(-3.0, 784).crossProducts);
    const Ranker ranker(2.0, 784, 0);
    EXPECT_EQ(ranker.productBlockRows(20000), Ranker::kMaxBlockRows);
    EXPECT_GE(ranker.productBlockRows(10000000), 4);
    EXPECT_EQ(Ranker(2.0, 8, 0).productBlockRows(20000), 0);
}

// Random sets: inputs from the crossover to 800, learning rows around the
// runs of products (192), their groups (48) and tiles (3), blocks of 1 to 70
// test rows (more than one block of the ranker's), both sorts. Every row is ranked, or found too close where a test row is a
// learning row: none is left to the plain path.
TEST(ProductKeys, RandomBlocksRankAsThePlainPath) {
    Generator gen(3030);
    const long dims[] = {64, 65, 66, 67, 101, 256, 784, 800};
    const long sizes[] = {1, 2, 3, 47, 48, 49, 191, 192, 193, 400};
    for (int trial = 0; trial < 32; ++trial) {
        const long dim = dims[trial % 8];
        // (The plain path of the widest rows is slow: their sets and blocks
        // stay small.)
        const long n = sizes[gen.pick(0, dim > 200 ? 8 : 9)];
        const long tests = gen.pick(1, dim > 200 ? 20 : 70);
        SCOPED_TRACE(testing::Message() << "dim " << dim << " n " << n << " tests " << tests);
        const ManyInputs s = manyInputs(gen, dim, n, tests);
        // Every fourth set with the plain form of the products.
        std::unique_ptr<PlainProducts> form;
        if (trial % 4 == 3) form = std::make_unique<PlainProducts>();
        const auto check = [&] {
            for (RankOutcome o : rankBlock(s)) EXPECT_NE(o, RankOutcome::Plain);
        };
        check();
        const Bucketed bucketed;
        check();
    }
}

// Pinned sets where the keys alone would not do: every row against the plain
// path, and the outcome the row must get.
TEST(ProductKeys, PinnedCasesAgainstThePlainPath) {
    struct Case {
        const char* name;
        double offset;  // added to every value
        double scale;   // every value times this (after the offset)
        int special;    // 0 none, 1 a NaN input, 2 an infinite input, 3 the test row repeated
        RankOutcome want;   // test row 2
        RankOutcome others; // the other test rows
    };
    const RankOutcome ranked = RankOutcome::Ranked, plain = RankOutcome::Plain;
    const Case cases[] = {
        {"ordinary", 0.0, 1.0, 0, ranked, ranked},
        // Common offsets: the bound grows with the lengths, chains get long.
        {"offset 1e3", 1e3, 1.0, 0, ranked, ranked},
        {"offset 1e6", 1e6, 1.0, 0, ranked, ranked},
        // Keys below the proof's range, handed to the Lp keys: distances
        // near the early exit, which they leave to the plain path.
        {"tiny", 0.0, 1e-11, 0, plain, plain},
        // Lengths beyond the proof: the same.
        {"huge", 0.0, 1e150, 0, plain, plain},
        {"not a number", 0.0, 1.0, 1, plain, plain},
        {"infinite", 0.0, 1.0, 2, plain, ranked},
        {"coinciding", 0.0, 1.0, 3, RankOutcome::TooClose, ranked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generator gen(77);
        ManyInputs s = manyInputs(gen, 100, 150, 5, c.offset);
        for (double& v : s.test) v *= c.scale;
        for (long i = 0; i < s.n; ++i)
            for (long j = 0; j < s.dim; ++j) s.learn[i * (s.dim + 1) + j] *= c.scale;
        // The special value in learning row 60, which test row 2 repeats.
        double* learn60 = s.learn.data() + 60 * (s.dim + 1);
        if (c.special == 1) learn60[7] = kNaN;
        if (c.special == 2) s.test[2 * s.dim + 7] = kInf;
        if (c.special == 3) std::copy_n(s.testRow(2), s.dim, learn60);
        const std::vector<RankOutcome> got = rankBlock(s);
        for (long b = 0; b < s.tests; ++b) EXPECT_EQ(got[b], b == 2 ? c.want : c.others) << b;
    }
}

// The classifier with these keys: blocks of test rows on one thread and on
// four, the last block cut short, the radix and the bucket sort, repeated
// calls on one model, the same bytes as the plain path.
TEST(ProductKeys, ClassifierGivesThePlainBytes) {
    Generator gen(9);
    const long dim = 64, n = 400, tests = 70;
    const ManyInputs s = manyInputs(gen, dim, n, tests);
    std::vector<double> X;
    std::vector<long> y;
    for (long i = 0; i < n; ++i) {
        X.insert(X.end(), s.learn.begin() + i * (dim + 1), s.learn.begin() + i * (dim + 1) + dim);
        y.push_back(i % 4);
    }
    const auto predict = [&](unsigned threads, int calls) {
        zelk::Classifier model({2.0, zelk::Normalization::Never, threads});
        model.fit({X.data(), static_cast<size_t>(n), static_cast<size_t>(dim)}, y.data(), 4);
        std::vector<double> out(static_cast<size_t>(4 * tests));
        for (int call = 0; call < calls; ++call) {
            std::vector<double> again(out.size(), -7.0);
            model.predict_proba({s.test.data(), static_cast<size_t>(tests), static_cast<size_t>(dim)},
                                again.data(), zelk::RowControl{});
            if (call > 0) {
                EXPECT_TRUE(sameBits(again.data(), out.data(), out.size()));
            }
            out = again;
        }
        return out;
    };
    std::vector<double> plain;
    {
        const PlainOnly off;
        plain = predict(1, 1);
    }
    for (const bool bucketed : {false, true}) {
        std::unique_ptr<Bucketed> sort;
        if (bucketed) sort = std::make_unique<Bucketed>();
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " bucketed " << bucketed);
            const std::vector<double> fast = predict(threads, 2);
            EXPECT_TRUE(sameBits(fast.data(), plain.data(), fast.size()));
        }
    }
}

} // namespace
