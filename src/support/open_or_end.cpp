#include "support/open_or_end.h"

#include <cstdlib>
#include <cstring>

namespace zelk::support {

FILE* openOrEnd(const char* name, const char* mode, const char* message) {
    FILE* f = std::fopen(name, mode);
    if (f != nullptr) return f;
    // Written piece by piece rather than as a format: the message is text,
    // and a name may hold any character.
    const char* place = std::strstr(message, "%s");
    if (place == nullptr) {
        std::fputs(message, stderr);
    } else {
        std::fwrite(message, 1, static_cast<std::size_t>(place - message), stderr);
        std::fputs(name, stderr);
        std::fputs(place + 2, stderr);
    }
    std::exit(1);
}

} // namespace zelk::support
