#include "zelkFu.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The guarded power with its decimal logarithm always taken, for comparison.
double plainNa(double x, double n) {
    const double a = std::fabs(x);
    if (std::fabs(n - 1.0) < 1e-33) return a;
    if (std::log10(a) * n > 230.0) return 1e100;
    return std::exp(n * std::log(a));
}

std::vector<double> differences() {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> value(0.0, 1.5);
    std::vector<double> v(4096);
    for (double& x : v) x = value(rng);
    return v;
}

// Squares of normalized differences, as the Euclidean distance takes them.
template <double (*F)(double, double)>
void BM_square(benchmark::State& state) {
    const std::vector<double> v = differences();
    for (auto _ : state) {
        double s = 0.0;
        for (double x : v) s += F(x, 2.0);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(v.size()));
}

} // namespace

BENCHMARK_TEMPLATE(BM_square, Na);
BENCHMARK_TEMPLATE(BM_square, plainNa);
