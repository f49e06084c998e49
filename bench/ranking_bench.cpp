// The exact Euclidean ranking per pair (learning row x test row) at many
// inputs, as a worker of the classifier runs it: the keys of a block of test
// rows (Ranker::keysOfBlock) and each row's order (finish), with the keys
// from cross products and without them (the four-lane sums of squared
// differences), beside its floor: the cross products alone and the radix
// sort of the items alone.
//
//   zelk_bench --benchmark_filter='Ranking|Floor' --benchmark_repetitions=5
//
// Figures are seconds per pair (the counter "s/pair", shown in ns); on a busy machine take the
// least of several repetitions.
#include "rank/cross_products.h"
#include "rank/ranker.h"
#include "rank/shortcut_switch.h"
#include "support/radix_sort.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using zelk::rank::RankOutcome;
using zelk::rank::Ranker;

// n learning rows of dim standardized-looking inputs (and a class), and
// `tests` test rows.
struct Rows {
    long dim, n, tests;
    std::vector<double> learn, test;
    Rows(long dim, long n, long tests, double offset = 0.0) : dim(dim), n(n), tests(tests) {
        std::mt19937_64 rng(5);
        std::normal_distribution<double> normal;
        learn.resize(static_cast<size_t>(n * (dim + 1)));
        for (long i = 0; i < n; ++i) {
            for (long j = 0; j < dim; ++j) learn[i * (dim + 1) + j] = offset + normal(rng);
            learn[i * (dim + 1) + dim] = static_cast<double>(i % 10);
        }
        test.resize(static_cast<size_t>(tests * dim));
        for (double& v : test) v = offset + normal(rng);
    }
};

// The seconds per pair (shown as ns), the counter "s/pair".
void perPair(benchmark::State& state, double pairs) {
    state.counters["s/pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0) inputs, range(1) learning rows, range(2) 1: the keys from cross
// products, 0: without them; range(3) a common offset of every
// value (the keys' bound grows with it, and so do the chains measured
// exactly). A block of the classifier's size each pass.
void BM_Ranking(benchmark::State& state) {
    const long dim = state.range(0), n = state.range(1);
    const auto offset = static_cast<double>(state.range(3));
    zelk::rank::setCrossProductKeys(state.range(2) != 0);
    const Ranker probe(2.0, dim, 0);
    const long block = probe.productBlockRows(n) > 0 ? probe.productBlockRows(n) : 4;
    const Rows rows(dim, n, block, offset);
    std::vector<std::unique_ptr<Ranker>> own;
    std::vector<Ranker*> rankers;
    std::vector<const double*> tests;
    for (long b = 0; b < block; ++b) {
        own.push_back(std::make_unique<Ranker>(2.0, dim, n));
        if (b > 0) own.back()->shareSortSpace(*own[0]);
        rankers.push_back(own.back().get());
        tests.push_back(rows.test.data() + b * dim);
    }
    zelk::rank::setCrossProductKeys(true);
    std::vector<RankOutcome> outcomes(static_cast<size_t>(block));
    // What the rankers make once per learning set, made before the timing.
    Ranker::keysOfBlock(rankers.data(), tests.data(), block, rows.learn.data(), dim + 1, n,
                        outcomes.data());
    for (auto _ : state) {
        Ranker::keysOfBlock(rankers.data(), tests.data(), block, rows.learn.data(), dim + 1, n,
                            outcomes.data());
        for (long b = 0; b < block; ++b) {
            if (outcomes[b] != RankOutcome::Ranked) state.SkipWithError("a row not ranked");
            rankers[b]->finish(rows.learn.data(), dim + 1, n, tests[b]);
            benchmark::DoNotOptimize(rankers[b]->index(0));
        }
    }
    state.counters["block"] = static_cast<double>(block);
    perPair(state, static_cast<double>(block * n));
}

// The floor's cross products: the block of 32 test rows against every
// learning row, in the runs of 48 rows the keys take.
void BM_FloorCrossProducts(benchmark::State& state) {
    const long dim = state.range(0), n = state.range(1), block = Ranker::kMaxBlockRows;
    const Rows rows(dim, n, block);
    std::vector<const double*> tests;
    for (long b = 0; b < block; ++b) tests.push_back(rows.test.data() + b * dim);
    std::vector<double> out(static_cast<size_t>(block * 48));
    zelk::rank::CrossProducts products;
    products.setTests(tests.data(), block, dim);
    for (auto _ : state) {
        for (long i = 0; i < n; i += 48) {
            const long m = n - i < 48 ? n - i : 48;
            const long next = n - i - m < 48 ? n - i - m : 48;
            const double* at = rows.learn.data() + i * (dim + 1);
            products.multiply(at, dim + 1, m, out.data(), next > 0 ? at + m * (dim + 1) : nullptr,
                              next * (dim + 1));
            benchmark::DoNotOptimize(out.data());
        }
    }
    perPair(state, static_cast<double>(block * n));
}

// The floor's sort: the items of n keys (key bits over the row index) by a
// stable LSD radix sort of their upper 32 bits.
void BM_FloorSort(benchmark::State& state) {
    const long n = state.range(0);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> key(500.0, 3000.0);
    std::vector<std::uint64_t> fresh(static_cast<size_t>(n)), items(fresh.size()),
        spare(fresh.size());
    for (long i = 0; i < n; ++i) {
        const double k = key(rng);
        std::uint64_t bits;
        std::memcpy(&bits, &k, sizeof bits);
        fresh[static_cast<size_t>(i)] = (bits & ~std::uint64_t{0xffffffffu}) | static_cast<std::uint64_t>(i);
    }
    using Digits = zelk::support::RadixDigits<11, 32, std::uint32_t>;
    for (auto _ : state) {
        items = fresh;
        Digits::Counts counts{};
        for (const std::uint64_t item : items) Digits::count(counts, item);
        benchmark::DoNotOptimize(Digits::sort(items.data(), spare.data(), n, counts,
                                              [](std::uint64_t item) { return item; }));
    }
    perPair(state, static_cast<double>(n));
}

} // namespace

BENCHMARK(BM_Ranking)
    ->ArgsProduct({{32, 48, 64, 80, 100, 784}, {20000, 100000}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_Ranking)
    ->ArgsProduct({{100}, {20000}, {0, 1}, {10, 100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_FloorCrossProducts)
    ->ArgsProduct({{100, 784}, {96, 960, 20000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_FloorSort)->Arg(20000)->Arg(100000)->MinTime(0.5);
