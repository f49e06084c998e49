// A text split into parts at line ends for the workers of a parallel pass,
// and the workers themselves.
//
// Every part but the first starts after a line end and the white space
// after it, at a character that is no white space: where the line reader
// and the record readers go on after a line, and where the checking pass
// finds its next line. A reader started at the beginning of a part
// therefore reads the part's records as one reader of the whole text reads
// them (each record of a part ends with a character of the part, so no
// scan looks past the part's end while a record is read).
#ifndef ZELK_INPUT_TEXT_PARTS_H
#define ZELK_INPUT_TEXT_PARTS_H

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstddef>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace zelk::input {

// Parts smaller than this are not worth a worker.
constexpr std::size_t kLeastPart = std::size_t{1} << 18;

inline bool isTextSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The starts of at most `parts` parts of `text`, each (but the last) of at
// least `least` characters, followed by text.size(). `skipSpace` false: a
// part starts right after a line end, white space or not.
inline std::vector<std::size_t> textParts(std::string_view text, long parts, std::size_t least,
                                          bool skipSpace = true) {
    std::vector<std::size_t> starts{0};
    const std::size_t n = text.size();
    const std::size_t share = parts > 1 ? n / static_cast<std::size_t>(parts) : n;
    for (long k = 1; k < parts; ++k) {
        std::size_t at = std::max(static_cast<std::size_t>(k) * share, starts.back() + least);
        if (least == 0 && at == starts.back()) ++at;
        if (at >= n) break;
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        at = end + 1;
        while (skipSpace && at < n && isTextSpace(text[at])) ++at;
        if (at >= n) break;
        starts.push_back(at);
    }
    starts.push_back(n);
    return starts;
}

// The number of workers runParts starts for `count` parts.
inline std::size_t partWorkers(std::size_t count, long threads) {
    return std::min(count, threads > 1 ? static_cast<std::size_t>(threads) : std::size_t{1});
}

// Runs work(k, w) for every k in [0, count) on up to `threads` threads (the
// calling thread one of them), each thread taking the next k in turn; w is
// the worker's number, below partWorkers(count, threads). The workers read
// numbers in the caller's rounding mode. An exception of a worker is thrown
// again in the caller once all have ended.
template <class Work>
void runPartsOnWorkers(std::size_t count, long threads, Work&& work) {
    const std::size_t workers = partWorkers(count, threads);
    if (workers <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k, std::size_t{0});
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(workers);
    std::fenv_t environment;
    std::fegetenv(&environment);
    const auto run = [&](std::size_t w) {
        try {
            std::fesetenv(&environment);
            for (std::size_t k; (k = next.fetch_add(1)) < count;) work(k, w);
        } catch (...) {
            failures[w] = std::current_exception();
            next.store(count);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    // A thread that cannot be started leaves its share to the others.
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            pool.emplace_back(run, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// runPartsOnWorkers for a work(k) that needs no worker's number.
template <class Work>
void runParts(std::size_t count, long threads, Work&& work) {
    runPartsOnWorkers(count, threads, [&work](std::size_t k, std::size_t) { work(k); });
}

} // namespace zelk::input

#endif // ZELK_INPUT_TEXT_PARTS_H
