/*
 * Measures distances between synthetic rows in two ways whose costs can be set side by side. One
 * benchmark sends a pair through the distance dispatcher on every iteration; the other prepares
 * the rank-correlation pieces of 64 learning rows and one test row before the timed loop and times
 * only the step that combines them. Both build their rows with the same deterministic helper and
 * run at lengths 10 and 100. Their item rates differ in unit: the first counts coordinates, the
 * second pairs.
 */
#include "zelkFu.h"

#include "metrics/correlation.h"
#include "zelk/zelk.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<double> row(long n, double shift) {
    std::vector<double> r(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) r[static_cast<size_t>(i)] = static_cast<double>(i % 5) * 0.3 + shift;
    return r;
}

// One pair of rows through the dispatcher, for a given metric code.
void BM_distance(benchmark::State& state, double metric) {
    const long n = state.range(0);
    const std::vector<double> x = row(n, 0.0), y = row(n, 0.7);
    std::vector<double> z(static_cast<size_t>(n * n), 0.0);
    // The identity matrix is passed for every metric code; filling it before the loop keeps its n
    // * n cost out of the timing.
    for (long i = 0; i < n; ++i) z[static_cast<size_t>(i * n + i)] = 1.0;
    for (auto _ : state) {
        double d = distance(x.data(), y.data(), z.data(), n, metric, 0);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK_CAPTURE(BM_distance, euclidean_default, 2.0)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_distance, mahalanobis, -1.0)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_distance, spearman, -25.0)->Arg(10)->Arg(100);

namespace {

// The rank correlations of one learning row against one test row from the
// pieces of each row made once (metrics/correlation.h), as the ranking
// measures them, over 64 learning rows: CPU time per pair. Codes -22 (the
// jackknife), -24 (Kendall, and Goodman-Kruskal alike) and -25 (Spearman).
void BM_rankCorrelationPieces(benchmark::State& state) {
    namespace zm = zelk::metrics;
    const long code = state.range(0), n = state.range(1), rows = 64;
    std::vector<std::vector<double>> x;
    for (long i = 0; i < rows; ++i) {
        x.push_back(row(n, 0.1 * static_cast<double>(i)));
        // A shift alone would give all 64 rows the same ranks; this term, which repeats after 11
        // rows, varies the order. For i = 1, j = 2 it adds 17 % 11 = 6.
        for (long j = 0; j < n; ++j) x.back()[j] += static_cast<double>((j * 7 + i * 3) % 11);
    }
    const std::vector<double> y = row(n, 0.7);
    std::vector<double> out(static_cast<size_t>(rows));
    if (code == -25) {
        std::vector<std::uint16_t> ranks(static_cast<size_t>(rows * n));
        std::vector<zm::RankMoments> moments(static_cast<size_t>(rows));
        // Four rows share a block of 4 * n ranks, interleaved with stride 4: for n = 10, row 6
        // takes the places 42, 46, up to 78. The row count must stay a multiple of 4, since
        // spearmanDistances is given rows / 4 blocks.
        for (long i = 0; i < rows; ++i)
            moments[i] = zm::storedRanks(x[i].data(), n, ranks.data() + (i / 4) * 4 * n + i % 4, 4);
        std::vector<double> dev(static_cast<size_t>(n));
        const zm::RankMoments m = zm::rankDeviations(y.data(), n, dev.data());
        for (auto _ : state) {
            zm::spearmanDistances(ranks.data(), moments.data(), rows / 4, dev.data(), m, n, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    } else if (code == -24) {
        const long words = zm::signWords(n);
        std::vector<std::uint64_t> signs(static_cast<size_t>(rows * 2 * words)), ySigns(static_cast<size_t>(2 * words));
        // Each row owns two adjoining runs of `words` words: row 3 has them at 6 * words and 7 *
        // words.
        for (long i = 0; i < rows; ++i) zm::pairSigns(x[i].data(), n, &signs[2 * words * i], &signs[2 * words * i + words]);
        zm::pairSigns(y.data(), n, ySigns.data(), ySigns.data() + words);
        std::vector<double> table(static_cast<size_t>(n * n));
        zm::countDistanceTable(true, n, table.data());
        for (auto _ : state) {
            zm::countDistances(signs.data(), words, rows, ySigns.data(), ySigns.data() + words,
                               table.data(), n, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    } else {
        const long size = zm::leaveOneOutSize(n);
        std::vector<double> sums(static_cast<size_t>(rows * size)), ySums(static_cast<size_t>(size));
        for (long i = 0; i < rows; ++i) zm::leaveOneOut(x[i].data(), n, &sums[size * i]);
        zm::leaveOneOut(y.data(), n, ySums.data());
        std::vector<double> table(static_cast<size_t>(zm::jackknifeTableSize(n)));
        // The table depends on the test row alone, so one serves all 64 learning rows.
        zm::jackknifeTable(y.data(), ySums.data(), n, table.data());
        for (auto _ : state) {
            for (long i = 0; i < rows; ++i)
                out[i] = zm::jackknifeDistance(x[i].data(), &sums[size * i], y.data(), ySums.data(),
                                               table.data(), n);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

BENCHMARK_CAPTURE(BM_distance, jackknife, -22.0)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_distance, kendall, -24.0)->Arg(10)->Arg(100);
BENCHMARK(BM_rankCorrelationPieces)->ArgsProduct({{-22, -24, -25}, {10, 100}});
