// The cross products of test rows with learning rows (see cross_products.h):
// the rows copied once into arrays aligned to 32 bytes, each padded with
// zeros to a multiple of four inputs (a zero adds nothing), then a tile of
// four test rows by three learning rows at a time, twelve sums in
// registers, each learning row of the tile read once for the four test rows
// and each test row once for the three learning rows. With AVX2 and fused
// multiply-adds (chosen at start-up) each sum runs in four lanes over the
// inputs, in chunks that keep a test tile in the core's first cache, and
// the lanes are added pairwise; elsewhere four partial sums in plain
// arithmetic.
#include "rank/cross_products.h"

#include "rank/shortcut_switch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELK_PRODUCT_LANES 1
#include <immintrin.h>
#else
#define ZELK_PRODUCT_LANES 0
#endif

namespace zelk::rank {

namespace {

// Off only for the tests of the plain form (shortcut_switch.h).
std::atomic<bool> lanesOn{true};

constexpr long kTileTests = 4;
constexpr long kTileLearn = 3;
// The inputs of a chunk, the learning rows and test rows of a group.
constexpr long kChunkInputs = 256;
constexpr long kLearnGroup = 48;
constexpr long kTestGroup = 32;
constexpr long kGroupTiles = (kTestGroup / kTileTests) * (kLearnGroup / kTileLearn);

// One tile in plain arithmetic: out[r * kTileLearn + c] = t_r . l_c, the
// rows `stride` values apart, `dim` (a multiple of four) inputs.
void plainTile(const double* t, const double* l, long stride, long dim, double* out) {
    for (long r = 0; r < kTileTests; ++r)
        for (long c = 0; c < kTileLearn; ++c) {
            const double* x = t + r * stride;
            const double* y = l + c * stride;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (long k = 0; k < dim; k += 4) {
                s0 += x[k] * y[k];
                s1 += x[k + 1] * y[k + 1];
                s2 += x[k + 2] * y[k + 2];
                s3 += x[k + 3] * y[k + 3];
            }
            out[r * kTileLearn + c] = (s0 + s1) + (s2 + s3);
        }
}

#if ZELK_PRODUCT_LANES
#define ZELK_PRODUCT_TARGET __attribute__((target("avx2,fma")))

ZELK_PRODUCT_TARGET inline __m256d startSum(bool first, const double* at) {
    return first ? _mm256_setzero_pd() : _mm256_load_pd(at);
}

ZELK_PRODUCT_TARGET inline double laneSum(__m256d v) {
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// The twelve sums' step over four inputs: x the learning rows', y the test
// rows' values.
#define ZELK_PRODUCT_STEP(x0, x1, x2, y0, y1, y2, y3)                                    \
    do {                                                                                   \
        const __m256d lx0 = (x0), lx1 = (x1), lx2 = (x2);                                 \
        __m256d ty = (y0);                                                                 \
        a00 = _mm256_fmadd_pd(ty, lx0, a00);                                               \
        a01 = _mm256_fmadd_pd(ty, lx1, a01);                                               \
        a02 = _mm256_fmadd_pd(ty, lx2, a02);                                               \
        ty = (y1);                                                                         \
        a10 = _mm256_fmadd_pd(ty, lx0, a10);                                               \
        a11 = _mm256_fmadd_pd(ty, lx1, a11);                                               \
        a12 = _mm256_fmadd_pd(ty, lx2, a12);                                               \
        ty = (y2);                                                                         \
        a20 = _mm256_fmadd_pd(ty, lx0, a20);                                               \
        a21 = _mm256_fmadd_pd(ty, lx1, a21);                                               \
        a22 = _mm256_fmadd_pd(ty, lx2, a22);                                               \
        ty = (y3);                                                                         \
        a30 = _mm256_fmadd_pd(ty, lx0, a30);                                               \
        a31 = _mm256_fmadd_pd(ty, lx1, a31);                                               \
        a32 = _mm256_fmadd_pd(ty, lx2, a32);                                               \
    } while (0)
// Inputs from .. to-1 (whole steps of four) of one tile added in four lanes
// with fused multiply-adds to its twelve sums acc (four lanes each, 48
// values; from 0: the sums start at zero).
ZELK_PRODUCT_TARGET void laneSteps(const double* const* t, const double* const* l, long from,
                                   long to, double* acc) {
    const double *t0 = t[0], *t1 = t[1], *t2 = t[2], *t3 = t[3];
    const double *l0 = l[0], *l1 = l[1], *l2 = l[2];
    // The first chunk starts from zero sums.
    const bool first = from == 0;
    __m256d a00 = startSum(first, acc), a01 = startSum(first, acc + 4),
            a02 = startSum(first, acc + 8), a10 = startSum(first, acc + 12),
            a11 = startSum(first, acc + 16), a12 = startSum(first, acc + 20),
            a20 = startSum(first, acc + 24), a21 = startSum(first, acc + 28),
            a22 = startSum(first, acc + 32), a30 = startSum(first, acc + 36),
            a31 = startSum(first, acc + 40), a32 = startSum(first, acc + 44);
    long k = from;
#define ZELK_PRODUCT_AT(k)                                                                 \
    ZELK_PRODUCT_STEP(_mm256_load_pd(l0 + (k)), _mm256_load_pd(l1 + (k)),                  \
                      _mm256_load_pd(l2 + (k)), _mm256_load_pd(t0 + (k)),                  \
                      _mm256_load_pd(t1 + (k)), _mm256_load_pd(t2 + (k)),                  \
                      _mm256_load_pd(t3 + (k)))
    // Two steps at a time, which the scheduler overlaps better.
    for (; k + 8 <= to; k += 8) {
        ZELK_PRODUCT_AT(k);
        ZELK_PRODUCT_AT(k + 4);
    }
    if (k < to) ZELK_PRODUCT_AT(k);
#undef ZELK_PRODUCT_AT
    const __m256d sums[] = {a00, a01, a02, a10, a11, a12, a20, a21, a22, a30, a31, a32};
    for (int s = 0; s < 12; ++s) _mm256_store_pd(acc + 4 * s, sums[s]);
}
#undef ZELK_PRODUCT_STEP

// The products of a group of test tiles with a group of learning tiles
// (packed rows `stride` values apart) into out, in four lanes; `ahead`'s
// lines asked for a few per tile (see CrossProducts::multiply).
ZELK_PRODUCT_TARGET void laneGroup(const double* tests, long tests0, const double* learn,
                                   long learn0, long stride, double* acc, double* out, long m,
                                   const double* ahead, long lines, long& asked,
                                   long linesPerCall) {
    const long testTiles = (tests0 + kTileTests - 1) / kTileTests;
    const long learnTiles = (learn0 + kTileLearn - 1) / kTileLearn;
    for (long from = 0; from < stride; from += kChunkInputs) {
        const long to = std::min(stride, from + kChunkInputs);
        double* tileAcc = acc;
        for (long b = 0; b < testTiles; ++b) {
            const double* t0 = tests + b * kTileTests * stride;
            const double* t[kTileTests] = {t0, t0 + stride, t0 + 2 * stride, t0 + 3 * stride};
            for (long j = 0; j < learnTiles; ++j, tileAcc += 48) {
                const double* l0 = learn + j * kTileLearn * stride;
                const double* l[kTileLearn] = {l0, l0 + stride, l0 + 2 * stride};
                for (long a = 0; a < linesPerCall && asked < lines; ++a, ++asked)
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + 8 * asked), _MM_HINT_T0);
                laneSteps(t, l, from, to, tileAcc);
            }
        }
    }
    // Each sum's lanes added pairwise; the padding's sums are not kept.
    const double* tileAcc = acc;
    for (long b = 0; b < testTiles; ++b)
        for (long j = 0; j < learnTiles; ++j, tileAcc += 48)
            for (long r = 0; r < kTileTests && b * kTileTests + r < tests0; ++r)
                for (long c = 0; c < kTileLearn && j * kTileLearn + c < learn0; ++c)
                    out[(b * kTileTests + r) * m + j * kTileLearn + c] =
                        laneSum(_mm256_load_pd(tileAcc + 4 * (r * kTileLearn + c)));
}

// One product as laneSteps and laneSum make it: lane q sums the inputs
// q, q + 4, ... (the padding's zeros included) by fused multiply-adds from
// zero, then (q0 + q2) + (q1 + q3).
ZELK_PRODUCT_TARGET double laneProduct(const double* t, const double* l, long dim, long stride) {
    __m128d q[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (long k = 0; k < stride; ++k) {
        const __m128d x = _mm_set_sd(k < dim ? t[k] : 0.0), y = _mm_set_sd(k < dim ? l[k] : 0.0);
        q[k % 4] = _mm_fmadd_sd(x, y, q[k % 4]);
    }
    return _mm_cvtsd_f64(_mm_add_sd(_mm_add_sd(q[0], q[2]), _mm_add_sd(q[1], q[3])));
}

bool lanesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available && lanesOn.load(std::memory_order_relaxed);
}
#endif

// Room for n values at a multiple of 32 bytes in v.
double* alignedRoom(std::vector<double>& v, std::size_t n) {
    if (v.size() < n + 4) v.resize(n + 4);
    const auto at = reinterpret_cast<std::uintptr_t>(v.data());
    return v.data() + ((32 - at % 32) % 32) / sizeof(double);
}

// The rows packed: `rows` rows of `dim` values, `stride` apart, padded with
// zeros to `stride` and to `padded` rows.
void pack(const double* const* rows, long count, long dim, long stride, long padded,
          double* out) {
    for (long r = 0; r < padded; ++r) {
        double* o = out + r * stride;
        if (r < count) {
            std::copy(rows[r], rows[r] + dim, o);
            std::fill(o + dim, o + stride, 0.0);
        } else {
            std::fill(o, o + stride, 0.0);
        }
    }
}

long roundUp(long a, long b) { return (a + b - 1) / b * b; }

} // namespace

void setProductLanes(bool on) { lanesOn.store(on, std::memory_order_relaxed); }

double CrossProducts::product(const double* test, const double* learn, long dim) {
    const long stride = roundUp(dim > 0 ? dim : 1, 4);
#if ZELK_PRODUCT_LANES
    if (lanesAvailable()) return laneProduct(test, learn, dim, stride);
#endif
    // plainTile's sums.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (long k = 0; k < stride; ++k) {
        const double x = k < dim ? test[k] : 0.0, y = k < dim ? learn[k] : 0.0;
        s[k % 4] += x * y;
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

void CrossProducts::setTests(const double* const* tests, long count, long dim) {
    count_ = count;
    dim_ = dim;
    stride_ = roundUp(dim > 0 ? dim : 1, 4);
    const long padded = roundUp(count > 0 ? count : 1, kTileTests);
    tests_ = alignedRoom(testRoom_, static_cast<std::size_t>(padded * stride_));
    pack(tests, count, dim, stride_, padded, tests_);
}

void CrossProducts::multiply(const double* learn, long rowLen, long m, double* out,
                             const double* ahead, long aheadValues) {
    if (m <= 0 || count_ <= 0) return;
    const long stride = stride_;
    const long padded = roundUp(m, kTileLearn);
    double* rows = alignedRoom(learnRoom_, static_cast<std::size_t>(padded * stride));
    for (long r = 0; r < padded; ++r) {
        double* o = rows + r * stride;
        if (r < m) {
            std::copy(learn + r * rowLen, learn + r * rowLen + dim_, o);
            std::fill(o + dim_, o + stride, 0.0);
        } else {
            std::fill(o, o + stride, 0.0);
        }
    }
#if ZELK_PRODUCT_LANES
    if (lanesAvailable()) {
        double* acc = alignedRoom(accRoom_, static_cast<std::size_t>(kGroupTiles * 48));
        const long calls = roundUp(count_, kTileTests) / kTileTests * (padded / kTileLearn) *
                           ((stride + kChunkInputs - 1) / kChunkInputs);
        const long lines = ahead != nullptr ? (aheadValues + 7) / 8 : 0;
        const long linesPerCall = (lines + calls - 1) / calls;
        long asked = 0;
        for (long b0 = 0; b0 < count_; b0 += kTestGroup) {
            const long tests0 = std::min(kTestGroup, count_ - b0);
            for (long j0 = 0; j0 < m; j0 += kLearnGroup)
                laneGroup(tests_ + b0 * stride, tests0, rows + j0 * stride,
                          std::min(kLearnGroup, m - j0), stride, acc, out + b0 * m + j0, m,
                          ahead, lines, asked, linesPerCall);
        }
        return;
    }
#endif
    (void)ahead;
    (void)aheadValues;
    double tile[kTileTests * kTileLearn];
    for (long b = 0; b < count_; b += kTileTests)
        for (long j = 0; j < m; j += kTileLearn) {
            plainTile(tests_ + b * stride, rows + j * stride, stride, stride, tile);
            for (long r = 0; r < kTileTests && b + r < count_; ++r)
                for (long c = 0; c < kTileLearn && j + c < m; ++c)
                    out[(b + r) * m + j + c] = tile[r * kTileLearn + c];
        }
}

} // namespace zelk::rank
