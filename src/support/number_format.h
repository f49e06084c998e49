// "%lg" without printf, for the class marks of type 0 rows and the results
// file.
//
// to_chars with a precision is defined as printf's conversion with that
// precision in the "C" locale ("%.6g" is "%lg"), rounding the exact binary
// value; printf follows the rounding mode (and the locale, which formatLg
// sets to "C" around it: a file's numbers never take the calling program's
// decimal comma). So the two agree byte for byte while the rounding is to
// nearest, which lgByToChars tells; to_chars is several times faster.
#ifndef ZELK_SUPPORT_NUMBER_FORMAT_H
#define ZELK_SUPPORT_NUMBER_FORMAT_H

#include <cstddef>

namespace zelk::support {

// Whether formatLg may take to_chars now: the rounding is to nearest. A
// writer asks once per call and hands the answer on.
bool lgByToChars();

// Writes `value` into text[0 .. size) as snprintf with "%lg" does in the C
// locale (to_chars when `fast`, snprintf otherwise) and returns the length
// snprintf would return.
int formatLg(double value, char* text, std::size_t size, bool fast);

} // namespace zelk::support

#endif // ZELK_SUPPORT_NUMBER_FORMAT_H
