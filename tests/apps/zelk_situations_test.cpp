// The command in every situation where it used to end with exit status 0 and
// a wrong, partial or replaced file: each row gives the input files, the
// arguments, the exit status, the key words of the message and which files
// exist afterwards with what content.
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::runCommand;
using zelktest::TempDir;
using zelktest::writeFile;

// What must be true of one file after the run. Absent ignores the text; the other kinds first
// require the file to exist, so Lacks fails on a missing file instead of passing.
struct FileExpect {
    // expectEach names Absent, Exact and Contains and treats what remains as Lacks. A further kind
    // needs a branch of its own there, or it would be checked as Lacks.
    enum Kind { Absent, Exact, Contains, Lacks } kind;
    // Relative to the directory of the situation, and may lead into a subdirectory that setup
    // made, as exp.v2/test.RES does.
    const char* name;
    // The whole content for Exact, one unbroken piece of it for Contains and Lacks. A leading line
    // end ties the piece to the start of a row: "\n2\tA" cannot match inside a row that begins
    // with 12.
    std::string text;
};

// One row of a table. The tables fill it by position, so a field inserted in the middle would
// shift the values of the rows; a new one belongs at the end with a default, like stdoutWords.
struct Situation {
    const char* name;
    // The content is a std::string, so it carries its length: the NUL byte case passes 9
    // explicitly (4 bytes for "1 A\n", 5 for the line with the NUL), where a plain literal would
    // be cut at the NUL. Entries may also plant outputs, such as an earlier t.RES or a register.
    std::vector<std::pair<const char*, std::string>> files; // written before the run
    // Pasted directly in front of the command, so it must end in a semicolon or another shell
    // separator. It runs after the files are written and can therefore link to them, and in the
    // same subshell as the command, so that a limit set with ulimit holds for the run.
    const char* setup;   // shell commands before the run ("" for none)
    // Read by the shell, so a name with special characters needs its own quotes, as 't\nx' has.
    // expectEach appends argv0=zelk.
    const char* args;
    // In these tables 1 goes with files that cannot be opened, written or used under that name, 2
    // with arguments, 3 with the content of the input files, 4 with an invalid distance and 5 with
    // a stop file.
    int status;
    // Each must occur somewhere in standard error; their order is not checked. Runs with status 0
    // use this too, for hints. With no words listed, the messages of a successful run go
    // unchecked.
    std::vector<const char*> stderrWords;
    // A file that is not listed is not looked at, so an output that must be missing or unchanged
    // has to be named here.
    std::vector<FileExpect> after;
    const char* stdoutWords = "";
};

// Two classes with one row each, at 1 and 3. The test row 2 lies equally far from both; the
// complete run expects 0.666667 for A and 0.333333 for B, which are the shares of 1 and 1/2 in
// their sum 1.5. Changing these rows changes the expected results in the tables.
const std::string kLearn = "1 A\n3 B\n";
const std::string kTest = "2 A\n";
// Planted as t.RES before a run that must fail. It resembles no results file, so finding exactly
// this text afterwards shows that the run neither replaced nor extended it.
const std::string kOld = "earlier results\n";

// Gives 101 learning rows, "0 c0" to "100 c100", each a class of its own. The test row 100.2 is
// nearest to 100, so the expected class is c100, the last one, and the register must count 101
// classes.
std::string manyClasses() {
    std::string text;
    for (int c = 0; c < 101; ++c) text += std::to_string(c) + " c" + std::to_string(c) + "\n";
    return text;
}

// Gives 300 rows of one class. Their results rows take about 28 bytes each, some 8400 in all,
// which is more than "ulimit -f 4" lets a file grow to, whether the shell counts blocks of 512 or
// 1024 bytes. The input itself is written by the test process, outside that limit.
std::string manyRows(const char* cls) {
    std::string text;
    // The values run from 0.5 to 6.5 and repeat every 7 rows. The half keeps them off the learning
    // inputs 1 and 3, so that no test row coincides with a learning row.
    for (int r = 0; r < 300; ++r) text += std::to_string(r % 7) + ".5 " + cls + "\n";
    return text;
}

// Fits test files named t with some extension: the results name is the test file's name with its
// extension replaced by RES, so t.txt and t.csv both lead to t.RES.
const FileExpect kNoResults{FileExpect::Absent, "t.RES", ""};
// For runs that must end without recording themselves. It cannot be used where the situation
// itself creates register.txt, as a file, a link or a directory.
const FileExpect kNoRegister{FileExpect::Absent, "register.txt", ""};
// Needs {"t.RES", kOld} among the files of the same situation. It copies kOld when it is
// initialized, which follows the order of definition in the file, so it must stay below kOld.
const FileExpect kOldResults{FileExpect::Exact, "t.RES", kOld};

// Runs each situation in a directory of its own and checks what it expects.
template <std::size_t N>
void expectEach(const Situation (&situations)[N]) {
    for (const Situation& s : situations) {
        // Puts the name into each failure message of this round. Two situations are both called
        // "register is a directory"; the one with an earlier t.RES is the second.
        SCOPED_TRACE(s.name);
        // Made anew in each round, so that a register, stop file or results file of one situation
        // cannot influence the next.
        TempDir dir;
        for (const auto& [name, text] : s.files) writeFile(name, text);
        // The parentheses make one subshell of setup and command, so both write their messages to
        // err and both have empty standard input, while standard output stays with runCommand. For
        // the directory case the shell sees "(mkdir l.txt; zelk l.txt t.txt FileType=1 argv0=zelk)
        // 2>err </dev/null", with the path of the built command for zelk. The status is that of
        // the last command run in the subshell.
        const auto r = runCommand(std::string("(") + s.setup + " " + ZELK_EXE + " " + s.args +
                                  " argv0=zelk) 2>err </dev/null");
        const std::string err = readFile("err");
        EXPECT_EQ(r.exitCode, s.status) << err;
        for (const char* word : s.stderrWords) EXPECT_NE(err.find(word), std::string::npos) << err;
        // Holds even for a failing situation that lists no words: a nonzero status must come with
        // some message.
        if (s.status != 0) {
            EXPECT_FALSE(err.empty());
        }
        EXPECT_NE(r.out.find(s.stdoutWords), std::string::npos) << r.out;
        for (const FileExpect& f : s.after) {
            // Follows symbolic links, so a link whose target is missing counts as absent, and a
            // link to a file is judged by the content of its target.
            const bool exists = std::filesystem::exists(f.name);
            if (f.kind == FileExpect::Absent) {
                EXPECT_FALSE(exists) << f.name;
                continue;
            }
            // Without the file there is no content to compare. The assertion returns from
            // expectEach, so the remaining situations of the table do not run after it fails.
            ASSERT_TRUE(exists) << f.name;
            // Opening a pipe for reading waits for a writer, so the situation that makes t.RES a
            // pipe lists no content for it.
            const std::string content = readFile(f.name);
            if (f.kind == FileExpect::Exact) {
                EXPECT_EQ(content, f.text) << f.name;
            } else if (f.kind == FileExpect::Contains) {
                // A failure prints the content, not the file name, since the piece that was sought
                // is already in the message.
                EXPECT_NE(content.find(f.text), std::string::npos) << content;
            } else {
                EXPECT_EQ(content.find(f.text), std::string::npos) << content;
            }
        }
        // No temporary results file is left behind.
        for (const auto& e : std::filesystem::directory_iterator("."))
            EXPECT_NE(e.path().filename().string().rfind(".zelk-results-", 0), 0u);
    }
}

// Covers whole runs, refused input, outputs that collide with inputs, and writes that fail. Where
// an earlier t.RES is planted, a failing run must leave it as it was; where none is, mostly the
// absence of t.RES and of the register is checked.
TEST(ZelkSituations, EachEndsWithItsStatusMessageAndFiles) {
    // Writing to /dev/full fails with "No space left on device", so the link howfar.txt provokes a
    // write error without filling a disk. The planted register of 4096 bytes already reaches 4
    // blocks of 1024, so adding a row to it fails, and its old bytes must remain. In that
    // situation t.RES is complete all the same, which shows that the results are written before
    // the register row.
    const Situation situations[] = {
        {"a complete run", {{"l.txt", kLearn}, {"t.txt", kTest}}, "", "l.txt t.txt FileType=1", 0,
         {},
         {{FileExpect::Contains, "t.RES", "\n2\tA\tA\t0.666667\t0.333333\t1\n"},
          {FileExpect::Exact, "register.txt", "zelk\tZELK (1/i) method\tl.txt\tt.txt\t2\t 2.00\t1\t0\n"}},
         "\n0 of 1 test rows misclassified (0.0 %); results in t.RES\n"
         "the probability columns of t.RES are the classes, in order: A, B\n"},
        {"invalid distance", {{"l.txt", kLearn}, {"t.txt", "200 A\n"}, {"t.RES", kOld}}, "",
         "l.txt t.txt FileType=1 Metric=-10", 4, {"invalid distance -1 at test row 1 of 1", "no results file", "t.RES is left from an earlier run"},
         {kOldResults, kNoRegister}},
        {"no learning row", {{"l.txt", ""}, {"t.txt", kTest}}, "", "l.txt t.txt FileType=1", 3,
         {"learning file l.txt holds no row"}, {kNoResults, kNoRegister}},
        {"no test row", {{"l.txt", kLearn}, {"t.txt", "\n\n"}}, "", "l.txt t.txt FileType=1", 3,
         {"test file t.txt holds no row"}, {kNoResults, kNoRegister}},
        {"learning file is a directory", {{"t.txt", kTest}}, "mkdir l.txt;", "l.txt t.txt FileType=1", 1,
         {"l.txt is a directory"}, {kNoResults, kNoRegister}},
        {"test file is a pipe", {{"l.txt", kLearn}}, "mkfifo t.txt;", "l.txt t.txt FileType=1", 1,
         {"t.txt is not a regular file"}, {kNoResults, kNoRegister}},
        {"missing learning file", {{"t.txt", kTest}}, "", "none t.txt FileType=1", 1,
         {"cannot open the learning file none"}, {kNoResults, kNoRegister}},
        {"register is a directory", {{"l.txt", kLearn}, {"t.txt", kTest}}, "mkdir register.txt;",
         "l.txt t.txt FileType=1", 1, {"cannot open the register register.txt (Is a directory)"},
         {}},
        {"weights all 0", {{"l.txt", kLearn}, {"t.txt", kTest}, {"w", "0\n0\n"}}, "",
         "l.txt t.txt FileType=1 SWEI=w", 3,
         {"the weights file w: the weight of learning row 2 (0): every weight is 0"},
         {kNoResults, kNoRegister}},
        {"weights whose sum overflows", {{"l.txt", kLearn}, {"t.txt", kTest}, {"w", "1e308\n1\n"}},
         "", "l.txt t.txt FileType=1 SWEI=w", 3,
         {"the weight of learning row 1 (1e+308)", "could overflow"}, {kNoResults, kNoRegister}},
        {"a class with fewer rows than inputs under Metric=-2",
         {{"l.txt", "1 2 A\n2 1 A\n3 3 A\n4 1 A\n1 1 B\n"}, {"t.txt", "2 2 A\n"}}, "",
         "l.txt t.txt FileType=1 Metric=-2", 0,
         {"hint: the second-moment matrix of class B (1 learning rows, 2 inputs) is singular"},
         {}},
        {"item that is not a number", {{"l.txt", "1 A\n3 x B\n"}, {"t.txt", kTest}}, "",
         "l.txt t.txt FileType=1", 3, {"l.txt, line 2: 3 items"}, {kNoResults, kNoRegister}},
        {"a load stopping early", {{"l.txt", kLearn}, {"t.txt", "2 A\nx B\n4 B\n"}}, "",
         "l.txt t.txt FileType=1", 3, {"t.txt, line 2: item 1 'x' of the test file is not a number"},
         {kNoResults, kNoRegister}},
        {"NUL byte", {{"l.txt", std::string("1 A\n3\0 B\n", 9)}, {"t.txt", kTest}}, "",
         "l.txt t.txt FileType=1", 3, {"l.txt, line 2: binary data"}, {kNoResults}},
        {"test rows of another shape", {{"l.txt", "1 2 A\n3 4 B\n"}, {"t.txt", "1 2 3 4 A\n"}}, "",
         "l.txt t.txt FileType=1", 3, {"t.txt, line 1: 5 items", "needs 2 or 3 items"}, {kNoResults}},
        {"more than 100 classes", {{"l.txt", manyClasses()}, {"t.txt", "100.2 c100\n"}}, "",
         "l.txt t.txt FileType=1", 0, {},
         {{FileExpect::Contains, "register.txt", "\tl.txt\tt.txt\t101\t"},
          {FileExpect::Contains, "t.RES", "\n100.2\tc100\tc100\t"}}},
        {"Metric=inf", {}, "", "l.txt t.txt Metric=inf", 2, {"Metric", "finite"}, {kNoResults}},
        {"Metric=nan", {}, "", "l.txt t.txt Metric=nan", 2, {"Metric"}, {kNoResults}},
        {"DIM beyond memory", {}, "", "l.txt t.txt FileType=2 DIM=4000000000000000", 2,
         {"DIM", "memory"}, {kNoResults}},
        {"results name is the test file", {{"l.txt", kLearn}, {"t.RES", kTest}}, "",
         "l.txt t.RES FileType=1", 1, {"results file t.RES is the test file"},
         {{FileExpect::Exact, "t.RES", kTest}, kNoRegister}},
        {"results name hits the learning file", {{"learn.data", kLearn}, {"t.txt", kTest}},
         "ln -s learn.data t.RES;", "t.RES t.txt FileType=1", 1,
         {"results file t.RES is the learning file"},
         {{FileExpect::Exact, "learn.data", kLearn}, kNoRegister}},
        {"results name hits the learning file by another name",
         {{"learn.data", kLearn}, {"t.txt", kTest}}, "ln learn.data t.RES;",
         "learn.data t.txt FileType=1", 1, {"is the learning file learn.data"},
         {{FileExpect::Exact, "learn.data", kLearn}}},
        {"results name hits the weights file", {{"l.txt", kLearn}, {"t.txt", kTest}, {"t.RES", "2\n"}},
         "", "l.txt t.txt FileType=1 SWEI=t.RES", 1, {"results file t.RES is the weights file"},
         {{FileExpect::Exact, "t.RES", "2\n"}, kNoRegister}},
        {"register beyond the file-size limit",
         {{"l.txt", kLearn}, {"t.txt", kTest}, {"register.txt", std::string(4096, '#')}},
         "ulimit -f 4;", "l.txt t.txt FileType=1", 1,
         {"Cannot write file register.txt: File too large"},
         {{FileExpect::Contains, "t.RES", "\n2\tA\tA\t"},
          {FileExpect::Exact, "register.txt", std::string(4096, '#')}}},
        {"progress on a full device", {{"l.txt", kLearn}, {"t.txt", kTest}, {"t.RES", kOld}},
         "ln -s /dev/full howfar.txt;", "l.txt t.txt FileType=1", 1,
         {"Cannot write file howfar.txt: No space left on device"}, {kOldResults, kNoRegister}},
        {"results name is a pipe", {{"l.txt", kLearn}, {"t.txt", kTest}},
         "mkfifo t.RES;", "l.txt t.txt FileType=1", 1,
         {"cannot open the results file t.RES (not a regular file)"}, {kNoRegister}},
        {"results beyond the file-size limit",
         {{"l.txt", kLearn}, {"t.txt", manyRows("A")}, {"t.RES", kOld}}, "ulimit -f 4;",
         "l.txt t.txt FileType=1", 1, {"Cannot write file t.RES: File too large"},
         {kOldResults, kNoRegister}},
        {"stop file present at the start",
         {{"l.txt", kLearn}, {"t.txt", "2 A\n2.5 B\n"}, {"ctrl", "s\n"}, {"t.RES", kOld}}, "",
         "l.txt t.txt FileType=1", 5,
         {"ctrl asks to stop", "stopped through the stop file ctrl before the first of 2 test rows",
          "no results file and no register row"},
         {kOldResults, kNoRegister, {FileExpect::Absent, "t.RES.ckpt", ""}}},
        {"results name is a directory", {{"l.txt", kLearn}, {"t.txt", kTest}}, "mkdir t.RES;",
         "l.txt t.txt FileType=1", 1, {"cannot open the results file t.RES (not a regular file); nothing was classified"},
         {kNoRegister, {FileExpect::Absent, "howfar.txt", ""}}},
        {"register is a directory", {{"l.txt", kLearn}, {"t.txt", kTest}, {"t.RES", kOld}},
         "mkdir register.txt;", "l.txt t.txt FileType=1", 1,
         {"cannot open the register register.txt (Is a directory); nothing was classified"},
         {kOldResults, {FileExpect::Absent, "howfar.txt", ""}}},
        {"test file without classes", {{"l.txt", kLearn}, {"t.txt", "2\n2.5\n"}}, "",
         "l.txt t.txt FileType=1", 0, {"the test file has no classes"}, {},
         "2 test rows classified (the test file has no classes); results in t.RES"},
        {"test rows coinciding with learning rows", {{"l.txt", "1 A\n3 B\n5 B\n"}, {"t.txt", "3 B\n1 A\n"}},
         "", "l.txt t.txt FileType=1", 0, {"every test row coincides with a learning row"},
         {{FileExpect::Contains, "t.RES", "\n3\tB\tB\t0\t1\t1\n1\tA\tA\t1\t0\t2\n"}}},
        {"comma-separated file read as type 1", {{"l.txt", "1,A\n3,B\n"}, {"t.txt", kTest}}, "",
         "l.txt t.txt FileType=1", 3, {"l.txt, line 1"}, {kNoResults}},
        {"header line", {{"l.txt", "x class\n1 1\n3 2\n"}, {"t.txt", "2 1\n"}}, "",
         "l.txt t.txt FileType=0", 3, {"l.txt, line 1: item 1 'x'", "hint: line 1 looks like a header"},
         {kNoResults}},
        {"class words with type 0", {{"l.txt", kLearn}, {"t.txt", kTest}}, "", "l.txt t.txt", 3,
         {"item 2 'A'", "hint: the rows end in a class word: FileType=1"}, {kNoResults}},
        {"numbers only with type 1", {{"l.txt", "1 1\n3 2\n"}, {"t.txt", "2 1\n"}}, "",
         "l.txt t.txt FileType=1", 0, {"hint: every class word of the learning file is a number"}, {}},
        {"csv with a header and quotes", {{"l.csv", "x,y,kind\n1,1,\"a, b\"\n3,3,c\n"},
                                           {"t.csv", "x,y,kind\n1,1.5,\"a, b\"\n"}},
         "", "l.csv t.csv", 0, {},
         {{FileExpect::Contains, "t.RES", "\n1\t1.5\ta, b\ta, b\t"},
          {FileExpect::Contains, "register.txt", "\tl.csv\tt.csv\t2\t"}}},
        {"csv with a named class column, test without it",
         {{"l.csv", "kind,x\nA,1\nB,3\n"}, {"t.csv", "x\n2\n"}}, "", "l.csv t.csv ClassColumn=kind", 0,
         {"the test file has no classes"}, {{FileExpect::Contains, "t.RES", "\n2\tA\tA\t"}}},
        {"weight that is not a number", {{"l.txt", kLearn}, {"t.txt", kTest}, {"w.txt", "1\nheavy\n"}},
         "", "l.txt t.txt FileType=1 SWEI=w.txt", 3,
         {"w.txt, line 2: item 1 'heavy' of the weights file is not a number"}, {kNoResults}},
        {"weights file beginning with an empty line",
         {{"l.txt", kLearn}, {"t.txt", kTest}, {"w.txt", "\n2\n3\n"}}, "",
         "l.txt t.txt FileType=1 SWEI=w.txt", 3, {"w.txt, line 1: the weights file begins with an empty line"},
         {kNoResults}},
        {"weights file shorter than the learning file", {{"l.txt", kLearn}, {"t.txt", kTest}, {"w.txt", "2\n"}},
         "", "l.txt t.txt FileType=1 SWEI=w.txt", 0, {"hint: the weights file w.txt has 1 lines for 2 learning rows"},
         {{FileExpect::Contains, "t.RES", "sample weighted"}}},
        {"pairs whose first test line is as long as DIM", {{"l.txt", "0 1 -1 -1 A\n0 3 -1 -1 B\n"},
                                                            {"t.txt", "0 2.9\n-1 -1 B\n"}},
         "", "l.txt t.txt FileType=2 DIM=2", 0, {},
         {{FileExpect::Contains, "t.RES", "\n2.9\t0\tB\tB\t"}}, "0 of 1 test rows misclassified"},
        {"csv field that is not a number", {{"l.csv", "1,A\n3,B\n"}, {"t.csv", "2,A\nzz,B\n"}}, "",
         "l.csv t.csv", 3, {"t.csv, line 2: field 1 'zz' is not a number"}, {kNoResults}},
    };
    // Two rows of the table need a trace. With FileType=2 a row is pairs of input number and
    // value, ended by -1 -1 and the class; it may span lines, so "0 2.9" and "-1 -1 B" are one
    // row. Input 1 is not given and appears as 0, and 2.9 is nearest to 3, hence B. For coinciding
    // rows the class of the learning row gets probability 1 and the others 0: test row 3 gives 0
    // and 1, test row 1 gives 1 and 0.
    expectEach(situations);
}

// Builds rows from a printf pattern that receives the row number, counted from 0, up to three
// times. A pattern may use fewer, since printf ignores surplus arguments: "%d,r%d\n" with count 12
// gives "0,r0" to "11,r11", a class column with 12 different values in 12 rows.
std::string rowsOf(int count, const char* pattern) {
    std::string text;
    for (int r = 0; r < count; ++r) {
        // Room for 63 characters and the terminator. snprintf cuts a longer line, which would then
        // lose its line end and run into the next row.
        char line[64];
        std::snprintf(line, sizeof line, pattern, r, r, r);
        text += line;
    }
    return text;
}

// Files whose columns, classes, names or values are not what they seem, and
// paths the outputs must not hurt: each refused with its message, named in a
// hint, or written where it belongs.
TEST(ZelkSituations, DataAndPathsThatAreNotWhatTheySeem) {
    // The header starts with an empty name and the column below it only numbers the rows, as
    // pandas writes a data frame with its index. Read as an input it would count as a feature;
    // IgnoreColumns=1 leaves a and b, hence NoOfInputs:2.
    const std::string indexed = ",a,b,kind\n0,1,2,A\n1,3,4,B\n2,5,6,A\n";
    const std::string kept = "keep\n";
    const std::string kClassFirst = "1,0.5,2.25\n2,1.5,3.75\n1,0.7,2.5\n2,1.2,3.5\n";
    // The target of a symbolic link placed where the run writes. It must keep its bytes in both
    // link situations: a linked register is refused with status 1, while a linked t.RES gives way
    // to a results file and the run succeeds.
    const FileExpect victim{FileExpect::Exact, "victim", kept};
    // The byte-order mark before "1,A" is a separate literal because a hex escape takes in as many
    // hex digits as follow, and the 1 would join it. Before "x,kind" no split is needed, since x
    // is not a hex digit. The space after "RadkuSite=2 " keeps the check from matching 20 and the
    // like.
    const Situation situations[] = {
        {"a data frame's index column", {{"l.csv", indexed}, {"t.csv", "x,a,b\n0,2,3\n"}}, "",
         "l.csv t.csv", 3, {"l.csv: column 1 has no name in the header", "index=False", "IgnoreColumns=1"},
         {kNoResults, kNoRegister}},
        {"the index column left out", {{"l.csv", indexed}, {"t.csv", ",a,b,kind\n0,2,3,A\n"}}, "",
         "l.csv t.csv IgnoreColumns=1", 0, {}, {{FileExpect::Contains, "t.RES", "\n2\t3\tA\tA\t"}},
         "NoOfInputs:2"},
        {"ignored columns by name, test without the class",
         {{"l.csv", "id,a,b,kind\n7,1,2,A\n9,3,4,B\n"}, {"t.csv", "id,a,b\n5,2,3\n"}}, "",
         "l.csv t.csv IgnoreColumns=id,b", 0, {}, {{FileExpect::Contains, "t.RES", "\n2\tA\t"}},
         "NoOfInputs:1"},
        {"the class first, a float feature last", {{"l.csv", kClassFirst}, {"t.csv", "1,0.6,2.3\n"}}, "",
         "l.csv t.csv", 3,
         {"l.csv: the class column 3 holds numbers that are not whole ('2.25' on line 1)",
          "column 1 looks like a class: ClassColumn=1"},
         {kNoResults}},
        {"the class first, named", {{"l.csv", kClassFirst}, {"t.csv", "1,0.6,2.3\n"}},
         "", "l.csv t.csv ClassColumn=1", 0, {}, {{FileExpect::Contains, "t.RES", "\n0.6\t2.3\t1\t1\t"}}},
        {"a class column of row names", {{"l.csv", rowsOf(12, "%d,r%d\n")}, {"t.csv", "1,r1\n"}}, "",
         "l.csv t.csv", 3, {"the class column 2 has 12 different values in 12 rows", "ClassColumn="},
         {kNoResults}},
        {"semicolons", {{"l.csv", "1;2;A\n3;4;B\n"}, {"t.csv", "2;3;A\n"}}, "", "l.csv t.csv", 3,
         {"a row needs at least one input", "hint: the fields look separated by ';'"}, {kNoResults}},
        {"semicolons and decimal commas", {{"l.csv", "1,5;2,5;A\n3,5;4,5;B\n"}, {"t.csv", "2;3;A\n"}}, "",
         "l.csv t.csv", 3, {"field 2 '5;2' is not a number", "';' (semicolons)", "decimal commas"},
         {kNoResults}},
        {"TABs", {{"l.csv", "1\t2\tA\n3\t4\tB\n"}, {"t.csv", "2\t3\tA\n"}}, "", "l.csv t.csv", 3,
         {"hint: the fields look separated by TAB characters"}, {kNoResults}},
        {"a test class the learning file lacks", {{"l.txt", kLearn}, {"t.txt", "2 A\n2 Setosa\n3 Setosa\n"}},
         "", "l.txt t.txt FileType=1", 0,
         {"hint: the class 'Setosa' of the test file t.txt (first on line 2, 2 rows) is no class of the "
          "learning file"},
         {{FileExpect::Contains, "t.RES", "\n2\t\tA\t"}}, "2 of 3 test rows misclassified"},
        {"a test class the learning file lacks, type 0", {{"l.txt", "1 1\n3 2\n"}, {"t.txt", "2 1.0\n2 3\n"}},
         "", "l.txt t.txt FileType=0", 0, {"the class '3' of the test file t.txt (first on line 2, 1 row)"}, {}},
        {"a test class the learning file lacks, csv", {{"l.csv", "1,A\n3,B\n"}, {"t.csv", "2,C\n"}}, "",
         "l.csv t.csv", 0, {"the class 'C' of the test file t.csv (first on line 1, 1 row)"}, {}},
        {"a dotted directory", {{"l.txt", kLearn}}, "mkdir exp.v2 && echo '2 A' > exp.v2/test;",
         "l.txt exp.v2/test FileType=1", 0, {},
         {{FileExpect::Contains, "exp.v2/test.RES", "\n2\tA\tA\t"}, {FileExpect::Absent, "exp.RES", ""}}},
        {"a test file named like the progress file", {{"l.txt", kLearn}, {"howfar.txt", kTest}}, "",
         "l.txt howfar.txt FileType=1", 1, {"the test file howfar.txt is howfar.txt, which the run writes"},
         {{FileExpect::Exact, "howfar.txt", kTest}, kNoRegister}},
        {"a learning file named like the register", {{"register.txt", kLearn}, {"t.txt", kTest}}, "",
         "register.txt t.txt FileType=1", 1, {"the learning file register.txt is register.txt"},
         {{FileExpect::Exact, "register.txt", kLearn}, kNoResults}},
        {"a register that is a link", {{"l.txt", kLearn}, {"t.txt", kTest}, {"victim", kept}},
         "ln -s victim register.txt;", "l.txt t.txt FileType=1", 1, {"register.txt is a symbolic link"},
         {victim, kNoResults}},
        {"results that are a link", {{"l.txt", kLearn}, {"t.txt", kTest}, {"victim", kept}},
         "ln -s victim t.RES;", "l.txt t.txt FileType=1", 0, {},
         {victim, {FileExpect::Contains, "t.RES", "\n2\tA\tA\t"}}},
        {"a typo in a first row of numbers", {{"l.csv", "1,2.5x,A\n3,4,B\n"}, {"t.csv", "2,3,A\n"}}, "",
         "l.csv t.csv", 3, {"l.csv, line 1: field 2 '2.5x' is not a number", "a row of data, not a header"},
         {kNoResults}},
        {"a byte-order mark", {{"l.csv", "\xEF\xBB\xBF" "1,A\n3,B\n"}, {"t.csv", "\xEF\xBB\xBFx,kind\n2,A\n"}},
         "", "l.csv t.csv", 0, {}, {{FileExpect::Contains, "t.RES", "\n2\tA\tA\t"}}, "RadkuSite=2 "},
        {"a byte-order mark in a type 1 file", {{"l.txt", "\xEF\xBB\xBF" "1 A\n3 B\n"}, {"t.txt", kTest}}, "",
         "l.txt t.txt FileType=1", 3, {"l.txt, line 1: the learning file begins with a UTF-8 byte-order mark"},
         {kNoResults}},
        {"a class word with a TAB", {{"l.csv", "1,\"A\tB\"\n3,C\n"}, {"t.csv", "2\n"}}, "", "l.csv t.csv", 3,
         {"l.csv, line 1: the class 'A\\tB' holds a TAB"}, {kNoResults}},
        {"a file name with a line end", {{"l.txt", kLearn}}, "echo '2 A' > 't\nx';",
         "l.txt 't\nx' FileType=1", 2, {"the test file name 't\\x0ax' holds a TAB, a line end"},
         {kNoRegister}},
        {"an input below the deviation guard", {{"l.txt", "1e-31 A\n3e-31 B\n2e-31 A\n"}, {"t.txt", "2e-31 A\n"}},
         "", "l.txt t.txt FileType=1", 0, {"hint: input 1 of the learning file varies (from 1e-31 to 3e-31)"},
         {}},
        {"an input whose squares overflow", {{"l.csv", "big,kind\n1e200,A\n3e200,B\n"}, {"t.csv", "2e200\n"}},
         "", "l.csv t.csv", 0, {"hint: the input column 1 ('big') of the learning file has values so large"},
         {}},
    };
    // Some expected texts follow from how the fields are cut. "1,5;2,5;A" split at commas gives
    // "1", "5;2" and "5;A", so the message names field 2 as '5;2'. A test class unknown to the
    // learning file leaves its column empty, as in "\n2\t\tA\t", and counts as an error: of "2 A",
    // "2 Setosa" and "3 Setosa" two are wrong. With type 0 classes compare as numbers, so 1.0 is
    // class 1 and only 3 is reported.
    expectEach(situations);
}

} // namespace
