// The four-lane Lp keys (see lane_kernels.h). The lanes are the compiler's
// vectors of four doubles: on a core with 256-bit vector registers (chosen
// when the program starts, where the compiler can make both forms) one
// operation serves the four rows, elsewhere two of 128 bits or four
// scalar ones; the arithmetic of each lane is the same IEEE operations
// either way, never contracted into fused multiply-adds.
#include "rank/lane_kernels.h"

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

// a where the lane's mask is set, b elsewhere, bit for bit.
ZELK_LANES_INLINE Lanes select(LaneBits mask, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneBits>(a) & mask) |
                                   (reinterpret_cast<LaneBits>(b) & ~mask));
}

ZELK_LANES_INLINE Lanes broadcast(double v) { return Lanes{v, v, v, v}; }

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
              long dim, double* keys, int productSteps, bool productHalf) {
    switch (term) {
    case LaneTerm::Abs: absKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Square: squareKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Cube: cubeKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Root: rootKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Product:
        productKeys(x, rowLen, m, columns, dim, keys, productSteps, productHalf);
        return;
    }
}

} // namespace zelk::rank
