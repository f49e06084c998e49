// The file-driven classification task: two file names in, a results file, a
// register row and a progress file out. This file holds the order of the
// steps; each job is a file of its own:
//
//   input_checks     the names, the inputs read whole, outputs that would
//                    replace an input or go through a link
//   text_loading     file types 0, 1 and 2: the checking pass, the loaders
//   csv_loading      comma-separated files
//   learning_set     the reduction (RUM), the weights, the input hints, the fit
//   task_checkpoint  what a checkpoint is tied to, Resume=1, its writer
//   console_rows     the stops, the row numbers, the progress file
//   task_outputs     the results file, the register row, the messages of the end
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

#include "task/console_rows.h"
#include "task/csv_loading.h"
#include "task/file_task.h"
#include "task/input_checks.h"
#include "task/learning_set.h"
#include "task/task_checkpoint.h"
#include "task/task_data.h"
#include "task/task_failure.h"
#include "task/task_outputs.h"
#include "task/text_loading.h"

#include "metrics/catalogue.h"
#include "reports/report_files.h"
#include "support/c_locale.h"
#include "support/codes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zelk::task {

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

void LocalEngine::classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                           const zelk::RowControl& control) {
    fitted.predict_proba(test, out, control);
}

namespace {

// A task's files as read, before a row is loaded.
struct TaskFiles {
    long fileType = 0;
    std::string weights;           // the weights file, "0": none
    std::string text;              // the task's text in the results file and the register
    std::string learnText, testText, weightsText; // the files read whole
    Inputs inputs;                 // (role, name) of every input
    std::string resultsFile;
    CheckpointPlan plan;
};

// Everything that can be checked before a file is written: the names, the
// inputs read whole, outputs that would replace them, the checkpoint.
void openFiles(const FileTaskSettings& s, bool speak, bool readsLearning, TaskFiles& f) {
    f.fileType = effectiveFileType(s);
    f.weights = s.swei == "1" ? weightsFileName(s.learningFile) : s.swei;
    f.text = "ZELK (1/i) method";
    if (f.weights != "0") f.text += " sample weighted";

    refuseBreakingName("learning file name", s.learningFile);
    refuseBreakingName("test file name", s.testFile);
    refuseBreakingName("weights file name", f.weights);
    refuseBreakingName("program name", s.argv0);
    if (readsLearning) readInput(s, "learning file", s.learningFile, f.learnText);
    readInput(s, "test file", s.testFile, f.testText);
    f.inputs = {{"learning file", s.learningFile}, {"test file", s.testFile}};
    if (f.weights != "0") {
        const zelk::input::FileProblem p = zelk::input::readWholeFile(
            f.weights,
            cannotOpen(s, "Cannot open file to read " + f.weights + ".", "weights file",
                       f.weights),
            f.weightsText);
        if (p) throw TaskFailure(p.status, p.message, p.hint);
        f.inputs.push_back({"weights file", f.weights});
    }
    f.resultsFile = zelk::reports::resultsFileName(s.testFile.c_str());
    refuseOverwrite(f.resultsFile, f.inputs);
    refuseFixedOutputs(f.inputs);
    // The checkpoint, its identity, and what a resumed run takes from it.
    f.plan.checkpointing = s.commandRun && speak;
    f.plan.file = zelk::reports::checkpointFileName(f.resultsFile);
    if (f.plan.checkpointing) {
        refuseOverwrite(f.plan.file, f.inputs, "checkpoint file");
        refuseUnwritableOutputs(s, f.resultsFile);
        std::vector<const std::string*> texts = {readsLearning ? &f.learnText : nullptr,
                                                 &f.testText};
        if (f.weights != "0") texts.push_back(&f.weightsText);
        openCheckpoint(s, f.fileType, f.inputs, texts, f.plan);
    }
}

// Loads the learning and test sets; the learning set is reduced and
// weighted before the test file is loaded, as the task has always done it
// (the reduction draws from the standard generator). The texts read are let
// go; the header lines of the task and the hints on its inputs when `speak`.
void loadSets(const FileTaskSettings& s, bool speak, TaskFiles& f, TaskData& d,
              std::vector<double>& rowWeights, std::vector<zelk::input::UnknownClass>& unknown) {
    auto prepareLearning = [&] {
        rowWeights = prepareLearningSet(s, f.weights, f.weightsText, speak, d);
    };
    zelk::input::CsvLayout layout;
    if (f.fileType == kCsvFileType)
        loadCsvFiles(s, f.learnText, f.testText, f.weights, f.text, speak, d, layout, unknown,
                     prepareLearning);
    else
        loadTextFiles(s, f.fileType, f.learnText, f.testText, f.weights, f.text, speak, d,
                      unknown, prepareLearning);
    std::string().swap(f.learnText);
    std::string().swap(f.testText);

    if (speak) {
        if (d.classItems == 1) std::printf("RadkuTST=%li  Labels=%li\n", d.testSize, d.labels);
        else std::printf("RadkuTST=%li  no labels\n", d.testSize);
    }
    // Only inputs the normalization divides by their deviation can lose
    // their weight to it.
    const bool divides =
        zelk::metrics::normalizationOf(s.metric) == zelk::metrics::Normalization::Standardize;
    if (speak && divides)
        hintUnusableDeviations(d.learnValues.data(), d.learnSize, d.inputs, [&](long j) {
            return f.fileType == kCsvFileType
                       ? "the input " + layout.inputName(static_cast<size_t>(j))
                       : "input " + std::to_string(j + 1);
        });
}

// The test rows' inputs without their class places, as the classifier takes them.
std::vector<double> testInputs(const TaskData& d) {
    const auto dim = static_cast<size_t>(d.inputs);
    const long rowLen = d.inputs + 1;
    std::vector<double> T(static_cast<size_t>(d.testSize) * dim);
    for (long i = 0; i < d.testSize; ++i)
        std::copy_n(d.testValues.data() + i * rowLen, dim, T.data() + static_cast<size_t>(i) * dim);
    return T;
}

// Classifies the test rows from `first` on through `engine` into
// `probabilities`, committing each through the console hooks and the
// checkpoint; `coinciding` counts the coinciding rows.
void classifyTestRows(const FileTaskSettings& s, ClassifyEngine& engine,
                      const zelk::Classifier& classifier, const std::vector<double>& T,
                      const TaskData& d, std::size_t first, ConsoleRows& console,
                      RunCheckpoint& checkpoint, std::vector<double>& probabilities,
                      long& coinciding) {
    const auto dim = static_cast<size_t>(d.inputs);
    const auto labels = static_cast<size_t>(d.labels);
    // The engine gets the rows from `first` on and numbers them from 0.
    zelk::RowControl control;
    control.before_row = [&](size_t row) { return console.beforeRow(row + first); };
    control.after_row = [&](const zelk::RowReport& report) {
        const size_t k = report.row + first;
        if (!console.rowAccepted(report, k)) return false;
        const bool coincides = report.outcome == zelk::RowOutcome::Coinciding;
        if (coincides) ++coinciding;
        checkpoint.add(static_cast<long>(k), coincides, probabilities.data() + k * labels,
                       d.labels);
        if (const zelk::reports::FileFailure f = console.rowDone(k))
            throw TaskFailure(kExitFileFailure, outputFailure(s, f, "Cannot open file howfar.txt.",
                                                              "progress file", "howfar.txt"));
        return true;
    };
    const std::size_t left = static_cast<size_t>(d.testSize) - first;
    engine.classify(classifier, {T.data() + first * dim, left, dim},
                    probabilities.data() + first * labels, control);
    // A run whose rows all came from the checkpoint still leaves the
    // progress of its last row.
    if (left == 0 && first > 0) {
        const zelk::reports::FileFailure f =
            console.rowDone(static_cast<std::size_t>(d.testSize - 1));
        if (f)
            throw TaskFailure(kExitFileFailure, outputFailure(s, f, "Cannot open file howfar.txt.",
                                                              "progress file", "howfar.txt"));
    }
    if (const zelk::reports::FileFailure f = console.finish())
        throw TaskFailure(kExitFileFailure, f.reason);
}

} // namespace

FileTaskResult runFileTask(const FileTaskSettings& s, ClassifyEngine& engine) {
    FileTaskResult result;
    const bool speak = engine.writesOutput();
    // Every number the task reads or writes, on standard output too, in the
    // C conventions, whatever locale the calling program chose.
    const zelk::support::CLocaleScope cLocale;
    try {
        if (speak) std::printf("\nZELK start. ");
        LearningSource* source = engine.learningSource();
        const bool sourceLoads = source != nullptr && source->loads(s);
        TaskFiles files;
        openFiles(s, speak, !sourceLoads, files);
        if (speak && stopFileSaysStop(s.watch))
            hint("the stop file ctrl asks to stop: the run stops before its first row; remove "
                 "ctrl to classify");

        TaskData d;
        std::vector<double> rowWeights;
        std::vector<zelk::input::UnknownClass> unknown;
        if (sourceLoads) {
            source->load(s, speak, d, rowWeights, unknown);
        } else {
            loadSets(s, speak, files, d, rowWeights, unknown);
        }
        result.testRows = d.testSize;
        result.testHasClasses = d.classItems == 1;
        for (long c = 0; c < d.labels; ++c)
            result.classes.push_back(d.className(static_cast<std::size_t>(c)));
        const std::vector<double> T = testInputs(d);
        const std::unique_ptr<zelk::Classifier> classifier =
            source != nullptr ? source->fit(s, d, rowWeights, speak)
                              : fitLearningSet(s, d, rowWeights, speak);

        std::vector<double> probabilities(static_cast<size_t>(d.labels * d.testSize), 0.0);
        long coinciding = 0;
        ConsoleRows::Settings consoleSettings;
        consoleSettings.watch = s.watch;
        consoleSettings.shows = speak;
        consoleSettings.signals = s.commandRun;
        ConsoleRows console(consoleSettings, d.testSize, s.metric, s.learningFile.c_str());
        // The rows an earlier run committed, as it committed them.
        std::size_t keptBytes = 0;
        const long kept = takeKeptRows(files.plan, d.labels, d.testSize, probabilities.data(),
                                       coinciding, keptBytes);
        const std::size_t first = engine.startAt(static_cast<std::size_t>(kept));
        RunCheckpoint checkpoint(files.plan, s.checkpointSeconds, keptBytes);
        classifyTestRows(s, engine, *classifier, T, d, first, console, checkpoint, probabilities,
                         coinciding);

        const long stoppedAt = console.stoppedAt();
        // A stopped run's rows are on the disk before anything else is
        // written; a finished one's need not be (its checkpoint is removed
        // once the results are written, or written whole when they fail).
        if (stoppedAt >= 0) checkpoint.flush();
        const std::string stopCause = stopCauseText(console.stoppedBy());
        if (console.failed()) {
            if (speak) reportInvalidDistance(s, console, d.testSize, files.resultsFile);
            // The rows before the invalid one are of no use to a run that
            // would end at the same row.
            checkpoint.remove();
            result.status = kExitInvalidDistance;
            return result;
        }
        const long classified = stoppedAt >= 0 ? stoppedAt : d.testSize;
        result.classified = classified;
        // A command stopped before a row of its own writes nothing: the
        // earlier results file and the register stay as they were.
        if (s.commandRun && stoppedAt >= 0 && stoppedAt == static_cast<long>(first)) {
            if (speak)
                reportStoppedBeforeItsRows(stopCause, stoppedAt, d.testSize, files.plan.file);
            result.status = kExitStopped;
            return result;
        }
        if (speak) {
            RunEnd end;
            end.fileType = files.fileType;
            end.text = &files.text;
            end.resultsFile = &files.resultsFile;
            end.d = &d;
            end.unknown = &unknown;
            end.probabilities = probabilities.data();
            end.classified = classified;
            end.stoppedAt = stoppedAt;
            end.stopCause = stopCause;
            end.coinciding = coinciding;
            end.echoesRows = console.echoesRows();
            writeTaskOutputs(s, end, checkpoint, files.plan, result);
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

} // namespace zelk::task

void zelkmain(const char* SouborSite, const char* TestFile, long FileType, long Vstupu,
              double Metric, long /*Repeat: accepted, not used*/, const char* SWEI, long sweic,
              const char* /*txt2: accepted, not used*/, const char* argv0, long RUM) {
    zelk::task::FileTaskSettings s;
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
    zelk::task::LocalEngine engine;
    const int status = zelk::task::runFileTask(s, engine).status;
    // A task that could not run ends the process, as a file that cannot be
    // opened always has; a stop and an invalid distance return.
    if (status != zelk::task::kExitDone && status != zelk::task::kExitStopped &&
        status != zelk::task::kExitInvalidDistance) {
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
