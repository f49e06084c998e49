// The whole of the `zelk` command with a given classification step (see
// run_command.h).
#include "run_command.h"

#include "command_line.h"
#include "zelk.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelk_cli {

int runCommand(int argc, const char* const* argv, zelk_classifier::ClassifyEngine& engine) {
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
    // A write beyond the file-size limit fails with a message like any other
    // failed write, instead of ending the process by a signal.
    std::signal(SIGXFSZ, SIG_IGN);

    const zelk_classifier::FileTaskResult r = zelk_classifier::runFileTask(o.task, engine);
    if (!r.resultsFile.empty()) {
        if (r.testHasClasses) {
            const double percent = r.classified > 0 ? 100.0 * static_cast<double>(r.errors) /
                                                          static_cast<double>(r.classified)
                                                    : 0.0;
            std::printf("%li of %li test rows misclassified (%.1f %%); results in %s\n", r.errors,
                        r.classified, percent, r.resultsFile.c_str());
        } else {
            std::printf("%li test rows classified (the test file has no classes); results in %s\n",
                        r.classified, r.resultsFile.c_str());
        }
    }
    if (std::fflush(stdout) != 0 && r.status == 0) return zelk_classifier::kExitFileFailure;
    return r.status;
}

} // namespace zelk_cli
