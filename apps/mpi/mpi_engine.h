// The classification step of a file task spread over the processes of an MPI
// run (see row_distribution.h): every process loads the files and fits the
// classifier itself, exactly as one process does; the test rows are then
// computed wherever rank 0 hands them and committed by rank 0 through the
// task's own hooks, so the task's output is that of one process. Only rank 0
// writes output. A stop signal that reaches another process is handed on to
// rank 0, whose commit then stops the run as for its own signal.
#ifndef ZELK_MPI_MPI_ENGINE_H
#define ZELK_MPI_MPI_ENGINE_H

#include "task/file_task.h"

#include <mpi.h>

#include <cstdint>
#include <stdexcept>

namespace zelk_mpi {

// The run cannot go on as one task: the message names the process.
class RunEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A process did not reach the classification (it could not load the task);
// thrown on every process that did, which ends the run.
class ProcessAbsent : public RunEnded {
public:
    explicit ProcessAbsent(int rank);
    int rank() const { return rank_; }

private:
    int rank_;
};

// A process fitted another learning set or holds other test rows than
// rank 0 (other copies of the files, other parameters); thrown on every
// process, which ends the run before any row is classified.
class TaskDiffers : public RunEnded {
public:
    explicit TaskDiffers(int rank);
    int rank() const { return rank_; }

private:
    int rank_;
};

// On a process other than rank 0: tells rank 0 of a stop signal, once
// (`forwarded` remembers it).
void forwardStopSignal(MPI_Comm comm, bool& forwarded);

// On rank 0: takes in the stop signals other processes forwarded; the first
// one becomes this process's request to stop.
void takeForwardedSignals(MPI_Comm comm);

// Collective, at the end of a task's classification, once every process has
// sent what it sends: a barrier (waited for without spinning) orders every
// forwarded stop signal before rank 0's last look, so none is left unreceived.
void settleForwardedSignals(MPI_Comm comm, int rank);

class MpiEngine : public zelk::task::ClassifyEngine {
public:
    explicit MpiEngine(MPI_Comm comm);

    bool writesOutput() const override { return rank_ == 0; }

    // Collective, before classify: every process learns how all are (ready,
    // or absent: ProcessAbsent) and rank 0's first row.
    std::size_t startAt(std::size_t first) override;

    // Collective: every process of the communicator calls it once per task,
    // or calls `absent()` instead. Throws ProcessAbsent when a process is
    // absent, TaskDiffers when one fitted another set or holds other test
    // rows; what the task's hooks throw on rank 0 leaves it on rank 0.
    void classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                  const zelk::RowControl& control) override;

    // To be called after the task when it ended before `classify`: the other
    // processes learn that this one is absent. Does nothing after `classify`.
    void absent();

protected:
    MPI_Comm comm_;
    int rank_ = 0;
    bool met_ = false;

    // Every process says whether it is ready; throws ProcessAbsent on the
    // ready ones when one is not. Returns rank 0's `first`.
    long meet(bool ready, long first = 0);
    // Every process compares its fingerprint of the task with rank 0's;
    // throws TaskDiffers, naming the lowest rank that differs, on all.
    void agree(std::uint64_t fingerprint);
};

} // namespace zelk_mpi

#endif // ZELK_MPI_MPI_ENGINE_H
