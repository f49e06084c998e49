// The four-lane Lp keys (see lane_kernels.h). The lanes are the compiler's
// vectors of four doubles: on a core with 256-bit vector registers (chosen
// when the program starts, where the compiler can make both forms) one
// operation serves the four rows, elsewhere two of 128 bits or four
// scalar ones; the arithmetic of each lane is the same IEEE operations
// either way, never contracted into fused multiply-adds.
#include "rank/lane_kernels.h"

#include "rank/bounded_power.h"

// The vectors are passed only between functions of this file that are
// always inlined (ZELK_LANES_INLINE), see metrics/vector_lanes.h.
#include "metrics/vector_lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelk::rank {

namespace {

#define ZELK_LANES_INLINE inline __attribute__((always_inline))

typedef double Lanes __attribute__((vector_size(kKeyLanes * sizeof(double))));
typedef std::int64_t LaneBits __attribute__((vector_size(kKeyLanes * sizeof(double))));

ZELK_LANES_INLINE Lanes lanesAt(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// |v| lane by lane: the sign bits cleared, as fabs does.
ZELK_LANES_INLINE Lanes magnitude(Lanes v) {
    const LaneBits noSign = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & noSign);
}

// a where the lane's mask is set, b elsewhere, bit for bit.
ZELK_LANES_INLINE Lanes select(LaneBits mask, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneBits>(a) & mask) |
                                   (reinterpret_cast<LaneBits>(b) & ~mask));
}

ZELK_LANES_INLINE Lanes broadcast(double v) { return Lanes{v, v, v, v}; }

// The ranker's key terms of a difference t, lane by lane: of |t| as the
// ranker forms them; the square takes t itself, whose square is that of |t|
// (the same number: the sign of t never reaches it).
struct AbsLanes {
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const { return magnitude(t); }
};
struct SquareLanes {
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const { return t * t; }
};
struct CubeLanes {
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const {
        const Lanes a = magnitude(t);
        return (a * a) * a;
    }
};

// The correctly rounded square root of each lane, as std::sqrt gives it: two
// lanes an instruction where the core has them (x86-64 always does).
struct RootLanes {
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const {
        const Lanes a = magnitude(t);
#if defined(__SSE2__)
        double r[kKeyLanes];
        std::memcpy(r, &a, sizeof a);
        _mm_storeu_pd(r, _mm_sqrt_pd(_mm_loadu_pd(r)));
        _mm_storeu_pd(r + 2, _mm_sqrt_pd(_mm_loadu_pd(r + 2)));
        return lanesAt(r);
#else
        return Lanes{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
#endif
    }
};

// |t|^k or |t|^(k + 1/2): the root (or |t|) and `steps` multiplications by
// |t|, in the one-row key's order.
struct ProductLanes {
    int steps;
    bool half;
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const {
        const Lanes a = magnitude(t);
        Lanes v = half ? RootLanes{}(a) : a;
        for (int s = 0; s < steps; ++s) v *= a;
        return v;
    }
};

// The bounded power of each lane (bounded_power.h, whose points the
// comments name), in unsigned bits where the arithmetic is on the bits.
typedef std::uint64_t LaneWord __attribute__((vector_size(kKeyLanes * sizeof(double))));
struct PowerLanes {
    const BoundedPower* power;
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const {
        const Lanes a = magnitude(t);
        // 1. a = 2^e m, m in (0.7071, 1.4143].
        const LaneWord bits = reinterpret_cast<LaneWord>(a);
        const LaneWord mantissa = {0x000fffffffffffffULL, 0x000fffffffffffffULL,
                                   0x000fffffffffffffULL, 0x000fffffffffffffULL};
        const LaneWord one = {0x3ff0000000000000ULL, 0x3ff0000000000000ULL,
                              0x3ff0000000000000ULL, 0x3ff0000000000000ULL};
        const LaneWord two52 = {0x4330000000000000ULL, 0x4330000000000000ULL,
                                0x4330000000000000ULL, 0x4330000000000000ULL};
        Lanes m = reinterpret_cast<Lanes>((bits & mantissa) | one);
        Lanes e = reinterpret_cast<Lanes>((bits >> 52) | two52) - (0x1p52 + 1023.0);
        const LaneBits over = m > 0x1.6a09e667f3bcdp+0; // sqrt 2 rounded
        m = select(over, m * 0.5, m);
        e += reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(broadcast(1.0)) & over);
        // 2. s Q(z).
        const Lanes s = (m - 1.0) / (m + 1.0);
        const Lanes z = s * s;
        // Estrin's scheme: a shorter chain of dependent operations.
        const double* q = power->log;
        const Lanes z2 = z * z;
        const Lanes z4 = z2 * z2;
        const Lanes q03 = (z * q[1] + q[0]) + (z * q[3] + q[2]) * z2;
        const Lanes q46 = (z * q[5] + q[4]) + z2 * q[6];
        const Lanes sum = q03 + q46 * z4;
        // 3. y = p e + s Q.
        const Lanes y = power->exponent * e + s * sum;
        // 4. 2^y = 2^n P(f).
        constexpr double kRound = 0x1.8p52;
        const Lanes shifted = y + kRound;
        const Lanes f = y - (shifted - kRound);
        const Lanes f2 = f * f;
        const Lanes f4 = f2 * f2;
        const Lanes f8 = f4 * f4;
        const Lanes r03 = (f * 0x1.62e42fefa39efp-1 + 1.0) +
                          (f * 0x1.c6b08d704a0c0p-5 + 0x1.ebfbdff82c58fp-3) * f2;
        const Lanes r47 = (f * 0x1.5d87fe78a6731p-10 + 0x1.3b2ab6fba4e77p-7) +
                          (f * 0x1.ffcbfc588b0c7p-17 + 0x1.430912f86c787p-13) * f2;
        const Lanes r89 = f * 0x1.b5253d395e7c4p-24 + 0x1.62c0223a5c824p-20;
        const Lanes r = (r03 + r47 * f4) + r89 * f8;
        const Lanes v = reinterpret_cast<Lanes>(reinterpret_cast<LaneWord>(r) +
                                                (reinterpret_cast<LaneWord>(shifted) << 52));
        // 5. The ranges.
        const Lanes kept = select(y < -1020.0, broadcast(0.0),
                                  select(y > 1020.0, broadcast(HUGE_VAL), v));
        const LaneBits normal = (a >= 0x1p-1022) & (a < 0x1p1000);
        const Lanes outside = select(a == 0.0, broadcast(0.0), broadcast(NAN));
        return select(normal, kept, outside);
    }
};

template <class Term>
ZELK_LANES_INLINE void keysOf(const double* x, long rowLen, long m,
                                                  const double* columns, long dim, double* keys,
                                                  Term term) {
    for (long k = 0; k < m; ++k, x += rowLen) {
        Lanes s0 = {0.0, 0.0, 0.0, 0.0};
        Lanes s1 = {0.0, 0.0, 0.0, 0.0};
        long j = 0;
        for (; j + 1 < dim; j += 2) {
            s0 += term(x[j] - lanesAt(columns + kKeyLanes * j));
            s1 += term(x[j + 1] - lanesAt(columns + kKeyLanes * (j + 1)));
        }
        if (j < dim) s0 += term(x[j] - lanesAt(columns + kKeyLanes * j));
        const Lanes s = s0 + s1;
        std::memcpy(keys + kKeyLanes * k, &s, sizeof s);
    }
}

// One copy per instruction set where the compiler can choose at start-up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZELK_LANE_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define ZELK_LANE_TARGETS
#endif

ZELK_LANE_TARGETS void absKeys(const double* x, long rowLen, long m, const double* columns,
                               long dim, double* keys) {
    keysOf(x, rowLen, m, columns, dim, keys, AbsLanes{});
}
ZELK_LANE_TARGETS void squareKeys(const double* x, long rowLen, long m, const double* columns,
                                  long dim, double* keys) {
    keysOf(x, rowLen, m, columns, dim, keys, SquareLanes{});
}
ZELK_LANE_TARGETS void rootKeys(const double* x, long rowLen, long m, const double* columns,
                                long dim, double* keys) {
    keysOf(x, rowLen, m, columns, dim, keys, RootLanes{});
}
ZELK_LANE_TARGETS void productKeys(const double* x, long rowLen, long m, const double* columns,
                                   long dim, double* keys, int steps, bool half) {
    keysOf(x, rowLen, m, columns, dim, keys, ProductLanes{steps, half});
}
ZELK_LANE_TARGETS void cubeKeys(const double* x, long rowLen, long m, const double* columns,
                                long dim, double* keys) {
    keysOf(x, rowLen, m, columns, dim, keys, CubeLanes{});
}
ZELK_LANE_TARGETS void powerKeys(const double* x, long rowLen, long m, const double* columns,
                                 long dim, double* keys, const BoundedPower* power) {
    keysOf(x, rowLen, m, columns, dim, keys, PowerLanes{power});
}
// One row's key, four inputs a time, each term added where the one-row
// key adds it (the even inputs in s0, the odd in s1).
ZELK_LANE_TARGETS double powerRowKey(const double* x, const double* row, long dim,
                                     const BoundedPower* power) {
    const PowerLanes term{power};
    double s0 = 0.0, s1 = 0.0;
    long j = 0;
    for (; j + kKeyLanes <= dim; j += kKeyLanes) {
        const Lanes v = term(lanesAt(x + j) - lanesAt(row + j));
        s0 += v[0];
        s1 += v[1];
        s0 += v[2];
        s1 += v[3];
    }
    if (j < dim) {
        double t[kKeyLanes] = {0.0, 0.0, 0.0, 0.0};
        for (long k = j; k < dim; ++k) t[k - j] = x[k] - row[k];
        const Lanes v = term(lanesAt(t));
        for (long k = j; k < dim; ++k) ((k - j) % 2 == 0 ? s0 : s1) += v[k - j];
    }
    return s0 + s1;
}
ZELK_LANE_TARGETS double powerOne(double t, const BoundedPower* power) {
    return PowerLanes{power}(broadcast(t))[0];
}



// The sum of the one-pair code's loop over the inputs: sum = step(sum, x[j],
// the four rows' input j), from +0. The steps are always-inlined functors,
// not lambdas, so that no call passes a vector (see ZELK_LANES_INLINE).
template <class Step>
ZELK_LANES_INLINE Lanes sumOver(const double* x, const double* columns, long dim, Step step) {
    Lanes sum = broadcast(0.0);
    for (long j = 0; j < dim; ++j) sum = step(sum, x[j], lanesAt(columns + kKeyLanes * j));
    return sum;
}
// |x| + |y|, the denominator of Clark and Canberra.
ZELK_LANES_INLINE Lanes magnitudes(double x, Lanes y) {
    return magnitude(broadcast(x)) + magnitude(y);
}
struct ClarkStep {
    ZELK_LANES_INLINE Lanes operator()(Lanes s, double x, Lanes y) const {
        const Lanes den = magnitudes(x, y);
        const Lanes t = (x - y) / den;
        return select(den != 0.0, s + t * t, s);
    }
};
struct CanberraStep {
    ZELK_LANES_INLINE Lanes operator()(Lanes s, double x, Lanes y) const {
        const Lanes den = magnitudes(x, y);
        return select(den > 1e-10, s + magnitude(x - y) / den, s);
    }
};
struct ProductStep {
    ZELK_LANES_INLINE Lanes operator()(Lanes s, double x, Lanes y) const { return s + y * x; }
};
// Hassanat's term of x and y, std::min and std::max as the one-pair code
// takes them (the first operand unless the second is strictly below or
// above it, so a NaN or a signed zero lands where it does there); the two
// branches' quotients chosen by the mask before one division: numerator
// mn + 1 over mx + 1 where mn >= 0, 1 over (mx + 1) + |mn| elsewhere.
struct HassanatStep {
    ZELK_LANES_INLINE Lanes operator()(Lanes s, double x, Lanes y) const {
        const Lanes xs = broadcast(x);
        const Lanes mn = select(y < xs, y, xs);
        const Lanes mx = select(xs < y, y, xs);
        const LaneBits nonNegative = mn >= 0.0;
        const Lanes up = mx + 1.0;
        const Lanes num = select(nonNegative, mn + 1.0, broadcast(1.0));
        const Lanes den = select(nonNegative, up, up + magnitude(mn));
        return s + (1.0 - num / den);
    }
};
// y holds the deviations of the test rows from their means.
struct DeviationProductStep {
    double mean;
    ZELK_LANES_INLINE Lanes operator()(Lanes s, double x, Lanes y) const {
        const double dx = x - mean;
        return s + dx * y;
    }
};

// The table metrics, one learning row x against the four test rows: each
// the one-pair code's operations, its `if` a lane mask (the term of a lane
// whose condition fails is formed and left out). The learning row is the
// first operand throughout, as the ranker calls the metric functions.
// `sums` are the learning row's values (kRowValues of them), `test` the
// test rows' (see laneTableValues).
struct ClarkLanes {
    static constexpr long kRowValues = 0; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double*, const double*) const {
        // std::sqrt(sum / Dimension), lane by lane.
        const Lanes q = sumOver(x, columns, dim, ClarkStep{}) / static_cast<double>(dim);
        return Lanes{std::sqrt(q[0]), std::sqrt(q[1]), std::sqrt(q[2]), std::sqrt(q[3])};
    }
};
struct CanberraLanes {
    static constexpr long kRowValues = 0; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double*, const double*) const {
        return sumOver(x, columns, dim, CanberraStep{});
    }
};
struct BrayCurtisLanes {
    static constexpr long kRowValues = 0; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double*, const double*) const {
        Lanes num = broadcast(0.0);
        Lanes den = broadcast(0.0);
        for (long j = 0; j < dim; ++j) {
            const Lanes y = lanesAt(columns + kKeyLanes * j);
            num += magnitude(x[j] - y);
            den += y + x[j];
        }
        return num / den;
    }
};
// The sum of Hassanat's terms over the number of inputs.
struct HassanatLanes {
    static constexpr long kRowValues = 0; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double*, const double*) const {
        return sumOver(x, columns, dim, HassanatStep{}) / static_cast<double>(dim);
    }
};
// The scalar product s += y[j] * x[j] over the product of the roots.
struct CosineLanes {
    static constexpr long kRowValues = 1; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double* sums, const double* test) const {
        return sumOver(x, columns, dim, ProductStep{}) / (sums[0] * lanesAt(test));
    }
};
// s += (x[j] - mean) * (y[j] - its mean), the second factor given; then
// 1 - the guarded correlation: s / (root(jm1) root(jm2)) where jm1 jm2 >
// 1e-10, else 5.
struct PearsonLanes {
    static constexpr long kRowValues = 2; // read per learning row
    ZELK_LANES_INLINE Lanes operator()(const double* x, const double* columns, long dim,
                                       const double* sums, const double* test) const {
        const Lanes s = sumOver(x, columns, dim, DeviationProductStep{sums[0]});
        const double jm1 = sums[1];
        const Lanes correlation = s / (std::sqrt(jm1) * lanesAt(test + kKeyLanes));
        return 1.0 - select(jm1 * lanesAt(test) > 1e-10, correlation, broadcast(5.0));
    }
};

template <class Table>
ZELK_LANES_INLINE void tableValuesOf(const double* x, long rowLen, long m, const double* columns,
                                     long dim, const double* rowSums, const double* testSums,
                                     double* values, Table table) {
    for (long k = 0; k < m; ++k, x += rowLen) {
        const Lanes v = table(x, columns, dim, rowSums == nullptr ? nullptr : rowSums + Table::kRowValues * k,
                              testSums);
        std::memcpy(values + kKeyLanes * k, &v, sizeof v);
    }
}

#define ZELK_TABLE_VALUES(name, Table)                                                        \
    ZELK_LANE_TARGETS void name(const double* x, long rowLen, long m, const double* columns, \
                                long dim, const double* rowSums, const double* testSums,     \
                                double* values) {                                            \
        tableValuesOf(x, rowLen, m, columns, dim, rowSums, testSums, values, Table{});        \
    }
ZELK_TABLE_VALUES(clarkValues, ClarkLanes)
ZELK_TABLE_VALUES(canberraValues, CanberraLanes)
ZELK_TABLE_VALUES(brayCurtisValues, BrayCurtisLanes)
ZELK_TABLE_VALUES(hassanatValues, HassanatLanes)
ZELK_TABLE_VALUES(cosineValues, CosineLanes)
ZELK_TABLE_VALUES(pearsonValues, PearsonLanes)
#undef ZELK_TABLE_VALUES

} // namespace

void laneTableValues(LaneTable table, const double* x, long rowLen, long m,
                     const double* columns, long dim, const double* rowSums,
                     const double* testSums, double* values) {
    const auto values4 = [&](auto valuesOf) {
        valuesOf(x, rowLen, m, columns, dim, rowSums, testSums, values);
    };
    switch (table) {
    case LaneTable::Clark: values4(clarkValues); return;
    case LaneTable::Canberra: values4(canberraValues); return;
    case LaneTable::BrayCurtis: values4(brayCurtisValues); return;
    case LaneTable::Hassanat: values4(hassanatValues); return;
    case LaneTable::Cosine: values4(cosineValues); return;
    case LaneTable::Pearson: values4(pearsonValues); return;
    }
}

void laneKeys(LaneTerm term, const double* x, long rowLen, long m, const double* columns,
              long dim, double* keys, int productSteps, bool productHalf,
              const BoundedPower* power) {
    switch (term) {
    case LaneTerm::Abs: absKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Square: squareKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Cube: cubeKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Root: rootKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Product:
        productKeys(x, rowLen, m, columns, dim, keys, productSteps, productHalf);
        return;
    case LaneTerm::Power: powerKeys(x, rowLen, m, columns, dim, keys, power); return;
    }
}

double boundedRowKey(const double* x, const double* row, long dim, const BoundedPower& power) {
    return powerRowKey(x, row, dim, &power);
}

double boundedPower(double t, const BoundedPower& power) { return powerOne(t, &power); }

BoundedPower boundedPowerOf(double p) {
    BoundedPower power;
    power.exponent = p;
    const double twoOverLn2 = 0x1.71547652b82fep+1;
    for (int k = 0; k < kBoundedLogTerms; ++k)
        power.log[k] = p * (twoOverLn2 / static_cast<double>(2 * k + 1));
    return power;
}

} // namespace zelk::rank
