// The help texts of the library and the pause between their two halves.
#include "zelk.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes the first `count` strings of the table in order, each as one output line. A string may
// hold line ends of its own: an item that starts with "\n" gives a blank line before its text. A
// count of 0 prints nothing; a larger count than the table has would read past its end.
void printLines(const char* const* lines, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The text goes out as it stands, so a percent sign in a help line needs no escaping.
        // fputs adds no line end, which is why one is written after it.
        std::fputs(lines[i], stdout);
        std::fputc('\n', stdout);
    }
}

// Takes the table itself and deduces its length N from the type, so lines can be added to or
// removed from a table with no count to update. It accepts only a true array; a plain pointer
// carries no length and doesn't match.
template <std::size_t N>
void printLines(const char* const (&lines)[N]) {
    // With two arguments this picks the pointer and count form above, not this template again.
    printLines(lines, N);
}

// Waits for one key: the prompt is flushed so that a terminal shows it, then
// exactly one byte is taken from the standard input descriptor. Reading the
// descriptor directly (not through the buffered stream) leaves everything
// after that byte unread for whoever reads standard input next. At end of
// input (or on an error) the help simply goes on.
void waitForKey() {
    std::fputs("Hit ENTER to continue.", stdout);
    std::fflush(stdout);
    // The byte only needs a place to go; its value is never looked at, so any key serves as well
    // as ENTER.
    char c = 0;
    ssize_t got = 0;
    // Only a read interrupted by a signal (-1 with EINTR) is repeated. A result of 1 (a byte), 0
    // (end of input) or -1 with another error ends the loop. errno is looked at only after a
    // negative result, as a successful read doesn't reset it. On a terminal in its usual line
    // mode, typing abc and ENTER takes the a and leaves "bc\n" unread.
    do {
        got = ::read(STDIN_FILENO, &c, 1);
    } while (got < 0 && errno == EINTR);
}

const char* const kZelkHelpLines[] = {
    "LearningFile: each row: inputs ClassMark",
    "  No other data is supposed on the line.",
    "  Max. 100 classes is supposed.",
    "  Task dimension DIM and the LearningFile size are limited by the size of",
    "  alloctable memory only.",
    "TestFile: each row: inputs [ClassMark]",
    "  Only DIM or DIM+1 items are read from the line.",
};

// The two adjacent literals in parentheses join into one item, so these eight literals make seven
// output lines. A comma between them would split that line in two.
const char* const kZelkBaseHelpLines[] = {
    "A function with parameters as follow",
    "LearnArr: a one-dimensional double array with rows (ie. events) one after another where",
    ("  each row contains: variables and Label, i.e. ClassMark (i.e. 1 for signal, 2 for "
     "background sample."),
    "  No other data is supposed on the line.",
    "  Task dimension DIM and the LearningFile size are limited by the size of",
    "  alloctable memory only.",
    "TestArr: each row: inputs [Label, i.e. ClassMark]",
};

const char* const kCommonBeforePause[] = {
    "\nNamed parameters: Form: ParName=Parvalue",
    "FileType: a type of NN and Test files. Default=0",
    "  =0 Reading lines as numbers including ClassMark.",
    "  =1 Reading NoOfInputs numbers and Class string.",
    "  =2 Reading pairs (index of word, word count) until (-1 -1) then Class string.",
    "     In this case state the dimension using named parameter DIM=...",
    "SWEI: the name of the file of sample weights, eventually inluding the path.",
    "  if SWEI=1 then the file of sample weights LearningFile.wei is searched.",
    "  Default SWEI=0, i.e. no sample weights are present.",
    "  Weights should be positive only; else absolute values are used.",
    "  The file of weights must have the same number of rows as the learning file",
    "  If the file of weights does not have the same number of rows as",
    "  the LearninfFile error message appears and program stops.",
    "sweic: the column number in the file of samples weights.",
    "  default 1. If the item does not exist the weight is set to 1.",
};

// The items that start with "\n" set off the sections on result files, additional files and
// interruption with a blank line each.
const char* const kCommonAfterPause[] = {
    "Metric; default: Metric=2. Used also if invalid number for Metric is given.",
    "  if Metric: >= 1; Lp metric.",
    "  if Metric: = -1; Mahalanobis metric derived from the whole learning set)",
    "  if Metric: = -2; Mahalanobis class dependent metric.",
    "  if Metric: = -3; Orloci metric.",
    "  if Metric: = -4; Angular semimetric.",
    "  if Metric: = -5; Clark metric.",
    "  if Metric: = -6; Lorentz metric.",
    "  if Metric: = -7; Canberra metric.",
    "  if Metric: = -8; Bray-Curtis (nearly) metric.",
    "  if Metric: = -9; Intersection (nearly) metric.",
    "  if Metric: =-10; Cayley-Klein-Hilbert metric.",
    "  if Metric: =-11; Weierstrass metric.",
    "  if Metric: =-12; Hassanat metric.",
    "  if Metric: =-15; H2 metric.",
    "  if Metric: =-16; Product semimetric (H3,Huhu).",
    "  if Metric: =-17; Polynomial distance semimetric (Ha22).",
    "  if Metric: =-21; Pearson (nearly) metric.",
    "  if Metric: =-22; Jacknife (nearly) metric.",
    "  if Metric: =-23; Goodman-Kruskal (nearly) metric.",
    "  if Metric: =-24; Kendall metric.",
    "Repeat: if equal to 1 then do not use normalization; default 0.",
    "txt2: any text.",
    "argv0: any text, but preferable the name of the program (argv[0]).",
    ("RUM: reduce the learning set to RUM randomly selected samples for each class (no "
     "weights is supposed)"),
    "  RUM must not be greater then the number of samples of the smallest class.",
    "AdHoc: a constant for fine tuning in some cases. Default 1.",
    "\nFile of results: filename = TestFile.res:",
    "  The first row: lrn file name, tst file name, No. of inputs, ValueOfClass1",
    "  Other rows each:",
    "    Input values (their number according to No. of inputs),",
    "    class if given else 0, class found, probabilities of classes, sample No.",
    "\nAdditional text files generated:",
    "  register.txt:",
    "    One row is appended for each task and consists of task desription,",
    "    number of testing samples and no. of errors.",
    "  howfar.txt:",
    "    Shows percentage of samples already processed.",
    "    (good for very large data sets.)",
    "\nA long run of the program can be interrupted without loss of results computed",
    "  meanwhile with the use of text file ctrl with first character s or S.",
};

} // namespace

void printversion() {
    std::fputs("ZELK version S20180423.\n", stdout);
}

// The part shared by both help texts. It blocks between the tables until standard input gives a
// byte, ends or fails, and the second table is printed in each of these cases.
void commonhelp() {
    printLines(kCommonBeforePause);
    waitForKey();
    printLines(kCommonAfterPause);
}

// The heading, version and own table come before commonhelp, whose pause flushes them to the
// terminal together with the first common table.
void zelkhelp() {
    std::fputs("\nZELK help.\n", stdout);
    printversion();
    printLines(kZelkHelpLines);
    commonhelp();
}

// Differs from zelkhelp only in its heading and table, so a change to the common tables shows in
// both.
void zelkbasehelp() {
    std::fputs("\nZELK base help\n", stdout);
    printversion();
    printLines(kZelkBaseHelpLines);
    commonhelp();
}
