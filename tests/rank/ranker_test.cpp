// The ranking shortcut against the plain path: the same permutation, the same
// early exit and the same failures, bit for bit, on rows made to sit on the
// edges of its proof, for every Lp exponent family and the table metrics.
#include "zelk.h"
#include "zelk/zelk.hpp"

#include "rank/ranker.h"
#include "rank/lane_kernels.h"
#include "classifier/rows_ahead.h"
#include "rank/shortcut_switch.h"
#include "bits.h"
#include "classifier_task.h"
#include "exchange_sort.h"
#include "metrics/sums.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zelk::rank::RankOutcome;
using zelk::rank::Ranker;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns the shortcut off for the lifetime of the object.
struct PlainOnly {
    PlainOnly() { zelk::rank::setRankingShortcuts(false); }
    ~PlainOnly() { zelk::rank::setRankingShortcuts(true); }
};

// The plain path of one test row: every distance in learning-row order up to
// the first one below 1e-10 (the early exit) or below 0 (a failure), then the
// exchange sort.
struct PlainRank {
    bool tooClose = false;
    bool failed = false;
    bool notANumber = false; // some distance is not a number
    double closest = kInf;   // the least distance measured
    std::vector<long> order;
};

PlainRank plainRank(const std::vector<double>& learn, long dim, long n, const double* row,
                    double metric, const double* factors = nullptr,
                    const long* classOf = nullptr) {
    PlainRank r;
    std::vector<TDist> d(static_cast<size_t>(n), TDist{1e33, 0, 0, 0.0});
    for (long i = 0; i < n; ++i) {
        d[i].I = i;
        const double v = distance(&learn[i * (dim + 1)], row, factors, dim, metric,
                                  classOf == nullptr ? 0 : classOf[i]);
        r.closest = std::min(r.closest, v);
        r.notANumber = r.notANumber || std::isnan(v);
        if (v < 0.0) {
            r.failed = true;
            return r;
        }
        if (v < 1e-10) {
            r.tooClose = true;
            return r;
        }
        d[i].D = v;
    }
    zelktest::exchangeSort(d.data(), n);
    for (const TDist& t : d) r.order.push_back(t.I);
    return r;
}

// The key term of the Lp ranking, formed as the ranker forms it.
double keyTerm(double a, double p) {
    if (p == 1.0) return a;
    const double twice = 2.0 * p;
    if (twice == std::floor(twice) && p <= 8.5) {
        const int k = static_cast<int>(std::floor(p));
        const bool half = twice != 2.0 * k;
        double v = half ? std::sqrt(a) : a;
        for (int s = half ? 0 : 1; s < k; ++s) v *= a;
        return v;
    }
    return std::exp(p * std::log(a));
}

// The key of a learning row: the key terms summed in two interleaved
// partial sums, even and odd inputs apart.
double keyOf(const double* x, const double* row, long dim, double p) {
    double s0 = 0.0, s1 = 0.0;
    long j = 0;
    for (; j + 1 < dim; j += 2) {
        s0 += keyTerm(std::fabs(x[j] - row[j]), p);
        s1 += keyTerm(std::fabs(x[j + 1] - row[j + 1]), p);
    }
    if (j < dim) s0 += keyTerm(std::fabs(x[j] - row[j]), p);
    return s0 + s1;
}

// The rows in the order of their keys alone, ties by index.
std::vector<long> keyOrder(const std::vector<double>& learn, long dim, long n, const double* row,
                           double p) {
    std::vector<long> order(static_cast<size_t>(n));
    std::vector<double> keys(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        order[i] = i;
        keys[i] = keyOf(&learn[i * (dim + 1)], row, dim, p);
    }
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) { return keys[a] < keys[b]; });
    return order;
}

// Whether the ranker's outcome `got` is the plain path's: a row handed back
// is always fine; otherwise no failure, the same early exit, and when ranked
// the same permutation.
testing::AssertionResult sameAsPlain(const Ranker& ranker, RankOutcome got,
                                     const PlainRank& want, long n) {
    if (got == RankOutcome::Plain) return testing::AssertionSuccess();
    if (want.failed) return testing::AssertionFailure() << "the plain path fails";
    if ((got == RankOutcome::TooClose) != want.tooClose)
        return testing::AssertionFailure() << "early exit " << !want.tooClose << " against " << want.tooClose;
    if (got == RankOutcome::TooClose) return testing::AssertionSuccess();
    for (long i = 0; i < n; ++i) {
        if (ranker.index(i) != want.order[i])
            return testing::AssertionFailure() << "position " << i << ": row " << ranker.index(i)
                                               << " against " << want.order[i];
    }
    return testing::AssertionSuccess();
}

// Random learning sets built around a test row so that the plain sums and the
// exact distances meet every case of the proof: exact ties (small integers,
// repeated rows, the same differences in another order), near-ties (values a
// few units in the last place apart, differences permuted so that the
// roundings differ), rows at and around the early-exit distance, and huge,
// tiny, subnormal, infinite and not-a-number values.
struct Scenario {
    long dim = 0;
    long n = 0;
    std::vector<double> learn; // n rows of dim + 1 values, the class last
    std::vector<double> row;
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

    Scenario scenario() {
        Scenario s;
        s.dim = pick(0, 9);
        s.n = pick(0, 160);
        const int style = static_cast<int>(pick(0, 6));
        // Far from 1 the roundings of log and exp weigh most.
        static const int scales[] = {-60, 200, 300, 330};
        scale_ = scales[pick(0, 3)];
        // A third of the sets hold rows near the test row.
        const bool near = pick(0, 2) == 0;
        for (long j = 0; j < s.dim; ++j) s.row.push_back(value(style));
        for (long i = 0; i < s.n; ++i) {
            const long kind = pick(0, 9);
            std::vector<double> r(static_cast<size_t>(s.dim));
            if (kind == 0 && i > 0) {
                // A repeated learning row.
                const long from = pick(0, i - 1);
                std::copy_n(&s.learn[from * (s.dim + 1)], s.dim, r.begin());
            } else if (kind == 1 && i > 0) {
                // The same differences in another order: equal exact squares,
                // summed in another order.
                const long from = pick(0, i - 1);
                for (long j = 0; j < s.dim; ++j)
                    r[j] = s.learn[from * (s.dim + 1) + j] - s.row[j];
                std::shuffle(r.begin(), r.end(), rng_);
                for (long j = 0; j < s.dim; ++j) r[j] += s.row[j];
            } else if (kind == 2 && i > 0) {
                // A few units in the last place away from an earlier row.
                const long from = pick(0, i - 1);
                for (long j = 0; j < s.dim; ++j) {
                    double v = s.learn[from * (s.dim + 1) + j];
                    for (long k = pick(0, 3); k > 0; --k) v = std::nextafter(v, pick(0, 1) ? kInf : -kInf);
                    r[j] = v;
                }
            } else if (kind == 5 && i > 0) {
                // The differences of an earlier row scaled by 1 + m 2^-53: sums
                // of squares a few hundred units in the last place apart, as
                // far as the roundings of log and exp reach.
                const long from = pick(0, i - 1);
                const double f = 1.0 + static_cast<double>(pick(-1000, 1000)) * 0x1p-53;
                for (long j = 0; j < s.dim; ++j)
                    r[j] = s.row[j] + (s.learn[from * (s.dim + 1) + j] - s.row[j]) * f;
            } else if (kind == 3 && near && s.dim > 0 && pick(0, 3) == 0) {
                // Around the early exit: a difference of about 1e-10 in one input.
                for (long j = 0; j < s.dim; ++j) r[j] = s.row[j];
                const long j = pick(0, s.dim - 1);
                const double scale = pick(0, 1) ? 1e-10 : 1e-9 * std::sqrt(unit() * 2.0);
                double delta = scale;
                for (long k = pick(-6, 6); k != 0; k += (k > 0 ? -1 : 1))
                    delta = std::nextafter(delta, k > 0 ? kInf : 0.0);
                r[j] = s.row[j] + delta;
            } else if (kind == 4 && near && pick(0, 5) == 0) {
                // The test row itself.
                std::copy(s.row.begin(), s.row.end(), r.begin());
            } else {
                for (long j = 0; j < s.dim; ++j) r[j] = value(style);
            }
            s.learn.insert(s.learn.end(), r.begin(), r.end());
            s.learn.push_back(static_cast<double>(pick(0, 2)));
        }
        return s;
    }

private:
    double value(int style) {
        switch (style) {
        case 0: return static_cast<double>(pick(-2, 2));
        case 1: return static_cast<double>(pick(0, 3)) * 0.1;
        case 2: return -3.0 + 6.0 * unit();
        case 3: {
            // Mostly ordinary, now and then extreme.
            static const double extremes[] = {1e100, -1e100, 1e101, 1e118, -1e120, 1e150, 1e160, -1e200, 1e-160,
                                              4.9e-324, -2.2e-308, 1e-30, kInf, -kInf, kNaN};
            if (pick(0, 300) == 0) return extremes[pick(0, std::size(extremes) - 1)];
            return static_cast<double>(pick(-3, 3));
        }
        case 4: return std::ldexp(-1.0 + 2.0 * unit(), static_cast<int>(pick(-60, 60)));
        case 5: return std::ldexp(-1.0 + 2.0 * unit(), scale_);
        default: return 1.0 + static_cast<double>(pick(0, 7)) * 0x1p-52;
        }
    }

    std::mt19937_64 rng_;
    int scale_ = 0;
};

// Every Lp exponent family: the keys are formed by multiplication (1, 2, 3),
// a root (1/2), a root and multiplications (halves and whole numbers up to
// 8) or exp and log (the rest); the Euclidean default codes take p = 2.
struct Family {
    const char* name;
    std::vector<double> metrics;
    // Least counts of each branch over the trials.
    long ranked, tooClose, handedBack, reordered, atTheExit;
};

TEST(RankOutcome, SamePermutationAndEarlyExitAsThePlainPath) {
    const Family families[] = {
        {"Euclidean", {2, 0, -13, -0.5, -26, kNaN, -1e300}, 600, 600, 120, 350, 40},
        {"city block", {1}, 600, 600, 120, 350, 40},
        {"cube", {3}, 600, 600, 120, 350, 40},
        {"root", {0.5}, 600, 600, 120, 350, 40},
        {"root and products", {1.5, 4, 6.5, 8.5}, 600, 600, 120, 350, 40},
        {"exp and log", {7.3, 0.3, 2.0000001, 8.75}, 600, 600, 120, 350, 40},
        // Differences near 1e-10 vanish in the huge powers: no row sits at
        // the early exit, and most rows hold a difference whose power is
        // capped (left to the plain path).
        {"huge", {40, 1000, 1e5}, 150, 600, 700, 80, -1},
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
TEST(RankOutcome, OneRankerOverTestRowsOfEveryScale) {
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
        for (const double metric : {2.0, 1.0, 0.5, 7.3}) {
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

// Sorts the items of every learning set bucket by bucket, as those of large
// sets are, for the lifetime of the object.
struct Bucketed {
    Bucketed() { zelk::rank::setBucketedSortRows(1); }
    ~Bucketed() { zelk::rank::setBucketedSortRows(0); }
};

// The same test rows in blocks of four, keyed side by side by four rankers
// that share a sort array, each ordered in turn, under both sorts: the
// bucket sort's buckets guessed from each ranker's row before (and counted
// while the keys are made), where they hold, or made anew.
TEST(RankOutcome, BlocksOfFourOverTestRowsOfEveryScale) {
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
        for (const double metric : {2.0, 1.0, 3.0}) {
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

// The four-lane keys against the one-row key, bit for bit, lane by lane:
// every input count up to nine, learning rows with gaps between them, and
// values that reach every corner of the arithmetic (signed zeros,
// subnormals, differences that overflow, infinities, not-a-number).
TEST(RankOutcome, FourLaneKeysHaveTheBitsOfTheOneRowKey) {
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
    } terms[] = {{LaneTerm::Abs, 1.0}, {LaneTerm::Square, 2.0}, {LaneTerm::Cube, 3.0}};
    for (const auto& t : terms) {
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
                                       keys.data());
            for (long k = 0; k < m; ++k) {
                for (long b = 0; b < kKeyLanes; ++b) {
                    const double want = keyOf(&learn[k * rowLen], rows.data() + b * dim, dim, t.p);
                    const double got = keys[k * kKeyLanes + b];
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

// The four-lane values of the table metrics against their one-pair code,
// bit for bit, lane by lane, over the same corners (denominators of zero and
// of either sign, rows of zero length or deviation, overflowing products):
// the distances of Clark, Canberra and Bray-Curtis as the metric functions
// give them, the angle's cosine and the Pearson distance as the ranker forms
// them from the pieces of the metrics' sums.
TEST(RankOutcome, FourLaneTableValuesHaveTheBitsOfTheOnePairCode) {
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

// The table metrics: the exact distances ranked, the early exit where the
// plain path takes it, and every row with a failure (a negative distance) or
// a distance that is not a number handed back.
TEST(RankOutcome, TableMetricsGiveThePlainPathsOrderAndExits) {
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

// The Mahalanobis codes with random factor blocks (one per class for -2, the
// first for rows of no class): the keys of the transformed rows and their
// intervals give the plain path's order and exits. Rows with huge, infinite
// or not-a-number values are handed back.
TEST(RankOutcome, MahalanobisCodesGiveThePlainPathsOrderAndExits) {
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

// Random factor blocks (three classes) and classes of the rows of s, given
// to the ranker under the Mahalanobis codes (null under the others).
class FormArguments {
public:
    FormArguments(Generator& gen, double metric, const Scenario& s)
        : form_(metric == -1 || metric == -2) {
        const long classes = 3;
        factors_.resize(static_cast<size_t>(classes * s.dim * s.dim + 1));
        for (double& f : factors_) f = gen.pick(0, 3) == 0 ? 0.0 : -1.0 + 2.0 * gen.unit();
        classOf_.resize(static_cast<size_t>(s.n + 1));
        for (long& c : classOf_) c = gen.pick(-1, classes - 1);
    }
    const double* factors() const { return form_ ? factors_.data() : nullptr; }
    const long* classes() const { return form_ ? classOf_.data() : nullptr; }

private:
    bool form_;
    std::vector<double> factors_;
    std::vector<long> classOf_;
};

// The values a ranker keeps per learning row (transformed rows, norms, means
// and deviations) made once and shared by several rankers, as the workers of
// one classification share them: every sharing ranker gives the plain path's
// outcome without a copy of its own. A copy made for another array, or for
// fewer rows of this one, is not taken for this set: the ranker then makes
// its own and is still right.
TEST(RankOutcome, RankersShareOnePreparedCopyOfTheLearningRows) {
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

// Two rows (test row 0) for each way the key and the exact distance order
// rows differently: keys in one order and distances in the other, equal keys
// with the first row farther, and unequal keys with equal distances (the
// lower index must come first). Each pair is checked to show the difference.
TEST(RankOutcome, PinnedPairsWhereKeyAndDistanceDisagree) {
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

// The same for the angle metric, whose key is 1 - cosine (test row 1, 2, 3):
// equal keys with the first row farther, and unequal keys with equal angles.
TEST(RankOutcome, PinnedPairsWhereCosineAndAngleDisagree) {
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

// The same for the Mahalanobis keys (the length of z x - z y): two rows whose
// keys order them one way and whose exact distances the other.
TEST(RankOutcome, PinnedPairWhereTransformedRowsAndDistanceDisagree) {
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

// A row that differs from the test row in one input by delta, beside a far
// one: below 1e-10 the early exit, just above it the plain path (the key is
// too small to rule the exit out), further away the shortcut's own order.
TEST(RankOutcome, RowsNearTheEarlyExit) {
    struct Case {
        double delta;
        RankOutcome outcome;
    };
    const Case cases[] = {{0.0, RankOutcome::TooClose},
                          {0.5e-10, RankOutcome::TooClose},
                          {1.5e-10, RankOutcome::Plain},
                          {1e-8, RankOutcome::Ranked}};
    const double row[] = {0.25, -1};
    for (double p : {0.5, 1.0, 2.0, 3.0, 7.3}) {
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

// Codes the ranker does not take (the Mahalanobis codes, which need the
// factor matrices; exponents outside the proven range) and a switched-off
// shortcut leave the row to the plain path.
TEST(RankOutcome, OtherCodesAndTheSwitchTakeThePlainPath) {
    const std::vector<double> learn = {1, 2, 0, 3, 4, 1};
    const double row[] = {0, 0};
    for (double metric : {-1.0, -2.0, -1.5, -2.5, 0.05, 2e6}) {
        Ranker ranker(metric, 2, 2);
        EXPECT_FALSE(ranker.applies()) << metric;
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Plain) << metric;
    }
    for (double metric : {2.0, 2.5, -7.0}) {
        Ranker ranker(metric, 2, 2);
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Ranked) << metric;
        const PlainOnly plain;
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Plain) << metric;
    }
}

// The keys of a block of test rows computed in one pass: every row gets the
// outcome and order it gets alone, whatever the other rows of the block do
// (an early exit, a hand-back to the plain path, an order). Blocks of one to
// eleven rows (beyond the most one pass takes), rankers with their own sort
// array or one shared, both sorts.
TEST(RankOutcome, BlockOfTestRowsGivesEachRowItsOwnOutcome) {
    // The Lp families, and the table codes whose blocks of four go side by
    // side.
    const double metrics[] = {2, 1, 3, 0.5, 4.5, 7.3, -4, -5, -7, -8, -21};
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

// The bucket sort of large sets, taken by these small ones, under every way
// of keying: the plain path's order and exits, as with the radix sort, with
// the buckets made for the row or guessed from the row before.
TEST(RankOutcome, BucketSortGivesThePlainPathsOrderUnderEveryCode) {
    const double codes[] = {2, 1, 3, 0.5, 7.3, -1, -2, -3, -4, -7, -11, -21};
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

// A block of test rows keyed together whose rows end differently: one
// scored from the ranker's order, one coinciding with a learning row (its
// class distribution written), one handed back to the plain path (a
// difference beyond the keys' range), and so on to a last block cut short
// by the end of the rows. One thread and two, against the plain path.
TEST(RankOutcome, ClassifierBlockWhoseRowsEndDifferently) {
    std::mt19937_64 rng(606);
    std::uniform_real_distribution<double> unit(-3.0, 3.0);
    std::vector<double> X;
    std::vector<long> y;
    const long n = 3000; // enough work for two workers
    for (long i = 0; i < n; ++i) {
        X.push_back(unit(rng));
        X.push_back(unit(rng));
        y.push_back(i % 3);
    }
    const auto learningRow = [&](long i) { return std::vector<double>{X[2 * i], X[2 * i + 1]}; };
    const std::vector<std::vector<double>> rows = {
        {0.3, -0.2}, learningRow(5), {1e200, 0.0}, {1.1, 2.5}, learningRow(17), {-2.0, 0.5}};
    std::vector<double> T;
    for (const auto& r : rows) T.insert(T.end(), r.begin(), r.end());
    const long testRows = static_cast<long>(rows.size());
    ASSERT_EQ(zelk::classifier::planRows(2, testRows, 2.0 * n).workers, 2);
    for (const double metric : {2.0, 7.3}) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(metric);
            SCOPED_TRACE(threads);
            auto predict = [&](std::vector<zelk::RowOutcome>& outcomes) {
                zelk::Classifier model({metric, zelk::Normalization::Never, threads});
                model.fit({X.data(), static_cast<size_t>(n), 2}, y.data(), 3);
                std::vector<double> out(static_cast<size_t>(3 * testRows), -7.0);
                zelk::RowControl control;
                control.write_coinciding = true;
                control.after_row = [&](const zelk::RowReport& r) {
                    outcomes.push_back(r.outcome);
                    return true;
                };
                model.predict_proba({T.data(), static_cast<size_t>(testRows), 2}, out.data(),
                                    control);
                return out;
            };
            std::vector<zelk::RowOutcome> fastOutcomes, plainOutcomes;
            const std::vector<double> fast = predict(fastOutcomes);
            std::vector<double> plain;
            {
                const PlainOnly off;
                plain = predict(plainOutcomes);
            }
            const zelk::RowOutcome scored = zelk::RowOutcome::Scored;
            const zelk::RowOutcome coinciding = zelk::RowOutcome::Coinciding;
            EXPECT_EQ(fastOutcomes, (std::vector<zelk::RowOutcome>{scored, coinciding, scored,
                                                                   scored, coinciding, scored}));
            EXPECT_EQ(fastOutcomes, plainOutcomes);
            EXPECT_TRUE(zelktest::sameBits(fast.data(), plain.data(), fast.size()));
            // The coinciding rows take their learning row's class.
            EXPECT_EQ(fast[3 + 5 % 3], 1.0);
            EXPECT_EQ(fast[12 + 17 % 3], 1.0);
        }
    }
}

// ---------------------------------------------------------------------------
// The whole classifier with the shortcut and without it.
// ---------------------------------------------------------------------------

// A run with the learning array after it.
struct Classified : zelktest::ClassifierRun {
    std::vector<double> learn;
};

Classified classify(std::vector<double> learn, const std::vector<double>& test, long dim, long classes,
             long taResp, double metric, long repeated, std::vector<long> count,
             const std::vector<double>& weit) {
    zelktest::ClassifierTask t{std::move(learn), test,     dim,  classes, taResp, metric,
                               repeated,         std::move(count), weit, "cmp"};
    Classified r;
    static_cast<zelktest::ClassifierRun&>(r) = zelktest::runClassifier(t, -7.0);
    r.learn = std::move(t.learn);
    return r;
}

using zelktest::sameBits;

TEST(RankOutcome, ClassifierGivesTheSameBytesWithAndWithoutTheShortcut) {
    zelktest::TempDir dir;
    Generator gen(4711);
    const double metrics[] = {2,  0,  -13, -0.5, 1,   3,   0.5, 7.3, -1, -2, -3,
                              -4, -7, -8,  -11,  -12, -17, -21, -25};
    for (int trial = 0; trial < 400; ++trial) {
        const long dim = gen.pick(1, 6), classes = gen.pick(1, 3), taResp = gen.pick(0, 1);
        const long ls = gen.pick(1, 400), ts = gen.pick(1, 8);
        const int style = static_cast<int>(gen.pick(0, 3));
        const long repeated = gen.pick(0, 3) == 0 ? 1 : 0;
        auto value = [&] {
            if (style == 0) return static_cast<double>(gen.pick(0, 3));
            if (style == 1) return -2.0 + 4.0 * gen.unit();
            if (style == 2 && gen.pick(0, 200) == 0) return kNaN;
            return static_cast<double>(gen.pick(0, 9)) * 0.1;
        };
        std::vector<double> learn, test, weit;
        for (long i = 0; i < ls; ++i) {
            if (i > 0 && gen.pick(0, 4) == 0) {
                const long from = gen.pick(0, i - 1);
                for (long j = 0; j <= dim; ++j) learn.push_back(learn[from * (dim + 1) + j]);
            } else {
                for (long j = 0; j < dim; ++j) learn.push_back(value());
                learn.push_back(static_cast<double>(gen.pick(0, classes - 1)));
            }
            weit.push_back(static_cast<double>(gen.pick(1, 3)));
        }
        for (long k = 0; k < ts; ++k) {
            for (long j = 0; j < dim; ++j) test.push_back(value());
            for (long r = 0; r < taResp; ++r) test.push_back(0.0);
        }
        std::vector<long> count(static_cast<size_t>(classes), 0);
        for (long i = 0; i < ls; ++i) ++count[static_cast<size_t>(learn[i * (dim + 1) + dim])];
        const double metric = metrics[gen.pick(0, std::size(metrics) - 1)];

        const Classified fast = classify(learn, test, dim, classes, taResp, metric, repeated, count, weit);
        Classified plain;
        {
            const PlainOnly off;
            plain = classify(learn, test, dim, classes, taResp, metric, repeated, count, weit);
        }
        SCOPED_TRACE(trial);
        ASSERT_EQ(fast.result, plain.result);
        ASSERT_EQ(fast.out, plain.out);
        ASSERT_EQ(fast.howfar, plain.howfar);
        ASSERT_TRUE(sameBits(fast.probab, plain.probab));
        ASSERT_TRUE(sameBits(fast.learn, plain.learn));
    }
}

} // namespace

namespace {

// A test row that coincides with learning rows gets their class distribution.
// After the ranker's early exit only the rows whose key lies outside the
// proven range are measured: here row 1 (the early exit itself), row 3 (a key
// below the range but a distance of 5e-10, which must not count) and row 4
// (the test row repeated, which must). Rows 0 and 2 lie far away. Starting
// after the early exit's row, dropping a row of the list, or counting a key
// below the range as a coinciding row each changes the distribution from
// {1/2, 1/2}; every exponent family and both ways give it.
TEST(RankOutcome, CoincidingRowsAfterTheEarlyExitAsThePlainPass) {
    const std::vector<double> X = {5, 1 + 5e-11, 3, 1 + 5e-10, 1};
    const std::vector<long> y = {0, 0, 1, 1, 1};
    const std::vector<double> T = {1};
    for (const double metric : {2.0, 1.0, 3.0, 0.5, 4.0, 7.3}) {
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
