// The loading of the text formats (file types 0, 1 and 2) of a file task.
#ifndef ZELK_TASK_TEXT_LOADING_H
#define ZELK_TASK_TEXT_LOADING_H

#include "task/file_task.h"
#include "task/task_data.h"

#include "input/file_check.h"

#include <functional>
#include <string>
#include <vector>

namespace zelk::task {

// The inputs of a row of the learning file: DIM= for file type 2 (which
// needs it), else the items of the text's first line less the class item.
// Throws the task's refusal of a file without rows or without inputs; the
// old text of a missing DIM= on standard output when `speak`.
long textInputs(const FileTaskSettings& s, long fileType, const std::string& learnText,
                bool speak);

// Checks `text`, the file `name` in its `role` ("learning file", "test
// file"), as rows of `inputs` numbers and `classItems` class items; throws
// the refusal of a flaw or of a file without rows.
zelk::input::FileShape checkTextRows(const std::string& name, const std::string& role,
                                     const std::string& text, long fileType, long inputs,
                                     long classItems, long threads);

// Checks the test file's text of a task whose learning rows hold d.inputs
// inputs: the class items of its rows (d.classItems set) and its rows.
zelk::input::FileShape checkTestText(const FileTaskSettings& s, long fileType,
                                     const std::string& testText, long threads, TaskData& d);

// Loads the checked learning rows (`shape` from checkTextRows) into `d`:
// learnValues, learnSize, labels, labelList (room for every class of the
// file, at least kMaxClasses) and classSizes; d.inputs is set. The row count
// line of the task on standard output when `speak`.
void loadLearningRows(const std::string& name, const std::string& text, long fileType,
                      const zelk::input::FileShape& shape, long threads, bool speak, TaskData& d);

// Loads the checked test rows into d.testValues and d.testSize, their
// classes by the learning set's labelList (d.inputs, d.classItems set).
void loadTestRows(const std::string& name, const std::string& text, long fileType,
                  const zelk::input::FileShape& shape, long threads, TaskData& d);

// The classes of the loaded test rows (of `testText`) that the learning
// file lacks, in order of first appearance.
std::vector<zelk::input::UnknownClass> lackingTestClasses(const std::string& testText,
                                                          long fileType, const TaskData& d);

// Checks and loads the learning file, calls `beforeTest`, then checks and
// loads the test file (the texts are the files read whole); the header line
// of the task on standard output when `speak`. The classes of the test file
// that the learning file lacks go to `unknown`.
void loadTextFiles(const FileTaskSettings& s, long fileType, const std::string& learnText,
                   const std::string& testText, const std::string& weights,
                   const std::string& text, bool speak, TaskData& d,
                   std::vector<zelk::input::UnknownClass>& unknown,
                   const std::function<void()>& beforeTest);

} // namespace zelk::task

#endif // ZELK_TASK_TEXT_LOADING_H
