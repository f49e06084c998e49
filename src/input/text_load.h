// The rows of a checked learning or test file of type 0, 1 or 2 read from its
// text in memory, on several threads: the values, class strings and class
// indices that CountFile and then ReadFile give for the file, with the
// class strings in their order of first appearance, in one reading of the
// text instead of two readings of the file.
#ifndef ZELK_INPUT_TEXT_LOAD_H
#define ZELK_INPUT_TEXT_LOAD_H

#include "input/text_parts.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zelk::input {

// What a file holds for the loaders.
struct TextRowsPlan {
    long fileType = 1;   // 0, 1 or 2 (whose rows carry their class)
    long inputs = 0;     // Vstupu
    long classItems = 1; // TAResp: 1 when the rows carry their class
    bool learning = true;
};

// Loads the rows of `text`, a file that checkDataFile accepted as a file of
// `plan.fileType` with `plan.inputs` inputs and `plan.classItems` class
// items, on up to `threads` threads in parts of at least `least`
// characters. room(n) gives the place of the n values of the rows, inputs +
// 1 values a row (the inputs, then the class index, or 0 for a test file
// without classes).
//
// A learning file (classItems 1): `labels` is 0 on entry and the class
// strings go into labList (slots of kLabLen characters, zeroed, room for
// `maxClasses`) in order of first appearance; classSizes[j] (`maxClasses`
// places, zeroed) counts the rows of class j. A test file: the class index
// of a row is its place in the first `labels` strings of labList, `labels`
// for one missing there.
//
// Returns the number of rows, or -1 when the text is not read as the check
// read it (or a class has no slot): the caller then has the plain loaders
// read the file. What the arguments hold after -1 is unspecified.
long loadTextRows(const std::string& text, const TextRowsPlan& plan, long& labels, char* labList,
                  long maxClasses, const std::function<double*(std::size_t)>& room, long* classSizes,
                  long threads, std::size_t least = kLeastPart);

// The lines of `text`, a weights file or a range of one cut as textParts
// cuts (its line end at the file's start or after a line end and the white
// space after it), as CtiRadek reads them one by one: for the k-th line
// (from 0) that holds item `column` (from 1), store(k, |item|). Returns the
// number of lines. Lines after an empty first line are not read.
long readWeightLines(const std::string& text, long column,
                     const std::function<void(long, double)>& store);

} // namespace zelk::input

#endif // ZELK_INPUT_TEXT_LOAD_H
