// A process's range of the learning file and the merge of the ranges'
// classes (see shard_rows.h).
#include "task/shard_rows.h"

#include "task/task_failure.h"

#include "input/text_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zelk::task {

namespace {

// The texts of readWholeFile's refusals (input/file_check.h), which the
// task gives for a learning file read whole.
[[noreturn]] void refuse(const std::string& message) {
    // The file-failure status is what lets a caller tell an unreadable file from bad contents.
    throw TaskFailure(kExitFileFailure, message);
}

} // namespace

// Delegates to the other constructor; cannotOpen picks the fixed text or the role wording by
// s.libraryRules.
RangeFile::RangeFile(const FileTaskSettings& s)
    : RangeFile(s.learningFile,
                cannotOpen(s, "Procedure CountFile: Cannot open file to read " + s.learningFile + ".",
                           "learning file", s.learningFile)) {}

RangeFile::RangeFile(const std::string& name, const std::string& openMessage) : name_(name) {
    struct stat st;
    // The kind of file is settled before open, because opening a pipe that has no writer would
    // block.
    if (::stat(name_.c_str(), &st) != 0) refuse(openMessage + " (" + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) refuse(name_ + " is a directory, not a data file");
    if (!S_ISREG(st.st_mode))
        refuse(name_ + " is not a regular file (a pipe or a device); the task reads its files "
                       "more than once");
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) refuse(openMessage + " (" + std::strerror(errno) + ")");
    // The size is fixed here: bytes appended later belong to no range, and a file that shrinks
    // makes read refuse.
    size_ = static_cast<std::size_t>(st.st_size);
}

RangeFile::~RangeFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Uses pread, which leaves the descriptor's offset alone, so reads do not depend on each other's
// order. An end at or before begin gives an empty string.
std::string RangeFile::read(std::size_t begin, std::size_t end) const {
    std::string text(end > begin ? end - begin : 0, '\0');
    std::size_t at = 0;
    while (at < text.size()) {
        // pread may return fewer bytes than asked, so the loop goes on from what has arrived; a
        // signal's interruption is simply tried again.
        const ssize_t got =
            ::pread(fd_, text.data() + at, text.size() - at, static_cast<off_t>(begin + at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) refuse("Cannot read file " + name_ + ": " + std::strerror(errno));
        if (got == 0) refuse("Cannot read file " + name_ + ": it has shrunk while it was read");
        at += static_cast<std::size_t>(got);
    }
    return text;
}

// Works in pieces of 64 KiB so that a long line is never held whole. In "1 2\n\n 3 4\n" a nominal
// of 1 finds the line end at byte 3, skips bytes 4 and 5 and returns 6.
std::size_t RangeFile::rowBoundary(std::size_t nominal) const {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::size_t at = nominal;
    // Kept across pieces: the line end may close one piece while the white space after it runs on
    // into the next.
    bool lineEnded = false;
    while (at < size_) {
        const std::string piece = read(at, std::min(size_, at + kPiece));
        std::size_t i = 0;
        if (!lineEnded) {
            const std::size_t end = piece.find('\n');
            if (end == std::string::npos) {
                at += piece.size();
                continue;
            }
            lineEnded = true;
            i = end + 1;
        }
        while (i < piece.size() && zelk::input::isTextSpace(piece[i])) ++i;
        if (i < piece.size()) return at + i;
        at += piece.size();
    }
    return size_;
}

// The parity of this count for the bytes before a nominal start is the `inside` that
// csvRowBoundary needs.
long RangeFile::quotes(std::size_t begin, std::size_t end) const {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    long n = 0;
    for (std::size_t at = begin; at < std::min(end, size_); at += kPiece) {
        const std::string piece = read(at, std::min({end, size_, at + kPiece}));
        n += static_cast<long>(std::count(piece.begin(), piece.end(), '"'));
    }
    return n;
}

std::size_t RangeFile::csvFirstRecord() const {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::size_t at = size_ >= 3 && read(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (at < size_) {
        const std::string piece = read(at, std::min(size_, at + kPiece));
        const std::size_t text = piece.find_first_not_of("\r\n");
        if (text != std::string::npos) return at + text;
        at += piece.size();
    }
    return size_;
}

// Unlike rowBoundary it skips nothing after the line end. A doubled quote inside a quoted field
// flips `inside` twice and so leaves it as it was.
std::size_t RangeFile::csvRowBoundary(std::size_t nominal, bool inside) const {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    for (std::size_t at = nominal; at < size_; at += kPiece) {
        const std::string piece = read(at, std::min(size_, at + kPiece));
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == '"') inside = !inside;
            else if (piece[i] == '\n' && !inside) return at + i + 1;
        }
    }
    return size_;
}

// Splitting size into quotient and remainder gives the floor of size * p / ranges. For size 10 and
// 3 ranges the starts are 0, 3 and 6, and p = 3 gives 3 * 3 + 1 * 3 / 3 = 10, the end of the file.
std::size_t nominalStart(std::size_t size, int p, int ranges) {
    // size * p / ranges without overflow for any file size.
    const auto n = static_cast<std::size_t>(ranges);
    const auto k = static_cast<std::size_t>(p);
    return size / n * k + size % n * k / n;
}

// A last line without a line end is not counted.
long lineEnds(std::string_view text) {
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Ranges {b, a} and {a, c} give the classes b, a, c and the index lists {0, 1} and {1, 2}. The
// ranges must come in file order, or the class indices differ from those of a file read whole.
ClassMerge mergeClasses(const std::vector<std::vector<std::string>>& ranges) {
    ClassMerge m;
    std::unordered_map<std::string, long> index;
    for (const std::vector<std::string>& range : ranges) {
        std::vector<long>& toFile = m.toFile.emplace_back();
        for (const std::string& c : range) {
            // The index offered is the next free one; emplace ignores it when the class is already
            // known and returns the entry with its earlier index.
            const auto [it, added] = index.emplace(c, static_cast<long>(m.classes.size()));
            if (added) m.classes.push_back(c);
            toFile.push_back(it->second);
        }
    }
    return m;
}

} // namespace zelk::task
