// Interrupted runs against an uninterrupted one: a run stopped by a signal
// (or killed) at a given row and then continued with Resume=1, once or
// several times, must leave the results file, the progress file, the last
// register row and the summary line of the run that was never interrupted,
// byte for byte, whatever the threads of each part. The signals come from the
// command itself at a given row (ZELK_TEST_SIGNALS), so every case stops at
// the same row on every machine.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::TempDir;
using zelktest::writeFile;

constexpr long kTestRows = 240;

// Three classes in four inputs; the test file repeats a few learning rows
// (coinciding rows are kept with their outcome).
void writeTask() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const char* names[] = {"alpha", "beta", "gamma"};
    std::ostringstream learn, test;
    std::vector<std::string> learnLines;
    for (int r = 0; r < 400; ++r) {
        std::ostringstream line;
        for (int i = 0; i < 4; ++i) line << (r % 3) * 0.4 + u(random) * (i + 1) << ' ';
        line << names[r % 3] << '\n';
        learnLines.push_back(line.str());
        learn << line.str();
    }
    for (int r = 0; r < kTestRows; ++r) {
        if (r % 50 == 7) {
            test << learnLines[static_cast<size_t>(r)];
            continue;
        }
        for (int i = 0; i < 4; ++i) test << (r % 3) * 0.4 + u(random) * (i + 1) << ' ';
        test << names[(r + r / 5) % 3] << '\n';
    }
    writeFile("l.txt", learn.str());
    writeFile("t.txt", test.str());
}

struct Outputs {
    std::string results, progress, lastRegisterRow, summary;
    long registerRows = 0;
};

std::string lastLine(const std::string& text) {
    if (text.empty()) return {};
    const auto end = text.size() - (text.back() == '\n' ? 1 : 0);
    const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

long lineCount(const std::string& text) {
    long n = 0;
    for (const char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

// One run of the command; standard error into "err". The shell reports a
// run ended by a signal as 128 + the signal.
zelktest::CommandResult zelk(const std::string& args, const std::string& signals = "") {
    const std::string env = signals.empty() ? "" : "ZELK_TEST_SIGNALS=" + signals + " ";
    return runCommand(env + ZELK_EXE + " l.txt t.txt FileType=1 argv0=zelk " + args +
                      " 2>err </dev/null; exit $?");
}

void removeOutputs() {
    for (const char* f : {"t.RES", "t.RES.ckpt", "howfar.txt", "register.txt", "err"})
        std::filesystem::remove(f);
}

Outputs outputsAfter(const zelktest::CommandResult& r) {
    Outputs o;
    o.results = readFile("t.RES");
    o.progress = readFile("howfar.txt");
    const std::string reg = readFile("register.txt");
    o.lastRegisterRow = lastLine(reg);
    o.registerRows = lineCount(reg);
    o.summary = lastLine(r.out);
    return o;
}

Outputs reference(const std::string& args) {
    removeOutputs();
    const auto r = zelk(args);
    EXPECT_EQ(r.exitCode, 0) << readFile("err");
    Outputs o = outputsAfter(r);
    removeOutputs();
    return o;
}

// The first `rows` rows of a results file, with its header line.
std::string firstRows(const std::string& results, long rows) {
    std::size_t at = 0;
    for (long i = 0; i <= rows && at != std::string::npos; ++i) {
        at = results.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return results.substr(0, at);
}

struct Step {
    std::string signals; // ZELK_TEST_SIGNALS of the run
    long row;            // the row the stop comes at (-1: none)
    int threads;
    int status;          // the run's exit status
    std::string extra = "";
};

bool noTemporaryFiles() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(".zelk-results-", 0) == 0) return false;
    return true;
}

// Runs `steps` (the first without Resume=1, the others with it), then a last
// run with Resume=1 and `finalThreads`; compares with the reference.
void interruptAndResume(const Outputs& ref, const std::string& args, const std::vector<Step>& steps,
                        int finalThreads) {
    removeOutputs();
    long written = 0; // register rows the stops wrote
    long committed = 0;
    bool known = true; // false after a kill: the checkpoint holds what it holds
    bool resume = false;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.signals);
        const auto r = zelk(args + " Threads=" + std::to_string(s.threads) + s.extra +
                                (resume ? " Resume=1" : ""),
                            s.signals);
        const std::string err = readFile("err");
        ASSERT_EQ(r.exitCode, s.status) << err;
        resume = true;
        EXPECT_TRUE(noTemporaryFiles());
        known = known && s.status == 5;
        if (!known) continue;
        if (s.row > committed) {
            // The stop wrote the rows so far: the reference's first rows.
            ++written;
            EXPECT_NE(err.find("after " + std::to_string(s.row) + " of " +
                               std::to_string(kTestRows) + " test rows"),
                      std::string::npos)
                << err;
            EXPECT_EQ(readFile("t.RES"), firstRows(ref.results, s.row));
            EXPECT_TRUE(std::filesystem::exists("t.RES.ckpt"));
            committed = s.row;
        } else {
            EXPECT_NE(err.find("no results file and no register row were written"),
                      std::string::npos)
                << err;
        }
    }
    const auto r = zelk(args + " Threads=" + std::to_string(finalThreads) + " Resume=1");
    ASSERT_EQ(r.exitCode, 0) << readFile("err");
    const Outputs o = outputsAfter(r);
    EXPECT_EQ(o.results, ref.results);
    EXPECT_EQ(o.progress, ref.progress);
    EXPECT_EQ(o.lastRegisterRow, ref.lastRegisterRow);
    if (known) {
        EXPECT_EQ(o.registerRows, written + 1);
    }
    EXPECT_EQ(o.summary, ref.summary);
    EXPECT_FALSE(std::filesystem::exists("t.RES.ckpt"));
    EXPECT_TRUE(noTemporaryFiles());
}

struct Case {
    const char* name;
    std::string args;
    std::vector<Step> steps;
    int finalThreads;
};

TEST(ZelkInterruptions, ResumedRunsGiveTheBytesOfAnUninterruptedRun) {
    TempDir dir;
    writeTask();
    const std::string kill = " Checkpoint=0.001"; // a killed run keeps what was written
    const Case cases[] = {
        {"SIGTERM, one thread", "", {{"TERM@100", 100, 1, 5}}, 1},
        {"SIGINT, four threads", "", {{"INT@37", 37, 4, 5}}, 4},
        {"SIGHUP at row 1, resumed with other threads", "", {{"HUP@1", 1, 4, 5}}, 1},
        {"SIGUSR1 before the last row", "", {{"USR1@239", 239, 2, 5}}, 2},
        {"SIGKILL", "", {{"KILL@150", -1, 4, 128 + 9, kill}}, 3},
        {"three interruptions in a row", "",
         {{"TERM@40", 40, 1, 5}, {"USR1@90", 90, 4, 5}, {"KILL@170", -1, 2, 128 + 9, kill}}, 4},
        {"a stop before the first row, then a whole run", "", {{"TERM@0", 0, 2, 5}}, 3},
        {"a resumed run stopped before its first row", "",
         {{"HUP@60", 60, 3, 5}, {"INT@60", 60, 1, 5}}, 2},
        {"SIGINT twice in the final write", "", {{"INT@write,INT@write", -1, 4, 128 + 2}}, 1},
        {"SIGKILL in the final write", "", {{"KILL@write", -1, 2, 128 + 9, kill}}, 1},
        {"a learning set reduced by RUM", " RUM=30 Metric=-1", {{"INT@50", 50, 4, 5}, {"TERM@51", 51, 1, 5}}, 2},
    };
    std::string lastArgs = "-";
    Outputs ref;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.args != lastArgs) ref = reference(c.args);
        lastArgs = c.args;
        interruptAndResume(ref, c.args, c.steps, c.finalThreads);
    }
}

// The longer variant: random signals at random rows, one to three times, with
// random threads. ZELK_LONG_TESTS=1 runs it.
TEST(ZelkInterruptions, RandomInterruptionPoints) {
    if (std::getenv("ZELK_LONG_TESTS") == nullptr) GTEST_SKIP() << "set ZELK_LONG_TESTS=1";
    TempDir dir;
    writeTask();
    const Outputs ref = reference("");
    std::mt19937 random(2026);
    const char* names[] = {"TERM", "INT", "HUP", "USR1", "KILL"};
    for (int sequence = 0; sequence < 24; ++sequence) {
        std::vector<Step> steps;
        const int count = 1 + static_cast<int>(random() % 3);
        long row = 0;
        for (int i = 0; i < count; ++i) {
            row = std::min<long>(kTestRows - 1, row + static_cast<long>(random() % 120));
            const std::string name = names[random() % 5];
            const int threads = 1 + static_cast<int>(random() % 4);
            if (name == "KILL") steps.push_back({name + "@" + std::to_string(row), -1, threads, 137, " Checkpoint=0.001"});
            else steps.push_back({name + "@" + std::to_string(row), row, threads, 5});
        }
        std::ostringstream name;
        for (const Step& s : steps) name << s.signals << "/" << s.threads << " ";
        SCOPED_TRACE(name.str());
        interruptAndResume(ref, "", steps, 1 + sequence % 4);
    }
}

// A checkpoint is refused by a run of another task: each change names what
// differs, and leaves the checkpoint and the results as they were.
TEST(ZelkInterruptions, ResumeRefusesAnotherTask) {
    TempDir dir;
    writeTask();
    struct Change {
        const char* name;
        const char* shell; // run before the resumed run
        const char* args;
        const char* named;
    };
    const Change changes[] = {
        {"a test file touched", "touch -d 2001-01-01 t.txt", "", "test file modification time"},
        {"a learning file grown", "echo '1 1 1 1 alpha' >>l.txt", "", "learning file size"},
        {"a test file changed in place",
         "cp -p t.txt keep && printf 9 | dd of=t.txt bs=1 seek=0 conv=notrunc 2>/dev/null && "
         "touch -r keep t.txt",
         "", "test file first and last blocks"},
        {"another metric", ":", " Metric=3", "Metric is 3 in this run, 2 in the checkpoint"},
        {"a reduced learning set", ":", " RUM=20", "RUM is 20 in this run, 0 in the checkpoint"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        removeOutputs();
        writeTask();
        ASSERT_EQ(zelk("", "TERM@50").exitCode, 5);
        const std::string results = readFile("t.RES");
        const std::string checkpoint = readFile("t.RES.ckpt");
        ASSERT_EQ(runCommand(std::string(c.shell) + "; true").exitCode, 0);
        const auto r = zelk(std::string("Resume=1") + c.args);
        const std::string err = readFile("err");
        EXPECT_EQ(r.exitCode, 2) << err;
        EXPECT_NE(err.find("Resume=1 refused"), std::string::npos) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(readFile("t.RES"), results);
        EXPECT_EQ(readFile("t.RES.ckpt"), checkpoint);
        EXPECT_EQ(lineCount(readFile("register.txt")), 1);
    }
}

// A reader that goes away ends the printing, not the run.
TEST(ZelkInterruptions, ClosedStandardOutputEndsOnlyThePrinting) {
    TempDir dir;
    writeTask();
    const Outputs ref = reference("");
    const auto r = runCommand(std::string("bash -c '") + ZELK_EXE +
                              " l.txt t.txt FileType=1 argv0=zelk Threads=2 2>err | head -1 "
                              ">/dev/null; exit ${PIPESTATUS[0]}'");
    EXPECT_EQ(r.exitCode, 0) << readFile("err");
    EXPECT_EQ(readFile("t.RES"), ref.results);
    EXPECT_EQ(readFile("register.txt"), ref.lastRegisterRow + "\n");
    EXPECT_EQ(readFile("err"), "");
}

} // namespace
