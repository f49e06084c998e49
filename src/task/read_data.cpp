// zelk::read_data: a data file read by the file task's own check and loader.
#include "zelk/zelk.hpp"

#include "task/input_checks.h"
#include "task/task_data.h"
#include "task/task_failure.h"
#include "task/text_loading.h"

#include "support/threads.h"

#include <string>

namespace zelk {

// Reads a data file into Samples through a TaskData: the text is read whole, the number of inputs
// settled, the rows checked, and the shape found by the check handed to the loader. Labelled rows
// go through the learning loader, others through the test loader. A TaskFailure does not leave the
// function: it becomes Error for a file failure and InvalidArgument for the rest, with its hint on
// a second line.
Samples read_data(const std::string& path, int file_type, long dim, bool labelled) {
    if (file_type < 0 || file_type > 2)
        throw InvalidArgument("file type " + std::to_string(file_type) + " is none of 0, 1 and 2");
    if (file_type == 2 && !labelled)
        throw InvalidArgument("every row of a file of type 2 ends with a class string");
    task::FileTaskSettings s;
    s.learningFile = path;
    s.fileType = file_type;
    s.dim = dim;
    // The file is the learning file of a task, or a test file without classes.
    const std::string role = labelled ? "learning file" : "test file";
    task::TaskData d;
    try {
        std::string text;
        task::readInput(s, role, path, text);
        // A dim of 0 or more is taken as given, except for type 2, where the inputs are counted
        // from the text whatever dim says.
        d.inputs = file_type != 2 && dim >= 0 ? dim : task::textInputs(s, file_type, text, false);
        const long threads = support::classifierThreads();
        const input::FileShape shape = task::checkTextRows(path, role, text, file_type, d.inputs,
                                                           labelled ? 1 : 0, threads);
        if (labelled) {
            task::loadLearningRows(path, text, file_type, shape, threads, false, d);
        } else {
            // No learning file has filled the class slots here, so the test loader gets blank
            // ones; d.labels stays 0.
            d.labelList.assign(static_cast<std::size_t>(task::kMaxClasses * task::kLabLen), '\0');
            task::loadTestRows(path, text, file_type, shape, threads, d);
        }
    } catch (const task::TaskFailure& f) {
        const std::string what = f.hint.empty() ? f.message : f.message + "\nhint: " + f.hint;
        if (f.status == task::kExitFileFailure) throw Error(what);
        throw InvalidArgument(what);
    }
    Samples out;
    out.rows = static_cast<std::size_t>(labelled ? d.learnSize : d.testSize);
    out.cols = static_cast<std::size_t>(d.inputs);
    const double* rows = labelled ? d.learnValues.data() : d.testValues.data();
    out.values.reserve(out.rows * out.cols);
    for (std::size_t i = 0; i < out.rows; ++i) {
        // Loaded rows are inputs + 1 values apart, the class index last: with 3 inputs, row 2
        // starts at value 8 and its class is value 11.
        const double* row = rows + i * (out.cols + 1);
        out.values.insert(out.values.end(), row, row + out.cols);
        if (labelled) out.y.push_back(static_cast<long>(row[out.cols]));
    }
    for (long c = 0; labelled && c < d.labels; ++c)
        out.classes.push_back(d.className(static_cast<std::size_t>(c)));
    return out;
}

} // namespace zelk
