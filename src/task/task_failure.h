// How a file task fails: an exit status, a message and a hint, thrown as a
// TaskFailure and written by the task on standard error; the texts of a file
// that cannot be opened or written.
#ifndef ZELK_TASK_TASK_FAILURE_H
#define ZELK_TASK_TASK_FAILURE_H

#include "task/file_task.h"

#include "input/file_check.h"
#include "reports/report_files.h"

#include <string>

namespace zelk::task {

// A task that cannot go on: its exit status, the message and a hint.
struct TaskFailure {
    TaskFailure(int s, std::string m, std::string h = {})
        : status(s), message(std::move(m)), hint(std::move(h)) {}
    int status;
    std::string message;
    std::string hint;
};

// "zelk: hint: " and the text on standard error.
void hint(const std::string& text);

// The message for a file that cannot be opened: the library's fixed text for
// zelkmain, the file's role for the command ("the learning file x").
std::string cannotOpen(const FileTaskSettings& s, const std::string& fixed,
                       const std::string& role, const std::string& name);

// An output file's failure. An open failure is the library's fixed text for
// zelkmain, the file's role for the command, with the reason after it.
std::string outputFailure(const FileTaskSettings& s, const zelk::reports::FileFailure& f,
                          const char* fixed, const std::string& role, const std::string& name);

// Throws a problem the input checks found.
void check(const zelk::input::FileProblem& p);

} // namespace zelk::task

#endif // ZELK_TASK_TASK_FAILURE_H
