#include "support/c_locale.h"

#include <cstdlib>

namespace zelk::support {

locale_t cLocale() {
    // newlocale of "C" cannot fail for want of locale files; should it fail
    // for want of memory, LC_GLOBAL_LOCALE would be no C locale, so the
    // process ends rather than read numbers by another convention.
    static const locale_t c = [] {
        const locale_t l = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) std::abort();
        return l;
    }();
    return c;
}

double strtodC(const char* text, char** end) { return ::strtod_l(text, end, cLocale()); }

CLocaleScope::CLocaleScope() : previous_(::uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope() { ::uselocale(previous_); }

} // namespace zelk::support
