// The failures of a file task (see task_failure.h).
#include "task/task_failure.h"

#include <cstdio>

namespace zelk::task {

// Builds and writes the texts of a task's failures and turns a problem found by the input checks
// into a TaskFailure.
void hint(const std::string& text) { std::fprintf(stderr, "zelk: hint: %s\n", text.c_str()); }

std::string cannotOpen(const FileTaskSettings& s, const std::string& fixed,
                       const std::string& role, const std::string& name) {
    return s.libraryRules ? fixed : "cannot open the " + role + " " + name;
}

std::string outputFailure(const FileTaskSettings& s,
                          const zelk::reports::FileFailure& f, const char* fixed,
                          const std::string& role, const std::string& name) {
    if (!f.opening) return f.reason;
    // The last ": " is sought because a file name may contain one too: "Cannot open a: b:
    // Permission denied" gives "Permission denied".
    const auto colon = f.reason.rfind(": ");
    const std::string reason = colon == std::string::npos ? f.reason : f.reason.substr(colon + 2);
    return cannotOpen(s, fixed, role, name) + " (" + reason + ")";
}

void check(const zelk::input::FileProblem& p) {
    if (p) throw TaskFailure(p.status, p.message, p.hint);
}

} // namespace zelk::task
