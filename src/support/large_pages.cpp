// Large blocks mapped by themselves on huge page boundaries.
#include "support/large_pages.h"

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk::support {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
std::size_t wholePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
std::atomic<std::size_t> mappedBlocks{0};
} // namespace

std::size_t largeBlocksMapped() noexcept { return mappedBlocks.load(std::memory_order_relaxed); }

void* mapLargeBlock(std::size_t bytes) noexcept {
#if defined(__linux__)
    if (bytes > SIZE_MAX - 3 * kHugePage) return nullptr;
    // Whole huge pages, and one more of room to place them on a boundary,
    // which a huge page needs; the room is given back.
    const std::size_t used = wholePages(bytes);
    const std::size_t mapped = used + kHugePage;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) munmap(map, aligned - at);
    if (aligned + used < at + mapped)
        munmap(reinterpret_cast<void*>(aligned + used), at + mapped - aligned - used);
#if defined(MADV_HUGEPAGE)
    // Without huge pages the mapping serves as it is.
    madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
#endif
    mappedBlocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(aligned);
#else
    (void)bytes;
    return nullptr;
#endif
}

void unmapLargeBlock(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (block != nullptr) munmap(block, wholePages(bytes));
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace zelk::support
