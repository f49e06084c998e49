// The number of threads the library's parallel parts may use.
#ifndef ZELK_SUPPORT_THREADS_H
#define ZELK_SUPPORT_THREADS_H

namespace zelk::support {

// The number of threads the classifier may use: the environment variable
// ZELK_THREADS when it holds a whole number of at least 1, otherwise
// usableCpus(). Capped at kMaxThreads.
long classifierThreads();

// The number of CPUs the calling thread may run on: those of its affinity
// mask (what taskset, a batch system's allocation or an MPI launcher's
// binding leave it), at least 1, capped at kMaxThreads. The machine's count
// of hardware threads when the mask cannot be read.
long usableCpus();

// More workers would only cost memory: each one holds neighbour records for
// the whole learning set.
constexpr long kMaxThreads = 256;

} // namespace zelk::support

#endif // ZELK_SUPPORT_THREADS_H
