// The unit roundoff and the bound of a sum's roundings, shared by the proofs
// of the key families.
#ifndef ZELK_RANK_ROUNDING_H
#define ZELK_RANK_ROUNDING_H

namespace zelk::rank {

constexpr double kUnit = 1.0 / 9007199254740992.0; // 2^-53

// gamma_m = m u / (1 - m u): the relative bound of m roundings.
inline double roundingBound(double m) { return m * kUnit / (1.0 - m * kUnit); }

} // namespace zelk::rank

#endif // ZELK_RANK_ROUNDING_H
