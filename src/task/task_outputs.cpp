// The ends of a file task's run (see task_outputs.h).
#include "task/task_outputs.h"

#include "task/task_failure.h"

#include "reports/report_files.h"
#include "support/stop_signals.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace zelk::task {

// Brings a classification run to its end in one of three ways: with its outputs written, with an
// invalid distance, or stopped before a row of its own. For the first, the results file is
// written, then the register row, and only then is a finished run's checkpoint dropped and the
// ready line printed. A failed write leaves by TaskFailure, so the steps after it do not run. The
// other two ends only print messages and write neither file. A stop's cause is worded once, with
// signal 0 standing for the stop file, to fit after "stopped" in the messages.
std::string stopCauseText(int signal) {
    return signal != 0 ? std::string("by the signal ") + zelk::support::signalName(signal)
                       : std::string("through the stop file ctrl");
}

// The pointers d, unknown, text and resultsFile of `run` are followed without a test, so the
// caller must set them although RunEnd starts them as null.
void writeTaskOutputs(const FileTaskSettings& s, const RunEnd& run, RunCheckpoint& checkpoint,
                      const CheckpointPlan& plan, FileTaskResult& result) {
    const TaskData& d = *run.d;
    const std::vector<zelk::input::UnknownClass>& unknown = *run.unknown;
    // The loop further down writes the slots 1 to 15, so kErrorCounters must be at least 16.
    std::vector<long> CountErr(static_cast<size_t>(kErrorCounters), 0);
    zelk::reports::FileFailure f = zelk::reports::writeResults(
        s.argv0.c_str(), s.learningFile.c_str(), s.testFile.c_str(), run.fileType, d.labels,
        d.inputs, d.testValues.data(), run.classified, CountErr.data(), run.probabilities,
        d.labelList.data(), run.text->c_str(), 0, s.metric, run.echoesRows);
    // Thrown before the register is touched, which keeps the message's "no register row" true.
    if (f)
        throw TaskFailure(kExitFileFailure,
                          outputFailure(s, f, "Cannot open file of Results.", "results file",
                                        *run.resultsFile) +
                              "; no register row was written");
    // From here on the results file exists, so `result` names it even if the register row fails
    // below.
    result.resultsFile = *run.resultsFile;
    result.errors = CountErr[0];
    // Slot 0, the count just given to `result`, is the only counter that reaches the register with
    // its value.
    for (long e = 1; e <= 15; ++e) CountErr[static_cast<size_t>(e)] = 0;
    f = zelk::reports::appendRegisterRow(s.argv0.c_str(), s.learningFile.c_str(),
                                        s.testFile.c_str(), run.classified, d.labels,
                                        CountErr.data(), s.metric, run.text->c_str());
    // The results file stays in place on this failure, and so does the checkpoint, because
    // finished() has not been called yet.
    if (f)
        throw TaskFailure(kExitFileFailure,
                          outputFailure(s, f, "Cannot open file register.txt.", "register",
                                        "register.txt"));
    // A finished run needs its checkpoint no more.
    if (run.stoppedAt < 0) checkpoint.finished(plan);
    std::printf("\nZELK ready.\n");
    std::fflush(stdout);
    // Read as a C string, the label list ends at the first zero byte, so the hint names the first
    // class only.
    if (d.classItems != 1)
        hint("the test file has no classes: every row counts as class " +
             std::string(d.labelList.data()) +
             ", so the number of misclassified rows means nothing");
    // With 8 unknown classes, five get a hint of their own and the line after the loop reports the
    // other 3.
    const size_t shown = std::min<size_t>(unknown.size(), 5);
    for (size_t u = 0; u < shown; ++u)
        hint("the class '" + zelk::input::printable(unknown[u].word) + "' of the test file " +
             s.testFile + " (first on line " + std::to_string(unknown[u].firstLine) + ", " +
             std::to_string(unknown[u].rows) + (unknown[u].rows == 1 ? " row" : " rows") +
             ") is no class of the learning file: its rows count as misclassified");
    if (unknown.size() > shown)
        hint(std::to_string(unknown.size() - shown) +
             " more classes of the test file are no classes of the learning file");
    // Without the test for more than 0 rows, a run stopped with nothing classified would match 0
    // with 0 and give this hint.
    if (run.classified > 0 && run.coinciding == run.classified)
        hint("every test row coincides with a learning row: the test set repeats the "
             "learning set, so the errors say little about new rows");
    if (run.stoppedAt >= 0) {
        std::fprintf(stderr,
                     "zelk: stopped %s after %li of %li test rows; the results file "
                     "and the register hold those %li rows\n",
                     run.stopCause.c_str(), run.classified, d.testSize, run.classified);
        // A stopped run skipped finished() above, so its checkpoint can still be offered, provided
        // checkpoints are on and none failed.
        if (checkpoint && !checkpoint.failed())
            hint("Resume=1 continues the run from the checkpoint " + plan.file);
    }
}

// failedRow() counts from 0 and the message from 1: row 0 is printed as test row 1.
void reportInvalidDistance(const FileTaskSettings& s, const ConsoleRows& console, long testSize,
                           const std::string& resultsFile) {
    std::printf("\nZELK ready.\n");
    std::fflush(stdout);
    std::fprintf(stderr,
                 "zelk: the metric (Metric=%lg) gave the invalid distance %lg at test "
                 "row %zu of %li; no results file and no register row were written\n",
                 s.metric, console.failedDistance(), console.failedRow() + 1, testSize);
    // Only the success of stat matters, not what it fills in: a file at that path cannot come from
    // this run.
    struct stat earlier;
    if (::stat(resultsFile.c_str(), &earlier) == 0)
        std::fprintf(stderr, "zelk: %s is left from an earlier run\n", resultsFile.c_str());
}

// `first` counts from 0, so it is also the number of rows before the stop: 40 of 100 prints test
// row 41 and 40 kept rows. With 0 there are no kept rows, and the checkpoint goes unmentioned.
void reportStoppedBeforeItsRows(const std::string& stopCause, long first, long testSize,
                                const std::string& checkpointFile) {
    // Pushes out buffered standard output first, so that it does not appear after the message on
    // standard error.
    std::fflush(stdout);
    if (first == 0)
        std::fprintf(stderr,
                     "zelk: stopped %s before the first of %li test rows; no results "
                     "file and no register row were written\n",
                     stopCause.c_str(), testSize);
    else
        std::fprintf(stderr,
                     "zelk: stopped %s before test row %li of %li; no results file "
                     "and no register row were written, the checkpoint %s keeps "
                     "the %li rows before it\n",
                     stopCause.c_str(), first + 1, testSize, checkpointFile.c_str(), first);
}

} // namespace zelk::task
