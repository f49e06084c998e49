// The cross products of test rows with learning rows (see cross_products.h):
// a tile of four test rows by three learning rows at a time, twelve sums in
// registers, each learning row of the tile read once for the four test rows
// and each test row once for the three learning rows. With AVX2 and fused
// multiply-adds (chosen at start-up) each sum runs in four lanes over the
// inputs, the last partial step masked, and the lanes are added pairwise;
// elsewhere four partial sums in plain arithmetic.
#include "rank/cross_products.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELK_PRODUCT_LANES 1
#include <immintrin.h>
#else
#define ZELK_PRODUCT_LANES 0
#endif

namespace zelk::rank {

namespace {

constexpr long kTileTests = 4;
constexpr long kTileLearn = 3;

// One tile in plain arithmetic: out[r * kTileLearn + c] = t[r] . l[c].
void plainTile(const double* const* t, const double* const* l, long dim, double* out) {
    for (long r = 0; r < kTileTests; ++r)
        for (long c = 0; c < kTileLearn; ++c) {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            long k = 0;
            for (; k + 4 <= dim; k += 4) {
                s0 += t[r][k] * l[c][k];
                s1 += t[r][k + 1] * l[c][k + 1];
                s2 += t[r][k + 2] * l[c][k + 2];
                s3 += t[r][k + 3] * l[c][k + 3];
            }
            for (; k < dim; ++k) s0 += t[r][k] * l[c][k];
            out[r * kTileLearn + c] = (s0 + s1) + (s2 + s3);
        }
}

#if ZELK_PRODUCT_LANES
#define ZELK_PRODUCT_TARGET __attribute__((target("avx2,fma")))

ZELK_PRODUCT_TARGET inline double laneSum(__m256d v) {
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// One tile in four lanes with fused multiply-adds.
ZELK_PRODUCT_TARGET void laneTile(const double* const* t, const double* const* l, long dim,
                                  double* out) {
    const double *t0 = t[0], *t1 = t[1], *t2 = t[2], *t3 = t[3];
    const double *l0 = l[0], *l1 = l[1], *l2 = l[2];
    __m256d a00 = _mm256_setzero_pd(), a01 = a00, a02 = a00, a10 = a00, a11 = a00, a12 = a00,
            a20 = a00, a21 = a00, a22 = a00, a30 = a00, a31 = a00, a32 = a00;
// The twelve sums' step over four inputs: x the learning rows', y the test
// rows' values.
#define ZELK_PRODUCT_STEP(x0, x1, x2, y0, y1, y2, y3)                                    \
    do {                                                                                   \
        const __m256d lx0 = (x0), lx1 = (x1), lx2 = (x2);                                 \
        const __m256d ty0 = (y0), ty1 = (y1), ty2 = (y2), ty3 = (y3);                     \
        a00 = _mm256_fmadd_pd(ty0, lx0, a00);                                              \
        a01 = _mm256_fmadd_pd(ty0, lx1, a01);                                              \
        a02 = _mm256_fmadd_pd(ty0, lx2, a02);                                              \
        a10 = _mm256_fmadd_pd(ty1, lx0, a10);                                              \
        a11 = _mm256_fmadd_pd(ty1, lx1, a11);                                              \
        a12 = _mm256_fmadd_pd(ty1, lx2, a12);                                              \
        a20 = _mm256_fmadd_pd(ty2, lx0, a20);                                              \
        a21 = _mm256_fmadd_pd(ty2, lx1, a21);                                              \
        a22 = _mm256_fmadd_pd(ty2, lx2, a22);                                              \
        a30 = _mm256_fmadd_pd(ty3, lx0, a30);                                              \
        a31 = _mm256_fmadd_pd(ty3, lx1, a31);                                              \
        a32 = _mm256_fmadd_pd(ty3, lx2, a32);                                              \
    } while (0)
    long k = 0;
    for (; k + 4 <= dim; k += 4)
        ZELK_PRODUCT_STEP(_mm256_loadu_pd(l0 + k), _mm256_loadu_pd(l1 + k),
                          _mm256_loadu_pd(l2 + k), _mm256_loadu_pd(t0 + k),
                          _mm256_loadu_pd(t1 + k), _mm256_loadu_pd(t2 + k),
                          _mm256_loadu_pd(t3 + k));
    if (k < dim) {
        // The last one to three inputs, the other lanes zero (nothing read
        // past the rows).
        const long left = dim - k;
        const __m256i mask = _mm256_set_epi64x(left > 3 ? -1 : 0, left > 2 ? -1 : 0,
                                               left > 1 ? -1 : 0, -1);
        ZELK_PRODUCT_STEP(_mm256_maskload_pd(l0 + k, mask), _mm256_maskload_pd(l1 + k, mask),
                          _mm256_maskload_pd(l2 + k, mask), _mm256_maskload_pd(t0 + k, mask),
                          _mm256_maskload_pd(t1 + k, mask), _mm256_maskload_pd(t2 + k, mask),
                          _mm256_maskload_pd(t3 + k, mask));
    }
    const __m256d sums[] = {a00, a01, a02, a10, a11, a12, a20, a21, a22, a30, a31, a32};
    for (int s = 0; s < 12; ++s) out[s] = laneSum(sums[s]);
}
#undef ZELK_PRODUCT_STEP

bool lanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}
#endif

} // namespace

void crossProducts(const double* const* tests, long count, const double* learn, long rowLen,
                   long m, long dim, double* out) {
#if ZELK_PRODUCT_LANES
    const bool lanes = lanesAvailable();
#else
    const bool lanes = false;
#endif
    double tile[kTileTests * kTileLearn];
    for (long j = 0; j < m; j += kTileLearn) {
        // A tile at the edge repeats its last row; the repeats are not kept.
        const double* l[kTileLearn];
        const long learnRows = std::min(kTileLearn, m - j);
        for (long c = 0; c < kTileLearn; ++c)
            l[c] = learn + (j + std::min(c, learnRows - 1)) * rowLen;
        for (long b = 0; b < count; b += kTileTests) {
            const double* t[kTileTests];
            const long testRows = std::min(kTileTests, count - b);
            for (long r = 0; r < kTileTests; ++r) t[r] = tests[b + std::min(r, testRows - 1)];
#if ZELK_PRODUCT_LANES
            if (lanes)
                laneTile(t, l, dim, tile);
            else
#endif
                plainTile(t, l, dim, tile);
            for (long r = 0; r < testRows; ++r)
                for (long c = 0; c < learnRows; ++c)
                    out[(b + r) * m + j + c] = tile[r * kTileLearn + c];
        }
    }
    (void)lanes;
}

} // namespace zelk::rank
