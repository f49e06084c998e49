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
