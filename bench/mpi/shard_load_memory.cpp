// The peak memory of loading a sharded learning set: every process loads its
// part with loadShard and writes its peak resident size (VmHWM) before and
// after, rank 0 the time.
//
//   mpirun -n P zelk_mpi_shard_load_memory LEARN TEST [METRIC [RUM [WEIGHTS]]]
// (a LEARN ending in .csv is read as comma-separated values)
#include "mpi/shard_loading.h"

#include "task/task_failure.h"

#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc < 3) {
        if (rank == 0) std::fprintf(stderr, "usage: %s LEARN TEST [METRIC [RUM [WEIGHTS]]]\n", argv[0]);
        MPI_Finalize();
        return 2;
    }
    zelk::task::FileTaskSettings s;
    s.learningFile = argv[1];
    s.testFile = argv[2];
    // The file type from the name: FileType=csv for a name ending in .csv, else 0.
    s.fileType = -1;
    if (argc > 3) s.metric = std::atof(argv[3]);
    if (argc > 4) s.rum = std::atol(argv[4]);
    if (argc > 5) s.swei = argv[5];
    const long startKiB = peakKiB();
    MPI_Barrier(MPI_COMM_WORLD);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    long rows = 0;
    try {
        const zelk_mpi::ShardPart part = zelk_mpi::loadShard(MPI_COMM_WORLD, s, false);
        rows = part.data.learnSize;
    } catch (const zelk::task::TaskFailure& f) {
        if (rank == 0) std::fprintf(stderr, "%s\n", f.message.c_str());
        status = f.status;
    }
    MPI_Barrier(MPI_COMM_WORLD);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = peakKiB();
    for (int r = 0; r < size; ++r) {
        if (r == rank)
            std::printf("P=%d rank %d: %ld rows, peak %ld KiB (%ld KiB before the load)%s\n", size,
                        rank, rows, peak, startKiB,
                        rank == 0 ? (" " + std::to_string(seconds) + " s").c_str() : "");
        std::fflush(stdout);
        MPI_Barrier(MPI_COMM_WORLD);
    }
    MPI_Finalize();
    return status;
}
