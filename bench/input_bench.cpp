#include "zelkFu.h"

#include "input/csv_table.h"
#include "input/file_check.h"
#include "input/text_load.h"
#include "support/large_pages.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kInputs = 10;

// A data file of `rows` rows of kInputs numbers and a class, in the format
// of file type 0 (class mark 0 .. 4), 1 (class word c0 .. c4) or 2 (index
// pairs, class word c0 .. c4), written once into the temporary directory.
class DataFile {
public:
    DataFile(long rows, long type) {
        char name[] = "/tmp/zelk-bench-XXXXXX";
        const int fd = mkstemp(name);
        name_ = name;
        FILE* f = fdopen(fd, "w");
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> value(-100.0, 100.0);
        for (long r = 0; r < rows; ++r) {
            for (long k = 0; k < kInputs; ++k) {
                if (type == 2) std::fprintf(f, "%ld ", k);
                std::fprintf(f, "%.6g\t", value(gen));
            }
            if (type == 2) std::fprintf(f, "-1 -1 ");
            if (type == 0) {
                std::fprintf(f, "%ld\n", r % 5);
            } else {
                std::fprintf(f, "c%ld\n", r % 5);
            }
        }
        std::fclose(f);
    }
    ~DataFile() { std::remove(name_.c_str()); }
    const char* name() const { return name_.c_str(); }

private:
    std::string name_;
};

// Scan and load of a learning file, as the file-driven task does them.
void BM_ScanAndLoad(benchmark::State& state) {
    const long rows = state.range(0);
    const long type = state.range(1);
    DataFile file(rows, type);
    std::vector<char> labList(2000);
    std::vector<double> a(10010);
    for (auto _ : state) {
        long labels = 0, count = 0;
        CountFile(file.name(), type, kInputs, labels, labList.data(), count, a.data(), 100, 1);
        std::vector<double> nn(static_cast<size_t>((kInputs + 1) * count));
        std::vector<long> perClass(100, 0);
        ReadFile(file.name(), type, kInputs, labels, labList.data(), count, a.data(), nn.data(),
                 perClass.data(), 1);
        benchmark::DoNotOptimize(nn.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ScanAndLoad)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({20000, 1}) // the learning file of the macro benchmark's size
    ->Unit(benchmark::kMillisecond);

// The check and the load of a learning file's text in memory, as the file
// task does them, on range(2) threads: what the parts on every core gain.
void BM_CheckAndLoadText(benchmark::State& state) {
    const long rows = state.range(0);
    const long type = state.range(1);
    const long threads = state.range(2);
    DataFile file(rows, type);
    std::string text;
    if (zelk::input::readWholeFile(file.name(), "cannot open", text)) {
        state.SkipWithError("cannot read the file");
        return;
    }
    std::vector<char> labList(2000);
    zelk::support::LargeVector<double> values;
    for (auto _ : state) {
        zelk::input::FileShape shape;
        if (zelk::input::checkDataFile("f", "learning file", text, type, kInputs, 1, shape,
                                       threads)) {
            state.SkipWithError("the check refused the file");
            return;
        }
        std::fill(labList.begin(), labList.end(), '\0');
        std::vector<long> perClass(100, 0);
        long labels = 0;
        const long loaded = zelk::input::loadTextRows(
            text, {type, kInputs, 1, true}, labels, labList.data(), 100,
            [&values](std::size_t n) {
                values.assign(n, 0.0);
                return values.data();
            },
            perClass.data(), threads);
        if (loaded != shape.rows) {
            state.SkipWithError("the load read other rows than the check");
            return;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_CheckAndLoadText)
    ->Args({1000000, 1, 1})
    ->Args({1000000, 1, 4})
    ->Args({1000000, 1, 15})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 4})
    ->Args({1000000, 2, 1})
    ->Args({1000000, 2, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A CSV learning text in memory read into a learning array as the file task
// reads it, on range(2) threads: range(0) rows of kInputs numbers and a
// class, every field in double quotes when range(1) is 1.
void BM_ReadCsvLearning(benchmark::State& state) {
    const long rows = state.range(0);
    const bool quoted = state.range(1) == 1;
    const long threads = state.range(2);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    std::string text;
    const char* quote = quoted ? "\"" : "";
    char number[32];
    for (long r = 0; r < rows; ++r) {
        for (long k = 0; k < kInputs; ++k) {
            std::snprintf(number, sizeof number, "%.6g", value(gen));
            text += std::string(quote) + number + quote + ",";
        }
        text += std::string(quote) + "c" + std::to_string(r % 5) + quote + "\n";
    }
    zelk::support::LargeVector<double> values;
    for (auto _ : state) {
        zelk::input::CsvLayout layout;
        zelk::input::CsvRows read;
        std::vector<std::string> classes;
        const zelk::input::CsvFault f = zelk::input::readCsvLearning(
            "f", text, {}, layout, read, classes,
            [&values](std::size_t n) {
                values.assign(n, 0.0);
                return values.data();
            },
            threads);
        if (f || read.rows != rows) {
            state.SkipWithError("the file was not read");
            return;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadCsvLearning)
    ->Args({1000000, 0, 1})
    ->Args({1000000, 0, 15})
    ->Args({1000000, 1, 1})
    ->Args({1000000, 1, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rate strtod allows: the whole file read into memory, then strtod on
// every item (a class word is stepped over), once. One pass of the scan or
// the load above reads and converts the same numbers.
void BM_StrtodBaseline(benchmark::State& state) {
    const long rows = state.range(0);
    const long type = state.range(1);
    DataFile file(rows, type);
    std::vector<char> text;
    for (auto _ : state) {
        FILE* f = std::fopen(file.name(), "rb");
        text.clear();
        char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            text.insert(text.end(), chunk, chunk + got);
        std::fclose(f);
        text.push_back('\0');
        double sum = 0.0;
        for (char* p = text.data(); *p != '\0';) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) {
                while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') ++p; // a word
                while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
                continue;
            }
            sum += v;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_StrtodBaseline)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// The same lines read with one scanf call per line and per token, for
// comparison with the line reader.
void BM_LinesByScanf(benchmark::State& state) {
    const long rows = state.range(0);
    DataFile file(rows, 0);
    std::vector<char> line(50000);
    double a[64];
    for (auto _ : state) {
        FILE* f = std::fopen(file.name(), "rt");
        long tokens = 0;
        while (std::fscanf(f, "%49995[^\n]\n", line.data()) == 1) {
            char* p = line.data();
            int used = 0;
            while (std::sscanf(p, "%lg%n", &a[tokens % 64], &used) == 1) {
                p += used;
                ++tokens;
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_LinesByScanf)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LinesByCtiRadek(benchmark::State& state) {
    const long rows = state.range(0);
    DataFile file(rows, 0);
    std::vector<double> row;
    for (auto _ : state) {
        FILE* f = std::fopen(file.name(), "rt");
        long tokens = 0;
        for (long n; (n = CtiRadek(f, row)) >= 0;) tokens += n;
        std::fclose(f);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_LinesByCtiRadek)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
