/*
 * Checks the texts that the progress, register and message routines leave in the current
 * directory, and what regist, registLong and dizpet print. A file test enters a TempDir, makes its
 * calls and reads the whole file back, so leftover bytes fail it too. howfar.txt and message.txt
 * hold just the last call's text, while register.txt gains a row per call and so needs a fresh
 * directory for each case. The last test blocks the three files and expects exit code 1.
 */
#include "zelkFu.h"

#include "streams.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::TempDir;

TEST(Howfar, ProgressLineReplacesTheFile) {
    TempDir dir;
    // The second argument counts from 0 and is shown plus one: (0 + 1) / 3 gives 33.333, padded to
    // seven characters, which 100.000 fills by itself.
    howfar(3, 0);
    EXPECT_EQ(readFile("howfar.txt"), " 33.333 %, i.e. \t1 of \t3\n");

    for (long k = 0; k < 3; ++k) howfarWhat(3, k, "learn.txt");
    EXPECT_EQ(readFile("howfar.txt"), "learn.txt:\t100.000 %, i.e. \t3 of \t3\n");

    // No test rows: the percentage is an infinity and the routine goes on.
    howfar(0, 0);
    EXPECT_EQ(readFile("howfar.txt"), "    inf %, i.e. \t1 of \t0\n");
    howfarWhat(0, 0, "x");
    EXPECT_EQ(readFile("howfar.txt"), "x:\t    inf %, i.e. \t1 of \t0\n");

    // A longer earlier content leaves nothing behind; a long caption is whole.
    zelktest::writeFile("howfar.txt", std::string(5000, 'z') + "\n");
    howfar(4, 1);
    EXPECT_EQ(readFile("howfar.txt"), " 50.000 %, i.e. \t2 of \t4\n");
    const std::string caption(3000, 'c');
    howfarWhat(4, 3, caption.c_str());
    EXPECT_EQ(readFile("howfar.txt"), caption + ":\t100.000 %, i.e. \t4 of \t4\n");
}

TEST(Regist, AppendsOneRowPerCallAndEchoesIt) {
    TempDir dir;
    std::vector<long> errors(20, 0);
    errors[0] = 4;

    // The file gets bare values and the echo names them. The metric is padded to five characters,
    // so 2 becomes " 2.00" and lines up with "-2.00".
    const std::string out = zelktest::printedBy([&] {
        regist("prog", "learn.txt", "test.txt", 10, 2, errors.data(), 2, "task one");
        regist("prog", "learn.txt", "test.txt", 10, 3, errors.data(), -2, "task two");
    });

    EXPECT_EQ(readFile("register.txt"),
              "prog\ttask one\tlearn.txt\ttest.txt\t2\t 2.00\t10\t4\n"
              "prog\ttask two\tlearn.txt\ttest.txt\t3\t-2.00\t10\t4\n");
    EXPECT_EQ(out,
              "prog\ttask one\tlearn.txt\ttest.txt\tclasses=2\tMetric= 2.00\ttest samples=10"
              "\terrors=4\n"
              "prog\ttask two\tlearn.txt\ttest.txt\tclasses=3\tMetric=-2.00\ttest samples=10"
              "\terrors=4\n");
}

TEST(Regist, WritesTheLeadingCountersNotTheNonZeroOnes) {
    struct Case {
        std::vector<long> errors; // the rest of the 16 entries is 0
        std::string tail;
    };
    // The number of non-zero entries among the first 16, but at least 1, says how many leading
    // entries are written. {7, 0, 3} has two, so 7 and 0 appear and 3 does not; {0, 0, 0, 5} has
    // one, so only the first 0 appears.
    const Case cases[] = {
        {{}, "\t0"},
        {{7, 0, 3}, "\t7\t0"},
        {{0, 0, 0, 5}, "\t0"},
        {{1, 2, 3}, "\t1\t2\t3"},
        // Entries beyond the first 16 are never read or written.
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}, "\t1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // 20 entries leave room for the two 9s at indexes 16 and 17; if they were counted, the
        // last case would end in "\t1\t0\t0".
        std::vector<long> errors(20, 0);
        std::copy(c.errors.begin(), c.errors.end(), errors.begin());
        zelktest::printedBy([&] { regist("p", "a", "b", 1, 2, errors.data(), 1.5, "t"); });
        EXPECT_EQ(readFile("register.txt"), "p\tt\ta\tb\t2\t 1.50\t1" + c.tail + "\n");
    }
}

TEST(RegistLong, SelectorIsTwoFieldsInTheFileAndOneOnTheEcho) {
    TempDir dir;
    std::vector<long> errors(20, 0);
    errors[0] = 2;
    errors[1] = 1;
    const std::string out = zelktest::printedBy([&] {
        // The argument 0.5 shows up in neither text. -12.00 is longer than the five-character
        // padding and is written whole.
        registLong("prog", "learn.txt", "test.txt", 5, 2, errors.data(), -12, "txt", 0.5, 7);
    });
    EXPECT_EQ(readFile("register.txt"),
              "prog\ttxt\tSEL=\t7\tlearn.txt\ttest.txt\t2\t-12.00\t5\t2\t1\n");
    EXPECT_EQ(out, "prog\ttxt\tSEL=7\tlearn.txt\ttest.txt\tclasses=2\tMetric=-12.00"
                   "\ttest samples=5\terrors=2\terrors=1\n");
}

TEST(Primsg, ReplacesTheMessage) {
    TempDir dir;
    primsg("first message");
    primsg("second");
    EXPECT_EQ(readFile("message.txt"), "second\n");
}

TEST(Dizpet, WritesBackspacesOnly) {
    for (long i : {3L, 0L, -2L}) {
        // The count is clamped before the cast, since -2 as a size_t would ask for an enormous
        // string.
        EXPECT_EQ(zelktest::printedBy([&] { dizpet(i); }),
                  std::string(static_cast<size_t>(i > 0 ? i : 0), '\b'));
    }
}

// A directory in place of the file makes every open fail.
TEST(RunFilesDeathTest, UnopenableFileEndsTheProcess) {
    TempDir dir;
    for (const char* name : {"howfar.txt", "register.txt", "message.txt"}) {
        std::filesystem::create_directory(name);
    }
    const std::vector<long> errors(20, 0);
    // Each call ends a child process of its own, so the directories made above serve all five
    // checks.
    EXPECT_EXIT(howfar(1, 0), testing::ExitedWithCode(1), "^Cannot open file howfar\\.txt\\.\n$");
    EXPECT_EXIT(howfarWhat(1, 0, "x"), testing::ExitedWithCode(1),
                "^Cannot open file howfar\\.txt\\.\n$");
    EXPECT_EXIT(primsg("x"), testing::ExitedWithCode(1), "^Cannot open file message\\.txt\\.\n$");
    EXPECT_EXIT(regist("p", "a", "b", 1, 2, errors.data(), 2, "t"), testing::ExitedWithCode(1),
                "^Cannot open file register\\.txt\\.\n$");
    EXPECT_EXIT(registLong("p", "a", "b", 1, 2, errors.data(), 2, "t", 0, 1),
                testing::ExitedWithCode(1), "^Cannot open file register\\.txt\\.\n$");
}

} // namespace
