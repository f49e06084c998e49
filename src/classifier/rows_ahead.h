// Test rows computed ahead of their commit on worker threads.
//
// The classifier's test rows are independent: the result of a row depends only
// on the prepared learning set. Worker threads take blocks of rows in turn and
// compute them into result slots ahead of time; the calling thread commits the
// rows strictly in row order, one by one. Everything a watcher can see is done
// by the commit, so it happens in the order and number of one thread; rows
// computed beyond the point where the commit ends are dropped unseen.
//
// The look-ahead is bounded by a window of blocks: a block's slots are reused
// only after all its rows were committed, so the result storage stays at
// workers x block rows and the workers never run far past a stop.
#ifndef ZELK_CLASSIFIER_ROWS_AHEAD_H
#define ZELK_CLASSIFIER_ROWS_AHEAD_H

#include "support/threads.h"

#include <functional>

namespace zelk::classifier {

struct RowPlan {
    long workers = 0;      // 0: the rows are computed on the calling thread, no thread started
    long blockRows = 1;    // rows a worker takes at a time
    long windowBlocks = 1; // blocks computed or held at most, the one being committed included

    long slots() const { return blockRows * windowBlocks; }
};

// How `rows` rows are shared among up to `threads` threads; `rowWork` is the
// cost of one row in terms of one input of one learning row (learning rows x
// inputs). One thread, fewer than two rows or little work in total give no
// workers. `keyBlock` is the number of consecutive rows a worker computes
// together (the ranker's key block): a block of rows is a multiple of it
// where every worker still gets a block, so that no worker is left a
// remainder that takes the slower path of single rows.
RowPlan planRows(long threads, long rows, double rowWork, long keyBlock = 1);

// Runs rows 0 .. rows-1 by the plan (plan.workers > 0):
//   compute(worker, row, slot) on a worker thread, with the worker's index
//     (0 .. plan.workers-1, for its own scratch) and the result slot of the
//     row (0 .. plan.slots()-1); it should not throw;
//   commit(row, slot) on the calling thread, in row order, once the row was
//     computed; false ends the run there.
// Returns false when no worker thread could be started (or the plan has no
// workers, blocks or window, or there are no rows): nothing was computed or
// committed, and the caller runs the rows itself. Otherwise every worker
// is stopped and joined before it returns (or before an exception leaves it).
bool runRowsAhead(const RowPlan& plan, long rows,
                  const std::function<void(long worker, long row, long slot)>& compute,
                  const std::function<bool(long row, long slot)>& commit);

// Runs rows 0 .. rows-1 by the plan with the same compute and commit: ahead
// on worker threads as runRowsAhead does, or, when the plan has no workers or
// no thread can be started, on the calling thread, each row computed (worker
// 0, slot 0) just before its commit. The commits are the same either way.
void runRows(const RowPlan& plan, long rows,
             const std::function<void(long worker, long row, long slot)>& compute,
             const std::function<bool(long row, long slot)>& commit);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_ROWS_AHEAD_H
