// The record readers, written once for both inputs of the scanner: a
// caller's stream (StreamText, behind CtiRadek, CtiRadekAlabel and
// CtiRadekAlabel2) and a file read into memory a window at a time
// (MemoryText, behind the passes of CountFile and ReadFile). `In` is either; what a reader does is a
// function of the text from where it starts, so both inputs give the same
// values, class strings and end of input.
//
// A reader over a window of a file (see MemoryText) stops as soon as a scan
// crosses the window's end, before anything depends on what that scan gave;
// what it wrote until then the reader writes again when it is done once
// more from the same start, so the row and the label end as one reading of
// the whole input leaves them.
#ifndef ZELK_INPUT_RECORDS_H
#define ZELK_INPUT_RECORDS_H

#include "zelkFu.h"

#include "support/label_slots.h"
#include "input/scanner.h"

#include <cstddef>
#include <vector>

namespace zelk::input {

using zelk::support::kLabLen;

// One line of numbers into a growing row: the row is lengthened (new places
// 0) so that it has a place for every token of the line; tokens that are no
// numbers keep the value of their place. Returns the number of tokens, or -1
// when no line could be read.
template <class In>
long readNumbers(In& in, std::vector<double>& row) {
    char* line = nullptr;
    if (in.readLine(line) != LineRead::Line || in.crossed()) return -1;
    const long count = splitNumbers(line, [&row](long k, double value) {
        const auto place = static_cast<std::size_t>(k);
        if (place >= row.size()) row.resize(place + 1, 0.0);
        row[place] = value;
    });
    if (row.size() < static_cast<std::size_t>(count)) row.resize(static_cast<std::size_t>(count), 0.0);
    return count;
}

// One record of a type 1 data file: `dim` numbers into a[0 .. dim), then the
// class word into label (kLabLen bytes). Each place is set to 0 before its
// number is scanned; at the end of the input it stays 0 and the record goes
// on. The label is emptied before its word is scanned. A number that cannot
// be read ends the record there: -1, with the label untouched. Otherwise 0.
template <class In>
long readCounted(In& in, double* a, long dim, char* label, bool nearest) {
    for (long i = 0; i < dim; ++i) {
        a[i] = 0.0;
        if (in.scanDouble(a[i], nearest) == Scan::Failed || in.crossed()) return -1;
    }
    // A class string longer than the 20-character buffer is cut to its first
    // 19 characters; the rest of the word is consumed with it.
    label[0] = '\0';
    in.scanWord(label, static_cast<std::size_t>(kLabLen));
    return 0;
}

// One record of a type 2 data file: (index, value) pairs into the zeroed
// row a[0 .. dim) until a negative index, then the class word cut to two
// characters. -1 when an index cannot be read, otherwise 0.
template <class In>
long readSparse(In& in, double* a, long dim, char* label, bool nearest) {
    for (long i = 0; i < dim; ++i) a[i] = 0.0;
    long indexold = -1;
    for (bool first = true;; first = false) {
        long index = 0;
        const Scan got = in.scanLong(index);
        if (got == Scan::Failed || in.crossed()) return -1;
        if (got == Scan::Ended) {
            // At the end of the input the pair reads nothing new: before the
            // first pair that is an empty row; later it repeats the previous
            // index, which ends the row with the class string untouched.
            if (first) label[0] = '\0';
            return 0;
        }
        // A value that cannot be read counts as 0.
        double x = 0.0;
        in.scanDouble(x, nearest);
        if (in.crossed()) return -1;
        if (index < 0) {
            label[0] = '\0';
            in.scanWord(label, static_cast<std::size_t>(kLabLen));
            if (in.crossed()) return -1;
            MYstrncpy(label, label, 2);
            return 0;
        }
        if (index == indexold) return 0;
        if (index < dim) a[index] = x;
        indexold = index;
    }
}

} // namespace zelk::input

#endif // ZELK_INPUT_RECORDS_H
