// Signals as a request to stop (see stop_signals.h).
#include "support/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t requested = 0;

// The guarded temporary file: its name, and whether one is set. The name is
// written only while `guarded` is 0, so the handler never reads a name
// being changed.
char temporary[4096];
volatile std::sig_atomic_t guarded = 0;

void say(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
}

extern "C" void onStopSignal(int signal) {
    if (signal == SIGINT && requested != 0) {
        // Asked twice: end now. Only async-signal-safe calls from here on.
        if (guarded != 0) ::unlink(temporary);
        say("zelk: interrupted again: the run ends at once; the checkpoint keeps the rows "
            "written to it\n");
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(SIGINT, &plain, nullptr);
        ::raise(SIGINT);
        return;
    }
    if (requested == 0) requested = signal;
}

struct Named {
    const char* name;
    int signal;
};

constexpr Named kNames[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
    {"SIGUSR1", SIGUSR1}, {"SIGKILL", SIGKILL},
};

struct TestSignal {
    int signal;
    long row;          // -1: at a named point
    std::string point;
};

const std::vector<TestSignal>& testSignals() {
    static const std::vector<TestSignal> list = [] {
        std::vector<TestSignal> out;
        const char* text = std::getenv("ZELK_TEST_SIGNALS");
        if (text == nullptr) return out;
        std::string all = text;
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find(',', start);
            if (end == std::string::npos) end = all.size();
            const std::string item = all.substr(start, end - start);
            start = end + 1;
            const auto at = item.find('@');
            if (at == std::string::npos) continue;
            const std::string name = "SIG" + item.substr(0, at);
            const std::string where = item.substr(at + 1);
            for (const Named& n : kNames) {
                if (name != n.name) continue;
                char* rest = nullptr;
                const long row = std::strtol(where.c_str(), &rest, 10);
                if (!where.empty() && *rest == '\0' && row >= 0) out.push_back({n.signal, row, {}});
                else out.push_back({n.signal, -1, where});
            }
        }
        return out;
    }();
    return list;
}

} // namespace

namespace zelk::support {

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: a read or write of the run is not cut short.
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) ::sigaction(s, &action, nullptr);
}

int stopSignal() { return requested; }

void requestStop(int signal) {
    if (requested == 0) requested = signal;
}

const char* signalName(int signal) {
    for (const Named& n : kNames)
        if (n.signal == signal) return n.name;
    static thread_local char other[32];
    std::string text = "signal " + std::to_string(signal);
    std::strncpy(other, text.c_str(), sizeof other - 1);
    return other;
}

void guardTemporaryFile(const char* path) {
    guarded = 0;
    // The handler, run on this thread or another, sees the name only whole.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (path == nullptr || std::strlen(path) >= sizeof temporary) return;
    std::strcpy(temporary, path);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    guarded = 1;
}

void raiseTestSignalsAtRow(std::size_t row) {
    const auto& list = testSignals();
    if (list.empty()) return;
    for (const TestSignal& t : list)
        if (t.row == static_cast<long>(row)) ::raise(t.signal);
}

void raiseTestSignalsAt(const char* point) {
    const auto& list = testSignals();
    if (list.empty()) return;
    for (const TestSignal& t : list)
        if (t.row < 0 && t.point == point) ::raise(t.signal);
}

} // namespace zelk::support
