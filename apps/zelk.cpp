// zelk: runs one file-driven classification task.
//
//   zelk LearningFile TestFile [ParName=Parvalue ...]
//
// The named parameters are those the help documents (FileType, DIM, SWEI,
// sweic, Metric, Repeat, txt2, argv0, RUM, AdHoc) and Threads, the number of
// worker threads of the classifier. Every argument is checked before any file
// is touched; a bad one gets a one-line message on standard error and exit
// status 2.
#include "zelk.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Task {
    std::string learningFile;
    std::string testFile;
    long fileType = 0;
    long dim = -1; // the dimension; only file type 2 uses it, -1: not given
    double metric = 2.0;
    long repeat = 0;
    std::string swei = "0";
    long sweic = 1;
    std::string txt2;
    std::string argv0;
    long rum = 0;
    std::string threads; // empty: the classifier's own default
};

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "zelk: %s (usage: zelk LearningFile TestFile [ParName=Parvalue ...])\n",
                 message.c_str());
    std::exit(2);
}

long parseWhole(const std::string& name, const std::string& value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE)
        usageError("parameter " + name + " needs a whole number, not '" + value + "'");
    return v;
}

double parseReal(const std::string& name, const std::string& value) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // A value too small to represent reads as (nearly) 0 and is accepted; one
    // too large to represent is refused.
    if (value.empty() || *end != '\0' || (errno == ERANGE && std::fabs(v) > 1.0))
        usageError("parameter " + name + " needs a number, not '" + value + "'");
    return v;
}

Task parseArguments(int argc, char** argv) {
    Task task;
    task.argv0 = argc > 0 ? argv[0] : "zelk";
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            if (files == 0) task.learningFile = arg;
            else if (files == 1) task.testFile = arg;
            else usageError("unexpected argument '" + arg + "' (parameters take the form ParName=Parvalue)");
            ++files;
            continue;
        }
        const std::string name = arg.substr(0, eq);
        const std::string value = arg.substr(eq + 1);
        if (name == "FileType") task.fileType = parseWhole(name, value);
        else if (name == "DIM") task.dim = parseWhole(name, value);
        else if (name == "SWEI") task.swei = value;
        else if (name == "sweic") {
            task.sweic = parseWhole(name, value);
            if (task.sweic < 1) usageError("parameter sweic counts columns from 1");
        }
        else if (name == "Metric") task.metric = parseReal(name, value);
        else if (name == "Repeat") task.repeat = parseWhole(name, value);
        else if (name == "txt2") task.txt2 = value;
        else if (name == "argv0") task.argv0 = value;
        else if (name == "RUM") task.rum = parseWhole(name, value);
        else if (name == "AdHoc") {
            parseReal(name, value);
            std::fprintf(stderr, "zelk: parameter AdHoc has no effect and is ignored\n");
        } else if (name == "Threads") {
            if (parseWhole(name, value) < 1) usageError("parameter Threads needs a whole number of at least 1");
            task.threads = value;
        } else {
            usageError("unknown parameter '" + name + "'");
        }
    }
    if (files < 2) usageError(files == 0 ? "missing LearningFile and TestFile" : "missing TestFile");
    if (task.fileType < 0 || task.fileType > 2) usageError("parameter FileType must be 0, 1 or 2");
    return task;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        zelkhelp();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printversion();
        return 0;
    }
    const Task task = parseArguments(argc, argv);
    // The classifier takes its thread count from the environment.
    if (!task.threads.empty()) ::setenv("ZELK_THREADS", task.threads.c_str(), 1);

    zelkmain(task.learningFile.c_str(), task.testFile.c_str(), task.fileType, task.dim,
             task.metric, task.repeat, task.swei.c_str(), task.sweic, task.txt2.c_str(),
             task.argv0.c_str(), task.rum);
    return 0;
}
