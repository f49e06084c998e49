// The library's own string helpers: positioned copy, cut-to-length copy and
// equality of two texts.
#include "zelkFu.h"

#include <cstring>

void MYstrcpy(char* a, const char* b, long shiftA, long shiftB, long n) {
    char* to = a + shiftA;
    const char* from = b + shiftB;
    long i = 0;
    for (; i < n && from[i] != '\0'; ++i) to[i] = from[i];
    to[i] = '\0';
}

char* MYstrncpy(char* s1, const char* s2, size_t nn) {
    // The limit is taken as a signed number; a limit that is negative that
    // way leaves an empty text instead of a terminator before the buffer.
    const auto limit = static_cast<long>(nn);
    auto m = static_cast<long>(std::strlen(s2));
    if (limit < m) m = limit < 0 ? 0 : limit;
    std::memmove(s1, s2, static_cast<size_t>(m)); // s1 and s2 may be one buffer
    s1[m] = '\0';
    return s1;
}

long MyStrCmp(const char* a, const char* b) {
    const size_t length = std::strlen(a);
    if (length != std::strlen(b)) return 0;
    return std::memcmp(a, b, length) == 0 ? 1 : 0;
}
