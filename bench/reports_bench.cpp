#include "zelkFu.h"

#include "reports/checkpoint.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The results file of a task with `rows` test rows of 10 inputs and two
// classes, values with six significant digits as data files carry them and
// probabilities of the rank scoring. EvalWri's line per row on standard
// output goes to /dev/null while it runs.
void BM_ResultsFile(benchmark::State& state) {
    const long rows = state.range(0);
    const long inputs = 10, classes = 2;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> value(-300.0, 300.0);
    std::vector<double> tst(static_cast<size_t>(rows * (inputs + 1)));
    std::vector<double> probab(static_cast<size_t>(rows * classes));
    char text[32];
    for (long r = 0; r < rows; ++r) {
        for (long k = 0; k < inputs; ++k) {
            std::snprintf(text, sizeof text, "%.6g", value(gen));
            tst[static_cast<size_t>(r * (inputs + 1) + k)] = std::strtod(text, nullptr);
        }
        tst[static_cast<size_t>(r * (inputs + 1) + inputs)] = static_cast<double>(r % 2);
        const double p = static_cast<double>(gen() % 1000) / 999.0;
        probab[static_cast<size_t>(r * classes)] = p;
        probab[static_cast<size_t>(r * classes + 1)] = 1.0 - p;
    }
    std::vector<char> labList(2000, '\0');
    std::strcpy(labList.data(), "sig");
    std::strcpy(labList.data() + 20, "bkg");
    std::vector<long> countErr(20, 0);
    char name[] = "/tmp/zelk-bench-res-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string test = std::string(name) + "/test.tst";

    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) {
        EvalWri("zelk", "learn.lrn", test.c_str(), 1, classes, inputs, tst.data(), rows,
                countErr.data(), probab.data(), labList.data(), "ZELK (1/i) method", 0.0, 0, 2.0);
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    std::remove((std::string(name) + "/test.RES").c_str());
    rmdir(name);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ResultsFile)->Arg(2000)->Unit(benchmark::kMillisecond);

// What the committing thread spends on a row of the checkpoint (the row's
// line made and handed to the writer, whose own thread writes and syncs the
// file), for rows of `classes` probabilities. The writer writes every 10 ms
// here: at millions of rows a second, 2 seconds of rows would be hundreds of
// megabytes in memory, which no run that classifies its rows gathers.
void BM_CheckpointRow(benchmark::State& state) {
    const long classes = state.range(0);
    char name[] = "/tmp/zelk-bench-ckpt-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string file = std::string(name) + "/test.RES.ckpt";
    std::vector<double> p(static_cast<size_t>(classes), 0.0);
    for (long j = 0; j < classes; ++j) p[static_cast<size_t>(j)] = 1.0 / static_cast<double>(j + 3);
    {
        zelk::reports::CheckpointWriter writer(file, {{"Metric", "2"}}, true, 0, 0.01);
        long row = 0;
        for (auto _ : state) writer.add(row++, 0, p.data(), classes);
        writer.remove();
    }
    rmdir(name);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckpointRow)->Arg(2)->Arg(10);

} // namespace
