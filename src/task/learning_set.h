// The learning set of a file task between loading and fitting: the weights
// file's name, the reduction to RUM rows per class and the weights, the
// hints on its inputs, and the fit.
#ifndef ZELK_TASK_LEARNING_SET_H
#define ZELK_TASK_LEARNING_SET_H

#include "task/file_task.h"
#include "task/task_data.h"

#include "zelk/zelk.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk::task {

// The weights file named after the learning file: the name up to the last
// period of the file's own name (after the last '/', never a directory's),
// then ".wei"; an own name whose last period is its first character gives
// "s.wei" in the file's directory.
std::string weightsFileName(const std::string& learningFile);

// Reduces the loaded learning set to RUM rows per class (lowered to the
// smallest class) and reads the weight of every row that is left from the
// weights file `weights` ("0": none, every weight 1; `weightsText` is the
// file read whole), checked; returns the weights. The reduction draws from
// the standard generator.
std::vector<double> prepareLearningSet(const FileTaskSettings& s, const std::string& weights,
                                       const std::string& weightsText, bool speak, TaskData& d);

// A hint for each input whose sample deviation the normalization cannot use
// although its values differ: below the 1e-30 guard (it is then divided by 1
// and keeps almost no weight) or beyond the range of a double (its squares
// overflow, so it becomes 0 or not a number). The sums are those of the
// normalization, in its order.
void hintUnusableDeviations(const double* rows, long rowCount, long inputs,
                            const std::function<std::string(long)>& nameOf);

// The classifier of the task fitted on the learning rows of `d` (taken
// over) and `rowWeights`; the hints of its fit report when `speak`.
std::unique_ptr<zelk::Classifier> fitLearningSet(const FileTaskSettings& s, TaskData& d,
                                                 const std::vector<double>& rowWeights,
                                                 bool speak);

} // namespace zelk::task

#endif // ZELK_TASK_LEARNING_SET_H
