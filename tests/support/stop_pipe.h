// The classifier's stop file "ctrl" as a named pipe that answers from a
// script: a stop at a chosen row whatever the timing.
//
// The classifier opens and reads the stop file before each row. A writer
// thread puts the script's next answer in the pipe only after the previous
// one was read, so every reading gets exactly one answer.
#ifndef ZELK_TEST_STOP_PIPE_H
#define ZELK_TEST_STOP_PIPE_H

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zelktest {

class StopPipe {
public:
    // answer(i): the answer to reading i (from 0). afterReading(n), when
    // given, is called on the writer thread once n answers were read.
    explicit StopPipe(std::function<std::string(int)> answer,
                      std::function<void(int)> afterReading = {})
        : answer_(std::move(answer)), afterReading_(std::move(afterReading)) {
        if (::mkfifo("ctrl", 0600) != 0) throw std::runtime_error("mkfifo ctrl failed");
        // Opened for reading too, so that neither this open nor the
        // classifier's waits for the other side.
        fd_ = ::open("ctrl", O_RDWR);
        if (fd_ < 0) throw std::runtime_error("cannot open ctrl");
        writer_ = std::thread([this] { write(); });
    }
    ~StopPipe() { finish(); }
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;

    // Ends the script; the number of answers that were read.
    int finish() {
        if (writer_.joinable()) {
            done_ = true;
            writer_.join();
            ::close(fd_);
        }
        return readings_;
    }

private:
    void write() {
        for (int i = 0; !done_; ++i) {
            const std::string text = answer_(i);
            if (::write(fd_, text.data(), text.size()) < 0) return;
            int pending = 1;
            while (::ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0 && !done_)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (pending != 0) return;
            ++readings_;
            if (afterReading_) afterReading_(readings_);
        }
    }

    std::function<std::string(int)> answer_;
    std::function<void(int)> afterReading_;
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<int> readings_{0};
    std::thread writer_;
};

} // namespace zelktest

#endif // ZELK_TEST_STOP_PIPE_H
