// The ranker: one test row's keys by its family, then their order (see
// ranker.h). Each part of the work lives in a file of its own, with its
// proof at its head:
//
//   family_table   which family ranks a metric code (the only place that
//                  names a code)
//   lp_keys        the Lp surrogate keys, their bound and chain factor
//   product_keys   the Euclidean keys of many inputs from blocked cross
//                  products (cross_products), their bound and chain rule
//   angle_keys     the angle metric's keys 1 - cosine and their gap
//   interval_keys  the Mahalanobis intervals and their resolution
//   exact_keys     the exact distances of the other table metrics as keys
//   learning_rows  what the families read per learning row
//   lane_kernels   four test rows side by side
//   exact_distance.h  the distance of one row as the plain path measures it
//   ordering       the sort items, the sorts, the runs of equal prefixes, the
//                  chains and the settled parts of the order: metric-free
#include "rank/ranker.h"

#include "rank/family_table.h"
#include "rank/exact_distance.h"
#include "rank/lane_kernels.h"
#include "rank/rounding.h"

#include "rank/shortcut_switch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace zelk::rank {

namespace {
std::atomic<bool> shortcutOn{true};
} // namespace

void setRankingShortcuts(bool on) { shortcutOn.store(on, std::memory_order_relaxed); }

Ranker::Ranker(double metric, long dimension, long capacity,
               const double* factors, const long* classOf,
               const LearningRows* shared)
    : metric_(metric), dimension_(dimension), factors_(factors), classOf_(classOf),
      shared_(shared) {
    if (dimension < 0 || static_cast<double>(dimension) * kUnit > 1e-6) return;
    // Each family takes the code where its proof covers it, with its
    // bound and chain rule; otherwise every row takes the plain path.
    const FamilyChoice family = familyOf(metric, dimension);
    bool taken = false;
    switch (family.family) {
    case Family::Lp:
        taken = setUpLp(family.exponent);
        if (taken && family.crossProducts) setUpProducts();
        break;
    case Family::Angle: taken = setUpAngle(); break;
    case Family::Mahalanobis: taken = setUpIntervals(family.perClass); break;
    case Family::Exact: taken = setUpExact(family.table); break;
    }
    if (taken) reserve(capacity);
}

void Ranker::reserve(long n) { ordering_.reserve(n); }

// Makes the ranker ready for the keys of a test row: Ranked, or Plain where
// the shortcut cannot take the row.
RankOutcome Ranker::begin(long n) {
    ordering_.forget();
    if (!applies() || !shortcutOn.load(std::memory_order_relaxed))
        return RankOutcome::Plain;
    // Every index must fit the low half of an item.
    if (n > 0xffffffffL) return RankOutcome::Plain;
    reserve(n);
    ordering_.begin(n);
    tooCloseAt_ = n;
    return RankOutcome::Ranked;
}

RankOutcome Ranker::rank(const double* learn, long rowLen, long n,
                         const double* row) {
    Ranker* self = this;
    RankOutcome keyed = RankOutcome::Plain;
    keysOfBlock(&self, &row, 1, learn, rowLen, n, &keyed);
    if (keyed != RankOutcome::Ranked) return keyed;
    finish(learn, rowLen, n, row);
    return RankOutcome::Ranked;
}

double Ranker::distanceOf(long index) const {
    return exactDistance(keyLearn_, keyRowLen_, index, keyRow_);
}

void Ranker::keysOfBlock(Ranker* const* rankers, const double* const* rows,
                         long count, const double* learn, long rowLen, long n,
                         RankOutcome* outcomes) {
    if (count <= 0) return;
    const Ranker& first = *rankers[0];
    const long most = first.products_ ? kMaxBlockRows : kSurrogateBlockRows;
    if (count > most) {
        for (long b = 0; b < count; b += most)
            keysOfBlock(rankers + b, rows + b, std::min(most, count - b), learn, rowLen, n,
                        outcomes + b);
        return;
    }
    if (first.products_) {
        productBlockKeys(rankers, rows, count, learn, rowLen, n, outcomes);
        return;
    }
    for (long b = 0; b < count; ++b) outcomes[b] = rankers[b]->begin(n);
    if (first.is(Family::Lp)) {
        surrogateBlockKeys(rankers, rows, count, learn, rowLen, n, outcomes);
        return;
    }
    LaneTable table = LaneTable::Cosine;
    if (count == kKeyLanes && first.lanesTable(table)) {
        bool all = true;
        for (long b = 0; b < count; ++b) all = all && outcomes[b] == RankOutcome::Ranked;
        if (all) {
            tableLaneKeys(rankers, rows, learn, rowLen, n, outcomes, table);
            return;
        }
    }
    for (long b = 0; b < count; ++b) {
        if (outcomes[b] != RankOutcome::Ranked) continue;
        Ranker& r = *rankers[b];
        if (r.is(Family::Exact)) {
            outcomes[b] = r.tableKeys(learn, rowLen, n, rows[b]);
        } else if (r.is(Family::Angle)) {
            outcomes[b] = r.angleKeys(learn, rowLen, n, rows[b]);
        } else {
            outcomes[b] = r.intervalKeys(learn, rowLen, n, rows[b]);
        }
    }
}

void Ranker::finish(const double* learn, long rowLen, long n, const double* row,
                    SettledPlaces* places) {
    keyLearn_ = learn;
    keyRowLen_ = rowLen;
    keyRow_ = row;
    ordering_.order(n, *this, places);
}

} // namespace zelk::rank
