// Output that cannot be written completely is reported and leaves no partial
// file: the results file goes through a temporary file and a rename, a
// register row is appended whole or not at all, and every write and close of
// the three files is checked.
#include "zelkFu.h"

#include "streams.h"
#include "test_support.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::TempDir;
using zelktest::writeFile;

// Lets writes beyond `bytes` fail with "File too large" instead of a signal.
void limitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// A results file of `rows` rows of one input and two classes.
void writeResults(const char* testFile, long rows) {
    std::vector<char> labList(2000, '\0');
    labList[0] = 'A';
    labList[20] = 'B';
    std::vector<double> tst, probab;
    for (long r = 0; r < rows; ++r) {
        tst.insert(tst.end(), {static_cast<double>(r), 0.0});
        probab.insert(probab.end(), {0.25, 0.75});
    }
    std::vector<long> countErr(20, 0);
    EvalWri("p", "l.txt", testFile, 1, 2, 1, tst.data(), rows, countErr.data(), probab.data(),
            labList.data(), "ZELK (1/i) method", 0.0, 0, 2.0);
}

bool anyTemporaryFileLeft() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(".zelk-results-", 0) == 0) return true;
    return false;
}

TEST(WriteFailuresDeathTest, ResultsFileIsCompleteOrTheOldOneStays) {
    TempDir dir;
    writeFile("t.RES", "earlier results\n");
    // The limit lets the header through and stops a later row partway.
    EXPECT_EXIT(
        {
            limitFileSize(300);
            std::fclose(stdout);
            writeResults("t.txt", 100);
        },
        testing::ExitedWithCode(1), "^Cannot write file t\\.RES: File too large\\.\n$");
    EXPECT_EQ(readFile("t.RES"), "earlier results\n");
    EXPECT_FALSE(anyTemporaryFileLeft());

    // Complete: the new file replaces the old one, with the usual permissions.
    zelktest::printedBy([] { writeResults("t.txt", 2); });
    EXPECT_EQ(readFile("t.RES").substr(readFile("t.RES").find('\n') + 1),
              "0\tA\tB\t0.25\t0.75\t1\n1\tA\tB\t0.25\t0.75\t2\n");
    EXPECT_NE(std::filesystem::status("t.RES").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_FALSE(anyTemporaryFileLeft());
}

TEST(WriteFailuresDeathTest, ResultsReplaceALinkNeverWriteThroughItAndKeepTheirMode) {
    TempDir dir;
    std::filesystem::create_directory("store");
    writeFile("store/kept.RES", "old\n");
    std::filesystem::create_symlink("store/kept.RES", "t.RES");
    zelktest::printedBy([] { writeResults("t.txt", 1); });
    EXPECT_FALSE(std::filesystem::is_symlink("t.RES"));
    EXPECT_EQ(readFile("t.RES").rfind("p : ZELK", 0), 0u);
    EXPECT_EQ(readFile("store/kept.RES"), "old\n");

    // A rerun keeps the permissions of the file it replaces.
    using std::filesystem::perms;
    std::filesystem::permissions("t.RES", perms::owner_read | perms::owner_write);
    zelktest::printedBy([] { writeResults("t.txt", 1); });
    EXPECT_EQ(std::filesystem::status("t.RES").permissions(), perms::owner_read | perms::owner_write);

    std::filesystem::create_directory("u.RES");
    EXPECT_EXIT(writeResults("u.txt", 1), testing::ExitedWithCode(1),
                "^Cannot open file of Results\\.\n$");
}

TEST(WriteFailuresDeathTest, ProgressOnAFullDeviceAndNoRegisterThroughALink) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", "howfar.txt");
    std::filesystem::create_symlink("/dev/full", "message.txt");
    writeFile("victim", "kept\n");
    std::filesystem::create_symlink("victim", "register.txt");
    const std::vector<long> errors(20, 0);
    const char* full = "No space left on device";
    EXPECT_EXIT(howfarWhat(3, 0, "x"), testing::ExitedWithCode(1),
                std::string("^Cannot write file howfar\\.txt: ") + full + "\\.\n$");
    EXPECT_EXIT(howfar(3, 0), testing::ExitedWithCode(1), "howfar\\.txt: No space");
    EXPECT_EXIT(regist("p", "l", "t", 1, 2, errors.data(), 2.0, "x"), testing::ExitedWithCode(1),
                "^Cannot open file register\\.txt\\.\n$");
    EXPECT_EXIT(registLong("p", "l", "t", 1, 2, errors.data(), 2.0, "x", 0.0, 1),
                testing::ExitedWithCode(1), "^Cannot open file register\\.txt\\.\n$");
    EXPECT_EQ(readFile("victim"), "kept\n");
    EXPECT_EXIT(primsg("x"), testing::ExitedWithCode(1), "message\\.txt: No space");
}

TEST(WriteFailuresDeathTest, RegisterRowIsAppendedWholeOrNotAtAll) {
    TempDir dir;
    const std::vector<long> errors(20, 0);
    const std::string echo = zelktest::printedBy(
        [&] { regist("p", "l.txt", "t.txt", 1, 2, errors.data(), 2.0, "ZELK (1/i) method"); });
    const std::string first = readFile("register.txt");
    EXPECT_EQ(echo.find("p\tZELK (1/i) method\tl.txt\tt.txt\tclasses=2"), 0u);
    // Room for only part of a second row; nothing of it is echoed either.
    EXPECT_EXIT(
        {
            limitFileSize(first.size() + 10);
            regist("p", "l.txt", "t.txt", 1, 2, errors.data(), 2.0, "ZELK (1/i) method");
        },
        testing::ExitedWithCode(1), "^Cannot write file register\\.txt: File too large\\.\n$");
    EXPECT_EQ(readFile("register.txt"), first);
}

} // namespace
