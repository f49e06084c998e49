/*
 * Times EvalROC on reproducible random samples, with all result arrays allocated once before the
 * timed loop.
 */
#include "zelkFu.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

// ROC evaluation of N samples with random responses (many ties) and classes;
// every run starts from the same unsorted copy.
static void BM_EvalROC(benchmark::State& state) {
    const long n = state.range(0);
    const size_t sz = static_cast<size_t>(n);
    std::mt19937_64 gen(7);
    std::vector<double> resp0(sz), truth0(sz);
    for (size_t i = 0; i < sz; ++i) {
        // Gives 1000 levels from 0 to 0.999, so 100000 samples hold about 100 of each.
        resp0[i] = static_cast<double>(gen() % 1000) * 0.001;
        truth0[i] = static_cast<double>(gen() % 2);
    }
    std::vector<double> resp(sz), truth(sz), sig(sz), back(sz), clas(sz), rej(sz), enr(sz),
        qual(sz);
    std::vector<long> order(sz);
    double minErr[3];
    for (auto _ : state) {
        // Both copies are made inside the timed loop, so the reported time includes them; the
        // assignments reuse the storage that the vectors already have.
        resp = resp0;
        truth = truth0;
        benchmark::DoNotOptimize(EvalROC(n, resp.data(), truth.data(), 0.5, order.data(),
                                         sig.data(), back.data(), clas.data(), rej.data(),
                                         enr.data(), qual.data(), minErr));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EvalROC)->Arg(1000)->Arg(100000);
