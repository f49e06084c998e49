// The checkpoint of a command's file task: what it is tied to, what a run
// with Resume=1 takes from it, and its writer during the run.
#ifndef ZELK_TASK_TASK_CHECKPOINT_H
#define ZELK_TASK_TASK_CHECKPOINT_H

#include "task/file_task.h"
#include "task/input_checks.h"

#include "reports/checkpoint.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zelk::task {

struct CheckpointPlan {
    bool checkpointing = false; // the run keeps a checkpoint
    std::string file;           // its name
    std::vector<zelk::reports::CheckpointItem> identity;
    zelk::reports::CheckpointText earlier; // the checkpoint read for Resume=1
    bool goOn = false;                     // there is a checkpoint to go on from
};

// Ties `plan` to the inputs (their texts as read; nullptr: a file not read
// whole, whose blocks are read for it) and the parameters; with
// Resume=1 reads the earlier checkpoint and refuses one that cannot be read
// or is of another task; says what becomes of a checkpoint found.
void openCheckpoint(const FileTaskSettings& s, long fileType, const Inputs& inputs,
                    const std::vector<const std::string*>& texts, CheckpointPlan& plan);

// The rows an earlier run committed, as it committed them, into
// `probabilities` (rows x labels): their number; the coinciding rows among
// them are added to `coinciding`, the checkpoint's bytes that hold them go to
// `keptBytes`. 0 when there is nothing to go on from.
long takeKeptRows(CheckpointPlan& plan, long labels, long testSize, double* probabilities,
                  long& coinciding, std::size_t& keptBytes);

// The checkpoint written during a run: a failure to write it is said once
// on standard error and the run goes on without it.
class RunCheckpoint {
public:
    // A writer when the plan keeps a checkpoint and `seconds` is above 0;
    // `keptBytes` of an earlier run's checkpoint are kept.
    RunCheckpoint(const CheckpointPlan& plan, double seconds, std::size_t keptBytes);

    explicit operator bool() const { return writer_ != nullptr; }
    bool failed() const { return writer_ && writer_->failed(); }

    // Row `row` was committed (`coincides`: it coincides with learning rows).
    void add(long row, bool coincides, const double* probabilities, long labels);
    // A stopped run's rows on the disk.
    void flush();
    // No use for the rows kept (the run failed).
    void remove();
    // A finished run needs its checkpoint no more: removed, also one of an
    // earlier run when this run kept none.
    void finished(const CheckpointPlan& plan);

private:
    void warn(const zelk::reports::FileFailure& f);

    std::unique_ptr<zelk::reports::CheckpointWriter> writer_;
    bool warned_ = false;
};

} // namespace zelk::task

#endif // ZELK_TASK_TASK_CHECKPOINT_H
