// The whole of the `zelk` command, with the classification step given: the
// plain command classifies in its own process, `zelk-mpi` over the processes
// of an MPI run, and both give the same output for the same arguments.
#ifndef ZELK_APPS_RUN_COMMAND_H
#define ZELK_APPS_RUN_COMMAND_H

#include "classifier/file_task.h"

namespace zelk_cli {

// Parses the arguments, answers --help and --version, runs the task through
// `engine` and prints the summary line; returns the exit status.
int runCommand(int argc, const char* const* argv, zelk_classifier::ClassifyEngine& engine);

} // namespace zelk_cli

#endif // ZELK_APPS_RUN_COMMAND_H
