// zelk: runs one file-driven classification task.
//
//   zelk LearningFile TestFile [ParName=Parvalue ...]
//
// The named parameters come from one table (command_line.h), which also
// gives the help. Every argument is checked before any file is touched; a bad
// one gets a one-line message on standard error and exit status 2. The exit
// statuses of a run are listed by `zelk --help`.
#include "command_line.h"

int main(int argc, char** argv) {
    zelk::task::LocalEngine engine;
    return zelk::cli::runCommand(argc, argv, engine);
}
