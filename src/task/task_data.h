// The learning and test sets of a file task as the loaders fill them.
#ifndef ZELK_TASK_TASK_DATA_H
#define ZELK_TASK_TASK_DATA_H

#include "support/large_pages.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zelk::task {

constexpr long kRowItems = 10010;   // the shared value row of the task
constexpr long kMaxClasses = 100; // label slots at least; more when the file has more classes
constexpr long kLabLen = 20;
constexpr long kErrorCounters = 20;

// The learning and test sets of a task, as the classifier and the results
// writer take them.
struct TaskData {
    long inputs = 0;                 // inputs of a row
    long labels = 0;                 // classes of the learning file
    std::vector<char> labelList;     // their class strings, kLabLen characters each
    long learnSize = 0;              // learning rows
    // Rows of inputs + 1: inputs, class index; taken over by the classifier.
    zelk::support::LargeVector<double> learnValues;
    std::vector<long> classSizes;    // learning rows per class
    long classItems = 0;             // 1 when the test rows carry their class, else 0
    long testSize = 0;               // test rows
    std::vector<double> testValues;  // rows of inputs + 1: inputs, class index (or 0)

    // The class string of class `c`.
    std::string className(std::size_t c) const {
        return std::string(labelList.data() + c * kLabLen,
                           strnlen(labelList.data() + c * kLabLen, kLabLen - 1));
    }
};

} // namespace zelk::task

#endif // ZELK_TASK_TASK_DATA_H
