// loadShard against the load of the whole file by one process: run under
// mpirun with 1 to 4 processes, each process compares its part with the
// same rows of the whole load (the rows, the classes, the weights, the test
// rows) and the statistics of every row with those of a fit over the whole
// set, bit for bit; a faulty file fails with the whole load's message.
#include "mpi/shard_loading.h"

#include "classifier/fit_rows.h"
#include "task/csv_loading.h"
#include "task/input_checks.h"
#include "task/learning_set.h"
#include "task/task_failure.h"
#include "task/text_loading.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zelk::task::FileTaskSettings;
using zelk::task::TaskData;
using zelk::task::TaskFailure;

int rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

// A directory every process sees, made by rank 0.
std::string sharedDir() {
    static std::string dir = [] {
        char name[64] = "";
        if (rank() == 0) {
            std::snprintf(name, sizeof name, "/tmp/zelk_shard_XXXXXX");
            if (::mkdtemp(name) == nullptr) std::abort();
        }
        MPI_Bcast(name, sizeof name, MPI_CHAR, 0, MPI_COMM_WORLD);
        return std::string(name);
    }();
    return dir;
}

// Writes `text` to the shared file `name` (rank 0) and returns its path.
std::string shared(const std::string& name, const std::string& text) {
    const std::string path = sharedDir() + "/" + name;
    if (rank() == 0) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) std::abort();
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return path;
}

// `rows` rows of `inputs` numbers and a class from a small generator; the
// class of row i is classOf(i).
template <class ClassOf>
std::string rowsText(long rows, long inputs, ClassOf&& classOf, unsigned seed = 7) {
    std::string text;
    unsigned s = seed;
    for (long i = 0; i < rows; ++i) {
        for (long j = 0; j < inputs; ++j) {
            s = s * 1103515245u + 12345u;
            text += std::to_string(static_cast<int>(s >> 16) % 1000 - 500) + "." +
                    std::to_string((s >> 8) % 100) + (j % 2 == 0 ? "\t" : " ");
        }
        text += classOf(i) + "\n";
    }
    return text;
}

// rowsText as comma-separated values.
template <class ClassOf>
std::string csvText(long rows, long inputs, ClassOf&& classOf, unsigned seed = 7) {
    std::string text = rowsText(rows, inputs, classOf, seed);
    for (char& ch : text)
        if (ch == '\t' || ch == ' ') ch = ',';
    return text;
}

// The whole load as the task makes it: the rows after the reduction (not
// normalized), the weights, the set's statistics from a fit over every row.
struct WholeLoad {
    TaskData d;
    std::vector<double> rows;
    std::vector<double> weights;
    std::vector<zelk::input::UnknownClass> unknown;
    zelk::classifier::FitRows::WholeSet whole;
};

WholeLoad loadWhole(const FileTaskSettings& s) {
    WholeLoad w;
    TaskData& d = w.d;
    const long fileType = zelk::task::effectiveFileType(s);
    const std::string weights = s.swei == "1" ? zelk::task::weightsFileName(s.learningFile) : s.swei;
    std::string learnText, testText, weightsText;
    zelk::task::readInput(s, "learning file", s.learningFile, learnText);
    zelk::task::readInput(s, "test file", s.testFile, testText);
    if (weights != "0") zelk::task::readInput(s, "weights file", weights, weightsText);
    if (fileType == zelk::task::kCsvFileType) {
        zelk::input::CsvLayout layout;
        zelk::task::loadCsvFiles(s, learnText, testText, weights, "", false, d, layout, w.unknown,
                                 [&] {
                                     std::srand(1);
                                     w.weights = zelk::task::prepareLearningSet(
                                         s, weights, weightsText, false, d);
                                 });
    } else {
        d.inputs = zelk::task::textInputs(s, fileType, learnText, false);
        const zelk::input::FileShape shape = zelk::task::checkTextRows(
            s.learningFile, "learning file", learnText, fileType, d.inputs, 1, 1);
        const zelk::input::FileShape testShape =
            zelk::task::checkTestText(s, fileType, testText, 1, d);
        zelk::task::loadLearningRows(s.learningFile, learnText, fileType, shape, 1, false, d);
        std::srand(1);
        w.weights = zelk::task::prepareLearningSet(s, weights, weightsText, false, d);
        zelk::task::loadTestRows(s.testFile, testText, fileType, testShape, 1, d);
        w.unknown = zelk::task::lackingTestClasses(testText, fileType, d);
    }
    if (weights == "0") w.weights.clear();
    w.rows.assign(d.learnValues.begin(),
                  d.learnValues.begin() + d.learnSize * (d.inputs + 1));
    const std::vector<double> ones(static_cast<size_t>(d.learnSize), 1.0);
    TaskData fitted = d;
    const auto c = zelk::task::fitLearningSet(s, fitted, w.weights.empty() ? ones : w.weights, false);
    w.whole = zelk::classifier::FitRows::wholeSet(*c);
    return w;
}

bool sameBits(const double* a, const double* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// This process's part against the whole load.
void expectPartOfWhole(const zelk_mpi::ShardPart& part, const WholeLoad& w) {
    const TaskData& d = part.data;
    const auto rowLen = static_cast<size_t>(w.d.inputs + 1);
    const size_t first = part.whole.firstRow;
    EXPECT_EQ(d.inputs, w.d.inputs);
    EXPECT_EQ(d.labels, w.d.labels);
    EXPECT_EQ(d.labelList, w.d.labelList);
    EXPECT_EQ(d.classSizes, w.d.classSizes);
    ASSERT_LE(first + static_cast<size_t>(d.learnSize), static_cast<size_t>(w.d.learnSize));
    EXPECT_TRUE(sameBits(d.learnValues.data(), w.rows.data() + first * rowLen,
                         static_cast<size_t>(d.learnSize) * rowLen));
    if (w.weights.empty()) {
        EXPECT_TRUE(part.weights.empty());
    } else {
        ASSERT_EQ(part.weights.size(), static_cast<size_t>(d.learnSize));
        EXPECT_TRUE(sameBits(part.weights.data(), w.weights.data() + first, part.weights.size()));
    }
    EXPECT_EQ(d.classItems, w.d.classItems);
    EXPECT_EQ(d.testSize, w.d.testSize);
    EXPECT_EQ(d.testValues, w.d.testValues);
    ASSERT_EQ(part.unknown.size(), w.unknown.size());
    for (size_t u = 0; u < w.unknown.size(); ++u) {
        EXPECT_EQ(part.unknown[u].word, w.unknown[u].word);
        EXPECT_EQ(part.unknown[u].firstLine, w.unknown[u].firstLine);
        EXPECT_EQ(part.unknown[u].rows, w.unknown[u].rows);
    }
    // The parts follow one another over every row.
    long mine = d.learnSize, before = 0;
    MPI_Exscan(&mine, &before, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(first, rank() == 0 ? 0u : static_cast<size_t>(before));
    long all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(all, w.d.learnSize);
    const auto& a = part.whole;
    const auto& b = w.whole;
    EXPECT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.meansDev.size(), b.meansDev.size());
    EXPECT_TRUE(sameBits(a.meansDev.data(), b.meansDev.data(), a.meansDev.size()));
    ASSERT_EQ(a.factors.size(), b.factors.size());
    EXPECT_TRUE(sameBits(a.factors.data(), b.factors.data(), a.factors.size()));
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.report.singular_classes, b.report.singular_classes);
    EXPECT_EQ(a.report.singular_whole_set, b.report.singular_whole_set);
}

constexpr long kCsv = zelk::task::kCsvFileType;

struct Case {
    const char* name;
    std::string learn;     // the learning file's text
    long fileType;
    double metric;
    long rum = 0;
    std::string weights;   // the weights file's text; empty: none
    std::string test = {}; // the test file's text; empty: the learning file's first line
    std::string classColumn = {};
    std::string ignoreColumns = {};
};

std::vector<Case> cases() {
    const auto three = [](long i) { return std::to_string(i * 7 % 3); };
    const auto words = [](long i) { return i % 5 == 0 ? std::string("beta") : "alpha"; };
    // The class "late" only in the last rows: on the last process alone.
    const auto late = [](long i) { return i >= 95 ? std::string("late") : i % 2 ? "odd" : "even"; };
    std::string weights, shortWeights;
    for (long i = 0; i < 101; ++i) weights += std::to_string(0.5 + 0.25 * static_cast<double>(i)) + "\n";
    // Fewer lines than rows, blank lines and lines without the item among them.
    for (long i = 0; i < 60; ++i)
        shortWeights += (i % 7 == 3 ? std::string("\n\n") : i % 11 == 5 ? std::string("  ;\n") : "") +
                        std::to_string(1.5 + static_cast<double>(i)) + "\n";
    // Comma-separated files: a quoted column of commas, doubled quotes and
    // line ends (ranges begin only outside quotes), CR LF line ends, a
    // byte-order mark, a data frame's index that rises within each range but
    // not over the file.
    const auto csv = [](long rows, long inputs, auto classOf) { return csvText(rows, inputs, classOf); };
    std::string quoted = "a,note,b,class\n", crlf, restarting = ",a,b,class\n";
    {
        const std::string plain = csv(90, 2, words);
        size_t i = 0;
        for (long row = 0; i < plain.size(); ++row) {
            const size_t end = plain.find('\n', i);
            const std::string line = plain.substr(i, end - i);
            const size_t comma = line.find(',');
            quoted += line.substr(0, comma) + ",\"" +
                      (row % 3 == 0 ? std::string(200, 'x') + "\n,\n\"\"\n" : "a, \"\"b\"\"") + "\"" +
                      line.substr(comma) + "\n";
            crlf += line + "\r\n";
            restarting += std::to_string(row % 40) + "," + line + "\n";
            i = end + 1;
        }
    }
    // Runs of blank lines and trailing blanks between the rows, where a range
    // may begin; rows longer than the pieces a range's start is looked for in.
    std::string blankRuns;
    const std::string spaced = rowsText(40, 2, three);
    for (size_t i = 0, n = 0; i < spaced.size(); ++i) {
        blankRuns += spaced[i];
        if (spaced[i] == '\n' && ++n % 3 == 0) blankRuns += " \t\n\n  \n";
    }
    return {
        {"type0_uneven", rowsText(101, 3, three), 0, 2.0, 0, ""},
        {"blank_runs", blankRuns, 0, 2.0, 0, ""},
        {"long_rows", rowsText(9, 9000, three), 0, 2.0, 0, ""},
        {"type1_words", rowsText(53, 4, words), 1, 2.0, 0, ""},
        {"one_process_class", rowsText(100, 2, late), 1, 2.0, 0, "",
         "1 2 odd\n3 4 new\n5 6 newer\n7 8 new\n"},
        {"mahalanobis_whole", rowsText(97, 3, three), 0, -1.0, 0, ""},
        {"mahalanobis_classes", rowsText(97, 3, late), 1, -2.0, 0, ""},
        {"singular_class", rowsText(97, 4, late), 1, -2.0, 0, ""},
        {"not_normalized", rowsText(60, 3, three), 0, -7.0, 0, ""},
        {"reduction", rowsText(101, 3, three), 0, 2.0, 12, ""},
        {"weights", rowsText(101, 3, three), 0, 2.0, 0, weights},
        {"weights_short", rowsText(101, 3, three), 0, 2.0, 0, shortWeights},
        {"weights_reduced", rowsText(101, 3, three), 0, 2.0, 20, weights},
        {"fewer_rows_than_processes", rowsText(2, 3, three), 0, 2.0, 0, ""},
        {"csv_header", "x,y,z,kind\n" + csv(101, 3, words), kCsv, 2.0, 0, "", "x,y,z\n1,2,3\n"},
        {"csv_byte_order_mark", "\xEF\xBB\xBF" + csv(60, 3, three), kCsv, 2.0, 0, ""},
        {"csv_quoted_line_ends", quoted, kCsv, 2.0, 0, "", "a,note,b\n1,\"q\",2\n", "", "note"},
        {"csv_crlf", crlf, kCsv, -2.0, 0, ""},
        {"csv_class_by_name", "kind,x,y\n" + [&] {
                 // The class first, named; "late" on the last process alone.
                 std::string t;
                 for (long i = 0; i < 100; ++i)
                     t += late(i) + "," + std::to_string(i % 17) + "," + std::to_string(i * 3 % 11) + "\n";
                 return t;
             }(),
         kCsv, 2.0, 0, "", "kind,x,y\nodd,1,2\nnew,3,4\nnew,5,6\n", "kind"},
        {"csv_ignore_by_number", csv(80, 4, three), kCsv, 2.0, 0, "", "", "", "1,3"},
        {"csv_index_restarts", restarting, kCsv, 2.0, 0, "", ",a,b\n0,1,2\n"},
        // Each range's index rises; the file's does not (3 is not above 3).
        {"csv_index_equal_across_ranges", ",a,b,class\n3,1,2,c\n3,4,5,c\n", kCsv, 2.0, 0, "",
         ",a,b\n0,1,2\n"},
        {"csv_reduced_weighted", csv(101, 3, three), kCsv, 2.0, 20, weights},
        // Blank lines before the first record, more than a range's bytes.
        {"csv_blank_start", std::string(300, '\n') + "\r\n" + csv(12, 2, three), kCsv, 2.0, 0, "",
         "1,2,0\n"},
    };
}

FileTaskSettings settingsOf(const Case& c) {
    FileTaskSettings s;
    s.learningFile = shared(std::string(c.name) + ".lrn", c.learn);
    // A test row of the inputs of the first learning row, its class item included.
    s.testFile = shared(std::string(c.name) + ".tst",
                        c.test.empty() ? c.learn.substr(0, c.learn.find('\n') + 1) : c.test);
    s.fileType = c.fileType;
    s.classColumn = c.classColumn;
    s.ignoreColumns = c.ignoreColumns;
    s.metric = c.metric;
    s.rum = c.rum;
    if (!c.weights.empty()) s.swei = shared(std::string(c.name) + ".wei", c.weights);
    return s;
}

TEST(ShardLoading, EveryPartIsItsRowsOfTheWholeLoad) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const FileTaskSettings s = settingsOf(c);
        const WholeLoad w = loadWhole(s);
        std::srand(1);
        const zelk_mpi::ShardPart part = zelk_mpi::loadShard(MPI_COMM_WORLD, s, false);
        expectPartOfWhole(part, w);
    }
}

// The failure of the whole load, or none.
std::optional<TaskFailure> wholeFailure(const FileTaskSettings& s) {
    try {
        loadWhole(s);
    } catch (const TaskFailure& f) {
        return f;
    }
    return std::nullopt;
}

TEST(ShardLoading, FaultyFilesFailWithTheWholeLoadsMessage) {
    const std::string rows = rowsText(80, 3, [](long i) { return std::to_string(i % 2); });
    std::string lastBad = rows, twoFaults = rows;
    // A bad item on the last line: in the last process's range.
    lastBad.insert(lastBad.rfind('\n', lastBad.size() - 2) + 1, "x");
    // A bad item early, binary data later: the binary data is named.
    twoFaults.insert(twoFaults.find('\n') + 1, "1 2\n");
    twoFaults.insert(twoFaults.size() - 5, std::string(1, '\x01'));
    std::string ones, badWeight, overflow, zeros;
    for (long i = 0; i < 80; ++i) {
        ones += "1\n";
        badWeight += i == 78 ? "1x\n" : "1\n";
        overflow += i < 70 ? "1\n" : "1e308\n";
        zeros += "0\n";
    }
    // Comma-separated files: a fault in the last range, a quote's faults,
    // and the checks of whole columns, which no range can make alone.
    const std::string csvRows = csvText(80, 2, [](long i) { return std::to_string(i % 2); });
    std::string csvLastBad = csvRows, csvQuoteInField = csvRows, index = ",a,b,class\n",
                manyClasses, fractions;
    csvLastBad.insert(csvLastBad.rfind('\n', csvLastBad.size() - 2) + 1, "x");
    csvQuoteInField.insert(csvQuoteInField.size() / 2, "\"");
    for (long i = 0; i < 80; ++i) {
        index += std::to_string(i) + ",1,2,c\n";
        manyClasses += "1,2,c" + std::to_string(i % 41) + "\n";
        fractions += "1,2," + std::to_string(i % 3) + ".5\n";
    }
    const struct {
        const char* name;
        std::string learn;
        std::string weights; // empty: none
        long fileType = 0;
        std::string classColumn = {};
    } faults[] = {
        {"bad_last_range", lastBad, ""},
        {"binary_after_bad_line", twoFaults, ""},
        {"header", "a b c class\n" + rows, ""},
        {"empty_first_line", "\n" + rows, ""},
        {"blank", " \n\n\t\n", ""},
        {"one_item", "1\n2\n", ""},
        {"bad_weight_last_range", rows, badWeight},
        {"weights_empty_first_line", rows, "\n" + ones},
        {"weights_binary", rows, ones + "\x02\n"},
        {"weights_overflow_last_range", rows, overflow},
        {"weights_all_zero", rows, zeros},
        {"csv_bad_last_range", "a,b,class\n" + csvLastBad, "", kCsv},
        {"csv_unclosed_quote_at_end", csvRows + "1,\"2,0\n", "", kCsv},
        {"csv_quote_in_a_field", csvQuoteInField, "", kCsv},
        {"csv_index_column", index, "", kCsv},
        {"csv_more_classes_than_half_the_rows", manyClasses, "", kCsv},
        {"csv_fractional_classes", fractions, "", kCsv},
        {"csv_header_only", "a,b,class\n", "", kCsv},
        {"csv_class_column_unnamed", "a,b,class\n" + csvRows, "", kCsv, "kind"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        FileTaskSettings s;
        s.learningFile = shared(std::string(f.name) + ".lrn", f.learn);
        s.testFile = shared(std::string(f.name) + ".tst", "1 2 3\n");
        s.fileType = f.fileType;
        s.classColumn = f.classColumn;
        if (!f.weights.empty()) s.swei = shared(std::string(f.name) + ".wei", f.weights);
        const std::optional<TaskFailure> expected = wholeFailure(s);
        ASSERT_TRUE(expected.has_value());
        try {
            zelk_mpi::loadShard(MPI_COMM_WORLD, s, false);
            ADD_FAILURE() << "no failure; expected " << expected->message;
        } catch (const TaskFailure& got) {
            EXPECT_EQ(got.status, expected->status);
            EXPECT_EQ(got.message, expected->message);
            EXPECT_EQ(got.hint, expected->hint);
        }
    }
}

// What rank 0 writes while it loads is what the command writes while it
// loads the whole set (after its first words, before its first row).
TEST(ShardLoading, RankZeroSpeaksAsTheCommand) {
    std::string tiny;
    for (long i = 0; i < 40; ++i)
        tiny += std::to_string(i) + " " + (i % 2 ? "1e-40" : "2e-40") + " " +
                std::to_string(i % 3 + 1) + "\n";
    std::string weights;
    for (long i = 0; i < 30; ++i) weights += "1\n";
    const auto late = [](long i) { return i >= 95 ? std::string("late") : i % 2 ? "odd" : "even"; };
    std::string tinyCsv = "n,t,class\n" + tiny;
    for (char& ch : tinyCsv)
        if (ch == ' ') ch = ',';
    const Case speaking[] = {
        {"csv_tiny_deviation_named", tinyCsv, kCsv, 2.0, 0, "", "n,t\n1,2\n"},
        {"numeric_words_tiny_deviation", tiny, 1, 2.0, 0, ""},
        {"singular_class_spoken", rowsText(97, 4, late), 1, -2.0, 0, ""},
        {"reduced_and_weighted", rowsText(90, 3, late), 1, 2.0, 3, weights},
    };
    for (const Case& c : speaking) {
        SCOPED_TRACE(c.name);
        const FileTaskSettings s = settingsOf(c);
        std::string zelkOut, zelkErr, out, err;
        if (rank() == 0) {
            char here[4096];
            ASSERT_NE(::getcwd(here, sizeof here), nullptr);
            ASSERT_EQ(::chdir(sharedDir().c_str()), 0);
            std::srand(1);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            zelk::task::LocalEngine engine;
            zelk::task::runFileTask(s, engine);
            zelkOut = testing::internal::GetCapturedStdout();
            zelkErr = testing::internal::GetCapturedStderr();
            ASSERT_EQ(::chdir(here), 0);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
        }
        std::srand(1);
        zelk_mpi::loadShard(MPI_COMM_WORLD, s, true);
        if (rank() != 0) continue;
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(zelkOut.substr(0, out.size() + 13), "\nZELK start. " + out);
        EXPECT_EQ(zelkErr.substr(0, err.size()), err);
    }
}

TEST(ShardLoading, RefusesTheTypesItDoesNotShard) {
    FileTaskSettings s;
    s.learningFile = shared("type2.lrn", "1 2\nx\n");
    s.testFile = shared("type2.tst", "1 2\n");
    s.fileType = 2;
    try {
        zelk_mpi::loadShard(MPI_COMM_WORLD, s, false);
        ADD_FAILURE() << "a file of type 2 was sharded";
    } catch (const TaskFailure& f) {
        EXPECT_EQ(f.status, zelk::task::kExitUsage);
        EXPECT_NE(f.message.find("Shard=1"), std::string::npos) << f.message;
    }
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Rank 0 reports every test, the others their failures only.
    if (rank() != 0) GTEST_FLAG_SET(brief, true);
    const int failed = RUN_ALL_TESTS();
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (rank() == 0) std::system(("rm -rf " + sharedDir()).c_str());
    MPI_Finalize();
    return anyFailed;
}
