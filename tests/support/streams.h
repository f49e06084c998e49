// Streams for the readers and writers that take a FILE*: a text to read from
// memory, what a writer wrote, and what a call printed.
#ifndef ZELK_TEST_STREAMS_H
#define ZELK_TEST_STREAMS_H

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace zelktest {

// `text` as a stream positioned at its start. The byte after the text in
// memory is '\0', and an empty text is a stream at its end from the start.
class MemoryStream {
public:
    explicit MemoryStream(const std::string& text) : data_(text + '\0') {
        // fmemopen refuses a size of 0 on some C libraries.
        f = text.empty() ? std::tmpfile() : fmemopen(data_.data(), text.size(), "r");
        if (f == nullptr) throw std::runtime_error("cannot open a stream in memory");
    }
    ~MemoryStream() { std::fclose(f); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // What is left to read.
    std::string rest() {
        std::string r;
        for (int c; (c = std::getc(f)) != EOF;) r += static_cast<char>(c);
        return r;
    }

    FILE* f;

private:
    std::string data_;
};

// What write(FILE*) writes to a stream of its own.
template <typename Writer>
std::string writtenBy(Writer write) {
    FILE* f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    write(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
    return text;
}

// What run() prints on standard output. The capture ends before an exception
// leaves, so a failing call does not swallow the output of the tests after it.
template <typename Run>
std::string printedBy(Run run) {
    testing::internal::CaptureStdout();
    try {
        run();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace zelktest

#endif // ZELK_TEST_STREAMS_H
