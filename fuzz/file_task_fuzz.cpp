// The whole file task on a small pair of files: the input is the learning
// file and the test file, split at the first byte 0x01; the first bytes
// choose the file type and the metric. Whatever the files hold, the task ends
// with a status and never leaves a temporary results file.
#include "task/file_task.h"

#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelkfuzz::enterScratchDirectory();
    ::setenv("ZELK_THREADS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const double kMetrics[] = {2.0, 1.0, -1.0, -2.0, -5.0, -7.0, -10.0, -12.0, -21.0, -24.0};
    zelk::task::FileTaskSettings s;
    s.fileType = data[0] % 4;
    s.metric = kMetrics[data[1] % (sizeof kMetrics / sizeof kMetrics[0])];
    s.dim = data[2] % 6;
    s.rum = data[1] >= 200 ? 2 : 0;
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    const auto split = text.find('\x01');
    s.learningFile = "l.txt";
    s.testFile = "t.txt";
    zelkfuzz::writeFile("l.txt", text.substr(0, split));
    zelkfuzz::writeFile("t.txt", split == std::string::npos ? text : text.substr(split + 1));
    std::remove("register.txt");
    std::remove("t.RES");
    zelk::task::LocalEngine engine;
    const auto result = zelk::task::runFileTask(s, engine);
    if (result.status < 0 || result.status > 5) std::abort();
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(".zelk-results-", 0) == 0) std::abort();
    return 0;
}
