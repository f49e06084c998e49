// The classification of test rows against a prepared learning set, shared by
// the C++ interface (zelk::Classifier) and the array classifier zelkbase.
//
// The work of one test row (normalize it, measure every learning row, order
// the records, score) depends only on the prepared learning set and on
// scratch space of its own; everything a caller can see (its hooks, the
// output rows) is committed in row order on the calling thread. Rows may
// therefore be computed ahead of their commit on worker threads
// (rows_ahead.h) without changing any output: with any number of threads the
// hooks are called and the rows written exactly as with one.
#ifndef ZELK_CLASSIFIER_CLASSIFY_ROWS_H
#define ZELK_CLASSIFIER_CLASSIFY_ROWS_H

#include "zelk/zelk.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace zelk::rank {
class LearningRows;
}

namespace zelk::classifier {

using zelk::rank::LearningRows;

// Everything the rows share, fixed before the first test row.
struct PreparedSet {
    const double* learn;   // normalized learning rows, dimension + 1 values each
    long dimension;
    long classes;
    long learnSamples;
    double metric;
    const double* means;   // dimension values
    const double* devs;    // dimension values
    const double* factors; // Mahalanobis factor blocks (codes -1 and -2)
    // Per learning row, compact, as the scoring reads them in rank order,
    // scattered: the class index passed to the metric and scored (-1: a class
    // value outside 0 .. classes-1, measured with the first factor block and
    // skipped by the scoring), and the weight; `weights` is null when every
    // weight is exactly 1, which spares the scoring those reads.
    const long* classOf;
    const double* weights;
    const long* count;     // learning rows per class
    // What the ranking shortcut reads per learning row, made once for the
    // set (Ranker::prepare) and shared by every worker; null: each
    // worker makes its own.
    const LearningRows* rankerRows = nullptr;
};

// What every worker's ranker reads per learning row of the prepared set,
// made once (set.rankerRows itself is not read).
LearningRows rankerRowsOf(const PreparedSet& set);

// The Mahalanobis factor blocks of the metric code over the (normalized)
// learning rows: for code -1 one block of the whole set, for -2 one per class
// (at least one block, zero, even without classes); for every other code a
// single unused zero. `count` is what the second-moment matrices read.
// `singular`, when given, gets the blocks (class indices; 0 for code -1)
// whose matrix is singular or nearly so: the factor fell back to the
// identity, or a pivot is below 1e-10 of its diagonal entry.
std::vector<double> mahalanobisFactors(const double* learn, long dimension, long learnSamples,
                                       long classes, double metric, const long* count,
                                       std::vector<std::size_t>* singular = nullptr);

// The test rows a worker computes together where the ranker takes a block of
// rows at a time (its keys in one pass over the learning rows): a caller that
// hands out rows in blocks does best with whole multiples of this per thread.
constexpr long kKeyBlockRows = 4;

// The test rows: `rows` rows of `rowLen` values, the first `dimension` of
// which are the inputs.
struct TestRows {
    const double* data;
    long rows;
    long rowLen;
};

// The working memory of the classifications against one prepared set, made
// on first need and kept for the next call: each worker's scratch (its sort
// arrays, some 40 bytes per learning row, on huge pages for large sets) and
// what every worker reads (the compact classes, the scoring terms). A call
// takes the scratch sets it needs and gives them back when it ends, under a
// lock: calls at the same time on other threads each get sets of their own,
// so a fitted classifier serves concurrent callers, and a new call finds its
// memory in place instead of faulting it in (and having the kernel clear it)
// again. The sets kept are as many as the most workers that ran at one time;
// they are freed with this object. The set must outlive it, unchanged.
class RowScratchPool {
public:
    explicit RowScratchPool(const PreparedSet& set);
    ~RowScratchPool();
    RowScratchPool(const RowScratchPool&) = delete;
    RowScratchPool& operator=(const RowScratchPool&) = delete;

    const PreparedSet& set() const { return set_; }

    // The bytes of the room the orders of the kept scratch sets hold (the
    // sets of no call running now), which the budget of the workers'
    // scratch governs (scratchBudget); the neighbour records of rows handed
    // to the plain path are made where a row needs them and not counted.
    std::size_t scratchBytes() const;

    struct Parts; // classify_rows.cpp

private:
    friend class ScratchLease;
    const PreparedSet set_;
    std::unique_ptr<Parts> parts_;
};

// The scratch of the workers of one call, in bytes: per lane of a key block
// (the orders of one test row), the sort space the lanes share, and the
// learning array's size.
struct ScratchShape {
    double laneBytes;
    double spaceBytes;
    double learnBytes;
    double workerBytes(long keyRows) const {
        return static_cast<double>(keyRows) * laneBytes + spaceBytes;
    }
};

// The room all workers' scratch may take together where a key block of the
// set has `keyRows` rows: the learning array's size plus twice one worker's
// (so that on every thread count a process holds at most about twice what
// it holds on one, the learning array being part of both), and never less
// than a fixed 64 MB (setFreeScratchBytes).
double scratchBudget(const ScratchShape& shape, long keyRows);

// The workers and key-block rows of a call on `threads` threads over `rows`
// test rows with key blocks of `keyRows` rows whose scratch holds within
// `budget` bytes: the key block halved while the scratch of the workers
// exceeds it, then, at one row, as many workers as it holds (at least one).
// The pool's kept sets are held within the same budget: a call lets go of
// those it does not take where they and its own would exceed it.
struct ScratchPlan {
    long workers;
    long keyRows;
};
ScratchPlan planScratch(const ScratchShape& shape, double budget, long threads, long rows,
                        long keyRows);

// The budget of the workers' scratch of calls on this set; 0 where the
// ranking shortcut does not take its metric (the rows take the plain path).
double scratchBudgetOf(const PreparedSet& set);

// For tests: the scratch that is never held back, in bytes (0 or less: the
// default 64 MB), so that small sets take the budget's path.
void setFreeScratchBytes(double bytes);

// Classifies every test row into out (rows x set.classes) with `threads`
// threads at most, committing each row through `control` in row order (see
// zelk::RowControl and zelk::commit_row), with the scratch of `pool` (the
// first form: scratch of its own for the one call). Returns when every row
// was committed or a hook stopped the run.
void classifyRows(const PreparedSet& set, const TestRows& test, double* out, long threads,
                  const zelk::RowControl& control);
void classifyRows(RowScratchPool& pool, const TestRows& test, double* out, long threads,
                  const zelk::RowControl& control);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_CLASSIFY_ROWS_H
