#include "zelk.h"

#include "classifier/euclidean_rank.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kInputs = 10;
constexpr long kTestRows = 16;

// Test rows of the array classifier against N learning rows of ten
// standardized inputs and two classes, on one thread, with the Euclidean
// shortcut (argument 1) or the plain path (argument 0). The rows' numbers on
// standard output go to /dev/null and the progress file to a directory of
// its own. Reported per test row.
void BM_classifyRow(benchmark::State& state) {
    const long n = state.range(0);
    const bool shortcut = state.range(1) == 1;
    setenv("ZELK_THREADS", "1", 1);

    std::mt19937_64 rng(17);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> learn, test;
    for (long i = 0; i < n; ++i) {
        for (long j = 0; j < kInputs; ++j) learn.push_back(value(rng));
        learn.push_back(static_cast<double>(i % 2));
    }
    for (long k = 0; k < kTestRows * kInputs; ++k) test.push_back(value(rng));
    std::vector<double> out(2 * kTestRows), weit(static_cast<size_t>(n), 1.0);
    long count[2] = {(n + 1) / 2, n / 2};

    const std::filesystem::path home = std::filesystem::current_path();
    char dir[] = "/tmp/zelk-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);

    zelk_classifier::setEuclideanShortcut(shortcut);
    for (auto _ : state) {
        // Repeated = 1: the rows are used as they are, not normalized again.
        const long r = zelkbase(learn.data(), test.data(), out.data(), kInputs, 2, n, kTestRows,
                                0, 2.0, 1, count, weit.data(), "bench");
        benchmark::DoNotOptimize(r);
    }
    zelk_classifier::setEuclideanShortcut(true);

    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    close(devNull);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * kTestRows);
}

} // namespace

BENCHMARK(BM_classifyRow)
    ->ArgsProduct({{2000, 20000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
