// Zero-filled memory for large arrays that are then written in full (the
// reduced learning set of a file-driven task).
//
// The first write to each freshly allocated 4 KB page costs a page fault,
// and on a virtual machine a fault can cost more than reading the numbers
// that fill the page. A large block is therefore a mapping of its own with
// huge pages asked for (support/large_pages.h), which the kernel maps
// (already cleared) 2 MB at a time. Small blocks are ordinary heap memory.
#ifndef ZELK_SUPPORT_ZEROED_ARRAY_H
#define ZELK_SUPPORT_ZEROED_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk::support {

// `bytes` zero bytes, aligned for 8-byte types at least. Throws
// std::bad_alloc (or std::length_error) when the memory cannot be had.
class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t bytes);
    ~ZeroedBlock();
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    void* data() { return data_; }
    const void* data() const { return data_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_;
    void* data_ = nullptr;
    bool mapped_ = false; // a large block (support/large_pages.h)
    std::vector<std::uint64_t> small_;
};

// `count` zero doubles.
class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t count);

    double* data() { return static_cast<double*>(block_.data()); }
    const double* data() const { return static_cast<const double*>(block_.data()); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    ZeroedBlock block_;
};

} // namespace zelk::support

#endif // ZELK_SUPPORT_ZEROED_ARRAY_H
