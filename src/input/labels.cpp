// The class label list: slots of 20 characters, slot i holding the class
// string of class index i.
#include "zelkFu.h"

#include "support/label_slots.h"

#include <cstring>

using zelk::support::kLabLen;
using zelk::support::slotLength;

long LabelIndex(const char* labList, const char* label, long labels) {
    const size_t length = std::strlen(label);
    long i = 0;
    for (; i < labels; ++i) {
        if (slotLength(labList, i) == length &&
            std::memcmp(labList + i * kLabLen, label, length) == 0) {
            return i;
        }
    }
    return i;
}

void LabelByIndex(const char* labList, char* label, long /*labels: not used*/, long index) {
    // There is no slot before the first one: a negative index gives an
    // empty text instead of reading in front of the list.
    if (index < 0) {
        label[0] = '\0';
        return;
    }
    const size_t length = slotLength(labList, index);
    std::memcpy(label, labList + index * kLabLen, length);
    label[length] = '\0';
}
