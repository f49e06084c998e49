#include "test_support.h"
#include "zelk.h"

#include <gtest/gtest.h>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::TempDir;
using zelktest::writeFile;

std::string golden() {
    return readFile(std::string(ZELK_TEST_SOURCE_DIR) + "/help/zelkhelp.golden");
}

// The executable's whole output, for the two ways the pause can end: at end
// of input, and after one typed character (the rest stays unread).
TEST(ZelkhelpProgram, OutputIsExactWithEmptyInputAndArgumentsIgnored) {
    TempDir dir;
    writeFile("empty", "");
    const auto r = runCommand(std::string(ZELKHELP_EXE) + " some args here < empty");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, golden());
}

TEST(ZelkhelpProgram, PauseConsumesExactlyOneCharacter) {
    TempDir dir;
    writeFile("input", "abc\n");
    const auto r = runCommand("( " + std::string(ZELKHELP_EXE) + " > out; cat > rest ) < input");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile("out"), golden());
    EXPECT_EQ(readFile("rest"), "bc\n");
}

TEST(HelpTexts, BaseHelpHasItsOwnHeadAndTheCommonPart) {
    TempDir dir;
    writeFile("empty", "");
    // Run in a child so the pause reads from a known standard input.
    testing::internal::CaptureStdout();
    FILE* in = std::freopen("empty", "r", stdin);
    ASSERT_NE(in, nullptr);
    zelkbasehelp();
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string head =
        "\nZELK base help\nZELK version S20180423.\n"
        "A function with parameters as follow\n"
        "LearnArr: a one-dimensional double array with rows (ie. events) one after another where\n"
        "  each row contains: variables and Label, i.e. ClassMark (i.e. 1 for signal, 2 for "
        "background sample.\n"
        "  No other data is supposed on the line.\n"
        "  Task dimension DIM and the LearningFile size are limited by the size of\n"
        "  alloctable memory only.\n"
        "TestArr: each row: inputs [Label, i.e. ClassMark]\n";
    ASSERT_EQ(out.substr(0, head.size()), head);

    // The common part is the help's tail without the final "Ready." line.
    const std::string full = golden();
    const std::string common =
        full.substr(full.find("\nNamed parameters"), std::string::npos);
    EXPECT_EQ(out.substr(head.size()) + "\nReady.\n", common);
}

} // namespace
