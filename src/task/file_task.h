// The file-driven classification task as the commands run it: settings in,
// an exit status out. `zelkmain` is the library's entry to the same task.
#ifndef ZELK_TASK_FILE_TASK_H
#define ZELK_TASK_FILE_TASK_H

#include "zelk/zelk.hpp"

#include "input/file_check.h"
#include "task/console_rows.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zelk::task {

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
    std::string ignoreColumns; // csv: names or 1-based numbers, separated by commas
    // zelkmain's rules: a metric code that selects no metric is the default
    // metric, and a file that cannot be opened gets the library's fixed text
    // (the command refuses such a code and names the file's role instead).
    bool libraryRules = false;
    WatchSettings watch;     // the stop file, the progress file and the row output

    // What the commands add to a task (the library's zelkmain does none of
    // it): SIGINT, SIGTERM, SIGHUP and SIGUSR1 stop the run as the stop file
    // does; a run stopped before its first row writes no results file and no
    // register row; the results file's place is checked before the first
    // row; the committed rows are kept in a checkpoint beside the results
    // file (reports/checkpoint.h), removed again by a finished run.
    bool commandRun = false;
    double checkpointSeconds = 2.0; // between the checkpoint's writes; 0: no checkpoint
    bool resume = false;            // go on from the checkpoint of a stopped run
};

// The exit statuses of a task, and what each means.
enum ExitStatus : int {
    kExitDone = 0,            // every test row classified, results written
    kExitFileFailure = 1,     // a file could not be opened, read or written
    kExitUsage = 2,           // a parameter error
    kExitBadInput = 3,        // a learning or test file that cannot be used as it is
    kExitInvalidDistance = 4, // the metric gave an invalid distance: no results
    kExitStopped = 5,         // stopped through the stop file or a signal: results of the rows done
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

struct TaskData;

// Where a task's learning rows come from and how they are fitted, for an
// engine whose processes each hold only a part of them (see
// ClassifyEngine::learningSource).
class LearningSource {
public:
    virtual ~LearningSource() = default;
    // Whether the source loads the learning and test sets of the task `s`
    // itself (load): the task then neither reads nor loads the learning file.
    virtual bool loads(const FileTaskSettings& s) const = 0;
    // In place of the task's own load: the test set whole and this
    // process's part of the learning set into `d`, the weights of its rows
    // into `rowWeights` (empty: every weight 1), the test rows' classes that
    // the learning file lacks into `unknown`; every line and hint the task
    // prints while it loads, when `speak`. A fault is a TaskFailure.
    virtual void load(const FileTaskSettings& s, bool speak, TaskData& d,
                      std::vector<double>& rowWeights,
                      std::vector<zelk::input::UnknownClass>& unknown) = 0;
    // The classifier of this process, fitted on the learning rows of `d`
    // (taken over) as loaded, by the task or by load().
    virtual std::unique_ptr<zelk::Classifier> fit(const FileTaskSettings& s, TaskData& d,
                                                  std::vector<double>& rowWeights,
                                                  bool speak) = 0;
};

// The classification step of a file task, as one replaceable call. The task
// loads the files, fits the classifier and hands the test rows to an engine;
// the engine classifies them into `out` (rows x classes) and calls the hooks
// of `control` in row order for every row it commits (the row numbers, the
// stop file, the failure message and the progress file of the task are
// there). An engine may compute the rows elsewhere (other processes) as long
// as it commits them in order through the same hooks (zelk::commit_row).
class ClassifyEngine {
public:
    virtual ~ClassifyEngine() = default;
    // Whether this process writes the standard output, the results file, the
    // register and the progress file of the task. A process that does not
    // still loads the files and computes, and returns the same status.
    virtual bool writesOutput() const { return true; }
    // Called once before classify with the first row left to classify (the
    // rows before it were classified by an earlier run); returns the row the
    // engine starts from. An engine over several processes gives every
    // process the value of the one that writes the output (the others pass
    // 0); `classify` then gets the rows from there on.
    virtual std::size_t startAt(std::size_t first) { return first; }
    // The source of the learning set (nullptr: the task loads the files and
    // fits the whole set in this process).
    virtual LearningSource* learningSource() { return nullptr; }
    virtual void classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                          const zelk::RowControl& control) = 0;
};

// Classifies in this process with the classifier's own threads.
class LocalEngine final : public ClassifyEngine {
public:
    void classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                  const zelk::RowControl& control) override;
};

// What a task did.
struct FileTaskResult {
    int status = kExitDone;
    long testRows = 0;           // rows of the test file
    long classified = 0;         // rows classified (fewer after a stop)
    long errors = 0;             // misclassified rows among them
    bool testHasClasses = false; // the test rows carry their class
    std::string resultsFile;     // the results file written, or empty
    std::vector<std::string> classes; // the classes of the probability columns, in order
};

// Runs a task: checks the files, loads them, classifies through `engine`,
// writes the results file and the register row. Every failure is a message
// on standard error and a non-zero status; nothing ends the process.
FileTaskResult runFileTask(const FileTaskSettings& settings, ClassifyEngine& engine);

} // namespace zelk::task

#endif // ZELK_TASK_FILE_TASK_H
