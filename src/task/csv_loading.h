// The loading of comma-separated files (FileType=csv) of a file task.
#ifndef ZELK_TASK_CSV_LOADING_H
#define ZELK_TASK_CSV_LOADING_H

#include "task/file_task.h"
#include "task/task_data.h"

#include "input/csv_table.h"
#include "input/file_check.h"

#include <functional>
#include <string>
#include <vector>

namespace zelk::task {

// Reads the learning text, calls `beforeTest`, then reads the test text, as
// loadTextFiles does; the columns chosen go to `layout`.
void loadCsvFiles(const FileTaskSettings& s, const std::string& learnText,
                  const std::string& testText, const std::string& weights,
                  const std::string& text, bool speak, TaskData& d,
                  zelk::input::CsvLayout& layout, std::vector<zelk::input::UnknownClass>& unknown,
                  const std::function<void()>& beforeTest);

} // namespace zelk::task

#endif // ZELK_TASK_CSV_LOADING_H
