// Zero-filled memory, large blocks on transparent huge pages where possible.
#include "support/zeroed_array.h"

#include "support/large_pages.h"

#include <cstdint>
#include <stdexcept>

namespace zelk::support {

namespace {

std::size_t arrayBytes(std::size_t count) {
    // Tested before multiplying, since the product could wrap: with a 64-bit size_t, 2^61 doubles
    // would come out as 0 bytes.
    if (count > SIZE_MAX / sizeof(double)) throw std::length_error("ZeroedArray: too many places");
    return count * sizeof(double);
}

} // namespace

ZeroedBlock::ZeroedBlock(std::size_t bytes) : bytes_(bytes) {
    if (bytes >= kLargeBlockBytes) {
        data_ = mapLargeBlock(bytes);
        if (data_ != nullptr) {
            mapped_ = true;
            return;
        }
    }
    // Also the fallback when a large mapping fails. Rounds up to whole 8-byte words, so 20 bytes
    // take 3.
    small_.assign(bytes / sizeof(std::uint64_t) + (bytes % sizeof(std::uint64_t) != 0 ? 1 : 0), 0);
    data_ = small_.data();
}

ZeroedBlock::~ZeroedBlock() {
    // Heap blocks are freed by small_ itself.
    if (mapped_) unmapLargeBlock(data_, bytes_);
}

// An excessive count throws here before block_ requests memory.
ZeroedArray::ZeroedArray(std::size_t count) : size_(count), block_(arrayBytes(count)) {}

} // namespace zelk::support
