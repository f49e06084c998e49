/*
 * Times one call of distance at a time between two fixed rows, for three metric codes and rows of
 * 10 and 100 values. The rows and the matrix are built before the timed loop, so their cost stays
 * out of the result.
 */
#include "zelkFu.h"

#include <benchmark/benchmark.h>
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
    // Ones on the diagonal make z the n by n identity matrix, 10000 doubles for n = 100.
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
