// Whole test rows under each metric through zelk::Classifier on one thread:
// the ranking, the scoring and the rest of a row, per test row
// (BM_predictMetric: positive rows taken as given, no normalization, so that
// Bray-Curtis, whose divisor is the signed sum of both rows, has its domain;
// the macro benchmark measures the other metrics on standardized rows with
// the command) or per pair of a learning row and a test row (BM_lpPerPair:
// the Lp exponents on standard normal rows).
#include "zelk/zelk.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kInputs = 10;
constexpr std::size_t kLearnRows = 20000;
constexpr std::size_t kTestRows = 64;

// 64 test rows against 20,000 learning rows of 10 inputs through a classifier
// on one thread, the rows taken as given, every value drawn by `value` from a
// generator seeded with `seed`; `perTestRow` items are counted for each test
// row.
template <class Distribution>
void predictRows(benchmark::State& state, double metric, std::uint64_t seed,
                 Distribution value, long perTestRow) {
    std::mt19937_64 rng(seed);
    std::vector<double> learn(kLearnRows * kInputs), test(kTestRows * kInputs);
    std::vector<long> classes(kLearnRows);
    for (double& v : learn) v = value(rng);
    for (double& v : test) v = value(rng);
    for (std::size_t i = 0; i < kLearnRows; ++i) classes[i] = static_cast<long>(i % 2);

    zelk::Options options;
    options.metric = metric;
    options.normalization = zelk::Normalization::Never;
    options.threads = 1;
    zelk::Classifier classifier(options);
    classifier.fit({learn.data(), kLearnRows, kInputs}, classes.data(), 2);
    std::vector<double> out(kTestRows * 2);
    for (auto _ : state) {
        classifier.predict_proba({test.data(), kTestRows, kInputs}, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kTestRows) * perTestRow);
}

// Per test row, positive values (see above); the metric code is the argument / 10.
void BM_predictMetric(benchmark::State& state) {
    predictRows(state, static_cast<double>(state.range(0)) / 10.0, 23,
                std::uniform_real_distribution<double>(0.5, 1.5), 1);
}

// Per learning row and test row pair (the ranking, the scoring and the rest
// of a row), standard normal values, under the Lp exponent p = argument / 10:
// the Lp exponents beside Euclidean in one run.
void BM_lpPerPair(benchmark::State& state) {
    predictRows(state, static_cast<double>(state.range(0)) / 10.0, 29,
                std::normal_distribution<double>(0.0, 1.0), static_cast<long>(kLearnRows));
}

} // namespace

// The metric code times 10: Euclidean, city block, p = 3 and 1/2, Canberra,
// Bray-Curtis, Mahalanobis, Pearson, angle, Hassanat.
BENCHMARK(BM_predictMetric)
    ->Arg(20)->Arg(10)->Arg(30)->Arg(5)->Arg(-70)->Arg(-80)->Arg(-10)->Arg(-210)->Arg(-40)->Arg(-120)
    ->Unit(benchmark::kMillisecond);

// Euclidean, p = 1/2, 0.3, 2.7, 1.5 and 7.3.
BENCHMARK(BM_lpPerPair)->Arg(20)->Arg(5)->Arg(3)->Arg(27)->Arg(15)->Arg(73);
