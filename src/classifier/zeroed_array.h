// A zero-filled array of doubles for the large arrays of a file-driven task
// (the learning rows, the test rows, the class probabilities).
//
// The first write to each freshly allocated 4 KB page costs a page fault,
// and on a virtual machine a fault can cost more than reading the numbers
// that fill the page. A large array is therefore mapped by itself and asked
// for transparent huge pages, which the kernel maps (already cleared) 2 MB
// at a time; where the system gives none, it is an ordinary cleared mapping.
// Small arrays are ordinary vectors.
#ifndef ZELK_CLASSIFIER_ZEROED_ARRAY_H
#define ZELK_CLASSIFIER_ZEROED_ARRAY_H

#include <cstddef>
#include <vector>

namespace zelk_classifier {

class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t count);
    ~ZeroedArray();
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    double* data() { return data_; }
    const double* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    double* data_ = nullptr;
    void* mapping_ = nullptr; // the mapping of a large array
    std::size_t mappedBytes_ = 0;
    std::vector<double> small_;
};

} // namespace zelk_classifier

#endif // ZELK_CLASSIFIER_ZEROED_ARRAY_H
