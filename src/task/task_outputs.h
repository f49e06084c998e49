// The ends of a file task's run: the results file, the register row and the
// messages of a finished or stopped run, and the messages of a run that
// writes nothing.
#ifndef ZELK_TASK_TASK_OUTPUTS_H
#define ZELK_TASK_TASK_OUTPUTS_H

#include "task/console_rows.h"
#include "task/file_task.h"
#include "task/task_checkpoint.h"
#include "task/task_data.h"

#include "input/file_check.h"

#include <string>
#include <vector>

namespace zelk::task {

// What a run's rows came to, for the results file and the register.
struct RunEnd {
    long fileType = 0;
    const std::string* text = nullptr;        // the task's text ("ZELK (1/i) method")
    const std::string* resultsFile = nullptr;
    const TaskData* d = nullptr;
    const std::vector<zelk::input::UnknownClass>* unknown = nullptr;
    const double* probabilities = nullptr;    // rows x classes
    long classified = 0;                      // the rows in the results
    long stoppedAt = -1;                      // the row a stop came before, or -1
    std::string stopCause;                    // "by the signal SIGTERM", "through the stop
                                              // file ctrl"
    long coinciding = 0;                      // rows that coincide with learning rows
    bool echoesRows = false;                  // the results writer echoes every row
};

// How a stop came: "by the signal X" for `signal`, else the stop file.
std::string stopCauseText(int signal);

// Writes the results file and the register row of `run` (the checkpoint of
// a finished run removed), then "ZELK ready." and the hints of the end; the
// results file's name and the errors go to `result`.
void writeTaskOutputs(const FileTaskSettings& s, const RunEnd& run, RunCheckpoint& checkpoint,
                      const CheckpointPlan& plan, FileTaskResult& result);

// The end of a run whose metric gave an invalid distance: no results.
void reportInvalidDistance(const FileTaskSettings& s, const ConsoleRows& console, long testSize,
                           const std::string& resultsFile);

// The end of a command stopped before a row of its own (row `first`): the
// earlier results file and the register stay as they were.
void reportStoppedBeforeItsRows(const std::string& stopCause, long first, long testSize,
                                const std::string& checkpointFile);

} // namespace zelk::task

#endif // ZELK_TASK_TASK_OUTPUTS_H
