// For comparison runs only (the tests and benchmarks that set the ranking
// shortcuts against the plain path): no production code includes this
// header. The switch lives in euclidean_rank.cpp, where the ranker reads it
// once per test row.
#ifndef ZELK_CLASSIFIER_SHORTCUT_SWITCH_H
#define ZELK_CLASSIFIER_SHORTCUT_SWITCH_H

namespace zelk::classifier {

// Turns the ranking shortcuts of EuclideanRanker off (every row then takes
// the plain path) or on again; they are on unless this turned them off.
void setEuclideanShortcut(bool on);

// Sorts the items of every learning set of at least `rows` rows bucket by
// bucket (the way of large sets), so that small sets can take that path;
// 0 or less restores the default size.
void setBucketedSortRows(long rows);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_SHORTCUT_SWITCH_H
