// The "C" conventions for numbers in files, whatever locale the calling
// program chose with setlocale: a decimal point '.', no grouping. Numbers are
// read with strtodC and written inside a CLocaleScope, which makes the C
// locale the calling thread's own for its lifetime (uselocale) and restores
// the thread's locale after; the process locale is never changed, so other
// threads are not touched.
#ifndef ZELK_SUPPORT_C_LOCALE_H
#define ZELK_SUPPORT_C_LOCALE_H

#include <locale.h>

namespace zelk::support {

// The C locale object, made once.
locale_t cLocale();

// strtod in the C locale.
double strtodC(const char* text, char** end);

class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

} // namespace zelk::support

#endif // ZELK_SUPPORT_C_LOCALE_H
