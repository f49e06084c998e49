// A pass over a type 1 file that takes the records of the file's second
// half from a second thread leaves what the plain pass leaves: the same
// counts, class lists, rows, class counters, row buffer and messages,
// whatever the file holds and however the two threads run.
#include "zelkFu.h"

#include "input/read_ahead.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zelktest::ThreadsVariable;

// The size from which files are read ahead and how the threads meet, for
// the lifetime of the object.
class AheadSettings {
public:
    AheadSettings(long long minBytes, zelkinput::ReadAheadTiming timing)
        : minBytes_(zelkinput::setReadAheadMinBytes(minBytes)),
          timing_(zelkinput::setReadAheadTiming(timing)) {}
    // The threshold as it is.
    explicit AheadSettings(zelkinput::ReadAheadTiming timing) : AheadSettings(threshold(), timing) {}
    ~AheadSettings() {
        zelkinput::setReadAheadMinBytes(minBytes_);
        zelkinput::setReadAheadTiming(timing_);
    }
    AheadSettings(const AheadSettings&) = delete;
    AheadSettings& operator=(const AheadSettings&) = delete;

private:
    static long long threshold() {
        const long long bytes = zelkinput::setReadAheadMinBytes(0);
        zelkinput::setReadAheadMinBytes(bytes);
        return bytes;
    }

    long long minBytes_;
    zelkinput::ReadAheadTiming timing_;
};

// What `call` writes to standard output.
template <class Call>
std::string standardOutput(Call&& call) {
    std::fflush(stdout);
    FILE* kept = std::tmpfile();
    if (kept == nullptr) throw std::runtime_error("tmpfile failed");
    const int saved = dup(1);
    dup2(fileno(kept), 1);
    call();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(kept);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, kept)) > 0) text.append(buffer, got);
    std::fclose(kept);
    return text;
}

// The bytes of an array: doubles compare bit for bit (NaN, -0).
template <class T>
std::string bytes(const std::vector<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Everything the scan of a learning file, its learning load, the scan of
// it as a test file and its test load leave behind.
struct Outcome {
    std::string out;
    long labels = 0;
    long rows = 0;
    long testRows = 0;
    long loaded = 0;
    long testLoaded = 0;
    std::string labList, a, nn, count, tst;
};

Outcome passes(const char* name, long dim, long maxClasses) {
    Outcome o;
    const auto width = static_cast<size_t>(dim + 1);
    // Guard places after every buffer; the row buffer's places after
    // Vstupu are never touched.
    std::vector<char> labList(static_cast<size_t>(maxClasses) * 20 + 40, '#');
    std::vector<double> a(width + 4);
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0.25 + static_cast<double>(i);
    o.out = standardOutput([&] {
        o.rows = -5;
        CountFile(name, 1, dim, o.labels, labList.data(), o.rows, a.data(), maxClasses, 1);
        const long rows = o.rows > 0 ? o.rows : 0;
        std::vector<double> nn(width * static_cast<size_t>(rows) + 4, -3.0);
        std::vector<long> count(static_cast<size_t>(maxClasses) + 4, 0);
        o.loaded = o.rows;
        ReadFile(name, 1, dim, o.labels, labList.data(), o.loaded, a.data(), nn.data(), count.data(), 1);
        o.nn = bytes(nn);
        o.count = bytes(count);

        // The same file as a test file: the scan keeps the class list, the
        // load is asked for more rows than the scan found.
        o.testRows = -5;
        CountFile(name, 1, dim, o.labels, labList.data(), o.testRows, a.data(), maxClasses, 1);
        o.testLoaded = (o.testRows > 0 ? o.testRows : 0) + 3;
        std::vector<double> tst(width * static_cast<size_t>(o.testLoaded) + 4, -4.0);
        std::vector<long> testCount(1, 1);
        ReadFile(name, 1, dim, o.labels, labList.data(), o.testLoaded, a.data(), tst.data(),
                 testCount.data(), 1);
        o.tst = bytes(tst);
    });
    o.labList = bytes(labList);
    o.a = bytes(a);
    return o;
}

void expectSame(const Outcome& plain, const Outcome& ahead, const std::string& what) {
    EXPECT_EQ(plain.out, ahead.out) << what;
    EXPECT_EQ(plain.labels, ahead.labels) << what;
    EXPECT_EQ(plain.rows, ahead.rows) << what;
    EXPECT_EQ(plain.testRows, ahead.testRows) << what;
    EXPECT_EQ(plain.loaded, ahead.loaded) << what;
    EXPECT_EQ(plain.testLoaded, ahead.testLoaded) << what;
    EXPECT_TRUE(plain.labList == ahead.labList) << what;
    EXPECT_TRUE(plain.a == ahead.a) << what;
    EXPECT_TRUE(plain.nn == ahead.nn) << what;
    EXPECT_TRUE(plain.count == ahead.count) << what;
    EXPECT_TRUE(plain.tst == ahead.tst) << what;
}

// Numbers in the spellings the scan takes whole.
const char* const kNumbers[] = {
    "1",     "-2.5",     "+3e2",     "0",      "-0",      "7",        "0.1",
    "2E-3",  ".5",       "5.",       "1e",     "1e+",     "0x1p3",    "0X1F",
    "0x1.8P-2",          "inf",      "-Infinity",         "NAN",      "1e400",
    "-1e-400",           "4.9e-324", "12345678901234567890123",       "9007199254740993",
    "-.0e0", "123456.789e-3",        "2.2250738585072011e-308"};
// Pieces the scan rejects, or that leave a rejected rest behind.
const char* const kBadPieces[] = {"0x", "-",      ".",   "infin", "abc",  "+",
                                  "e5", "nan(1)", "1,5", "--1",   "12abc"};
const char* const kSeparators[] = {" ", "\t", "  ", " \t ", " ", "\t", "\v", "\f", "\r "};
const char* const kLineEnds[] = {"\n", "\n", "\n", "\n", "\r\n", "\n\n", "\n \n\t", " "};
const char* const kLabels[] = {"sig", "7", "bkg", "1.5", "a_very_long_class_name_beyond_19",
                               "a_very_long_class_name_other", "c3", "-2", "x", "m", "n", "p"};
const char* const kNumberLabels[] = {"7", "1.5", "-2"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <class T, size_t N>
const char* pick(std::mt19937_64& gen, const T (&list)[N]) {
    return list[gen() % N];
}

// A type 1 file of about `size` bytes with `dim` numbers to a record. The
// records are split into lines at the record ends, or anywhere, so that the
// line start after the middle need not start a record; a record now and
// then has a number too many or lacks its class string (the records after
// it read shifted: their class strings are numbers then).
// Blank lines, long and cut class strings, a NUL inside a class string, a
// piece the scan rejects, and an end with or without a newline or a class
// string.
std::string typeOneFile(std::mt19937_64& gen, long dim, size_t size, long classes) {
    std::string text;
    const bool anywhere = gen() % 3 == 0;
    const unsigned odd = gen() % 3 == 0 ? 40 : 0;
    const bool numberLabels = odd != 0 || (anywhere && gen() % 2 == 0);
    const bool bad = gen() % 4 == 0;
    const size_t badAt = static_cast<size_t>(gen() % (size + 1));
    bool badDone = false;
    const auto separate = [&](bool recordEnd) {
        const bool lineEnd = anywhere ? gen() % static_cast<unsigned>(dim + 2) == 0 : recordEnd;
        text += lineEnd ? pick(gen, kLineEnds) : pick(gen, kSeparators);
    };
    while (text.size() < size) {
        long numbers = dim;
        bool label = true;
        if (odd != 0 && gen() % odd == 0) {
            if (gen() % 2 == 0) ++numbers;
            else label = false;
        }
        for (long i = 0; i < numbers; ++i) {
            text += pick(gen, kNumbers);
            separate(!label && i + 1 == numbers);
        }
        if (bad && !badDone && text.size() >= badAt) {
            text += pick(gen, kBadPieces);
            text += " ";
            badDone = true;
        }
        if (label) {
            // Records read shifted go on with class strings that are numbers.
            std::string word =
                numberLabels ? kNumberLabels[gen() % 3] : kLabels[gen() % static_cast<size_t>(classes)];
            if (gen() % 200 == 0) word.insert(1, 1, '\0');
            text += word;
            separate(true);
        }
    }
    switch (gen() % 4) {
    case 0: // no newline at the end
        while (!text.empty() && isSpace(text.back())) text.pop_back();
        break;
    case 1: // numbers without a class string at the end
        text += "1 2 3";
        break;
    case 2:
        text += "\n\n  \t";
        break;
    default:
        break;
    }
    return text;
}

} // namespace

TEST(ReadAhead, PassesGiveWhatThePlainPassGives) {
    zelktest::TempDir dir;
    std::mt19937_64 gen(20261216);
    const long long takenBefore = zelkinput::readAheadRecordsTaken();
    long filesTaken = 0;
    const int kFiles = 160;
    for (int file = 0; file < kFiles; ++file) {
        const long dims[] = {0, 1, 2, 3, 10};
        const long dim = dims[gen() % 5];
        const auto size = static_cast<size_t>(300 + gen() % 30000);
        const long classes = 2 + static_cast<long>(gen() % 11);
        const long maxClasses = gen() % 4 == 0 ? 3 : 100;
        zelktest::writeFile("learn.txt", typeOneFile(gen, dim, size, classes));
        const std::string what = "file " + std::to_string(file) + " dim " + std::to_string(dim);

        // Files from 2 KB on are read ahead: the smaller ones stay plain.
        Outcome plain;
        {
            ThreadsVariable one("1");
            AheadSettings settings(2048, {});
            plain = passes("learn.txt", dim, maxClasses);
        }
        // The threads as they come; the pass waiting for the second
        // thread's first records at the middle; and that again with a
        // second thread slower than the pass, which the pass meets late,
        // or waits for until it reads on itself.
        const zelkinput::ReadAheadTiming timings[] = {{0, false}, {0, true}, {20, true}};
        for (const zelkinput::ReadAheadTiming& timing : timings) {
            ThreadsVariable two("2");
            AheadSettings settings(2048, timing);
            const long long before = zelkinput::readAheadRecordsTaken();
            expectSame(plain, passes("learn.txt", dim, maxClasses),
                       what + " pause " + std::to_string(timing.pause) +
                           (timing.passWaits ? " waits" : ""));
            const bool taken = zelkinput::readAheadRecordsTaken() > before;
            if (timing.passWaits && timing.pause == 0 && taken) ++filesTaken;
        }
    }
    // Most files that are large enough and regular enough take records.
    EXPECT_GT(filesTaken, kFiles / 4);
    EXPECT_GT(zelkinput::readAheadRecordsTaken(), takenBefore);
}

TEST(ReadAhead, LargeFileAtTheUsualThreshold) {
    // A file as the benchmark task has them, over the threshold as it is;
    // the pass waits for the second thread at the middle. The second thread
    // converts in the pass's rounding mode.
    zelktest::TempDir dir;
    std::mt19937_64 gen(7);
    std::string text;
    char number[32];
    while (text.size() < 400 * 1024) {
        for (int i = 0; i < 10; ++i) {
            const double value = std::ldexp(static_cast<double>(gen() % 2000000) - 1e6, -9);
            std::snprintf(number, sizeof number, "%.6g\t", value);
            text += number;
        }
        text += gen() % 2 == 0 ? "sig\n" : "bkg\n";
    }
    zelktest::writeFile("learn.txt", text);
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD}) {
        std::fesetround(mode);
        Outcome plain;
        {
            ThreadsVariable one("1");
            plain = passes("learn.txt", 10, 100);
        }
        ThreadsVariable two("2");
        AheadSettings settings({0, true});
        const long long before = zelkinput::readAheadRecordsTaken();
        expectSame(plain, passes("learn.txt", 10, 100), "rounding mode " + std::to_string(mode));
        EXPECT_GT(zelkinput::readAheadRecordsTaken(), before);
    }
    std::fesetround(saved);
}

TEST(ReadAhead, PipesAreReadOnce) {
    // A pipe is no regular file: it is read by the pass alone, and only once.
    zelktest::TempDir dir;
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += std::to_string(i) + " " + std::to_string(i % 7) + (i % 3 != 0 ? " sig\n" : " bkg\n");
    }
    zelktest::writeFile("learn.txt", text);
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    Outcome plain;
    {
        ThreadsVariable one("1");
        plain = passes("learn.txt", 2, 100);
    }
    ThreadsVariable two("2");
    AheadSettings settings(1, {});
    std::vector<char> labList(2000, '#');
    std::vector<double> a(3, 0.0);
    long labels = 0;
    long rows = 0;
    std::thread writer([&] { zelktest::writeFile("pipe", text); });
    CountFile("pipe", 1, 2, labels, labList.data(), rows, a.data(), 100, 1);
    writer.join();
    EXPECT_EQ(rows, plain.rows);
    EXPECT_EQ(labels, plain.labels);
}
