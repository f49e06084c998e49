// The default thread count follows the CPUs a thread may run on (its
// affinity mask), as taskset, a batch system or an MPI launcher set it.
#include "support/threads.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(UsableCpus, FollowTheAffinityMaskOfTheThread) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mine)) allowed.push_back(c);
    const long all = static_cast<long>(allowed.size());
    const zelktest::ThreadsVariable unset(nullptr);
    for (const long n : {1L, 2L, all}) {
        if (n > all) continue;
        // A thread of its own, so that the test process keeps its mask.
        long cpus = 0, threads = 0, fromVariable = 0;
        std::thread t([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (long i = 0; i < n; ++i) CPU_SET(allowed[static_cast<size_t>(i)], &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
            cpus = zelk::support::usableCpus();
            threads = zelk::support::classifierThreads();
            ::setenv("ZELK_THREADS", "3", 1);
            fromVariable = zelk::support::classifierThreads();
            ::unsetenv("ZELK_THREADS");
        });
        t.join();
        const long expected = std::min(n, zelk::support::kMaxThreads);
        EXPECT_EQ(cpus, expected) << n << " CPUs";
        EXPECT_EQ(threads, expected) << n << " CPUs";
        EXPECT_EQ(fromVariable, 3) << n << " CPUs";
    }
}

// The command under taskset: a run on one CPU starts no worker thread (the
// default was every core of the machine).
TEST(UsableCpus, TheCommandUnderTasksetStartsNoWorkers) {
    if (zelktest::runCommand("taskset -c 0 true 2>/dev/null").exitCode != 0 ||
        zelktest::runCommand("strace -f -o /dev/null true 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "no taskset or strace";
    // An emulator that runs the program starts threads of its own, which the
    // trace counts with the program's.
    if (zelktest::programsRunUnderEmulator())
        GTEST_SKIP() << "the command runs under the emulator " << ZELK_RUN_PREFIX
                     << "which starts threads of its own";
    zelktest::TempDir dir;
    std::string learn, test;
    for (int i = 0; i < 400; ++i) learn += std::to_string(i % 97) + ".5 " + "AB"[i % 2] + "\n";
    for (int i = 0; i < 400; ++i) test += std::to_string(i % 89) + ".25 " + "AB"[i % 3 % 2] + "\n";
    zelktest::writeFile("l.txt", learn);
    zelktest::writeFile("t.txt", test);
    const zelktest::ThreadsVariable unset(nullptr);
    const std::string zelk = ZELK_EXE;
    const auto clones = [&](const std::string& cpus) {
        // (A leak check cannot run under a tracer, and would start a thread.)
        const auto r = zelktest::runCommand("ASAN_OPTIONS=detect_leaks=0 taskset -c " + cpus +
                                            " strace -f -e trace=clone,clone3 -o trace.txt " +
                                            zelk +
                                            // (no checkpoint: its writer is a thread of its own)
                                            " l.txt t.txt FileType=1 Checkpoint=0 >/dev/null 2>&1");
        EXPECT_EQ(r.exitCode, 0) << cpus;
        const std::string trace = zelktest::readFile("trace.txt");
        long n = 0;
        for (auto at = trace.find("clone"); at != std::string::npos;
             at = trace.find("clone", at + 1))
            if (trace.compare(at, 6, "clone(") == 0 || trace.compare(at, 7, "clone3(") == 0) ++n;
        return n;
    };
    EXPECT_EQ(clones("0"), 0);
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_GT(clones("0,1"), 0);
    }
}

} // namespace
