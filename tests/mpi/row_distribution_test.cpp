// The distribution of rows over MPI processes, with a stand-in for the
// classifier: run under mpirun with 1, 2 and 3 processes, every test is
// collective, and rank 0 checks what was committed.
#include "mpi/row_distribution.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <mpi.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk_mpi::BlockPlan;
using zelk_mpi::BlockSizes;
using zelk_mpi::RowCommit;
using zelk_mpi::RowOutcome;
using zelk_mpi::RowResult;
using zelk_mpi::RunEnd;

int rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int processes() {
    int n = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &n);
    return n;
}

// Blocks of fixed bounds after a first block of `probe` rows on rank 0.
BlockPlan fixedBlocks(long minRows, long maxRows, long probe = 1) {
    BlockPlan plan;
    plan.probeRows = probe;
    plan.sizes = [=](double) { return BlockSizes{minRows, maxRows}; };
    return plan;
}

double probability(long row, long c) { return static_cast<double>(row) * 1000.0 + static_cast<double>(c) + 0.25; }

// The stand-in row: every seventh row coincides with learning rows, half of
// those without probabilities; `invalidRow` (if any) has an invalid distance
// of -(row + 1).
struct FakeRows {
    long classes = 3;
    long invalidRow = -1;
    int slowRank = -1; // this rank sleeps a little per row
    long betweenCalls = 0;

    zelk_mpi::ComputeRows compute() {
        return [this](long first, long count, double* p, RowResult* results,
                      const std::function<bool()>& between) {
            for (long i = 0; i < count; ++i) {
                const long row = first + i;
                if (rank() == slowRank) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                RowResult r;
                if (row == invalidRow) {
                    r.outcome = RowOutcome::Invalid;
                    r.distance = -static_cast<double>(row + 1);
                } else {
                    r.outcome = row % 7 == 3 ? RowOutcome::Coinciding : RowOutcome::Scored;
                    r.hasProbabilities = row % 14 != 3;
                    if (r.hasProbabilities)
                        for (long c = 0; c < classes; ++c) p[i * classes + c] = probability(row, c);
                }
                results[i] = r;
                ++betweenCalls;
                if (!between()) return i + 1;
            }
            return count;
        };
    }
};

// Rank 0's record of the commit, as the file task's commit goes: "b5" when
// row 5's commit begins (a stop is seen there), "f5" when it was written (a
// failure is seen there).
struct CommitLog {
    long stopAt = -1;  // a stop is seen at this row
    long throwAt = -1; // the commit throws at this row
    std::vector<std::string> events;
    std::vector<RowResult> results;
    std::vector<std::vector<double>> rows; // empty for a row without probabilities
    long classes = 3;

    RowCommit commit() {
        return [this](long row, const RowResult& r, const double* p) {
            events.push_back("b" + std::to_string(row));
            if (row == throwAt) throw std::runtime_error("commit failed");
            if (row == stopAt) return false;
            events.push_back("f" + std::to_string(row));
            results.push_back(r);
            rows.emplace_back(p, p == nullptr ? p : p + classes);
            return r.outcome != RowOutcome::Invalid;
        };
    }
};

// begin/finish for rows 0 .. last-1, then begin(last) alone when `stoppedAt`.
std::vector<std::string> expectedEvents(long finished, bool beginAfter) {
    std::vector<std::string> e;
    for (long r = 0; r < finished; ++r) {
        e.push_back("b" + std::to_string(r));
        e.push_back("f" + std::to_string(r));
    }
    if (beginAfter) e.push_back("b" + std::to_string(finished));
    return e;
}

void expectRows(const CommitLog& log, long classes) {
    for (std::size_t i = 0; i < log.results.size(); ++i) {
        const long row = static_cast<long>(i);
        const RowResult& r = log.results[i];
        if (r.outcome == RowOutcome::Invalid) continue;
        EXPECT_EQ(r.outcome, row % 7 == 3 ? RowOutcome::Coinciding : RowOutcome::Scored) << row;
        ASSERT_EQ(r.hasProbabilities, row % 14 != 3) << row;
        ASSERT_EQ(log.rows[i].size(), r.hasProbabilities ? static_cast<std::size_t>(classes) : 0u)
            << row;
        for (long c = 0; c < static_cast<long>(log.rows[i].size()); ++c)
            ASSERT_EQ(log.rows[i][static_cast<std::size_t>(c)], probability(row, c)) << row;
    }
}

TEST(RowDistribution, EveryRowIsCommittedOnceInOrder) {
    struct Case {
        long rows;
        long classes;
        BlockPlan plan;
    };
    const Case cases[] = {
        {0, 3, fixedBlocks(1, 4)},        // no rows: every process still returns
        {1, 3, fixedBlocks(1, 4)},        // fewer rows than processes
        {5, 3, fixedBlocks(1, 1)},        // one row per block
        {1000, 3, fixedBlocks(3, 50, 7)}, // many blocks of shrinking size
        {257, 0, fixedBlocks(2, 9)},      // no classes: empty probability rows
        {64, 2, fixedBlocks(64, 64, 64)}, // the first block holds every row
        {300, 2, fixedBlocks(5, 1, 500)}, // bounds out of order, a first block beyond the rows
    };
    for (const Case& c : cases) {
        FakeRows fake;
        fake.classes = c.classes;
        CommitLog log;
        log.classes = c.classes;
        zelk_mpi::RunCounts counts;
        const RunEnd end = zelk_mpi::distributeRows(MPI_COMM_WORLD, c.rows, c.classes, c.plan,
                                                    fake.compute(), log.commit(), &counts);
        EXPECT_EQ(end, RunEnd::Done) << c.rows;
        long total = 0;
        MPI_Reduce(&counts.rowsComputed, &total, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
        if (rank() == 0) {
            EXPECT_EQ(log.events, expectedEvents(c.rows, false)) << c.rows;
            expectRows(log, c.classes);
            EXPECT_EQ(total, c.rows) << "every row computed exactly once";
        } else {
            EXPECT_TRUE(log.events.empty()) << "only rank 0 commits";
        }
    }
}

TEST(RowDistribution, AStopEndsTheCommitAtItsRow) {
    for (const long stopAt : {0L, 1L, 333L, 999L}) {
        FakeRows fake;
        CommitLog log;
        log.stopAt = stopAt;
        const RunEnd end = zelk_mpi::distributeRows(MPI_COMM_WORLD, 1000, 3, fixedBlocks(4, 40),
                                                    fake.compute(), log.commit());
        EXPECT_EQ(end, RunEnd::Ended) << stopAt;
        if (rank() == 0) {
            EXPECT_EQ(log.events, expectedEvents(stopAt, true)) << stopAt;
            expectRows(log, 3);
        }
    }
}

TEST(RowDistribution, AnInvalidRowFailsTheRunThere) {
    for (const long invalidRow : {0L, 500L, 999L}) {
        FakeRows fake;
        fake.invalidRow = invalidRow;
        CommitLog log;
        const RunEnd end = zelk_mpi::distributeRows(MPI_COMM_WORLD, 1000, 3, fixedBlocks(4, 40),
                                                    fake.compute(), log.commit());
        EXPECT_EQ(end, RunEnd::Ended) << invalidRow;
        if (rank() == 0) {
            ASSERT_EQ(log.events, expectedEvents(invalidRow + 1, false)) << invalidRow;
            EXPECT_EQ(log.results.back().outcome, RowOutcome::Invalid);
            EXPECT_EQ(log.results.back().distance, -static_cast<double>(invalidRow + 1));
            EXPECT_TRUE(log.rows.back().empty());
            expectRows(log, 3);
        }
    }
}

// What the commit throws leaves rank 0 once every process has stopped; the
// others end their part normally.
TEST(RowDistribution, ACommitThatThrowsEndsTheRunEverywhere) {
    FakeRows fake;
    CommitLog log;
    log.throwAt = 77;
    bool thrown = false;
    RunEnd end = RunEnd::Done;
    try {
        end = zelk_mpi::distributeRows(MPI_COMM_WORLD, 1000, 3, fixedBlocks(4, 40), fake.compute(),
                                       log.commit());
    } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "commit failed");
    }
    if (rank() == 0) {
        EXPECT_TRUE(thrown);
        EXPECT_EQ(log.events, expectedEvents(77, true));
    } else {
        EXPECT_FALSE(thrown);
        EXPECT_EQ(end, RunEnd::Ended);
    }
    // Every process is free for the next run: no message of this one is left.
    FakeRows again;
    CommitLog next;
    EXPECT_EQ(zelk_mpi::distributeRows(MPI_COMM_WORLD, 50, 3, fixedBlocks(1, 5), again.compute(), next.commit()),
              RunEnd::Done);
    if (rank() == 0) {
        EXPECT_EQ(next.events, expectedEvents(50, false));
    }
}

// A slow process takes fewer rows than its share; the commit is unchanged.
TEST(RowDistribution, ASlowProcessTakesFewerRows) {
    if (processes() < 2) GTEST_SKIP() << "needs two processes";
    FakeRows fake;
    fake.slowRank = 1;
    CommitLog log;
    zelk_mpi::RunCounts counts;
    const long rows = 600;
    const RunEnd end = zelk_mpi::distributeRows(MPI_COMM_WORLD, rows, 3, fixedBlocks(2, 8), fake.compute(),
                                                log.commit(), &counts);
    EXPECT_EQ(end, RunEnd::Done);
    std::vector<long> perRank(static_cast<std::size_t>(processes()));
    MPI_Gather(&counts.rowsComputed, 1, MPI_LONG, perRank.data(), 1, MPI_LONG, 0, MPI_COMM_WORLD);
    if (rank() == 0) {
        EXPECT_EQ(log.events, expectedEvents(rows, false));
        // The slow process sleeps 2 ms per row; the others do not wait for it.
        EXPECT_LT(perRank[1], rows / processes()) << "rows of the slow process";
    }
}

TEST(RowDistribution, BlockSizesFollowTheTimeOfARow) {
    struct Case {
        double secondsPerRow;
        long threads;
        long minRows;
        long maxRows;
        long together = 1; // rows a thread computes together
        long wholeRows = 1;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0 / 1024, 1, 5, 256},   // about a millisecond per row
        {1.0 / 1024, 16, 16, 256, 1, 16}, // at least a row per thread
        {1e-9, 1, 8192, 8192},     // tiny rows: the longest block
        {2.0, 1, 1, 1},            // slow rows: one at a time
        {0.0, 1, 8192, 8192},      // too fast to measure
        {nan, 4, 8192, 8192, 1, 4},
        // Whole rounds of 4 rows a thread, at least eight of them at most.
        {1.0 / 1024, 16, 64, 512, 4, 64},
        {1.0 / 4096, 15, 60, 1020, 4, 60},
        {2.0, 15, 60, 480, 4, 60},
        {1e-9, 3, 8184, 8184, 4, 12},
    };
    for (const Case& c : cases) {
        const BlockSizes s = zelk_mpi::blockSizesFor(c.secondsPerRow, c.threads, c.together);
        SCOPED_TRACE(testing::Message() << c.secondsPerRow << " s, " << c.threads << " threads, "
                                        << c.together << " together");
        EXPECT_EQ(s.minRows, c.minRows);
        EXPECT_EQ(s.maxRows, c.maxRows);
        EXPECT_EQ(s.wholeRows, c.wholeRows);
    }
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Only rank 0 reports passing tests; failures are reported by every rank.
    if (rank() != 0) ::testing::GTEST_FLAG(brief) = true;
    const int failed = RUN_ALL_TESTS();
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    MPI_Finalize();
    return anyFailed;
}
