// Traces of a run outside the process: the progress file "howfar.txt", the
// register "register.txt" (echoed on standard output), the message file
// "message.txt", and the cursor step-back on standard output. Every routine
// opens its file, writes and closes it again; no handle outlives a call.
#include "zelkFu.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char TAB = '\t';

// Opens a file of the current directory or ends the process: a trace that
// cannot be written is a broken setup, not something a long run can go on with.
FILE* openOrExit(const char* name, const char* mode) {
    FILE* f = std::fopen(name, mode);
    if (f == nullptr) {
        std::fprintf(stderr, "Cannot open file %s.\n", name);
        std::exit(1);
    }
    return f;
}

// printf into a string of whatever length the text needs.
std::string formatted(const char* format, ...) {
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

// Replaces the content of "howfar.txt" by one line. The file is overwritten
// from its start and then cut to the new length rather than truncated to
// nothing first: the content after every call is the same, but some file
// systems flush a file that was emptied and rewritten when it is closed, which
// made the progress file cost milliseconds per test row.
void rewriteProgress(const std::string& line) {
    const int fd = ::open("howfar.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot open file howfar.txt.\n");
        std::exit(1);
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break; // write errors are not reported
        done += static_cast<std::size_t>(n);
    }
    // Only a longer file needs cutting, and mostly the file is no longer than
    // the line (the previous line of the run had the same length or fewer
    // characters): asking for its size is far cheaper than a truncation,
    // which some file systems carry out in full even when nothing is cut.
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(done)) {
        if (::ftruncate(fd, static_cast<off_t>(done)) != 0) {
            // Not reported either; the next rewrite tries again.
        }
    }
    ::close(fd);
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

// Ends a register row whose fixed part is already written to the file and to
// standard output: the counters (file field, then its echo), the two line
// ends, and the close.
void finishRegisterRow(FILE* f, const long* CountErr) {
    const long n = writtenCounters(CountErr);
    for (long i = 0; i < n; ++i) {
        std::fprintf(f, "%c%li", TAB, CountErr[i]);
        std::printf("%cerrors=%li", TAB, CountErr[i]);
    }
    std::fprintf(f, "\n");
    std::printf("\n");
    std::fclose(f);
}

} // namespace

void primsg(const char* Text) {
    FILE* f = openOrExit("message.txt", "wt");
    std::fprintf(f, "%s\n", Text);
    std::fclose(f);
}

void howfar(long RadkuTST, long radek) {
    rewriteProgress(formatted("%7.3lf %%, i.e. %c%li of %c%li", percentDone(RadkuTST, radek),
                              TAB, radek + 1, TAB, RadkuTST) +
                    "\n");
}

void howfarWhat(long RadkuTST, long radek, const char* Text) {
    rewriteProgress(formatted("%s:%c%7.3lf %%, i.e. %c%li of %c%li\n", Text, TAB,
                              percentDone(RadkuTST, radek), TAB, radek + 1, TAB, RadkuTST));
}

void regist(const char* program, const char* SouborSite, const char* TestFile,
            long RadkuTST, long labels, const long* CountErr, double Metrics,
            const char* text) {
    FILE* f = openOrExit("register.txt", "at");
    std::fprintf(f, "%s%c%s%c%s%c%s%c%li%c%5.2lf%c%li", program, TAB, text, TAB, SouborSite,
                 TAB, TestFile, TAB, labels, TAB, Metrics, TAB, RadkuTST);
    std::printf("%s%c%s%c%s%c%s%cclasses=%li%cMetric=%5.2lf%ctest samples=%li", program, TAB,
                text, TAB, SouborSite, TAB, TestFile, TAB, labels, TAB, Metrics, TAB,
                RadkuTST);
    finishRegisterRow(f, CountErr);
}

void registLong(const char* program, const char* SouborSite, const char* TestFile,
                long RadkuTST, long labels, const long* CountErr, double Metrics,
                const char* text, double /*DME: accepted, not used*/, long SEL) {
    FILE* f = openOrExit("register.txt", "at");
    // In the file "SEL=" and its value are two fields; on the echo they are one.
    std::fprintf(f, "%s%c%s%cSEL=%c%li%c%s%c%s%c%li%c%5.2lf%c%li", program, TAB, text, TAB,
                 TAB, SEL, TAB, SouborSite, TAB, TestFile, TAB, labels, TAB, Metrics, TAB,
                 RadkuTST);
    std::printf("%s%c%s%cSEL=%li%c%s%c%s%cclasses=%li%cMetric=%5.2lf%ctest samples=%li",
                program, TAB, text, TAB, SEL, TAB, SouborSite, TAB, TestFile, TAB, labels,
                TAB, Metrics, TAB, RadkuTST);
    finishRegisterRow(f, CountErr);
}

void dizpet(long i) {
    for (long k = 0; k < i; ++k) std::putchar('\b');
}
