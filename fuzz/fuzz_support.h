// What the fuzz targets share: a private working directory, so that the files
// a target writes (data files, results, register) never land in the tree.
#ifndef ZELK_FUZZ_SUPPORT_H
#define ZELK_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zelkfuzz {

// Moves into a fresh temporary directory for the life of the process.
inline void enterScratchDirectory() {
    char path[] = "/tmp/zelk-fuzz-XXXXXX";
    if (::mkdtemp(path) == nullptr || ::chdir(path) != 0) std::abort();
}

inline void writeFile(const char* name, const std::string& text) {
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

} // namespace zelkfuzz

#endif // ZELK_FUZZ_SUPPORT_H
