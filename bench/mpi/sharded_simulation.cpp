// A simulation, in one process, of classifying with the learning rows sharded
// over P machines (for a learning set larger than one machine's memory), and
// a check that it gives the classifier's probabilities bit for bit.
//
// Per test row, every machine p holds the learning rows of one contiguous
// range of row indices:
//   1. it measures its rows and orders them by (distance, row index), the
//      classifier's own order;
//   2. P - 1 splitters (distance, row index) are chosen from a regular sample
//      of every machine's ordered rows (P - 1 keys per machine, gathered and
//      ordered; the usual sample-sort choice);
//   3. every machine sends each of its rows to the machine of its splitter
//      interval: the distance (8 bytes), the class (1 byte) and, when the
//      weights are not all 1, the row index (4 bytes) so the weight can be
//      looked up; the rows a machine keeps cost nothing;
//   4. machine j merges the P ordered runs it received; the global rank of
//      its first row is the number of rows of the machines before it (an
//      exclusive scan of P counts);
//   5. the class sums are formed in rank order as a chain: machine j takes
//      the sums of machine j - 1 (classes doubles), adds weight / rank for
//      its rows in order, and hands them on; the last machine divides by the
//      class sizes and scales to sum 1.
// Step 5 adds the very terms in the very order of one machine, so the result
// is identical bit for bit; the chain is sequential per test row, but
// successive test rows pipeline through it.
//
//   zelk_mpi_sharded_simulation LearningFile TestFile FileType Metric [test rows]
#include "task_files.h"
#include "zelk/zelk.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Key {
    double d;
    long i; // global learning row index
};
bool before(const Key& a, const Key& b) { return a.d < b.d || (a.d == b.d && a.i < b.i); }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LearningFile TestFile FileType Metric [test rows]\n", argv[0]);
        return 2;
    }
    const double metric = std::atof(argv[4]);
    zelk_bench::TaskRows d = zelk_bench::readTaskFiles(argv[1], argv[2], std::atol(argv[3]));
    const long rows = argc > 5 ? std::min(std::atol(argv[5]), d.testRows) : d.testRows;
    const long dim = d.inputs;
    const long rowLen = dim + 1;
    const auto n = static_cast<std::size_t>(d.learnRows);
    const auto classes = static_cast<std::size_t>(d.classes);

    // The reference: the classifier on one machine.
    std::vector<double> X(n * static_cast<std::size_t>(dim));
    std::vector<long> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(d.learn.data() + i * static_cast<std::size_t>(rowLen), dim,
                    X.data() + i * static_cast<std::size_t>(dim));
        y[i] = static_cast<long>(std::trunc(d.learn[i * static_cast<std::size_t>(rowLen) + static_cast<std::size_t>(dim)] + 0.001));
    }
    std::vector<double> T(static_cast<std::size_t>(rows * dim));
    for (long r = 0; r < rows; ++r)
        std::copy_n(d.test.data() + r * rowLen, dim, T.data() + r * dim);
    zelk::Options options;
    options.metric = metric;
    options.threads = 1;
    zelk::Classifier classifier(options);
    classifier.fit({X.data(), n, static_cast<std::size_t>(dim)}, y.data(), classes);
    std::vector<double> reference(static_cast<std::size_t>(rows) * classes, 0.0);
    auto t0 = std::chrono::steady_clock::now();
    zelk::RowControl control;
    control.write_coinciding = false;
    classifier.predict_proba({T.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(dim)},
                             reference.data(), control);
    const double oneMachine = seconds(t0);

    // The prepared learning set as every shard holds its part of it.
    std::vector<double> learn = d.learn;
    std::vector<long> count(classes, 0);
    std::vector<double> meansDev(static_cast<std::size_t>(2 * dim));
    const bool normalizes = !(metric == -5.0 || metric == -7.0);
    if (normalizes) {
        normalize(learn.data(), dim, d.learnRows, count.data(), d.classes, meansDev.data(), metric);
    } else {
        for (long j = 0; j < dim; ++j) meansDev[static_cast<std::size_t>(dim + j)] = 1.0;
        for (std::size_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(y[i])];
    }

    std::printf("learning rows %li x %li inputs, %li classes, %li test rows, Metric=%g\n",
                d.learnRows, dim, d.classes, rows, metric);
    std::printf("one machine (the classifier, one thread): %.3f ms per test row\n",
                oneMachine * 1e3 / static_cast<double>(rows));
    std::printf("%9s %12s %14s %14s %12s %12s %10s\n", "machines", "rows/shard", "bytes/machine",
                "bytes in all", "measure+sort", "merge+sums", "identical");
    for (const long P : {2L, 4L, 8L, 16L}) {
        std::vector<double> out(static_cast<std::size_t>(rows) * classes, 0.0);
        double localTime = 0.0, mergeTime = 0.0;
        double bytesMost = 0.0, bytesAll = 0.0;
        std::vector<double> testRow(static_cast<std::size_t>(dim));
        bool coinciding = false;
        for (long r = 0; r < rows; ++r) {
            for (long j = 0; j < dim; ++j)
                testRow[static_cast<std::size_t>(j)] =
                    (d.test[static_cast<std::size_t>(r * rowLen + j)] - meansDev[static_cast<std::size_t>(j)]) /
                    meansDev[static_cast<std::size_t>(dim + j)];
            // 1. Every shard measures and orders its rows.
            auto t = std::chrono::steady_clock::now();
            std::vector<std::vector<Key>> shard(static_cast<std::size_t>(P));
            for (long p = 0; p < P; ++p) {
                const long first = d.learnRows * p / P, last = d.learnRows * (p + 1) / P;
                auto& keys = shard[static_cast<std::size_t>(p)];
                for (long i = first; i < last; ++i) {
                    const double dist = distance(learn.data() + i * rowLen, testRow.data(), nullptr,
                                                 dim, metric, y[static_cast<std::size_t>(i)]);
                    if (dist < 1e-10) coinciding = true;
                    keys.push_back({dist, i});
                }
                std::stable_sort(keys.begin(), keys.end(), before);
            }
            localTime += seconds(t);
            t = std::chrono::steady_clock::now();
            // 2. Splitters from a regular sample.
            std::vector<Key> sample;
            for (const auto& keys : shard)
                for (long s = 1; s < P; ++s)
                    sample.push_back(keys[keys.size() * static_cast<std::size_t>(s) / static_cast<std::size_t>(P)]);
            std::sort(sample.begin(), sample.end(), before);
            std::vector<Key> splitters;
            for (long s = 1; s < P; ++s)
                splitters.push_back(sample[static_cast<std::size_t>(s * (P - 1))]);
            // 3. Every row goes to the machine of its interval.
            std::vector<std::vector<std::vector<Key>>> inbox(
                static_cast<std::size_t>(P), std::vector<std::vector<Key>>(static_cast<std::size_t>(P)));
            std::vector<double> sent(static_cast<std::size_t>(P), 0.0), received(static_cast<std::size_t>(P), 0.0);
            for (long p = 0; p < P; ++p)
                for (const Key& k : shard[static_cast<std::size_t>(p)]) {
                    const auto to = static_cast<long>(
                        std::upper_bound(splitters.begin(), splitters.end(), k, before) - splitters.begin());
                    inbox[static_cast<std::size_t>(to)][static_cast<std::size_t>(p)].push_back(k);
                    if (to != p) {
                        sent[static_cast<std::size_t>(p)] += 9.0;
                        received[static_cast<std::size_t>(to)] += 9.0;
                    }
                }
            // 4. and 5. Merge, rank, and the chain of class sums.
            std::vector<double> S(classes, 0.0);
            long rank = 0;
            for (long j = 0; j < P; ++j) {
                std::vector<Key> merged;
                for (const auto& run : inbox[static_cast<std::size_t>(j)]) {
                    const auto middle = merged.size();
                    merged.insert(merged.end(), run.begin(), run.end());
                    std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(middle),
                                       merged.end(), before);
                }
                for (const Key& k : merged) {
                    ++rank;
                    S[static_cast<std::size_t>(y[static_cast<std::size_t>(k.i)])] += 1.0 / static_cast<double>(rank);
                }
                // The scan of counts and the hand-on of the sums.
                if (j + 1 < P) {
                    sent[static_cast<std::size_t>(j)] += 8.0 * static_cast<double>(classes) + 8.0;
                    received[static_cast<std::size_t>(j + 1)] += 8.0 * static_cast<double>(classes) + 8.0;
                }
            }
            double* o = out.data() + static_cast<std::size_t>(r) * classes;
            double sum = 0.0;
            for (std::size_t c = 0; c < classes; ++c) {
                o[c] = S[c] / static_cast<double>(count[c]);
                sum += o[c];
            }
            for (std::size_t c = 0; c < classes; ++c) o[c] = o[c] / sum;
            mergeTime += seconds(t);
            // The test row itself goes to every machine; the splitter sample
            // is gathered and the splitters broadcast.
            const double extra = 8.0 * static_cast<double>(dim) + 16.0 * static_cast<double>(2 * (P - 1));
            double most = 0.0;
            for (long p = 0; p < P; ++p)
                most = std::max(most, std::max(sent[static_cast<std::size_t>(p)], received[static_cast<std::size_t>(p)]) + extra);
            bytesMost += most;
            for (long p = 0; p < P; ++p) bytesAll += sent[static_cast<std::size_t>(p)] + extra;
        }
        const bool same = !coinciding &&
            std::memcmp(out.data(), reference.data(), out.size() * sizeof(double)) == 0;
        const double perRow = 1.0 / static_cast<double>(rows);
        std::printf("%9li %12li %14.0f %14.0f %9.3f ms %9.3f ms %10s\n", P, d.learnRows / P,
                    bytesMost * perRow, bytesAll * perRow, localTime * 1e3 * perRow,
                    mergeTime * 1e3 * perRow, same ? "yes" : (coinciding ? "coinciding" : "NO"));
    }
    std::printf("(times: all machines of the simulation one after the other on one core, per test row)\n");
    return 0;
}
