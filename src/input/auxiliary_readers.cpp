// Auxiliary readers beside the data-file loaders: the number of lines of a
// stream, the control number of the file "CNTRL", and an array filled from
// lines of numbers. Lines are read as the line reader reads them, of any
// length, with the white space after each line consumed.
#include "zelkFu.h"

#include "input/scanner.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

using zelk::input::FileLock;
using zelk::input::LineBuffer;
using zelk::input::LineRead;

namespace {

// The control number: the value truncated toward zero. A value that no long
// can hold (NaN, infinities, beyond the range) is no control number: 0.
long controlNumber(double v) {
    const double t = std::trunc(v);
    if (!(t >= static_cast<double>(LONG_MIN) && t < static_cast<double>(LONG_MAX))) return 0;
    return static_cast<long>(t);
}

} // namespace

int FileRowsCount(FILE* ggg) {
    FileLock lock(ggg);
    LineBuffer line;
    int count = 0;
    for (;;) {
        switch (line.read(ggg)) {
        case LineRead::Ended:
            // Only before the first line: after a line, the end is seen below.
            return count;
        case LineRead::Empty:
            // Only the first line can be empty: every read consumes the
            // white space after its line.
            return -1;
        case LineRead::Line:
            break;
        }
        if (count < INT_MAX) ++count;
        if (std::feof(ggg)) return count;
    }
}

long contrl() {
    FILE* f = std::fopen("CNTRL", "rt");
    if (f == nullptr) return 0;
    // The row starts empty, so a first item that is no number gives 0.
    std::vector<double> a;
    const long items = CtiRadek(f, a);
    std::fclose(f);
    if (items < 0) return -1;
    if (items == 0) return 0;
    return controlNumber(a[0]);
}

int FillArray(FILE* gg, double* Arr, int rows, int cols, int emptyRows) {
    {
        FileLock lock(gg);
        LineBuffer skipped;
        for (int k = 0; k < emptyRows; ++k) {
            if (skipped.read(gg) != LineRead::Line || std::feof(gg)) return -1;
        }
    }

    // One row buffer for all lines, growing to hold every item of a line;
    // items beyond cols are dropped. An item that is no number leaves its
    // place as the lines before left it, and a place no line has written
    // yet holds 0.
    std::vector<double> pA;
    for (int i = 0; i < rows; ++i) {
        const long n = CtiRadek(gg, pA);
        if (n < 0) {
            std::printf("Error filling array in FillArray procedure\n");
            return -1;
        }
        double* row = Arr + static_cast<long>(i) * cols;
        for (int k = 0; k < cols; ++k) row[k] = k < n ? pA[static_cast<size_t>(k)] : 0.0;
        if (std::feof(gg)) return i;
    }
    return rows > 0 ? rows : 0;
}
