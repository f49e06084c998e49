// The four-lane Lp keys (see lane_keys.h). The lanes are the compiler's
// vectors of four doubles: on a core with 256-bit vector registers (chosen
// when the program starts, where the compiler can make both forms) one
// operation serves the four rows, elsewhere two of 128 bits or four
// scalar ones; the arithmetic of each lane is the same IEEE operations
// either way, never contracted into fused multiply-adds.
#include "classifier/lane_keys.h"

#include <cstdint>
#include <cstring>

// The vectors are passed only between functions of this file that are
// always inlined (ZELK_LANES_INLINE), even without optimization, into the
// one function of each instruction set: no call passes them, so the note
// that their passing differs with the instruction set does not concern them.
#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zelk::classifier {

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
ZELK_LANE_TARGETS void cubeKeys(const double* x, long rowLen, long m, const double* columns,
                                long dim, double* keys) {
    keysOf(x, rowLen, m, columns, dim, keys, CubeLanes{});
}

} // namespace

void laneKeys(LaneTerm term, const double* x, long rowLen, long m, const double* columns,
              long dim, double* keys) {
    switch (term) {
    case LaneTerm::Abs: absKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Square: squareKeys(x, rowLen, m, columns, dim, keys); return;
    case LaneTerm::Cube: cubeKeys(x, rowLen, m, columns, dim, keys); return;
    }
}

} // namespace zelk::classifier
