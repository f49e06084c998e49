// How the command watches a run: the stop file, the progress file and what
// it shows of the rows, on a terminal and elsewhere, and what that costs in
// system calls.
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::TempDir;
using zelktest::writeFile;

const std::string kZelk = ZELK_EXE;

// Rows of two inputs and a class A or B.
std::string rowsOfTwo(int rows, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::ostringstream out;
    for (int i = 0; i < rows; ++i) out << u(gen) << ' ' << u(gen) << ' ' << "AB"[i % 2] << '\n';
    return out.str();
}

bool available(const std::string& probe) {
    return runCommand(probe + " >/dev/null 2>&1").exitCode == 0;
}

long countOf(const std::string& text, const std::string& piece) {
    long n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(ZelkWatch, OnlyARegularStopFileIsRead) {
    struct Case {
        const char* name;
        const char* setup; // makes "ctrl"
        int status;
    };
    const Case cases[] = {
        {"a named pipe (it would wait for a writer)", "mkfifo ctrl", 0},
        {"a directory", "mkdir ctrl", 0},
        {"a regular file saying go", "echo go >ctrl", 0},
        {"a regular file saying stop", "echo stop >ctrl", 5},
        {"a link to a regular file saying stop", "echo S >s.txt && ln -s s.txt ctrl", 5},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile("l.txt", rowsOfTwo(10, 1));
        writeFile("t.txt", rowsOfTwo(5, 2));
        ASSERT_EQ(runCommand(c.setup).exitCode, 0) << c.name;
        const auto r = runCommand("timeout 60 " + kZelk + " l.txt t.txt FileType=1 2>/dev/null");
        EXPECT_EQ(r.exitCode, c.status) << c.name;
    }
}

// The output of one run with the given parameters: standard output and
// standard error.
struct Output {
    int status;
    std::string out, err;
};

Output run(const std::string& args) {
    const auto r = runCommand(kZelk + " " + args + " 2>err.txt");
    return {r.exitCode, r.out, readFile("err.txt")};
}

TEST(ZelkWatch, ProgressChoosesWhatIsShownOfTheRows) {
    TempDir dir;
    writeFile("l.txt", rowsOfTwo(10, 3));
    writeFile("t.txt", rowsOfTwo(4, 4));
    const std::string task = "l.txt t.txt FileType=1";
    // Standard output that is no terminal keeps the row numbers and the
    // echo of every row, as the library prints them.
    const Output plain = run(task);
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("\n 1 2 3 4\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\t4\n"), std::string::npos) << plain.out; // the echo of row 4
    EXPECT_EQ(run(task + " Progress=rows").out, plain.out);
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t100.000 %, i.e. \t4 of \t4\n");

    // Without the row output: the same lines less the row numbers and the
    // echo of the rows.
    std::string bare;
    std::istringstream lines(plain.out);
    for (std::string line; std::getline(lines, line);) {
        const bool rowNumbers = line == " 1 2 3 4";
        const bool echo = line.size() > 2 && line[1] == '\t' && line[3] == '\t';
        if (!rowNumbers && !echo) bare += line + "\n";
    }
    const Output none = run(task + " Progress=none");
    EXPECT_EQ(none.out, bare);
    EXPECT_EQ(none.err, plain.err);
    const Output bar = run(task + " Progress=bar");
    EXPECT_EQ(bar.out, bare);
    // Standard error is no terminal here: the status line's states are lines.
    EXPECT_NE(bar.err.find("4 of 4 test rows in "), std::string::npos) << bar.err;
    EXPECT_EQ(bar.err.find('\r'), std::string::npos);
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t100.000 %, i.e. \t4 of \t4\n");
}

TEST(ZelkWatch, ATerminalShowsAStatusLineNotEveryRow) {
    if (!available("script -qec true /dev/null")) GTEST_SKIP() << "no script(1)";
    TempDir dir;
    writeFile("l.txt", rowsOfTwo(40, 5));
    writeFile("t.txt", rowsOfTwo(20000, 6));
    // script gives the command a pseudo-terminal for its standard output and
    // error, and copies what it shows.
    const auto r = runCommand("script -qec '" + kZelk + " l.txt t.txt FileType=1' /dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_LE(countOf(r.out, "\n"), 40) << r.out;
    EXPECT_NE(r.out.find("\r20000 of 20000 test rows in "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" 1 2 3"), std::string::npos);
    EXPECT_NE(r.out.find("test rows misclassified"), std::string::npos) << r.out;
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t100.000 %, i.e. \t20000 of \t20000\n");
}

// Two runs in one directory rewrite the same progress file, each after every
// row, with captions of different lengths, while it is read again and again:
// each reading is one whole line of one run.
TEST(ZelkWatch, TheProgressFileIsNeverSeenTorn) {
    TempDir dir;
    writeFile("l.txt", rowsOfTwo(20, 7));
    writeFile("a-much-longer-name.txt", rowsOfTwo(20, 7));
    writeFile("t1.txt", rowsOfTwo(2000, 8));
    writeFile("t2.txt", rowsOfTwo(2000, 9));
    std::atomic<bool> running{true};
    std::vector<std::string> torn;
    long readings = 0;
    std::thread reader([&] {
        while (running) {
            std::error_code ec;
            if (!std::filesystem::exists("howfar.txt", ec)) continue;
            std::string text;
            try {
                text = readFile("howfar.txt");
            } catch (const std::runtime_error&) {
                continue; // replaced between the look and the reading
            }
            ++readings;
            const bool whole = countOf(text, "\n") == 1 && text.back() == '\n' &&
                               (text.rfind("l.txt:\t", 0) == 0 ||
                                text.rfind("a-much-longer-name.txt:\t", 0) == 0) &&
                               text.find(" of \t2000\n") != std::string::npos;
            if (!whole && torn.size() < 5) torn.push_back(text);
        }
    });
    const auto r = runCommand("export ZELK_WATCH_SECONDS=0; " + kZelk +
                              " l.txt t1.txt FileType=1 Threads=1 >/dev/null & " + kZelk +
                              " a-much-longer-name.txt t2.txt FileType=1 Threads=1 >/dev/null; "
                              "wait $!");
    running = false;
    reader.join();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(readings, 0);
    EXPECT_TRUE(torn.empty()) << torn.front();
    // No temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find("howfar.txt."), std::string::npos)
            << e.path();
}

// The committing thread makes no system call per row, and the stop file and
// the progress file are touched a few times a second, however many rows.
TEST(ZelkWatch, FileOperationsDoNotGrowWithTheRows) {
    if (!available("strace -f -o /dev/null true")) GTEST_SKIP() << "no strace (or no ptrace)";
    // An emulator's own system calls would be counted with the command's.
    if (zelktest::programsRunUnderEmulator())
        GTEST_SKIP() << "the command runs under the emulator " << ZELK_RUN_PREFIX;
    TempDir dir;
    const int rows = 20000;
    writeFile("l.txt", rowsOfTwo(300, 10));
    writeFile("t.txt", rowsOfTwo(rows, 11));
    const auto start = std::chrono::steady_clock::now();
    // One thread: every system call of the run is the committing thread's.
    // (A leak check cannot run under a tracer.)
    const auto r = runCommand("ASAN_OPTIONS=detect_leaks=0 strace -f -o trace.txt " + kZelk +
                              " l.txt t.txt FileType=1 Threads=1 >out.txt 2>&1");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << readFile("out.txt");
    const std::string trace = readFile("trace.txt");
    const long watched = countOf(trace, "\"ctrl\"") + countOf(trace, "\"howfar.txt");
    // A fixed few at the start and the end (the check that no input is the
    // progress file, the first and last writes) and a few per second.
    EXPECT_LE(static_cast<double>(watched), 12.0 + 10.0 * seconds)
        << watched << " operations on ctrl and howfar.txt in " << seconds << " s";
    // Loading, writing the results and printing take system calls by the
    // buffer, not by the row.
    EXPECT_LT(countOf(trace, "\n"), rows / 10) << "system calls for " << rows << " rows";
    EXPECT_EQ(readFile("howfar.txt"), "l.txt:\t100.000 %, i.e. \t20000 of \t20000\n");
}

} // namespace
