// Traces of a run outside the process: the progress file "howfar.txt", the
// register "register.txt" (echoed on standard output), the message file
// "message.txt", and the cursor step-back on standard output. Every routine
// opens its file, writes and closes it again; no handle outlives a call.
#include "zelkFu.h"

#include <cstdio>
#include <cstdlib>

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
    FILE* f = openOrExit("howfar.txt", "wt");
    std::fprintf(f, "%7.3lf %%, i.e. %c%li of %c%li", percentDone(RadkuTST, radek), TAB,
                 radek + 1, TAB, RadkuTST);
    std::fprintf(f, "\n");
    std::fclose(f);
}

void howfarWhat(long RadkuTST, long radek, const char* Text) {
    FILE* f = openOrExit("howfar.txt", "wt");
    std::fprintf(f, "%s:%c%7.3lf %%, i.e. %c%li of %c%li\n", Text, TAB,
                 percentDone(RadkuTST, radek), TAB, radek + 1, TAB, RadkuTST);
    std::fclose(f);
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
