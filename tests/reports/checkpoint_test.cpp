// The checkpoint file: rows come back with their exact bits, a torn or
// out-of-order tail is left out, and a run that goes on appends after the
// rows it kept.
#include "reports/checkpoint.h"

#include "test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zelk::reports::CheckpointText;
using zelk::reports::CheckpointWriter;
using zelktest::readFile;
using zelktest::TempDir;
using zelktest::writeFile;

constexpr long kClasses = 3;

// Row r's probabilities, among them values whose bits "%lg" would lose.
std::vector<double> rowValues(long r) {
    return {1.0 / static_cast<double>(r + 3), std::nextafter(0.5, 1.0) * static_cast<double>(r % 2),
            r == 2 ? std::numeric_limits<double>::denorm_min() : -0.0};
}

void writeRows(const std::string& name, long from, long to, bool fresh, std::size_t keep) {
    CheckpointWriter w(name, {{"Metric", "2"}, {"test file", "t.txt"}}, fresh, keep, 60.0);
    for (long r = from; r < to; ++r) w.add(r, r % 4 == 1 ? 1 : 0, rowValues(r).data(), kClasses);
    EXPECT_FALSE(w.flush());
}

long readRows(const std::string& name, std::vector<double>& p, std::vector<int>& outcomes,
              std::size_t& endsAt, CheckpointText& c) {
    bool exists = false;
    EXPECT_FALSE(zelk::reports::readCheckpoint(name, exists, c));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(c.wellFormed);
    p.assign(static_cast<size_t>(10 * kClasses), 7.0);
    return zelk::reports::checkpointRows(c, kClasses, 10, p.data(), outcomes, endsAt);
}

void expectRows(const std::vector<double>& p, const std::vector<int>& outcomes, long rows) {
    ASSERT_EQ(static_cast<long>(outcomes.size()), rows);
    for (long r = 0; r < rows; ++r) {
        EXPECT_EQ(outcomes[static_cast<size_t>(r)], r % 4 == 1 ? 1 : 0) << r;
        const auto want = rowValues(r);
        EXPECT_EQ(std::memcmp(p.data() + r * kClasses, want.data(), sizeof(double) * kClasses), 0)
            << r;
    }
}

TEST(Checkpoint, TornTailsAreLeftOutAndARunGoesOnAfterTheRowsItKept) {
    TempDir dir;
    const std::string name = "t.RES.ckpt";
    writeRows(name, 0, 6, true, 0);
    const std::string whole = readFile(name);
    std::vector<double> p;
    std::vector<int> outcomes;
    std::size_t endsAt = 0;
    CheckpointText c;
    EXPECT_EQ(readRows(name, p, outcomes, endsAt, c), 6);
    expectRows(p, outcomes, 6);
    EXPECT_EQ(endsAt, whole.size());
    ASSERT_EQ(c.identity.size(), 2u);
    EXPECT_EQ(c.identity[1].key, "test file");
    EXPECT_EQ(c.identity[1].value, "t.txt");

    // Each way a tail can be wrong keeps the 4 rows before it.
    const std::size_t fifth = whole.find("\n4\t") + 1;
    const std::string kept = whole.substr(0, fifth);
    const std::string tails[] = {
        whole.substr(fifth, 20),                          // cut in a probability
        whole.substr(fifth, whole.find('\n', fifth) - fifth), // no line end
        "5" + whole.substr(fifth + 1),                    // a row out of order
        "4\t2" + whole.substr(fifth + 3),                 // an unknown outcome
        "4\t0\t3fe0\n",                                   // too few digits
    };
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        writeFile(name, kept + tail);
        EXPECT_EQ(readRows(name, p, outcomes, endsAt, c), 4);
        expectRows(p, outcomes, 4);
        EXPECT_EQ(endsAt, kept.size());
    }

    // Going on from the kept rows: the torn tail is cut, rows 4 to 9 follow.
    writeFile(name, kept + tails[0]);
    readRows(name, p, outcomes, endsAt, c);
    writeRows(name, 4, 10, false, endsAt);
    EXPECT_EQ(readRows(name, p, outcomes, endsAt, c), 10);
    expectRows(p, outcomes, 10);
}

TEST(Checkpoint, NothingIsMadeWithoutARowAndARemovedFileStaysRemoved) {
    TempDir dir;
    { CheckpointWriter w("a.ckpt", {}, true, 0, 0.001); }
    EXPECT_FALSE(std::filesystem::exists("a.ckpt"));
    CheckpointWriter w("b.ckpt", {}, true, 0, 60.0);
    const double p[1] = {1.0};
    w.add(0, 0, p, 1);
    EXPECT_FALSE(w.flush());
    EXPECT_TRUE(std::filesystem::exists("b.ckpt"));
    w.add(1, 0, p, 1);
    EXPECT_FALSE(w.remove());
    EXPECT_FALSE(std::filesystem::exists("b.ckpt"));
}

// A fresh run's checkpoint replaces an earlier one only once its heading and
// first rows are on the disk: a first write that fails (here the process's
// file-size limit, as a full disk would) leaves the earlier checkpoint whole
// and no file of its own behind.
TEST(Checkpoint, AFailedFirstWriteLeavesTheEarlierCheckpointWhole) {
    TempDir dir;
    writeRows("c.ckpt", 0, 3, true, 0);
    const std::string before = readFile("c.ckpt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CheckpointWriter w("c.ckpt", {{"Metric", "3"}}, true, 0, 60.0);
        const double p[kClasses] = {1.0, 0.0, 0.0};
        w.add(0, 0, p, kClasses);
        ::_exit(w.flush() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
    EXPECT_EQ(readFile("c.ckpt"), before);
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(Checkpoint, IdentityDifferencesNameEachItem) {
    const std::vector<zelk::reports::CheckpointItem> kept = {{"Metric", "2"}, {"RUM", "0"}};
    EXPECT_TRUE(zelk::reports::identityDifferences(kept, kept).empty());
    const auto d = zelk::reports::identityDifferences(kept, {{"Metric", "3"}, {"DIM", "4"}});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], "Metric is 3 in this run, 2 in the checkpoint");
    EXPECT_EQ(d[1], "the checkpoint has no DIM (this run: 4)");
    EXPECT_EQ(d[2], "this run has no RUM (the checkpoint: 0)");
}

} // namespace
