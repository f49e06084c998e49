// The checked writers behind the report routines: each says whether its file
// was written completely and, if not, why (the reason of the C library). The
// public routines of zelkFu.h end the process on a failure; the file task
// uses these to report the failure itself.
#ifndef ZELK_REPORTS_REPORT_FILES_H
#define ZELK_REPORTS_REPORT_FILES_H

#include <string>

namespace zelk::reports {

// What went wrong with a file: empty when nothing did.
struct FileFailure {
    bool opening = false; // the file could not be created or opened at all
    std::string reason;   // "Cannot write file x: No space left on device"
    explicit operator bool() const { return !reason.empty(); }
};

// How the public routines end the process on a failure: nothing when there
// is none; else standard output is flushed, an open failure writes its
// routine's fixed `openMessage`, a write failure the file and the reason
// ("Cannot write file x: No space left on device."), and the status is 1.
void endOnFailure(const FileFailure& f, const char* openMessage);

// The results file name of a test file: the name up to the last period of
// the file's own name (after the last '/'), then ".RES"; a name whose own
// part has no period, or whose last period is that part's first character,
// is kept whole. "run.2/test" gives "run.2/test.RES", never "run.RES" in
// the directory above.
std::string resultsFileName(const char* testFile);

// Whether the results file of `testFile` can be written: its name is a
// regular file or none, and a temporary file can be made beside it (made
// and removed again). The failure is the one writeResults would end with.
FileFailure checkResultsPlace(const char* testFile);

// The results file of EvalWri, written to a temporary file in the directory
// of the results file and renamed over it only once complete, so that a
// failure leaves any earlier results file as it was. The arguments are those
// of EvalWri; `echoRows` false leaves out the line per row that EvalWri
// prints on standard output.
FileFailure writeResults(const char* program, const char* learningFile, const char* testFile,
                         long fileType, long labels, long inputs, const double* testValues,
                         long testSize, long* errorCount, const double* probabilities,
                         const char* labelList, const char* text, long SEL, double metric,
                         bool echoRows = true);

// "howfar.txt" with the line of howfarWhat.
FileFailure writeProgress(long testSize, long row, const char* caption);

// The same line, replacing "howfar.txt" whole when `whole` is true: written
// to a temporary file beside it and renamed over it, so that a reader (or
// another run in the same directory) sees the earlier line or the new one,
// never a part of either. Where no file can be created beside it, the file
// is rewritten in place as writeProgress does. A "howfar.txt" that is not a
// regular file (a link to a device, a pipe) is never to be replaced: see
// progressIsReplaceable.
FileFailure writeProgress(long testSize, long row, const char* caption, bool whole);

// Whether "howfar.txt" may be replaced by a rename: it is absent or a
// regular file (not a symbolic link, a pipe or a device).
bool progressIsReplaceable();

// One row of "register.txt" as regist writes it, appended in one write; a
// failed append is cut off again, so the register never holds part of a row.
// The echo goes to standard output only once the row is in the file.
FileFailure appendRegisterRow(const char* program, const char* learningFile,
                              const char* testFile, long testSize, long labels,
                              const long* errorCount, double metric, const char* text);

} // namespace zelk::reports

#endif // ZELK_REPORTS_REPORT_FILES_H
