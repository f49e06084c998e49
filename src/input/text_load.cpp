// The rows of a checked data text read part by part on several threads (see
// text_load.h). Each part is read by the record readers of CountFile and
// ReadFile over a copy of its text (the line reader writes into its text);
// a part's rows go straight to their place in the array, found from the
// rows of the parts before it. A learning part gives its rows the indices of
// its own classes in their order of first appearance; the parts' classes,
// taken in the order of the parts, are the file's in its order of first
// appearance, and the indices are then made the file's.
#include "input/text_load.h"

#include "input/part_classes.h"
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

struct Part {
    long first = 0;  // its first row in the file
    long rows = 0;   // its rows by the lines (type 2: as read)
    bool read = false; // read as the lines promise (type 2: ended after a row)
    std::vector<double> values; // type 2: the rows read
    PartClasses classes;
    std::vector<long> counts; // rows per class of the part
};

// The rows of index pairs (type 2) of a part into `out`, each `inputs`
// values and classOf(class string) after them, as ReadFile reads them.
// False when the part ends inside a row (or a row is cut short), so that
// the part did not start where a row starts.
template <class ClassOf>
bool readPairs(MemoryText& in, long inputs, bool nearest, std::vector<double>& row, char* label,
               std::vector<double>& out, ClassOf&& classOf) {
    // No class string of a checked text holds this control character: a
    // row the reader cut short leaves it.
    constexpr char kUntouched[] = "\x01";
    // After the first rows the part's rows are foreseen from the characters
    // they took, and room for them (and a sixteenth more) is made at once:
    // a growing array would copy its rows to fresh memory again and again.
    constexpr std::size_t kForesee = 64;
    const std::size_t width = static_cast<std::size_t>(inputs) + 1;
    std::size_t rows = 0;
    for (;;) {
        std::memcpy(label, kUntouched, sizeof kUntouched);
        if (readSparse(in, row.data(), inputs, label, nearest) == -1) return false;
        if (label[0] == '\0') return true; // no row begun before the end
        if (std::strcmp(label, kUntouched) == 0) return false;
        out.insert(out.end(), row.begin(), row.begin() + inputs);
        out.push_back(classOf(label));
        if (++rows == kForesee) {
            const std::size_t foreseen = in.size() * kForesee / in.offset();
            out.reserve((foreseen + foreseen / 16 + kForesee) * width);
        }
        if (in.ended()) return true;
    }
}

} // namespace

long loadTextRows(const std::string& text, const TextRowsPlan& plan, long& labels, char* labList,
                  long maxClasses, const std::function<double*(std::size_t)>& room, long* classSizes,
                  long threads, std::size_t least) {
    if (plan.fileType < 0 || plan.fileType > 2 || plan.inputs < 0 ||
        (plan.classItems != 0 && plan.classItems != 1) ||
        ((plan.learning || plan.fileType == 2) && plan.classItems != 1))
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
    // The rows of index pairs may go on over line ends: their parts are read
    // first and counted after.
    const bool pairs = plan.fileType == 2;
    const auto place = [&parts]() {
        long total = 0;
        for (Part& p : parts) {
            p.first = total;
            total += p.rows;
        }
        return total;
    };
    long total = 0;
    double* values = nullptr;
    if (!pairs) {
        runParts(count, threads, [&](std::size_t k) { parts[k].rows = rowsOf(partText(k)); });
        total = place();
        values = room(static_cast<std::size_t>(total) * width);
    }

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
        if (pairs) {
            part.read = readPairs(in, inputs, nearest, row, label, part.values, [&](const char* word) {
                if (plan.learning) {
                    const long j = part.classes.of(word);
                    if (static_cast<std::size_t>(j) >= part.counts.size()) part.counts.push_back(0);
                    ++part.counts[static_cast<std::size_t>(j)];
                    return static_cast<double>(j);
                }
                const auto found = known.find(std::string_view(word));
                return static_cast<double>(found == known.end() ? missing : found->second);
            });
            part.rows = static_cast<long>(part.values.size() / width);
            return;
        }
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
    if (pairs) {
        total = place();
        values = room(static_cast<std::size_t>(total) * width);
        runParts(count, threads, [&](std::size_t k) {
            std::vector<double>& v = parts[k].values;
            std::copy(v.begin(), v.end(), values + static_cast<std::size_t>(parts[k].first) * width);
            std::vector<double>().swap(v);
        });
    }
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
