// The two passes over a learning or test file: the scan counts the rows and
// collects the class strings of a learning file into the label list, the
// load fills the sample array with the rows and their class indices.
//
// File type 0: lines of numbers, the class mark after the inputs.
// File type 1: the inputs and a class string word (or lines of numbers only).
// File type 2: sparse rows of (index, value) pairs, then a class string.
#include "zelkFu.h"

#include "input/read_ahead.h"
#include "input/text_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using zelkinput::kLabLen;
using zelkinput::LineBuffer;

namespace {

// An open data file with the row buffer of its readers.
//
// The readers work on a row of their own that grows to the longest line, so
// that no line can write past the caller's buffer. The row starts with the
// caller's first Vstupu + 1 values and hands them back when the pass ends:
// a line shorter than the row still sees the values of the lines before it,
// as it would in the caller's buffer. Places after Vstupu are not touched.
//
// A pass over type 1 records (`counted`) of a large file may take the
// records of the file's second half from a second reader that read them
// meanwhile (see input/read_ahead.h); what the pass sees is the same.
class DataFile {
public:
    DataFile(const char* name, FILE* f, double* a, long vstupu, bool countedRecords)
        : f_(f), a_(a), width_(vstupu < 0 ? 0 : static_cast<size_t>(vstupu) + 1),
          row(a, a + width_) {
        std::setvbuf(f_, buffer_.get(), _IOFBF, kBufferSize);
        // The stream is the pass's alone: it is locked once for the pass, so
        // that the readers' own locking of it costs nothing (in a process
        // with threads every lock would be an atomic operation).
        flockfile(f_);
        if (countedRecords) ahead_ = zelkinput::CountedAhead::start(name, f_, vstupu);
    }
    ~DataFile() {
        ahead_.reset();
        std::copy(row.begin(), row.begin() + static_cast<long>(width_), a_);
        funlockfile(f_);
        std::fclose(f_);
    }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    bool atEnd() const {
        return ahead_ != nullptr && ahead_->taking() ? ahead_->atEnd() : feof_unlocked(f_) != 0;
    }
    long numbers() { return zelkinput::readNumbers(f_, line_, row); }
    // `dim` is the same in every call of a pass: Vstupu.
    long counted(long dim) {
        if (ahead_ != nullptr && ahead_->follows(f_)) return ahead_->take(row.data(), label);
        return CtiRadekAlabel(f_, row.data(), dim, label);
    }
    long sparse(long dim) { return CtiRadekAlabel2(f_, row.data(), dim, label); }
    // The class string of a type 0 row: its class mark written with "%lg",
    // so that marks printing alike (1, 1.0, 1e0) name one class.
    void markLabel(double mark) { zelkinput::formatLg(mark, label, sizeof label, lgByToChars_); }

private:
    // The stream's buffer: 64 KB rather than the default 4 KB, so that a
    // file is read with a sixteenth of the system calls and its numbers
    // meet the buffer's end (where the scans take the slower way) as
    // seldom. It outlives the stream, which the destructor closes.
    static constexpr size_t kBufferSize = size_t{1} << 16;
    std::unique_ptr<char[]> buffer_{new char[kBufferSize]};
    FILE* f_;
    double* a_;
    LineBuffer line_;
    bool lgByToChars_ = zelkinput::lgByToChars(); // for the whole pass
    size_t width_;
    std::unique_ptr<zelkinput::CountedAhead> ahead_;

public:
    std::vector<double> row;
    char label[kLabLen] = "";
};

FILE* openToRead(const char* name) { return std::fopen(name, "rt"); }

} // namespace

void CountFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
               char* labList, long& RadkuSite, double* a, long MaxClasses, long TAResp) {
    const bool collect = (labels == 0);
    FILE* f = openToRead(SouborSite);
    if (f == nullptr) {
        std::fprintf(stderr, "Procedure CountFile: Cannot open file to read %s.\n", SouborSite);
        std::exit(1);
    }
    if (collect && FileType == 1 && MaxClasses > 0) {
        std::memset(labList, 0, static_cast<size_t>(MaxClasses * kLabLen));
    }
    RadkuSite = 0;
    // With a negative number of inputs the class mark of a type 0 row would
    // lie in front of the row: such a file gives no rows. The readers of the
    // other types read no inputs then and still give the class strings.
    if (Vstupu < 0 && FileType == 0) {
        std::fclose(f);
        return;
    }

    DataFile file(SouborSite, f, a, Vstupu, FileType == 1 && TAResp == 1);
    for (;;) {
        bool hasClass = true;
        if (FileType == 0) {
            if (file.numbers() == -1) break;
            file.markLabel(file.row[static_cast<size_t>(Vstupu)]);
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
            const size_t length = std::strlen(file.label);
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
    FILE* f = openToRead(SouborSite);
    if (f == nullptr) {
        std::fputs("Cannot open file of Network.\n", stderr);
        std::exit(1);
    }
    if (RadkuSite <= 0) {
        std::fclose(f);
        return;
    }
    if (Vstupu < 0) {
        std::fclose(f);
        RadkuSite = 0;
        return;
    }

    DataFile file(SouborSite, f, a, Vstupu, FileType == 1 && TAResp == 1);
    const auto classPlace = static_cast<size_t>(Vstupu);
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
