// Comparing doubles bit for bit: the classifier's speed-ups and the readers
// must give the very bytes of their plain forms, which == cannot tell apart
// (0.0 and -0.0 compare equal, a not-a-number compares unequal to itself).
#ifndef ZELK_TEST_BITS_H
#define ZELK_TEST_BITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelktest {

inline std::uint64_t bitsOf(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double fromBits(std::uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The bits of n doubles, for a comparison whose failure lists them.
inline std::vector<std::uint64_t> allBits(const double* a, std::size_t n) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(bitsOf(a[i]));
    return out;
}

inline bool sameBits(const double* a, const double* b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

inline bool sameBits(double a, double b) { return sameBits(&a, &b, 1); }

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && sameBits(a.data(), b.data(), a.size());
}

// A value no computation gives by chance (the byte 0xA5 in all eight bytes),
// put in output arrays so that places never written can be told apart.
inline double sentinel() { return fromBits(0xA5A5A5A5A5A5A5A5ULL); }

inline void fillSentinel(std::vector<double>& v) { v.assign(v.size(), sentinel()); }

} // namespace zelktest

#endif // ZELK_TEST_BITS_H
