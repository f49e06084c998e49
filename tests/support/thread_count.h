// The threads of the test process, for checking that a run leaves none behind.
//
// The kernel's list of a process's threads (/proc/self/task) lags behind
// joins: a join returns once the thread has cleared its id, and the kernel
// takes the thread off the list a moment later. On a loaded machine a thread
// joined a moment ago can still be listed, so a count read right after a join
// may be one too many. threadCountAtMost waits for that lag; a thread that is
// still running, or that nobody ends, stays on the list and fails the check.
#ifndef ZELK_TEST_THREAD_COUNT_H
#define ZELK_TEST_THREAD_COUNT_H

#include <chrono>
#include <filesystem>
#include <thread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELK_TEST_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZELK_TEST_THREAD_SANITIZER 1
#endif

namespace zelktest {

// The threads of this process the kernel lists now. ThreadSanitizer starts a
// thread of its own with the first thread a program creates: one made and
// joined before the first count puts it on the list of every count.
inline int threadCount() {
#ifdef ZELK_TEST_THREAD_SANITIZER
    static const bool sanitizerThreadStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)sanitizerThreadStarted;
#endif
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The thread count once it has come down to `most` or fewer, read again
// until it has (joined threads leaving the list) or half a minute has gone by
// (a thread that was not ended); the count last read.
inline int threadCountAtMost(int most) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = threadCount();
    while (n > most && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        n = threadCount();
    }
    return n;
}

} // namespace zelktest

#endif // ZELK_TEST_THREAD_COUNT_H
