// Hints that memory will be read or written soon, for access patterns the
// processor cannot foresee (scattered reads, many write streams). Only
// hints: they never fault, wherever they point, and change no result.
#ifndef ZELK_SUPPORT_PREFETCH_H
#define ZELK_SUPPORT_PREFETCH_H

namespace zelk::support {

inline void prefetchForRead(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p, 0, 3);
#else
    (void)p;
#endif
}

inline void prefetchForWrite(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p, 1, 3);
#else
    (void)p;
#endif
}

} // namespace zelk::support

#endif // ZELK_SUPPORT_PREFETCH_H
