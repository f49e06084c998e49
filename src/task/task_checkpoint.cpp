// The checkpoint of a command's file task (see task_checkpoint.h).
#include "task/task_checkpoint.h"

#include "task/task_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::task {

namespace {

// What a checkpoint of the task is tied to: every input file (its name,
// size, modification time and the hash of its first and last blocks, taken
// from the text read) and every parameter that changes the output.
std::vector<zelk::reports::CheckpointItem>
taskIdentity(const FileTaskSettings& s, long fileType,
             const std::vector<std::pair<std::string, std::string>>& inputs,
             const std::vector<const std::string*>& texts) {
    // The items are compared with those of an earlier checkpoint on Resume=1, so a parameter that
    // changes the output must be added here, or rows of a different task would be taken over.
    // `texts` runs parallel to `inputs`.
    std::vector<zelk::reports::CheckpointItem> items;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& [role, name] = inputs[i];
        struct stat st {};
        ::stat(name.c_str(), &st);
        char time[64];
        // Nanoseconds are padded to nine digits, so 5 ns after second 12 reads 12.000000005 and
        // not 12.5.
        std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long>(st.st_mtim.tv_nsec));
        items.push_back({role, name});
        items.push_back({role + " size", std::to_string(static_cast<long long>(st.st_size))});
        items.push_back({role + " modification time", time});
        // A file that was not read whole (a sharded run's learning file):
        // its blocks read alone.
        items.push_back({role + " first and last blocks",
                         texts[i] != nullptr ? zelk::reports::blocksHash(*texts[i])
                                             : zelk::reports::fileBlocksHash(name)});
    }
    char metric[40];
    // 17 significant digits tell any two different doubles apart.
    std::snprintf(metric, sizeof metric, "%.17g", s.metric);
    items.push_back({"FileType", fileType == kCsvFileType ? "csv" : std::to_string(fileType)});
    items.push_back({"DIM", std::to_string(s.dim)});
    items.push_back({"Metric", metric});
    items.push_back({"SWEI", s.swei});
    items.push_back({"sweic", std::to_string(s.sweic)});
    items.push_back({"RUM", std::to_string(s.rum)});
    items.push_back({"ClassColumn", s.classColumn});
    items.push_back({"argv0", s.argv0});
    return items;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
    return out;
}

} // namespace

// Must run before takeKeptRows and before the RunCheckpoint is made, since both go by the goOn set
// here. It becomes true in one case only: Resume=1 with a checkpoint that exists, is well formed
// and has the same identity.
void openCheckpoint(const FileTaskSettings& s, long fileType, const Inputs& inputs,
                    const std::vector<const std::string*>& texts, CheckpointPlan& plan) {
    plan.identity = taskIdentity(s, fileType, inputs, texts);
    bool exists = false;
    if (s.resume) {
        const zelk::reports::FileFailure f =
            zelk::reports::readCheckpoint(plan.file, exists, plan.earlier);
        if (f) throw TaskFailure(kExitFileFailure, f.reason);
    } else {
        struct stat st;
        // Without Resume=1 only the file's existence matters, for the hint below; its contents are
        // not read.
        exists = ::stat(plan.file.c_str(), &st) == 0;
    }
    // A missing checkpoint is no failure: goOn stays false and the run proceeds like a fresh one.
    if (s.resume && !exists) {
        std::fprintf(stderr,
                     "zelk: Resume=1: there is no checkpoint %s; the run starts from its "
                     "first row\n",
                     plan.file.c_str());
    } else if (s.resume && !plan.earlier.wellFormed) {
        throw TaskFailure(kExitUsage,
                          "Resume=1: " + plan.file +
                              " is no checkpoint that can be read; nothing was classified",
                          "run without Resume=1 to start from the first row (the file "
                          "is then replaced)");
    } else if (s.resume) {
        const std::vector<std::string> differences =
            zelk::reports::identityDifferences(plan.earlier.identity, plan.identity);
        // Every difference is named in the message, so the user sees at once which input or
        // parameter has changed.
        if (!differences.empty())
            throw TaskFailure(kExitUsage,
                              "Resume=1 refused: the checkpoint " + plan.file +
                                  " is of another task: " + joined(differences, "; ") +
                                  "; nothing was classified",
                              "run without Resume=1 to start from the first row (the "
                              "checkpoint is then replaced)");
        plan.goOn = true;
    } else if (exists) {
        hint("the checkpoint " + plan.file +
             " of an earlier run is replaced once this run has rows to keep; Resume=1 "
             "continues a stopped run");
    }
}

// Without goOn, `probabilities`, `coinciding` and `keptBytes` are left untouched, so the caller
// must have set them beforehand.
long takeKeptRows(CheckpointPlan& plan, long labels, long testSize, double* probabilities,
                  long& coinciding, std::size_t& keptBytes) {
    if (!plan.goOn) return 0;
    std::vector<int> outcomes;
    const long kept =
        zelk::reports::checkpointRows(plan.earlier, labels, testSize, probabilities, outcomes,
                                      keptBytes);
    // Outcome 1 is what RunCheckpoint::add writes for a coinciding row.
    for (const int o : outcomes) coinciding += o == 1 ? 1 : 0;
    std::fprintf(stderr, "zelk: Resume=1: %li of %li test rows are taken from the "
                 "checkpoint %s\n", kept, testSize, plan.file.c_str());
    // Swapping with an empty string releases the memory of the checkpoint's text, which clear()
    // need not do. The rows can therefore be taken only once.
    std::string().swap(plan.earlier.text);
    return kept;
}

// Without a writer, add, flush and remove do nothing, so callers need not ask first. After a
// resume the writer is told to go on behind keptBytes rather than start anew.
RunCheckpoint::RunCheckpoint(const CheckpointPlan& plan, double seconds, std::size_t keptBytes) {
    if (plan.checkpointing && seconds > 0.0)
        writer_ = std::make_unique<zelk::reports::CheckpointWriter>(
            plan.file, plan.identity, !plan.goOn, keptBytes, seconds);
}

// Takes the result of every writer call; an empty failure is ignored, and after the first real one
// the rest are silent.
void RunCheckpoint::warn(const zelk::reports::FileFailure& f) {
    if (warned_ || !f) return;
    warned_ = true;
    // Standard output is flushed first so that its buffered lines come before the warning when
    // both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "zelk: %s; the run goes on without its checkpoint\n", f.reason.c_str());
}

void RunCheckpoint::add(long row, bool coincides, const double* probabilities, long labels) {
    if (!writer_) return;
    writer_->add(row, coincides ? 1 : 0, probabilities, labels);
    // add reports no failure itself, so flush is called to get the reason. The test of warned_
    // keeps this from being repeated for each later row.
    if (writer_->failed() && !warned_) warn(writer_->flush());
}

void RunCheckpoint::flush() {
    if (writer_) warn(writer_->flush());
}

void RunCheckpoint::remove() {
    if (writer_) warn(writer_->remove());
}

// With checkpointing on but no writer, as when seconds is 0, an earlier run's file may still be
// there and is unlinked directly; its absence (ENOENT) is not an error.
void RunCheckpoint::finished(const CheckpointPlan& plan) {
    if (!plan.checkpointing) return;
    if (writer_) {
        warn(writer_->remove());
    } else if (::unlink(plan.file.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "zelk: Cannot remove file %s: %s\n", plan.file.c_str(),
                     std::strerror(errno));
    }
}

} // namespace zelk::task
