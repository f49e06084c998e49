// The check of a learning set's weights (weightsProblem, fit_rows.h) as a
// step that goes on over further rows, for processes that each hold a
// contiguous range of the rows and check them as a chain in row order.
#ifndef ZELK_CLASSIFIER_WEIGHT_SUMS_H
#define ZELK_CLASSIFIER_WEIGHT_SUMS_H

#include <cstddef>

namespace zelk::classifier {

// Why weightsProblem refuses weights that are all 0.
inline constexpr const char* kAllWeightsZero =
    "every weight is 0, so every class score would be 0 and every probability 0/0";

// weightsProblem's checks of each row but the last (that not every weight is
// 0): `sum` is the sum of the weights of the rows before, and is the sum up
// to the last row checked on return; `row` the row at fault (0-based).
const char* weightsProblemAfter(const double* weights, std::size_t rows, std::size_t& row,
                                double& sum);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_WEIGHT_SUMS_H
