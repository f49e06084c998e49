// "%lg" by to_chars where it writes what printf writes.
#include "support/number_format.h"

#include "support/c_locale.h"

#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace zelk::support {

bool lgByToChars() { return std::fegetround() == FE_TONEAREST; }

int formatLg(double value, char* text, std::size_t size, bool fast) {
    if (!fast) {
        const CLocaleScope c;
        return std::snprintf(text, size, "%lg", value);
    }
    char full[32]; // "%lg" takes 13 characters at most ("-1.79769e+308")
    const std::to_chars_result r =
        std::to_chars(full, full + sizeof full, value, std::chars_format::general, 6);
    const auto length = static_cast<std::size_t>(r.ptr - full);
    if (size > 0) {
        const std::size_t kept = length < size - 1 ? length : size - 1;
        std::memcpy(text, full, kept);
        text[kept] = '\0';
    }
    return static_cast<int>(length);
}

} // namespace zelk::support
