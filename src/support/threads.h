// The number of threads the library's parallel parts may use.
#ifndef ZELK_SUPPORT_THREADS_H
#define ZELK_SUPPORT_THREADS_H

namespace zelk::support {

// The number of threads the classifier may use: the environment variable
// ZELK_THREADS when it holds a whole number of at least 1, otherwise the
// number of hardware threads (at least 1). Capped at kMaxThreads.
long classifierThreads();

// The number of hardware threads, at least 1, capped at kMaxThreads.
long hardwareThreads();

// More workers would only cost memory: each one holds neighbour records for
// the whole learning set.
constexpr long kMaxThreads = 256;

} // namespace zelk::support

#endif // ZELK_SUPPORT_THREADS_H
