// For the files whose kernels work on the compiler's vectors of doubles
// (include it only in .cpp files): each lane's arithmetic is the same IEEE
// operations as one double's, never contracted into fused multiply-adds.
// The vectors are passed only between functions of such a file that are
// always inlined (ZELK_VECTORS_INLINE), even without optimization, into the
// one function of each instruction set (ZELK_VECTORS_TARGETS): no call
// passes them, so the note that their passing differs with the instruction
// set does not concern them.
#ifndef ZELK_METRICS_VECTOR_LANES_H
#define ZELK_METRICS_VECTOR_LANES_H

#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define ZELK_VECTORS_INLINE inline __attribute__((always_inline))

// One copy per instruction set where the compiler can choose at start-up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZELK_VECTORS_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define ZELK_VECTORS_TARGETS
#endif

#endif // ZELK_METRICS_VECTOR_LANES_H
