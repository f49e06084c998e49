// The learning set of a sharded run (zelk-mpi with Shard=1): every process
// reads and keeps only one contiguous range of the learning file's rows, and
// what needs every row (the class list, the class sizes, the draws of the
// reduction to RUM rows per class, the means and deviations, the Mahalanobis
// second moments) is computed without gathering the rows: as a chain over
// the processes in row order, with the very additions of one process.
#ifndef ZELK_MPI_SHARD_LOADING_H
#define ZELK_MPI_SHARD_LOADING_H

#include "classifier/fit_rows.h"
#include "input/file_check.h"
#include "task/file_task.h"
#include "task/task_data.h"

#include <mpi.h>

#include <vector>

namespace zelk_mpi {

// What one process of a sharded run holds before its fit.
struct ShardPart {
    // The learning rows of this process only (learnSize of them, not yet
    // normalized, the class index last), after the reduction to RUM rows per
    // class; inputs, labels, labelList and classSizes as a load of the whole
    // file gives them; the test rows whole, as every process needs them.
    zelk::task::TaskData data;
    std::vector<double> weights; // of this process's rows; empty: every weight 1
    // The classes of the test rows that the learning rows lack, as the
    // task reports them.
    std::vector<zelk::input::UnknownClass> unknown;
    // The rows in all, this part's first row among them, and the statistics
    // of all rows (the means and deviations, the Mahalanobis factors, the
    // class sizes, the fit report) as a fit over the whole set makes them.
    zelk::classifier::FitRows::WholeSet whole;
};

// Collective over `comm`. Loads this process's part of the learning file of
// the task `s`, checked as the command checks the whole file: a fault ends
// the load on every process with the same task::TaskFailure (the message and
// hint the command gives, naming the same first bad line); the hints the
// command prints on its learning set are printed by rank 0 only, when
// `speak`.
ShardPart loadShard(MPI_Comm comm, const zelk::task::FileTaskSettings& s, bool speak);

} // namespace zelk_mpi

#endif // ZELK_MPI_SHARD_LOADING_H
