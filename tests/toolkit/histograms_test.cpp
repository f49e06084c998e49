#include "streams.h"
#include "zelkFu.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// What a writer wrote to a stream of its own.
template <typename Writer>
std::string written(Writer write) {
    return zelktest::writtenBy(write);
}

// The numbers of every line of a writer's output, one row per line.
std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        out.push_back(row);
    }
    return out;
}

// 100 values spread evenly from lo to hi, both included.
std::vector<double> spread(double lo, double hi) {
    std::vector<double> v(100);
    for (size_t i = 0; i < v.size(); ++i) v[i] = lo + (hi - lo) * static_cast<double>(i) / 99.0;
    return v;
}

TEST(EvalHisto, MarginsAndCounts) {
    const std::vector<double> data = {0, 0.5, 9.5, 10, 25, -3, 3, nan, 1e33, -2e33};
    const double p[3] = {10, 0, 10};
    std::vector<double> margins(12, -7), bin(12, -7);
    EvalHisto(static_cast<long>(data.size()), data.data(), margins.data(), bin.data(), p);

    const std::vector<double> wantMargins = {-1e33, -0.0001, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1e33};
    EXPECT_EQ(margins, wantMargins);
    // -3 below the edge; 0 and 0.5 in the first bin; 3, on an inner margin,
    // in the bin that starts there; 9.5, 10 and 25 in the last interval. NaN,
    // 1e33 and -2e33 are counted nowhere.
    const std::vector<double> wantBins = {1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 3, 0};
    EXPECT_EQ(bin, wantBins);
}

TEST(EvalHisto, ValuesJustBelowTheLowerEdgeAndTheUnorderedCase) {
    // A value below p[1] by less than a ten-thousandth of a bin is in bin 1.
    const std::vector<double> data = {-0.00005, -0.0002, 4};
    {
        const double p[3] = {2, 0, 2};
        std::vector<double> margins(4), bin(4);
        EvalHisto(3, data.data(), margins.data(), bin.data(), p);
        EXPECT_EQ(bin, (std::vector<double>{1, 1, 1, 0}));
    }
    // An upper edge below the lower one: the margins are no longer in order
    // and every value goes to the first interval that holds it.
    {
        const double p[3] = {2, 2, 0};
        std::vector<double> margins(4), bin(4);
        EvalHisto(3, data.data(), margins.data(), bin.data(), p);
        EXPECT_EQ(margins, (std::vector<double>{-1e33, 2.0001, 1, 1e33}));
        // -0.00005 and -0.0002 lie below 2.0001; 4 lies above 1.
        EXPECT_EQ(bin, (std::vector<double>{2, 0, 1, 0}));
    }
}

TEST(EvalHisto, NoBinsAndUnusableBinCounts) {
    const std::vector<double> data = {-5, 0, 7};
    std::vector<double> margins(2, -7), bin(2, -7);
    const double p[3] = {0, 0, 10};
    EvalHisto(3, data.data(), margins.data(), bin.data(), p);
    EXPECT_EQ(margins, (std::vector<double>{-1e33, 1e33}));
    EXPECT_EQ(bin, (std::vector<double>{3, 0}));

    // A count below 0 or not a number leaves the arrays untouched.
    for (double p0 : {-3.0, nan}) {
        std::vector<double> m(2, -7), b(2, -7);
        const double q[3] = {p0, 0, 10};
        EvalHisto(3, data.data(), m.data(), b.data(), q);
        EXPECT_EQ(m, (std::vector<double>{-7, -7}));
        EXPECT_EQ(b, (std::vector<double>{-7, -7}));
    }
}

TEST(HistoParams, DataExtent) {
    const std::vector<double> data = {4, nan, -2, 9, 3};
    double p[3] = {-1, -1, -1};
    dataHistoParams(5, data.data(), p);
    EXPECT_EQ(p[0], 1.0); // trunc(sqrt(5) / 2)
    EXPECT_EQ(p[1], -2.0);
    EXPECT_EQ(p[2], 9.0);

    double q[3] = {-1, -1, -1};
    dataHistoParams(0, nullptr, q);
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], 1e33);
    EXPECT_EQ(q[2], -1e33);
}

TEST(HistoParams, NiceParameters) {
    struct Case {
        const char* name;
        double in[3];
        double out[3];
    };
    // Candidates are j * Na(10, i), so the expected values are built the same way.
    const double tenth = Na(10, -1);
    const double tiny = 2 * Na(10, -9);
    const double big = 14 * Na(10, 9);
    const Case cases[] = {
        {"data 3.2 .. 47.9, 5 bins wanted", {5, 3.2, 47.9}, {6.001, 3, 57}},
        {"16 gives the lower edge 15", {2, 16.5, 20}, {3.001, 15, 24}},
        {"200 gives 150: 2 * Na(10, 2) lies above 200", {3, 200.5, 500}, {4.001, 150, 630}},
        {"a wanted size of exactly 1 gives 11 tenths", {10, 3.2, 13.9},
         {11.001, 3, 11 * tenth * 11 + 3}},
        {"a minimum truncating to 0 or below", {5, -4, 30}, {6.001, tiny, 36 + tiny}},
        {"no bins wanted: no candidate qualifies", {0, 0, 5}, {2.001, tiny, big * 2 + tiny}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double p[3] = {c.in[0], c.in[1], c.in[2]};
        autHistoParams(100, p);
        EXPECT_DOUBLE_EQ(p[0], c.out[0]);
        EXPECT_EQ(p[1], c.out[1]);
        EXPECT_DOUBLE_EQ(p[2], c.out[2]);
    }
    EXPECT_GT(2 * Na(10, 2), 200.0);
    EXPECT_LT(10 * tenth, 1.0);
}

TEST(WriHisto, StepPlotLines) {
    const std::vector<double> data = {0, 0.5, 9.5, 10, 25, -3};
    double p[3] = {10, 0, 10};
    const std::string text =
        written([&](FILE* f) { WriHisto(f, static_cast<long>(data.size()), data.data(), p); });
    std::string want = "-1e+33\t1\n-0.0001\t1\n-0.0001\t2\n1\t2\n";
    for (int k = 1; k < 9; ++k)
        want += std::to_string(k) + "\t0\n" + std::to_string(k + 1) + "\t0\n";
    want += "9\t3\n1e+33\t3\n";
    EXPECT_EQ(text, want);
    EXPECT_EQ(rows(text).size(), 22u);
    EXPECT_EQ(p[0], 10.0); // given parameters stay as they are
}

TEST(WriHisto, AutomaticParameters) {
    // 0 < p[0] < 1: the data's own extent, trunc(sqrt(100) / 2) = 5 bins.
    {
        const auto data = spread(2, 12);
        double p[3] = {0.5, 0, 0};
        const auto r = rows(written([&](FILE* f) { WriHisto(f, 100, data.data(), p); }));
        EXPECT_EQ(p[0], 5.0);
        EXPECT_EQ(p[1], 2.0);
        EXPECT_EQ(p[2], 12.0);
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(r[0][1], 0.0); // nothing below the minimum
        EXPECT_DOUBLE_EQ(r[2][0], 2.0 - 0.0001 * 2);
        // The last interval starts at 10 and takes the maximum.
        EXPECT_EQ(r[10][0], 10.0);
        EXPECT_EQ(r[10][1], 20.0);
        double total = 0;
        for (size_t i = 0; i < r.size(); i += 2) total += r[i][1];
        EXPECT_EQ(total, 100.0);
    }
    // p[0] = 0: the data's extent, then nice parameters.
    {
        const auto data = spread(3.2, 47.9);
        double p[3] = {0, 0, 0};
        const auto r = rows(written([&](FILE* f) { WriHisto(f, 100, data.data(), p); }));
        EXPECT_DOUBLE_EQ(p[0], 6.001);
        EXPECT_EQ(p[1], 3.0);
        EXPECT_EQ(p[2], 57.0);
        EXPECT_EQ(r.size(), 14u);
    }
    // A NaN bin count is used as it is: there is no histogram to write.
    {
        const auto data = spread(0, 1);
        double p[3] = {nan, 0, 1};
        EXPECT_EQ(written([&](FILE* f) { WriHisto(f, 100, data.data(), p); }), "");
    }
}

TEST(WriDoubleHisto, SecondSetOverTheFirstSetsBins) {
    const std::vector<double> data = {0, 0.5, 1.5, 3};
    const std::vector<double> data2 = {-1, 1, 1.2, 2.5, 9, nan};
    double p[3] = {3, 0, 3};
    const std::string text = written([&](FILE* f) {
        WriDoubleHisto(f, 4, data.data(), 6, data2.data(), p, 0);
    });
    EXPECT_EQ(text,
              "-1e+33\t0\t1\n-0.0001\t0\t1\n"
              "-0.0001\t2\t0\n1\t2\t0\n"
              "1\t1\t2\n2\t1\t2\n"
              "2\t1\t2\n1e+33\t1\t2\n");
}

TEST(WriDoubleHisto, PercentColumnsSumTo100) {
    const auto data = spread(-3, 17);
    std::vector<double> data2 = spread(0, 40);
    data2.resize(37);
    double p[3] = {0, 0, 0};
    const auto r = rows(written([&](FILE* f) {
        WriDoubleHisto(f, 100, data.data(), 37, data2.data(), p, 1);
    }));
    ASSERT_FALSE(r.empty());
    double sum1 = 0, sum2 = 0;
    for (size_t i = 0; i < r.size(); i += 2) {
        ASSERT_EQ(r[i].size(), 3u);
        EXPECT_EQ(r[i][1], r[i + 1][1]);
        sum1 += r[i][1];
        sum2 += r[i][2];
    }
    // %lg keeps six digits of each percentage.
    EXPECT_NEAR(sum1, 100.0, 1e-3);
    EXPECT_NEAR(sum2, 100.0, 1e-3);
}

} // namespace
