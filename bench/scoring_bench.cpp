/*
 * Times ZELK on synthetic rows already ordered by distance, so no sorting is measured.
 */
#include "zelk.h"

#include <benchmark/benchmark.h>
#include <vector>

// The rank scoring over an ordered learning set of N rows, two classes.
static void BM_ZELK(benchmark::State& state) {
    const long n = state.range(0);
    std::vector<double> learn(static_cast<size_t>(2 * n));
    std::vector<TDist> dist(static_cast<size_t>(n));
    std::vector<double> w(static_cast<size_t>(n), 1.0);
    for (long i = 0; i < n; ++i) {
        learn[static_cast<size_t>(2 * i + 1)] = static_cast<double>(i % 2);
        // 7919 shares no factor with 1000 or 100000, so each row index appears once but in
        // scattered order: for n = 1000, i = 1 gives 919.
        dist[static_cast<size_t>(i)] = TDist{static_cast<double>(i), (i * 7919) % n, 0, 0};
    }
    // Matches the alternating classes: n = 5 gives 3 and 2.
    const long count[2] = {(n + 1) / 2, n / 2};
    double out[2], s[2];
    for (auto _ : state) {
        ZELK(learn.data(), out, dist.data(), 1, 2, 0, count, s, n, w.data(), 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZELK)->Arg(1000)->Arg(100000);
