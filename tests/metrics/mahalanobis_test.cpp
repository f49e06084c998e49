#include "bits.h"
#include "zelkFu.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <random>
#include <vector>

namespace {

const double kNaN = std::nan("");

// The length of z (u - v) one transformed entry at a time, each squared into
// the sum as it is formed.
double mahalaOneByOne(const double* u, const double* v, const double* z, long n) {
    double sum = 0.0;
    for (long i = 0; i < n; ++i) {
        double ls = 0.0;
        for (long j = 0; j < n; ++j) ls += z[i * n + j] * (u[j] - v[j]);
        sum += ls * ls;
    }
    return std::sqrt(sum);
}

using zelktest::sameBits;

// mahala forms several transformed entries side by side; the bits must stay
// those of the one-by-one form, for every size (the blocks of four and the
// rest) and for sums with heavy cancellation.
TEST(Mahala, SameBitsAsOneEntryAtATime) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 3000; ++trial) {
        const long n = 1 + trial % 13;
        std::vector<double> z(n * n), u(n), v(n);
        const double scale = std::ldexp(1.0, static_cast<int>(trial % 7) * 20 - 60);
        for (double& e : z) e = unit(rng) * scale;
        for (long j = 0; j < n; ++j) {
            u[j] = unit(rng);
            // Every third trial: u and v close, so the differences cancel.
            v[j] = (trial % 3 == 0) ? u[j] * (1.0 + 1e-9 * unit(rng)) : unit(rng);
        }
        ASSERT_TRUE(sameBits(mahala(u.data(), v.data(), z.data(), n),
                             mahalaOneByOne(u.data(), v.data(), z.data(), n)))
            << "trial " << trial;
    }
    // The squares must be added in their order: summed in pairs, these four
    // give a root one unit in the last place away.
    const double u[] = {2.0 / 13, 1.0, 3.0 / 13, 5.0 / 13};
    const double o[] = {0, 0, 0, 0};
    const double id[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double sq[4];
    for (int i = 0; i < 4; ++i) sq[i] = u[i] * u[i];
    const double inOrder = std::sqrt(((sq[0] + sq[1]) + sq[2]) + sq[3]);
    ASSERT_NE(inOrder, std::sqrt((sq[0] + sq[1]) + (sq[2] + sq[3])));
    EXPECT_TRUE(sameBits(mahala(u, o, id, 4), inOrder));
}

// ainvl on small matrices worked out by hand. z and d are filled with
// not-a-number first; an expected entry is a value (exact where `error` is 0,
// and a zero is always exact), not-a-number for an entry that must be left
// as it was, or nothing for one the case does not speak of.
struct AinvlCase {
    const char* what;
    long n;
    std::vector<double> a;
    double tol;
    std::vector<std::optional<double>> z;
    double error;
    std::vector<std::optional<double>> d;
};

const std::optional<double> kAny;
const double kRoot2 = std::sqrt(2.0);

const AinvlCase kAinvlCases[] = {
    {"one by one", 1, {9}, 1e-6, {1.0 / 3}, 2e-16, {9}},
    {"two by two: the factor, the pivots; only the first n entries and the diagonal of d "
     "are written",
     2, {4, 2, 2, 3}, 1e-6, {0.5, -kRoot2 / 4, 0, kRoot2 / 2}, 4e-16, {4, 1, kNaN, 2}},
    // Unscaled ((1, -0.5, -0.75), (0, 1, -0.5), (0, 0, 1)), pivots 4, 4, 4.
    {"a matrix that is not symmetric: the rows of a are read throughout (pj and both pivots)",
     3, {4, 1, 8, 2, 5, 16, 4, 4, 9}, 1e-6,
     {0.5, -0.25, -0.375, 0, 0.5, -0.25, 0, 0, 0.5}, 0,
     {4, kAny, kAny, kAny, 4, kAny, kAny, kAny, 4}},
    // Singular, zero-pivot and indefinite matrices all get the identity. The
    // negative pivot (indefinite matrix) is this library's choice.
    {"identity: singular, last pivot 0", 2, {4, 2, 2, 1}, 1e-6, {1, 0, 0, 1}, 0, {1, 1, kAny, kAny}},
    {"identity: first pivot 0", 2, {0, 0, 0, 3}, 1e-6, {1, 0, 0, 1}, 0, {1, 1, kAny, kAny}},
    {"identity: zero matrix", 2, {0, 0, 0, 0}, 1e-6, {1, 0, 0, 1}, 0, {1, 1, kAny, kAny}},
    {"identity: negative last pivot", 2, {1, 2, 2, 1}, 1e-6, {1, 0, 0, 1}, 0, {1, 1, kAny, kAny}},
    {"identity: negative first pivot", 2, {-1, 0, 0, 1}, 1e-6, {1, 0, 0, 1}, 0, {1, 1, kAny, kAny}},
    // Column 1 receives -1e-7 from column 0 before scaling.
    {"a small unscaled entry is cleared", 2, {1, 1e-7, 1e-7, 1}, 1e-6, {kAny, 0, kAny, kAny}, 0,
     {kAny, kAny, kAny, kAny}},
    {"the same entry is kept below a smaller tol", 2, {1, 1e-7, 1e-7, 1}, 1e-9,
     {kAny, -1e-7, kAny, kAny}, 1e-15, {kAny, kAny, kAny, kAny}},
    // Clearing works on the unscaled entries. Column 1 receives -5e-7, then
    // is scaled by 10 (the pivot is 0.01 once the entry is cleared).
    {"cleared before scaling, though scaling would lift it above tol", 2, {1, 5e-7, 5e-7, 0.01},
     1e-6, {kAny, 0, kAny, 10}, 0, {kAny, kAny, kAny, 0.01}},
    // Column 1 receives -2e-6, then is scaled by about 0.1.
    {"kept before scaling, though scaling brings it below tol", 2, {1, 2e-6, 2e-6, 100}, 1e-6,
     {kAny, -2e-7, kAny, kAny}, 1e-15, {kAny, kAny, kAny, kAny}},
    {"an empty matrix changes nothing", 0, {1}, 1e-6, {kNaN}, 0, {kNaN}},
};

TEST(Ainvl, SmallMatricesWorkedOutByHand) {
    for (const AinvlCase& c : kAinvlCases) {
        SCOPED_TRACE(c.what);
        std::vector<double> z(c.z.size(), kNaN), d(c.d.size(), kNaN);
        ainvl(z.data(), d.data(), c.a.data(), c.n, c.tol);
        for (size_t i = 0; i < z.size(); ++i) {
            if (!c.z[i]) continue;
            const double want = *c.z[i];
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(z[i])) << "z[" << i << "] was written";
            else if (want == 0.0 || c.error == 0.0) EXPECT_EQ(z[i], want) << "z[" << i << "]";
            else EXPECT_NEAR(z[i], want, c.error) << "z[" << i << "]";
        }
        for (size_t i = 0; i < d.size(); ++i) {
            if (!c.d[i]) continue;
            if (std::isnan(*c.d[i])) EXPECT_TRUE(std::isnan(d[i])) << "d[" << i << "] was written";
            else EXPECT_EQ(d[i], *c.d[i]) << "d[" << i << "]";
        }
    }
}

// mahala takes the rows of the factor.
TEST(Ainvl, MahalaWithTheFactor) {
    const struct {
        long n;
        std::vector<double> a, u, v;
        double expected, error;
    } cases[] = {
        {1, {9}, {5}, {-1}, 2.0, 1e-15},
        {2, {4, 2, 2, 3}, {1, 0}, {0, 0}, 0.5, 1e-12},
        {2, {4, 2, 2, 3}, {0, 1}, {0, 0}, std::sqrt(5.0 / 8), 1e-12},
        {2, {4, 2, 2, 3}, {1, 1}, {0, 0}, std::sqrt(7.0 / 8 - kRoot2 / 4), 1e-12},
        {2, {4, 2, 2, 3}, {1, 1}, {0, 0}, 0.722, 0.0005},
    };
    for (const auto& c : cases) {
        std::vector<double> z(c.a.size()), d(c.a.size());
        ainvl(z.data(), d.data(), c.a.data(), c.n, 1e-6);
        EXPECT_NEAR(mahala(c.u.data(), c.v.data(), z.data(), c.n), c.expected, c.error)
            << c.n << " inputs, u " << c.u[0] << (c.n > 1 ? "," + std::to_string(c.u[1]) : "");
    }
}

TEST(Ainvl, NoInputsGiveDistanceZero) {
    const double a[1] = {1};
    EXPECT_EQ(mahala(a, a, a, 0), 0.0);
    EXPECT_EQ(MahalanobisDist(a, a, a, 0, -1), 0.0);
}

TEST(Ainvl, ColumnsAreConjugateAndUnit) {
    const long n = 3;
    const double a[] = {4, 1, 2, 1, 3, 0.5, 2, 0.5, 5};
    double z[9], d[9];
    ainvl(z, d, a, n, 1e-6);
    for (long r = 0; r < n; ++r)
        for (long c = 0; c < n; ++c) {
            double s = 0;
            for (long i = 0; i < n; ++i)
                for (long j = 0; j < n; ++j) s += z[i * n + r] * a[i * n + j] * z[j * n + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
        }
    // Unscaled z is upper triangular with a unit diagonal.
    EXPECT_EQ(z[3], 0.0);
    EXPECT_EQ(z[6], 0.0);
    EXPECT_EQ(z[7], 0.0);
}

// The clearing follows every conjugation step: an entry cleared after the
// first earlier column does not come back when the next one is subtracted.
TEST(Ainvl, ClearsAfterEveryEarlierColumn) {
    const double e = 0x1p-24; // below tol
    const double a[] = {1, 0.5, e, 0.5, 1.25, 1, e, 1, 3};
    double z[9], d[9];
    ainvl(z, d, a, 3, 1e-6);
    // Unscaled column 2: -e from column 0 is cleared; column 1 (pivot 1,
    // pj = 1 - e/2) then gives 0.5 - e/4 above the unit diagonal. Kept,
    // the -e would make it 0.5 - 5e/4.
    EXPECT_NEAR(z[2] / z[8], 0.5 - e / 4, 1e-12);
    EXPECT_NEAR(z[5] / z[8], -(1 - e / 2), 1e-12);
}

TEST(CovarMatrix, MeanOuterProductOfTheSelectedRows) {
    // Two inputs and the class value per row; 0.9999 truncates to class 0.
    const double learn[] = {
        1, 2, 0,      //
        3, 0, 1,      //
        -1, 1, 0.9999, //
        2, 2, 1.5,    //
    };
    const long count[] = {4, 2};
    const double sentinel = -7;
    std::vector<double> cov(3 * 4, sentinel);

    CovarMatrix(learn, 2, 4, -1, cov.data(), count);
    // All rows, divided by LearnSamples.
    EXPECT_DOUBLE_EQ(cov[0], (1 + 9 + 1 + 4) / 4.0);
    EXPECT_DOUBLE_EQ(cov[1], (2 + 0 - 1 + 4) / 4.0);
    EXPECT_DOUBLE_EQ(cov[2], cov[1]);
    EXPECT_DOUBLE_EQ(cov[3], (4 + 0 + 1 + 4) / 4.0);
    EXPECT_EQ(cov[4], sentinel);

    // Class 0: rows 0 and 2, divided by the given count 4 (not 2).
    CovarMatrix(learn, 2, 4, 0, cov.data(), count);
    EXPECT_DOUBLE_EQ(cov[0], (1 + 1) / 4.0);
    EXPECT_DOUBLE_EQ(cov[1], (2 - 1) / 4.0);
    EXPECT_DOUBLE_EQ(cov[3], (4 + 1) / 4.0);

    // Class 1 fills the second block only: rows 1 and 3.
    CovarMatrix(learn, 2, 4, 1, cov.data(), count);
    EXPECT_DOUBLE_EQ(cov[4], (9 + 4) / 2.0);
    EXPECT_DOUBLE_EQ(cov[5], (0 + 4) / 2.0);
    EXPECT_DOUBLE_EQ(cov[7], (0 + 4) / 2.0);
    EXPECT_EQ(cov[8], sentinel);
}

// Each product is multiplied by the weight 1/3 and added to the entry in row
// order; dividing each product, or the sum, by 3 gives other last bits.
TEST(CovarMatrix, WeighsEveryProductBeforeAddingIt) {
    const double learn[] = {1, 3, 0, 2, 5, 0, 7, 1, 0};
    const long count[] = {3};
    double cov[4];
    CovarMatrix(learn, 2, 3, -1, cov, count);
    const double w = 1.0 / 3;
    const double expected = (7.0 * 1) * w + ((2.0 * 5) * w + ((1.0 * 3) * w + 0));
    ASSERT_NE(expected, 20.0 / 3);
    EXPECT_EQ(cov[1], expected);
    EXPECT_EQ(cov[2], expected);
}

TEST(MahalanobisDist, SelectsTheBlockOfTheClass) {
    // Block 0: diag(1, 1); block 1: diag(2, 3).
    const double zz[] = {1, 0, 0, 1, 2, 0, 0, 3};
    const double x[] = {1, 1}, y[] = {0, 0};
    EXPECT_DOUBLE_EQ(MahalanobisDist(x, y, zz, 2, -1), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(MahalanobisDist(x, y, zz, 2, 0), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(MahalanobisDist(x, y, zz, 2, 1), std::sqrt(13.0));
}

TEST(MahalanobisDist, LongRowsWithTheIdentityAreEuclidean) {
    const long n = 300;
    std::vector<double> z(n * n, 0.0), x(n), y(n, 0.0);
    double sq = 0;
    for (long i = 0; i < n; ++i) {
        z[i * n + i] = 1;
        x[i] = static_cast<double>(i % 7) - 3;
        sq += x[i] * x[i];
    }
    EXPECT_DOUBLE_EQ(MahalanobisDist(x.data(), y.data(), z.data(), n, -1), std::sqrt(sq));
}

} // namespace
