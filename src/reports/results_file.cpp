// The results file of a classification task: written next to the test file
// with the extension ".RES", a header line and one line per test row (the
// inputs, the true and the found class, the class probabilities and the row
// number); a short line per row on standard output; the number of rows
// found in another class than their own in CountErr[0].
#include "zelkFu.h"

#include "support/c_locale.h"
#include "support/label_slots.h"
#include "support/number_format.h"
#include "reports/report_files.h"
#include "support/codes.h"
#include "support/stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zelk::reports::FileFailure;

// The permissions a newly created file gets: 0666 less the umask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Appends `value` as "%lg" writes it (`fast`: see zelk::support::lgByToChars).
void appendValue(std::string& line, double value, bool fast) {
    char text[64];
    const int n = zelk::support::formatLg(value, text, sizeof text, fast);
    if (n > 0) line.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// The class string of a class index; an index outside the list (a test row
// whose class the learning file lacks) has none and gives an empty text.
void classString(const char* labelList, long labels, long index, char* label) {
    if (index >= 0 && index < labels) {
        LabelByIndex(labelList, label, labels, index);
    } else {
        label[0] = '\0';
    }
}


std::string reasonOf(const std::string& what, const std::string& name, int error) {
    return what + " " + name + ": " + std::strerror(error);
}

// Where the results go: the name itself, never through a symbolic link of
// that name (the link is replaced by the file). Anything else of that name
// (a directory, a device, a pipe) is not replaced: the failure says so.
// `mode`: the permissions of the file replaced, which the new one keeps, or
// those of a new file.
FileFailure resultsTarget(const std::string& name, mode_t& mode) {
    FileFailure failure;
    failure.opening = true;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            mode = newFileMode();
            return {};
        }
        failure.reason = reasonOf("Cannot open file", name, errno);
        return failure;
    }
    if (S_ISLNK(st.st_mode)) {
        mode = newFileMode();
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        failure.reason = "Cannot open file " + name + ": not a regular file";
        return failure;
    }
    mode = st.st_mode & 07777;
    return {};
}

// The temporary file beside the results file's target. Where the system can
// make a file without a name (O_TMPFILE), it does, and the file gets its
// name only once it is complete, just before it is renamed over the target:
// a process killed while it writes leaves nothing behind. Otherwise the file
// has a name from the start, guarded against a signal that ends the process
// at once. Returns the descriptor, or -1 with the failure.
int makeTemporary(const std::string& name, const std::string& target, std::string& temp,
                  FileFailure& failure) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int unnamed =
            ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (unnamed >= 0) {
            temp.clear();
            return unnamed;
        }
    }
#endif
    temp = dir + ".zelk-results-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        failure.opening = true;
        failure.reason = reasonOf("Cannot create a temporary file beside", name, errno);
        return -1;
    }
    zelk::support::guardTemporaryFile(temp.c_str());
    return fd;
}

// Gives a temporary file without a name (`temp` empty) a name beside the
// target; false with errno set when it cannot.
bool nameTemporary(int fd, const std::string& target, std::string& temp) {
    if (!temp.empty()) return true;
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = dir + ".zelk-results-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(attempt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp = candidate;
            zelk::support::guardTemporaryFile(temp.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void dropTemporary(const std::string& temp) {
    if (!temp.empty()) ::unlink(temp.c_str());
    zelk::support::guardTemporaryFile(nullptr);
}

} // namespace

namespace zelk::reports {

FileFailure checkResultsPlace(const char* testFile) {
    const std::string name = resultsFileName(testFile);
    mode_t mode = 0;
    if (FileFailure f = resultsTarget(name, mode)) return f;
    std::string temp;
    FileFailure f;
    const int fd = makeTemporary(name, name, temp, f);
    if (fd < 0) return f;
    ::close(fd);
    dropTemporary(temp);
    return {};
}

std::string resultsFileName(const char* testFile) {
    // The extension is the file's own: the last period of the name after the
    // last '/', never one of a directory's name.
    const char* slash = std::strrchr(testFile, '/');
    const char* own = slash == nullptr ? testFile : slash + 1;
    const char* dot = std::strrchr(own, '.');
    std::string name = (dot == nullptr || dot == own) ? std::string(testFile)
                                                      : std::string(testFile, dot);
    name += ".RES";
    return name;
}

FileFailure writeResults(const char* program, const char* learningFile, const char* testFile,
                         long fileType, long labels, long inputs, const double* testValues,
                         long testSize, long* errorCount, const double* probabilities,
                         const char* labelList, const char* text, long SEL, double metric,
                         bool echoRows) {
    // The header's metric and the row lines in the C conventions.
    const zelk::support::CLocaleScope cLocale;
    const std::string name = resultsFileName(testFile);
    mode_t mode = 0;
    if (FileFailure f = resultsTarget(name, mode)) return f;
    const std::string& target = name;
    std::string temp;
    FileFailure madeFailure;
    const int fd = makeTemporary(name, target, temp, madeFailure);
    if (fd < 0) return madeFailure;
    zelk::support::raiseTestSignalsAt("write");
    FILE* res = ::fdopen(fd, "w");
    if (res == nullptr) {
        FileFailure f;
        f.opening = true;
        f.reason = reasonOf("Cannot open file", temp, errno);
        ::close(fd);
        dropTemporary(temp);
        return f;
    }
    bool written = true;
    auto put = [&](const std::string& piece) {
        if (written && std::fwrite(piece.data(), 1, piece.size(), res) != piece.size())
            written = false;
    };
    auto header = [&](const char* format, auto... args) {
        const int size = std::snprintf(nullptr, 0, format, args...);
        std::string h(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (size > 0) std::snprintf(h.data(), h.size() + 1, format, args...);
        put(h);
    };

    if (metric != 0.0) {
        header("%s : %s SEL=%li, lrn file=%s, tst file=%s, inputs=%li, FileType=%li, "
               "Metrics=%lg\n",
               program, text, SEL, learningFile, testFile, inputs, fileType, metric);
    } else {
        header("%s : %s SEL=%li, lrn file=%s, tst file=%s, inputs=%li, FileType=%li\n", program,
               text, SEL, learningFile, testFile, inputs, fileType);
    }

    errorCount[0] = 0;
    // A negative number of inputs gives the rows no layout: no row is read.
    // A negative number of classes is no class at all.
    const long rows = inputs < 0 ? 0 : testSize;
    const long classes = labels > 0 ? labels : 0;
    char trueLabel[zelk::support::kLabLen];
    char foundLabel[zelk::support::kLabLen];
    const bool fast = zelk::support::lgByToChars();
    std::string line; // a row's line of the results file
    for (long r = 0; r < rows; ++r) {
        const double* row = testValues + r * (inputs + 1);
        const double* prob = probabilities + r * classes;
        const double expected = row[inputs];

        // The first strict maximum over the classes, starting from class 0
        // with a maximum of 0.
        long found = 0;
        double best = 0.0;
        for (long j = 0; j < classes; ++j) {
            if (prob[j] > best) {
                best = prob[j];
                found = j;
            }
        }
        if (std::fabs(static_cast<double>(found) - expected) > 0.1) ++errorCount[0];

        classString(labelList, labels, zelk::support::classIndex(expected, labels), trueLabel);
        classString(labelList, labels, found, foundLabel);
        // The line as "%lg\t" per input, "%s\t%s\t" for the classes, "%lg\t"
        // per class probability and "%li\n" for the row number write it.
        line.clear();
        for (long k = 0; k < inputs; ++k) {
            appendValue(line, row[k], fast);
            line += '\t';
        }
        line.append(trueLabel).append(1, '\t').append(foundLabel).append(1, '\t');
        for (long j = 0; j < classes; ++j) {
            appendValue(line, prob[j], fast);
            line += '\t';
        }
        char number[24];
        line.append(number, std::to_chars(number, number + sizeof number, r + 1).ptr);
        line += '\n';
        put(line);
        if (echoRows) std::printf("%s%c%s%c%li\n", trueLabel, '\t', foundLabel, '\t', r + 1);
    }
    int error = 0;
    if (!written || std::fflush(res) != 0 || std::ferror(res)) {
        written = false;
        error = errno;
    }
    // Complete: a file without a name gets one now, while it is open.
    if (written && !nameTemporary(fileno(res), target, temp)) {
        written = false;
        error = errno;
    }
    if (std::fclose(res) != 0 && written) {
        written = false;
        error = errno;
    }
    FileFailure f;
    if (!written) {
        f.reason = reasonOf("Cannot write file", name, error != 0 ? error : EIO);
    } else if (::chmod(temp.c_str(), mode) != 0 ||
               std::rename(temp.c_str(), target.c_str()) != 0) {
        f.reason = reasonOf("Cannot write file", name, errno);
    }
    if (f) dropTemporary(temp);
    zelk::support::guardTemporaryFile(nullptr);
    return f;
}

} // namespace zelk::reports

void EvalWri(const char* program, const char* SouborSite, const char* TestFile,
             long FileType, long labels, long Vstupu, const double* TST, long RadkuTST,
             long* CountErr, const double* Probab, const char* labList,
             const char* text, double /*DME: accepted, not used*/, long SEL, double Metrics) {
    const zelk::reports::FileFailure f =
        zelk::reports::writeResults(program, SouborSite, TestFile, FileType, labels, Vstupu, TST,
                                   RadkuTST, CountErr, Probab, labList, text, SEL, Metrics);
    zelk::reports::endOnFailure(f, "Cannot open file of Results.\n");
}
