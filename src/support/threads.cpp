// The number of threads the library's parallel parts may use (see threads.h).
#include "support/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sched.h>
#include <thread>

namespace zelk::support {

namespace {

// A whole number of at least 1 written with digits only; larger values are
// taken as kMaxThreads. 0 for anything else.
long parseThreads(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    long n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = std::min(n * 10 + (*p - '0'), kMaxThreads + 1);
    }
    return std::min(n, kMaxThreads);
}

// The CPUs of the calling thread's affinity mask, or 0 when it cannot be
// read. A machine with more CPUs than a cpu_set_t holds needs a larger set.
long affinityCount() {
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = ::sched_getaffinity(0, size, set) == 0;
        const long count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return count;
        if (errno != EINVAL) return 0;
    }
    return 0;
}

} // namespace

long usableCpus() {
    long cpus = affinityCount();
    if (cpus < 1) cpus = static_cast<long>(std::thread::hardware_concurrency());
    return std::clamp(cpus, 1L, kMaxThreads);
}

long classifierThreads() {
    const long fromEnvironment = parseThreads(std::getenv("ZELK_THREADS"));
    if (fromEnvironment >= 1) return fromEnvironment;
    return usableCpus();
}

} // namespace zelk::support
