// What a file task checks before it reads a row or writes a file: the names,
// the inputs read whole, and outputs that would replace an input or go
// through a link.
#ifndef ZELK_TASK_INPUT_CHECKS_H
#define ZELK_TASK_INPUT_CHECKS_H

#include "task/file_task.h"

#include <string>
#include <utility>
#include <vector>

namespace zelk::task {

// The input files of a task: (role, name).
using Inputs = std::vector<std::pair<std::string, std::string>>;

// Reads the input `name` (its `role`: "learning file") whole into `text`.
void readInput(const FileTaskSettings& s, const std::string& role, const std::string& name,
               std::string& text);

// Refuses an output file name (`what`: "results file") that is one of the
// input files.
void refuseOverwrite(const std::string& results, const Inputs& inputs,
                     const char* what = "results file");

// Refuses an input that is one of the fixed files the run writes, and a
// register that is a symbolic link (rows are appended to the file itself,
// never through a link).
void refuseFixedOutputs(const Inputs& inputs);

// Refuses a file name or a program name that would break the TAB-separated
// lines of the results file and the register.
void refuseBreakingName(const std::string& role, const std::string& name);

// A command's checks of its outputs before any row is computed: the results
// file's place, and a register that is a directory.
void refuseUnwritableOutputs(const FileTaskSettings& s, const std::string& resultsFile);

} // namespace zelk::task

#endif // ZELK_TASK_INPUT_CHECKS_H
