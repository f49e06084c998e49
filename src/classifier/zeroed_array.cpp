// Zero-filled arrays, large ones on transparent huge pages where possible.
#include "classifier/zeroed_array.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk_classifier {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From 1 MB on an array is mapped by itself: at most half of its huge pages
// is then left unused.
constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

} // namespace

ZeroedArray::ZeroedArray(std::size_t count) : size_(count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (count <= SIZE_MAX / sizeof(double) - 2 * kHugePage && count * sizeof(double) >= kLargeBytes) {
        // Whole huge pages, and one more of room to place them on a huge
        // page boundary, which a huge page needs.
        const std::size_t used = (count * sizeof(double) + kHugePage - 1) / kHugePage * kHugePage;
        const std::size_t bytes = used + kHugePage;
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            const auto at = reinterpret_cast<std::uintptr_t>(map);
            const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
            // Without huge pages the mapping serves as it is.
            madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
            mapping_ = map;
            mappedBytes_ = bytes;
            data_ = reinterpret_cast<double*>(aligned);
            return;
        }
    }
#endif
    small_.assign(count, 0.0);
    data_ = small_.data();
}

ZeroedArray::~ZeroedArray() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mapping_ != nullptr) munmap(mapping_, mappedBytes_);
#endif
}

} // namespace zelk_classifier
