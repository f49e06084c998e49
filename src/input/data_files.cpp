// The two passes over a learning or test file: the scan counts the rows and
// collects the class strings of a learning file into the label list, the
// load fills the sample array with the rows and their class indices.
//
// File type 0: lines of numbers, the class mark after the inputs.
// File type 1: the inputs and a class string word (or lines of numbers only).
// File type 2: sparse rows of (index, value) pairs, then a class string.
#include "zelkFu.h"

#include "support/label_slots.h"
#include "support/number_format.h"
#include "support/open_or_end.h"
#include "input/records.h"
#include "input/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using zelk::support::kLabLen;

namespace {

// A file read into memory a window at a time. Each window is scanned while
// it is fresh in the processor's cache; a 64 KB window is read with one
// system call, as a stream's buffer would be.
class FileWindow {
public:
    // Takes the open file `f`, which it closes, and reads the first window.
    explicit FileWindow(FILE* f) : f_(f) { fill(0); }
    ~FileWindow() { std::fclose(f_); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // The text of the window.
    zelk::input::MemoryText text() { return {data_.get(), data_.get() + size_, more_}; }
    // The next window: the text from `from` on, where a read crossed the end
    // of this window, and then as much more of the file as fits. A read that
    // crosses a whole window gets one twice as large.
    zelk::input::MemoryText next(const char* from) {
        const auto kept = static_cast<std::size_t>(data_.get() + size_ - from);
        if (from == data_.get()) {
            std::unique_ptr<char[]> larger(new char[2 * capacity_]);
            std::memcpy(larger.get(), from, kept);
            data_ = std::move(larger);
            capacity_ *= 2;
        } else {
            std::memmove(data_.get(), from, kept);
        }
        fill(kept);
        return text();
    }

private:
    // Reads after the first `kept` characters until the window is full,
    // keeping one place for the terminator of a last line. A read error
    // ends the text where it happened, as it ends the input of a stream's
    // scans.
    void fill(std::size_t kept) {
        const std::size_t wanted = capacity_ - 1 - kept;
        const std::size_t got = std::fread(data_.get() + kept, 1, wanted, f_);
        size_ = kept + got;
        more_ = got == wanted;
    }

    FILE* f_;
    std::size_t capacity_ = std::size_t{1} << 16;
    std::unique_ptr<char[]> data_{new char[capacity_]};
    std::size_t size_ = 0;
    bool more_ = false; // the file may go on after the window
};

// A data file read into memory, with the row buffer of its readers.
//
// The readers work on a row of their own that grows to the longest line, so
// that no line can write past the caller's buffer. The row starts with the
// caller's first Vstupu + 1 values and hands them back when the pass ends:
// a line shorter than the row still sees the values of the lines before it,
// as it would in the caller's buffer. Places after Vstupu are not touched.
class DataFile {
public:
    // Takes the open file `f`, which it closes.
    DataFile(FILE* f, double* a, long inputs)
        : window_(f), in_(window_.text()), a_(a),
          width_(inputs < 0 ? 0 : static_cast<std::size_t>(inputs) + 1), row(a, a + width_) {}
    ~DataFile() { std::copy(row.begin(), row.begin() + static_cast<long>(width_), a_); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Whether the last read met the end of the file.
    bool atEnd() const { return in_.ended(); }
    long numbers() {
        return whole([this] { return zelk::input::readNumbers(in_, row); });
    }
    // `dim` is the same in every call of a pass: Vstupu.
    long counted(long dim) {
        return whole([this, dim] { return zelk::input::readCounted(in_, row.data(), dim, label, nearest_); });
    }
    long sparse(long dim) {
        return whole([this, dim] { return zelk::input::readSparse(in_, row.data(), dim, label, nearest_); });
    }
    // The class string of a type 0 row: its class mark written with "%lg",
    // so that marks printing alike (1, 1.0, 1e0) name one class.
    void markLabel(double mark) { zelk::support::formatLg(mark, label, sizeof label, lgByToChars_); }

private:
    // One read of a record, done again from its start over the next window
    // as long as it crosses the end of a window.
    template <class Read>
    long whole(Read&& read) {
        for (;;) {
            char* start = in_.position();
            const long result = read();
            if (!in_.crossed()) return result;
            in_ = window_.next(start);
        }
    }

    FileWindow window_;
    zelk::input::MemoryText in_;
    double* a_;
    // The rounding mode and the locale cannot change during a pass.
    bool nearest_ = zelk::input::roundsToNearest();
    bool lgByToChars_ = zelk::support::lgByToChars();
    std::size_t width_;

public:
    std::vector<double> row;
    char label[kLabLen] = "";
};

} // namespace

void CountFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
               char* labList, long& RadkuSite, double* a, long MaxClasses, long TAResp) {
    const bool collect = (labels == 0);
    FILE* f = zelk::support::openOrEnd(SouborSite, "rt",
                                       "Procedure CountFile: Cannot open file to read %s.\n");
    if (collect && FileType == 1 && MaxClasses > 0) {
        std::memset(labList, 0, static_cast<std::size_t>(MaxClasses * kLabLen));
    }
    RadkuSite = 0;
    // With a negative number of inputs the class mark of a type 0 row would
    // lie in front of the row: such a file gives no rows. The readers of the
    // other types read no inputs then and still give the class strings.
    if (Vstupu < 0 && FileType == 0) {
        std::fclose(f);
        return;
    }

    DataFile file(f, a, Vstupu);
    for (;;) {
        bool hasClass = true;
        if (FileType == 0) {
            if (file.numbers() == -1) break;
            file.markLabel(file.row[static_cast<std::size_t>(Vstupu)]);
        } else if (FileType == 1 && TAResp == 1) {
            if (file.counted(Vstupu) == -1) break;
        } else if (FileType == 1 && TAResp == 0) {
            if (file.numbers() == -1) break;
            hasClass = false;
        } else if (FileType == 2) {
            if (file.sparse(Vstupu) == -1) break;
        } else {
            break; // other file types and class item counts read nothing
        }
        if (hasClass && file.label[0] == '\0') break; // the end of the data

        ++RadkuSite;

        if (collect && hasClass && LabelIndex(labList, file.label, labels) == labels) {
            if (labels >= MaxClasses) {
                // The row whose class has no slot stays counted; the learning
                // load stops in front of it, so it never reaches a counter.
                std::printf("Procedure CountFile: Exceeded max number of labels possible (%li).\n",
                            MaxClasses);
                break;
            }
            const std::size_t length = std::strlen(file.label);
            std::memcpy(labList + labels * kLabLen, file.label, length + 1);
            ++labels;
        }
        if (file.atEnd()) break;
    }
}

void ReadFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
              const char* labList, long& RadkuSite, double* a, double* NN, long* Count,
              long TAResp) {
    const bool learning = (Count[0] == 0);
    FILE* f = zelk::support::openOrEnd(SouborSite, "rt", "Cannot open file of Network.\n");
    if (RadkuSite <= 0) {
        std::fclose(f);
        return;
    }
    if (Vstupu < 0) {
        std::fclose(f);
        RadkuSite = 0;
        return;
    }

    DataFile file(f, a, Vstupu);
    const auto classPlace = static_cast<std::size_t>(Vstupu);
    long loaded = 0;
    while (loaded < RadkuSite) {
        if (FileType == 0) {
            if (file.numbers() < Vstupu + TAResp) break;
            if (TAResp == 1) {
                file.markLabel(file.row[classPlace]);
            } else {
                std::snprintf(file.label, sizeof file.label, "%li", labels);
            }
        } else if (FileType == 1) {
            if (TAResp == 1) {
                if (file.counted(Vstupu) == -1) break;
            } else if (TAResp == 0) {
                file.numbers();
            }
        } else if (FileType == 2) {
            if (file.sparse(Vstupu) == -1) break;
        }

        double* out = NN + loaded * (Vstupu + 1);
        if (learning) {
            if (file.label[0] == '\0') break;
            const long j = LabelIndex(labList, file.label, labels);
            // A class string missing from the list has no counter: the load
            // ends before it instead of counting past the list.
            if (j >= labels) break;
            std::copy(file.row.begin(), file.row.begin() + Vstupu + 1, out);
            out[Vstupu] = static_cast<double>(j);
            ++Count[j];
        } else {
            file.row[classPlace] =
                TAResp != 0 ? static_cast<double>(LabelIndex(labList, file.label, labels)) : 0.0;
            std::copy(file.row.begin(), file.row.begin() + Vstupu + 1, out);
        }
        ++loaded;
        if (file.atEnd()) break;
    }
    // Rows the load could not fill are not handed on: the caller goes on with
    // the rows that hold data.
    RadkuSite = loaded;
}
