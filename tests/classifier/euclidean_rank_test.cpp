// The Euclidean shortcut against the plain path: the same permutation and the
// same early exit, bit for bit, on rows made to sit on the edges of its proof.
#include "zelk.h"

#include "classifier/euclidean_rank.h"
#include "exchange_sort.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using zelk_classifier::EuclideanRank;
using zelk_classifier::EuclideanRanker;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns the shortcut off for the lifetime of the object.
struct PlainOnly {
    PlainOnly() { zelk_classifier::setEuclideanShortcut(false); }
    ~PlainOnly() { zelk_classifier::setEuclideanShortcut(true); }
};

// The plain path of one test row: every distance in learning-row order up to
// the first one below 1e-10, then the exchange sort.
struct PlainRank {
    bool tooClose = false;
    double closest = kInf; // the least distance measured
    std::vector<long> order;
};

PlainRank plainRank(const std::vector<double>& learn, long dim, long n, const double* row,
                    double metric) {
    PlainRank r;
    std::vector<TDist> d(static_cast<size_t>(n), TDist{1e33, 0, 0, 0.0});
    for (long i = 0; i < n; ++i) {
        d[i].I = i;
        const double v = distance(&learn[i * (dim + 1)], row, nullptr, dim, metric, 0);
        r.closest = std::min(r.closest, v);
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

TEST(EuclideanRank, SamePermutationAndEarlyExitAsThePlainPath) {
    Generator gen(909);
    const double metrics[] = {2, 0, -13, -0.5, -26, kNaN, -1e300};
    long ranked = 0, tooClose = 0, handedBack = 0, reordered = 0, atTheExit = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        const Scenario s = gen.scenario();
        const double metric = metrics[gen.pick(0, std::size(metrics) - 1)];
        const PlainRank want = plainRank(s.learn, s.dim, s.n, s.row.data(), metric);
        if (want.closest > 0.99e-10 && want.closest < 1.01e-10) ++atTheExit;

        EuclideanRanker ranker(metric, s.dim, gen.pick(0, 1) ? s.n : 0);
        const EuclideanRank got = ranker.rank(s.learn.data(), s.dim + 1, s.n, s.row.data());

        SCOPED_TRACE(trial);
        if (got == EuclideanRank::Plain) {
            ++handedBack;
            continue;
        }
        ASSERT_EQ(got == EuclideanRank::TooClose, want.tooClose);
        if (want.tooClose) {
            ++tooClose;
            continue;
        }
        ++ranked;
        for (long i = 0; i < s.n; ++i) ASSERT_EQ(ranker.index(i), want.order[i]) << "position " << i;

        // Count the rows whose plain sums alone would have given another order:
        // the cases where the exact recomputation decides.
        std::vector<long> byPlainSum(static_cast<size_t>(s.n));
        for (long i = 0; i < s.n; ++i) byPlainSum[i] = i;
        auto plainSum = [&](long i) {
            double sum = 0.0;
            for (long j = 0; j < s.dim; ++j) {
                const double t = s.learn[i * (s.dim + 1) + j] - s.row[j];
                sum += t * t;
            }
            return sum;
        };
        std::stable_sort(byPlainSum.begin(), byPlainSum.end(),
                         [&](long a, long b) { return plainSum(a) < plainSum(b); });
        if (byPlainSum != want.order) ++reordered;
    }
    // Every branch is reached often.
    EXPECT_GT(ranked, 2000);
    EXPECT_GT(tooClose, 500);
    EXPECT_GT(handedBack, 300);
    EXPECT_GT(reordered, 500);
    EXPECT_GT(atTheExit, 50);
}

// Codes that are not Euclidean, and a switched-off shortcut, leave the row
// to the plain path.
TEST(EuclideanRank, OtherCodesAndTheSwitchTakeThePlainPath) {
    const std::vector<double> learn = {1, 2, 0, 3, 4, 1};
    const double row[] = {0, 0};
    for (double metric : {1.0, 2.5, 1.999, -1.0, -2.0, -3.0, -12.0, -25.0}) {
        EuclideanRanker ranker(metric, 2, 2);
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), EuclideanRank::Plain)
            << metric;
    }
    EuclideanRanker ranker(2.0, 2, 2);
    EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), EuclideanRank::Ranked);
    const PlainOnly plain;
    EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), EuclideanRank::Plain);
}

// ---------------------------------------------------------------------------
// The whole classifier with the shortcut and without it.
// ---------------------------------------------------------------------------

struct Classified {
    long result = 0;
    std::string out;
    std::string progress;
    std::vector<double> probab;
    std::vector<double> learn;
};

Classified classify(std::vector<double> learn, const std::vector<double>& test, long dim, long classes,
             long taResp, double metric, long repeated, std::vector<long> count,
             const std::vector<double>& weit) {
    Classified r;
    const long ls = static_cast<long>(learn.size()) / (dim + 1);
    const long ts = static_cast<long>(test.size()) / (dim + taResp);
    r.probab.assign(static_cast<size_t>(ts * classes), -7.0);
    testing::internal::CaptureStdout();
    r.result = zelkbase(learn.data(), test.data(), r.probab.data(), dim, classes, ls, ts, taResp,
                        metric, repeated, count.data(), weit.data(), "cmp");
    r.out = testing::internal::GetCapturedStdout();
    r.progress = zelktest::readFile("howfar.txt");
    r.learn = std::move(learn);
    return r;
}

bool sameBytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(EuclideanRank, ClassifierGivesTheSameBytesWithAndWithoutTheShortcut) {
    zelktest::TempDir dir;
    Generator gen(4711);
    const double metrics[] = {2, 0, -13, -0.5};
    for (int trial = 0; trial < 250; ++trial) {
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
        ASSERT_EQ(fast.progress, plain.progress);
        ASSERT_TRUE(sameBytes(fast.probab, plain.probab));
        ASSERT_TRUE(sameBytes(fast.learn, plain.learn));
    }
}

} // namespace
