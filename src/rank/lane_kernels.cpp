// The four-lane Lp keys (see lane_kernels.h). The lanes are the compiler's
// vectors of four doubles: on a core with 256-bit vector registers (chosen
// when the program starts, where the compiler can make both forms) one
// operation serves the four rows, elsewhere two of 128 bits or four
// scalar ones; the arithmetic of each lane is the same IEEE operations
// either way, never contracted into fused multiply-adds, except in the
// bounded power's copy for cores that have them (its proof allows them, and
// one copy serves the whole process).
#include "rank/lane_kernels.h"

#include "rank/bounded_power.h"

// The vectors are passed only between functions of this file that are
// always inlined (ZELK_LANES_INLINE), see metrics/vector_lanes.h.
#include "metrics/vector_lanes.h"

#include <algorithm>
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
// lanes an instruction where the core has them (x86-64 always does), the
// halves taken from the vector's registers and put back there (through
// memory, the loads of the halves wait for the store of the whole).
struct RootLanes {
    ZELK_LANES_INLINE Lanes operator()(Lanes t) const {
        const Lanes a = magnitude(t);
#if defined(__SSE2__)
        typedef double Half __attribute__((vector_size(2 * sizeof(double))));
        const Half lo = reinterpret_cast<Half>(_mm_sqrt_pd(Half{a[0], a[1]}));
        const Half hi = reinterpret_cast<Half>(_mm_sqrt_pd(Half{a[2], a[3]}));
        return Lanes{lo[0], lo[1], hi[0], hi[1]};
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

// The bounded power of each lane of G vectors (bounded_power.h, whose
// points the comments name), in unsigned bits where the arithmetic is on
// the bits. Each step is written for the G vectors in turn, so that their
// chains of dependent operations run side by side (one vector alone leaves
// the core waiting on each step's latency).
typedef std::uint64_t LaneWord __attribute__((vector_size(kKeyLanes * sizeof(double))));
#define ZELK_EACH _Pragma("GCC unroll 4") for (int g = 0; g < G; ++g)
template <int G>
ZELK_LANES_INLINE void powerLanes(const Lanes* t, Lanes* out, const BoundedPower& power) {
    Lanes a[G], m[G], e[G], s[G], z[G], y[G], shifted[G], f[G], r[G];
    // 2. a = 2^e m, m in [0.7071, 1.4143): the exponent field of a with one
    // more where the mantissa is at least that of sqrt 2 (adding 2^52 less
    // the bits of that mantissa carries into the field there).
    ZELK_EACH {
        a[g] = magnitude(t[g]);
        const LaneWord bits = reinterpret_cast<LaneWord>(a[g]);
        const LaneWord field = (bits + 0x00095f619980c433ULL) >> 52;
        m[g] = reinterpret_cast<Lanes>(bits - (field << 52) + 0x3ff0000000000000ULL);
        e[g] = reinterpret_cast<Lanes>(field | 0x4330000000000000ULL) - (0x1p52 + 1023.0);
    }
    // 3. s Q(z), by Horner's scheme (the G vectors side by side keep the
    // core busy; the multiplications are the scarce operations).
    ZELK_EACH s[g] = (m[g] - 1.0) / (m[g] + 1.0);
    ZELK_EACH z[g] = s[g] * s[g];
    const double* q = power.log;
    ZELK_EACH r[g] = z[g] * q[4] + q[3];
    _Pragma("GCC unroll 8") for (int k = 2; k >= 0; --k) ZELK_EACH r[g] = r[g] * z[g] + q[k];
    // 4. y = p e + s Q.
    ZELK_EACH y[g] = power.exponent * e[g] + s[g] * r[g];
    // 5. 2^y = 2^n P(f), P by Horner's scheme.
    constexpr double kRound = 0x1.8p52;
    ZELK_EACH {
        shifted[g] = y[g] + kRound;
        f[g] = y[g] - (shifted[g] - kRound);
    }
    // The exponential's polynomial (point 5).
    static constexpr double kExp[8] = {
        0x1.ffffffffa70bbp-1, 0x1.62e42fef84cd5p-1, 0x1.ebfbe0aa0c6a6p-3, 0x1.c6b08dd7007ccp-5,
        0x1.3b29d8b5593e6p-7, 0x1.5d8745a3cec2ap-10, 0x1.446c7dbc199b4p-13, 0x1.00dc4c3d33fb7p-16,
    };
    ZELK_EACH r[g] = f[g] * kExp[7] + kExp[6];
    _Pragma("GCC unroll 8") for (int k = 5; k >= 0; --k) ZELK_EACH r[g] = r[g] * f[g] + kExp[k];
    // 1. Outside [least, most]: below it `below`, above it (or not a number)
    // not a number; 0 for a = 0.
    ZELK_EACH {
        const Lanes v = reinterpret_cast<Lanes>(reinterpret_cast<LaneWord>(r[g]) +
                                                (reinterpret_cast<LaneWord>(shifted[g]) << 52));
        const LaneBits inside = (a[g] >= power.least) & (a[g] <= power.most);
        const Lanes outside =
            select(a[g] < power.least, broadcast(power.below), broadcast(NAN));
        const Lanes term = select(inside, v, outside);
        out[g] = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(term) & (a[g] != 0.0));
    }
}
#undef ZELK_EACH

// The bounded-power keys of four test rows: the terms of four inputs (then
// two, then one) side by side, each added where keysOf adds it.
ZELK_LANES_INLINE void powerKeysOf(const double* x, long rowLen, long m, const double* columns,
                                   long dim, double* keys, const BoundedPower& power) {
    for (long k = 0; k < m; ++k, x += rowLen) {
        Lanes s0 = {0.0, 0.0, 0.0, 0.0};
        Lanes s1 = {0.0, 0.0, 0.0, 0.0};
        long j = 0;
        Lanes t[4], v[4];
        for (; j + 4 <= dim; j += 4) {
            for (int g = 0; g < 4; ++g) t[g] = x[j + g] - lanesAt(columns + kKeyLanes * (j + g));
            powerLanes<4>(t, v, power);
            s0 += v[0];
            s1 += v[1];
            s0 += v[2];
            s1 += v[3];
        }
        if (j + 2 <= dim) {
            for (int g = 0; g < 2; ++g) t[g] = x[j + g] - lanesAt(columns + kKeyLanes * (j + g));
            powerLanes<2>(t, v, power);
            s0 += v[0];
            s1 += v[1];
            j += 2;
        }
        if (j < dim) {
            t[0] = x[j] - lanesAt(columns + kKeyLanes * j);
            powerLanes<1>(t, v, power);
            s0 += v[0];
        }
        const Lanes sum = s0 + s1;
        std::memcpy(keys + kKeyLanes * k, &sum, sizeof sum);
    }
}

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
// One row's key, four inputs in a vector, each term added where the
// one-row key adds it (the even inputs in s0, the odd in s1).
ZELK_LANES_INLINE double powerRowKeyOf(const double* x, const double* row, long dim,
                                       const BoundedPower& power) {
    double s0 = 0.0, s1 = 0.0;
    long j = 0;
    Lanes t[2], v[2];
    for (; j + 2 * kKeyLanes <= dim; j += 2 * kKeyLanes) {
        t[0] = lanesAt(x + j) - lanesAt(row + j);
        t[1] = lanesAt(x + j + kKeyLanes) - lanesAt(row + j + kKeyLanes);
        powerLanes<2>(t, v, power);
        for (int g = 0; g < 2; ++g) {
            s0 += v[g][0];
            s1 += v[g][1];
            s0 += v[g][2];
            s1 += v[g][3];
        }
    }
    for (; j < dim; j += kKeyLanes) {
        double d[kKeyLanes] = {0.0, 0.0, 0.0, 0.0};
        const long count = std::min(kKeyLanes, dim - j);
        for (long k = 0; k < count; ++k) d[k] = x[j + k] - row[j + k];
        t[0] = lanesAt(d);
        powerLanes<1>(t, v, power);
        for (long k = 0; k < count; ++k) (k % 2 == 0 ? s0 : s1) += v[0][k];
    }
    return s0 + s1;
}
ZELK_LANES_INLINE double powerOneOf(double t, const BoundedPower& power) {
    const Lanes in[1] = {broadcast(t)};
    Lanes out[1];
    powerLanes<1>(in, out, power);
    return out[0][0];
}

// The bounded power's three entries, once plain and, where the compiler
// can make it, once for cores with 256-bit vectors and fused multiply-adds
// (the proof allows them in its polynomials): chosen once for the process,
// so that every key of a run, four lanes or one row, has the same bits.
#define ZELK_POWER_ENTRIES(ATTRIBUTES, name)                                                    \
    ATTRIBUTES void name##Keys(const double* x, long rowLen, long m, const double* columns,    \
                               long dim, double* keys, const BoundedPower* power) {            \
        powerKeysOf(x, rowLen, m, columns, dim, keys, *power);                                 \
    }                                                                                          \
    ATTRIBUTES double name##RowKey(const double* x, const double* row, long dim,               \
                                   const BoundedPower* power) {                                \
        return powerRowKeyOf(x, row, dim, *power);                                             \
    }                                                                                          \
    ATTRIBUTES double name##One(double t, const BoundedPower* power) {                         \
        return powerOneOf(t, *power);                                                          \
    }
ZELK_POWER_ENTRIES(, plainPower)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
ZELK_POWER_ENTRIES(__attribute__((target("avx2,fma"), optimize("fp-contract=fast"))),
                   fusedPower)
bool fusedPower() {
    static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return fused;
}
#define ZELK_POWER_CALL(entry, ...) \
    (fusedPower() ? fusedPower##entry(__VA_ARGS__) : plainPower##entry(__VA_ARGS__))
#else
#define ZELK_POWER_CALL(entry, ...) plainPower##entry(__VA_ARGS__)
#endif
#undef ZELK_POWER_ENTRIES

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
    case LaneTerm::Power: ZELK_POWER_CALL(Keys, x, rowLen, m, columns, dim, keys, power); return;
    }
}

double boundedRowKey(const double* x, const double* row, long dim, const BoundedPower& power) {
    return ZELK_POWER_CALL(RowKey, x, row, dim, &power);
}

double boundedPower(double t, const BoundedPower& power) {
    return ZELK_POWER_CALL(One, t, &power);
}

BoundedPower boundedPowerOf(double p) {
    BoundedPower power;
    power.exponent = p;
    // 2^(+-1018 / p) within a few units in the last place, inside
    // [2^-1022, 2^1000).
    power.least = std::max(0x1p-1022, std::exp2(-1018.0 / p));
    power.most = std::min(0x1.fffffffffffffp999, std::exp2(1018.0 / p));
    power.below = power.least > 0x1p-1022 ? 0.0 : NAN;
    // The logarithm's polynomial (point 3) before its factor p: (2 / ln 2) h_k.
    static constexpr double kLog[kBoundedLogTerms] = {
        0x1.71547652bedc0p+1, 0x1.ec709d1308abfp-1, 0x1.27777fc047aefp-1, 0x1.a58d9ad9b781cp-2,
        0x1.5ce710ff0fe15p-2,
    };
    for (int k = 0; k < kBoundedLogTerms; ++k) power.log[k] = p * kLog[k];
    return power;
}

} // namespace zelk::rank
