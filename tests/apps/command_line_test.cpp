// The command line: every parameter of the table is parsed, checked and
// documented; the help never waits for a key.
#include "command_line.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using zelk::cli::parseCommandLine;
using zelk::cli::UsageError;

zelk::cli::Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zelk");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, EveryParameterOfTheTableIsInTheCommandsHelp) {
    const auto help = zelktest::runCommand(std::string(ZELK_EXE) + " --help");
    ASSERT_EQ(help.exitCode, 0);
    for (const auto& p : zelk::cli::parameters())
        EXPECT_NE(help.out.find("  " + std::string(p.name) + "="), std::string::npos) << p.name;
    for (const char* word : {"Usage: zelk LearningFile TestFile", "FileType=0|1|2|csv",
                             "register.txt", "howfar.txt", ".RES", "Exit statuses"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(CommandLine, HelpNeverWaitsForAKey) {
    // Whatever waits on standard input would take the first character.
    for (const char* flag : {"--help", "-h"}) {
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
const std::map<std::string, ParameterCase> kCases = {
    {"FileType", {"csv", "3"}},  {"DIM", {"4", "4.5"}},        {"SWEI", {"w.txt", ""}},
    {"sweic", {"2", "0"}},       {"Metric", {"-12", "inf"}},   {"Repeat", {"1", "x"}},
    {"txt2", {"any", ""}},       {"argv0", {"me", ""}},        {"RUM", {"5", "1e3"}},
    {"AdHoc", {"1", "nan"}},     {"Threads", {"2", "0"}},      {"ClassColumn", {"species", ""}},
    {"Resume", {"1", "yes"}},    {"Checkpoint", {"0.5", "-1"}},
};

TEST(CommandLine, EveryParameterTakesItsValuesAndRefusesBadOnes) {
    for (const auto& p : zelk::cli::parameters()) {
        const auto c = kCases.find(p.name);
        ASSERT_NE(c, kCases.end()) << "no case for " << p.name;
        const std::string name = p.name;
        const std::vector<std::string> extra =
            name == "ClassColumn" ? std::vector<std::string>{"FileType=csv"} : std::vector<std::string>{};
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
    const auto p = parse({"l.csv", "t.csv", "Metric=-5", "DIM=7", "SWEI=1", "sweic=3", "RUM=4",
                          "Threads=2", "argv0=me", "ClassColumn=species"});
    const auto& t = p.options.task;
    EXPECT_EQ(t.learningFile, "l.csv");
    EXPECT_EQ(t.testFile, "t.csv");
    EXPECT_EQ(t.metric, -5.0);
    EXPECT_EQ(t.dim, 7);
    EXPECT_EQ(t.swei, "1");
    EXPECT_EQ(t.sweic, 3);
    EXPECT_EQ(t.rum, 4);
    EXPECT_EQ(t.argv0, "me");
    EXPECT_EQ(t.classColumn, "species");
    EXPECT_EQ(p.options.threads, 2);
    // No FileType: a learning file ending in .csv is read as csv.
    EXPECT_EQ(zelk::classifier::effectiveFileType(t), zelk::classifier::kCsvFileType);
    EXPECT_EQ(zelk::classifier::effectiveFileType(parse({"l.txt", "t.txt"}).options.task), 0);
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
    for (const auto& args : bad) EXPECT_THROW(parse(args), UsageError) << args.back();
}

} // namespace

namespace {

TEST(CommandLine, SummaryLine) {
    zelk::classifier::FileTaskResult r;
    EXPECT_EQ(zelk::cli::summaryLine(r), ""); // no results file written
    r.resultsFile = "examples/iris.RES";
    r.testHasClasses = true;
    r.classified = 30;
    r.errors = 2;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "2 of 30 test rows misclassified (6.7 %); results in examples/iris.RES");
    r.classified = 0; // stopped before the first row
    r.errors = 0;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "0 of 0 test rows misclassified (0.0 %); results in examples/iris.RES");
    r.testHasClasses = false;
    r.classified = 5;
    EXPECT_EQ(zelk::cli::summaryLine(r),
              "5 test rows classified (the test file has no classes); results in examples/iris.RES");
}

} // namespace
