// Rows computed ahead on worker threads and committed in order: the order of
// the commits, the reuse of result slots, the bound on the look-ahead, and the
// ends of a run (all rows, an early end, an exception), after each of which no
// worker thread is left.
//
// That no worker is left is checked two ways: every thread that computed a row
// has ended when the run returns (its thread-local objects are destroyed
// before a join of it returns, so this holds to the instruction), and the
// process lists no more threads than before once the kernel has caught up
// with the joins (see thread_count.h), which also covers workers that never
// got a row.
#include "classifier/rows_ahead.h"
#include "thread_count.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using zelk::classifier::RowPlan;
using zelk::classifier::runRowsAhead;
using zelktest::threadCount;
using zelktest::threadCountAtMost;

// The worker threads that computed a row and have not ended yet: a worker's
// first row marks its thread, and the end of the thread takes the mark away.
std::atomic<int> liveWorkers{0};

struct WorkerMark {
    bool marked = false;
    ~WorkerMark() {
        if (marked) --liveWorkers;
    }
};
thread_local WorkerMark workerMark;

void markWorker() {
    if (!workerMark.marked) {
        workerMark.marked = true;
        ++liveWorkers;
    }
}

// Records what the workers did: each row's value is put in its slot, and the
// commit checks that it finds it there.
struct Recorder {
    explicit Recorder(const RowPlan& plan, long rows)
        : slotRow(static_cast<size_t>(plan.slots()), -1),
          computed(std::make_unique<std::atomic<int>[]>(static_cast<size_t>(rows))) {
        for (long r = 0; r < rows; ++r) computed[static_cast<size_t>(r)] = 0;
    }
    void compute(long worker, long row, long slot, long workers) {
        EXPECT_GE(worker, 0);
        EXPECT_LT(worker, workers);
        markWorker();
        ++computed[static_cast<size_t>(row)];
        slotRow[static_cast<size_t>(slot)] = row;
        long seen = furthest.load();
        while (row > seen && !furthest.compare_exchange_weak(seen, row)) {
        }
    }
    std::vector<long> slotRow;
    std::unique_ptr<std::atomic<int>[]> computed;
    std::atomic<long> furthest{-1};
};

TEST(RowsAhead, CommitsEveryRowOnceInOrder) {
    const int before = threadCount();
    for (const RowPlan& plan : {RowPlan{1, 1, 1}, RowPlan{2, 1, 4}, RowPlan{3, 2, 6},
                                RowPlan{4, 3, 2}, RowPlan{8, 5, 16}}) {
        for (long rows : {1L, 7L, 500L}) {
            SCOPED_TRACE(testing::Message() << plan.workers << " workers, blocks of "
                                            << plan.blockRows << ", window " << plan.windowBlocks
                                            << ", " << rows << " rows");
            Recorder rec(plan, rows);
            long next = 0;
            const bool ran = runRowsAhead(
                plan, rows,
                [&](long w, long row, long slot) { rec.compute(w, row, slot, plan.workers); },
                [&](long row, long slot) {
                    EXPECT_EQ(row, next++);
                    // The slot still holds this row: not reused before its commit.
                    EXPECT_EQ(rec.slotRow[static_cast<size_t>(slot)], row);
                    return true;
                });
            EXPECT_TRUE(ran);
            EXPECT_EQ(next, rows);
            for (long r = 0; r < rows; ++r) EXPECT_EQ(rec.computed[static_cast<size_t>(r)], 1);
            EXPECT_EQ(liveWorkers, 0);
            EXPECT_LE(threadCountAtMost(before), before);
        }
    }
}

TEST(RowsAhead, AnEarlyEndBoundsTheLookAheadAndJoinsTheWorkers) {
    const int before = threadCount();
    const RowPlan plan{3, 2, 4};
    const long rows = 1000;
    for (long last : {0L, 1L, 9L, 10L, 357L}) {
        SCOPED_TRACE(last);
        Recorder rec(plan, rows);
        long commits = 0;
        runRowsAhead(
            plan, rows, [&](long w, long row, long slot) { rec.compute(w, row, slot, 3); },
            [&](long row, long) {
                ++commits;
                return row < last;
            });
        EXPECT_EQ(commits, last + 1);
        // No row beyond the window of the block being committed was computed.
        const long window = (last / plan.blockRows + plan.windowBlocks) * plan.blockRows;
        EXPECT_LT(rec.furthest.load(), window);
        for (long r = 0; r < rows; ++r) EXPECT_LE(rec.computed[static_cast<size_t>(r)], 1);
        EXPECT_EQ(liveWorkers, 0);
        EXPECT_LE(threadCountAtMost(before), before);
    }
}

TEST(RowsAhead, ExceptionsReachTheCallerAfterTheWorkersAreJoined) {
    const int before = threadCount();
    const RowPlan plan{2, 4, 4};
    // A computation that throws: the rows of earlier blocks are committed,
    // then the exception is thrown on the calling thread.
    long commits = 0;
    EXPECT_THROW(runRowsAhead(
                     plan, 100,
                     [](long, long row, long) {
                         markWorker();
                         if (row == 42) throw std::runtime_error("row 42");
                     },
                     [&](long, long) {
                         ++commits;
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(commits, 40); // the blocks before the one of row 42
    EXPECT_EQ(liveWorkers, 0);
    EXPECT_LE(threadCountAtMost(before), before);

    // A commit that throws.
    EXPECT_THROW(runRowsAhead(
                     plan, 100, [](long, long, long) {},
                     [](long row, long) {
                         if (row == 5) throw std::runtime_error("commit");
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_LE(threadCountAtMost(before), before);
}

} // namespace
