// Line and record readers: a line of numbers, a counted row with a class
// string, and a sparse row of (index, value) pairs.
#include "zelkFu.h"

#include "input/text_scan.h"

using zelkinput::FileLock;
using zelkinput::LineBuffer;
using zelkinput::Scan;

namespace {

// The line buffer of the stream-only readers, kept between calls so that a
// file of many lines is read without an allocation per line.
LineBuffer& sharedLine() {
    thread_local LineBuffer line;
    return line;
}

} // namespace

long CtiRadek(FILE* gg, double* a) {
    FileLock lock(gg);
    LineBuffer& line = sharedLine();
    if (line.read(gg) != LineBuffer::Read::Line) return -1;
    return zelkinput::splitNumbers(line.data(), [a](long k, double value) { a[k] = value; });
}

long CtiRadek(FILE* gg, std::vector<double>& a) {
    return zelkinput::readNumbers(gg, sharedLine(), a);
}

long CtiRadekAlabel(FILE* gg, double* a, long dim, char* label) {
    FileLock lock(gg);
    return zelkinput::readCounted(gg, a, dim, label, zelkinput::roundsToNearest()).failed ? -1 : 0;
}

long CtiRadekAlabel2(FILE* gg, double* a, long dim, char* label) {
    FileLock lock(gg);
    const bool nearest = zelkinput::roundsToNearest();
    for (long i = 0; i < dim; ++i) a[i] = 0.0;
    long indexold = -1;
    for (bool first = true;; first = false) {
        long index = 0;
        const Scan got = zelkinput::scanLong(gg, index);
        if (got == Scan::Failed) return -1;
        if (got == Scan::Ended) {
            // At the end of the input the pair reads nothing new: before the
            // first pair that is an empty row; later it repeats the previous
            // index, which ends the row with the class string untouched.
            if (first) label[0] = '\0';
            return 0;
        }
        // A value that cannot be read counts as 0.
        double x = 0.0;
        zelkinput::scanDouble(gg, x, nearest);
        if (index < 0) {
            label[0] = '\0';
            zelkinput::scanWord(gg, label, zelkinput::kLabLen);
            MYstrncpy(label, label, 2);
            return 0;
        }
        if (index == indexold) return 0;
        if (index < dim) a[index] = x;
        indexold = index;
    }
}
