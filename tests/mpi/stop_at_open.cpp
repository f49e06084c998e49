// A test fixture loaded with LD_PRELOAD: the stop file "ctrl" reads as a stop
// from its (N+1)-th opening on, N from ZELK_TEST_STOP_AFTER; before that it is
// absent. A run then stops at the same row every time, whatever the timing,
// in a plain run and in a distributed one alike.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

long opened = 0;

} // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
    if (path != nullptr && std::strcmp(path, "ctrl") == 0) {
        const char* after = std::getenv("ZELK_TEST_STOP_AFTER");
        const char* stopFile = std::getenv("ZELK_TEST_STOP_FILE");
        if (after != nullptr && stopFile != nullptr) {
            if (opened++ < std::atol(after)) return nullptr;
            return real(stopFile, mode);
        }
    }
    return real(path, mode);
}
