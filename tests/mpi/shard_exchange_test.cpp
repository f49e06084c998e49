// The classification of a sharded run simulated in one process: the learning
// rows cut into P contiguous parts, each fitted with the whole set's
// statistics, every test row decided, or ranked by splitters, exchange,
// merge and the chain of class sums, as the processes of zelk-mpi Shard=1 do
// it; the outcome and the probabilities must be the classifier's on the
// whole set, bit for bit.
#include "mpi/shard_exchange.h"

#include "classifier/fit_rows.h"
#include "metrics/catalogue.h"
#include "bits.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zelk_mpi::Decision;
using zelk_mpi::RankedRow;
using zelk_mpi::RowDecision;
using zelk_mpi::ShardRows;
using zelk::classifier::FitRows;

struct Task {
    std::size_t dim = 2, classes = 2;
    double metric = 2;
    std::vector<double> X, T, w;
    std::vector<long> y;
    std::size_t rows() const { return y.size(); }
};

// Small integer inputs (ties everywhere, test rows that repeat learning
// rows), a few huge ones (distances that are not a number, or infinite,
// under some metrics), zero and fractional weights, and a class that lives
// in the last rows only.
Task randomTask(std::mt19937_64& rng, double metric, std::size_t rows, std::size_t testRows) {
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    Task t;
    t.metric = metric;
    t.dim = static_cast<std::size_t>(pick(1, 3));
    t.classes = static_cast<std::size_t>(pick(2, 3));
    auto value = [&] {
        if (pick(0, 60) == 0) return pick(0, 1) ? 1e308 : -1e308;
        return static_cast<double>(pick(0, 3)) * 0.5;
    };
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < t.dim; ++j) t.X.push_back(value());
        const long last = static_cast<long>(t.classes) - 1;
        t.y.push_back(i + 3 >= rows ? last : pick(0, last - 1));
    }
    if (pick(0, 1) == 1)
        for (std::size_t i = 0; i < rows; ++i) t.w.push_back(static_cast<double>(pick(0, 3)) * 0.25);
    for (std::size_t k = 0; k < testRows; ++k) {
        const long copy = pick(0, 6) == 0 ? pick(0, static_cast<long>(rows) - 1) : -1;
        for (std::size_t j = 0; j < t.dim; ++j)
            t.T.push_back(copy >= 0 ? t.X[static_cast<std::size_t>(copy) * t.dim + j] : value());
    }
    return t;
}

zelk::support::LargeVector<double> rowsOf(const Task& t, std::size_t from, std::size_t to) {
    zelk::support::LargeVector<double> rows;
    for (std::size_t i = from; i < to; ++i) {
        rows.insert(rows.end(), t.X.begin() + static_cast<long>(i * t.dim),
                    t.X.begin() + static_cast<long>((i + 1) * t.dim));
        rows.push_back(0.0);
    }
    return rows;
}

// What the whole set's classifier gives a test row.
struct Outcome {
    zelk::RowOutcome outcome = zelk::RowOutcome::Scored;
    double distance = 0.0;
    std::vector<double> p;
};

// What the runs went through.
struct Seen {
    int ranked = 0, coinciding = 0, nanRows = 0, shortcut = 0; // one part
    int keyed = 0, open = 0; // parts of several: rows of the keyed exchange, open rows
};

// The keyed exchange of one test row over the parts, as the processes do it
// (every part's shortcut ranked the row).
void keyedRow(std::vector<std::unique_ptr<ShardRows>>& parts, long classes, const long* count,
              bool weighted, Outcome& o, Seen& seen) {
    const int P = static_cast<int>(parts.size());
    std::vector<RankedRow> samples, s;
    std::vector<double> sampleKeys, k;
    for (auto& part : parts) {
        part->orderKeys();
        zelk_mpi::sampleKeyed(*part, P - 1, s, k);
        samples.insert(samples.end(), s.begin(), s.end());
        sampleKeys.insert(sampleKeys.end(), k.begin(), k.end());
    }
    const std::vector<RankedRow> splitters = zelk_mpi::splittersOf(samples, P);
    const std::vector<double> keys = zelk_mpi::splitterKeys(splitters, samples, sampleKeys);
    std::vector<std::vector<zelk_mpi::KeyedRow>> got(static_cast<std::size_t>(P));
    std::vector<std::vector<int>> runs(static_cast<std::size_t>(P));
    std::vector<std::vector<std::size_t>> sentAt(static_cast<std::size_t>(P)); // [interval][part]
    std::vector<zelk_mpi::WireRow> wire;
    std::vector<double> weights;
    for (int p = 0; p < P; ++p) {
        auto& part = parts[static_cast<std::size_t>(p)];
        const std::vector<long> counts = zelk_mpi::keyedIntervalCounts(*part, splitters, keys);
        zelk_mpi::packKeyed(part->keyedRows(), wire, weighted ? &weights : nullptr);
        std::size_t from = 0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(P); ++j) {
            const std::size_t c = j < counts.size() ? static_cast<std::size_t>(counts[j]) : 0;
            zelk_mpi::unpackKeyed(wire.data() + from, weighted ? weights.data() + from : nullptr,
                                  c, p, got[j]);
            runs[j].push_back(static_cast<int>(c));
            sentAt[j].push_back(from);
            from += c;
        }
    }
    const double F = parts[0]->chainFactor();
    std::vector<double> S(static_cast<std::size_t>(classes), 0.0);
    std::vector<std::vector<int>> asks;
    std::vector<RankedRow> merged;
    long firstRank = 0;
    for (std::size_t j = 0; j < got.size(); ++j) {
        zelk_mpi::KeyedMerge merge;
        merge.open(got[j], runs[j], F, asks);
        std::size_t at = 0;
        for (std::size_t p = 0; p < asks.size(); ++p) {
            for (int a : asks[p]) {
                got[j][at + static_cast<std::size_t>(a)].d =
                    parts[p]->exactAt(static_cast<long>(sentAt[j][p]) + a);
                ++seen.open;
            }
            at += static_cast<std::size_t>(runs[j][p]);
        }
        merge.order(got[j], merged);
        zelk_mpi::addRankTerms(merged, firstRank, classes, S.data());
        firstRank += static_cast<long>(merged.size());
    }
    zelk_mpi::finishScores(classes, count, S.data(), o.p.data());
    ++seen.keyed;
}

// One test row over the parts, as the processes compute it.
Outcome shardedRow(std::vector<std::unique_ptr<ShardRows>>& parts, const double* test,
                   long classes, const long* count, bool weighted, Seen& seen) {
    const int P = static_cast<int>(parts.size());
    Outcome o;
    o.p.assign(static_cast<std::size_t>(classes), 0.0);
    std::vector<RowDecision> decided;
    for (auto& part : parts) decided.push_back(part->measure(test));
    int decider = -1;
    for (int r = 0; r < P; ++r)
        if (decided[r].kind != Decision::None && (decider < 0 || decided[r].row < decided[decider].row))
            decider = r;
    if (decider >= 0 && decided[decider].kind == Decision::Invalid) {
        o.outcome = zelk::RowOutcome::InvalidDistance;
        o.distance = decided[decider].distance;
        return o;
    }
    if (decider >= 0) {
        o.outcome = zelk::RowOutcome::Coinciding;
        std::vector<std::int64_t> allClasses, c;
        std::vector<double> allWeights, w;
        for (auto& part : parts) {
            part->coincidingRows(static_cast<long>(decided[decider].row), c, w);
            allClasses.insert(allClasses.end(), c.begin(), c.end());
            allWeights.insert(allWeights.end(), w.begin(), w.end());
        }
        zelk_mpi::coincidingScores(classes, allClasses, allWeights, o.p.data());
        return o;
    }
    if (P == 1 && parts[0]->shortcutRanked()) {
        std::vector<double> S(static_cast<std::size_t>(classes), 0.0);
        parts[0]->addShortcutTerms(classes, S.data());
        zelk_mpi::finishScores(classes, count, S.data(), o.p.data());
        return o;
    }
    bool allKeyed = true;
    for (auto& part : parts) allKeyed = allKeyed && part->keyedOnly();
    if (allKeyed) {
        keyedRow(parts, classes, count, weighted, o, seen);
        return o;
    }
    std::vector<RankedRow> samples;
    long nanBefore = 0;
    for (auto& part : parts) {
        if (part->keyedOnly()) part->measureExact();
        part->order();
        zelk_mpi::shiftSegments(part->ordered(), nanBefore);
        nanBefore += part->nanRows();
        const std::vector<RankedRow> s = zelk_mpi::sampleKeys(part->ordered(), P - 1);
        samples.insert(samples.end(), s.begin(), s.end());
    }
    const std::vector<RankedRow> splitters = zelk_mpi::splittersOf(samples, P);
    // The rows as they travel: each part's rows packed, each interval's
    // unpacked from every part in rank order.
    std::vector<std::vector<RankedRow>> got(static_cast<std::size_t>(P));
    std::vector<std::vector<int>> runs(static_cast<std::size_t>(P));
    std::vector<zelk_mpi::WireRow> wire;
    std::vector<double> weights;
    for (int p = 0; p < P; ++p) {
        auto& part = parts[static_cast<std::size_t>(p)];
        const std::vector<long> counts = zelk_mpi::intervalCounts(part->ordered(), splitters);
        zelk_mpi::packRows(part->ordered(), wire, weighted ? &weights : nullptr);
        std::size_t from = 0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(P); ++j) {
            const std::size_t c = j < counts.size() ? static_cast<std::size_t>(counts[j]) : 0;
            zelk_mpi::unpackRows(wire.data() + from, weighted ? weights.data() + from : nullptr, c,
                                 p, got[j]);
            runs[j].push_back(static_cast<int>(c));
            from += c;
        }
    }
    std::vector<double> S(static_cast<std::size_t>(classes), 0.0);
    long firstRank = 0;
    for (auto& interval : got) {
        zelk_mpi::mergeRanked(interval, runs[&interval - got.data()]);
        zelk_mpi::addRankTerms(interval, firstRank, classes, S.data());
        firstRank += static_cast<long>(interval.size());
    }
    zelk_mpi::finishScores(classes, count, S.data(), o.p.data());
    return o;
}

// Every test row of `t` over P = 1, 2, 3, 5, 9 parts against the whole set's
// classifier, bit for bit; `keys`: the parts of several take the keyed
// exchange where it applies.
void compareParts(const Task& t, bool keys, Seen& seen) {
    const std::size_t n = t.rows();
    const double* w = t.w.empty() ? nullptr : t.w.data();
    zelk::Classifier whole({t.metric, zelk::Normalization::Automatic, 1});
    FitRows::fit(whole, rowsOf(t, 0, n), n, t.dim, t.y.data(), t.classes, w);
    std::vector<Outcome> want(t.T.size() / t.dim);
    zelk::RowControl control;
    control.after_row = [&](const zelk::RowReport& r) {
        Outcome& o = want[r.row];
        o.outcome = r.outcome;
        o.distance = r.distance;
        if (r.probabilities != nullptr) o.p.assign(r.probabilities, r.probabilities + t.classes);
        return true;
    };
    std::vector<double> out(want.size() * t.classes);
    whole.predict_proba({t.T.data(), want.size(), t.dim}, out.data(), control);
    const FitRows::WholeSet stats = FitRows::wholeSet(whole);

    for (int P : {1, 2, 3, 5, 9}) {
        SCOPED_TRACE(std::to_string(P) + " parts");
        std::vector<std::unique_ptr<zelk::Classifier>> fits;
        std::vector<std::unique_ptr<ShardRows>> parts;
        for (int p = 0; p < P; ++p) {
            const std::size_t from = n * static_cast<std::size_t>(p) / static_cast<std::size_t>(P);
            const std::size_t to = n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(P);
            FitRows::WholeSet part = stats;
            part.firstRow = from;
            fits.push_back(std::make_unique<zelk::Classifier>(
                zelk::Options{t.metric, zelk::Normalization::Automatic, 1}));
            FitRows::fitPart(*fits.back(), rowsOf(t, from, to), to - from, t.dim,
                             t.y.data() + from, t.classes, w == nullptr ? nullptr : w + from,
                             part);
            // Parts measured by one to three threads, however few rows; a
            // single part ranked by the shortcut.
            parts.push_back(std::make_unique<ShardRows>(FitRows::preparedSet(*fits.back()),
                                                        static_cast<long>(from), p % 3 + 1, 1,
                                                        P == 1, keys));
        }
        for (std::size_t k = 0; k < want.size(); ++k) {
            SCOPED_TRACE("test row " + std::to_string(k));
            // The shortcut's keys of a block of rows ahead, as the processes
            // take them; with two parts each row's alone.
            for (auto& part : parts)
                if (P != 2 && part->blockRows() > 0 &&
                    k % static_cast<std::size_t>(part->blockRows()) == 0)
                    part->keysAhead(t.T.data() + k * t.dim, static_cast<long>(t.dim),
                                    static_cast<long>(want.size() - k));
            const Outcome got = shardedRow(parts, t.T.data() + k * t.dim,
                                           static_cast<long>(t.classes), stats.count.data(),
                                           w != nullptr, seen);
            ASSERT_EQ(got.outcome, want[k].outcome);
            if (got.outcome == zelk::RowOutcome::InvalidDistance) {
                ASSERT_TRUE(zelktest::sameBits(got.distance, want[k].distance));
                continue;
            }
            ASSERT_TRUE(zelktest::sameBits(got.p, want[k].p));
            if (P == 1) {
                seen.ranked += got.outcome == zelk::RowOutcome::Scored;
                seen.coinciding += got.outcome == zelk::RowOutcome::Coinciding;
                if (got.outcome == zelk::RowOutcome::Scored)
                    seen.nanRows += parts[0]->nanRows() > 0;
                seen.shortcut += parts[0]->shortcutRanked();
            }
        }
    }
}

TEST(ShardExchange, PartsGiveTheWholeSetsOutcomesBitForBit) {
    std::vector<double> metrics = {2, 1, 0.5, 3.7, -1, -2};
    for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue)
        if (zelk::metrics::isTableRow(row) && row.code != -1 && row.code != -2)
            metrics.push_back(row.code);
    std::mt19937_64 rng(32);
    Seen seen;
    for (bool keys : {true, false}) {
        for (double metric : metrics) {
            for (std::size_t n : {7, 61}) {
                SCOPED_TRACE("metric " + std::to_string(metric) + ", rows " + std::to_string(n) +
                             (keys ? ", keys" : ", distances"));
                compareParts(randomTask(rng, metric, n, 12), keys, seen);
                if (HasFatalFailure()) return;
            }
        }
        // The keyed exchange was taken only where it was allowed.
        EXPECT_EQ(seen.keyed > 0, keys);
        seen.keyed = 0;
    }
    // The cases the tasks are made for did come up.
    EXPECT_GT(seen.ranked, 50);
    EXPECT_GT(seen.coinciding, 5);
    EXPECT_GT(seen.nanRows, 0);
    // A single part ranked rows by the shortcut, and left others (the rows
    // with a distance that is not a number among them) to the plain path.
    EXPECT_GT(seen.shortcut, 0);
    EXPECT_LT(seen.shortcut, seen.ranked);
}

// The keyed exchange where keys of rows on different parts do not decide
// their order: equal rows on every part, distances a rounding apart across
// the boundaries, and a test row so far off that every distance is nearly
// the same. Under the Lp codes of each kind of key term.
TEST(ShardExchange, KeyedExchangeOrdersRowsTheKeysCannotTellApart) {
    struct Case {
        const char* name;
        std::vector<double> learn; // one input
        std::vector<double> test;
    };
    std::vector<Case> cases;
    Case equal{"equal rows on every part", {}, {1.0, 0.25, 2.0}};
    for (int i = 0; i < 40; ++i) equal.learn.push_back(static_cast<double>(i % 4) * 0.5);
    cases.push_back(equal);
    // Five clusters of rows a few roundings apart, spread over the parts:
    // open rows amid rows the keys order.
    Case near{"distances a rounding apart", {}, {0.3, 2.6, 4.0}};
    for (int i = 0; i < 60; ++i)
        near.learn.push_back(static_cast<double>(i % 5) +
                             static_cast<double>((i * 7) % 3) * 1e-12);
    cases.push_back(near);
    Case far{"a large common offset", {}, {3e13, -5e12, 1e15}};
    for (int i = 0; i < 40; ++i) far.learn.push_back(static_cast<double>((i * 13) % 9) * 0.5);
    cases.push_back(far);
    for (double metric : {2.0, 1.0, 0.5, 3.7}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", metric " + std::to_string(metric));
            Task t;
            t.dim = 1;
            t.metric = metric;
            t.X = c.learn;
            for (std::size_t i = 0; i < c.learn.size(); ++i)
                t.y.push_back(static_cast<long>((i * 5) % 3 % 2));
            t.T = c.test;
            Seen seen;
            compareParts(t, true, seen);
            if (HasFatalFailure()) return;
            EXPECT_GT(seen.keyed, 0);
            EXPECT_GT(seen.open, 0);
        }
    }
}

TEST(ShardExchange, SplittersCutTheOrderWhereverTheKeysTie) {
    // Equal distances on every part: the splitters still give each key to
    // exactly one interval, and the intervals follow each other in order.
    std::vector<RankedRow> ordered;
    for (std::int64_t r = 0; r < 10; ++r) ordered.push_back({1.0, 1.0, 0, r, 0});
    const std::vector<RankedRow> splitters = zelk_mpi::splittersOf(zelk_mpi::sampleKeys(ordered, 3), 4);
    ASSERT_EQ(splitters.size(), 3u);
    const std::vector<long> counts = zelk_mpi::intervalCounts(ordered, splitters);
    long total = 0;
    for (long c : counts) total += c;
    EXPECT_EQ(total, 10);
    EXPECT_TRUE(zelk_mpi::intervalCounts({}, splitters) == (std::vector<long>{0, 0, 0, 0}));
}

} // namespace
