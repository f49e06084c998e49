// The records of a type 1 data file read ahead on a second thread.
//
// A pass over a type 1 file reads records one after the other. The reader
// of a record is a function of the file's characters from where it starts,
// not of what was read before: it writes places 0 .. i of the row and the
// label, returns 0 or -1, and leaves the stream at some position with some
// end-of-file state. So while the pass reads the first half of a large
// file, a second thread opens the file itself and reads the records of the
// second half with the very same reader, from the first line start after
// the middle on, keeping what each record did.
//
// The pass itself runs as it always does. Before each of its records it
// asks follows(). Once its stream stands where a kept record starts (or in
// the white space before the first one, which that record's first scan
// skips anyway), the two readers are in step, and from there on the pass
// takes the kept records in turn instead of reading: take() applies to the
// row and label exactly what the reader did, and atEnd() answers as feof
// would have. While the pass's records do not meet the kept ones (the
// second thread is late, or a record runs across the middle line start and
// on) the pass reads on itself. Should the pass catch up with the second
// thread and that one stall, the pass sets its stream to where the last
// record it took ended and reads on from there.
//
// The second thread never prints, never ends the process and lets no
// exception out; it is joined before the object is gone.
#ifndef ZELK_INPUT_READ_AHEAD_H
#define ZELK_INPUT_READ_AHEAD_H

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <memory>

#include <pthread.h>
#include <sched.h>

namespace zelk_classifier {
class ZeroedBlock;
}

namespace zelkinput {

class CountedAhead {
public:
    // Starts the second reader for the pass over the file `name`, just
    // opened as `f` (nothing read yet, its buffer set) whose records are
    // read with `dim` numbers, when it pays: the classifier may use two
    // threads or more, the file is a regular file of at least the threshold
    // size, dim >= 0. Otherwise, or when anything of it cannot be had,
    // null: the pass reads the file alone.
    static std::unique_ptr<CountedAhead> start(const char* name, FILE* f, long dim);

    CountedAhead(FILE* g, long dim, long long earliest, long long first);
    ~CountedAhead();
    CountedAhead(const CountedAhead&) = delete;
    CountedAhead& operator=(const CountedAhead&) = delete;

    // Asked before each record of the pass, with the pass's stream: true
    // when the record is to be taken with take() instead of being read.
    bool follows(FILE* f) {
        if (state_ == State::Taking && index_ < seen_) return true;
        return state_ != State::Off && followsSlow(f);
    }
    // The next kept record applied to the row and the label; gives what
    // the reader returned (0 or -1).
    long take(double* row, char* label);
    // While records are taken: feof of the stream after the last of them.
    bool taking() const { return state_ == State::Taking; }
    bool atEnd() const { return eof_; }

private:
    struct Head; // what one kept record did
    enum class State {
        Ahead,  // the pass has not met the kept records
        Taking, // the pass takes the kept records
        Off     // the pass reads its stream
    };
    // The blocks grow: 2 MB, 4 MB, 8 MB, ... up to what may be kept.
    static constexpr std::size_t kMostBlocks = 16;

    // The second thread.
    bool launch();
    static void* run(void* self) noexcept;
    void readRecords(long& kept);
    static std::size_t recordBytes(long written);
    // The pass's side.
    bool followsSlow(FILE* f);
    Head& head();
    void next();
    void resume(FILE* f);
    void stop();

    // The pass's side, looked at for every record of the pass.
    State state_ = State::Ahead;
    long dim_;
    long long earliest_; // the white space before the first record starts here
    long long first_;    // where the first kept record starts
    // The record the pass looks at or takes next: its number, and where it
    // lies (null before the first); how many records the pass has seen
    // published.
    long index_ = 0;
    long seen_ = 0;
    std::size_t block_ = 0;
    char* at_ = nullptr;
    // What the last taken record left.
    long long lastEnd_ = 0;
    bool eof_ = false;
    long long taken_ = 0;
    // The records the pass read itself, and since when: how long it waits
    // for the second thread.
    std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
    long reads_ = 0;
    std::chrono::nanoseconds patience_{0};
    pthread_t worker_{};
    bool running_ = false; // worker_ is to be joined

    // What both threads touch lies on cache lines of its own: a line
    // written for every record by one processor and read for every record
    // by the other would slow both.
    alignas(64) std::atomic<bool> stop_{false};
    alignas(64) std::atomic<long> published_{0}; // records the pass may look at
    std::atomic<bool> done_{false};              // no more will come
    // The second thread's; blocks_[i] is set before a record in it is published.
    alignas(64) FILE* g_; // its own stream of the file
    std::unique_ptr<zelk_classifier::ZeroedBlock> blocks_[kMostBlocks];
    int rounding_;    // the pass's rounding mode, locale and processors,
    locale_t locale_; // taken over by the second thread
    cpu_set_t cpus_;
    long pause_;      // for tests (see ReadAheadTiming)
    bool passWaits_;
};

// For tests: the smallest file read ahead (256 KB unless set); gives the
// previous value.
long long setReadAheadMinBytes(long long bytes);
// For tests: how the two threads are made to meet. The second thread waits
// `pause` microseconds before each of its records; the pass, once it comes
// to the middle, waits for the second thread's first records (or its end)
// when `passWaits`.
// Gives the previous timing.
struct ReadAheadTiming {
    long pause = 0;
    bool passWaits = false;
};
ReadAheadTiming setReadAheadTiming(ReadAheadTiming timing);
// For tests: the records taken from second readers in this process so far.
long long readAheadRecordsTaken();

} // namespace zelkinput

#endif // ZELK_INPUT_READ_AHEAD_H
