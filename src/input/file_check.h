// A checking pass over a learning or test file before it is loaded: the file
// must be a regular file, and every row must be one the loader reads whole,
// with the same number of items as the others. The loaders stop quietly at
// the first row they cannot read (and take a number from the front of an item
// such as "12abc"); this pass finds such a row first and names the file, the
// line and the reason, with a hint for the common mistakes (a header line, a
// comma-separated file, class words with the wrong file type).
#ifndef ZELK_INPUT_FILE_CHECK_H
#define ZELK_INPUT_FILE_CHECK_H

#include "input/text_parts.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::input {

// Why a file cannot be used; empty message: it can.
struct FileProblem {
    int status = 0;      // 1: the file cannot be opened or read; 3: its content is unusable
    std::string message; // names the file (and the line)
    std::string hint;    // a suggestion, or empty
    explicit operator bool() const { return !message.empty(); }
};

// Reads the whole of a regular file into `text` (a large file in parts on
// up to `threads` threads). A name that does not exist, a directory, a pipe
// or a device is a problem; `openMessage` is the message for a file that
// cannot be opened (the task keeps its fixed message).
FileProblem readWholeFile(const std::string& name, const std::string& openMessage,
                          std::string& text, long threads = 1);

// The number of items on the first line as the line reader counts them
// (TAB, space and semicolon separate items); -1 when the first line is empty.
long firstLineItemCount(const std::string& text);

// What the check learnt of a file.
struct FileShape {
    long rows = 0;            // rows the loader will read
    long classes = 0;         // distinct class strings (learning files)
    bool numericWords = true; // every class word is a number (file type 1)
};

// Checks a data file of file type 0, 1 or 2. `inputs` is the number of
// inputs of a row (Vstupu); `classItems` (TAResp) is 1 when the rows carry a
// class, 0 when they do not. `role` names the file in messages ("learning
// file", "test file"). Files are checked on up to `threads`
// threads in parts of at least `least` characters (see textParts); the
// problem and the shape are those of one thread, whatever the count.
FileProblem checkDataFile(const std::string& name, const std::string& role,
                          const std::string& text, long fileType, long inputs, long classItems,
                          FileShape& shape, long threads = 1,
                          std::size_t least = kLeastPart);

// The lines of a text of index pairs (file type 2) checked as
// checkDataFile checks them once the file's start is settled: `oneWalk`
// false checks every row item by item, the plain form of the one walk over
// a row's characters that is tried first (true, what checkDataFile does);
// both give the same problem and shape.
FileProblem checkPairLines(const std::string& name, const std::string& role,
                           std::string_view text, long inputs, FileShape& shape, bool oneWalk);

// What the check of one range of a data file of type 0 or 1 finds, for a
// process that holds only that range of the file. The range starts at the
// file's start or right after a line end and the white space after it (see
// textParts), on line `firstLine` of the file. checkDataFile's first problem
// of the whole file is, in this order: the first `binary` of any range, the
// `start` of the range at the file's start, nothing when every range is
// `blank`, the first `lines` of any range.
struct RangeCheck {
    FileProblem binary; // a character no text file holds
    FileProblem start;  // what the file's first line cannot be (the range at the start only)
    bool blank = true;  // white space only
    FileProblem lines;  // the first line the check refuses
    FileShape shape;    // the range's rows, its distinct class strings, numericWords
};

RangeCheck checkDataRange(const std::string& name, const std::string& role,
                          std::string_view text, bool fileStart, long firstLine, long fileType,
                          long inputs, long classItems);

// Checks a weights file of which the first `rows` lines are read, item
// `column` (from 1) of each: where a line holds that item, it must be a
// finite number (the line reader would keep an earlier value for any other
// text), and the file must not begin with an empty line (after which the
// reader reads nothing, so every weight would be 1). A file with another
// number of lines than `rows` gets a hint only: missing lines give weight 1.
FileProblem checkWeightsFile(const std::string& name, const std::string& text, long rows,
                             long column);

// checkWeightsFile for one range of a weights file (cut as a data file's
// range is, see checkDataRange): the range starts on line `firstLine`, which
// is the reader's line `firstIndex` (from 0); shape.rows gets the reader's
// lines of the range. The file's problem is, in this order: the first
// `binary`, nothing when every range is `blank`, the `start` of the range at
// the file's start, the first `lines`; then weightsCountHint of the lines in
// all.
RangeCheck checkWeightsRange(const std::string& name, std::string_view text, bool fileStart,
                             long firstLine, long firstIndex, long rows, long column);

// The hint of a weights file of `count` lines for `rows` learning rows.
FileProblem weightsCountHint(const std::string& name, long count, long rows);

// A class word of test rows that the learning file lacks: the line of its
// first row and the number of its rows.
struct UnknownClass {
    std::string word;
    long firstLine = 0;
    long rows = 0;
};

// The class strings of the rows of a checked test file of type 0, 1 or 2
// (as the loader makes them) that are not among `known`, in order of first
// appearance.
std::vector<UnknownClass> unknownClasses(const std::string& text, long fileType, long inputs,
                                         const std::vector<std::string>& known);

// A text fit for a message: control characters written as escapes, cut to a
// readable length.
std::string printable(const std::string& item);

// Whether `item` is a whole finite number as the "%lg" conversion reads it,
// white space after it allowed.
bool isWholeNumber(const std::string& item);

} // namespace zelk::input

#endif // ZELK_INPUT_FILE_CHECK_H
