// Test rows computed ahead on worker threads and committed in row order (see
// rows_ahead.h).
#include "classifier/rows_ahead.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::classifier {

namespace {

// Below this much work in all (a distance term costs some 10-20 ns, so this
// is well under a millisecond) starting threads costs more than it saves.
constexpr double kMinParallelWork = 32768.0;
// The work of one block: large enough that the hand-over of a block is
// negligible, small enough that a block takes a few milliseconds.
constexpr double kBlockWork = 2097152.0;
constexpr long kMaxBlockRows = 256;

// a / b rounded up, for a >= 0 and b > 0, without overflow.
long ceilDiv(long a, long b) { return a / b + (a % b != 0 ? 1 : 0); }

// State shared by the workers and the committing thread.
class Window {
public:
    Window(const RowPlan& plan, long rows)
        : plan_(plan), rows_(rows), blocks_(ceilDiv(rows, plan.blockRows)),
          done_(static_cast<std::size_t>(plan.windowBlocks), -1),
          errors_(static_cast<std::size_t>(plan.windowBlocks)) {}

    long blocks() const { return blocks_; }

    // A worker's loop: take the next block once its place in the window is
    // free, compute its rows, report it done; until the rows run out or the
    // commit ends. Anything compute throws is kept for the commit of the block.
    void work(long worker, const std::function<void(long, long, long)>& compute) {
        for (;;) {
            long block = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                free_.wait(lock, [&] {
                    return stop_ || next_ >= blocks_ ||
                           next_ < committed_ + plan_.windowBlocks;
                });
                if (stop_ || next_ >= blocks_) return;
                block = next_++;
            }
            const long place = block % plan_.windowBlocks;
            const long first = block * plan_.blockRows;
            const long last = first + std::min(plan_.blockRows, rows_ - first);
            std::exception_ptr error;
            try {
                // A block cut short by the end of the run is never committed.
                for (long row = first; row < last && !stopping_.load(std::memory_order_relaxed);
                     ++row)
                    compute(worker, row, place * plan_.blockRows + (row - first));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_[static_cast<std::size_t>(place)] = block;
                errors_[static_cast<std::size_t>(place)] = error;
            }
            ready_.notify_all();
        }
    }

    // The committing thread's loop; false when commit ended the run.
    bool commitAll(const std::function<bool(long, long)>& commit) {
        for (long block = 0; block < blocks_; ++block) {
            const long place = block % plan_.windowBlocks;
            std::exception_ptr error;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return done_[static_cast<std::size_t>(place)] == block; });
                error = errors_[static_cast<std::size_t>(place)];
            }
            if (error) std::rethrow_exception(error);
            const long first = block * plan_.blockRows;
            const long last = first + std::min(plan_.blockRows, rows_ - first);
            for (long row = first; row < last; ++row)
                if (!commit(row, place * plan_.blockRows + (row - first))) return false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                committed_ = block + 1;
            }
            free_.notify_all();
        }
        return true;
    }

    // Makes every worker leave its loop as soon as possible.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            stopping_.store(true, std::memory_order_relaxed);
        }
        free_.notify_all();
    }

private:
    const RowPlan plan_;
    const long rows_;
    const long blocks_;

    std::mutex mutex_;
    std::condition_variable free_;  // a place in the window became free, or stop
    std::condition_variable ready_; // a block was computed
    long next_ = 0;                 // the next block to take
    long committed_ = 0;            // blocks committed so far
    bool stop_ = false;
    std::atomic<bool> stopping_{false}; // stop_, read without the lock between rows
    std::vector<long> done_;            // per place: the block computed into it, -1: none
    std::vector<std::exception_ptr> errors_;
};

// Stops and joins the workers on every way out of runRowsAhead.
class Crew {
public:
    explicit Crew(Window& window) : window_(window) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() {
        window_.stop();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    // Starts up to `count` workers; fewer when the system refuses a thread.
    void start(long count, const std::function<void(long, long, long)>& compute) {
        try {
            threads_.reserve(static_cast<std::size_t>(count));
            for (long w = 0; w < count; ++w)
                threads_.emplace_back([this, w, &compute] { window_.work(w, compute); });
        } catch (...) {
            // A thread that cannot be started leaves the work to those that
            // were; with none the caller runs the rows itself.
        }
    }
    bool empty() const { return threads_.empty(); }

private:
    Window& window_;
    std::vector<std::thread> threads_;
};

} // namespace

RowPlan planRows(long threads, long rows, double rowWork, long keyBlock) {
    RowPlan plan;
    if (threads < 2 || rows < 2 || rowWork * static_cast<double>(rows) < kMinParallelWork)
        return plan;
    // Blocks of about kBlockWork, but small enough that every thread gets one.
    const double byWork = std::ceil(kBlockWork / std::max(rowWork, 1.0));
    const long perThread = ceilDiv(rows, threads);
    const long byWorkRows =
        byWork < static_cast<double>(kMaxBlockRows) ? static_cast<long>(byWork) : kMaxBlockRows;
    plan.blockRows = std::max(std::min(byWorkRows, perThread), 1L);
    // A whole number of key blocks: the next one up where it leaves every
    // thread a block, else the one below (where there is one).
    if (keyBlock > 1 && plan.blockRows % keyBlock != 0) {
        const long up = ceilDiv(plan.blockRows, keyBlock) * keyBlock;
        if (up <= perThread && up <= kMaxBlockRows) plan.blockRows = up;
        else if (plan.blockRows > keyBlock) plan.blockRows = plan.blockRows / keyBlock * keyBlock;
    }
    const long blocks = ceilDiv(rows, plan.blockRows);
    plan.workers = std::min(threads, blocks);
    // Each worker can hold one finished block while computing the next.
    plan.windowBlocks = 2 * plan.workers;
    return plan;
}

bool runRowsAhead(const RowPlan& plan, long rows,
                  const std::function<void(long worker, long row, long slot)>& compute,
                  const std::function<bool(long row, long slot)>& commit) {
    if (plan.workers < 1 || plan.blockRows < 1 || plan.windowBlocks < 1 || rows < 1) return false;
    Window window(plan, rows);
    Crew crew(window);
    crew.start(plan.workers, compute);
    if (crew.empty()) return false;
    window.commitAll(commit);
    return true;
}

void runRows(const RowPlan& plan, long rows,
             const std::function<void(long worker, long row, long slot)>& compute,
             const std::function<bool(long row, long slot)>& commit) {
    if (runRowsAhead(plan, rows, compute, commit)) return;
    for (long row = 0; row < rows; ++row) {
        compute(0, row, 0);
        if (!commit(row, 0)) return;
    }
}

} // namespace zelk::classifier
