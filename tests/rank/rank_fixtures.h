// What the tests of the ranking layer share: the plain path of one test
// row (every distance, then the exchange sort) to compare a ranker with,
// the Lp key as the ranker forms it, and random learning sets built to meet
// every case of the families' proofs.
#ifndef ZELK_TEST_RANK_FIXTURES_H
#define ZELK_TEST_RANK_FIXTURES_H

#include "zelk.h"
#include "zelk/zelk.hpp"

#include "rank/ranker.h"
#include "rank/bounded_power.h"
#include "rank/lane_kernels.h"
#include "classifier/rows_ahead.h"
#include "rank/shortcut_switch.h"
#include "bits.h"
#include "classifier_task.h"
#include "exchange_sort.h"
#include "plain_rank.h"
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

namespace ranktest {

using zelk::rank::RankOutcome;
using zelk::rank::Ranker;
using zelktest::sameBits; // equal to the last bit, not-a-number values included

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns the shortcut off for the lifetime of the object.
struct PlainOnly {
    PlainOnly() { zelk::rank::setRankingShortcuts(false); }
    ~PlainOnly() { zelk::rank::setRankingShortcuts(true); }
};

using zelktest::PlainRank;
using zelktest::plainRank;

// The key term of the Lp ranking, formed as the ranker forms it.
inline double keyTerm(double a, double p) {
    if (p == 1.0) return a;
    const double twice = 2.0 * p;
    if (twice == std::floor(twice) && p <= 8.5) {
        const int k = static_cast<int>(std::floor(p));
        const bool half = twice != 2.0 * k;
        double v = half ? std::sqrt(a) : a;
        for (int s = half ? 0 : 1; s < k; ++s) v *= a;
        return v;
    }
    if (p >= zelk::rank::kBoundedLeast && p <= zelk::rank::kBoundedGreatest)
        return zelk::rank::boundedPower(a, zelk::rank::boundedPowerOf(p));
    return std::exp(p * std::log(a));
}

// The key of a learning row: the key terms summed in two interleaved
// partial sums, even and odd inputs apart.
inline double keyOf(const double* x, const double* row, long dim, double p) {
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
inline std::vector<long> keyOrder(const std::vector<double>& learn, long dim, long n, const double* row,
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
inline testing::AssertionResult sameAsPlain(const Ranker& ranker, RankOutcome got,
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

// Sorts the items of every learning set bucket by bucket, as those of large
// sets are, for the lifetime of the object.
struct Bucketed {
    Bucketed() { zelk::rank::setBucketedSortRows(1); }
    ~Bucketed() { zelk::rank::setBucketedSortRows(0); }
};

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

} // namespace ranktest

#endif // ZELK_TEST_RANK_FIXTURES_H
