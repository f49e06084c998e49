// The classes met in one part of a text read on several threads, in their
// order of first appearance: a part gives its rows the indices of its own
// classes, and the parts' classes taken in the order of the parts are the
// file's in its order of first appearance.
#ifndef ZELK_INPUT_PART_CLASSES_H
#define ZELK_INPUT_PART_CLASSES_H

#include "support/label_slots.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelk::input {

// The classes of one part in their order of first appearance.
class PartClasses {
public:
    // The index of the class string `label`, a new one at the end.
    long of(std::string_view word) {
        if (previous_ >= 0 && names_[static_cast<std::size_t>(previous_)] == word) return previous_;
        // A few classes are looked up one by one, more in the table.
        if (names_.size() <= kFew) {
            for (std::size_t c = 0; c < names_.size(); ++c)
                if (names_[c] == word) return previous_ = static_cast<long>(c);
        }
        const auto [it, added] = index_.emplace(std::string(word), static_cast<long>(names_.size()));
        if (added) names_.push_back(it->first);
        previous_ = it->second;
        return previous_;
    }
    // The index of a class mark, whose class string is `format` of it: a
    // mark of the same bits has the same string.
    template <class Format>
    long ofMark(double mark, Format&& format) {
        std::uint64_t bits;
        std::memcpy(&bits, &mark, sizeof bits);
        if (markKnown_ && bits == previousBits_) return previousMark_;
        const auto found = marks_.find(bits);
        long index;
        if (found != marks_.end()) {
            index = found->second;
        } else {
            char label[zelk::support::kLabLen];
            format(mark, label);
            index = of(label);
            marks_.emplace(bits, index);
        }
        markKnown_ = true;
        previousBits_ = bits;
        previousMark_ = index;
        return index;
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    static constexpr std::size_t kFew = 16;
    std::vector<std::string> names_;
    std::unordered_map<std::string, long> index_;
    long previous_ = -1;
    std::unordered_map<std::uint64_t, long> marks_;
    bool markKnown_ = false;
    std::uint64_t previousBits_ = 0;
    long previousMark_ = 0;
};

} // namespace zelk::input

#endif // ZELK_INPUT_PART_CLASSES_H
