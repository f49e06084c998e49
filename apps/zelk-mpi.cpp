// zelk-mpi: the `zelk` command with its test rows spread over the processes
// of an MPI run.
//
//   mpirun -n K zelk-mpi LearningFile TestFile [ParName=Parvalue ...]
//
// It takes exactly the parameters of `zelk` (the same parsing) and gives, for
// any K, the standard output, standard error, results file, register row,
// progress file and exit status of `zelk` on one process. Every process loads
// the files and fits the classifier; rank 0 hands out the test rows and
// commits them in order (mpi/mpi_engine.h); only rank 0 prints or writes.
// The program name written into the results and the register is the one
// `zelk` would write: this program's name without its "-mpi".
#include "command_line.h"

#include "mpi/mpi_engine.h"
#include "mpi/row_distribution.h"
#include "mpi/shard_engine.h"
#include "support/threads.h"

#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// "dir/zelk-mpi" gives "dir/zelk": the name `zelk` installed beside it has.
std::string plainName(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "zelk";
    const std::string suffix = "-mpi";
    const auto slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (name.size() >= base + suffix.size() + 1 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

// The processes other than rank 0 print nothing: their standard output and
// error go to /dev/null. A fault of the distribution is still reported, on
// the standard error they had.
bool silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int keep = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (keep < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0)
        return false;
    ::close(null);
    std::FILE* faults = ::fdopen(keep, "w");
    if (faults == nullptr) return false;
    zelk_mpi::setFaultStream(faults);
    return true;
}

// What the processes need of the arguments before the run: the threads a
// run computes with on this process (0 for a command line that runs no
// task) and whether it shards the learning rows.
struct RunShape {
    long threads = 0;
    bool shard = false;
};

RunShape runShape(int argc, const char* const* argv) {
    RunShape shape;
    try {
        const zelk::cli::Parsed parsed = zelk::cli::parseCommandLine(argc, argv);
        if (parsed.request != zelk::cli::Request::Run) return shape;
        shape.shard = parsed.options.shard;
        shape.threads = parsed.options.threads > 0
                            ? std::min(parsed.options.threads, zelk::support::kMaxThreads)
                            : zelk::support::classifierThreads();
    } catch (const zelk::cli::UsageError&) {
        // The run says so itself.
    }
    return shape;
}

// ZELK_MPI_SHARD_SOURCE=slice: every process loads the whole learning file
// and keeps its range (a check of the exchange on its own).
zelk_mpi::ShardSource shardSource() {
    const char* text = std::getenv("ZELK_MPI_SHARD_SOURCE");
    if (text != nullptr && std::strcmp(text, "slice") == 0) return zelk_mpi::ShardSource::Slice;
    return zelk_mpi::ShardSource::Load;
}

// Rank 0 says on standard error which processes run more threads than the
// CPUs they are bound to: a launcher binds each process to one core or a few
// unless told otherwise, and threads beyond those take turns on them.
// Collective.
void sayWhereThreadsCrowd(MPI_Comm comm, int rank, long threads) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    const long mine[2] = {threads, zelk::support::usableCpus()};
    std::vector<long> all(rank == 0 ? 2 * static_cast<std::size_t>(size) : 0);
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Igather(mine, 2, MPI_LONG, all.data(), 2, MPI_LONG, 0, comm, &request);
    zelk_mpi::waitPolitely([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
    if (rank != 0) return;
    std::string crowded;
    int count = 0;
    for (int r = 0; r < size; ++r) {
        const long t = all[2 * static_cast<std::size_t>(r)];
        const long cpus = all[2 * static_cast<std::size_t>(r) + 1];
        if (t <= cpus) continue;
        if (++count <= 3)
            crowded += std::string(count > 1 ? "; " : "") + "process " + std::to_string(r) +
                       ": " + std::to_string(t) + " threads on " + std::to_string(cpus) +
                       (cpus == 1 ? " core" : " cores");
    }
    if (count == 0) return;
    if (count > 3) crowded += "; and " + std::to_string(count - 3) + " more";
    std::fprintf(stderr,
                 "zelk-mpi: %s more threads than the cores %s bound to (%s): the threads take "
                 "turns; give each process its cores (mpirun --map-by slot:PE=n, srun -c n) or "
                 "lower Threads\n",
                 count == 1 ? "a process runs" : (std::to_string(count) + " processes run").c_str(),
                 count == 1 ? "it is" : "they are", crowded.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int provided = 0;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        std::fputs("zelk-mpi: MPI could not be started\n", stderr);
        return 1;
    }
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank != 0 && !silence()) {
        std::fprintf(stderr, "zelk-mpi: process %d cannot silence its output\n", rank);
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    // Only the calling thread of each process uses MPI; the classifier's own
    // threads never do.
    if (provided < MPI_THREAD_FUNNELED && rank == 0)
        std::fputs("zelk-mpi: this MPI does not promise calls from the main thread of a "
                   "threaded process; use Threads=1 if a run fails\n",
                   stderr);

    const std::string name = plainName(argc > 0 ? argv[0] : nullptr);
    std::vector<const char*> args(argv, argv + argc);
    if (!args.empty()) args[0] = name.c_str();

    const int argCount = static_cast<int>(args.size());
    const RunShape shape = runShape(argCount, args.data());
    sayWhereThreadsCrowd(MPI_COMM_WORLD, rank, shape.threads);

    std::unique_ptr<zelk_mpi::MpiEngine> engine;
    if (shape.shard)
        engine = std::make_unique<zelk_mpi::ShardEngine>(MPI_COMM_WORLD, shardSource());
    else
        engine = std::make_unique<zelk_mpi::MpiEngine>(MPI_COMM_WORLD);
    int status = 0;
    try {
        // The launcher gives rank 0 a terminal of its own: the row numbers
        // stay the default whatever the user's terminal.
        status = zelk::cli::runCommand(argCount, args.data(), *engine, false);
        engine->absent();
    } catch (const zelk_mpi::RunEnded& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "zelk-mpi: %s\n", e.what());
        status = 1;
    }
    // Every process ends with rank 0's status, so mpirun reports it.
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Ibcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
    zelk_mpi::waitPolitely([&] {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
    });
    std::fflush(stdout);
    MPI_Finalize();
    return status;
}
