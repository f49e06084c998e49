// Files the C routines open by name and cannot go on without: a file that
// cannot be opened ends the process with its routine's fixed message and
// status 1, the behaviour callers of those routines rely on.
#ifndef ZELK_SUPPORT_OPEN_OR_END_H
#define ZELK_SUPPORT_OPEN_OR_END_H

#include <cstdio>

namespace zelk::support {

// Opens `name` with the fopen `mode`. When that fails, writes `message` to
// standard error, a "%s" in it replaced by `name` (only the first; no other
// sequence is special), and ends the process with status 1.
FILE* openOrEnd(const char* name, const char* mode, const char* message);

} // namespace zelk::support

#endif // ZELK_SUPPORT_OPEN_OR_END_H
