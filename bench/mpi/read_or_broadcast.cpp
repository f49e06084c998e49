// How every process of an MPI run should come by the learning and test rows:
// each reading the files itself, or rank 0 reading them and broadcasting the
// arrays. Both ways are timed from a barrier to a barrier, the least of
// several runs.
//
//   mpirun -n K zelk_mpi_read_or_broadcast LearningFile TestFile FileType [runs]
#include "task_files.h"

#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Rows = zelk_bench::TaskRows;

Rows readFiles(const char* learnFile, const char* testFile, long fileType) {
    return zelk_bench::readTaskFiles(learnFile, testFile, fileType);
}

// Collective: every process must call it, and the order of the broadcasts must be the same on all
// of them. The sizes go first because the receivers need them to make room for the rows. labels
// and count need no resize, since TaskRows gives them the same fixed lengths on every process.
void broadcast(Rows& r, int rank) {
    long sizes[4] = {r.inputs, r.classes, r.learnRows, r.testRows};
    MPI_Bcast(sizes, 4, MPI_LONG, 0, MPI_COMM_WORLD);
    if (rank != 0) {
        r.inputs = sizes[0];
        r.classes = sizes[1];
        r.learnRows = sizes[2];
        r.testRows = sizes[3];
        // The class index follows the inputs in each row, so 3 rows of 10 inputs take 33 doubles.
        r.learn.resize(static_cast<std::size_t>(r.learnRows * (r.inputs + 1)));
        r.test.resize(static_cast<std::size_t>(r.testRows * (r.inputs + 1)));
    }
    MPI_Bcast(r.labels.data(), static_cast<int>(r.labels.size()), MPI_CHAR, 0, MPI_COMM_WORLD);
    MPI_Bcast(r.count.data(), static_cast<int>(r.count.size()), MPI_LONG, 0, MPI_COMM_WORLD);
    MPI_Bcast(r.learn.data(), static_cast<int>(r.learn.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(r.test.data(), static_cast<int>(r.test.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Checked after MPI_Init so that rank 0 alone prints the usage, while every process still
    // finalizes before it returns.
    if (argc < 4) {
        if (rank == 0) std::fprintf(stderr, "usage: %s LearningFile TestFile FileType [runs]\n", argv[0]);
        MPI_Finalize();
        return 2;
    }
    const long fileType = std::atol(argv[3]);
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    double eachReads = 1e30, rootReads = 1e30, rootBroadcasts = 1e30;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        MPI_Barrier(MPI_COMM_WORLD);
        double t0 = MPI_Wtime();
        Rows mine = readFiles(argv[1], argv[2], fileType);
        // Waits for the slowest reader, so the time taken is that of the whole group and not of
        // this process.
        MPI_Barrier(MPI_COMM_WORLD);
        eachReads = std::min(eachReads, MPI_Wtime() - t0);

        MPI_Barrier(MPI_COMM_WORLD);
        t0 = MPI_Wtime();
        Rows shared;
        if (rank == 0) shared = readFiles(argv[1], argv[2], fileType);
        // Only rank 0 has read anything by now, so t1 splits reading from broadcasting on its
        // clock alone; the other ranks' values are not recorded.
        const double t1 = MPI_Wtime();
        broadcast(shared, rank);
        MPI_Barrier(MPI_COMM_WORLD);
        const double t2 = MPI_Wtime();
        if (rank == 0) {
            rootReads = std::min(rootReads, t1 - t0);
            rootBroadcasts = std::min(rootBroadcasts, t2 - t1);
        }
        // Exact comparison is right here, as both copies come from the same files through the same
        // reader.
        if (shared.learn != mine.learn || shared.test != mine.test) {
            std::fprintf(stderr, "process %d: the broadcast rows differ from the rows read\n", rank);
            // Ends all processes, since the others would otherwise wait for this one at the next
            // barrier.
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        bytes = (mine.learn.size() + mine.test.size()) * sizeof(double);
    }
    if (rank == 0) {
        std::printf("processes %d, %.1f MB of rows, least of %d runs\n", size,
                    static_cast<double>(bytes) / 1e6, runs);
        std::printf("every process reads the files:       %8.3f s\n", eachReads);
        // The total adds two separate minima, which may come from different runs: readings of 2.0
        // and 2.2 s with broadcasts of 0.5 and 0.4 s give 2.4 s.
        std::printf("rank 0 reads, then broadcasts:       %8.3f s (reading %.3f s, broadcast %.3f s)\n",
                    rootReads + rootBroadcasts, rootReads, rootBroadcasts);
    }
    MPI_Finalize();
    return 0;
}
