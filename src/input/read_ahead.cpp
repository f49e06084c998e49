// The records of a type 1 data file read ahead on a second thread (see
// read_ahead.h).
#include "input/read_ahead.h"

#include "support/threads.h"
#include "support/zeroed_array.h"
#include "input/text_scan.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace zelkinput {

namespace {

// Below this size a pass takes about a millisecond or less, and starting
// the second thread (some 0.1 to 0.3 ms on a virtual machine) would eat
// what it saves.
constexpr long long kDefaultMinBytes = 256 * 1024;
std::atomic<long long> minBytes{kDefaultMinBytes};
std::atomic<long> pauseMicroseconds{0};
std::atomic<bool> passWaits{false};
std::atomic<long long> recordsTaken{0};

// The second reader's stream buffer, as large as the pass's own.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 16;
// The records are kept in blocks of whole huge pages, the stream's buffer
// in front of the records in the first one.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// At most this much is kept: the pass reads the records after it itself.
constexpr std::size_t kMostKept = std::size_t{1} << 30;
// Records are handed to the pass this many at a time, so that the cache
// line of the count goes from one processor to the other seldom.
constexpr long kBatch = 32;
// The pass that has taken every record handed over waits for more as long
// as it would take to read a batch itself, at least this long; when none
// come by then (the second thread stalls, or reads slower than the pass
// would), it reads on itself.
constexpr std::chrono::nanoseconds kLeastPatience{2000};
// The line start after the middle and the white space around it are looked
// for this far; a file without one there is read by the pass alone.
constexpr long long kSearchBytes = 1 << 20;

// Reads n bytes at `at` of the file; false when fewer could be read.
bool readAt(int fd, long long at, char* to, std::size_t n) {
    while (n > 0) {
        const ssize_t got = pread(fd, to, n, static_cast<off_t>(at));
        if (got <= 0) return false;
        to += got;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Where the second reader starts: `first`, at the first line start after
// the middle of the file or, when white space follows, at the first other
// character after it; `earliest`, where the white space in front of
// `first` begins (the line end at least). A record read from anywhere in
// [earliest, first] skips that white space and reads what a record from
// `first` reads. False when there is no such place, or nothing after it.
bool splitPlace(int fd, long long size, long long& earliest, long long& first) {
    char buffer[4096];
    const long long middle = size / 2;
    const long long searchEnd = std::min(size, middle + kSearchBytes);
    long long lineStart = -1;
    for (long long at = middle; at < searchEnd && lineStart < 0;) {
        const auto n = static_cast<std::size_t>(std::min<long long>(sizeof buffer, searchEnd - at));
        if (!readAt(fd, at, buffer, n)) return false;
        const void* newline = std::memchr(buffer, '\n', n);
        if (newline != nullptr) lineStart = at + (static_cast<const char*>(newline) - buffer) + 1;
        at += static_cast<long long>(n);
    }
    if (lineStart < 0) return false;

    first = lineStart;
    for (bool space = true; space && first < std::min(size, lineStart + kSearchBytes);) {
        const auto n = static_cast<std::size_t>(std::min<long long>(sizeof buffer, size - first));
        if (!readAt(fd, first, buffer, n)) return false;
        std::size_t k = 0;
        while (k < n && isSpaceC(static_cast<unsigned char>(buffer[k]))) ++k;
        first += static_cast<long long>(k);
        space = (k == n);
    }
    if (first >= size) return false; // only white space after the middle

    earliest = lineStart - 1; // the newline
    for (bool space = true; space && earliest > 0 && earliest > lineStart - kSearchBytes;) {
        const auto n = static_cast<std::size_t>(std::min<long long>(sizeof buffer, earliest));
        if (!readAt(fd, earliest - static_cast<long long>(n), buffer, n)) return false;
        std::size_t k = n;
        while (k > 0 && isSpaceC(static_cast<unsigned char>(buffer[k - 1]))) --k;
        earliest -= static_cast<long long>(n - k);
        space = (k == 0);
    }
    return true;
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// What one record did; the values of the places written follow it. A head
// with `written` -1 marks the end of a block: the next record lies at the
// start of the next block.
struct CountedAhead::Head {
    long long start;     // the stream position where the reader began
    long long end;       // the stream position it left
    long written;        // places 0 .. written-1 of the row were written
    bool failed;         // the reader returned -1
    bool eof;            // feof after it
    char label[kLabLen]; // the label after it, unless failed
};

std::size_t CountedAhead::recordBytes(long written) {
    static_assert(sizeof(Head) % alignof(double) == 0, "the values follow the head aligned");
    return sizeof(Head) + static_cast<std::size_t>(written) * sizeof(double);
}

std::unique_ptr<CountedAhead> CountedAhead::start(const char* name, FILE* f, long dim) {
    // The most places a record may have for a block to hold one.
    constexpr long kMostPlaces =
        static_cast<long>((kMostKept - kStreamBuffer - 2 * sizeof(Head)) / sizeof(double));
    if (dim < 0 || dim > kMostPlaces || zelk_classifier::classifierThreads() < 2) return nullptr;
    const int fd = fileno(f);
    struct stat file;
    if (fd < 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
        file.st_size < minBytes.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    long long earliest = 0;
    long long first = 0;
    if (!splitPlace(fd, static_cast<long long>(file.st_size), earliest, first)) return nullptr;

    // The second reader opens the file itself (a stream of its own, at a
    // position of its own); it must be the very file the pass reads.
    FILE* g = std::fopen(name, "rt");
    if (g == nullptr) return nullptr;
    struct stat same;
    // The pass's stream is set to its start (where it is) so that its file
    // offset is known, which makes streamPosition cheap.
    if (fstat(fileno(g), &same) != 0 || same.st_dev != file.st_dev || same.st_ino != file.st_ino ||
        fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(g);
        return nullptr;
    }
    std::unique_ptr<CountedAhead> ahead;
    try {
        ahead.reset(new CountedAhead(g, dim, earliest, first));
    } catch (...) {
        std::fclose(g);
        return nullptr;
    }
    // Without a thread the destructor closes the stream.
    return ahead->launch() ? std::move(ahead) : nullptr;
}

CountedAhead::CountedAhead(FILE* g, long dim, long long earliest, long long first)
    : dim_(dim), earliest_(earliest), first_(first), g_(g), rounding_(std::fegetround()),
      locale_(uselocale(static_cast<locale_t>(nullptr))),
      pause_(pauseMicroseconds.load(std::memory_order_relaxed)),
      passWaits_(passWaits.load(std::memory_order_relaxed)) {
    CPU_ZERO(&cpus_);
}

CountedAhead::~CountedAhead() {
    stop();
    if (g_ != nullptr) std::fclose(g_);
    recordsTaken.fetch_add(taken_, std::memory_order_relaxed);
}

bool CountedAhead::launch() {
    // A new thread is queued on its parent's processor, where it can wait
    // for milliseconds behind the busy pass; it is started on another one
    // and then let free.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) == 0 && CPU_COUNT(&all) >= 2) {
        cpu_set_t others = all;
        const int here = sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &others);
        if (CPU_COUNT(&others) > 0 &&
            pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0) {
            cpus_ = all;
        }
    }
    // Signals sent to the process go to the pass's thread, as they would
    // without the second one: it starts with them blocked (all but those a
    // fault of its own raises).
    sigset_t blocked;
    sigset_t old;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&blocked, fault);
    const bool masked = pthread_sigmask(SIG_BLOCK, &blocked, &old) == 0;
    running_ = pthread_create(&worker_, &attributes, &CountedAhead::run, this) == 0;
    if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attributes);
    return running_;
}

void* CountedAhead::run(void* self) noexcept {
    auto* ahead = static_cast<CountedAhead*>(self);
    if (CPU_COUNT(&ahead->cpus_) > 0) {
        pthread_setaffinity_np(pthread_self(), sizeof ahead->cpus_, &ahead->cpus_);
    }
    long kept = 0;
    try {
        ahead->readRecords(kept);
    } catch (...) {
        // Out of memory: the records kept so far serve as they are.
    }
    ahead->published_.store(kept, std::memory_order_release);
    ahead->done_.store(true, std::memory_order_release);
    std::fclose(ahead->g_);
    ahead->g_ = nullptr;
    return nullptr;
}

void CountedAhead::readRecords(long& kept) {
    // The conversions follow the rounding mode and the locale of the pass.
    if (std::fesetround(rounding_) != 0 || locale_ == static_cast<locale_t>(nullptr) ||
        uselocale(locale_) == static_cast<locale_t>(nullptr)) {
        return;
    }
    // Room for a record, and after it for the mark of a block's end.
    const std::size_t most = recordBytes(dim_) + recordBytes(0);
    const auto blockSize = [](std::size_t bytes) {
        return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    };
    std::size_t block = 0;
    std::size_t keptBytes = blockSize(kStreamBuffer + most);
    blocks_[0] = std::make_unique<zelk_classifier::ZeroedBlock>(keptBytes);
    char* at = static_cast<char*>(blocks_[0]->data());
    char* blockEnd = at + blocks_[0]->bytes();
    if (std::setvbuf(g_, at, _IOFBF, kStreamBuffer) != 0 || fseeko(g_, first_, SEEK_SET) != 0) return;
    at += kStreamBuffer;

    FileLock lock(g_);
    const bool nearest = roundsToNearest();
    while (!stop_.load(std::memory_order_relaxed)) {
        if (pause_ > 0) usleep(static_cast<useconds_t>(pause_));
        if (static_cast<std::size_t>(blockEnd - at) < most) {
            const std::size_t grown = kBlockBytes << std::min<std::size_t>(block + 1, 9);
            const std::size_t left = (kMostKept - keptBytes) / kBlockBytes * kBlockBytes;
            const std::size_t size = std::min(std::max(blockSize(most), grown), left);
            if (block + 1 >= kMostBlocks || size < most) return;
            blocks_[block + 1] = std::make_unique<zelk_classifier::ZeroedBlock>(size);
            new (at) Head{0, 0, -1, false, false, {}};
            keptBytes += size;
            ++block;
            at = static_cast<char*>(blocks_[block]->data());
            blockEnd = at + size;
        }
        Head* head = new (at) Head();
        head->start = streamPosition(g_);
        const CountedRead read =
            readCounted(g_, reinterpret_cast<double*>(at + sizeof(Head)), dim_, head->label, nearest);
        // A read error looks like the end of the input to the scans: the
        // record is not kept, the pass reads it itself.
        if (ferror_unlocked(g_)) return;
        head->end = streamPosition(g_);
        head->written = read.written;
        head->failed = read.failed;
        head->eof = feof_unlocked(g_) != 0;
        at += recordBytes(read.written);
        ++kept;
        // The passes read no record after one that failed or met the end.
        if (head->failed || head->eof) return;
        if (kept % kBatch == 0) published_.store(kept, std::memory_order_release);
    }
}

CountedAhead::Head& CountedAhead::head() {
    if (at_ == nullptr) at_ = static_cast<char*>(blocks_[0]->data()) + kStreamBuffer;
    auto* h = reinterpret_cast<Head*>(at_);
    if (h->written < 0) {
        // The end of a block; a block starts with a record.
        ++block_;
        at_ = static_cast<char*>(blocks_[block_]->data());
        h = reinterpret_cast<Head*>(at_);
    }
    return *h;
}

void CountedAhead::next() {
    at_ += recordBytes(head().written);
    ++index_;
}

bool CountedAhead::followsSlow(FILE* f) {
    if (state_ == State::Taking) {
        // Every record handed over is taken: more are looked for, and
        // waited for while the second thread reads.
        const auto until = std::chrono::steady_clock::now() + patience_;
        for (long spins = 0;; ++spins) {
            const bool done = done_.load(std::memory_order_acquire);
            seen_ = published_.load(std::memory_order_acquire);
            if (index_ < seen_) return true;
            if (done || (spins % 64 == 63 && std::chrono::steady_clock::now() > until)) break;
            relax();
        }
        // No more records, or the second thread stalls.
        resume(f);
        return false;
    }

    ++reads_;
    const long long position = streamPosition(f);
    if (position < earliest_) return false;
    while (passWaits_ && published_.load(std::memory_order_acquire) == 0 &&
           !done_.load(std::memory_order_acquire)) {
        sched_yield();
    }
    const bool done = done_.load(std::memory_order_acquire);
    seen_ = published_.load(std::memory_order_acquire);
    // Records that start before the pass's position are behind it.
    while (index_ < seen_ && head().start < position) next();
    if (index_ < seen_) {
        // The first record is met anywhere in the white space in front of
        // it; the others where they start.
        if (index_ > 0 && head().start != position) return false;
        // How long the pass took for a record of its own so far.
        const auto perRecord = (std::chrono::steady_clock::now() - born_) / reads_;
        patience_ = std::max(kLeastPatience,
                             std::chrono::duration_cast<std::chrono::nanoseconds>(perRecord * kBatch));
        state_ = State::Taking;
        return true;
    }
    if (done) {
        // All the second thread read is behind the pass.
        stop();
        state_ = State::Off;
    }
    return false;
}

long CountedAhead::take(double* row, char* label) {
    const Head& h = head();
    const auto* values = reinterpret_cast<const double*>(at_ + sizeof(Head));
    std::copy(values, values + h.written, row);
    // The reader writes the label as a string with its terminator; what
    // lies after the terminator in the pass's label is never looked at.
    if (!h.failed) std::memcpy(label, h.label, std::strlen(h.label) + 1);
    lastEnd_ = h.end;
    eof_ = h.eof;
    ++taken_;
    const long result = h.failed ? -1 : 0;
    at_ += recordBytes(h.written);
    ++index_;
    return result;
}

void CountedAhead::resume(FILE* f) {
    // The pass reads on after the last record it took: its stream is set
    // to where that record left the second reader's, in the same
    // end-of-file state (the passes themselves read nothing after a
    // record that met the end). The second thread is told to stop.
    stop_.store(true, std::memory_order_relaxed);
    state_ = State::Off;
    if (fseeko(f, lastEnd_, SEEK_SET) != 0) {
        // A seek on a regular file does not fail; were it to, the characters
        // up to there are read and dropped.
        for (long long at = streamPosition(f); at < lastEnd_ && std::getc(f) != EOF; ++at) {
        }
    }
    if (eof_) std::getc(f);
}

void CountedAhead::stop() {
    stop_.store(true, std::memory_order_relaxed);
    if (running_) pthread_join(worker_, nullptr);
    running_ = false;
}

long long setReadAheadMinBytes(long long bytes) {
    return minBytes.exchange(bytes, std::memory_order_relaxed);
}

ReadAheadTiming setReadAheadTiming(ReadAheadTiming timing) {
    return {pauseMicroseconds.exchange(timing.pause, std::memory_order_relaxed),
            passWaits.exchange(timing.passWaits, std::memory_order_relaxed)};
}

long long readAheadRecordsTaken() { return recordsTaken.load(std::memory_order_relaxed); }

} // namespace zelkinput
