// The Lp keys of four test rows side by side: each learning row is read
// once and measured against the four rows in one vector of four lanes, lane
// b doing for test row b exactly the operations, in exactly the order, of
// the ranker's one-row key (the even and the odd inputs summed apart, then
// added), so every key has the same bits as the one-row key.
#ifndef ZELK_CLASSIFIER_LANE_KEYS_H
#define ZELK_CLASSIFIER_LANE_KEYS_H

namespace zelk::classifier {

constexpr long kKeyLanes = 4;

// The key terms |t|, t^2 and |t|^3 (the others go row by row).
enum class LaneTerm { Abs, Square, Cube };

// keys[kKeyLanes k + b] = the key of learning row k (of m rows, the first at
// x, rowLen values apart) against test row b, whose input j is
// columns[kKeyLanes j + b]; dim inputs.
void laneKeys(LaneTerm term, const double* x, long rowLen, long m, const double* columns,
              long dim, double* keys);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_LANE_KEYS_H
