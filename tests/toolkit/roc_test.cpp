#include "bits.h"
#include "zelkFu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

// All arrays of one call, each exactly Samples long so that the sanitizers
// catch any access beyond them; outputs start at a marker value.
struct Roc {
    std::vector<double> resp, truth;
    std::vector<long> order;
    std::vector<double> sig, back, clas, rej, enr, qual;
    double minErr[3] = {-7, -7, -7};
    long result = -1;

    Roc(std::vector<double> r, std::vector<double> t)
        : resp(std::move(r)), truth(std::move(t)), order(resp.size(), -7),
          sig(resp.size(), -7), back(resp.size(), -7), clas(resp.size(), -7),
          rej(resp.size(), -7), enr(resp.size(), -7), qual(resp.size(), -7) {}

    long run(double threshold = 0.5) {
        result = EvalROC(static_cast<long>(resp.size()), resp.data(), truth.data(), threshold,
                         order.data(), sig.data(), back.data(), clas.data(), rej.data(),
                         enr.data(), qual.data(), minErr);
        return result;
    }
    // The curve: index 0 up to the first later index with signal efficiency 0.
    size_t curveLength() const {
        size_t k = 1;
        while (sig[k] != 0.0) ++k;
        return k + 1;
    }
};

// The order a caller is promised: an exchange sort of adjacent pairs that
// exchanges only on a strictly greater left response, each pass one pair
// shorter, stopping after a pass without an exchange.
void exchangeSort(std::vector<double>& resp, std::vector<double>& truth,
                  std::vector<long>& order) {
    const long n = static_cast<long>(resp.size());
    for (long last = n - 2; last >= 0; --last) {
        bool exchanged = false;
        for (long j = 0; j <= last; ++j) {
            if (resp[j] > resp[j + 1]) {
                std::swap(resp[j], resp[j + 1]);
                std::swap(truth[j], truth[j + 1]);
                const long t = order[j];
                order[j] = order[j + 1];
                order[j + 1] = t;
                exchanged = true;
            }
        }
        if (!exchanged) break;
    }
}

using zelktest::sameBits;

// Runs EvalROC and the exchange sort on the same input and compares the
// permutation bit for bit. True values are the input positions, so a sample
// that lost its true value would show; the first sample is the only
// background one.
void expectExchangeOrder(const std::vector<double>& responses) {
    std::vector<double> truth(responses.size());
    for (size_t i = 0; i < truth.size(); ++i) truth[i] = static_cast<double>(i);
    std::vector<double> wantResp = responses, wantTruth = truth;
    std::vector<long> wantOrder(responses.size());
    for (size_t i = 0; i < wantOrder.size(); ++i) wantOrder[i] = static_cast<long>(i + 1);
    exchangeSort(wantResp, wantTruth, wantOrder);

    Roc roc(responses, truth);
    roc.run(0.5);
    ASSERT_TRUE(sameBits(roc.resp, wantResp));
    ASSERT_TRUE(sameBits(roc.truth, wantTruth));
    ASSERT_EQ(roc.order, wantOrder);
}

TEST(EvalROC, CurvesOfTheTypicalCases) {
    struct Case {
        const char* name;
        std::vector<double> resp, truth;
        std::vector<double> back, sig; // the curve, closing point included
        double minErr, minResp, area;
        long result;
    };
    const Case cases[] = {
        {"complete separation", {0.1, 0.2, 0.8, 0.9}, {0, 0, 1, 1},
         {1, 0, 0}, {1, 1, 0}, 0.0, 0.2, 0.0, 0},
        {"reversed", {0.1, 0.2, 0.8, 0.9}, {1, 1, 0, 0},
         {1, 0}, {1, 0}, 0.5, 0.9, 0.5, 2},
        {"two samples", {0.3, 0.7}, {0, 1}, {1, 0}, {1, 0}, 0.0, 0.3, 0.5, 0},
        {"two samples reversed", {0.3, 0.7}, {1, 0}, {1, 0}, {1, 0}, 0.5, 0.7, 0.5, 1},
        // Background, signal, background, signal: one corner at
        // (background error 0.5, signal efficiency 1).
        // B S B S: the corner of position 0 is covered by the starting point,
        // the one of position 2 is kept.
        {"mixed", {1, 2, 3, 4}, {0, 1, 0, 1}, {1, 0, 0}, {1, 0.5, 0}, 0.25, 1, 0.25, 1},
        // A true value equal to the threshold is a signal sample: the
        // outcome of "complete separation" again.
        {"threshold", {0.1, 0.2, 0.8, 0.9}, {0, 0, 0.5, 0.5},
         {1, 0, 0}, {1, 1, 0}, 0.0, 0.2, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Roc roc(c.resp, c.truth);
        EXPECT_EQ(roc.run(0.5), c.result);
        ASSERT_EQ(roc.curveLength(), c.back.size());
        for (size_t k = 0; k < c.back.size(); ++k) {
            EXPECT_DOUBLE_EQ(roc.back[k], c.back[k]) << k;
            EXPECT_DOUBLE_EQ(roc.sig[k], c.sig[k]) << k;
        }
        EXPECT_DOUBLE_EQ(roc.minErr[0], c.minErr);
        EXPECT_EQ(roc.minErr[1], c.minResp);
        EXPECT_DOUBLE_EQ(roc.minErr[2], c.area);
        // Starting and closing points of every column.
        const size_t last = c.back.size() - 1;
        for (const auto* col : {&roc.rej, &roc.enr, &roc.qual, &roc.clas}) EXPECT_EQ((*col)[0], 1.0);
        for (const auto* col : {&roc.rej, &roc.enr, &roc.qual}) EXPECT_EQ((*col)[last], 0.0);
        EXPECT_EQ(roc.clas[last], 1.0);
    }
}

TEST(EvalROC, PerPositionValuesBeyondTheCurveAndAtZeroBackgroundError) {
    // Five samples, sorted order B S B S S. Per position (from the first
    // pass): background error 0.5, 0.5, 0, 0, 0; signal efficiency 1, 2/3,
    // 2/3, 1/3, 0. One corner is kept (position 2), so the closing point is at
    // index 2 and indices 3 and 4 keep the first pass's values, where the
    // background error is 0 and the three ratios are 0.
    Roc roc({5, 1, 4, 2, 3}, {1, 0, 1, 1, 0});
    roc.run(0.5);
    EXPECT_EQ(roc.order, (std::vector<long>{2, 4, 5, 3, 1}));
    EXPECT_EQ(roc.curveLength(), 3u);
    EXPECT_DOUBLE_EQ(roc.back[1], 0.0);
    EXPECT_DOUBLE_EQ(roc.sig[1], 2.0 / 3);
    for (size_t k : {3u, 4u}) {
        EXPECT_EQ(roc.back[k], 0.0);
        EXPECT_EQ(roc.rej[k], 0.0);
        EXPECT_EQ(roc.enr[k], 0.0);
        EXPECT_EQ(roc.qual[k], 0.0);
    }
    EXPECT_DOUBLE_EQ(roc.sig[3], 1.0 / 3);
    EXPECT_DOUBLE_EQ(roc.clas[3], (1 - 1.0 / 3) * 0.5);
    // The kept corner carries its ratios: background error 0 gives 0.
    EXPECT_EQ(roc.rej[1], 0.0);
    // First minimum wins: ClasError is 1/6 at position 2 (response 3).
    EXPECT_DOUBLE_EQ(roc.minErr[0], 1.0 / 6);
    EXPECT_EQ(roc.minErr[1], 3.0);
    EXPECT_EQ(roc.result, 0);

    EXPECT_DOUBLE_EQ(roc.minErr[2], 1.0 / 6);
}

TEST(EvalROC, RatiosAtAKeptCorner) {
    // Sorted B B S B S: the corner at position 1 has background error 1/3 and
    // signal efficiency 1.
    Roc roc({1, 2, 3, 4, 5}, {0, 0, 1, 0, 1});
    roc.run(0.5);
    ASSERT_DOUBLE_EQ(roc.back[1], 1.0 / 3);
    ASSERT_DOUBLE_EQ(roc.sig[1], 1.0);
    EXPECT_DOUBLE_EQ(roc.rej[1], 3.0);
    EXPECT_DOUBLE_EQ(roc.enr[1], 3.0);
    EXPECT_DOUBLE_EQ(roc.qual[1], std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(roc.clas[1], 1.0 / 6);
}

TEST(EvalROC, EqualResponsesKeepInputOrder) {
    Roc roc({2, 1, 2, 1, 2}, {1, 0, 0, 1, 1});
    roc.run(0.5);
    EXPECT_EQ(roc.resp, (std::vector<double>{1, 1, 2, 2, 2}));
    EXPECT_EQ(roc.order, (std::vector<long>{2, 4, 1, 3, 5}));
    EXPECT_EQ(roc.truth, (std::vector<double>{0, 1, 1, 0, 1}));
}

TEST(EvalROC, RefusedInputTouchesOnlyOrderNo) {
    struct Case {
        const char* name;
        std::vector<double> resp, truth;
        double threshold;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"no signal", {3, 1, 2}, {0, 0, 0}, 0.5},
        {"no background", {3, 1, 2}, {1, 1, 1}, 0.5},
        {"one sample", {3}, {1}, 0.5},
        {"NaN true values are background", {3, 1, 2}, {nan, nan, nan}, 0.5},
        {"NaN threshold", {3, 1, 2}, {0, 1, 2}, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Roc roc(c.resp, c.truth);
        EXPECT_EQ(roc.run(c.threshold), 0);
        EXPECT_EQ(roc.resp, c.resp);
        for (size_t i = 0; i < roc.order.size(); ++i) EXPECT_EQ(roc.order[i], long(i + 1));
        for (const auto* col : {&roc.sig, &roc.back, &roc.clas, &roc.rej, &roc.enr, &roc.qual})
            for (double v : *col) EXPECT_EQ(v, -7.0);
        EXPECT_EQ(roc.minErr[0], -7.0);
        EXPECT_EQ(roc.minErr[2], -7.0);
    }
    double minErr[3] = {-7, -7, -7};
    EXPECT_EQ(EvalROC(0, nullptr, nullptr, 0.5, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, minErr),
              0);
    EXPECT_EQ(minErr[0], -7.0);
}

TEST(EvalROC, ResultAllowsATenThousandthBelowAWholeNumber) {
    // Sorted B B S B S S: the minimum classification error 1/6 comes out a
    // little below it, and 6 times it a little below 1; the result is still 1.
    Roc roc({1, 2, 3, 4, 5, 6}, {0, 0, 1, 0, 1, 1});
    EXPECT_EQ(roc.run(0.5), 1);
    EXPECT_LT(6 * roc.minErr[0], 1.0);
    EXPECT_DOUBLE_EQ(roc.minErr[0], 1.0 / 6);
}

TEST(EvalROC, OneRowForAllCurveOutputs) {
    // A caller that wants only the minimum hands in one row for all six curve
    // arrays: the order, the minimum, its response and the result are those
    // of a call with separate rows.
    std::mt19937_64 gen(7);
    for (int trial = 0; trial < 20; ++trial) {
        const size_t n = 2 + gen() % 60;
        std::vector<double> resp(n), truth(n);
        for (size_t i = 0; i < n; ++i) {
            resp[i] = static_cast<double>(gen() % 9);
            truth[i] = static_cast<double>(gen() % 2);
        }
        truth[0] = 0;
        truth[1] = 1;
        Roc want(resp, truth);
        want.run(0.5);

        std::vector<long> order(n);
        std::vector<double> shared(n);
        double minErr[3];
        const long result = EvalROC(static_cast<long>(n), resp.data(), truth.data(), 0.5,
                                    order.data(), shared.data(), shared.data(), shared.data(),
                                    shared.data(), shared.data(), shared.data(), minErr);
        ASSERT_EQ(result, want.result);
        ASSERT_EQ(resp, want.resp);
        ASSERT_EQ(truth, want.truth);
        ASSERT_EQ(order, want.order);
        ASSERT_EQ(minErr[0], want.minErr[0]);
        ASSERT_EQ(minErr[1], want.minErr[1]);
    }
}

TEST(EvalROC, SortGivesTheExchangeSortPermutationExhaustively) {
    // Every response vector of up to 6 values over a small alphabet with
    // ties, both zeros, infinities and NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double alphabet[] = {nan, -0.0, 0.0, 1.0, -inf, inf};
    const size_t k = sizeof alphabet / sizeof alphabet[0];
    for (size_t n = 2; n <= 6; ++n) {
        size_t combos = 1;
        for (size_t i = 0; i < n; ++i) combos *= k;
        std::vector<double> resp(n);
        for (size_t code = 0; code < combos; ++code) {
            size_t c = code;
            for (size_t i = 0; i < n; ++i, c /= k) resp[i] = alphabet[c % k];
            expectExchangeOrder(resp);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(EvalROC, SortGivesTheExchangeSortPermutationOnRandomInput) {
    std::mt19937_64 gen(20180423);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 400; ++trial) {
        const size_t n = 2 + gen() % 300;
        const int distinct = 1 + static_cast<int>(gen() % 40); // few values: many ties
        // Sorting with std::sort needs a total order: no NaN in those trials.
        const int nanPerMille = trial % 10 <= 3 && trial % 10 >= 1 ? 0 : static_cast<int>(gen() % 3) * 20;
        std::vector<double> resp(n);
        for (auto& r : resp)
            r = static_cast<int>(gen() % 1000) < nanPerMille
                    ? nan
                    : static_cast<double>(static_cast<int>(gen() % distinct) - distinct / 2) * 0.25;
        // Some inputs start sorted, reversed or nearly sorted.
        if (trial % 10 == 1) std::sort(resp.begin(), resp.end());
        if (trial % 10 == 2) std::sort(resp.rbegin(), resp.rend());
        if (trial % 10 == 3 && n > 3) {
            std::sort(resp.begin(), resp.end());
            std::swap(resp[0], resp[n - 1]);
        }
        expectExchangeOrder(resp);
        if (HasFatalFailure()) return;
    }
}

} // namespace
