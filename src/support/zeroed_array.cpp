// Zero-filled memory, large blocks on transparent huge pages where possible.
#include "support/zeroed_array.h"

#include <cstdint>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk::support {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From 1 MB on a block is mapped by itself: at most half of its huge pages
// is then left unused.
constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

std::size_t arrayBytes(std::size_t count) {
    if (count > SIZE_MAX / sizeof(double)) throw std::length_error("ZeroedArray: too many places");
    return count * sizeof(double);
}

} // namespace

ZeroedBlock::ZeroedBlock(std::size_t bytes) : bytes_(bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes <= SIZE_MAX - 3 * kHugePage && bytes >= kLargeBytes) {
        // Whole huge pages, and one more of room to place them on a huge
        // page boundary, which a huge page needs.
        const std::size_t used = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        const std::size_t mapped = used + kHugePage;
        void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            const auto at = reinterpret_cast<std::uintptr_t>(map);
            const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
            // Without huge pages the mapping serves as it is.
            madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
            mapping_ = map;
            mappedBytes_ = mapped;
            data_ = reinterpret_cast<void*>(aligned);
            return;
        }
    }
#endif
    small_.assign(bytes / sizeof(std::uint64_t) + (bytes % sizeof(std::uint64_t) != 0 ? 1 : 0), 0);
    data_ = small_.data();
}

ZeroedBlock::~ZeroedBlock() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mapping_ != nullptr) munmap(mapping_, mappedBytes_);
#endif
}

ZeroedArray::ZeroedArray(std::size_t count) : size_(count), block_(arrayBytes(count)) {}

} // namespace zelk::support
