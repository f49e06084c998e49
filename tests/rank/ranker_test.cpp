// The ranker as the classifier uses it: the codes and the switch that take
// the plain path, and the whole classifier with the shortcut and without it,
// byte for byte.
#include "rank_fixtures.h"

namespace {

using namespace ranktest;

// ---------------------------------------------------------------------------
// The whole classifier with the shortcut and without it.
// ---------------------------------------------------------------------------

// A run with the learning array after it.
struct Classified : zelktest::ClassifierRun {
    std::vector<double> learn;
};

Classified classify(std::vector<double> learn, const std::vector<double>& test, long dim, long classes,
             long taResp, double metric, long repeated, std::vector<long> count,
             const std::vector<double>& weit) {
    zelktest::ClassifierTask t{std::move(learn), test,     dim,  classes, taResp, metric,
                               repeated,         std::move(count), weit, "cmp"};
    Classified r;
    static_cast<zelktest::ClassifierRun&>(r) = zelktest::runClassifier(t, -7.0);
    r.learn = std::move(t.learn);
    return r;
}


// Codes the ranker does not take (the Mahalanobis codes, which need the
// factor matrices; exponents outside the proven range) and a switched-off
// shortcut leave the row to the plain path.
TEST(Ranker, OtherCodesAndTheSwitchTakeThePlainPath) {
    const std::vector<double> learn = {1, 2, 0, 3, 4, 1};
    const double row[] = {0, 0};
    for (double metric : {-1.0, -2.0, -1.5, -2.5, 0.05, 2e6}) {
        Ranker ranker(metric, 2, 2);
        EXPECT_FALSE(ranker.applies()) << metric;
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Plain) << metric;
    }
    for (double metric : {2.0, 2.5, -7.0}) {
        Ranker ranker(metric, 2, 2);
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Ranked) << metric;
        const PlainOnly plain;
        EXPECT_EQ(ranker.rank(learn.data(), 3, 2, row), RankOutcome::Plain) << metric;
    }
}

// A block of test rows keyed together whose rows end differently: one
// scored from the ranker's order, one coinciding with a learning row (its
// class distribution written), one handed back to the plain path (a
// difference beyond the keys' range), and so on to a last block cut short
// by the end of the rows. One thread and two, against the plain path.
TEST(Ranker, ClassifierBlockWhoseRowsEndDifferently) {
    std::mt19937_64 rng(606);
    std::uniform_real_distribution<double> unit(-3.0, 3.0);
    std::vector<double> X;
    std::vector<long> y;
    const long n = 3000; // enough work for two workers
    for (long i = 0; i < n; ++i) {
        X.push_back(unit(rng));
        X.push_back(unit(rng));
        y.push_back(i % 3);
    }
    const auto learningRow = [&](long i) { return std::vector<double>{X[2 * i], X[2 * i + 1]}; };
    const std::vector<std::vector<double>> rows = {
        {0.3, -0.2}, learningRow(5), {1e200, 0.0}, {1.1, 2.5}, learningRow(17), {-2.0, 0.5}};
    std::vector<double> T;
    for (const auto& r : rows) T.insert(T.end(), r.begin(), r.end());
    const long testRows = static_cast<long>(rows.size());
    ASSERT_EQ(zelk::classifier::planRows(2, testRows, 2.0 * n).workers, 2);
    for (const double metric : {2.0, 7.3}) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(metric);
            SCOPED_TRACE(threads);
            auto predict = [&](std::vector<zelk::RowOutcome>& outcomes) {
                zelk::Classifier model({metric, zelk::Normalization::Never, threads});
                model.fit({X.data(), static_cast<size_t>(n), 2}, y.data(), 3);
                std::vector<double> out(static_cast<size_t>(3 * testRows), -7.0);
                zelk::RowControl control;
                control.write_coinciding = true;
                control.after_row = [&](const zelk::RowReport& r) {
                    outcomes.push_back(r.outcome);
                    return true;
                };
                model.predict_proba({T.data(), static_cast<size_t>(testRows), 2}, out.data(),
                                    control);
                return out;
            };
            std::vector<zelk::RowOutcome> fastOutcomes, plainOutcomes;
            const std::vector<double> fast = predict(fastOutcomes);
            std::vector<double> plain;
            {
                const PlainOnly off;
                plain = predict(plainOutcomes);
            }
            const zelk::RowOutcome scored = zelk::RowOutcome::Scored;
            const zelk::RowOutcome coinciding = zelk::RowOutcome::Coinciding;
            EXPECT_EQ(fastOutcomes, (std::vector<zelk::RowOutcome>{scored, coinciding, scored,
                                                                   scored, coinciding, scored}));
            EXPECT_EQ(fastOutcomes, plainOutcomes);
            EXPECT_TRUE(zelktest::sameBits(fast.data(), plain.data(), fast.size()));
            // The coinciding rows take their learning row's class.
            EXPECT_EQ(fast[3 + 5 % 3], 1.0);
            EXPECT_EQ(fast[12 + 17 % 3], 1.0);
        }
    }
}

TEST(Ranker, ClassifierGivesTheSameBytesWithAndWithoutTheShortcut) {
    zelktest::TempDir dir;
    Generator gen(4711);
    const double metrics[] = {2,  0,  -13, -0.5, 1,   3,   0.5, 7.3, -1, -2, -3,
                              -4, -7, -8,  -11,  -12, -17, -21, -25};
    for (int trial = 0; trial < 400; ++trial) {
        const long dim = gen.pick(1, 6), classes = gen.pick(1, 3), taResp = gen.pick(0, 1);
        const long ls = gen.pick(1, 400), ts = gen.pick(1, 8);
        const int style = static_cast<int>(gen.pick(0, 3));
        const long repeated = gen.pick(0, 3) == 0 ? 1 : 0;
        auto value = [&] {
            if (style == 0) return static_cast<double>(gen.pick(0, 3));
            if (style == 1) return -2.0 + 4.0 * gen.unit();
            if (style == 2 && gen.pick(0, 200) == 0) return kNaN;
            return static_cast<double>(gen.pick(0, 9)) * 0.1;
        };
        std::vector<double> learn, test, weit;
        for (long i = 0; i < ls; ++i) {
            if (i > 0 && gen.pick(0, 4) == 0) {
                const long from = gen.pick(0, i - 1);
                for (long j = 0; j <= dim; ++j) learn.push_back(learn[from * (dim + 1) + j]);
            } else {
                for (long j = 0; j < dim; ++j) learn.push_back(value());
                learn.push_back(static_cast<double>(gen.pick(0, classes - 1)));
            }
            weit.push_back(static_cast<double>(gen.pick(1, 3)));
        }
        for (long k = 0; k < ts; ++k) {
            for (long j = 0; j < dim; ++j) test.push_back(value());
            for (long r = 0; r < taResp; ++r) test.push_back(0.0);
        }
        std::vector<long> count(static_cast<size_t>(classes), 0);
        for (long i = 0; i < ls; ++i) ++count[static_cast<size_t>(learn[i * (dim + 1) + dim])];
        const double metric = metrics[gen.pick(0, std::size(metrics) - 1)];

        const Classified fast = classify(learn, test, dim, classes, taResp, metric, repeated, count, weit);
        Classified plain;
        {
            const PlainOnly off;
            plain = classify(learn, test, dim, classes, taResp, metric, repeated, count, weit);
        }
        SCOPED_TRACE(trial);
        ASSERT_EQ(fast.result, plain.result);
        ASSERT_EQ(fast.out, plain.out);
        ASSERT_EQ(fast.howfar, plain.howfar);
        ASSERT_TRUE(sameBits(fast.probab, plain.probab));
        ASSERT_TRUE(sameBits(fast.learn, plain.learn));
    }
}

} // namespace
