// Test rows spread over the processes of an MPI communicator (see
// row_distribution.h).
//
// Messages (all between rank 0 and one other process, on a private copy of
// the communicator):
//   kWork   rank 0 -> process: two longs, the first row and the row count
//   kResult process -> rank 0: doubles: first row, rows computed, then per row
//           its outcome, distance and whether it has probabilities, then per
//           row its probabilities
//   kStop   rank 0 -> process: one int, how the run ended; sent once, last
// Every kWork gets exactly one kResult (with 0 rows computed when the process
// already knew of the stop), so rank 0 can wait for all of them before it
// returns and no message is left unreceived. A process keeps up to two blocks
// in hand, so it never waits for its next block while rank 0 is busy.
#include "mpi/row_distribution.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <deque>
#include <exception>
#include <map>
#include <vector>

namespace zelk_mpi {

namespace {

std::FILE* faultStream = nullptr;

std::FILE* faults() { return faultStream != nullptr ? faultStream : stderr; }

constexpr int kWork = 1;
constexpr int kResult = 2;
constexpr int kStop = 3;

// Blocks each process holds: the one it computes and the next.
constexpr long kBlocksInHand = 2;

// The work of the shortest and of the longest block, in seconds.
constexpr double kMinBlockSeconds = 0.004;
constexpr double kMaxBlockSeconds = 0.25;
// Bounds the messages (a row takes 3 + classes doubles).
constexpr long kMaxBlockRows = 8192;
// The rounds of a process's threads a block may hold whatever its time.
constexpr long kLeastRounds = 8;

// Ends the whole run when an MPI call failed. The message names the call; the
// exit status is 1 on every process.
void check(MPI_Comm comm, int rc, const char* what) {
    if (rc == MPI_SUCCESS) return;
    char text[MPI_MAX_ERROR_STRING] = {0};
    int length = 0;
    MPI_Error_string(rc, text, &length);
    int rank = -1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    std::fprintf(faults(), "zelk-mpi: process %d: %s failed (%s); the run is ended.\n", rank,
                 what, text);
    std::fflush(faults());
    MPI_Abort(comm, 1);
    std::exit(1); // not reached: MPI_Abort ends every process
}

long ceilDiv(long a, long b) { return a / b + (a % b != 0 ? 1 : 0); }

// Ends the whole run from any process, with a message.
[[noreturn]] void abortRun(MPI_Comm comm, const std::string& what) {
    int rank = -1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    std::fprintf(faults(), "zelk-mpi: process %d: %s; the run is ended.\n", rank, what.c_str());
    std::fflush(faults());
    MPI_Abort(comm, 1);
    std::exit(1); // not reached: MPI_Abort ends every process
}

constexpr long kRowHeader = 3; // outcome, distance, has probabilities

// The layout of a kResult message for `rows` rows of `classes` classes.
std::size_t resultLength(long rows, long classes) {
    return 2 + static_cast<std::size_t>(rows) * static_cast<std::size_t>(kRowHeader + classes);
}

void packResult(std::vector<double>& message, long first, long computed, long classes,
                const std::vector<RowResult>& results, const std::vector<double>& probabilities) {
    message.assign(resultLength(computed, classes), 0.0);
    message[0] = static_cast<double>(first);
    message[1] = static_cast<double>(computed);
    double* p = message.data() + 2;
    for (long i = 0; i < computed; ++i) {
        const RowResult& r = results[static_cast<std::size_t>(i)];
        *p++ = static_cast<double>(static_cast<int>(r.outcome));
        *p++ = r.distance;
        *p++ = r.hasProbabilities ? 1.0 : 0.0;
    }
    std::copy(probabilities.begin(),
              probabilities.begin() + static_cast<std::ptrdiff_t>(computed * classes), p);
}

// A block on rank 0: handed out, then filled (by rank 0 or by a kResult).
struct Block {
    long count = 0;
    bool ready = false;
    std::vector<RowResult> results;
    std::vector<double> probabilities;
};

class Coordinator {
public:
    Coordinator(MPI_Comm comm, long rows, long classes, const BlockPlan& plan,
                const ComputeRows& compute, const RowCommit& commit)
        : comm_(comm), rows_(rows), classes_(classes), plan_(plan), compute_(compute),
          commit_(commit) {
        int size = 1;
        check(comm_, MPI_Comm_size(comm_, &size), "MPI_Comm_size");
        processes_ = size;
        const std::size_t others = static_cast<std::size_t>(size > 1 ? size - 1 : 0);
        inHand_.resize(others);
        requests_.assign(others, MPI_REQUEST_NULL);
        buffers_.resize(others);
    }

    RunEnd run(RunCounts& counts) {
        // The first rows: computed here alone, timed for the sizes of the rest.
        if (rows_ > 0) {
            const long probe = std::clamp(plan_.probeRows, 1L, rows_);
            long first = 0;
            takeBlock(first, probe);
            const double start = MPI_Wtime();
            computeHere(first, counts);
            const double perRow = (MPI_Wtime() - start) / static_cast<double>(probe);
            if (plan_.sizes) sizes_ = plan_.sizes(perRow);
            sizes_.minRows = std::max(sizes_.minRows, 1L);
            sizes_.maxRows = std::max(sizes_.maxRows, sizes_.minRows);
            sizes_.wholeRows = std::clamp(sizes_.wholeRows, 1L, sizes_.minRows);
        }
        for (long d = 0; d < kBlocksInHand; ++d)
            for (int w = 1; w < processes_; ++w) handOut(w);
        for (;;) {
            serve();
            commitReady();
            if (end_ != RunEnd::Done || next_ == rows_) break;
            long first = 0;
            if (takeBlock(first)) {
                computeHere(first, counts);
            } else {
                waitForAny();
            }
        }
        // Every process learns how the run ended; then the blocks still out
        // are collected (and dropped) so that no message is left behind.
        const int endCode = static_cast<int>(end_);
        for (int w = 1; w < processes_; ++w)
            check(comm_, MPI_Send(&endCode, 1, MPI_INT, w, kStop, comm_), "sending the end");
        for (int w = 1; w < processes_; ++w)
            while (!inHand_[static_cast<std::size_t>(w - 1)].empty()) waitFor(w);
        return end_;
    }

private:
    // The next block of rows not yet handed out (of `count` rows, or sized by
    // the rows left); false when none is left.
    bool takeBlock(long& first, long count = 0) {
        if (handed_ >= rows_) return false;
        const long left = rows_ - handed_;
        if (count < 1) {
            count = ceilDiv(left, 4 * static_cast<long>(processes_));
            count = std::clamp(count, sizes_.minRows, sizes_.maxRows);
            count = count / sizes_.wholeRows * sizes_.wholeRows; // >= minRows >= wholeRows
        }
        count = std::min(count, left);
        first = handed_;
        handed_ += count;
        Block& b = blocks_[first];
        b.count = count;
        return true;
    }

    void handOut(int w) {
        long first = 0;
        if (end_ != RunEnd::Done || !takeBlock(first)) return;
        const long work[2] = {first, blocks_[first].count};
        check(comm_, MPI_Send(work, 2, MPI_LONG, w, kWork, comm_), "handing out a block");
        auto& hand = inHand_[static_cast<std::size_t>(w - 1)];
        hand.push_back(first);
        if (hand.size() == 1) post(w);
    }

    // The receive of the block process w returns next (the first in its hand).
    void post(int w) {
        auto& buffer = buffers_[static_cast<std::size_t>(w - 1)];
        const long first = inHand_[static_cast<std::size_t>(w - 1)].front();
        buffer.resize(resultLength(blocks_[first].count, classes_));
        check(comm_,
              MPI_Irecv(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, w, kResult,
                        comm_, &requests_[static_cast<std::size_t>(w - 1)]),
              "receiving a block");
    }

    // A kResult from process w arrived in its buffer.
    void received(int w, const MPI_Status& status) {
        auto& hand = inHand_[static_cast<std::size_t>(w - 1)];
        const auto& m = buffers_[static_cast<std::size_t>(w - 1)];
        int length = 0;
        check(comm_, MPI_Get_count(&status, MPI_DOUBLE, &length), "MPI_Get_count");
        const long first = hand.empty() ? -1 : hand.front();
        const auto found = blocks_.find(first);
        if (length < 2 || static_cast<long>(m[0]) != first || found == blocks_.end()) {
            abortRun(comm_, "process " + std::to_string(w) +
                                " returned a block that was not handed out to it");
        }
        hand.pop_front();
        const long computed = static_cast<long>(m[1]);
        Block& b = found->second;
        if (end_ == RunEnd::Done) {
            if (computed != b.count || static_cast<std::size_t>(length) != resultLength(computed, classes_))
                abortRun(comm_, "process " + std::to_string(w) + " returned a block incomplete");
            b.results.resize(static_cast<std::size_t>(computed));
            const double* p = m.data() + 2;
            for (long i = 0; i < computed; ++i) {
                RowResult& r = b.results[static_cast<std::size_t>(i)];
                const int outcome = static_cast<int>(p[0]);
                if (outcome < 0 || outcome > static_cast<int>(RowOutcome::Invalid))
                    abortRun(comm_, "process " + std::to_string(w) + " returned a row of no known outcome");
                r.outcome = static_cast<RowOutcome>(outcome);
                r.distance = p[1];
                r.hasProbabilities = p[2] != 0.0;
                p += kRowHeader;
            }
            b.probabilities.assign(p, p + computed * classes_);
            b.ready = true;
        }
        if (!hand.empty()) post(w);
        handOut(w);
    }

    // Takes in every result that has arrived, without waiting.
    void serve() {
        for (int w = 1; w < processes_; ++w) {
            auto& request = requests_[static_cast<std::size_t>(w - 1)];
            if (request == MPI_REQUEST_NULL) continue;
            int done = 0;
            MPI_Status status;
            check(comm_, MPI_Test(&request, &done, &status), "testing for a block");
            if (done) received(w, status);
        }
    }

    void waitFor(int w) {
        MPI_Status status;
        MPI_Request& request = requests_[static_cast<std::size_t>(w - 1)];
        waitPolitely([&] {
            int done = 0;
            check(comm_, MPI_Test(&request, &done, &status), "waiting for a block");
            return done != 0;
        });
        received(w, status);
    }

    void waitForAny() {
        int index = MPI_UNDEFINED;
        MPI_Status status;
        waitPolitely([&] {
            int done = 0;
            check(comm_,
                  MPI_Testany(static_cast<int>(requests_.size()), requests_.data(), &index, &done,
                              &status),
                  "waiting for a block");
            return done != 0;
        });
        if (index == MPI_UNDEFINED) abortRun(comm_, "rows are missing and no block is out");
        received(index + 1, status);
    }

    void computeHere(long first, RunCounts& counts) {
        Block& b = blocks_[first];
        b.results.assign(static_cast<std::size_t>(b.count), RowResult{});
        b.probabilities.assign(static_cast<std::size_t>(b.count * classes_), 0.0);
        const std::function<bool()> between = [this] {
            serve();
            commitReady();
            return end_ == RunEnd::Done;
        };
        long computed = 0;
        try {
            computed = compute_(first, b.count, b.probabilities.data(), b.results.data(), between);
        } catch (...) {
            endWith(std::current_exception());
        }
        counts.rowsComputed += computed;
        ++counts.blocksComputed;
        // A block ended early is never committed: the run has ended.
        b.ready = (computed == b.count);
    }

    void endWith(std::exception_ptr error) {
        end_ = RunEnd::Ended;
        if (!error_) error_ = error;
    }

    // Commits rows in order as far as they are known.
    void commitReady() {
        while (end_ == RunEnd::Done && next_ < rows_) {
            const auto it = blocks_.begin();
            if (it == blocks_.end() || it->first > next_ || !it->second.ready) return;
            const Block& b = it->second;
            const long end = it->first + b.count;
            for (; next_ < end; ++next_) {
                const long i = next_ - it->first;
                const RowResult& r = b.results[static_cast<std::size_t>(i)];
                bool goOn = false;
                try {
                    goOn = commit_(next_, r,
                                   r.hasProbabilities ? b.probabilities.data() + i * classes_
                                                      : nullptr);
                } catch (...) {
                    endWith(std::current_exception());
                    return;
                }
                if (!goOn) {
                    end_ = RunEnd::Ended;
                    return;
                }
            }
            blocks_.erase(it);
        }
    }

public:
    // What the commit or rank 0's own computation threw, if anything.
    std::exception_ptr error() const { return error_; }

private:

    MPI_Comm comm_;
    const long rows_;
    const long classes_;
    const BlockPlan& plan_;
    BlockSizes sizes_;
    const ComputeRows& compute_;
    const RowCommit& commit_;
    int processes_ = 1;

    long handed_ = 0; // rows handed out (to a process or to rank 0 itself)
    long next_ = 0;   // the next row to commit
    RunEnd end_ = RunEnd::Done; // Done while the run goes on
    std::exception_ptr error_;
    std::map<long, Block> blocks_; // by first row; erased once committed
    std::vector<std::deque<long>> inHand_; // per other process: its blocks, in order
    std::vector<MPI_Request> requests_;    // per other process: the posted receive
    std::vector<std::vector<double>> buffers_;
};

RunEnd work(MPI_Comm comm, long rows, long classes, const ComputeRows& compute,
            RunCounts& counts) {
    std::vector<RowResult> results;
    std::vector<double> probabilities;
    // A block's result is on its way while the next block is computed; the
    // message is refilled only once it has gone.
    std::vector<double> message;
    MPI_Request sending = MPI_REQUEST_NULL;
    const auto sent = [&] {
        waitPolitely([&] {
            int done = 0;
            check(comm, MPI_Test(&sending, &done, MPI_STATUS_IGNORE), "returning a block");
            return done != 0;
        });
    };
    const auto stopPending = [comm] {
        int flag = 0;
        check(comm, MPI_Iprobe(0, kStop, comm, &flag, MPI_STATUS_IGNORE), "looking for the end");
        return flag != 0;
    };
    for (;;) {
        MPI_Status status;
        waitPolitely([&] {
            int flag = 0;
            check(comm, MPI_Iprobe(0, MPI_ANY_TAG, comm, &flag, &status), "waiting for a block");
            return flag != 0;
        });
        if (status.MPI_TAG == kStop) {
            sent();
            int endCode = 0;
            check(comm, MPI_Recv(&endCode, 1, MPI_INT, 0, kStop, comm, MPI_STATUS_IGNORE),
                  "receiving the end");
            return static_cast<RunEnd>(endCode);
        }
        long block[2] = {0, 0};
        check(comm, MPI_Recv(block, 2, MPI_LONG, 0, kWork, comm, MPI_STATUS_IGNORE),
              "receiving a block");
        const long first = block[0];
        const long count = block[1];
        if (first < 0 || count < 1 || count > rows - first)
            abortRun(comm, "rows " + std::to_string(first + 1) + " to " +
                               std::to_string(first + count) + " of " + std::to_string(rows) +
                               " were handed out");
        long computed = 0;
        if (!stopPending()) {
            results.assign(static_cast<std::size_t>(count), RowResult{});
            probabilities.assign(static_cast<std::size_t>(count * classes), 0.0);
            const std::function<bool()> between = [&] { return !stopPending(); };
            try {
                computed = compute(first, count, probabilities.data(), results.data(), between);
            } catch (const std::exception& e) {
                abortRun(comm, std::string("rows ") + std::to_string(first + 1) + " to " +
                                   std::to_string(first + count) + " could not be classified: " +
                                   e.what());
            } catch (...) {
                abortRun(comm, "rows " + std::to_string(first + 1) + " to " +
                                   std::to_string(first + count) + " could not be classified");
            }
            if (computed < count) computed = 0; // the run has ended; nothing of it is used
            counts.rowsComputed += computed;
            ++counts.blocksComputed;
        }
        sent();
        packResult(message, first, computed, classes, results, probabilities);
        check(comm,
              MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_DOUBLE, 0, kResult,
                        comm, &sending),
              "returning a block");
    }
}

} // namespace

void setFaultStream(std::FILE* stream) { faultStream = stream; }

void waitPolitely(const std::function<bool()>& ready) {
    for (int spin = 0; spin < 200; ++spin)
        if (ready()) return;
    long pause = 2;
    while (!ready()) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        pause = std::min(pause * 2, 100L);
    }
}

BlockSizes blockSizesFor(double secondsPerRow, long threads, long rowsTogether) {
    const double cap = static_cast<double>(kMaxBlockRows);
    // A time too short to measure (or not a number) gives the longest blocks.
    const double perRow = secondsPerRow > 0.0 ? secondsPerRow : 0.0;
    const auto rowsFor = [&](double seconds) {
        return perRow > 0.0 ? std::min(std::ceil(seconds / perRow), cap) : cap;
    };
    BlockSizes s;
    const long together = std::clamp(rowsTogether, 1L, kMaxBlockRows);
    s.wholeRows = std::clamp(threads, 1L, kMaxBlockRows / together) * together;
    const auto rounds = [&](long rows) { return std::max(rows / s.wholeRows, 1L) * s.wholeRows; };
    s.minRows = rounds(static_cast<long>(rowsFor(kMinBlockSeconds)));
    s.maxRows = std::max(s.minRows, rounds(static_cast<long>(rowsFor(kMaxBlockSeconds))));
    // With several threads the end of a block leaves all but the last
    // threads idle for up to a round: a block of at least kLeastRounds
    // rounds keeps that short beside it.
    if (threads > 1)
        s.maxRows = std::max(s.maxRows, rounds(std::min(kLeastRounds * s.wholeRows, kMaxBlockRows)));
    return s;
}

RunEnd distributeRows(MPI_Comm comm, long rows, long classes, const BlockPlan& plan,
                      const ComputeRows& compute, const RowCommit& commit, RunCounts* counts) {
    RunCounts local;
    MPI_Comm own = MPI_COMM_NULL;
    check(comm, MPI_Comm_dup(comm, &own), "MPI_Comm_dup");
    check(own, MPI_Comm_set_errhandler(own, MPI_ERRORS_RETURN), "MPI_Comm_set_errhandler");
    int rank = 0;
    check(own, MPI_Comm_rank(own, &rank), "MPI_Comm_rank");
    const long width = std::max(classes, 0L);
    RunEnd end = RunEnd::Done;
    if (rank == 0) {
        Coordinator coordinator(own, std::max(rows, 0L), width, plan, compute, commit);
        end = coordinator.run(local);
        if (coordinator.error()) {
            check(own, MPI_Comm_free(&own), "MPI_Comm_free");
            std::rethrow_exception(coordinator.error());
        }
    } else {
        end = work(own, std::max(rows, 0L), width, compute, local);
    }
    check(own, MPI_Comm_free(&own), "MPI_Comm_free");
    if (counts != nullptr) *counts = local;
    return end;
}

} // namespace zelk_mpi
