// The checks of a file task before it reads a row (see input_checks.h).
#include "task/input_checks.h"

#include "task/task_failure.h"

#include "input/file_check.h"
#include "reports/report_files.h"

#include <sys/stat.h>

namespace zelk::task {

namespace {

// The input (role, name) that is the file `output` names, whatever the names
// look like, or nullptr.
const std::pair<std::string, std::string>* inputThatIs(const std::string& output,
                                                       const Inputs& inputs) {
    // Names are compared by what they refer to on disk, so "a.txt", "./a.txt", a symbolic link and
    // a hard link to one file all match. An output that does not exist yet cannot be an input, so
    // a failed stat means no match.
    struct stat out;
    if (::stat(output.c_str(), &out) != 0) return nullptr;
    for (const auto& input : inputs) {
        struct stat in;
        // Both numbers are needed, because an inode number is unique only within its device. An
        // input that cannot be examined is passed over here.
        if (::stat(input.second.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return &input;
    }
    return nullptr;
}

} // namespace

// The failure text is built before the read and handed to the reader. When the returned problem
// tests true, its status, message and hint go on unchanged in the TaskFailure.
void readInput(const FileTaskSettings& s, const std::string& role,
               const std::string& name, std::string& text) {
    const zelk::input::FileProblem p = zelk::input::readWholeFile(
        name, cannotOpen(s, "Procedure CountFile: Cannot open file to read " + name + ".", role, name),
        text);
    if (p) throw TaskFailure(p.status, p.message, p.hint);
}

// With results named after the test file, a test file "iris.RES" would be its own results file,
// which is the case the hint addresses.
void refuseOverwrite(const std::string& results, const Inputs& inputs, const char* what) {
    if (const auto* in = inputThatIs(results, inputs))
        throw TaskFailure(kExitFileFailure,
                          std::string("the ") + what + " " + results + " is the " + in->first +
                              " " + in->second + "; nothing was written",
                          "rename the test file: the results go to its name with the "
                          "extension .RES");
}

// The fixed names are relative, so the current directory decides which files they are. A fixed
// file that does not exist yet matches no input and passes.
void refuseFixedOutputs(const Inputs& inputs) {
    for (const char* fixed : {"howfar.txt", "register.txt"})
        if (const auto* in = inputThatIs(fixed, inputs))
            throw TaskFailure(kExitFileFailure,
                              "the " + in->first + " " + in->second + " is " + fixed +
                                  ", which the run writes; nothing was written",
                              "rename the file: the run rewrites howfar.txt and appends to "
                              "register.txt in the current directory");
    struct stat reg;
    // lstat looks at the link itself; stat would follow it and S_ISLNK could never hold. A missing
    // register passes.
    if (::lstat("register.txt", &reg) == 0 && S_ISLNK(reg.st_mode))
        throw TaskFailure(kExitFileFailure,
                          "register.txt is a symbolic link; the run appends its row to the file "
                          "itself, never through a link; nothing was written",
                          "remove the link, or run in another directory");
}

// The name is shown through printable, since the raw characters would break the message's own line
// as well. Spaces are accepted.
void refuseBreakingName(const std::string& role, const std::string& name) {
    if (name.find_first_of("\t\n\r") != std::string::npos)
        throw TaskFailure(kExitUsage, "the " + role + " '" + zelk::input::printable(name) +
                                          "' holds a TAB, a line end or a carriage return, "
                                          "which would break the lines of the results file and "
                                          "the register; nothing was read or written");
}

// The place is checked from the test file's name, while resultsFile serves only the message.
void refuseUnwritableOutputs(const FileTaskSettings& s, const std::string& resultsFile) {
    // The results file's place, before any row is computed.
    if (const zelk::reports::FileFailure f =
            zelk::reports::checkResultsPlace(s.testFile.c_str()))
        throw TaskFailure(kExitFileFailure,
                          outputFailure(s, f, "Cannot open file of Results.",
                                        "results file", resultsFile) +
                              "; nothing was classified");
    // A register that is a directory can never take the run's row.
    struct stat reg;
    // stat follows links here, so a link to a directory counts as a directory too.
    if (::stat("register.txt", &reg) == 0 && S_ISDIR(reg.st_mode))
        throw TaskFailure(kExitFileFailure,
                          cannotOpen(s, "Cannot open file register.txt.", "register",
                                     "register.txt") +
                              " (Is a directory); nothing was classified");
}

} // namespace zelk::task
