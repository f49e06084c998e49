// A test fixture loaded with LD_PRELOAD, which changes what fopen finds:
// - the stop file "ctrl" reads as a stop from its (N+1)-th opening on, N from
//   ZELK_TEST_STOP_AFTER (the file ZELK_TEST_STOP_FILE is opened instead);
//   before that it is absent. A run then stops at the same row every time,
//   whatever the timing, in a plain run and in a distributed one alike.
// - the file ZELK_TEST_MISSING cannot be opened by the process of rank
//   ZELK_TEST_MISSING_RANK of an MPI run, as on a machine that lacks it.
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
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
    const char* missing = std::getenv("ZELK_TEST_MISSING");
    const char* missingRank = std::getenv("ZELK_TEST_MISSING_RANK");
    const char* rank = launcherRank();
    if (path != nullptr && missing != nullptr && missingRank != nullptr && rank != nullptr &&
        std::strcmp(path, missing) == 0 && std::strcmp(rank, missingRank) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    return real(path, mode);
}
