// The command line: every parameter of the table is parsed, checked and
// documented; the help never waits for a key.
#include "command_line.h"
#include "support/threads.h"
#include "test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using zelk::cli::parseCommandLine;
using zelk::cli::UsageError;

// The program name goes in front because the parser gets a main-style argument list, where entry 0
// is the command itself. The pointers in argv borrow the strings of args, so argv is filled only
// after the insertion, and args must not change again before the parser returns.
zelk::cli::Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zelk");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, EveryParameterOfTheTableIsInTheCommandsHelp) {
    // This runs the built executable, so it also covers the way from the flag to standard output
    // and the exit status; the other help test calls helpText in this process.
    const auto help = zelktest::runCommand(std::string(ZELK_EXE) + " --help");
    ASSERT_EQ(help.exitCode, 0);
    // The two leading blanks and the closing equals sign pin down both ends of the name, so a name
    // that is merely part of a longer word in the help does not count as documented.
    for (const auto& p : zelk::cli::parameters())
        EXPECT_NE(help.out.find("  " + std::string(p.name) + "="), std::string::npos) << p.name;
    for (const char* word : {"Usage: zelk LearningFile TestFile", "FileType=0|1|2|csv",
                             "register.txt", "howfar.txt", ".RES", "Exit statuses"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(CommandLine, HelpNeverWaitsForAKey) {
    // Whatever waits on standard input would take the first character.
    for (const char* flag : {"--help", "-h"}) {
        // Both commands in the parentheses share one pipe as standard input, and cat prints what
        // the first one left there. The help itself goes to /dev/null, so r.out is cat's output
        // alone: had the help read one key, it would be "bc" or shorter.
        const auto r = zelktest::runCommand("printf abc | (" + std::string(ZELK_EXE) + " " + flag +
                                            " >/dev/null; cat)");
        EXPECT_EQ(r.out, "abc") << flag;
    }
}

// Every parameter of the table with a value it takes and one it refuses
// ("" for parameters that take any text). A parameter added to the table
// without a row here fails the test.
struct ParameterCase {
    const char* good;
    const char* bad;
};
// The keys are matched exactly, including case. Each good value has to parse together with just
// l.txt and t.txt, apart from the csv setting that the test adds for the two column parameters.
const std::map<std::string, ParameterCase> kCases = {
    {"FileType", {"csv", "3"}},  {"DIM", {"4", "4.5"}},        {"SWEI", {"w.txt", ""}},
    {"sweic", {"2", "0"}},       {"Metric", {"-12", "inf"}},   {"Repeat", {"1", "x"}},
    {"txt2", {"any", ""}},       {"argv0", {"me", ""}},        {"RUM", {"5", "1e3"}},
    {"AdHoc", {"1", "nan"}},     {"Threads", {"2", "-2"}},      {"ClassColumn", {"species", ""}},
    {"IgnoreColumns", {"1,id", ""}}, {"Progress", {"bar", "Bar"}},
    {"Resume", {"1", "yes"}},    {"Checkpoint", {"0.5", "-1"}}, {"Shard", {"1", "2"}},
};

TEST(CommandLine, EveryParameterTakesItsValuesAndRefusesBadOnes) {
    for (const auto& p : zelk::cli::parameters()) {
        const auto c = kCases.find(p.name);
        // It has to be an ASSERT, since c is dereferenced below and end() must not be.
        ASSERT_NE(c, kCases.end()) << "no case for " << p.name;
        const std::string name = p.name;
        // Files ending in .txt are not read as csv by default, and ClassColumn is refused without
        // csv, so a good value would fail for the wrong reason.
        const std::vector<std::string> extra =
            name == "ClassColumn" || name == "IgnoreColumns" ? std::vector<std::string>{"FileType=csv"}
                                                             : std::vector<std::string>{};
        // The parameter under test stays at index 2, where the refusal check below replaces it;
        // that is why the extra arguments are appended behind it.
        auto args = std::vector<std::string>{"l.txt", "t.txt", name + "=" + c->second.good};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_NO_THROW(parse(args)) << name;
        if (*c->second.bad != '\0') {
            args[2] = name + "=" + c->second.bad;
            EXPECT_THROW(parse(args), UsageError) << name << "=" << c->second.bad;
        }
    }
}

TEST(CommandLine, ValuesReachTheTaskSettings) {
    const auto p = parse({"l.csv", "t.csv", "Metric=-5", "DIM=7", "SWEI=1", "sweic=3",
                          "Threads=2", "argv0=me", "ClassColumn=species", "Progress=none"});
    const auto& t = p.options.task;
    EXPECT_EQ(t.learningFile, "l.csv");
    EXPECT_EQ(t.testFile, "t.csv");
    EXPECT_EQ(t.metric, -5.0);
    EXPECT_EQ(t.dim, 7);
    // The weight setting stays text, as it may also be a file name such as w.txt; sweic arrives as
    // a number.
    EXPECT_EQ(t.swei, "1");
    EXPECT_EQ(t.sweic, 3);
    // RUM gets a command line of its own because the one above sets SWEI, and the two together are
    // refused.
    EXPECT_EQ(parse({"l.txt", "t.txt", "RUM=4"}).options.task.rum, 4);
    EXPECT_EQ(t.argv0, "me");
    EXPECT_EQ(t.classColumn, "species");
    EXPECT_EQ(p.options.threads, 2);
    EXPECT_EQ(t.watch.progress, zelk::task::Progress::None);
    EXPECT_EQ(parse({"l.txt", "t.txt"}).options.task.watch.progress,
              zelk::task::Progress::Automatic);
    // No FileType: a learning file ending in .csv is read as csv.
    EXPECT_EQ(zelk::task::effectiveFileType(t), zelk::task::kCsvFileType);
    EXPECT_EQ(zelk::task::effectiveFileType(parse({"l.txt", "t.txt"}).options.task), 0);
    // A request for help or the version parses without the two file names that a run needs.
    EXPECT_EQ(parse({"-h"}).request, zelk::cli::Request::Help);
    EXPECT_EQ(parse({"--version"}).request, zelk::cli::Request::Version);
}

TEST(CommandLine, RefusedCombinations) {
    const std::vector<std::vector<std::string>> bad = {
        {"l.txt", "t.txt", "ClassColumn=2"},             // ClassColumn needs csv
        {"l.txt", "t.txt", "DIM=999999999999999999"},    // no row of it fits into memory
        {"l.txt", "t.txt", "Metric=-nan"},
        {"l.txt", "t.txt", "Metric=-13"},                // no metric has that code
        {"l.txt", "t.txt", "-h"},                        // a help flag is no third file
        {"l.txt", "t.txt", "FileType=2"},                // pairs need the dimension
    };
    // The last argument labels a failure, so the offending one belongs at the end of its row.
    for (const auto& args : bad) EXPECT_THROW(parse(args), UsageError) << args.back();
}

// What the command line makes of a mistyped or unusual argument: the error's
// words, or "" for a line that parses.
TEST(CommandLine, MistakesAreNamedWithTheirRemedy) {
    const struct {
        std::vector<std::string> args;
        // A fragment that must occur somewhere in the error text, not the whole message.
        const char* words;
    } cases[] = {
        {{"l.txt", "t.txt", "metric=2"}, "unknown parameter 'metric'; did you mean Metric?"},
        {{"l.txt", "t.txt", "Metirc=2"}, "unknown parameter 'Metirc'; did you mean Metric?"},
        {{"l.txt", "t.txt", "FileTyep=1"}, "did you mean FileType?"},
        {{"l.txt", "t.txt", "threads=2"}, "did you mean Threads?"},
        {{"l.txt", "t.txt", "Colour=2"}, "goes after --"},
        {{"l.txt", "t.txt", "Metric=-13"}, "the library's zelkmain would take it as the default"},
        {{"l.txt", "t.txt", "Metric=nan"}, "the library's zelkmain would take it as the default"},
        {{"l.txt", "t.txt", "Metric=hasanat"}, "hassanat"},
        {{"l.txt", "t.txt", "Metric=minkowski"}, "Metric=3 is the L3 metric"},
        {{"l.txt", "t.txt", "RUM=5", "SWEI=1"}, "no weights is supposed"},
        {{"l.txt", "t.txt", "Threads=-2"}, "0 or -1 for every core"},
        {{}, "zelk --help"},
        {{"FileType=1", "--", "a=b.lrn"}, "missing TestFile"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            // Reached only when parse returns normally, which is a failure for every row here.
            ADD_FAILURE() << "parsed: " << c.words;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

TEST(CommandLine, NamesThreadsAndFilesAfterTheDoubleDash) {
    for (const auto& m : zelk::metric_names()) {
        // A NaN code equals nothing, not even itself, so the comparison below could never hold for
        // such an entry.
        if (std::isnan(m.code)) continue;
        EXPECT_EQ(parse({"l.txt", "t.txt", "Metric=" + std::string(m.name)}).options.task.metric,
                  m.code)
            << m.name;
    }
    // Metric names are accepted in any case, unlike parameter names, where metric=2 is an error.
    EXPECT_EQ(parse({"l.txt", "t.txt", "Metric=HASSANAT"}).options.task.metric, -12.0);
    for (const char* every : {"Threads=0", "Threads=-1"})
        EXPECT_EQ(parse({"l.txt", "t.txt", every}).options.threads,
                  zelk::support::usableCpus())
            << every;
    // Behind the double dash neither an equals sign nor leading dashes have a meaning: both
    // arguments become file names, while Metric=1 before it still counts as a parameter.
    const auto p = parse({"Metric=1", "--", "x=1.lrn", "--help"});
    EXPECT_EQ(p.options.task.learningFile, "x=1.lrn");
    EXPECT_EQ(p.options.task.testFile, "--help");
    EXPECT_EQ(p.options.task.metric, 1.0);
}

// The help names every metric the command takes, and says where it differs
// from the library's help.
TEST(CommandLine, HelpListsTheMetricNamesAndTheDifferencesFromTheLibrarysHelp) {
    const std::string help = zelk::cli::helpText();
    for (const auto& m : zelk::metric_names()) {
        if (std::isnan(m.code)) continue;
        // The names stand in a list separated by commas that spearman closes with a full stop.
        // Including that mark keeps a name from being found as the mere beginning of a longer one.
        // The std::string makes the comparison one of text, not of pointers.
        EXPECT_NE(help.find(std::string(m.name) + (m.name == std::string("spearman") ? "." : ",")),
                  std::string::npos)
            << m.name;
    }
    for (const char* word : {"-25 Spearman", "Where zelk differs", "TestFile.res", "-- LearningFile",
                             "coinciding rows", "every core"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace

namespace {

TEST(CommandLine, SummaryLine) {
    // One result is changed step by step, so fields set earlier, such as the file name, carry over
    // into the later checks.
    zelk::task::FileTaskResult r;
    EXPECT_EQ(zelk::cli::summaryLine(r), ""); // no results file written
    r.resultsFile = "examples/iris.RES";
    r.testHasClasses = true;
    r.classified = 30;
    // 2 / 30 is 6.67 %, which is printed with one decimal as 6.7.
    r.errors = 2;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "2 of 30 test rows misclassified (6.7 %); results in examples/iris.RES");
    // With no rows the share would be 0 / 0; the line has to show 0.0 instead.
    r.classified = 0; // stopped before the first row
    r.errors = 0;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "0 of 0 test rows misclassified (0.0 %); results in examples/iris.RES");
    // Without classes in the test file errors cannot be counted, so the line gives only the number
    // of rows.
    r.testHasClasses = false;
    r.classified = 5;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "5 test rows classified (the test file has no classes); results in examples/iris.RES");
}

} // namespace
