// The row hooks of the entries that classify rows (see console_rows.h).
#include "task/console_rows.h"

#include "support/stop_signals.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::task {

bool stopRequested() {
    FILE* f = std::fopen("ctrl", "rt");
    if (f == nullptr) return false;
    const int first = std::fgetc(f);
    std::fclose(f);
    return first == 'S' || first == 's';
}

bool regularStopRequested() {
    // Opened without waiting for a writer (a pipe), and read only when it is
    // a regular file.
    const int fd = ::open("ctrl", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    char first = 0;
    const bool stop = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, &first, 1) == 1 &&
                      (first == 'S' || first == 's');
    ::close(fd);
    return stop;
}

namespace {

// Seconds on a clock that only goes forward. The coarse clock is read from
// memory the kernel shares with the process, without a system call; its
// steps of some milliseconds are far finer than the pacing.
double clockSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The status line is redrawn on a terminal this often, and written as a
// line of its own elsewhere (a log) this often.
constexpr double kStatusSeconds = 0.25;
constexpr double kStatusLogSeconds = 10.0;

// "4.2 s", "12:05", "3:02:41".
std::string durationText(double seconds) {
    if (!(seconds >= 0.0) || seconds > 1e9) return "?";
    char text[32];
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return text;
    }
    const long s = static_cast<long>(seconds + 0.5);
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

WatchSettings commandWatch(Progress progress, bool terminalIsTheUsers) {
    WatchSettings s;
    s.paced = true;
    s.progress = progress;
    s.terminalIsTheUsers = terminalIsTheUsers;
    if (const char* text = std::getenv("ZELK_WATCH_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (*text != '\0' && *end == '\0' && seconds >= 0.0 && seconds <= 86400.0)
            s.seconds = seconds;
    }
    return s;
}

TaskWatch::TaskWatch(const WatchSettings& settings, long testRows, const char* caption)
    : settings_(settings), shown_(settings.progress), testRows_(testRows), caption_(caption) {
    if (shown_ == Progress::Automatic)
        shown_ = settings_.terminalIsTheUsers && ::isatty(STDOUT_FILENO) == 1 ? Progress::Bar
                                                                             : Progress::Rows;
    // The library's entries always print the row numbers.
    if (!settings_.paced) shown_ = Progress::Rows;
    terminal_ = ::isatty(STDERR_FILENO) == 1;
}

TaskWatch::~TaskWatch() {
    // A run that ends by a failure leaves no half line for its message.
    if (statusOpen_) std::fputs("\n", stderr);
}

bool stopFileSaysStop(const WatchSettings& settings) {
    return settings.paced ? regularStopRequested() : stopRequested();
}

bool TaskWatch::stopBefore(std::size_t row) {
    if (!settings_.paced) return stopRequested();
    const double now = clockSeconds();
    if (started_ && now < nextStop_) return false;
    if (!started_) {
        started_ = true;
        start_ = now;
        firstRow_ = static_cast<long>(row);
    }
    nextStop_ = now + settings_.seconds;
    return regularStopRequested();
}

void TaskWatch::rowStarts(std::size_t row) {
    if (shown_ != Progress::Rows) return;
    std::printf(" %li", static_cast<long>(row) + 1);
    if (!settings_.paced) std::fflush(stdout);
}

zelk::reports::FileFailure TaskWatch::rowDone(std::size_t row) {
    const long k = static_cast<long>(row);
    if (!settings_.paced) return zelk::reports::writeProgress(testRows_, k, caption_);
    lastDone_ = k;
    const double now = clockSeconds();
    if (lastWritten_ < 0 || k + 1 >= testRows_ || now >= nextWrite_) {
        nextWrite_ = now + settings_.seconds;
        if (shown_ == Progress::Rows) std::fflush(stdout);
        if (zelk::reports::FileFailure f = writeProgress(k)) return f;
    }
    if (shown_ == Progress::Bar && (!statusShown_ || now >= nextStatus_)) {
        nextStatus_ = now + (terminal_ ? kStatusSeconds : kStatusLogSeconds);
        drawStatus(now, false);
    }
    return {};
}

zelk::reports::FileFailure TaskWatch::finish(bool complete) {
    if (!settings_.paced) {
        if (complete) std::printf("\n");
        std::fflush(stdout);
        return {};
    }
    zelk::reports::FileFailure f;
    if (lastDone_ >= 0 && lastWritten_ != lastDone_) f = writeProgress(lastDone_);
    if (shown_ == Progress::Rows && complete) std::printf("\n");
    std::fflush(stdout);
    if (shown_ == Progress::Bar && lastDone_ >= 0) drawStatus(clockSeconds(), true);
    return f;
}

zelk::reports::FileFailure TaskWatch::writeProgress(long row) {
    // Whether the file may be replaced is asked once: a link to a device
    // stays a link for the run.
    if (lastWritten_ < 0) whole_ = zelk::reports::progressIsReplaceable();
    lastWritten_ = row;
    return zelk::reports::writeProgress(testRows_, row, caption_, whole_);
}

void TaskWatch::drawStatus(double now, bool last) {
    if (!statusShown_) std::fflush(stdout); // the header above the line
    statusShown_ = true;
    const long done = lastDone_ + 1;
    const double elapsed = now - start_;
    const double rate = elapsed > 0.0 ? static_cast<double>(done - firstRow_) / elapsed : 0.0;
    char line[160];
    if (last) {
        std::snprintf(line, sizeof line, "%ld of %ld test rows in %s, %.0f rows/s", done,
                      testRows_, durationText(elapsed).c_str(), rate);
    } else if (rate > 0.0) {
        std::snprintf(line, sizeof line, "%ld of %ld test rows (%.1f %%), %.0f rows/s, %s left",
                      done, testRows_,
                      100.0 * static_cast<double>(done) / static_cast<double>(testRows_), rate,
                      durationText(static_cast<double>(testRows_ - done) / rate).c_str());
    } else {
        std::snprintf(line, sizeof line, "%ld of %ld test rows (%.1f %%)", done, testRows_,
                      100.0 * static_cast<double>(done) / static_cast<double>(testRows_));
    }
    // On a terminal the line is drawn over the previous one and cleared to
    // its end; elsewhere every state is a line of its own. A status line that
    // cannot be written has nowhere to report that either: the run goes on.
    const std::string text = terminal_ ? "\r" + std::string(line) + "\033[K" + (last ? "\n" : "")
                                       : std::string(line) + "\n";
    std::fputs(text.c_str(), stderr);
    statusOpen_ = terminal_ && !last;
}

ConsoleRows::ConsoleRows(const Settings& settings, long testRows, double metric,
                         const char* caption)
    : settings_(settings), metric_(metric), watch_(settings.watch, testRows, caption) {}

bool ConsoleRows::beforeRow(std::size_t row) {
    if (settings_.signals) {
        zelk::support::raiseTestSignalsAtRow(row);
        if (const int signal = zelk::support::stopSignal()) {
            stoppedAt_ = static_cast<long>(row);
            stoppedBy_ = signal;
            return false;
        }
    }
    if (watch_.stopBefore(row)) {
        stoppedAt_ = static_cast<long>(row);
        return false;
    }
    // A closed standard output (a reader that went away) ends the printing,
    // not the run.
    if (settings_.shows && !(settings_.signals && std::ferror(stdout))) watch_.rowStarts(row);
    return true;
}

bool ConsoleRows::rowAccepted(const zelk::RowReport& report, std::size_t row) {
    if (report.outcome != zelk::RowOutcome::InvalidDistance) return true;
    failed_ = true;
    failedRow_ = row;
    failedDistance_ = report.distance;
    if (settings_.shows) {
        std::printf("Distance=%lg is invalid in Metric=%lg. \n", report.distance, metric_);
        std::fflush(stdout);
    }
    return false;
}

zelk::reports::FileFailure ConsoleRows::rowDone(std::size_t row) {
    if (!settings_.shows) return {};
    return watch_.rowDone(row);
}

zelk::reports::FileFailure ConsoleRows::finish() {
    if (!settings_.shows) return {};
    return watch_.finish(!failed_ && stoppedAt_ < 0);
}

zelk::RowControl ConsoleRows::control(bool writeCoinciding) {
    zelk::RowControl control;
    control.write_coinciding = writeCoinciding;
    control.before_row = [this](std::size_t row) { return beforeRow(row); };
    control.after_row = [this](const zelk::RowReport& report) {
        if (!rowAccepted(report, report.row)) return false;
        zelk::reports::endOnFailure(rowDone(report.row), "Cannot open file howfar.txt.\n");
        return true;
    };
    return control;
}

long ConsoleRows::finishEntry() {
    zelk::reports::endOnFailure(finish(), "Cannot open file howfar.txt.\n");
    return failed_ ? 9 : 0;
}

} // namespace zelk::task
