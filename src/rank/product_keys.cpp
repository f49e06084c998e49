// The Euclidean keys of many inputs from blocked cross products (see
// ranker.h): for a block of test rows t and every learning row l the key
// K = (|t|^2 + |l|^2) - 2 t.l, the cross products t.l of the whole block
// computed in one pass over the learning rows (cross_products.h), each
// learning row's |l|^2 once per learning set. The ordering's chains, told by
// a factor and a gap, are resolved by the exact distances, so the order is
// the plain path's, bit for bit.
//
// Why the keys may stand in for the distances. Let u = 2^-53, n the number of
// inputs (n u <= 1e-6, as the ranker requires), gamma_n = n u / (1 - n u),
// T = sum (t_k - l_k)^2 in exact arithmetic, A = |t|^2 + |l|^2 (so T <= 2A).
//
// 1. The pieces. A sum of n products, rounded in any order, with or without
//    fused multiply-adds, lies within gamma_n sum |t_k l_k| of the exact sum,
//    plus n 2^-1073 where products fall below the normal range. So the
//    squared lengths N_t, N_l lie within gamma_n of |t|^2, |l|^2, and the
//    cross product P within gamma_n A / 2 of t.l (as |t_k l_k| <=
//    (t_k^2 + l_k^2) / 2), each plus at most n 2^-1073 < 1e-300 / 3.
// 2. The key. K = fl(fl(N_t + N_l) - 2P) (2P exact). With M = fl(N_t + N_l):
//    |M - A| <= gamma_n A + u (1 + gamma_n) A, |2P - 2 t.l| <= gamma_n A, and
//    T = A - 2 t.l, so |M - 2P - T| <= (2 gamma_n + 1.01 u) A; the last
//    subtraction adds u |M - 2P| <= u (2A + 0.01 A). In all
//    |K - T| <= (2.01 n + 3.02) u A + 1e-300. As N_t + N_l >= A (1 - gamma_n)
//    - 1e-300, and a row's A is at most that of the greatest learning length
//    N_max, the test row's bound B = C fl(N_t + N_max) + 1e-300 with
//    C = 1.02 (2.01 n + 3.02) u covers every key of the row (rounding B
//    costs far less than the factor 1.02 leaves).
// 3. The range. A key is taken only when K >= fl(kLeast + B) (1 + 1e-15) and
//    K <= fl(kGreatest - fl(B) (1 + 1e-15)), with B <= 1e190: then
//    kLeast < T < 1.01e199 (the factor covers the roundings of the lower
//    end; the upper end's rounding is at most u kGreatest).
// 4. The plain path. It squares the rounded differences a_k = |fl(x_k - y_k)|
//    (a difference below the normal range is exact), so its exact sum is
//    T' = T (1 + q), |q| <= 2.01 u. On this range lp_keys.cpp's points 2, 3
//    and 5 (p = 2: c = 3560 u, R = 2055 u; T' >= 0.99e-18 makes the absolute
//    parts below 1e-270 T', ln S lies in [-42, 459], no guard triggers, every
//    a_k^2 <= 1.01e199) give its sum S = T' (1 + s), |s| <= 1.01 (c +
//    gamma_n) + 1e-270, and its distance D = S^(1/2) (1 + r), |r| <= R. So
//    D^2 = T (1 + w), |w| <= W = 1.01 (2.01 u + 1.01 (c + gamma_n) + 2R) +
//    1e-270, and D >= (0.99e-18)^(1/2) > 1e-10: no early exit, never negative
//    or not a number.
// 5. Order. Let two rows a, b of the row's key order have
//    K_b > fl(fl(K_a F) + g), with F = 1 + 2.2 W + 4u (as computed at least
//    1 + 2.2 W + 3u, which is enough) and g = 2.02 B. Then
//    K_b > (K_a F + g)(1 - u)^2, and D_b^2 >= (K_b - B)(1 - W),
//    D_a^2 <= (K_a + B)(1 + W). As F (1 - u)^2 (1 - W) >= 1 + W and
//    g (1 - u)^2 (1 - W) > 2B, D_b^2 - D_a^2 > 0: D_b > D_a. Neighbours so
//    far apart end a chain; every row after the end lies farther than every
//    row before it (keys in order, rounding monotone). Each chain is ordered
//    by its exact distances, ties by learning-row index, as the exchange
//    sort leaves them.
// 6. Elsewhere. A test row whose bound exceeds 1e190 or is not a number, or
//    with some key outside the range (a learning row close to it, huge or
//    infinite values, not a number), is handed to the Lp keys of the other
//    rows (lp_keys.cpp), which rank it, find it too close or leave it to the
//    plain path, as they would without this family.
//
// The gap grows with the squared lengths, not with the distances: where the
// rows share a large common offset (a spread of 1 about 1e3 or more), it is
// large against the keys' spacing, and long chains are measured exactly (at
// 100 inputs and 20,000 rows: 2 % of the rows at 1e3, most of them at 1e4;
// bench/README.md); the order stays the plain path's. The standardized rows
// of the classifier have no such offset.
#include "rank/ranker.h"

#include "rank/cross_products.h"
#include "rank/exact_distance.h"
#include "rank/rounding.h"

#include "rank/shortcut_switch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

namespace zelk::rank {

namespace {

// The proof's range of T and of the bound B.
constexpr double kLeast = 1e-18;
constexpr double kGreatest = 1e199;
constexpr double kGreatestBound = 1e190;
// The bounds' rounding margin.
constexpr double kMargin = 1.0 + 1e-15;
// The learning rows whose products are made at a time (the block's products
// in some 100 kB, the learning rows read once).
constexpr long kRunRows = 192;
// The room of a worker's orders under these keys (8 bytes per learning row
// per test row of a block: the items).
constexpr double kOrderRoom = 32.0 * 1024 * 1024;

std::atomic<bool> crossProductsOn{true};

// A row's squared length in four partial sums (any order will do, point 1;
// four chains make a million learning rows' lengths four times as fast as
// one).
double squaresOf(const double* x, long n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    long k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += x[k] * x[k];
        s1 += x[k + 1] * x[k + 1];
        s2 += x[k + 2] * x[k + 2];
        s3 += x[k + 3] * x[k + 3];
    }
    for (; k < n; ++k) s0 += x[k] * x[k];
    return (s0 + s1) + (s2 + s3);
}

} // namespace

void setCrossProductKeys(bool on) { crossProductsOn.store(on, std::memory_order_relaxed); }

// Point 2's C and point 5's factor F, for the dimension; the rows' chains by
// F and a gap, the keys not kept (keyOf makes a key again, bit for bit:
// CrossProducts::product).
void Ranker::setUpProducts() {
    if (!crossProductsOn.load(std::memory_order_relaxed)) return;
    products_ = true;
    lpChainFactor_ = ordering_.chainFactor();
    const double n = static_cast<double>(dimension_ > 0 ? dimension_ : 1);
    const double gamma = roundingBound(n);
    const double c = 1.02 * (2.01 * n + 3.02) * kUnit;
    const double w = 1.01 * (2.01 * kUnit + 1.01 * (3560.0 * kUnit + gamma) + 2.0 * 2055.0 * kUnit) +
                     1e-270;
    productBound_ = c;
    productFactor_ = 1.0 + 2.2 * w + 4.0 * kUnit;
    ordering_.chainBy(ChainRule::Gap, productFactor_, 0.0, false);
}

double Ranker::productKeyOf(long index) const {
    const double p = CrossProducts::product(keyRow_, keyLearn_ + index * keyRowLen_, dimension_);
    return (testSquare_ + productSquares_[index]) - 2.0 * p;
}

long Ranker::productBlockRows(long n) const {
    if (!products_) return 0;
    const double each = 8.0 * static_cast<double>(n > 1 ? n : 1);
    const double rows = std::floor(kOrderRoom / each);
    return static_cast<long>(std::clamp(rows, 4.0, static_cast<double>(kMaxBlockRows)));
}

// The keys of a block of test rows (see the proof at the head).
void Ranker::productBlockKeys(Ranker* const* rankers, const double* const* rows, long count,
                              const double* learn, long rowLen, long n,
                              RankOutcome* outcomes) {
    Ranker& first = *rankers[0];
    const long dim = first.dimension_;
    ProductRows& kept = first.productRows_;
    if (kept.learn != learn || kept.rowLen != rowLen || kept.rows != n) {
        kept.squares.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        kept.greatest = 0.0;
        for (long i = 0; i < n; ++i) {
            const double s = squaresOf(learn + i * rowLen, dim);
            kept.squares[static_cast<std::size_t>(i)] = s;
            // A length not a number makes the greatest one so.
            kept.greatest = s > kept.greatest || s != s ? s : kept.greatest;
        }
        kept.learn = learn;
        kept.rowLen = rowLen;
        kept.rows = n;
    }
    kept.values.resize(static_cast<std::size_t>(kMaxBlockRows * kRunRows));
    // The block's rows still keyed here, with their squared length and range;
    // the others go to the Lp keys.
    long live[kMaxBlockRows];
    const double* liveRows[kMaxBlockRows];
    double testSquares[kMaxBlockRows], lowest[kMaxBlockRows], highest[kMaxBlockRows];
    long lives = 0;
    Ranker* toLp[kMaxBlockRows];
    const double* toLpRows[kMaxBlockRows];
    long toLpAt[kMaxBlockRows];
    long handed = 0;
    const auto handToLp = [&](long b) {
        toLp[handed] = rankers[b];
        toLpRows[handed] = rows[b];
        toLpAt[handed++] = b;
    };
    for (long b = 0; b < count; ++b) {
        Ranker& r = *rankers[b];
        r.ordering_.chainBy(ChainRule::Gap, first.productFactor_, 0.0, false);
        r.productKeyed_ = false;
        outcomes[b] = r.begin(n);
        if (outcomes[b] != RankOutcome::Ranked) continue;
        const double t = squaresOf(rows[b], dim);
        const double sigma = t + kept.greatest;
        const double bound = first.productBound_ * sigma + 1e-300;
        if (!(bound <= kGreatestBound)) {
            handToLp(b);
            continue;
        }
        r.ordering_.chainBy(ChainRule::Gap, first.productFactor_, 2.02 * bound, false);
        r.productKeyed_ = true;
        r.testSquare_ = t;
        r.productSquares_ = kept.squares.data();
        live[lives] = b;
        liveRows[lives] = rows[b];
        testSquares[lives] = t;
        lowest[lives] = (kLeast + bound) * kMargin;
        highest[lives] = kGreatest - bound * kMargin;
        ++lives;
    }
    double* products = kept.values.data(); // the products, then the keys
    const double* squares = kept.squares.data();
    kept.products.setTests(liveRows, lives, dim);
    for (long i = 0; i < n && lives > 0; i += kRunRows) {
        const long m = std::min(kRunRows, n - i);
        const long next = std::min(kRunRows, n - i - m);
        kept.products.multiply(learn + i * rowLen, rowLen, m, products,
                               next > 0 ? learn + (i + m) * rowLen : nullptr, next * rowLen);
        const long before = lives;
        for (long l = 0; l < lives; ++l) {
            Ordering& ordering = rankers[live[l]]->ordering_;
            const double t = testSquares[l], low = lowest[l], high = highest[l];
            // The keys in place of the products, then their items.
            double* p = products + l * m;
            for (long j = 0; j < m; ++j) p[j] = (t + squares[i + j]) - 2.0 * p[j];
            if (ordering.addKeys(i, p, 1, m, low, high) == m) continue;
            // Out of the proof's range: the row leaves the block (the later
            // rows' products move up in place of its own).
            handToLp(live[l]);
            for (long k = l + 1; k < lives; ++k) {
                live[k - 1] = live[k];
                liveRows[k - 1] = liveRows[k];
                testSquares[k - 1] = testSquares[k];
                lowest[k - 1] = lowest[k];
                highest[k - 1] = highest[k];
                std::copy(products + k * m, products + (k + 1) * m, products + (k - 1) * m);
            }
            --lives;
            --l;
        }
        if (lives < before && lives > 0) kept.products.setTests(liveRows, lives, dim);
    }
    // The rows handed on: keyed again by the Lp keys under their own chain
    // factor.
    for (long h = 0; h < handed; h += kKeyLanes) {
        const long part = std::min(kKeyLanes, handed - h);
        RankOutcome keyed[kKeyLanes];
        for (long k = 0; k < part; ++k) {
            Ranker& r = *toLp[h + k];
            r.ordering_.chainBy(ChainRule::Factor, r.lpChainFactor_, 0.0, false);
            r.productKeyed_ = false;
            keyed[k] = r.begin(n);
        }
        surrogateBlockKeys(toLp + h, toLpRows + h, part, learn, rowLen, n, keyed);
        for (long k = 0; k < part; ++k) outcomes[toLpAt[h + k]] = keyed[k];
    }
}

} // namespace zelk::rank
