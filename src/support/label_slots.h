// The layout of a label list: slots of 20 characters, back to back, slot i
// holding the class string of class index i. The class string buffers of the
// readers have the size of a slot.
#ifndef ZELK_SUPPORT_LABEL_SLOTS_H
#define ZELK_SUPPORT_LABEL_SLOTS_H

#include <cstddef>
#include <cstring>

namespace zelk::support {

// A slot, and a class string buffer: 20 characters, so at most 19
// characters of a class string count.
constexpr long kLabLen = 20;
constexpr std::size_t kLabelChars = 19;

// The class string of slot `index`: its length, at most kLabelChars (the
// slot ends at its first terminator).
inline std::size_t slotLength(const char* labList, long index) {
    return strnlen(labList + index * kLabLen, kLabelChars);
}

} // namespace zelk::support

#endif // ZELK_SUPPORT_LABEL_SLOTS_H
