// The classification step of a file task over MPI (see mpi_engine.h).
#include "mpi/mpi_engine.h"

#include "classifier/classify_rows.h"
#include "classifier/fit_rows.h"
#include "mpi/row_distribution.h"
#include "support/fingerprint.h"
#include "support/stop_signals.h"
#include "support/threads.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace zelk_mpi {

namespace {

RowOutcome fromCore(zelk::RowOutcome o) {
    switch (o) {
    case zelk::RowOutcome::Scored: return RowOutcome::Scored;
    case zelk::RowOutcome::Coinciding: return RowOutcome::Coinciding;
    case zelk::RowOutcome::InvalidDistance: return RowOutcome::Invalid;
    }
    return RowOutcome::Invalid;
}

zelk::RowOutcome toCore(RowOutcome o) {
    switch (o) {
    case RowOutcome::Scored: return zelk::RowOutcome::Scored;
    case RowOutcome::Coinciding: return zelk::RowOutcome::Coinciding;
    case RowOutcome::Invalid: return zelk::RowOutcome::InvalidDistance;
    }
    return zelk::RowOutcome::InvalidDistance;
}

// The threads the classifier computes with, as predict_proba counts them.
long classifierThreads(const zelk::Classifier& fitted) {
    const unsigned t = fitted.options().threads;
    if (t > 0) return std::min(static_cast<long>(t), zelk::support::kMaxThreads);
    return zelk::support::usableCpus();
}

// A stop signal that a process other than rank 0 received goes to rank 0
// with this tag (on the engine's communicator; the distribution has its
// own), so that a signal sent to any one process stops the run.
constexpr int kStopSignalTag = 77;

} // namespace

void forwardStopSignal(MPI_Comm comm, bool& forwarded) {
    if (forwarded) return;
    int signal = zelk::support::stopSignal();
    if (signal == 0) return;
    forwarded = true;
    MPI_Send(&signal, 1, MPI_INT, 0, kStopSignalTag, comm);
}

void takeForwardedSignals(MPI_Comm comm) {
    for (;;) {
        int waiting = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, kStopSignalTag, comm, &waiting, &status);
        if (!waiting) return;
        int signal = 0;
        MPI_Recv(&signal, 1, MPI_INT, status.MPI_SOURCE, kStopSignalTag, comm, MPI_STATUS_IGNORE);
        zelk::support::requestStop(signal);
    }
}

void settleForwardedSignals(MPI_Comm comm, int rank) {
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Ibarrier(comm, &request);
    waitPolitely([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
    if (rank == 0) takeForwardedSignals(comm);
}

namespace {

// ZELK_MPI_BLOCK_ROWS as a whole number of at least 1, or 0.
long fixedBlockRows() {
    const char* text = std::getenv("ZELK_MPI_BLOCK_ROWS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n >= 1) ? n : 0;
}

} // namespace

ProcessAbsent::ProcessAbsent(int rank)
    : RunEnded("process " + std::to_string(rank) + " could not load the task; the run is ended"),
      rank_(rank) {}

TaskDiffers::TaskDiffers(int rank)
    : RunEnded("process " + std::to_string(rank) +
               " loaded another task than process 0 (other learning or test rows, weights or "
               "parameters: are its copies of the files the same?); nothing was written"),
      rank_(rank) {}

MpiEngine::MpiEngine(MPI_Comm comm) : comm_(comm) { MPI_Comm_rank(comm_, &rank_); }

long MpiEngine::meet(bool ready, long first) {
    met_ = true;
    // The lowest rank of an absent process (LONG_MAX when none is), and the
    // negated first row of rank 0 (the others give 0): both minima.
    const long mine[2] = {ready ? LONG_MAX : static_cast<long>(rank_), rank_ == 0 ? -first : 0};
    long least[2] = {LONG_MAX, 0};
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Iallreduce(mine, least, 2, MPI_LONG, MPI_MIN, comm_, &request);
    waitPolitely([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
    if (ready && least[0] != LONG_MAX) throw ProcessAbsent(static_cast<int>(least[0]));
    return -least[1];
}

std::size_t MpiEngine::startAt(std::size_t first) {
    return static_cast<std::size_t>(meet(true, static_cast<long>(first)));
}

void MpiEngine::agree(std::uint64_t fingerprint) {
    int size = 1;
    MPI_Comm_size(comm_, &size);
    std::vector<std::uint64_t> all(static_cast<std::size_t>(size));
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Iallgather(&fingerprint, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, comm_, &request);
    waitPolitely([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
    for (int r = 1; r < size; ++r)
        if (all[static_cast<std::size_t>(r)] != all[0]) throw TaskDiffers(r);
}

void MpiEngine::absent() {
    if (!met_) meet(false);
}

void MpiEngine::classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                         const zelk::RowControl& control) {
    if (!met_) meet(true);
    zelk::support::Fingerprint task;
    task.add(zelk::classifier::FitRows::fingerprint(fitted));
    task.add(test.cols);
    task.add(test.data, test.rows * test.cols);
    agree(task.value());
    const std::size_t classes = fitted.n_classes();
    const long threads = classifierThreads(fitted);

    // Rows computed here, by the classifier's own threads: the hooks only
    // record each row's outcome (the stop file and every output are rank 0's
    // commit's), and between rows the distribution takes its turn.
    bool forwarded = false;
    const ComputeRows compute = [&](long first, long count, double* probabilities,
                                    RowResult* results, const std::function<bool()>& between) {
        long done = 0;
        zelk::RowControl local;
        local.write_coinciding = control.write_coinciding;
        local.after_row = [&](const zelk::RowReport& r) {
            RowResult& x = results[r.row];
            x.outcome = fromCore(r.outcome);
            x.distance = r.distance;
            x.hasProbabilities = r.probabilities != nullptr;
            double* row = probabilities + r.row * classes;
            if (r.probabilities != nullptr && r.probabilities != row)
                std::copy(r.probabilities, r.probabilities + classes, row);
            done = static_cast<long>(r.row) + 1;
            if (rank_ != 0) forwardStopSignal(comm_, forwarded);
            return between();
        };
        const zelk::MatrixView block{test.data + static_cast<std::size_t>(first) * test.cols,
                                     static_cast<std::size_t>(count), test.cols};
        fitted.predict_proba(block, probabilities, local);
        return done;
    };
    const RowCommit commit = [&](long row, const RowResult& r, const double* probabilities) {
        takeForwardedSignals(comm_);
        const zelk::RowReport report{static_cast<std::size_t>(row), toCore(r.outcome), r.distance,
                                     probabilities};
        return zelk::commit_row(control, report, out + static_cast<std::size_t>(row) * classes,
                                classes);
    };
    // Blocks of whole rounds of the classifier's threads, each thread a key
    // block of rows: a smaller block leaves threads on the path of single
    // rows, which reads the learning rows once per row.
    BlockPlan plan;
    plan.probeRows = threads * zelk::classifier::kKeyBlockRows;
    plan.sizes = [threads](double secondsPerRow) {
        return blockSizesFor(secondsPerRow, threads, zelk::classifier::kKeyBlockRows);
    };
    // ZELK_MPI_BLOCK_ROWS fixes the rows of every block (for tuning, and for
    // tests that make small tasks spread over every process).
    const long fixed = fixedBlockRows();
    if (fixed > 0) {
        plan.probeRows = fixed;
        plan.sizes = [fixed](double) { return BlockSizes{fixed, fixed}; };
    }
    std::exception_ptr error; // what the commit threw on rank 0, after the barrier
    try {
        distributeRows(comm_, static_cast<long>(test.rows), static_cast<long>(classes), plan,
                       compute, commit);
    } catch (...) {
        error = std::current_exception();
    }
    // Every process has sent what it sends before it leaves the distribution.
    settleForwardedSignals(comm_, rank_);
    if (error) std::rethrow_exception(error);
}

} // namespace zelk_mpi
