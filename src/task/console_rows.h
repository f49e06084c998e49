// The row hooks of the entries that classify rows: the stop file "ctrl",
// the running row numbers on standard output, the failure message of a
// negative distance and the progress file "howfar.txt".
//
// The library's entries (zelkbase, zelkmain) read the stop file before every
// row and rewrite the progress file after every row. The commands pace both
// (TaskWatch): a long run on a shared file system should not open two files
// per row, nor make the thread that commits the rows wait for them.
#ifndef ZELK_TASK_CONSOLE_ROWS_H
#define ZELK_TASK_CONSOLE_ROWS_H

#include "zelk/zelk.hpp"

#include "reports/report_files.h"

#include <cstddef>

namespace zelk::task {

// The stop file: "ctrl" in the current directory whose first character is S
// or s. Opened, read and closed on every call, so another process can write
// it at any time and no handle stays open between rows.
bool stopRequested();

// The same for a program that must not wait on the stop file: only a regular
// file counts (a named pipe or a device called "ctrl" is never opened for
// long, and never stops the run).
bool regularStopRequested();

// What a command shows of its rows.
enum class Progress {
    Automatic, // a status line when standard output is a terminal, else the row numbers
    Rows,      // the running row numbers on standard output, as the library prints them
    Bar,       // one status line on standard error, rewritten in place
    None,      // no row output: the header, the messages and the summary only
};

// How a file task watches and shows its rows.
struct WatchSettings {
    // false: the stop file before every row and the progress file after
    // every row (the library's entries). true: both at the first and the
    // last row and otherwise at most once every `seconds`.
    bool paced = false;
    double seconds = 0.5;
    Progress progress = Progress::Rows;
    // What Automatic means when standard output is a terminal: Bar, unless
    // that terminal is not the user's (an MPI launcher's).
    bool terminalIsTheUsers = true;
};

// The settings of a command: paced, at the interval of the environment
// variable ZELK_WATCH_SECONDS when it holds a number of at least 0 (0: every
// row), otherwise every half second.
WatchSettings commandWatch(Progress progress, bool terminalIsTheUsers);

// Whether the stop file asks to stop now, read as `settings` read it.
bool stopFileSaysStop(const WatchSettings& settings);

// The watch of one file task's rows, called from its row hooks on the
// committing thread. Paced, a row costs a read of a coarse clock and, when
// the row numbers are shown, a formatted print into the standard output's
// buffer: no system call except when something is due.
class TaskWatch {
public:
    // For `testRows` rows, with `caption` (kept by the caller) as the
    // progress file's caption.
    TaskWatch(const WatchSettings& settings, long testRows, const char* caption);
    ~TaskWatch();
    TaskWatch(const TaskWatch&) = delete;
    TaskWatch& operator=(const TaskWatch&) = delete;

    // Before row `row`: whether the stop file asks to stop (looked at for
    // the first row and then when due).
    bool stopBefore(std::size_t row);
    // Row `row` is about to be committed: its number when the rows are shown.
    void rowStarts(std::size_t row);
    // Row `row` was committed: the progress file and the status line when due.
    zelk::reports::FileFailure rowDone(std::size_t row);
    // The rows are over: the progress file of the last committed row if it
    // was not written yet, the line end after the row numbers when every row
    // was done (`complete`), the status line's last state; standard output
    // flushed.
    zelk::reports::FileFailure finish(bool complete);

    // Whether the results writer echoes every row on standard output (not
    // with a status line or without row output).
    bool echoesRows() const { return shown_ == Progress::Rows; }

private:
    zelk::reports::FileFailure writeProgress(long row);
    void drawStatus(double now, bool last);

    WatchSettings settings_;
    Progress shown_;
    long testRows_;
    const char* caption_;
    bool terminal_ = false;   // the status line goes to a terminal
    double start_ = 0.0;      // clock at the first row
    double nextStop_ = 0.0;   // when the stop file is due again
    double nextWrite_ = 0.0;  // when the progress file and standard output are due
    double nextStatus_ = 0.0; // when the status line is due
    bool started_ = false;
    long firstRow_ = 0;       // the first row of this run
    long lastDone_ = -1;      // the last committed row
    long lastWritten_ = -1;   // the row the progress file shows
    bool whole_ = true;       // the progress file is replaced by a rename
    bool statusShown_ = false;
    bool statusOpen_ = false; // the status line on the terminal awaits its line end
};

// The console hooks of the rows of a run, one set for zelkbase and the file
// task: the stops (the stop file, in a command also the stop signals), the
// running row numbers, the failure message of an invalid distance and the
// progress file, through a TaskWatch. Called on the committing thread in row
// order, with the rows numbered as the run numbers them.
class ConsoleRows {
public:
    struct Settings {
        WatchSettings watch;  // how the stop file, the progress file and the rows are watched
        bool shows = true;    // false: nothing is printed and no progress file is written
                              // (the processes of a run that write no output)
        bool signals = false; // the stop signals stop the run as the stop file does, and a
                              // closed standard output ends the row numbers (the commands)
    };

    // For a run of `testRows` rows under `metric` (shown in the failure
    // message), with `caption` (kept by the caller for the run) as the
    // progress file's caption.
    ConsoleRows(const Settings& settings, long testRows, double metric, const char* caption);

    // Before row `row`: false when a stop asks to stop (the row is then
    // stoppedAt()); else its number when the rows are shown, and true.
    bool beforeRow(std::size_t row);
    // Row `row` was computed: false when its distance is invalid (the
    // message shown, the row kept as failedRow()), else true.
    bool rowAccepted(const zelk::RowReport& report, std::size_t row);
    // Row `row` was committed: the progress file and the status line when due.
    zelk::reports::FileFailure rowDone(std::size_t row);
    // The rows are over (TaskWatch::finish): the line end after the row
    // numbers when every row was done.
    zelk::reports::FileFailure finish();

    long stoppedAt() const { return stoppedAt_; }     // the row a stop came before, or -1
    int stoppedBy() const { return stoppedBy_; }      // its signal, 0: the stop file
    bool failed() const { return failed_; }           // a row's distance was invalid
    std::size_t failedRow() const { return failedRow_; }
    double failedDistance() const { return failedDistance_; }
    // Whether the results writer echoes every row on standard output.
    bool echoesRows() const { return watch_.echoesRows(); }

    // zelkbase's hooks: every row through the calls above, a progress file
    // that cannot be written ending the process as the library's files do;
    // `writeCoinciding` as zelk::RowControl::write_coinciding (zelkbase leaves
    // such rows unwritten). The control refers to this object, which must
    // outlive the run.
    zelk::RowControl control(bool writeCoinciding);
    // Ends the run as the C entries do: 9 when it failed, otherwise 0.
    long finishEntry();

private:
    Settings settings_;
    double metric_;
    TaskWatch watch_;
    long stoppedAt_ = -1;
    int stoppedBy_ = 0;
    bool failed_ = false;
    std::size_t failedRow_ = 0;
    double failedDistance_ = 0.0;
};

} // namespace zelk::task

#endif // ZELK_TASK_CONSOLE_ROWS_H
