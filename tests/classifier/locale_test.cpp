// A calling program that chose a locale with a decimal comma: the files read
// and written, the task's standard output and the core API's probabilities
// are those of the C locale, byte for byte.
#include "zelk.h"
#include "zelkFu.h"
#include "zelk/zelk.hpp"

#include "streams.h"
#include "support/number_format.h"
#include "test_support.h"

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zelktest::readFile;
using zelktest::writeFile;

// Selects a comma-decimal locale for the whole process: the system's own, or
// one generated with localedef into `dir` (read through LOCPATH). False when
// none can be had.
bool selectCommaLocale(const std::filesystem::path& dir) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0)
            return true;
    }
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
           std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

// Everything a run leaves: its files and what it printed.
struct Outputs {
    std::string out, results, register_, csvResults;
    std::vector<double> probabilities;
    std::string formatted;
};

Outputs runAll() {
    Outputs r;
    std::filesystem::remove("register.txt");
    char weights[] = "w.txt";
    r.out = zelktest::printedBy(
        [&] { zelkmain("l.txt", "t.txt", 1, 0, -2.5, 0, weights, 1, "", "zelk", 0); });
    r.results = readFile("t.RES");
    r.out += zelktest::printedBy(
        [&] { zelkmain("l.csv", "t.csv", 3, 0, 1.5, 0, "0", 1, "", "zelk", 0); });
    r.csvResults = readFile("t.RES");
    r.register_ = readFile("register.txt");
    std::filesystem::remove("t.RES");

    // The core API on rows read by the library's loader of type 0 files.
    long labels = 0, rows = 0;
    std::vector<char> labList(2000, '\0');
    std::vector<double> a(100, 0.0);
    CountFile("l0.txt", 0, 2, labels, labList.data(), rows, a.data(), 100, 1);
    std::vector<double> learn(static_cast<size_t>(rows * 3));
    std::vector<long> count(100, 0);
    ReadFile("l0.txt", 0, 2, labels, labList.data(), rows, a.data(), learn.data(), count.data(), 1);
    std::vector<double> x;
    std::vector<long> y;
    for (long i = 0; i < rows; ++i) {
        x.push_back(learn[static_cast<size_t>(i * 3)]);
        x.push_back(learn[static_cast<size_t>(i * 3 + 1)]);
        y.push_back(static_cast<long>(learn[static_cast<size_t>(i * 3 + 2)]));
    }
    zelk::Classifier c;
    c.fit({x.data(), static_cast<size_t>(rows), 2}, y.data(), static_cast<size_t>(labels));
    const double test[] = {5.05, 3.45, 6.2, 2.95};
    r.probabilities.assign(static_cast<size_t>(2 * labels), 0.0);
    c.predict_proba({test, 2, 2}, r.probabilities.data());
    r.formatted = labList.data();

    // "%lg" by printf, as the writers take it when the rounding is not to
    // nearest.
    char text[32];
    zelk::support::formatLg(2.5, text, sizeof text, false);
    r.formatted += std::string("|") + text;
    return r;
}

TEST(Locale, ACommaDecimalLocaleChangesNoByteOfTheFilesOrTheOutput) {
    zelktest::TempDir dir;
    writeFile("l.txt", "5.1 3.5 A\n4.9 3.0 A\n6.3 2.9 B\n6.7 3.1 B\n");
    writeFile("t.txt", "5.0 3.4 A\n6.5 3.05 B\n");
    writeFile("w.txt", "0.5\n1.25\n2\n1e-1\n");
    writeFile("l.csv", "x,y,kind\n5.1,3.5,A\n4.9,3.0,A\n6.3,2.9,B\n6.7,3.1,B\n");
    writeFile("t.csv", "x,y\n5.0,3.4\n6.5,3.05\n");
    writeFile("l0.txt", "5.1 3.5 1.5\n4.9 3.0 1.5\n6.3 2.9 2.25\n6.7 3.1 2.25\n");
    const Outputs c = runAll();
    ASSERT_NE(c.results.find("\n5\t3.4\tA\t"), std::string::npos) << c.results;
    ASSERT_NE(c.register_.find("\t-2.50\t"), std::string::npos) << c.register_;
    EXPECT_EQ(c.formatted, "1.5|2.5");

    const bool comma = selectCommaLocale(dir.path());
    if (!comma) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    }
    const Outputs de = runAll();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(de.out, c.out);
    EXPECT_EQ(de.results, c.results);
    EXPECT_EQ(de.csvResults, c.csvResults);
    EXPECT_EQ(de.register_, c.register_);
    EXPECT_EQ(de.probabilities, c.probabilities);
    EXPECT_EQ(de.formatted, c.formatted);
}

} // namespace
