// A test fixture loaded with LD_PRELOAD, which changes what fopen and open
// find:
// - the stop file "ctrl" reads as a stop from its (N+1)-th opening on, N from
//   ZELK_TEST_STOP_AFTER (the file ZELK_TEST_STOP_FILE is opened instead);
//   before that it is absent. A run that looks at the stop file before every
//   row (ZELK_WATCH_SECONDS=0) then stops at the same row every time, whatever
//   the timing, in a plain run and in a distributed one alike.
// - the file ZELK_TEST_MISSING cannot be opened (fopen or open) by the process of rank
//   ZELK_TEST_MISSING_RANK of an MPI run, as on a machine that lacks it.
#undef _FORTIFY_SOURCE // open is defined here, not wrapped
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>

namespace {

long opened = 0;

// The rank of this process as its launcher sets it: Open MPI, the PMI of
// Hydra (MPICH family) and of srun, PMIx, or Slurm's own task number.
const char* launcherRank() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK", "SLURM_PROCID"}) {
        if (const char* rank = std::getenv(name)) return rank;
    }
    return nullptr;
}

// The file to open instead of "ctrl", or null when "ctrl" is to be absent
// (errno set), or `path` itself when the fixture does not stop a run.
const char* stopFileFor(const char* path) {
    if (path == nullptr || std::strcmp(path, "ctrl") != 0) return path;
    const char* after = std::getenv("ZELK_TEST_STOP_AFTER");
    const char* stopFile = std::getenv("ZELK_TEST_STOP_FILE");
    if (after == nullptr || stopFile == nullptr) return path;
    if (opened++ < std::atol(after)) {
        errno = ENOENT;
        return nullptr;
    }
    return stopFile;
}

// Whether `path` is the file this process is not to open.
bool missingHere(const char* path) {
    const char* missing = std::getenv("ZELK_TEST_MISSING");
    const char* missingRank = std::getenv("ZELK_TEST_MISSING_RANK");
    const char* rank = launcherRank();
    return path != nullptr && missing != nullptr && missingRank != nullptr && rank != nullptr &&
           std::strcmp(path, missing) == 0 && std::strcmp(rank, missingRank) == 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    using Open = int (*)(const char*, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const char* name = stopFileFor(path);
    if (name == nullptr) return -1;
    if (name == path && missingHere(path)) {
        errno = ENOENT;
        return -1;
    }
    return real(name, flags, mode);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
    const char* name = stopFileFor(path);
    if (name == nullptr) return nullptr;
    if (name != path) return real(name, mode);
    if (missingHere(path)) {
        errno = ENOENT;
        return nullptr;
    }
    return real(path, mode);
}
