// The number of threads the library's parallel parts may use (see threads.h).
#include "support/threads.h"

#include <algorithm>
#include <cstdlib>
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

} // namespace

long hardwareThreads() {
    const long hardware = static_cast<long>(std::thread::hardware_concurrency());
    return std::clamp(hardware, 1L, kMaxThreads);
}

long classifierThreads() {
    const long fromEnvironment = parseThreads(std::getenv("ZELK_THREADS"));
    if (fromEnvironment >= 1) return fromEnvironment;
    return hardwareThreads();
}

} // namespace zelk::support
