// The checkpoint of a run: the rows committed so far, kept in a file beside
// the results file while the run goes, so that a stopped, killed or lost run
// can be continued (Resume=1) without computing those rows again.
//
// The file "<results file>.ckpt" is text:
//
//   zelk checkpoint 1
//   <key> TAB <value>          what the run is tied to: its files and the
//   ...                        parameters that change its output
//   rows
//   <row> TAB <outcome> TAB <p_1> TAB ... TAB <p_classes>
//   ...
//
// one line per committed row in row order from row 0, the probabilities as
// the 16 hexadecimal digits of their bits (so they come back exactly), the
// outcome 0 for a scored row and 1 for a coinciding one. Rows are appended
// only whole and in order; a reader takes the complete rows from row 0 on
// and ignores a torn last line (a run killed in the middle of a write).
#ifndef ZELK_REPORTS_CHECKPOINT_H
#define ZELK_REPORTS_CHECKPOINT_H

#include "reports/report_files.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::reports {

// "t.RES" gives "t.RES.ckpt".
std::string checkpointFileName(const std::string& resultsFile);

// One thing a checkpoint is tied to ("Metric", "2").
struct CheckpointItem {
    std::string key;
    std::string value;
};

// A file's content as a checkpoint names it: a hash of its size and of its
// first and last 64 KiB, as 16 hexadecimal digits.
std::string blocksHash(const std::string& text);

// The same of the file `name`, reading only those blocks (empty when it
// cannot be read).
std::string fileBlocksHash(const std::string& name);

// A checkpoint file as read: the identity, and the text of its rows.
struct CheckpointText {
    std::vector<CheckpointItem> identity;
    std::string text;        // the whole file
    std::size_t rowsAt = 0;  // where the first row begins
    bool wellFormed = false; // the heading and the identity could be read
};

// Reads the checkpoint `name`. `exists` is false when there is none (that is
// no failure); a file that cannot be read is.
FileFailure readCheckpoint(const std::string& name, bool& exists, CheckpointText& checkpoint);

// The complete rows of a checkpoint from row 0 on, at most `maxRows` of
// `classes` probabilities each: row r's probabilities go to
// probabilities[r * classes ...], its outcome to outcomes[r]. Returns the
// number of rows; `endsAt` is the length of the text they fill (what a run
// that goes on keeps of the file).
long checkpointRows(const CheckpointText& checkpoint, long classes, long maxRows,
                    double* probabilities, std::vector<int>& outcomes, std::size_t& endsAt);

// The differences between a checkpoint's identity and a run's, one text
// each ("Metric is 3 in this run, 2 in the checkpoint"); empty when none.
std::vector<std::string> identityDifferences(const std::vector<CheckpointItem>& checkpoint,
                                             const std::vector<CheckpointItem>& run);

// Writes the committed rows of a run to its checkpoint. The committing
// thread only adds each row to memory; a thread of the writer's own writes
// what has gathered, and has it put on the disk, every `seconds` and at a
// flush. The file is made (or, for a run that goes on, cut to what it keeps)
// at the first write, so a run that commits no row leaves any earlier
// checkpoint as it was.
class CheckpointWriter {
public:
    // fresh: the file is made anew with `identity`; otherwise the first
    // `keepBytes` bytes of the existing file are kept and rows follow them.
    CheckpointWriter(std::string name, std::vector<CheckpointItem> identity, bool fresh,
                     std::size_t keepBytes, double seconds);
    ~CheckpointWriter();
    CheckpointWriter(const CheckpointWriter&) = delete;
    CheckpointWriter& operator=(const CheckpointWriter&) = delete;

    // Adds row `row` (the next in order).
    void add(long row, int outcome, const double* probabilities, long classes);
    // Writes every row added and waits until the file is on the disk.
    // Returns the first failure of the writer, if there was one.
    FileFailure flush();
    // Whether a write has failed (the writer then writes no more).
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Removes the file (a finished run needs it no more); rows not yet
    // written are dropped, and nothing is written after.
    FileFailure remove();
    const std::string& name() const { return name_; }

private:
    void run();
    FileFailure writePending(std::string& chunk);

    std::string name_;
    std::vector<CheckpointItem> identity_;
    bool fresh_;
    std::size_t keepBytes_;
    double seconds_;
    int fd_ = -1;
    std::string line_; // the row being formatted

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;  // rows added and not yet written
    bool ending_ = false;
    long requested_ = 0;   // flushes asked for
    long done_ = 0;        // flushes done by the thread
    std::condition_variable flushed_;
    std::thread thread_;
    std::atomic<bool> failed_{false};
    FileFailure failure_;
};

} // namespace zelk::reports

#endif // ZELK_REPORTS_CHECKPOINT_H
