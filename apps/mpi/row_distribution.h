// Test rows of one classification spread over the processes of an MPI
// communicator, with identical results to one process.
//
// Every process holds the prepared learning set and every test row; the rows
// are the unit of work. Rank 0 hands out blocks of consecutive rows on demand
// (a process that finishes a block gets the next one, so a slow process takes
// fewer rows), computes blocks itself between its other duties, and commits
// the rows strictly in row order: everything a watcher sees (the row number,
// the stop file, the output row, a failure message, the progress file) is
// done by rank 0's commit, in the order and number of a plain loop on one
// process. Rows computed beyond the point where the commit ends are dropped
// unseen.
//
// Blocks shrink as the rows run out (each is a fraction of the rows not yet
// handed out), so the last blocks are short and no process is left with a
// long tail; a bound by the work of a row keeps every block long enough that
// the messages cost little beside it.
//
// Faults: every MPI call is checked; one that fails ends the whole run with
// a message on standard error and MPI_Abort (exit status 1). A process that
// dies is noticed by the MPI runtime, which ends the whole run; results that
// the caller writes only after the rows are committed are then never written.
#ifndef ZELK_MPI_ROW_DISTRIBUTION_H
#define ZELK_MPI_ROW_DISTRIBUTION_H

#include <mpi.h>

#include <cstdio>
#include <functional>

namespace zelk_mpi {

// How one row ended, as the classifier reports it.
enum class RowOutcome : int {
    Scored = 0,     // ranked and scored
    Coinciding = 1, // it coincides with learning rows
    Invalid = 2,    // a metric gave an invalid distance (held in `distance`)
};

struct RowResult {
    RowOutcome outcome = RowOutcome::Scored;
    double distance = 0.0;
    bool hasProbabilities = false; // false: the row's probabilities were not computed
};

// Computes rows first .. first+count-1 on this process: row first+i into
// probabilities[i * classes ...] and results[i]. `between()` is to be called
// after each row; false asks to end the block early (its remaining rows are
// then never used). Returns the number of rows computed (count, unless ended
// early).
using ComputeRows = std::function<long(long first, long count, double* probabilities,
                                       RowResult* results,
                                       const std::function<bool()>& between)>;

// Rank 0's commit of one row, in row order, once its result is known;
// `probabilities` is null when the result has none. False ends the run there
// (a stop or a failure: the commit knows which). It may throw; the exception
// leaves distributeRows on rank 0 after every process has stopped.
using RowCommit =
    std::function<bool(long row, const RowResult& result, const double* probabilities)>;

enum class RunEnd { Done, Ended };

// Waits until `ready()` is true (it tests an MPI request or probes for a
// message), without holding a core: after a short spin it sleeps briefly
// between tests, so a waiting process leaves the core to a computing one
// when there are more processes or threads than cores. The added delay is
// tens of microseconds against blocks of milliseconds.
void waitPolitely(const std::function<bool()>& ready);

// Where the messages of a fault go (standard error unless set): a process
// whose standard error is silenced keeps a stream for them.
void setFaultStream(std::FILE* stream);

// Sizes of the blocks in rows. A block is a quarter of the rows not yet
// handed out divided by the number of processes, kept between minRows and
// maxRows, and a whole number of wholeRows (the rows a process computes in
// one round: its threads times the rows each computes together) but for
// the last.
struct BlockSizes {
    long minRows = 1;
    long maxRows = 1;
    long wholeRows = 1;
};

// How blocks are sized: rank 0 first computes `probeRows` rows itself and
// times them; `sizes(seconds per row)` gives the bounds for the others.
struct BlockPlan {
    long probeRows = 1;
    std::function<BlockSizes(double secondsPerRow)> sizes;
};

// Bounds for rows that take `secondsPerRow` each on a process of `threads`
// threads that compute `rowsTogether` consecutive rows each at a time: the
// shortest block some milliseconds of work, so that handing it over (some
// tens of microseconds) costs little beside it, and at least one round of
// rowsTogether rows per thread (fewer rows leave threads idle, or make them
// read the learning rows once per row instead of once per rowsTogether);
// the longest a quarter of a second, so that the blocks at the end of the
// rows stay short beside the whole run, but with several threads at least
// eight rounds (the threads idle at the end of a block for up to a round);
// a whole number of rounds.
BlockSizes blockSizesFor(double secondsPerRow, long threads, long rowsTogether = 1);

// What each process did, for reports and tests.
struct RunCounts {
    long rowsComputed = 0;  // rows this process computed (rank 0: its own)
    long blocksComputed = 0;
};

// Runs rows 0 .. rows-1 over `comm` (collective: every process calls it with
// the same rows and classes; the plan is used on rank 0). `commit` is used on rank 0 only. Every
// process returns how the run ended (rank 0 tells the others at the end).
// What `compute` throws on rank 0, or `commit` throws, ends the run and is
// thrown again on rank 0 once every process has stopped (the others return
// Ended); on another process it ends the whole run with a message.
RunEnd distributeRows(MPI_Comm comm, long rows, long classes, const BlockPlan& plan,
                      const ComputeRows& compute, const RowCommit& commit,
                      RunCounts* counts = nullptr);

} // namespace zelk_mpi

#endif // ZELK_MPI_ROW_DISTRIBUTION_H
