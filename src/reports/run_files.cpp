// Traces of a run outside the process: the progress file "howfar.txt", the
// register "register.txt" (echoed on standard output), the message file
// "message.txt", and the cursor step-back on standard output. Every routine
// opens its file, writes and closes it again; no handle outlives a call.
#include "zelkFu.h"

#include "reports/report_files.h"
#include "support/c_locale.h"
#include "support/open_or_end.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char TAB = '\t';

// printf into a string of whatever length the text needs, its numbers in
// the C conventions whatever locale the calling program chose.
std::string formatted(const char* format, ...) {
    const zelk::support::CLocaleScope cLocale;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

using zelk::reports::endOnFailure;
using zelk::reports::FileFailure;

FileFailure failure(const char* what, const char* name, int error, bool opening) {
    FileFailure f;
    f.opening = opening;
    f.reason = std::string(what) + " " + name + ": " + std::strerror(error);
    return f;
}

// Writes all of `text` to `fd`; false with errno set when a write fails or
// writes nothing.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the content of "howfar.txt" by one line. The file is overwritten
// from its start and then cut to the new length rather than truncated to
// nothing first: the content after every call is the same, but some file
// systems flush a file that was emptied and rewritten when it is closed, which
// made the progress file cost milliseconds per test row.
FileFailure rewriteProgress(const std::string& line) {
    const char* name = "howfar.txt";
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failure("Cannot open file", name, errno, true);
    if (!writeAll(fd, line)) {
        const int error = errno;
        ::close(fd);
        return failure("Cannot write file", name, error, false);
    }
    // Only a longer file needs cutting, and mostly the file is no longer than
    // the line (the previous line of the run had the same length or fewer
    // characters): asking for its size is far cheaper than a truncation,
    // which some file systems carry out in full even when nothing is cut.
    // Only a regular file can be cut.
    struct stat st;
    if (::fstat(fd, &st) != 0 ||
        (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(line.size()))) {
        if (::ftruncate(fd, static_cast<off_t>(line.size())) != 0) {
            const int error = errno;
            ::close(fd);
            return failure("Cannot write file", name, error, false);
        }
    }
    if (::close(fd) != 0) return failure("Cannot write file", name, errno, false);
    return {};
}

// Replaces "howfar.txt" by a file holding one line, through a temporary file
// of this process beside it and a rename; rewritten in place when the
// temporary file cannot be created.
FileFailure replaceProgress(const std::string& line) {
    const char* name = "howfar.txt";
    const std::string temp = std::string(name) + "." + std::to_string(::getpid()) + ".tmp";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return rewriteProgress(line);
    bool written = writeAll(fd, line);
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temp.c_str(), name) == 0) return {};
    if (written) error = errno;
    ::unlink(temp.c_str());
    return failure("Cannot write file", name, error, false);
}

// Appends one whole row to "register.txt" in one write. A write that fails
// partway (a full disk, a file-size limit) is cut off again, so the file
// never ends in part of a row. The register is appended to itself, never
// through a symbolic link (which could point at any file).
FileFailure appendRow(const std::string& row) {
    const char* name = "register.txt";
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) {
        FileFailure f;
        f.opening = true;
        f.reason = std::string("Cannot open file ") + name +
                   ": it is a symbolic link, which the register is never written through";
        return f;
    }
    if (fd < 0) return failure("Cannot open file", name, errno, true);
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!writeAll(fd, row)) {
        const int error = errno;
        if (regular && ::ftruncate(fd, st.st_size) != 0) {
            // The partial row stays; the message below says the write failed.
        }
        ::close(fd);
        return failure("Cannot write file", name, error, false);
    }
    if (::close(fd) != 0) return failure("Cannot write file", name, errno, false);
    return {};
}

double percentDone(long RadkuTST, long radek) {
    return static_cast<double>(radek + 1) * 100.0 / static_cast<double>(RadkuTST);
}

// The register writes the leading n of the first 16 error counters, where n
// is the number of non-zero ones among them (at least 1): the leading entries,
// whatever their values, not the non-zero ones.
long writtenCounters(const long* CountErr) {
    long n = 0;
    for (long i = 0; i < 16; ++i) {
        if (CountErr[i] != 0) ++n;
    }
    return n == 0 ? 1 : n;
}

// Ends a register row: the counters (file field and echo field), the line
// ends; the row is appended in one write and echoed once it is in the file.
FileFailure finishRegisterRow(std::string row, std::string echo, const long* CountErr) {
    const long n = writtenCounters(CountErr);
    for (long i = 0; i < n; ++i) {
        row += formatted("%c%li", TAB, CountErr[i]);
        echo += formatted("%cerrors=%li", TAB, CountErr[i]);
    }
    row += '\n';
    echo += '\n';
    if (FileFailure f = appendRow(row)) return f;
    std::fputs(echo.c_str(), stdout);
    return {};
}

} // namespace

void primsg(const char* Text) {
    // A trace that cannot be written is a broken setup, not something a long
    // run can go on with.
    FILE* f = zelk::support::openOrEnd("message.txt", "wt", "Cannot open file %s.\n");
    const bool written = std::fprintf(f, "%s\n", Text) >= 0 && std::fflush(f) == 0;
    const int error = errno;
    if (std::fclose(f) != 0 || !written) {
        endOnFailure(failure("Cannot write file", "message.txt", written ? errno : error, false),
                      "");
    }
}

void howfar(long RadkuTST, long radek) {
    endOnFailure(rewriteProgress(formatted("%7.3lf %%, i.e. %c%li of %c%li", percentDone(RadkuTST, radek),
                              TAB, radek + 1, TAB, RadkuTST) +
                    "\n"),
                  "Cannot open file howfar.txt.\n");
}

void howfarWhat(long RadkuTST, long radek, const char* Text) {
    endOnFailure(zelk::reports::writeProgress(RadkuTST, radek, Text),
                  "Cannot open file howfar.txt.\n");
}

void regist(const char* program, const char* SouborSite, const char* TestFile,
            long RadkuTST, long labels, const long* CountErr, double Metrics,
            const char* text) {
    endOnFailure(zelk::reports::appendRegisterRow(program, SouborSite, TestFile, RadkuTST,
                                                  labels, CountErr, Metrics, text),
                  "Cannot open file register.txt.\n");
}

void registLong(const char* program, const char* SouborSite, const char* TestFile,
                long RadkuTST, long labels, const long* CountErr, double Metrics,
                const char* text, double /*DME: accepted, not used*/, long SEL) {
    // In the file "SEL=" and its value are two fields; on the echo they are one.
    endOnFailure(
        finishRegisterRow(
            formatted("%s%c%s%cSEL=%c%li%c%s%c%s%c%li%c%5.2lf%c%li", program, TAB, text, TAB,
                      TAB, SEL, TAB, SouborSite, TAB, TestFile, TAB, labels, TAB, Metrics, TAB,
                      RadkuTST),
            formatted("%s%c%s%cSEL=%li%c%s%c%s%cclasses=%li%cMetric=%5.2lf%ctest samples=%li",
                      program, TAB, text, TAB, SEL, TAB, SouborSite, TAB, TestFile, TAB, labels,
                      TAB, Metrics, TAB, RadkuTST),
            CountErr),
        "Cannot open file register.txt.\n");
}

namespace zelk::reports {

void endOnFailure(const FileFailure& f, const char* openMessage) {
    if (!f) return;
    std::fflush(stdout);
    if (f.opening) std::fputs(openMessage, stderr);
    else std::fprintf(stderr, "%s.\n", f.reason.c_str());
    std::exit(1);
}

FileFailure writeProgress(long testSize, long row, const char* caption) {
    return writeProgress(testSize, row, caption, false);
}

FileFailure writeProgress(long testSize, long row, const char* caption, bool whole) {
    const std::string line = formatted("%s:%c%7.3lf %%, i.e. %c%li of %c%li\n", caption, TAB,
                                       percentDone(testSize, row), TAB, row + 1, TAB, testSize);
    return whole ? replaceProgress(line) : rewriteProgress(line);
}

bool progressIsReplaceable() {
    struct stat st;
    if (::lstat("howfar.txt", &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

FileFailure appendRegisterRow(const char* program, const char* learningFile,
                              const char* testFile, long testSize, long labels,
                              const long* errorCount, double metric, const char* text) {
    return finishRegisterRow(
        formatted("%s%c%s%c%s%c%s%c%li%c%5.2lf%c%li", program, TAB, text, TAB, learningFile, TAB,
                  testFile, TAB, labels, TAB, metric, TAB, testSize),
        formatted("%s%c%s%c%s%c%s%cclasses=%li%cMetric=%5.2lf%ctest samples=%li", program, TAB,
                  text, TAB, learningFile, TAB, testFile, TAB, labels, TAB, metric, TAB,
                  testSize),
        errorCount);
}

} // namespace zelk::reports

void dizpet(long i) {
    for (long k = 0; k < i; ++k) std::putchar('\b');
}
