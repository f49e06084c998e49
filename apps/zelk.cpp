// zelk: runs one file-driven classification task.
//
//   zelk LearningFile TestFile [ParName=Parvalue ...]
//
// The named parameters come from one table (command_line.h), which also
// gives the help. Every argument is checked before any file is touched; a bad
// one gets a one-line message on standard error and exit status 2.
#include "command_line.h"
#include "zelk.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    zelk_cli::Parsed parsed;
    try {
        parsed = zelk_cli::parseCommandLine(argc, argv);
    } catch (const zelk_cli::UsageError& e) {
        std::fprintf(stderr, "zelk: %s (usage: %s)\n", e.what(), zelk_cli::usageLine().c_str());
        return zelk_classifier::kExitUsage;
    }
    if (parsed.request == zelk_cli::Request::Help) {
        std::fputs("\nZELK help.\n", stdout);
        printversion();
        std::fputs(zelk_cli::helpText().c_str(), stdout);
        return 0;
    }
    if (parsed.request == zelk_cli::Request::Version) {
        printversion();
        return 0;
    }
    for (const std::string& note : parsed.notes) std::fprintf(stderr, "zelk: %s\n", note.c_str());
    const zelk_cli::Options& o = parsed.options;
    // The classifier takes its thread count from the environment.
    if (o.threads > 0) ::setenv("ZELK_THREADS", std::to_string(o.threads).c_str(), 1);

    const zelk_classifier::FileTaskSettings& t = o.task;
    if (zelk_classifier::effectiveFileType(t) == zelk_classifier::kCsvFileType) {
        std::fputs("zelk: comma-separated files are not read yet\n", stderr);
        return zelk_classifier::kExitUsage;
    }
    zelkmain(t.learningFile.c_str(), t.testFile.c_str(), zelk_classifier::effectiveFileType(t),
             t.dim, t.metric, t.repeat, t.swei.c_str(), t.sweic, t.txt2.c_str(), t.argv0.c_str(),
             t.rum);
    return 0;
}
