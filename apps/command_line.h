// The command line of the classification commands: one table of named
// parameters from which both the parsing and the help text come, so that a
// parameter cannot be accepted without being documented, or documented
// without being accepted. Every command that runs a file task (the plain
// `zelk` and any other front end) parses through this unit.
#ifndef ZELK_APPS_COMMAND_LINE_H
#define ZELK_APPS_COMMAND_LINE_H

#include "task/file_task.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::cli {

// A command line that cannot be run: the message names the argument.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything the command line sets: the file task's settings, plus what only
// the command uses.
struct Options {
    zelk::task::FileTaskSettings task;
    long threads = 0; // 0: the classifier's own default
    bool shard = false; // zelk-mpi: each process holds a part of the learning rows
};

// One named parameter: its name, the form of its value for the help, the
// help lines, and how its value is applied (throws UsageError).
struct Parameter {
    const char* name;
    const char* value;
    const char* help; // nullptr: made by makeHelp when the help is printed
    void (*apply)(Options& options, const std::string& value, std::vector<std::string>& notes);
    const std::string& (*makeHelp)() = nullptr;
};

// The named parameters, in the order the help lists them.
const std::vector<Parameter>& parameters();

enum class Request { Run, Help, Version };

struct Parsed {
    Request request = Request::Run;
    Options options;
    // Notices for standard error that do not stop the run (an ignored parameter).
    std::vector<std::string> notes;
};

// Parses `zelk LearningFile TestFile [ParName=Parvalue ...]`, `--help`, `-h`
// and `--version`. Every argument is checked before any file is touched.
Parsed parseCommandLine(int argc, const char* const* argv);

// The usage line.
std::string usageLine();

// The command's help: usage, the two files, every parameter of the table,
// the files a run writes and the exit statuses. Never waits for a key.
std::string helpText();

// The line that ends a run on standard output: "2 of 30 test rows
// misclassified (6.7 %); results in examples/iris.RES" (or, for a test file
// without classes, how many rows were classified); empty when no results
// file was written.
std::string summaryLine(const zelk::task::FileTaskResult& result);

// The line after the summary: the classes of the results file's probability
// columns, in their order (the order of first appearance in the learning
// file).
std::string columnsLine(const zelk::task::FileTaskResult& result);

// The whole command: parses the arguments, prints the help, the version or a
// usage error, runs the task through `engine` and prints the summary. Only a
// process whose engine writes the output prints anything. Returns the exit
// status. `terminalIsTheUsers` false: a terminal on standard output is not
// the user's (an MPI launcher's), so the default Progress is rows.
int runCommand(int argc, const char* const* argv, zelk::task::ClassifyEngine& engine,
               bool terminalIsTheUsers = true);

} // namespace zelk::cli

#endif // ZELK_APPS_COMMAND_LINE_H
