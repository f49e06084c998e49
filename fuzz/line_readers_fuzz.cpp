// The line and record readers on any text: every reader, from the start of
// the input to its end.
#include "zelkFu.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line of n characters holds at most n / 2 + 1 items.
    std::vector<double> a(size / 2 + 16, 0.0);
    char label[20];
    for (int reader = 0; reader < 3; ++reader) {
        FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
        if (f == nullptr) return 0;
        // Every call consumes input or returns -1; the bound only guards
        // against a reader that stops consuming.
        for (size_t calls = 0; calls <= size + 1; ++calls) {
            long got = 0;
            if (reader == 0) got = CtiRadek(f, a.data());
            if (reader == 1) got = CtiRadekAlabel(f, a.data(), 3, label);
            if (reader == 2) got = CtiRadekAlabel2(f, a.data(), 8, label);
            if (got < 0 || std::feof(f)) break;
        }
        std::fclose(f);
    }
    return 0;
}
