// Line and record readers on a caller's stream: a line of numbers, a
// counted row with a class string, and a sparse row of (index, value) pairs.
// The stream is read character by character; its lock is held for a call.
#include "zelkFu.h"

#include "input/records.h"
#include "input/scanner.h"

namespace {

using zelk::input::FileLock;
using zelk::input::LineBuffer;
using zelk::input::LineRead;
using zelk::input::StreamText;

// The line buffer of the stream readers, kept between calls so that a file
// of many lines is read without an allocation per line.
LineBuffer& sharedLine() {
    thread_local LineBuffer line;
    return line;
}

} // namespace

long CtiRadek(FILE* gg, double* a) {
    FileLock lock(gg);
    LineBuffer& line = sharedLine();
    if (line.read(gg) != LineRead::Line) return -1;
    return zelk::input::splitNumbers(line.data(), [a](long k, double value) { a[k] = value; });
}

long CtiRadek(FILE* gg, std::vector<double>& a) {
    FileLock lock(gg);
    StreamText in(gg, sharedLine());
    return zelk::input::readNumbers(in, a);
}

long CtiRadekAlabel(FILE* gg, double* a, long dim, char* label) {
    FileLock lock(gg);
    StreamText in(gg, sharedLine());
    return zelk::input::readCounted(in, a, dim, label, zelk::input::roundsToNearest());
}

long CtiRadekAlabel2(FILE* gg, double* a, long dim, char* label) {
    FileLock lock(gg);
    StreamText in(gg, sharedLine());
    return zelk::input::readSparse(in, a, dim, label, zelk::input::roundsToNearest());
}
