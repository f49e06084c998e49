// The bytes a process of a sharded run (zelk-mpi Shard=1) sends per test
// row, counted over the real steps (apps/mpi/shard_exchange.h) in one
// process: the rows that leave it for another process's interval (a set
// without weights), its part
// of the two all-gathers (news and samples, the interval counts) and the
// class sums it hands on, against the design's 9·N·(P − 1)/P².
//
//   zelk_mpi_shard_traffic [learning rows] [inputs] [test rows]
#include "classifier/classify_rows.h"
#include "classifier/fit_rows.h"
#include "mpi/shard_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// One process plays all P shards in turn, so the bytes are worked out from row counts and record
// sizes, not from messages. For each P it fits the parts, takes every test row through ranking,
// sampling and splitting, and prints the largest and the mean load beside two formulas.
int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t dim = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
    const std::size_t tests = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20;
    const std::size_t classes = 2;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> X(n * dim), T(tests * dim);
    std::vector<long> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = static_cast<long>(i % classes);
        // Class 1 lies 0.3 above class 0 in every input; the test values are shifted by 0.15,
        // midway between the two.
        for (std::size_t j = 0; j < dim; ++j) X[i * dim + j] = u(rng) + 0.3 * static_cast<double>(y[i]);
    }
    for (double& t : T) t = u(rng) + 0.15;
    // Copies the rows from `from` up to but excluding `to`, each followed by one extra 0.0, so the
    // stride is dim + 1: 11 numbers for 10 inputs.
    const auto rowsOf = [&](std::size_t from, std::size_t to) {
        zelk::support::LargeVector<double> rows;
        for (std::size_t i = from; i < to; ++i) {
            rows.insert(rows.end(), X.begin() + static_cast<long>(i * dim),
                        X.begin() + static_cast<long>((i + 1) * dim));
            rows.push_back(0.0);
        }
        return rows;
    };
    const zelk::Options options{2.0, zelk::Normalization::Automatic, 1};
    zelk::Classifier whole(options);
    zelk::classifier::FitRows::fit(whole, rowsOf(0, n), n, dim, y.data(), classes);
    const zelk::classifier::FitRows::WholeSet stats = zelk::classifier::FitRows::wholeSet(whole);

    std::printf("%zu learning rows x %zu inputs, %zu test rows, Metric=2; bytes sent per test row\n",
                n, dim, tests);
    std::printf("%4s %16s %16s %16s %16s\n", "P", "most (measured)", "mean (measured)",
                "9N(P-1)/P^2", "16N(P-1)/P^2");
    for (const int P : {2, 4, 8}) {
        // Declared before the parts and held through pointers, the classifiers keep their
        // addresses while the vector grows and outlive the ShardRows built from them.
        std::vector<std::unique_ptr<zelk::Classifier>> fits;
        std::vector<std::unique_ptr<zelk_mpi::ShardRows>> parts;
        for (int p = 0; p < P; ++p) {
            // One part's end is the next one's start, so no row is lost or doubled: n = 10 and P =
            // 4 give the bounds 0, 2, 5, 7, 10.
            const std::size_t from = n * static_cast<std::size_t>(p) / static_cast<std::size_t>(P);
            const std::size_t to = n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(P);
            // Every part starts from the whole fit's result and changes only its first row's
            // index.
            zelk::classifier::FitRows::WholeSet part = stats;
            part.firstRow = from;
            fits.push_back(std::make_unique<zelk::Classifier>(options));
            zelk::classifier::FitRows::fitPart(*fits.back(), rowsOf(from, to), to - from, dim,
                                               y.data() + from, classes, nullptr, part);
            parts.push_back(std::make_unique<zelk_mpi::ShardRows>(
                zelk::classifier::FitRows::preparedSet(*fits.back()), static_cast<long>(from)));
        }
        std::vector<double> sent(static_cast<std::size_t>(P), 0.0);
        const double news = 48.0 + 40.0 * (P - 1); // the first all-gather's share
        for (std::size_t k = 0; k < tests; ++k) {
            std::vector<zelk_mpi::RankedRow> samples;
            long nanBefore = 0;
            // The parts must be visited in rank order: each is shifted by the NaN rows counted in
            // the parts before it, then adds its own. Sampling follows the shift, and the
            // splitters need the samples of all parts, hence the second loop.
            for (auto& part : parts) {
                part->measure(T.data() + k * dim);
                part->order();
                zelk_mpi::shiftSegments(part->ordered(), nanBefore);
                nanBefore += part->nanRows();
                const auto s = zelk_mpi::sampleKeys(part->ordered(), P - 1);
                samples.insert(samples.end(), s.begin(), s.end());
            }
            const auto splitters = zelk_mpi::splittersOf(samples, P);
            for (int p = 0; p < P; ++p) {
                const auto counts = zelk_mpi::intervalCounts(parts[static_cast<std::size_t>(p)]->ordered(), splitters);
                double leaving = 0.0;
                for (std::size_t j = 0; j < counts.size(); ++j)
                    if (static_cast<int>(j) != p) leaving += static_cast<double>(counts[j]);
                // Rows in the process's own interval stay and cost nothing. The gathers send the
                // same bytes to each of the P - 1 others: for P = 4 that is 3 * (168 + 32) = 600.
                // The last process has no successor to hand class sums to.
                sent[static_cast<std::size_t>(p)] += leaving * sizeof(zelk_mpi::WireRow) +
                                                     (P - 1) * (news + 8.0 * P) +
                                                     (p + 1 < P ? 8.0 * classes : 0.0);
            }
        }
        // The sums cover all test rows, so `most` is the highest per-row average of one process,
        // not the peak of a single test row.
        double most = 0.0, mean = 0.0;
        for (double s : sent) {
            most = std::max(most, s / static_cast<double>(tests));
            mean += s / static_cast<double>(tests) / P;
        }
        // A part holds N / P rows, of which (P - 1) / P are expected to leave. At 9 bytes a row, N
        // = 100000 and P = 4 give 168750; the last column rescales this to 16 bytes, 300000.
        const double design = 9.0 * static_cast<double>(n) * (P - 1) / (static_cast<double>(P) * P);
        std::printf("%4d %16.0f %16.0f %16.0f %16.0f\n", P, most, mean, design, design * 16.0 / 9.0);
    }
    return 0;
}
