// The file-driven classification task: two file names in, a results file, a
// register row and a progress file out.
//
// Before anything is written the task checks its inputs: each file must be a
// regular file whose every row the loader reads whole (input/file_check.h),
// and the results file must not be one of the inputs. The classification is
// one call through an engine (file_task.h); the results file holds the rows
// that were classified, and a failure is a message and an exit status.
//
// A command's run (FileTaskSettings::commandRun) also stops on a signal,
// checks the results file's place before the first row, keeps its committed
// rows in a checkpoint and, with Resume=1, takes the rows of an earlier run's
// checkpoint and hands the engine only the rows after them.
#include "zelk.h"

#include "classifier/console_rows.h"
#include "classifier/file_task.h"
#include "classifier/fit_rows.h"
#include "metrics/metric_codes.h"
#include "support/c_locale.h"
#include "support/codes.h"
#include "support/large_pages.h"
#include "support/threads.h"
#include "input/csv_table.h"
#include "input/file_check.h"
#include "input/text_load.h"
#include "reports/checkpoint.h"
#include "reports/report_files.h"
#include "support/stop_signals.h"
#include "support/zeroed_array.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zelk::classifier::kExitBadInput;
using zelk::classifier::kExitFileFailure;
using zelk::classifier::kExitUsage;

// A task that cannot go on: its exit status, the message and a hint.
struct TaskFailure {
    TaskFailure(int s, std::string m, std::string h = {})
        : status(s), message(std::move(m)), hint(std::move(h)) {}
    int status;
    std::string message;
    std::string hint;
};

constexpr long kRowItems = 10010;   // the shared value row of the task
constexpr long kMaxClasses = 100; // label slots at least; more when the file has more classes
constexpr long kLabLen = 20;
constexpr long kErrorCounters = 20;

// The weights file named after the learning file: the name up to the last
// period of the file's own name (after the last '/', never a directory's),
// then ".wei"; an own name whose last period is its first character gives
// "s.wei" in the file's directory.
std::string weightsFileName(const std::string& learningFile) {
    const auto slash = learningFile.rfind('/');
    const size_t own = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = learningFile.rfind('.');
    std::string base;
    if (dot == std::string::npos || dot < own) base = learningFile;
    else if (dot == own) base = learningFile.substr(0, own) + "s";
    else base = learningFile.substr(0, dot);
    return base + ".wei";
}

// Reduces the learning set to rum rows per class, drawn with replacement
// from the standard generator, class by class; returns the new row count.
long reduceLearningSet(double* rows, long rowCount, long inputs, long labels, long rum,
                       bool speak) {
    const long rowLen = inputs + 1;
    zelk::support::ZeroedArray reduced(static_cast<size_t>(labels * rum * rowLen));
    double* out = reduced.data();
    for (long m = 0; m < labels; ++m) {
        for (long taken = 0; taken < rum;) {
            const double r = static_cast<double>(std::rand());
            const double index = std::trunc(r * static_cast<double>(rowCount) / 2147483647.0);
            // Only the generator's largest value gives the index rowCount,
            // which names no row: such a draw is passed over like a row of
            // another class, and the next draw follows.
            if (!(index < static_cast<double>(rowCount))) continue;
            const double* row = rows + static_cast<long>(index) * rowLen;
            if (std::trunc(row[inputs]) != static_cast<double>(m)) continue;
            std::memcpy(out, row, static_cast<size_t>(rowLen) * sizeof(double));
            out += rowLen;
            ++taken;
        }
    }
    if (speak)
        std::printf("Reduced learning set to %li samples/class, %li classes, %li inputs.\n", rum,
                    labels, inputs);
    std::memcpy(rows, reduced.data(), reduced.size() * sizeof(double));
    return rum * labels;
}

// One weight per learning row: item sweic (1-based) of line j of the weights
// file, as an absolute value; a missing line or item gives 1. A sweic below 1
// names no item of any line, so every weight is then 1.
std::vector<double> readWeights(const std::string& weightsFile, long rows, long sweic,
                                std::vector<double>& a) {
    std::vector<double> rowWeights(static_cast<size_t>(rows), 1.0);
    if (weightsFile == "0") return rowWeights;
    FILE* f = std::fopen(weightsFile.c_str(), "rt");
    if (f == nullptr) throw TaskFailure(kExitFileFailure, "Cannot open file to read " + weightsFile + ".");
    for (long j = 0; j < rows; ++j) {
        const long items = CtiRadek(f, a);
        if (sweic >= 1 && items >= sweic) rowWeights[static_cast<size_t>(j)] = std::fabs(a[static_cast<size_t>(sweic - 1)]);
    }
    std::fclose(f);
    return rowWeights;
}

void hint(const std::string& text) { std::fprintf(stderr, "zelk: hint: %s\n", text.c_str()); }

// The message for a file that cannot be opened: the library's fixed text for
// zelkmain, the file's role for the command ("the learning file x").
std::string cannotOpen(const zelk::classifier::FileTaskSettings& s, const std::string& fixed,
                       const std::string& role, const std::string& name) {
    return s.libraryRules ? fixed : "cannot open the " + role + " " + name;
}

// An output file's failure. An open failure is the library's fixed text for
// zelkmain, the file's role for the command, with the reason after it.
std::string outputFailure(const zelk::classifier::FileTaskSettings& s,
                          const zelk::reports::FileFailure& f, const char* fixed,
                          const std::string& role, const std::string& name) {
    if (!f.opening) return f.reason;
    const auto colon = f.reason.rfind(": ");
    const std::string reason = colon == std::string::npos ? f.reason : f.reason.substr(colon + 2);
    return cannotOpen(s, fixed, role, name) + " (" + reason + ")";
}

void readInput(const zelk::classifier::FileTaskSettings& s, const std::string& role,
               const std::string& name, std::string& text) {
    const zelk::input::FileProblem p = zelk::input::readWholeFile(
        name, cannotOpen(s, "Procedure CountFile: Cannot open file to read " + name + ".", role, name),
        text, zelk::support::classifierThreads());
    if (p) throw TaskFailure(p.status, p.message, p.hint);
}

void check(const zelk::input::FileProblem& p) {
    if (p) throw TaskFailure(p.status, p.message, p.hint);
}

using Inputs = std::vector<std::pair<std::string, std::string>>;

// The input (role, name) that is the file `output` names, whatever the names
// look like, or nullptr.
const std::pair<std::string, std::string>* inputThatIs(const std::string& output,
                                                       const Inputs& inputs) {
    struct stat out;
    if (::stat(output.c_str(), &out) != 0) return nullptr;
    for (const auto& input : inputs) {
        struct stat in;
        if (::stat(input.second.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return &input;
    }
    return nullptr;
}

// Refuses an output file name (`what`: "results file") that is one of the
// input files.
void refuseOverwrite(const std::string& results, const Inputs& inputs,
                     const char* what = "results file") {
    if (const auto* in = inputThatIs(results, inputs))
        throw TaskFailure(kExitFileFailure,
                          std::string("the ") + what + " " + results + " is the " + in->first +
                              " " + in->second + "; nothing was written",
                          "rename the test file: the results go to its name with the "
                          "extension .RES");
}

// Refuses an input that is one of the fixed files the run writes, and a
// register that is a symbolic link (rows are appended to the file itself,
// never through a link).
void refuseFixedOutputs(const Inputs& inputs) {
    for (const char* fixed : {"howfar.txt", "register.txt"})
        if (const auto* in = inputThatIs(fixed, inputs))
            throw TaskFailure(kExitFileFailure,
                              "the " + in->first + " " + in->second + " is " + fixed +
                                  ", which the run writes; nothing was written",
                              "rename the file: the run rewrites howfar.txt and appends to "
                              "register.txt in the current directory");
    struct stat reg;
    if (::lstat("register.txt", &reg) == 0 && S_ISLNK(reg.st_mode))
        throw TaskFailure(kExitFileFailure,
                          "register.txt is a symbolic link; the run appends its row to the file "
                          "itself, never through a link; nothing was written",
                          "remove the link, or run in another directory");
}

// Refuses a file name or a program name that would break the TAB-separated
// lines of the results file and the register.
void refuseBreakingName(const std::string& role, const std::string& name) {
    if (name.find_first_of("\t\n\r") != std::string::npos)
        throw TaskFailure(kExitUsage, "the " + role + " '" + zelk::input::printable(name) +
                                          "' holds a TAB, a line end or a carriage return, "
                                          "which would break the lines of the results file and "
                                          "the register; nothing was read or written");
}

// A hint for each input whose sample deviation the normalization cannot use
// although its values differ: below the 1e-30 guard (it is then divided by 1
// and keeps almost no weight) or beyond the range of a double (its squares
// overflow, so it becomes 0 or not a number). The sums are those of the
// normalization, in its order.
void hintUnusableDeviations(const double* rows, long rowCount, long inputs,
                            const std::function<std::string(long)>& nameOf) {
    if (rowCount < 2) return;
    const auto lg = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%lg", v); // in the task's C locale
        return std::string(text);
    };
    const long rowLen = inputs + 1;
    const auto n = static_cast<size_t>(inputs);
    // Row by row, as the normalization walks the set: each input's sums take
    // their terms in row order.
    std::vector<double> mean(n, 0.0), squares(n, 0.0), low(n, HUGE_VAL), high(n, -HUGE_VAL);
    for (long i = 0; i < rowCount; ++i) {
        const double* row = rows + i * rowLen;
        for (size_t j = 0; j < n; ++j) {
            mean[j] += row[j];
            low[j] = std::min(low[j], row[j]);
            high[j] = std::max(high[j], row[j]);
        }
    }
    for (size_t j = 0; j < n; ++j) mean[j] /= static_cast<double>(rowCount);
    for (long i = 0; i < rowCount; ++i) {
        const double* row = rows + i * rowLen;
        for (size_t j = 0; j < n; ++j) {
            const double t = row[j] - mean[j];
            squares[j] += t * t;
        }
    }
    for (size_t j = 0; j < n; ++j) {
        if (!(low[j] < high[j]) || !std::isfinite(low[j]) || !std::isfinite(high[j])) continue;
        const double deviation = std::sqrt(squares[j] / static_cast<double>(rowCount - 1));
        const std::string name = nameOf(static_cast<long>(j));
        if (deviation < 1e-30)
            hint(name + " of the learning file varies (from " + lg(low[j]) + " to " + lg(high[j]) +
                 ") but its deviation " + lg(deviation) + " is below 1e-30, where the "
                 "normalization divides by 1: it has almost no weight; scale the input "
                 "(multiply it by a power of ten)");
        else if (!std::isfinite(deviation))
            hint(name + " of the learning file has values so large that their squares "
                 "overflow: its deviation is not finite and the normalization makes it 0 or not "
                 "a number; scale the input (divide it by a power of ten)");
    }
}

// What a checkpoint of the task is tied to: every input file (its name,
// size, modification time and the hash of its first and last blocks, taken
// from the text read) and every parameter that changes the output.
std::vector<zelk::reports::CheckpointItem>
taskIdentity(const zelk::classifier::FileTaskSettings& s, long fileType,
             const std::vector<std::pair<std::string, std::string>>& inputs,
             const std::vector<const std::string*>& texts) {
    std::vector<zelk::reports::CheckpointItem> items;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& [role, name] = inputs[i];
        struct stat st {};
        ::stat(name.c_str(), &st);
        char time[64];
        std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long>(st.st_mtim.tv_nsec));
        items.push_back({role, name});
        items.push_back({role + " size", std::to_string(static_cast<long long>(st.st_size))});
        items.push_back({role + " modification time", time});
        items.push_back({role + " first and last blocks", zelk::reports::blocksHash(*texts[i])});
    }
    char metric[40];
    std::snprintf(metric, sizeof metric, "%.17g", s.metric);
    items.push_back({"FileType", fileType == zelk::classifier::kCsvFileType ? "csv" : std::to_string(fileType)});
    items.push_back({"DIM", std::to_string(s.dim)});
    items.push_back({"Metric", metric});
    items.push_back({"SWEI", s.swei});
    items.push_back({"sweic", std::to_string(s.sweic)});
    items.push_back({"RUM", std::to_string(s.rum)});
    items.push_back({"ClassColumn", s.classColumn});
    items.push_back({"argv0", s.argv0});
    return items;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
    return out;
}

// The learning and test sets of a task, as the classifier and the results
// writer take them.
struct TaskData {
    long inputs = 0;                 // inputs of a row
    long labels = 0;                 // classes of the learning file
    std::vector<char> labelList;     // their class strings, kLabLen characters each
    long learnSize = 0;              // learning rows
    // Rows of inputs + 1: inputs, class index; taken over by the classifier.
    zelk::support::LargeVector<double> learnValues;
    std::vector<long> classSizes;    // learning rows per class
    long classItems = 0;             // 1 when the test rows carry their class, else 0
    long testSize = 0;               // test rows
    std::vector<double> testValues;  // rows of inputs + 1: inputs, class index (or 0)
};

// File types 0, 1 and 2: the checking pass, then the loaders.
void loadTextFiles(const zelk::classifier::FileTaskSettings& s, long fileType,
                   const std::string& learnText, const std::string& testText,
                   const std::string& weights, const std::string& text, bool speak,
                   TaskData& d, std::vector<zelk::input::UnknownClass>& unknown,
                   const std::function<void()>& beforeTest) {
    const char* learn = s.learningFile.c_str();
    const char* test = s.testFile.c_str();
    if (fileType != 2) {
        const long items = zelk::input::firstLineItemCount(learnText);
        if (items < 1) {
            zelk::input::FileShape shape;
            check(zelk::input::checkDataFile(s.learningFile, "learning file", learnText, fileType, 0,
                                           1, shape));
            throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile + " holds no row");
        }
        d.inputs = items - 1;
        if (d.inputs == 0)
            throw TaskFailure(kExitBadInput,
                              s.learningFile + ", line 1: one item, a class without inputs",
                              learnText.substr(0, learnText.find('\n')).find(',') !=
                                      std::string::npos
                                  ? "the file looks comma-separated: FileType=csv reads it"
                                  : "");
    } else if (s.dim < 0) {
        if (speak)
            std::printf("Input error: You have to state the dimension using DIM=... named "
                        "parameter when using FileType=2.\n");
        throw TaskFailure(kExitUsage, "FileType=2 needs the dimension: DIM=...");
    } else {
        d.inputs = s.dim;
    }
    // The check and the load of file types 0 and 1 take every thread.
    const long threads = zelk::support::classifierThreads();
    zelk::input::FileShape learnShape;
    check(zelk::input::checkDataFile(s.learningFile, "learning file", learnText, fileType, d.inputs,
                                   1, learnShape, threads));
    if (learnShape.rows == 0)
        throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile + " holds no row");
    const long testItems = zelk::input::firstLineItemCount(testText);
    // A row of pairs always ends in its class word, however many items its
    // first line happens to hold.
    d.classItems = fileType == 2 ? 1 : testItems - d.inputs;
    if (fileType != 2 && testItems >= 0 && d.classItems != 0 && d.classItems != 1)
        throw TaskFailure(kExitBadInput,
                          s.testFile + ", line 1: " + std::to_string(testItems) +
                              " items, but the learning rows hold " + std::to_string(d.inputs) +
                              " inputs and a class: a test row needs " +
                              std::to_string(d.inputs) + " or " + std::to_string(d.inputs + 1) +
                              " items");
    zelk::input::FileShape testShape;
    check(zelk::input::checkDataFile(s.testFile, "test file", testText, fileType, d.inputs,
                                   fileType == 2 ? 1 : d.classItems, testShape, threads));
    if (testShape.rows == 0)
        throw TaskFailure(kExitBadInput, "the test file " + s.testFile + " holds no row");
    if (speak && fileType == 1 && learnShape.numericWords)
        hint("every class word of the learning file is a number: FileType=0 reads files of "
             "numbers only");

    if (speak)
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:%li ",
                    text.c_str(), learn, test, weights.c_str(), s.sweic, d.inputs, fileType);

    // Room for every class of the file: the label list holds as many slots
    // as the check found classes, at least the usual 100.
    const long maxClasses = std::max(kMaxClasses, learnShape.classes);
    d.labelList.assign(static_cast<size_t>(maxClasses * kLabLen), '\0');
    // The value row shared by every line read of the task.
    std::vector<double> a(static_cast<size_t>(std::max(kRowItems, d.inputs + 2)), 0.0);
    d.labels = 0;
    d.classSizes.assign(static_cast<size_t>(maxClasses), 0);
    // Types 0 and 1 from the checked text in memory, on every thread; where
    // that reading is not the check's, the loaders read the file.
    const bool fromText =
        fileType != 2 &&
        zelk::input::loadTextRows(learnText, {fileType, d.inputs, 1, true}, d.labels,
                                  d.labelList.data(), maxClasses,
                                  [&d](size_t n) {
                                      d.learnValues.assign(n, 0.0);
                                      return d.learnValues.data();
                                  },
                                  d.classSizes.data(), threads) == learnShape.rows &&
        d.labels == learnShape.classes;
    if (fromText) {
        d.learnSize = learnShape.rows;
    } else {
        d.labels = 0;
        std::fill(d.labelList.begin(), d.labelList.end(), '\0');
        std::fill(d.classSizes.begin(), d.classSizes.end(), 0);
        CountFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
                  maxClasses, 1);
    }
    if (speak) std::printf("RadkuSite=%li  Labels=%li\n", d.learnSize, d.labels);
    if (d.learnSize != learnShape.rows || d.labels != learnShape.classes)
        throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile +
                                             " was read differently by the check and the loader");
    if (!fromText) {
        d.learnValues.assign(static_cast<size_t>((d.inputs + 1) * d.learnSize), 0.0);
        ReadFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
                 d.learnValues.data(), d.classSizes.data(), 1);
    }
    beforeTest();
    const bool testFromText =
        fileType != 2 &&
        zelk::input::loadTextRows(testText, {fileType, d.inputs, d.classItems, false}, d.labels,
                                  d.labelList.data(), maxClasses,
                                  [&d](size_t n) {
                                      d.testValues.assign(n, 0.0);
                                      return d.testValues.data();
                                  },
                                  nullptr, threads) == testShape.rows;
    if (testFromText) {
        d.testSize = testShape.rows;
    } else {
        CountFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
                  maxClasses, d.classItems);
        if (d.testSize != testShape.rows)
            throw TaskFailure(kExitBadInput, "the test file " + s.testFile +
                                                 " was read differently by the check and the loader");
        d.testValues.assign(static_cast<size_t>((d.inputs + 1) * d.testSize), 0.0);
        ReadFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
                 d.testValues.data(), d.classSizes.data(), d.classItems);
    }
    // Test rows of a class the learning file lacks carry the index `labels`.
    bool lacking = false;
    for (long i = 0; i < d.testSize && d.classItems == 1 && !lacking; ++i)
        lacking = d.testValues[static_cast<size_t>(i * (d.inputs + 1) + d.inputs)] ==
                  static_cast<double>(d.labels);
    if (lacking) {
        std::vector<std::string> known;
        for (long c = 0; c < d.labels; ++c)
            known.emplace_back(d.labelList.data() + c * kLabLen,
                               strnlen(d.labelList.data() + c * kLabLen, kLabLen - 1));
        unknown = zelk::input::unknownClasses(testText, fileType, d.inputs, known);
    }
}

// Comma-separated files: an optional header line, the class in the last
// column or the one ClassColumn names; the test file may lack that column.
void loadCsvFiles(const zelk::classifier::FileTaskSettings& s, const std::string& learnText,
                  const std::string& testText, const std::string& weights,
                  const std::string& text, bool speak, TaskData& d,
                  zelk::input::CsvLayout& layout, std::vector<zelk::input::UnknownClass>& unknown,
                  const std::function<void()>& beforeTest) {
    const auto check = [](const zelk::input::CsvFault& f) {
        if (f) throw TaskFailure(f.status == 2 ? kExitUsage : kExitBadInput, f.message, f.hint);
    };
    zelk::input::CsvChoice choice;
    choice.classColumn = s.classColumn;
    choice.ignoreColumns = s.ignoreColumns;
    zelk::input::CsvRows learn;
    std::vector<std::string> classes;
    check(zelk::input::readCsvLearning(s.learningFile, learnText, choice, layout, learn, classes,
                                       zelk::support::classifierThreads()));
    d.inputs = static_cast<long>(layout.inputColumns.size());
    d.learnSize = learn.rows;
    d.learnValues.assign(learn.values.begin(), learn.values.end());
    std::vector<double>().swap(learn.values);
    d.labels = static_cast<long>(classes.size());
    d.labelList.assign(static_cast<size_t>(std::max(d.labels, 1L) * kLabLen), '\0');
    for (size_t c = 0; c < classes.size(); ++c)
        std::memcpy(d.labelList.data() + c * kLabLen, classes[c].data(), classes[c].size());
    const long rowLen = d.inputs + 1;
    d.classSizes.assign(static_cast<size_t>(std::max(d.labels, 1L)), 0);
    for (long i = 0; i < d.learnSize; ++i)
        ++d.classSizes[static_cast<size_t>(d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)])];

    if (speak) {
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:csv ",
                    text.c_str(), s.learningFile.c_str(), s.testFile.c_str(), weights.c_str(),
                    s.sweic, d.inputs);
        std::printf("RadkuSite=%li  Labels=%li\n", d.learnSize, d.labels);
    }
    beforeTest();

    zelk::input::CsvRows test;
    check(zelk::input::readCsvTest(s.testFile, testText, layout, classes, test,
                                   zelk::support::classifierThreads()));
    d.classItems = test.withClass ? 1 : 0;
    d.testSize = test.rows;
    d.testValues = std::move(test.values);
    unknown = std::move(test.unknown);
}

} // namespace

namespace zelk::classifier {

const std::vector<ExitStatusText>& exitStatusTexts() {
    static const std::vector<ExitStatusText> texts = {
        {kExitDone, "every test row classified; results written"},
        {kExitFileFailure, "a file could not be opened, read or written, or an output would "
                           "replace an input file or go through a link"},
        {kExitUsage, "a parameter error, or Resume=1 refused (the checkpoint is of another "
                     "task); nothing was written"},
        {kExitBadInput, "a learning or test file that cannot be used as it is (the message "
                        "names the file and the line)"},
        {kExitInvalidDistance, "the metric gave an invalid distance; no results were written"},
        {kExitStopped, "stopped through the stop file (or, in the commands, by SIGINT, SIGTERM, "
                       "SIGHUP or SIGUSR1); the results hold the rows classified before the "
                       "stop, none when it came before the first row"},
    };
    return texts;
}

long effectiveFileType(const FileTaskSettings& settings) {
    if (settings.fileType >= 0) return settings.fileType;
    const std::string& name = settings.learningFile;
    const std::string csv = ".csv";
    if (name.size() > csv.size() && name.compare(name.size() - csv.size(), csv.size(), csv) == 0)
        return kCsvFileType;
    return 0;
}

} // namespace zelk::classifier

namespace zelk::classifier {

void LocalEngine::classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                           const zelk::RowControl& control) {
    fitted.predict_proba(test, out, control);
}

FileTaskResult runFileTask(const FileTaskSettings& s, ClassifyEngine& engine) {
    FileTaskResult result;
    const bool speak = engine.writesOutput();
    // Every number the task reads or writes, on standard output too, in the
    // C conventions, whatever locale the calling program chose.
    const zelk::support::CLocaleScope cLocale;
    try {
        if (speak) std::printf("\nZELK start. ");
        const long fileType = effectiveFileType(s);
        const std::string weights = s.swei == "1" ? weightsFileName(s.learningFile) : s.swei;
        std::string text = "ZELK (1/i) method";
        if (weights != "0") text += " sample weighted";

        // Everything that can be checked before a file is read or written.
        refuseBreakingName("learning file name", s.learningFile);
        refuseBreakingName("test file name", s.testFile);
        refuseBreakingName("weights file name", weights);
        refuseBreakingName("program name", s.argv0);
        std::string learnText, testText;
        readInput(s, "learning file", s.learningFile, learnText);
        readInput(s, "test file", s.testFile, testText);
        std::vector<std::pair<std::string, std::string>> inputs = {
            {"learning file", s.learningFile}, {"test file", s.testFile}};
        std::string weightsText;
        if (weights != "0") {
            const zelk::input::FileProblem p = zelk::input::readWholeFile(
                weights,
                cannotOpen(s, "Cannot open file to read " + weights + ".", "weights file", weights),
                weightsText);
            if (p) throw TaskFailure(p.status, p.message, p.hint);
            inputs.push_back({"weights file", weights});
        }
        const std::string resultsFile = zelk::reports::resultsFileName(s.testFile.c_str());
        refuseOverwrite(resultsFile, inputs);
        refuseFixedOutputs(inputs);
        // The checkpoint, its identity, and what a resumed run takes from it.
        const bool checkpointing = s.commandRun && speak;
        const std::string checkpointFile = zelk::reports::checkpointFileName(resultsFile);
        std::vector<zelk::reports::CheckpointItem> identity;
        zelk::reports::CheckpointText earlier;
        bool goOn = false; // there is a checkpoint to go on from
        if (checkpointing) {
            refuseOverwrite(checkpointFile, inputs, "checkpoint file");
            // The results file's place, before any row is computed.
            if (const zelk::reports::FileFailure f =
                    zelk::reports::checkResultsPlace(s.testFile.c_str()))
                throw TaskFailure(kExitFileFailure,
                                  outputFailure(s, f, "Cannot open file of Results.",
                                                "results file", resultsFile) +
                                      "; nothing was classified");
            // A register that is a directory can never take the run's row.
            struct stat reg;
            if (::stat("register.txt", &reg) == 0 && S_ISDIR(reg.st_mode))
                throw TaskFailure(kExitFileFailure,
                                  cannotOpen(s, "Cannot open file register.txt.", "register",
                                             "register.txt") +
                                      " (Is a directory); nothing was classified");
            std::vector<const std::string*> texts = {&learnText, &testText};
            if (weights != "0") texts.push_back(&weightsText);
            identity = taskIdentity(s, fileType, inputs, texts);
            bool exists = false;
            if (s.resume) {
                const zelk::reports::FileFailure f =
                    zelk::reports::readCheckpoint(checkpointFile, exists, earlier);
                if (f) throw TaskFailure(kExitFileFailure, f.reason);
            } else {
                struct stat st;
                exists = ::stat(checkpointFile.c_str(), &st) == 0;
            }
            if (s.resume && !exists) {
                std::fprintf(stderr,
                             "zelk: Resume=1: there is no checkpoint %s; the run starts from its "
                             "first row\n",
                             checkpointFile.c_str());
            } else if (s.resume && !earlier.wellFormed) {
                throw TaskFailure(kExitUsage,
                                  "Resume=1: " + checkpointFile +
                                      " is no checkpoint that can be read; nothing was classified",
                                  "run without Resume=1 to start from the first row (the file "
                                  "is then replaced)");
            } else if (s.resume) {
                const std::vector<std::string> differences =
                    zelk::reports::identityDifferences(earlier.identity, identity);
                if (!differences.empty())
                    throw TaskFailure(kExitUsage,
                                      "Resume=1 refused: the checkpoint " + checkpointFile +
                                          " is of another task: " + joined(differences, "; ") +
                                          "; nothing was classified",
                                      "run without Resume=1 to start from the first row (the "
                                      "checkpoint is then replaced)");
                goOn = true;
            } else if (exists) {
                hint("the checkpoint " + checkpointFile +
                     " of an earlier run is replaced once this run has rows to keep; Resume=1 "
                     "continues a stopped run");
            }
        }
        if (speak && stopFileSaysStop(s.watch))
            hint("the stop file ctrl asks to stop: the run stops before its first row; remove "
                 "ctrl to classify");

        TaskData d;
        std::vector<double> rowWeights;
        // The learning set is reduced and weighted before the test file is
        // loaded, as the task has always done it (the reduction draws from
        // the standard generator).
        long learnRows = 0; // before a reduction
        auto prepareLearning = [&] {
            learnRows = d.learnSize;
            long rum = s.rum;
            for (long m = 0; m < d.labels; ++m) rum = std::min(rum, d.classSizes[static_cast<size_t>(m)]);
            if (rum > 0 && d.labels * rum < d.learnSize)
                d.learnSize = reduceLearningSet(d.learnValues.data(), d.learnSize, d.inputs, d.labels, rum,
                                                speak);
            if (weights != "0") {
                const zelk::input::FileProblem p =
                    zelk::input::checkWeightsFile(weights, weightsText, d.learnSize, s.sweic);
                check(p);
                if (speak && !p.hint.empty()) hint(p.hint);
            }
            std::vector<double> a(static_cast<size_t>(kRowItems), 0.0);
            rowWeights = readWeights(weights, d.learnSize, s.sweic, a);
            size_t row = 0;
            if (weights != "0") {
                if (const char* problem = zelk::classifier::weightsProblem(
                        rowWeights.data(), rowWeights.size(), row)) {
                    char value[32];
                    std::snprintf(value, sizeof value, "%g", rowWeights[row]);
                    throw TaskFailure(kExitBadInput, "the weights file " + weights +
                                                         ": the weight of learning row " +
                                                         std::to_string(row + 1) + " (" + value +
                                                         "): " + problem);
                }
                if (speak && d.learnSize < learnRows)
                    hint("RUM reduced the learning set and the weights file gives its lines to "
                         "the drawn rows in their order, not to the rows drawn (the library's "
                         "help: no weights is supposed with RUM)");
            }
        };
        std::vector<zelk::input::UnknownClass> unknown;
        zelk::input::CsvLayout layout;
        if (fileType == kCsvFileType)
            loadCsvFiles(s, learnText, testText, weights, text, speak, d, layout, unknown,
                         prepareLearning);
        else
            loadTextFiles(s, fileType, learnText, testText, weights, text, speak, d, unknown,
                          prepareLearning);
        std::string().swap(learnText);
        std::string().swap(testText);

        if (speak) {
            if (d.classItems == 1) std::printf("RadkuTST=%li  Labels=%li\n", d.testSize, d.labels);
            else std::printf("RadkuTST=%li  no labels\n", d.testSize);
        }
        result.testRows = d.testSize;
        result.testHasClasses = d.classItems == 1;
        for (long c = 0; c < d.labels; ++c)
            result.classes.emplace_back(d.labelList.data() + c * kLabLen,
                                        strnlen(d.labelList.data() + c * kLabLen, kLabLen - 1));
        const double code = zelk::support::metricCode(s.metric);
        const bool divides = !(s.metric == -5.0 || s.metric == -7.0) &&
                             !(s.metric <= 0.0 && (code == -1.0 || code == -2.0));
        if (speak && divides)
            hintUnusableDeviations(d.learnValues.data(), d.learnSize, d.inputs, [&](long j) {
                return fileType == kCsvFileType ? "the input " + layout.inputName(static_cast<size_t>(j))
                                                : "input " + std::to_string(j + 1);
            });

        // The classifier takes the loaded rows over, their class places
        // given the class indices.
        const long rowLen = d.inputs + 1;
        const auto dim = static_cast<size_t>(d.inputs);
        std::vector<long> y(static_cast<size_t>(d.learnSize));
        for (long i = 0; i < d.learnSize; ++i)
            y[static_cast<size_t>(i)] = zelk::support::classIndex(
                d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)], d.labels);
        std::vector<double> T(static_cast<size_t>(d.testSize) * dim);
        for (long i = 0; i < d.testSize; ++i)
            std::copy_n(d.testValues.data() + i * rowLen, dim, T.data() + static_cast<size_t>(i) * dim);

        zelk::Options options;
        // zelkmain: a code that selects no metric is the default, the
        // computation of Metric=2 (the results and the register show the
        // code as given).
        options.metric =
            s.libraryRules && !zelk::metrics::namesMetric(s.metric) ? 2.0 : s.metric;
        options.normalization = zelk::Normalization::Automatic;
        options.threads = static_cast<unsigned>(zelk::support::classifierThreads());
        std::unique_ptr<zelk::Classifier> classifier;
        try {
            classifier = std::make_unique<zelk::Classifier>(options);
        } catch (const zelk::InvalidArgument& e) {
            throw TaskFailure(kExitUsage, std::string("Metric: ") + e.what());
        }
        try {
            zelk::classifier::FitRows::fit(*classifier, std::move(d.learnValues),
                                           static_cast<size_t>(d.learnSize), dim, y.data(),
                                           static_cast<size_t>(d.labels), rowWeights.data());
        } catch (const zelk::InvalidArgument& e) {
            throw TaskFailure(kExitBadInput, std::string("the learning set cannot be used: ") + e.what());
        }

        if (speak) {
            const zelk::FitReport& report = classifier->fit_report();
            for (const size_t k : report.singular_classes)
                hint("the second-moment matrix of class " +
                     std::string(d.labelList.data() + k * kLabLen,
                                 strnlen(d.labelList.data() + k * kLabLen, kLabLen - 1)) +
                     " (" + std::to_string(std::count(y.begin(), y.end(), static_cast<long>(k))) +
                     " learning rows, " + std::to_string(d.inputs) +
                     " inputs) is singular or nearly so: Metric=-2 measures that class through "
                     "the identity (the Euclidean distance) or a factor that magnifies rounding, "
                     "which can win or lose it most test rows; Metric=-1, fewer inputs or more "
                     "rows of the class avoid it");
            if (report.singular_whole_set)
                hint("the second-moment matrix of the learning set (" +
                     std::to_string(d.learnSize) + " rows, " + std::to_string(d.inputs) +
                     " inputs) is singular or nearly so: Metric=-1 measures through the identity "
                     "(the Euclidean distance) or a factor that magnifies rounding");
        }

        std::vector<double> probabilities(static_cast<size_t>(d.labels * d.testSize), 0.0);
        long stoppedAt = -1;
        int stoppedBy = 0; // the signal that stopped the run, 0: the stop file
        long coinciding = 0;
        bool invalid = false;
        size_t invalidRow = 0;
        double invalidDistance = 0.0;
        TaskWatch watch(s.watch, d.testSize, s.learningFile.c_str());

        // The rows an earlier run committed, as it committed them.
        long kept = 0;
        std::size_t keptBytes = 0;
        if (goOn) {
            std::vector<int> outcomes;
            kept = zelk::reports::checkpointRows(earlier, d.labels, d.testSize, probabilities.data(),
                                                 outcomes, keptBytes);
            for (const int o : outcomes) coinciding += o == 1 ? 1 : 0;
            std::fprintf(stderr, "zelk: Resume=1: %li of %li test rows are taken from the "
                         "checkpoint %s\n", kept, d.testSize, checkpointFile.c_str());
            std::string().swap(earlier.text);
        }
        const std::size_t first = engine.startAt(static_cast<std::size_t>(kept));
        std::unique_ptr<zelk::reports::CheckpointWriter> checkpoint;
        if (checkpointing && s.checkpointSeconds > 0.0)
            checkpoint = std::make_unique<zelk::reports::CheckpointWriter>(
                checkpointFile, identity, !goOn, keptBytes, s.checkpointSeconds);
        bool checkpointWarned = false;
        const auto warnCheckpoint = [&](const zelk::reports::FileFailure& f) {
            if (checkpointWarned || !f) return;
            checkpointWarned = true;
            std::fflush(stdout);
            std::fprintf(stderr, "zelk: %s; the run goes on without its checkpoint\n",
                         f.reason.c_str());
        };

        // The engine gets the rows from `first` on and numbers them from 0.
        zelk::RowControl control;
        control.before_row = [&](size_t row) {
            const size_t k = row + first;
            if (s.commandRun) {
                zelk::support::raiseTestSignalsAtRow(k);
                if (const int signal = zelk::support::stopSignal()) {
                    stoppedAt = static_cast<long>(k);
                    stoppedBy = signal;
                    return false;
                }
            }
            if (watch.stopBefore(k)) {
                stoppedAt = static_cast<long>(k);
                return false;
            }
            // A closed standard output (a reader that went away) ends the
            // printing, not the run.
            if (speak && !(s.commandRun && std::ferror(stdout))) watch.rowStarts(k);
            return true;
        };
        control.after_row = [&](const zelk::RowReport& report) {
            const size_t k = report.row + first;
            if (report.outcome == zelk::RowOutcome::InvalidDistance) {
                invalid = true;
                invalidRow = k;
                invalidDistance = report.distance;
                if (speak) {
                    std::printf("Distance=%lg is invalid in Metric=%lg. \n", report.distance,
                                s.metric);
                    std::fflush(stdout);
                }
                return false;
            }
            const bool coincides = report.outcome == zelk::RowOutcome::Coinciding;
            if (coincides) ++coinciding;
            if (checkpoint) {
                checkpoint->add(static_cast<long>(k), coincides ? 1 : 0,
                                probabilities.data() + k * static_cast<size_t>(d.labels), d.labels);
                if (checkpoint->failed() && !checkpointWarned) warnCheckpoint(checkpoint->flush());
            }
            if (speak) {
                const zelk::reports::FileFailure f = watch.rowDone(k);
                if (f)
                    throw TaskFailure(kExitFileFailure,
                                      outputFailure(s, f, "Cannot open file howfar.txt.",
                                                    "progress file", "howfar.txt"));
            }
            return true;
        };
        const std::size_t left = static_cast<size_t>(d.testSize) - first;
        engine.classify(*classifier, {T.data() + first * dim, left, dim},
                        probabilities.data() + first * static_cast<size_t>(d.labels), control);
        // A run whose rows all came from the checkpoint still leaves the
        // progress of its last row.
        if (speak && left == 0 && first > 0) {
            const zelk::reports::FileFailure f =
                watch.rowDone(static_cast<std::size_t>(d.testSize - 1));
            if (f)
                throw TaskFailure(kExitFileFailure,
                                  outputFailure(s, f, "Cannot open file howfar.txt.",
                                                "progress file", "howfar.txt"));
        }
        if (speak) {
            const zelk::reports::FileFailure f = watch.finish(!invalid && stoppedAt < 0);
            if (f) throw TaskFailure(kExitFileFailure, f.reason);
        }
        // A stopped run's rows are on the disk before anything else is
        // written; a finished one's need not be (its checkpoint is removed
        // once the results are written, or written whole when they fail).
        if (checkpoint && stoppedAt >= 0) warnCheckpoint(checkpoint->flush());
        const std::string stopCause =
            stoppedBy != 0 ? std::string("by the signal ") + zelk::support::signalName(stoppedBy)
                           : std::string("through the stop file ctrl");

        if (invalid) {
            if (speak) {
                std::printf("\nZELK ready.\n");
                std::fflush(stdout);
                std::fprintf(stderr,
                             "zelk: the metric (Metric=%lg) gave the invalid distance %lg at test "
                             "row %zu of %li; no results file and no register row were written\n",
                             s.metric, invalidDistance, invalidRow + 1, d.testSize);
                struct stat earlier;
                if (::stat(resultsFile.c_str(), &earlier) == 0)
                    std::fprintf(stderr, "zelk: %s is left from an earlier run\n",
                                 resultsFile.c_str());
            }
            // The rows before the invalid one are of no use to a run that
            // would end at the same row.
            if (checkpoint) warnCheckpoint(checkpoint->remove());
            result.status = kExitInvalidDistance;
            return result;
        }
        const long classified = stoppedAt >= 0 ? stoppedAt : d.testSize;
        result.classified = classified;

        // A command stopped before a row of its own writes nothing: the
        // earlier results file and the register stay as they were.
        if (s.commandRun && stoppedAt >= 0 && stoppedAt == static_cast<long>(first)) {
            if (speak) {
                std::fflush(stdout);
                if (first == 0)
                    std::fprintf(stderr,
                                 "zelk: stopped %s before the first of %li test rows; no results "
                                 "file and no register row were written\n",
                                 stopCause.c_str(), d.testSize);
                else
                    std::fprintf(stderr,
                                 "zelk: stopped %s before test row %li of %li; no results file "
                                 "and no register row were written, the checkpoint %s keeps "
                                 "the %li rows before it\n",
                                 stopCause.c_str(), stoppedAt + 1, d.testSize,
                                 checkpointFile.c_str(), stoppedAt);
            }
            result.status = kExitStopped;
            return result;
        }

        if (speak) {
            std::vector<long> CountErr(static_cast<size_t>(kErrorCounters), 0);
            zelk::reports::FileFailure f = zelk::reports::writeResults(
                s.argv0.c_str(), s.learningFile.c_str(), s.testFile.c_str(), fileType, d.labels,
                d.inputs, d.testValues.data(), classified, CountErr.data(), probabilities.data(),
                d.labelList.data(), text.c_str(), 0, s.metric, watch.echoesRows());
            if (f)
                throw TaskFailure(kExitFileFailure,
                                  outputFailure(s, f, "Cannot open file of Results.", "results file",
                                                resultsFile) +
                                      "; no register row was written");
            result.resultsFile = resultsFile;
            result.errors = CountErr[0];
            for (long e = 1; e <= 15; ++e) CountErr[static_cast<size_t>(e)] = 0;
            f = zelk::reports::appendRegisterRow(s.argv0.c_str(), s.learningFile.c_str(),
                                                s.testFile.c_str(), classified, d.labels,
                                                CountErr.data(), s.metric, text.c_str());
            if (f)
                throw TaskFailure(kExitFileFailure,
                                  outputFailure(s, f, "Cannot open file register.txt.", "register",
                                                "register.txt"));
            // A finished run needs its checkpoint no more.
            if (checkpointing && stoppedAt < 0) {
                if (checkpoint) {
                    warnCheckpoint(checkpoint->remove());
                } else if (::unlink(checkpointFile.c_str()) != 0 && errno != ENOENT) {
                    std::fprintf(stderr, "zelk: Cannot remove file %s: %s\n",
                                 checkpointFile.c_str(), std::strerror(errno));
                }
            }
            std::printf("\nZELK ready.\n");
            std::fflush(stdout);
            if (d.classItems != 1)
                hint("the test file has no classes: every row counts as class " +
                     std::string(d.labelList.data()) +
                     ", so the number of misclassified rows means nothing");
            const size_t shown = std::min<size_t>(unknown.size(), 5);
            for (size_t u = 0; u < shown; ++u)
                hint("the class '" + zelk::input::printable(unknown[u].word) + "' of the test file " +
                     s.testFile + " (first on line " + std::to_string(unknown[u].firstLine) + ", " +
                     std::to_string(unknown[u].rows) + (unknown[u].rows == 1 ? " row" : " rows") +
                     ") is no class of the learning file: its rows count as misclassified");
            if (unknown.size() > shown)
                hint(std::to_string(unknown.size() - shown) +
                     " more classes of the test file are no classes of the learning file");
            if (classified > 0 && coinciding == classified)
                hint("every test row coincides with a learning row: the test set repeats the "
                     "learning set, so the errors say little about new rows");
            if (stoppedAt >= 0) {
                std::fprintf(stderr,
                             "zelk: stopped %s after %li of %li test rows; the results file "
                             "and the register hold those %li rows\n",
                             stopCause.c_str(), classified, d.testSize, classified);
                if (checkpoint && !checkpoint->failed())
                    hint("Resume=1 continues the run from the checkpoint " + checkpointFile);
            }
        }
        result.status = stoppedAt >= 0 ? kExitStopped : kExitDone;
    } catch (const TaskFailure& f) {
        if (speak) {
            std::fflush(stdout);
            std::fprintf(stderr, "zelk: %s\n", f.message.c_str());
            if (!f.hint.empty()) hint(f.hint);
        }
        result.status = f.status;
    } catch (const std::bad_alloc&) {
        if (speak) {
            std::fflush(stdout);
            std::fputs("zelk: the learning and test sets do not fit into memory\n", stderr);
        }
        result.status = kExitBadInput;
    }
    return result;
}

} // namespace zelk::classifier

void zelkmain(const char* SouborSite, const char* TestFile, long FileType, long Vstupu,
              double Metric, long /*Repeat: accepted, not used*/, const char* SWEI, long sweic,
              const char* /*txt2: accepted, not used*/, const char* argv0, long RUM) {
    zelk::classifier::FileTaskSettings s;
    s.learningFile = SouborSite;
    s.testFile = TestFile;
    s.fileType = FileType;
    s.dim = Vstupu;
    s.metric = Metric;
    s.swei = SWEI;
    s.sweic = sweic;
    s.argv0 = argv0;
    s.rum = RUM;
    s.libraryRules = true;
    zelk::classifier::LocalEngine engine;
    const int status = zelk::classifier::runFileTask(s, engine).status;
    // A task that could not run ends the process, as a file that cannot be
    // opened always has; a stop and an invalid distance return.
    if (status != zelk::classifier::kExitDone && status != zelk::classifier::kExitStopped &&
        status != zelk::classifier::kExitInvalidDistance) {
        std::fflush(stdout);
        std::exit(1);
    }
}

void zelkmain2p(const char* SouborSite, const char* TestFile) {
    zelkmain(SouborSite, TestFile, 1, 0, -12, 0, "0", 1, "zelk method 2 par (Hass metric)",
             "zelk2p", 0);
}

void zelkmain3p(const char* SouborSite, const char* TestFile, double Metric) {
    zelkmain(SouborSite, TestFile, 1, 0, Metric, 0, "0", 1, "ZELK with controlled Metric",
             "zelk3p", 0);
}
