// The learning and test rows of a task read as the file task reads them (the
// two passes over each file), for the MPI benchmarks.
#ifndef ZELK_BENCH_MPI_TASK_FILES_H
#define ZELK_BENCH_MPI_TASK_FILES_H

#include "zelk.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelk_bench {

struct TaskRows {
    long inputs = 0;
    long classes = 0;
    long learnRows = 0;
    long testRows = 0;
    std::vector<char> labels = std::vector<char>(2000, '\0');
    std::vector<long> count = std::vector<long>(100, 0);
    std::vector<double> learn; // inputs, then the class index, per row
    std::vector<double> test;
};

inline long firstLineItems(const char* name, std::vector<double>& a) {
    FILE* f = std::fopen(name, "rt");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", name);
        std::exit(1);
    }
    const long items = CtiRadek(f, a.data());
    std::fclose(f);
    return items;
}

inline TaskRows readTaskFiles(const char* learnFile, const char* testFile, long fileType) {
    TaskRows r;
    std::vector<double> a(10010, 0.0);
    r.inputs = firstLineItems(learnFile, a) - 1;
    const long testResp = firstLineItems(testFile, a) - r.inputs;
    CountFile(learnFile, fileType, r.inputs, r.classes, r.labels.data(), r.learnRows, a.data(), 100, 1);
    r.learn.assign(static_cast<std::size_t>(r.learnRows * (r.inputs + 1)), 0.0);
    ReadFile(learnFile, fileType, r.inputs, r.classes, r.labels.data(), r.learnRows, a.data(),
             r.learn.data(), r.count.data(), 1);
    CountFile(testFile, fileType, r.inputs, r.classes, r.labels.data(), r.testRows, a.data(), 100,
              testResp);
    r.test.assign(static_cast<std::size_t>(r.testRows * (r.inputs + 1)), 0.0);
    ReadFile(testFile, fileType, r.inputs, r.classes, r.labels.data(), r.testRows, a.data(),
             r.test.data(), r.count.data(), testResp);
    return r;
}

} // namespace zelk_bench

#endif // ZELK_BENCH_MPI_TASK_FILES_H
