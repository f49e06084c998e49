// The rows of a checked data text read part by part on several threads (see
// text_load.h). Each part is read by the record readers of CountFile and
// ReadFile over a copy of its text (the line reader writes into its text);
// a part's rows go straight to their place in the array, found from the
// rows of the parts before it. A learning part gives its rows the indices of
// its own classes in their order of first appearance; the parts' classes,
// taken in the order of the parts, are the file's in its order of first
// appearance, and the indices are then made the file's.
#include "input/text_load.h"

#include "input/records.h"
#include "input/scanner.h"
#include "support/label_slots.h"
#include "support/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelk::input {
namespace {

using zelk::support::kLabLen;

// The rows of a checked part: its lines that hold more than white space.
long rowsOf(std::string_view part) {
    long rows = 0;
    std::size_t i = 0;
    const std::size_t n = part.size();
    while (i < n) {
        while (i < n && isTextSpace(part[i])) ++i;
        if (i == n) break;
        ++rows;
        const std::size_t end = part.find('\n', i);
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return rows;
}

// The classes of one part in their order of first appearance.
class PartClasses {
public:
    // The index of the class string `label`, a new one at the end.
    long of(const char* label) {
        const std::string_view word(label);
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
            char label[kLabLen];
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

struct Part {
    long first = 0;  // its first row in the file
    long rows = 0;   // its rows by the lines
    bool read = false; // read as the lines promise
    PartClasses classes;
    std::vector<long> counts; // rows per class of the part
};

} // namespace

long loadTextRows(const std::string& text, const TextRowsPlan& plan, long& labels, char* labList,
                  long maxClasses, const std::function<double*(std::size_t)>& room, long* classSizes,
                  long threads, std::size_t least) {
    if ((plan.fileType != 0 && plan.fileType != 1) || plan.inputs < 0 ||
        (plan.classItems != 0 && plan.classItems != 1) || (plan.learning && plan.classItems != 1))
        return -1;
    if (plan.learning && labels != 0) return -1;
    const long inputs = plan.inputs;
    const auto width = static_cast<std::size_t>(inputs) + 1;
    // Parts of a few MB at most, so that the copies stay small.
    const long wanted = std::max<long>(4 * std::max(threads, 1L),
                                       static_cast<long>(text.size() >> 22));
    const std::vector<std::size_t> starts = textParts(text, wanted, least);
    const std::size_t count = starts.size() - 1;
    const auto partText = [&](std::size_t k) {
        return std::string_view(text).substr(starts[k], starts[k + 1] - starts[k]);
    };
    std::vector<Part> parts(count);
    runParts(count, threads, [&](std::size_t k) { parts[k].rows = rowsOf(partText(k)); });
    long total = 0;
    for (Part& p : parts) {
        p.first = total;
        total += p.rows;
    }
    double* const values = room(static_cast<std::size_t>(total) * width);

    // A test file's class indices: a string's first slot, as LabelIndex finds it.
    std::unordered_map<std::string_view, long> known;
    if (!plan.learning && plan.classItems == 1)
        for (long c = 0; c < labels; ++c)
            known.emplace(std::string_view(labList + c * kLabLen, zelk::support::slotLength(labList, c)), c);
    const long missing = labels;

    // The rounding mode is the caller's in every worker (see runParts).
    const bool nearest = roundsToNearest();
    const bool lgByToChars = zelk::support::lgByToChars();
    const auto formatMark = [lgByToChars](double mark, char* label) {
        zelk::support::formatLg(mark, label, kLabLen, lgByToChars);
    };
    // A copy of the part for the readers, with room for the terminator of a
    // last line without its line end; one per worker, used again.
    std::vector<std::vector<char>> copies(partWorkers(count, threads));
    runPartsOnWorkers(count, threads, [&](std::size_t k, std::size_t w) {
        Part& part = parts[k];
        const std::string_view source = partText(k);
        std::vector<char>& copy = copies[w];
        if (copy.size() < source.size() + 1) copy.resize(source.size() + 1);
        std::memcpy(copy.data(), source.data(), source.size());
        MemoryText in(copy.data(), copy.data() + source.size(), false);
        std::vector<double> row(width, 0.0);
        char label[kLabLen] = "";
        double* out = values + static_cast<std::size_t>(part.first) * width;
        long loaded = 0;
        while (loaded < part.rows) {
            if (plan.fileType == 0) {
                if (readNumbers(in, row) < inputs + plan.classItems) break;
            } else if (plan.classItems == 1) {
                if (readCounted(in, row.data(), inputs, label, nearest) == -1 || label[0] == '\0')
                    break;
            } else if (readNumbers(in, row) == -1) {
                break;
            }
            double cls = 0.0;
            if (plan.learning) {
                const long j = plan.fileType == 0
                                   ? part.classes.ofMark(row[width - 1], formatMark)
                                   : part.classes.of(label);
                if (static_cast<std::size_t>(j) >= part.counts.size()) part.counts.push_back(0);
                ++part.counts[static_cast<std::size_t>(j)];
                cls = static_cast<double>(j);
            } else if (plan.classItems == 1) {
                if (plan.fileType == 0) formatMark(row[width - 1], label);
                const auto found = known.find(std::string_view(label));
                cls = static_cast<double>(found == known.end() ? missing : found->second);
            }
            std::copy(row.begin(), row.begin() + static_cast<long>(inputs), out);
            out[inputs] = cls;
            out += width;
            ++loaded;
            if (in.ended()) break;
        }
        part.read = loaded == part.rows;
    });
    for (const Part& p : parts)
        if (!p.read) return -1;
    if (!plan.learning) return total;

    // The parts' classes in the order of the parts: the file's classes in
    // their order of first appearance.
    std::unordered_map<std::string_view, long> global;
    std::vector<std::vector<double>> toFile(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<std::string>& names = parts[k].classes.names();
        for (std::size_t c = 0; c < names.size(); ++c) {
            auto found = global.find(names[c]);
            if (found == global.end()) {
                if (labels >= maxClasses) return -1;
                char* slot = labList + labels * kLabLen;
                std::memcpy(slot, names[c].c_str(), names[c].size() + 1);
                found = global.emplace(std::string_view(slot, names[c].size()), labels).first;
                ++labels;
            }
            toFile[k].push_back(static_cast<double>(found->second));
            classSizes[found->second] += parts[k].counts[c];
        }
    }
    runParts(count, threads, [&](std::size_t k) {
        const std::vector<double>& map = toFile[k];
        double* out = values + static_cast<std::size_t>(parts[k].first) * width;
        for (long r = 0; r < parts[k].rows; ++r, out += width)
            out[inputs] = map[static_cast<std::size_t>(out[inputs])];
    });
    return total;
}

long readWeightLines(const std::string& text, long column,
                     const std::function<void(long, double)>& store) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    MemoryText in(copy.data(), copy.data() + text.size(), false);
    std::vector<double> row;
    long k = 0;
    for (long items; (items = readNumbers(in, row)) >= 0; ++k)
        if (column >= 1 && items >= column)
            store(k, std::fabs(row[static_cast<std::size_t>(column - 1)]));
    return k;
}

} // namespace zelk::input
