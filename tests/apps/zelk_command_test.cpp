/*
 * Runs the built zelk command through the shell in fresh temporary directories and judges it by
 * exit status, captured output and the files it leaves. One test classifies the iris example and
 * checks the results header and the register row, one feeds bad arguments, one covers --version,
 * --help and AdHoc. Inputs must be in place under relative names before runCommand, and readFile
 * looks at err or the outputs only after it.
 */
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::TempDir;

const std::string kZelk = ZELK_EXE;

TEST(ZelkCommand, ClassifiesTheExampleData) {
    TempDir dir;
    std::filesystem::copy_file(std::string(ZELK_EXAMPLES_DIR) + "/iris.lrn", "iris.lrn");
    std::filesystem::copy_file(std::string(ZELK_EXAMPLES_DIR) + "/iris.tst", "iris.tst");
    const auto r = runCommand(kZelk + " iris.lrn iris.tst FileType=1 argv0=zelk 2>&1");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("RadkuSite=120  Labels=3\nRadkuTST=30  Labels=3\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nZELK ready.\n"), std::string::npos);
    const std::string res = readFile("iris.RES");
    // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
    // rest of the file free.
    EXPECT_EQ(res.rfind("zelk : ZELK (1/i) method SEL=0, lrn file=iris.lrn, tst file=iris.tst, "
                        "inputs=4, FileType=1, Metrics=2\n", 0),
              0u);
    EXPECT_EQ(readFile("register.txt").rfind("zelk\tZELK (1/i) method\tiris.lrn\tiris.tst\t3\t 2.00\t30\t", 0), 0u);
}

TEST(ZelkCommand, ParameterErrorsExitWithStatus2BeforeTouchingFiles) {
    TempDir dir;
    // No input file is created here, so status 2 also shows that the arguments are judged before
    // the files are opened.
    const char* bad[] = {
        "",                           // no file names
        "l.txt",                      // no test file
        "l.txt t.txt Colour=3",       // unknown parameter
        "l.txt t.txt Metric=abc",     // not a number
        "l.txt t.txt RUM=1.5",        // not a whole number
        "l.txt t.txt FileType=",      // empty value
        "l.txt t.txt FileType=3",     // no such file format
        "l.txt t.txt sweic=0",        // columns count from 1
        "l.txt t.txt extra",          // a third file name
        "l.txt t.txt Threads=-2",
        "l.txt t.txt Metric=1e999",   // beyond the range of a double
    };
    for (const char* args : bad) {
        const auto r = runCommand(kZelk + " " + args + " 2>err");
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        const std::string err = readFile("err");
        EXPECT_EQ(err.rfind("zelk: ", 0), 0u) << err;
        // The first line end is also the last byte: the message is a single line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_FALSE(std::filesystem::exists("howfar.txt"));
    }
}

TEST(ZelkCommand, VersionHelpAndAdHoc) {
    TempDir dir;
    EXPECT_EQ(runCommand(kZelk + " --version").out,
              "zelk (ZELK) " ZELK_PROJECT_VERSION "\nZELK version S20180423.\n");
    // Standard input is empty, so a read there ends at once instead of waiting.
    const auto help = runCommand(kZelk + " --help </dev/null");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("\nZELK help.\nZELK version S20180423.\n", 0), 0u);
    // AdHoc is accepted, has no effect, and says so.
    zelktest::writeFile("l.txt", "1 A\n3 B\n");
    zelktest::writeFile("t.txt", "2 A\n");
    const auto r = runCommand(kZelk + " l.txt t.txt FileType=1 AdHoc=2 2>err");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(readFile("err").find("AdHoc"), std::string::npos);
}

} // namespace
