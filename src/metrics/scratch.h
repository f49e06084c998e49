// Per-call scratch space for the metrics that need a work vector: a buffer on
// the stack for the usual short rows, a heap vector for longer ones. Nothing
// is shared between calls or threads.
#ifndef ZELK_METRICS_SCRATCH_H
#define ZELK_METRICS_SCRATCH_H

#include <cstddef>
#include <vector>

namespace zelk::metrics {

template <std::size_t N>
class ScratchDoubles {
public:
    explicit ScratchDoubles(long n) : data_(local_) {
        if (n > static_cast<long>(N)) {
            heap_.resize(static_cast<std::size_t>(n));
            data_ = heap_.data();
        }
    }
    ScratchDoubles(const ScratchDoubles&) = delete;
    ScratchDoubles& operator=(const ScratchDoubles&) = delete;

    double* data() { return data_; }

private:
    double local_[N];
    std::vector<double> heap_;
    double* data_;
};

} // namespace zelk::metrics

#endif // ZELK_METRICS_SCRATCH_H
