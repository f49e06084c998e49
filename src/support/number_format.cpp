// "%lg" by to_chars where it writes what printf writes.
#include "support/number_format.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace zelk::support {

bool lgByToChars() {
    // The decimal point is a string that may hold several bytes, so the whole of it is compared.
    const char* point = std::localeconv()->decimal_point;
    return std::fegetround() == FE_TONEAREST && point != nullptr && std::strcmp(point, ".") == 0;
}

int formatLg(double value, char* text, std::size_t size, bool fast) {
    if (!fast) return std::snprintf(text, size, "%lg", value);
    char full[32]; // "%lg" takes 13 characters at most ("-1.79769e+308")
    const std::to_chars_result r =
        std::to_chars(full, full + sizeof full, value, std::chars_format::general, 6);
    const auto length = static_cast<std::size_t>(r.ptr - full);
    // With size 0 nothing is written, and size - 1 below cannot wrap around.
    if (size > 0) {
        // For 1/3 and size 5, "0.333333" is cut to "0.33" and 8 is still returned.
        const std::size_t kept = length < size - 1 ? length : size - 1;
        std::memcpy(text, full, kept);
        text[kept] = '\0';
    }
    return static_cast<int>(length);
}

} // namespace zelk::support
