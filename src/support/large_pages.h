// Memory for large arrays on transparent huge pages where the system has
// them.
//
// The arrays that a classification goes over again and again (the learning
// rows, the sort arrays of a large set) outgrow the caches, and so do their
// 4 KB pages the address translation caches: each pass then waits on page
// walks as well as on memory. A block of 1 MB or more is therefore mapped by
// itself, on a 2 MB boundary, and the kernel is asked to back it with huge
// pages. The request is advice: where the kernel declines it, the mapping
// keeps ordinary pages and serves the same. Smaller blocks are ordinary heap
// memory.
#ifndef ZELK_SUPPORT_LARGE_PAGES_H
#define ZELK_SUPPORT_LARGE_PAGES_H

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace zelk::support {

// Bytes from which a block is mapped by itself: at most half of its huge
// pages is then left unused.
constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;

// A cleared mapping of `bytes` (>= kLargeBlockBytes) on a huge page boundary,
// with huge pages asked for; nullptr where the system maps none (or has no
// such mappings: then every block is heap memory).
void* mapLargeBlock(std::size_t bytes) noexcept;
// Gives back a block of mapLargeBlock(bytes).
void unmapLargeBlock(void* block, std::size_t bytes) noexcept;

// The blocks mapLargeBlock has mapped in this process so far: what tells a
// test that memory made once is used again rather than mapped anew.
std::size_t largeBlocksMapped() noexcept;

// An allocator whose large blocks are such mappings.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        if (isLarge(n)) {
            void* block = mapLargeBlock(n * sizeof(T));
            if (block == nullptr) throw std::bad_alloc();
            return static_cast<T*>(block);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (isLarge(n)) unmapLargeBlock(p, n * sizeof(T));
        else std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const LargePageAllocator<U>&) const noexcept { return false; }

private:
    static bool isLarge(std::size_t n) {
#if defined(__linux__)
        return n * sizeof(T) >= kLargeBlockBytes;
#else
        (void)n;
        return false;
#endif
    }
};

template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace zelk::support

#endif // ZELK_SUPPORT_LARGE_PAGES_H
