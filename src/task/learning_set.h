// The learning set of a file task between loading and fitting: the weights
// file's name, the reduction to RUM rows per class and the weights, the
// hints on its inputs, and the fit.
#ifndef ZELK_TASK_LEARNING_SET_H
#define ZELK_TASK_LEARNING_SET_H

#include "task/file_task.h"
#include "task/task_data.h"

#include "zelk/zelk.hpp"

#include <cmath>
#include <cstddef>
#include <cstdlib>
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

// The rows the reduction to `rum` rows per class draws from the standard
// generator, class by class, with replacement: emit(i) for each row i (from
// 0) in the order the reduced set holds them. classOf(i) is the class of row
// i as a double (a class index).
template <class ClassOf, class Emit>
void drawReducedRows(long rowCount, long labels, long rum, ClassOf&& classOf, Emit&& emit) {
    for (long m = 0; m < labels; ++m) {
        for (long taken = 0; taken < rum;) {
            const double r = static_cast<double>(std::rand());
            const double index = std::trunc(r * static_cast<double>(rowCount) / 2147483647.0);
            // Only the generator's largest value gives the index rowCount,
            // which names no row: such a draw is passed over like a row of
            // another class, and the next draw follows.
            if (!(index < static_cast<double>(rowCount))) continue;
            const long i = static_cast<long>(index);
            if (classOf(i) != static_cast<double>(m)) continue;
            emit(i);
            ++taken;
        }
    }
}

// The line the reduction writes on standard output.
void reportReduction(long rum, long labels, long inputs);

// Reduces the loaded learning set to RUM rows per class (lowered to the
// smallest class) and reads the weight of every row that is left from the
// weights file `weights` ("0": none, every weight 1; `weightsText` is the
// file read whole), checked; returns the weights. The reduction draws from
// the standard generator.
std::vector<double> prepareLearningSet(const FileTaskSettings& s, const std::string& weights,
                                       const std::string& weightsText, bool speak, TaskData& d);

// The weights of rows firstRow .. firstRow + rows - 1 (from 0) of the
// reduced learning set: item sweic (1-based) of the row's line of the
// weights file, as an absolute value; a missing line or item gives 1, as
// does every item of a sweic below 1 and the file "0".
std::vector<double> readWeights(const std::string& weightsFile, long firstRow, long rows,
                                long sweic);

// A hint for each input whose sample deviation the normalization cannot use
// although its values differ: below the 1e-30 guard (it is then divided by 1
// and keeps almost no weight) or beyond the range of a double (its squares
// overflow, so it becomes 0 or not a number). The sums are those of the
// normalization, in its order.
void hintUnusableDeviations(const double* rows, long rowCount, long inputs,
                            const std::function<std::string(long)>& nameOf);

// The two steps of hintUnusableDeviations for sums made elsewhere (a chain
// of processes over their ranges of rows): each input's lowest and highest
// value widened by the rows, and the hints from those and the sums of the
// squares of each input's differences from its mean over `rowCount` rows.
void addToInputRanges(const double* rows, long rowCount, long inputs, double* low,
                      double* high);
void hintDeviations(const double* low, const double* high, const double* squares, long rowCount,
                    long inputs, const std::function<std::string(long)>& nameOf);

// The classifier of the task fitted on the learning rows of `d` (taken
// over) and `rowWeights`; the hints of its fit report when `speak`.
std::unique_ptr<zelk::Classifier> fitLearningSet(const FileTaskSettings& s, TaskData& d,
                                                 const std::vector<double>& rowWeights,
                                                 bool speak);

// The hints of a fit report of a learning set of `rows` rows whose classes
// hold rowsOfClass rows each.
void hintFitReport(const zelk::FitReport& report, const TaskData& d, long rows,
                   const std::vector<long>& rowsOfClass);

} // namespace zelk::task

#endif // ZELK_TASK_LEARNING_SET_H
