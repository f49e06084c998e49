// Whole test rows under each metric through zelk::Classifier on one thread:
// the ranking, the scoring and the rest of a row, per test row. The rows are
// positive and taken as given (no normalization), so that Bray-Curtis, whose
// divisor is the signed sum of both rows, has its domain; the macro benchmark
// measures the other metrics on standardized rows with the command.
#include "zelk/zelk.hpp"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kInputs = 10;
constexpr std::size_t kLearnRows = 20000;
constexpr std::size_t kTestRows = 64;

void BM_predictMetric(benchmark::State& state) {
    const double metric = static_cast<double>(state.range(0)) / 10.0;
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> value(0.5, 1.5);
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
    state.SetItemsProcessed(state.iterations() * static_cast<long>(kTestRows));
}

} // namespace

// The metric code times 10: Euclidean, city block, p = 3 and 1/2, Canberra,
// Bray-Curtis, Mahalanobis, Pearson, angle, Hassanat.
BENCHMARK(BM_predictMetric)
    ->Arg(20)->Arg(10)->Arg(30)->Arg(5)->Arg(-70)->Arg(-80)->Arg(-10)->Arg(-210)->Arg(-40)->Arg(-120)
    ->Unit(benchmark::kMillisecond);
