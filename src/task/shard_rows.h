// The pieces of a sharded learning set that need no communication: a
// process's range of the learning file (equal byte ranges moved to row
// boundaries, read with pread and nothing else of the file), and the merge
// of the class lists of the ranges into the file's list in order of first
// appearance.
#ifndef ZELK_TASK_SHARD_ROWS_H
#define ZELK_TASK_SHARD_ROWS_H

#include "task/file_task.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::task {

// A learning or weights file open for reading its ranges; closed with the
// object.
class RangeFile {
public:
    // Opens the learning file of `s`, refused as the task refuses an input
    // it cannot read whole (a missing file, a directory, a pipe or device).
    explicit RangeFile(const FileTaskSettings& s);
    // Opens the file `name`, refused in the same words; `openMessage` for a
    // file that cannot be opened.
    RangeFile(const std::string& name, const std::string& openMessage);
    ~RangeFile();
    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;

    std::size_t size() const { return size_; }
    const std::string& name() const { return name_; }

    // Where the range after byte `nominal` begins: right after the first
    // line end at or after `nominal` and the white space that follows it,
    // where the readers and the check go on after a line (see textParts);
    // size() when no row begins there.
    std::size_t rowBoundary(std::size_t nominal) const;

    // The double quotes in the bytes [begin, end) of the file.
    long quotes(std::size_t begin, std::size_t end) const;

    // Where the range of a comma-separated file after byte `nominal` begins:
    // right after the first line end at or after `nominal` outside quotes,
    // `inside` telling whether `nominal` is inside them (an odd number of
    // quotes before it); size() when no line end follows.
    std::size_t csvRowBoundary(std::size_t nominal, bool inside) const;

    // Where the first record of a comma-separated file begins, past a
    // byte-order mark and blank lines (or within its first line, past a
    // lone carriage return): no range may begin before its line ends.
    std::size_t csvFirstRecord() const;

    // The bytes [begin, end) of the file.
    std::string read(std::size_t begin, std::size_t end) const;

private:
    std::string name_;
    int fd_ = -1;
    std::size_t size_ = 0;
};

// The start of range p of `ranges` equal byte ranges of a file of `size`
// bytes before it is moved to a row boundary.
std::size_t nominalStart(std::size_t size, int p, int ranges);

// The line ends in `text`.
long lineEnds(std::string_view text);

// The class strings of each range in its order of first appearance, ranges
// in file order: the file's classes in order of first appearance, and for
// each range the index in that list of each of its classes.
struct ClassMerge {
    std::vector<std::string> classes;
    std::vector<std::vector<long>> toFile;
};
ClassMerge mergeClasses(const std::vector<std::vector<std::string>>& ranges);

} // namespace zelk::task

#endif // ZELK_TASK_SHARD_ROWS_H
