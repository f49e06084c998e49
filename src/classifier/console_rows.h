// The row hooks of the C entries that classify rows (zelkbase, the
// file-driven task): the stop file "ctrl" read before every row, the running
// row numbers on standard output, the failure message of a negative distance
// and the progress file after every row.
#ifndef ZELK_CLASSIFIER_CONSOLE_ROWS_H
#define ZELK_CLASSIFIER_CONSOLE_ROWS_H

#include "zelk/zelk.hpp"

namespace zelk::classifier {

// The stop file: "ctrl" in the current directory whose first character is S
// or s. Opened, read and closed on every call, so another process can write
// it at any time and no handle stays open between rows.
bool stopRequested();

class ConsoleRows {
public:
    // For a run of `testSamples` rows under `metric` (shown in the failure
    // message), with `message` as the progress file's caption (kept by the
    // caller for the run).
    ConsoleRows(long testSamples, double metric, const char* message);

    // The hooks; `writeCoinciding` as zelk::RowControl::write_coinciding
    // (zelkbase leaves such rows unwritten). The control refers to this
    // object, which must outlive the run.
    zelk::RowControl control(bool writeCoinciding);

    // Ends the run as the C entries do: a line end on standard output
    // unless the run was stopped or failed; 9 when it failed, otherwise 0.
    long finish() const;

private:
    enum class End { Done, Stopped, Failed };

    long testSamples_;
    double metric_;
    const char* message_;
    End end_ = End::Done;
};

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_CONSOLE_ROWS_H
