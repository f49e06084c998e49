// The file-driven classification task as the commands run it: settings in,
// an exit status out. `zelkmain` is the library's entry to the same task.
#ifndef ZELK_CLASSIFIER_FILE_TASK_H
#define ZELK_CLASSIFIER_FILE_TASK_H

#include <string>
#include <vector>

namespace zelk_classifier {

// The file type of comma-separated files (types 0, 1 and 2 are the text
// formats of the readers).
constexpr long kCsvFileType = 3;

struct FileTaskSettings {
    std::string learningFile;
    std::string testFile;
    long fileType = -1;  // -1: not given (csv for a learning file ending in ".csv", else 0)
    long dim = -1;       // the dimension; only file type 2 uses it, -1: not given
    double metric = 2.0;
    long repeat = 0;     // accepted, not used
    std::string swei = "0";
    long sweic = 1;
    std::string txt2;    // accepted, not used
    std::string argv0 = "zelk";
    long rum = 0;
    std::string classColumn; // csv: a column name or 1-based number; empty: the last
};

// The exit statuses of a task, and what each means.
enum ExitStatus : int {
    kExitDone = 0,            // every test row classified, results written
    kExitFileFailure = 1,     // a file could not be opened, read or written
    kExitUsage = 2,           // a parameter error
    kExitBadInput = 3,        // a learning or test file that cannot be used as it is
    kExitInvalidDistance = 4, // the metric gave an invalid distance: no results
    kExitStopped = 5,         // stopped through the stop file: results of the rows done
};

struct ExitStatusText {
    int status;
    const char* meaning;
};

// Every exit status with its meaning, for the help and the documentation.
const std::vector<ExitStatusText>& exitStatusTexts();

// The file type a task reads: the given one, or csv for a learning file whose
// name ends in ".csv", or 0.
long effectiveFileType(const FileTaskSettings& settings);

} // namespace zelk_classifier

#endif // ZELK_CLASSIFIER_FILE_TASK_H
