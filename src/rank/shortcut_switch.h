// For comparison runs only (the tests and benchmarks that set the ranking
// shortcuts against the plain path): no production code includes this
// header. The switches live in ordering.cpp, where the ranker reads it
// once per test row.
#ifndef ZELK_RANK_SHORTCUT_SWITCH_H
#define ZELK_RANK_SHORTCUT_SWITCH_H

namespace zelk::rank {

// Turns the ranking shortcuts of Ranker off (every row then takes
// the plain path) or on again; they are on unless this turned them off.
void setRankingShortcuts(bool on);

// Sorts the items of every learning set of at least `rows` rows bucket by
// bucket (the way of large sets), so that small sets can take that path;
// 0 or less restores the default size.
void setBucketedSortRows(long rows);

// Turns the Euclidean keys from cross products (product_keys.cpp) off for
// the rankers made from then on (they take the Lp keys of the other rows
// at any number of inputs), or on again; on unless this turned them off.
void setCrossProductKeys(bool on);

// Makes the cross products (cross_products.h) take their plain form, as on
// a machine without AVX2 and fused multiply-adds, or the four-lane form
// again where the machine has it.
void setProductLanes(bool on);

} // namespace zelk::rank

#endif // ZELK_RANK_SHORTCUT_SWITCH_H
