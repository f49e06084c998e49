/*
 * Times NeighbourOrder::sort on shuffled records, with and without many equal distances. One
 * sorter and one work array serve all iterations of a run.
 */
#include "zelkFu.h"

#include "classifier/neighbour_order.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// The classifier's ordering of N neighbour records: distinct distances
// (range 1), or distances with many ties (small integers, range 0).
void BM_neighbourOrder(benchmark::State& state) {
    const long n = state.range(0);
    const bool ties = state.range(1) == 0;
    std::mt19937_64 rng(11);
    std::vector<TDist> fresh(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        // Only 16 distances are possible, so 1000 records share each one about 62 times.
        const double d = ties ? static_cast<double>(rng() % 16)
                              : std::uniform_real_distribution<double>(0.5, 9.0)(rng);
        fresh[static_cast<size_t>(i)] = TDist{d, i, 0, 0.0};
    }
    zelk::classifier::NeighbourOrder order(n);
    std::vector<TDist> work(fresh.size());
    for (auto _ : state) {
        // The refill is not timed; without it, every iteration after the first would sort records
        // already in order.
        state.PauseTiming();
        work = fresh;
        state.ResumeTiming();
        order.sort(work.data(), n);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_neighbourOrder)->ArgsProduct({{1000, 20000, 200000}, {0, 1}});
