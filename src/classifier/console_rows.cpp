// The row hooks of the C entries (see console_rows.h).
#include "classifier/console_rows.h"

#include "zelkFu.h"

#include <cstdio>

namespace zelk::classifier {

bool stopRequested() {
    FILE* f = std::fopen("ctrl", "rt");
    if (f == nullptr) return false;
    // An empty file gives EOF here, which matches neither letter, so the run goes on just as
    // without the file.
    const int first = std::fgetc(f);
    std::fclose(f);
    return first == 'S' || first == 's';
}

ConsoleRows::ConsoleRows(long testSamples, double metric, const char* message)
    : testSamples_(testSamples), metric_(metric), message_(message) {}

zelk::RowControl ConsoleRows::control(bool writeCoinciding) {
    zelk::RowControl control;
    control.write_coinciding = writeCoinciding;
    // Before a row: the stop check, then the row number.
    control.before_row = [this](std::size_t row) {
        // Checked ahead of the printing, so a row that is refused never shows its number.
        if (stopRequested()) {
            end_ = End::Stopped;
            return false;
        }
        std::printf(" %li", static_cast<long>(row) + 1);
        // The numbers share one line without a line end, so a buffered stdout could hold them back
        // unless flushed.
        std::fflush(stdout);
        return true;
    };
    // After it: the failure message, or the progress.
    control.after_row = [this](const zelk::RowReport& report) {
        if (report.outcome == zelk::RowOutcome::InvalidDistance) {
            std::printf("Distance=%lg is invalid in Metric=%lg. \n", report.distance, metric_);
            std::fflush(stdout);
            // Recorded for finish(), which turns it into the 9; the progress call below is skipped
            // for this row.
            end_ = End::Failed;
            return false;
        }
        howfarWhat(testSamples_, static_cast<long>(report.row), message_);
        return true;
    };
    return control;
}

long ConsoleRows::finish() const {
    if (end_ == End::Failed) return 9;
    // Done is the initial value and no hook sets it, so a run without rows also ends its line.
    if (end_ == End::Done) {
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace zelk::classifier
