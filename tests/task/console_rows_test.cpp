#include "task/console_rows.h"

#include "streams.h"
#include "test_support.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The one set of console hooks as zelkbase uses them and as a process of
// the file task that writes no output does: three rows committed, with an
// invalid distance or a stop file where a case puts one.
TEST(ConsoleRows, WhatEachRunShowsAndWrites) {
    struct Case {
        const char* name;
        bool shows;
        long invalidAt;  // the row whose distance is invalid, or -1
        bool stopFile;   // "ctrl" asks to stop before the second row
        const char* out; // standard output
        long result;     // finishEntry()
        long done;       // rows committed
        const char* howfar; // the progress file, or null for none
    };
    const Case cases[] = {
        {"every row", true, -1, false, " 1 2 3\n", 0, 3, "cap:\t100.000 %, i.e. \t3 of \t3\n"},
        {"invalid distance", true, 1, false, " 1 2Distance=-1.5 is invalid in Metric=-10. \n", 9,
         1, "cap:\t 33.333 %, i.e. \t1 of \t3\n"},
        {"stop file", true, -1, true, " 1", 0, 1, "cap:\t 33.333 %, i.e. \t1 of \t3\n"},
        {"silent process", false, -1, false, "", 0, 3, nullptr},
        {"silent invalid distance", false, 1, false, "", 9, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelktest::TempDir dir;
        zelk::task::ConsoleRows::Settings settings;
        settings.shows = c.shows;
        zelk::task::ConsoleRows console(settings, 3, -10.0, "cap");
        const zelk::RowControl control = console.control(false);
        const double probabilities[2] = {0.25, 0.75};
        std::vector<double> out(6, 0.0);
        long done = 0;
        long result = -1;
        const std::string printed = zelktest::printedBy([&] {
            for (std::size_t k = 0; k < 3; ++k) {
                if (c.stopFile && k == 1) zelktest::writeFile("ctrl", "S\n");
                const bool invalid = static_cast<long>(k) == c.invalidAt;
                const zelk::RowReport report{
                    k, invalid ? zelk::RowOutcome::InvalidDistance : zelk::RowOutcome::Scored,
                    invalid ? -1.5 : 0.0, invalid ? nullptr : probabilities};
                if (!zelk::commit_row(control, report, out.data() + 2 * k, 2)) break;
                ++done;
            }
            result = console.finishEntry();
        });
        EXPECT_EQ(printed, c.out);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(console.stoppedAt(), c.stopFile ? 1 : -1);
        if (c.howfar == nullptr) EXPECT_FALSE(std::filesystem::exists("howfar.txt"));
        else EXPECT_EQ(zelktest::readFile("howfar.txt"), c.howfar);
    }
}

} // namespace
