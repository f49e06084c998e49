// The checkpoint of a run (see checkpoint.h).
#include "reports/checkpoint.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::reports {
namespace {

// Keeps the rows a run has committed in a text file, so that a later run can check that it is the
// same run and go on after the last complete row. On the way out, CheckpointWriter::add formats a
// row into memory under a mutex, and the writer's thread takes the gathered text, writes it and
// syncs it. On the way back, readCheckpoint splits off the identity, identityDifferences compares
// it with the new run's, and checkpointRows decodes the rows and gives the length of the good
// text. That length is what a continuing writer takes as keepBytes. The row format is written in
// add and parsed in checkpointRows, so the two must change together.
constexpr const char* kHeading = "zelk checkpoint 1\n";
// Identity lines always hold a tab and this one does not, so it cannot be mistaken for an item.
constexpr const char* kRowsLine = "rows\n";
constexpr std::size_t kBlock = 65536;

// Takes the error as a number because a close between the failed call and this one may change
// errno.
FileFailure failureOf(const char* what, const std::string& name, int error, bool opening) {
    FileFailure f;
    f.opening = opening;
    f.reason = std::string(what) + " " + name + ": " + std::strerror(error);
    return f;
}

// Goes on after short writes and interrupted calls until everything is out. On false errno is
// always set, since callers build their message from it; a write of 0 bytes sets none itself,
// hence EIO.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new file of `text` named `name`, replacing a file of that name only once
// the text is on the disk; returns its descriptor, open for appending, or -1
// with errno set. Where the system can make a file without a name
// (O_TMPFILE), the file gets its name only when complete (at once when the
// name is free), so a process killed on the way leaves nothing behind;
// otherwise it is written under a name of its own beside it first.
int placeWhole(const std::string& name, const std::string& text) {
    const auto slash = name.rfind('/');
    // The slash stays in the directory, so "/x" gives "/" and not an empty path. A temporary file
    // must lie in the same directory for the link and the rename to work.
    const std::string dir = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
    const std::string temp = name + "." + std::to_string(::getpid()) + ".tmp";
    int fd = -1;
    bool named = false;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    // Reached both where O_TMPFILE is not defined and where the open with it failed, for instance
    // on a file system without support for it.
    if (fd < 0) {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        named = true;
    }
    // Closing and unlinking may overwrite errno, so the first error is saved and put back for the
    // caller. The temporary name is removed only if this call gave it to the file.
    const auto fail = [&] {
        const int error = errno;
        ::close(fd);
        if (named) ::unlink(temp.c_str());
        errno = error;
        return -1;
    };
    // The data must be on the disk before the file gets its name; otherwise a crash could leave
    // the final name on incomplete text.
    if (!writeAll(fd, text.data(), text.size()) || ::fdatasync(fd) != 0) return fail();
    if (!named) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // The entry under /proc/self/fd is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link
        // the open file itself.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        // A link never replaces an existing name, but a rename does. So when the name is taken,
        // the file is linked under the temporary name first, after clearing any leftover of that
        // name, and then renamed over the old one.
        if (errno != EEXIST) return fail();
        ::unlink(temp.c_str());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return fail();
        named = true;
    }
    if (::rename(temp.c_str(), name.c_str()) != 0) return fail();
    // The file offset stands just after the text, so later writes through this descriptor follow
    // it without a seek.
    return fd;
}

// Tabs and line ends would break the line of an item.
std::string plain(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Takes the running hash and returns the new one, so several pieces can be chained as one stream.
// The cast to unsigned char matters: a negative char would be sign-extended and change the upper
// bits too.
std::uint64_t fnv(std::uint64_t h, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

const char kHex[] = "0123456789abcdef";

// The two hexadecimal digits of every byte.
struct HexPairs {
    char text[256][2];
    HexPairs() {
        for (int b = 0; b < 256; ++b) {
            text[b][0] = kHex[b >> 4];
            text[b][1] = kHex[b & 15];
        }
    }
};
const HexPairs kHexPairs;

// Fills the digits from the right, so leading zeros stay and the length is always 16, which
// readHex relies on.
void appendHex(std::string& out, std::uint64_t v) {
    char digits[16];
    for (int i = 15; i >= 0; --i) {
        digits[i] = kHex[v & 15U];
        v >>= 4;
    }
    out.append(digits, 16);
}

// Accepts lower case only, as the writer produces; anything else gives -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads 16 hexadecimal digits at p (p..end); false when they are not there.
bool readHex(const char*& p, const char* end, std::uint64_t& v) {
    if (end - p < 16) return false;
    v = 0;
    for (int i = 0; i < 16; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    p += 16;
    return true;
}

} // namespace

std::string checkpointFileName(const std::string& resultsFile) { return resultsFile + ".ckpt"; }

namespace {

// The hash of a text of `size` bytes from its first and last blocks.
std::string hashOfBlocks(const char* first, std::size_t firstBytes, std::size_t size,
                         const char* last, std::size_t lastBytes) {
    std::uint64_t h = 14695981039346656037ULL;
    h = fnv(h, first, firstBytes);
    // The size is hashed between the blocks, so texts with equal first and last blocks but
    // different lengths feed different input to the hash.
    const std::string sizeText = std::to_string(size);
    h = fnv(h, sizeText.data(), sizeText.size());
    h = fnv(h, last, lastBytes);
    std::string out;
    appendHex(out, h);
    return out;
}

// Reads `n` bytes at `offset` of fd whole.
bool readAt(int fd, char* into, std::size_t n, std::size_t offset) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // The end of the file before n bytes counts as a failure, as when the file shrank after
        // its size was taken.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::string blocksHash(const std::string& text) {
    const std::size_t first = std::min(text.size(), kBlock);
    // Blocks overlap in texts under 131072 bytes: with 100000 bytes the last one starts at 34464.
    // Up to 65536 bytes both blocks are the whole text. fileBlocksHash must cut the same way, or
    // the two hashes of one content would differ.
    const std::size_t lastFrom = text.size() > kBlock ? text.size() - kBlock : 0;
    return hashOfBlocks(text.data(), first, text.size(), text.data() + lastFrom,
                        text.size() - lastFrom);
}

std::string fileBlocksHash(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string first, last;
    bool read = ::fstat(fd, &st) == 0;
    const auto size = read ? static_cast<std::size_t>(st.st_size) : 0;
    if (read) {
        first.resize(std::min(size, kBlock));
        const std::size_t lastFrom = size > kBlock ? size - kBlock : 0;
        last.resize(size - lastFrom);
        read = readAt(fd, first.data(), first.size(), 0) &&
               readAt(fd, last.data(), last.size(), lastFrom);
    }
    ::close(fd);
    // An empty result means unreadable only; an empty file still gives 16 digits.
    if (!read) return {};
    return hashOfBlocks(first.data(), first.size(), size, last.data(), last.size());
}

FileFailure readCheckpoint(const std::string& name, bool& exists, CheckpointText& c) {
    exists = false;
    c = CheckpointText{};
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is an ordinary case: no failure, and exists stays false.
        if (errno == ENOENT) return {};
        return failureOf("Cannot open file to read", name, errno, true);
    }
    exists = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failureOf("Cannot read file", name, error, false);
        }
        if (n == 0) break;
        c.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::string heading = kHeading;
    // From here on bad content is not a failure either: the caller sees exists true and wellFormed
    // false. The identity may then hold the items read before the bad line.
    if (c.text.compare(0, heading.size(), heading) != 0) return {};
    std::size_t at = heading.size();
    for (;;) {
        const std::size_t end = c.text.find('\n', at);
        if (end == std::string::npos) return {};
        const std::string line = c.text.substr(at, end - at);
        at = end + 1;
        if (line + "\n" == kRowsLine) break;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) return {};
        c.identity.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    c.rowsAt = at;
    c.wellFormed = true;
    return {};
}

// Stops at the first line that is not exactly as expected and keeps the rows before it. The array
// must have room for maxRows * classes values; entries beyond the returned rows may have been
// overwritten by a line that broke off halfway.
long checkpointRows(const CheckpointText& c, long classes, long maxRows, double* probabilities,
                    std::vector<int>& outcomes, std::size_t& endsAt) {
    outcomes.clear();
    endsAt = c.rowsAt;
    if (!c.wellFormed) return 0;
    const char* const text = c.text.data();
    const char* const end = text + c.text.size();
    const char* p = text + c.rowsAt;
    long rows = 0;
    while (rows < maxRows) {
        // A last line without its line end is torn and ends the reading, even if its digits look
        // complete.
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lineEnd == nullptr) break;
        long row = -1;
        const auto [afterRow, rowError] = std::from_chars(p, lineEnd, row);
        // The number must equal the count so far, so a gap, a repeat or a wrong start ends the
        // rows. The length test ensures that a tab and an outcome character can be read.
        if (rowError != std::errc() || row != rows || afterRow + 2 > lineEnd || afterRow[0] != '\t')
            break;
        const char* q = afterRow + 1;
        const int outcome = *q - '0';
        if (outcome != 0 && outcome != 1) break;
        ++q;
        bool whole = true;
        for (long j = 0; j < classes && whole; ++j) {
            std::uint64_t bits = 0;
            if (q >= lineEnd || *q != '\t') {
                whole = false;
                break;
            }
            ++q;
            // The digits are the bits of the double as a number, highest first: 3fe0000000000000
            // comes back as 0.5.
            if (!readHex(q, lineEnd, bits)) whole = false;
            else std::memcpy(probabilities + rows * classes + j, &bits, sizeof bits);
        }
        // Text left after the last probability means the row was written for more classes, so it
        // is refused.
        if (!whole || q != lineEnd) break;
        outcomes.push_back(outcome);
        ++rows;
        p = lineEnd + 1;
        // Moves on only after a whole row, so cutting the file here drops a torn line and nothing
        // else.
        endsAt = static_cast<std::size_t>(p - text);
    }
    return rows;
}

std::vector<std::string> identityDifferences(const std::vector<CheckpointItem>& checkpoint,
                                             const std::vector<CheckpointItem>& run) {
    std::vector<std::string> out;
    const auto valueIn = [](const std::vector<CheckpointItem>& items, const std::string& key,
                            std::string& value) {
        for (const CheckpointItem& i : items)
            if (i.key == key) {
                value = i.value;
                return true;
            }
        return false;
    };
    for (const CheckpointItem& r : run) {
        std::string old;
        // The checkpoint holds the text as plain left it, so the run's keys and values must pass
        // through plain before comparing; a tab in a value would otherwise always show as a
        // difference.
        const std::string value = plain(r.value);
        if (!valueIn(checkpoint, plain(r.key), old))
            out.push_back("the checkpoint has no " + r.key + " (this run: " + value + ")");
        else if (old != value)
            out.push_back(r.key + " is " + value + " in this run, " + old + " in the checkpoint");
    }
    // Looks only for keys the run lacks; changed values were already listed by the first loop.
    for (const CheckpointItem& c : checkpoint) {
        bool found = false;
        for (const CheckpointItem& r : run) found = found || plain(r.key) == c.key;
        if (!found) out.push_back("this run has no " + c.key + " (the checkpoint: " + c.value + ")");
    }
    return out;
}

CheckpointWriter::CheckpointWriter(std::string name, std::vector<CheckpointItem> identity,
                                   bool fresh, std::size_t keepBytes, double seconds)
    : name_(std::move(name)), identity_(std::move(identity)), fresh_(fresh),
      keepBytes_(keepBytes), seconds_(seconds > 0.0 ? seconds : 1.0) {
    // Started in the body, not in the initializer list, because run uses members declared after
    // thread_, such as failed_ and failure_.
    thread_ = std::thread([this] { run(); });
}

// Rows still pending are written by the thread before it ends, but a failure at that point reaches
// nobody; call flush first to learn of it. After remove there is nothing left to join or close.
CheckpointWriter::~CheckpointWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

// Formats outside the lock in line_, which has no protection, so only one thread may call this.
// The lock is held just for the append. After a failed write rows are still accepted, but the
// thread discards them.
void CheckpointWriter::add(long row, int outcome, const double* p, long classes) {
    // The line is made in place: the row number, the outcome, 17 characters
    // per probability, the line end.
    const std::size_t most = 24 + 2 + 17 * static_cast<std::size_t>(std::max(classes, 0L)) + 1;
    if (line_.size() < most) line_.resize(most);
    char* const begin = line_.data();
    char* out = std::to_chars(begin, begin + 24, row).ptr;
    *out++ = '\t';
    *out++ = static_cast<char>('0' + outcome);
    for (long j = 0; j < classes; ++j) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, p + j, sizeof bits);
        *out++ = '\t';
        // Goes from the lowest byte to the highest, filling pairs from the right, so the text does
        // not depend on the machine's byte order.
        for (int i = 7; i >= 0; --i) {
            std::memcpy(out + 2 * i, kHexPairs.text[bits & 255U], 2);
            bits >>= 8;
        }
        out += 16;
    }
    *out++ = '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(begin, static_cast<std::size_t>(out - begin));
}

FileFailure CheckpointWriter::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ending_) return failure_; // removed: nothing is written any more
    // Each flush waits for its own number. The thread reads requested_ in the same locked step in
    // which it takes the pending rows, so reaching the target means every row added before this
    // call was handled.
    const long target = ++requested_;
    wake_.notify_one();
    flushed_.wait(lock, [&] { return done_ >= target; });
    return failure_;
}

FileFailure CheckpointWriter::remove() {
    FileFailure f;
    {
        // What is not yet written never will be: the thread ends first.
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.clear();
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        f = failure_;
        // The thread has been joined, so no write can be using the descriptor.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        failed_ = true; // nothing more is written to it
    }
    // The file is missing when no row was ever written, which is fine. A failure to unlink is
    // returned in place of an earlier write failure.
    if (::unlink(name_.c_str()) != 0 && errno != ENOENT)
        return failureOf("Cannot remove file", name_, errno, false);
    return f;
}

void CheckpointWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The rows taken out; its room goes back to the rows that gather, so
    // neither string grows again once both have the room of one interval.
    std::string chunk;
    for (;;) {
        // Wakes at the interval, at a flush or at the end. The condition is tested before waiting,
        // so a request made during a write is served at once.
        wake_.wait_for(lock, std::chrono::duration<double>(seconds_),
                       [&] { return ending_ || requested_ > done_; });
        const long asked = requested_;
        chunk.clear();
        chunk.swap(pending_);
        // Read together with the pending rows. If the end is asked for during the write below,
        // last is still false and another round takes the remaining rows.
        const bool last = ending_;
        // The disk work runs unlocked, so add does not wait for it.
        lock.unlock();
        FileFailure f;
        // After a failure the file may end in part of a row, and a reader would ignore whatever
        // followed it, so writing stops for good. A flush without new rows still goes through, to
        // sync the file.
        if (!failed_.load(std::memory_order_relaxed) && (!chunk.empty() || asked > done_))
            f = writePending(chunk);
        lock.lock();
        if (f && !failure_) {
            failure_ = f;
            failed_ = true;
        }
        // Advanced even when the write failed or was skipped; otherwise flush would wait forever.
        done_ = asked;
        flushed_.notify_all();
        if (last && pending_.empty()) return;
    }
}

// On the writer's thread: the file made or opened at the first write, then
// the rows appended and put on the disk.
FileFailure CheckpointWriter::writePending(std::string& chunk) {
    // Without rows the file is neither made nor cut, even at a flush.
    if (fd_ < 0 && chunk.empty()) return {};
    if (fd_ < 0) {
        if (fresh_) {
            // The heading, the identity and the first rows take the
            // checkpoint's name only once they are on the disk: a process
            // killed before never leaves a checkpoint without its heading,
            // nor an earlier run's checkpoint emptied.
            std::string head = kHeading;
            for (const CheckpointItem& i : identity_) head += plain(i.key) + "\t" + plain(i.value) + "\n";
            head += kRowsLine;
            chunk.insert(0, head);
            const int fd = placeWhole(name_, chunk);
            if (fd < 0) return failureOf("Cannot write file", name_, errno, false);
            fd_ = fd;
            return {};
        } else {
            // Opened without O_CREAT: a run that goes on needs its checkpoint to exist.
            fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) return failureOf("Cannot open file", name_, errno, true);
            // The cut removes whatever followed the kept rows. The seek is needed because the
            // descriptor starts at offset 0 and would overwrite the heading.
            if (::ftruncate(fd_, static_cast<off_t>(keepBytes_)) != 0 ||
                ::lseek(fd_, static_cast<off_t>(keepBytes_), SEEK_SET) < 0)
                return failureOf("Cannot write file", name_, errno, false);
        }
    }
    // Reached for each write except the one that makes a fresh file, which placeWhole has already
    // synced.
    if (!writeAll(fd_, chunk.data(), chunk.size()) || ::fdatasync(fd_) != 0)
        return failureOf("Cannot write file", name_, errno, false);
    return {};
}

} // namespace zelk::reports
