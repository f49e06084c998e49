// A 64-bit hash of arrays of values, to tell whether two processes hold the
// same data without sending it: equal data give equal hashes; different data
// give different hashes but for a chance of about 2^-64.
#ifndef ZELK_SUPPORT_FINGERPRINT_H
#define ZELK_SUPPORT_FINGERPRINT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelk::support {

class Fingerprint {
public:
    // Adds `count` values of a trivially copyable type, by their bytes (so
    // that -0.0 and 0.0 differ, and two not-a-number values differ by their
    // bits), together with their count, so that the cuts between arrays
    // count too.
    template <typename T>
    void add(const T* values, std::size_t count) {
        addWord(count);
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        const std::size_t size = count * sizeof(T);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            addWord(w);
        }
        if (i < size) {
            std::uint64_t w = 0;
            std::memcpy(&w, bytes + i, size - i);
            addWord(w);
        }
    }
    template <typename T>
    void add(const T& value) {
        add(&value, 1);
    }

    // The hash of everything added so far.
    std::uint64_t value() const { return mix(h_ ^ words_); }

private:
    // One step per word: the word, mixed, enters the state, which is rotated
    // and multiplied (an odd constant), so that the order of the words counts.
    void addWord(std::uint64_t w) {
        h_ = rotate(h_ ^ mix(w + words_), 29) * 0x9E3779B97F4A7C15ULL;
        ++words_;
    }
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // The finalizer of splitmix64: every bit of the result depends on every
    // bit of x.
    static std::uint64_t mix(std::uint64_t x) {
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    }

    std::uint64_t h_ = 0x243F6A8885A308D3ULL;
    std::uint64_t words_ = 0;
};

} // namespace zelk::support

#endif // ZELK_SUPPORT_FINGERPRINT_H
