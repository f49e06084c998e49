// The checked writers behind the report routines: each says whether its file
// was written completely and, if not, why (the reason of the C library). The
// public routines of zelkFu.h end the process on a failure; the file task
// uses these to report the failure itself.
#ifndef ZELK_REPORTS_REPORT_FILES_H
#define ZELK_REPORTS_REPORT_FILES_H

#include <string>

namespace zelk_reports {

// What went wrong with a file: empty when nothing did.
struct FileFailure {
    bool opening = false; // the file could not be created or opened at all
    std::string reason;   // "Cannot write file x: No space left on device"
    explicit operator bool() const { return !reason.empty(); }
};

// The results file name of a test file: the name up to its last period, then
// ".RES" (a name without a period, or whose last period is its first
// character, is kept whole).
std::string resultsFileName(const char* testFile);

// The results file of EvalWri, written to a temporary file in the directory
// of the results file and renamed over it only once complete, so that a
// failure leaves any earlier results file as it was. The arguments are those
// of EvalWri.
FileFailure writeResults(const char* program, const char* SouborSite, const char* TestFile,
                         long FileType, long labels, long Vstupu, const double* TST,
                         long RadkuTST, long* CountErr, const double* Probab,
                         const char* labList, const char* text, long SEL, double Metrics);

// "howfar.txt" with the line of howfarWhat.
FileFailure writeProgress(long RadkuTST, long radek, const char* Text);

// One row of "register.txt" as regist writes it, appended in one write; a
// failed append is cut off again, so the register never holds part of a row.
// The echo goes to standard output only once the row is in the file.
FileFailure appendRegisterRow(const char* program, const char* SouborSite,
                              const char* TestFile, long RadkuTST, long labels,
                              const long* CountErr, double Metrics, const char* text);

} // namespace zelk_reports

#endif // ZELK_REPORTS_REPORT_FILES_H
