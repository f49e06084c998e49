// A process's part of a sharded learning set (see shard_loading.h).
//
// The learning file is cut into equal byte ranges moved to row boundaries;
// each process reads its range only, and the line numbers of its messages
// follow from an exclusive scan of the ranges' line ends. A fault is agreed
// on by every process: the first in file order (the lowest rank) is thrown
// everywhere. The weights file is read by the same ranges; the test file is
// read whole by every process, as every process needs the test rows.
//
// A comma-separated file's ranges begin after a line end outside quotes,
// each process told by an exclusive scan of the quotes before its nominal
// start whether it is inside a quoted field; rank 0 finds the layout on the
// first record and sends that record to every process. A range that the
// reading in place does not take, or a whole column that its checks refuse,
// has the file read whole by rank 0, record by record, which names the
// first fault as the task does.
//
// What needs every row goes over the processes without their rows: the
// class lists in rank order (the file's order of first appearance), the
// class sizes by a sum, the reduction's draws on rank 0 over one class code
// a row, and the normalization's and the Mahalanobis sums as a chain in row
// order, each process continuing the sums of the one before with the steps
// that a whole fit takes (classifier/learning_sums.h).
#include "mpi/shard_loading.h"

#include "task/learning_set.h"
#include "task/shard_rows.h"
#include "task/task_failure.h"
#include "task/text_loading.h"
#include "task/input_checks.h"

#include "classifier/learning_sums.h"
#include "classifier/weight_sums.h"
#include "input/csv_table.h"
#include "input/file_check.h"
#include "input/text_load.h"
#include "metrics/catalogue.h"
#include "metrics/metric_codes.h"
#include "support/codes.h"
#include "support/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace zelk_mpi {

namespace {

using zelk::task::TaskFailure;
using zelk::task::TaskData;
using zelk::task::kLabLen;

struct Comm {
    MPI_Comm comm;
    int rank = 0;
    int size = 1;
    explicit Comm(MPI_Comm c) : comm(c) {
        MPI_Comm_rank(c, &rank);
        MPI_Comm_size(c, &size);
    }
    bool last() const { return rank == size - 1; }
};

void sendText(const Comm& c, std::string& text, int root) {
    unsigned long n = text.size();
    MPI_Bcast(&n, 1, MPI_UNSIGNED_LONG, root, c.comm);
    text.resize(n);
    if (n > 0) MPI_Bcast(text.data(), static_cast<int>(n), MPI_CHAR, root, c.comm);
}

// Every process's failure or none: the failure of the lowest rank that has
// one (the first in file order) is thrown on every process.
void agree(const Comm& c, const std::optional<TaskFailure>& mine) {
    const int own = mine ? c.rank : c.size;
    int first = c.size;
    MPI_Allreduce(&own, &first, 1, MPI_INT, MPI_MIN, c.comm);
    if (first == c.size) return;
    int status = mine && c.rank == first ? mine->status : 0;
    std::string message = mine && c.rank == first ? mine->message : std::string();
    std::string hint = mine && c.rank == first ? mine->hint : std::string();
    MPI_Bcast(&status, 1, MPI_INT, first, c.comm);
    sendText(c, message, first);
    sendText(c, hint, first);
    throw TaskFailure(status, message, hint);
}

void agree(const Comm& c, const zelk::input::FileProblem& p) {
    if (p) agree(c, TaskFailure(p.status, p.message, p.hint));
    else agree(c, std::nullopt);
}

// Runs `step` on every process; a failure of any ends the step on all (see
// agree), a lack of memory as the task reports it.
template <class Step>
void together(const Comm& c, Step&& step) {
    std::optional<TaskFailure> failure;
    try {
        step();
    } catch (const TaskFailure& f) {
        failure = f;
    } catch (const std::bad_alloc&) {
        failure = TaskFailure(zelk::task::kExitBadInput,
                              "the learning and test sets do not fit into memory");
    }
    agree(c, failure);
}

long sum(const Comm& c, long v) {
    long total = 0;
    MPI_Allreduce(&v, &total, 1, MPI_LONG, MPI_SUM, c.comm);
    return total;
}

// The sum of v over the ranks before this one.
long before(const Comm& c, long v) {
    long b = 0;
    MPI_Exscan(&v, &b, 1, MPI_LONG, MPI_SUM, c.comm);
    return c.rank == 0 ? 0 : b;
}

// The running sums handed from each process to the next in rank order, each
// adding its rows by `add`; the last process's sums on every process.
template <class Add>
void chain(const Comm& c, std::vector<double>& sums, Add&& add) {
    const int n = static_cast<int>(sums.size());
    if (c.rank > 0) MPI_Recv(sums.data(), n, MPI_DOUBLE, c.rank - 1, 0, c.comm, MPI_STATUS_IGNORE);
    add(sums);
    if (!c.last()) MPI_Send(sums.data(), n, MPI_DOUBLE, c.rank + 1, 0, c.comm);
    MPI_Bcast(sums.data(), n, MPI_DOUBLE, c.size - 1, c.comm);
}

// The first row (from 0) of every rank's part, and the rows in all last.
std::vector<long> partStarts(const Comm& c, long rows) {
    std::vector<long> counts(static_cast<size_t>(c.size));
    MPI_Allgather(&rows, 1, MPI_LONG, counts.data(), 1, MPI_LONG, c.comm);
    std::vector<long> starts{0};
    for (const long k : counts) starts.push_back(starts.back() + k);
    return starts;
}

// The rows `wanted` (numbers from 0 over every part, in any order and
// repeated at will) from the processes that hold them (`starts`, see
// partStarts), in the order asked; rows of rowLen values, this process's
// own at `local`. `served()` is called once this process's rows are no
// longer read (they may be let go there).
template <class Served>
zelk::support::LargeVector<double> fetchRows(const Comm& c, const std::vector<long>& wanted,
                                             const std::vector<long>& starts, const double* local,
                                             long rowLen, Served&& served) {
    const auto P = static_cast<size_t>(c.size);
    std::vector<int> askCount(P, 0), askAt(P, 0), serveCount(P, 0), serveAt(P, 0);
    std::vector<int> ownerOf(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const auto q = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), wanted[i]) -
                                        starts.begin() - 1);
        ownerOf[i] = q;
        ++askCount[static_cast<size_t>(q)];
    }
    MPI_Alltoall(askCount.data(), 1, MPI_INT, serveCount.data(), 1, MPI_INT, c.comm);
    for (size_t q = 1; q < P; ++q) {
        askAt[q] = askAt[q - 1] + askCount[q - 1];
        serveAt[q] = serveAt[q - 1] + serveCount[q - 1];
    }
    std::vector<long> asks(wanted.size());
    std::vector<int> fill(askAt);
    for (size_t i = 0; i < wanted.size(); ++i)
        asks[static_cast<size_t>(fill[static_cast<size_t>(ownerOf[i])]++)] = wanted[i];
    std::vector<long> serves(static_cast<size_t>(serveAt[P - 1] + serveCount[P - 1]));
    MPI_Alltoallv(asks.data(), askCount.data(), askAt.data(), MPI_LONG, serves.data(),
                  serveCount.data(), serveAt.data(), MPI_LONG, c.comm);
    const auto width = static_cast<size_t>(rowLen);
    std::vector<double> sent(serves.size() * width);
    const long mine = starts[static_cast<size_t>(c.rank)];
    for (size_t i = 0; i < serves.size(); ++i)
        std::copy_n(local + static_cast<size_t>(serves[i] - mine) * width, width,
                    sent.data() + i * width);
    std::vector<long>().swap(serves);
    served();
    std::vector<int> sendCount(P), sendAt(P), gotCount(P), gotAt(P);
    for (size_t q = 0; q < P; ++q) {
        sendCount[q] = serveCount[q] * static_cast<int>(rowLen);
        sendAt[q] = serveAt[q] * static_cast<int>(rowLen);
        gotCount[q] = askCount[q] * static_cast<int>(rowLen);
        gotAt[q] = askAt[q] * static_cast<int>(rowLen);
    }
    std::vector<double> got(wanted.size() * width);
    MPI_Alltoallv(sent.data(), sendCount.data(), sendAt.data(), MPI_DOUBLE, got.data(),
                  gotCount.data(), gotAt.data(), MPI_DOUBLE, c.comm);
    std::vector<double>().swap(sent);
    zelk::support::LargeVector<double> rows(wanted.size() * width);
    fill = askAt;
    for (size_t i = 0; i < wanted.size(); ++i)
        std::copy_n(got.data() + static_cast<size_t>(fill[static_cast<size_t>(ownerOf[i])]++) * width,
                    width, rows.data() + i * width);
    return rows;
}

std::string weightsOpenMessage(const zelk::task::FileTaskSettings& s, const std::string& weights) {
    return zelk::task::cannotOpen(s, "Cannot open file to read " + weights + ".", "weights file",
                                  weights);
}

// A file's range of this process: its text and its first line.
struct Range {
    std::string text;
    long firstLine = 1;
};

// The ranges begin at row boundaries; `quoted`: of a comma-separated file,
// where a line end inside quotes is no boundary (the quotes before each
// nominal start counted by an exclusive scan).
template <class... Args>
Range readRange(const Comm& c, bool quoted, const Args&... args) {
    Range r;
    std::optional<zelk::task::RangeFile> file;
    unsigned long size = 0;
    together(c, [&] {
        file.emplace(args...);
        size = file->size();
    });
    // The ranges of one file: every process sees it as long as rank 0 does.
    const unsigned long own = size;
    MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG, 0, c.comm);
    together(c, [&] {
        if (own != size)
            throw TaskFailure(zelk::task::kExitFileFailure,
                              "the file " + file->name() + " holds " +
                                  std::to_string(own) + " bytes on process " +
                                  std::to_string(c.rank) + " but " + std::to_string(size) +
                                  " on process 0: the processes must read one file");
    });
    unsigned long start = 0;
    // A comma-separated file's ranges begin after its first record, which
    // rank 0 reads (the layout is found there).
    unsigned long firstRecord = 0;
    if (quoted) {
        together(c, [&] {
            if (c.rank == 0) firstRecord = file->csvFirstRecord();
        });
        MPI_Bcast(&firstRecord, 1, MPI_UNSIGNED_LONG, 0, c.comm);
    }
    const auto nominalOf = [&](int p) -> std::size_t {
        if (p == 0) return 0;
        return std::max<std::size_t>(zelk::task::nominalStart(size, p, c.size),
                                     std::min<std::size_t>(firstRecord, size));
    };
    const std::size_t nominal = nominalOf(c.rank);
    long quotes = 0;
    if (quoted)
        together(c, [&] { quotes = file->quotes(nominal, nominalOf(c.rank + 1)); });
    const bool inside = quoted && before(c, quotes) % 2 != 0;
    together(c, [&] {
        start = c.rank == 0 ? 0
                : std::min<unsigned long>(size, quoted ? file->csvRowBoundary(nominal, inside)
                                                       : file->rowBoundary(nominal));
    });
    std::vector<unsigned long> starts(static_cast<size_t>(c.size) + 1, size);
    MPI_Allgather(&start, 1, MPI_UNSIGNED_LONG, starts.data(), 1, MPI_UNSIGNED_LONG, c.comm);
    // A range never ends before it begins (a file that changed between the reads).
    const unsigned long end = std::max(start, starts[static_cast<size_t>(c.rank) + 1]);
    together(c, [&] { r.text = file->read(start, end); });
    r.firstLine = 1 + before(c, zelk::task::lineEnds(r.text));
    return r;
}

// The check of every range as the task checks the whole learning file: the
// first problem in file order, or the rows in all and whether every class
// word is a number.
zelk::input::FileShape checkRanges(const Comm& c, const zelk::task::FileTaskSettings& s,
                                   const Range& r, long fileType, long inputs,
                                   zelk::input::FileShape& range) {
    const zelk::input::RangeCheck check = zelk::input::checkDataRange(
        s.learningFile, "learning file", r.text, c.rank == 0, r.firstLine, fileType, inputs, 1);
    agree(c, check.binary);
    int blank = check.blank ? 1 : 0, allBlank = 1;
    MPI_Allreduce(&blank, &allBlank, 1, MPI_INT, MPI_LAND, c.comm);
    if (allBlank) return {};
    agree(c, check.start);
    agree(c, check.lines);
    zelk::input::FileShape shape;
    range = check.shape;
    shape.rows = sum(c, check.shape.rows);
    int numeric = check.shape.numericWords ? 1 : 0, allNumeric = 1;
    MPI_Allreduce(&numeric, &allNumeric, 1, MPI_INT, MPI_LAND, c.comm);
    shape.numericWords = allNumeric != 0;
    return shape;
}

// The inputs of a learning row, as the task finds them on the file's first
// line (rank 0's range holds it whole).
long learningInputs(const Comm& c, const zelk::task::FileTaskSettings& s, long fileType,
                    const Range& r, bool talk) {
    long items = 0;
    if (c.rank == 0) items = zelk::input::firstLineItemCount(r.text);
    MPI_Bcast(&items, 1, MPI_LONG, 0, c.comm);
    if (items < 1) {
        zelk::input::FileShape range;
        checkRanges(c, s, r, fileType, 0, range);
        throw TaskFailure(zelk::task::kExitBadInput,
                          "the learning file " + s.learningFile + " holds no row");
    }
    long inputs = items - 1;
    together(c, [&] {
        if (c.rank == 0) inputs = zelk::task::textInputs(s, fileType, r.text, talk);
    });
    return inputs;
}

// The class strings of `labels` slots.
std::vector<std::string> slotStrings(const std::vector<char>& slots, long labels) {
    std::vector<std::string> out;
    for (long k = 0; k < labels; ++k)
        out.emplace_back(slots.data() + k * kLabLen,
                         strnlen(slots.data() + k * kLabLen, kLabLen - 1));
    return out;
}

// Every range's class strings, in rank order.
std::vector<std::vector<std::string>> gatherClasses(const Comm& c,
                                                    const std::vector<std::string>& own) {
    std::string packed;
    for (const std::string& k : own) packed.append(k).push_back('\0');
    int length = static_cast<int>(packed.size());
    std::vector<int> lengths(static_cast<size_t>(c.size)), at(static_cast<size_t>(c.size), 0);
    MPI_Allgather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, c.comm);
    for (size_t q = 1; q < lengths.size(); ++q) at[q] = at[q - 1] + lengths[q - 1];
    std::string all(static_cast<size_t>(at.back() + lengths.back()), '\0');
    MPI_Allgatherv(packed.data(), length, MPI_CHAR, all.data(), lengths.data(), at.data(),
                   MPI_CHAR, c.comm);
    std::vector<std::vector<std::string>> ranges(static_cast<size_t>(c.size));
    for (size_t q = 0; q < ranges.size(); ++q) {
        size_t i = static_cast<size_t>(at[q]);
        const size_t end = i + static_cast<size_t>(lengths[q]);
        while (i < end) {
            const size_t stop = all.find('\0', i);
            ranges[q].push_back(all.substr(i, stop - i));
            i = stop + 1;
        }
    }
    return ranges;
}

// A comma-separated file's fault as the task reports it.
TaskFailure csvFailure(const zelk::input::CsvFault& f) {
    return TaskFailure(f.status == 2 ? zelk::task::kExitUsage : zelk::task::kExitBadInput,
                       f.message, f.hint);
}

zelk::input::CsvChoice csvChoice(const zelk::task::FileTaskSettings& s) {
    zelk::input::CsvChoice choice;
    choice.classColumn = s.classColumn;
    choice.ignoreColumns = s.ignoreColumns;
    return choice;
}

// A comma-separated learning file that its ranges' reading leaves to the
// whole reading has a fault: rank 0 reads the file whole, record by record,
// and the first fault of the file ends the load on every process.
[[noreturn]] void csvWholeFault(const Comm& c, const zelk::task::FileTaskSettings& s) {
    together(c, [&] {
        if (c.rank != 0) return;
        std::string text;
        zelk::task::readInput(s, "learning file", s.learningFile, text);
        zelk::input::CsvLayout layout;
        zelk::input::CsvRows rows;
        std::vector<std::string> classes;
        if (const zelk::input::CsvFault f = zelk::input::readCsvLearningByRecords(
                s.learningFile, text, csvChoice(s), layout, rows, classes,
                zelk::support::classifierThreads()))
            throw csvFailure(f);
    });
    throw TaskFailure(zelk::task::kExitBadInput,
                      "the learning file " + s.learningFile +
                          " was read differently by its ranges and as a whole");
}

// The learning rows of a comma-separated file in ranges: the layout from the
// file's first record (rank 0's range holds it whole: a range begins after a
// line end outside quotes), this range's rows into d (learnValues,
// learnSize; inputs, labels, labelList and classSizes: the whole file's, as
// loadCsvFiles sets them). Returns the file's classes.
std::vector<std::string> loadCsvRows(const Comm& c, const zelk::task::FileTaskSettings& s,
                                     const Range& r, zelk::input::CsvLayout& layout, TaskData& d) {
    const zelk::input::CsvChoice choice = csvChoice(s);
    zelk::input::CsvStart start;
    std::string front;
    int ok = 1;
    if (c.rank == 0) {
        ok = zelk::input::csvLearningStart(s.learningFile, r.text, choice, layout, start) ? 1 : 0;
        if (ok) front = r.text.substr(0, start.recordEnd);
    }
    MPI_Bcast(&ok, 1, MPI_INT, 0, c.comm);
    if (!ok) csvWholeFault(c, s);
    sendText(c, front, 0);
    zelk::input::CsvRows rows;
    std::vector<std::string> classes;
    zelk::input::CsvFirstColumn first;
    together(c, [&] {
        if (c.rank != 0) ok = zelk::input::csvLearningStart(s.learningFile, front, choice, layout, start);
        const bool atStart = c.rank == 0;
        ok = ok && zelk::input::readCsvLearningRange(
                       r.text, atStart ? start.rowsFrom : 0, atStart && start.rowsFrom == 0,
                       atStart ? start.rowsLine : r.firstLine, layout, rows, classes, first,
                       [&d](std::size_t n) {
                           d.learnValues.assign(n, 0.0);
                           return d.learnValues.data();
                       },
                       zelk::support::classifierThreads());
    });
    int allRead = 0;
    MPI_Allreduce(&ok, &allRead, 1, MPI_INT, MPI_LAND, c.comm);
    if (!allRead) csvWholeFault(c, s);

    const zelk::task::ClassMerge merge = zelk::task::mergeClasses(gatherClasses(c, classes));
    d.inputs = static_cast<long>(layout.inputColumns.size());
    d.learnSize = rows.rows;
    const long rowLen = d.inputs + 1;
    const std::vector<long>& toFile = merge.toFile[static_cast<size_t>(c.rank)];
    if (rows.withClass)
        for (long i = 0; i < d.learnSize; ++i) {
            double& cls = d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)];
            cls = static_cast<double>(toFile[static_cast<size_t>(cls)]);
        }
    // The first input rising over every row: in each range, and from each
    // range with rows to the next.
    const double mine[4] = {rows.rows > 0 ? 1.0 : 0.0, first.rising ? 1.0 : 0.0, first.first,
                            first.last};
    std::vector<double> ends(4 * static_cast<size_t>(c.size));
    MPI_Allgather(mine, 4, MPI_DOUBLE, ends.data(), 4, MPI_DOUBLE, c.comm);
    bool rises = true;
    double previous = -HUGE_VAL;
    for (size_t q = 0; q < ends.size(); q += 4) {
        if (ends[q] == 0.0) continue;
        rises = rises && ends[q + 1] != 0.0 && ends[q + 2] > previous;
        previous = ends[q + 3];
    }
    const long wholeRows = sum(c, d.learnSize);
    if (wholeRows == 0 || !zelk::input::csvColumnsTaken(layout, choice, merge.classes, wholeRows, rises))
        csvWholeFault(c, s);

    d.labels = static_cast<long>(merge.classes.size());
    const auto slots = static_cast<size_t>(std::max(d.labels, 1L));
    d.labelList.assign(slots * kLabLen, '\0');
    for (size_t k = 0; k < merge.classes.size(); ++k)
        std::memcpy(d.labelList.data() + k * kLabLen, merge.classes[k].data(),
                    merge.classes[k].size());
    std::vector<long> own(slots, 0);
    for (long i = 0; i < d.learnSize; ++i)
        ++own[static_cast<size_t>(d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)])];
    d.classSizes.assign(slots, 0);
    MPI_Allreduce(own.data(), d.classSizes.data(), static_cast<int>(slots), MPI_LONG, MPI_SUM,
                  c.comm);
    return merge.classes;
}

// Loads the checked range's rows into d (learnValues, learnSize: this
// range's; labels, labelList, classSizes: the whole file's).
void loadRangeRows(const Comm& c, const zelk::task::FileTaskSettings& s, long fileType,
                   const Range& r, const zelk::input::FileShape& range, TaskData& d) {
    const long threads = zelk::support::classifierThreads();
    std::vector<char> slots;
    std::vector<long> sizes;
    long labels = 0;
    long loaded = 0;
    together(c, [&] {
        // Room for every class of the range.
        const long room = std::max(zelk::task::kMaxClasses, range.classes);
        slots.assign(static_cast<size_t>(room * kLabLen), '\0');
        sizes.assign(static_cast<size_t>(room), 0);
        loaded = zelk::input::loadTextRows(r.text, {fileType, d.inputs, 1, true}, labels,
                                           slots.data(), room,
                                           [&d](size_t n) {
                                               d.learnValues.assign(n, 0.0);
                                               return d.learnValues.data();
                                           },
                                           sizes.data(), threads);
        if (loaded != range.rows)
            throw TaskFailure(zelk::task::kExitBadInput,
                              "the learning file " + s.learningFile +
                                  " was read differently by the check and the loader");
    });
    d.learnSize = loaded;
    const zelk::task::ClassMerge merge =
        zelk::task::mergeClasses(gatherClasses(c, slotStrings(slots, labels)));
    d.labels = static_cast<long>(merge.classes.size());
    const long slotsInAll = std::max(zelk::task::kMaxClasses, d.labels);
    d.labelList.assign(static_cast<size_t>(slotsInAll * kLabLen), '\0');
    for (size_t k = 0; k < merge.classes.size(); ++k)
        std::memcpy(d.labelList.data() + k * kLabLen, merge.classes[k].c_str(),
                    merge.classes[k].size() + 1);
    const std::vector<long>& toFile = merge.toFile[static_cast<size_t>(c.rank)];
    const long rowLen = d.inputs + 1;
    for (long i = 0; i < d.learnSize; ++i) {
        double& cls = d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)];
        cls = static_cast<double>(toFile[static_cast<size_t>(cls)]);
    }
    std::vector<long> own(static_cast<size_t>(slotsInAll), 0);
    for (size_t k = 0; k < toFile.size(); ++k) own[static_cast<size_t>(toFile[k])] += sizes[k];
    d.classSizes.assign(own.size(), 0);
    MPI_Allreduce(own.data(), d.classSizes.data(), static_cast<int>(own.size()), MPI_LONG,
                  MPI_SUM, c.comm);
}

// The reduction to `rum` rows per class: rank 0 draws over one class code a
// row (a byte while the classes fit one), and every process then holds an
// equal range of the reduced rows, fetched from the processes that had them.
void reduceRows(const Comm& c, long rum, long wholeRows, bool talk, TaskData& d) {
    const long rowLen = d.inputs + 1;
    const int width = d.labels <= 256 ? 1 : 4;
    std::vector<unsigned char> codes(static_cast<size_t>(d.learnSize * width));
    for (long i = 0; i < d.learnSize; ++i) {
        const auto k = static_cast<std::uint32_t>(d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)]);
        if (width == 1) codes[static_cast<size_t>(i)] = static_cast<unsigned char>(k);
        else std::memcpy(codes.data() + i * 4, &k, 4);
    }
    const std::vector<long> starts = partStarts(c, d.learnSize);
    std::vector<int> counts, at;
    std::vector<unsigned char> all;
    if (c.rank == 0) {
        for (int q = 0; q < c.size; ++q) {
            counts.push_back(static_cast<int>((starts[static_cast<size_t>(q) + 1] - starts[static_cast<size_t>(q)]) * width));
            at.push_back(static_cast<int>(starts[static_cast<size_t>(q)] * width));
        }
        all.resize(static_cast<size_t>(wholeRows * width));
    }
    MPI_Gatherv(codes.data(), static_cast<int>(codes.size()), MPI_UNSIGNED_CHAR, all.data(),
                counts.data(), at.data(), MPI_UNSIGNED_CHAR, 0, c.comm);
    std::vector<unsigned char>().swap(codes);
    const long reduced = rum * d.labels;
    // Equal ranges of the reduced rows; rank 0 sends each process the rows
    // drawn for its range as soon as they are drawn.
    const auto shareOf = [&](int q) {
        return static_cast<long>(zelk::task::nominalStart(static_cast<size_t>(reduced), q + 1, c.size) -
                                 zelk::task::nominalStart(static_cast<size_t>(reduced), q, c.size));
    };
    std::vector<long> mine(static_cast<size_t>(shareOf(c.rank)));
    if (c.rank == 0) {
        std::vector<long> drawn;
        int to = 0;
        const auto handOn = [&] {
            for (; to < c.size && static_cast<long>(drawn.size()) == shareOf(to); ++to) {
                if (to == 0) mine = drawn;
                else MPI_Send(drawn.data(), static_cast<int>(drawn.size()), MPI_LONG, to, 1, c.comm);
                drawn.clear();
            }
        };
        handOn(); // processes without reduced rows
        zelk::task::drawReducedRows(
            wholeRows, d.labels, rum,
            [&](long i) {
                if (width == 1) return static_cast<double>(all[static_cast<size_t>(i)]);
                std::uint32_t k;
                std::memcpy(&k, all.data() + i * 4, 4);
                return static_cast<double>(k);
            },
            [&](long i) {
                drawn.push_back(i);
                handOn();
            });
        std::vector<unsigned char>().swap(all);
        if (talk) zelk::task::reportReduction(rum, d.labels, d.inputs);
    } else {
        MPI_Recv(mine.data(), static_cast<int>(mine.size()), MPI_LONG, 0, 1, c.comm,
                 MPI_STATUS_IGNORE);
    }
    // The loaded rows are let go as soon as they are sent.
    d.learnValues = fetchRows(c, mine, starts, d.learnValues.data(), rowLen,
                              [&] { zelk::support::LargeVector<double>().swap(d.learnValues); });
    d.learnSize = static_cast<long>(mine.size());
}

// The weights of this process's rows (from `firstRow` on) of the `wholeRows`
// learning rows, each process reading a range of the weights file as it
// reads the learning file, checked as the task checks the whole file.
std::vector<double> rangeWeights(const Comm& c, const zelk::task::FileTaskSettings& s,
                                 const std::string& weights, long wholeRows, long firstRow,
                                 bool talk, const TaskData& d) {
    Range r = readRange(c, false, weights, weightsOpenMessage(s, weights));
    // The reader's lines of each range, then the check with the first line's
    // number among them.
    const bool start = c.rank == 0;
    const long lines =
        zelk::input::checkWeightsRange(weights, r.text, start, r.firstLine, 0, 0, s.sweic).shape.rows;
    const long firstIndex = before(c, lines);
    const zelk::input::RangeCheck check = zelk::input::checkWeightsRange(
        weights, r.text, start, r.firstLine, firstIndex, wholeRows, s.sweic);
    agree(c, check.binary);
    int blank = check.blank ? 1 : 0, allBlank = 1;
    MPI_Allreduce(&blank, &allBlank, 1, MPI_INT, MPI_LAND, c.comm);
    const long allLines = sum(c, lines);
    if (!allBlank) {
        agree(c, check.start);
        agree(c, check.lines);
        const zelk::input::FileProblem p = zelk::input::weightsCountHint(weights, allLines, wholeRows);
        if (talk && !p.hint.empty()) zelk::task::hint(p.hint);
    }
    // The weight of each line of the range (1 without its item), fetched by
    // the processes whose rows they are.
    std::vector<double> lineWeights(static_cast<size_t>(lines), 1.0);
    zelk::input::readWeightLines(r.text, s.sweic, [&](long k, double w) {
        if (k < lines) lineWeights[static_cast<size_t>(k)] = w;
    });
    std::string().swap(r.text);
    std::vector<long> wanted;
    for (long i = firstRow; i < firstRow + d.learnSize && i < allLines; ++i) wanted.push_back(i);
    const zelk::support::LargeVector<double> got =
        fetchRows(c, wanted, partStarts(c, lines), lineWeights.data(), 1, [] {});
    std::vector<double> rowWeights(static_cast<size_t>(d.learnSize), 1.0);
    std::copy(got.begin(), got.end(), rowWeights.begin());
    return rowWeights;
}

// The reduction and the weights of this process's rows, as
// prepareLearningSet makes them for the whole set; `firstRow` is set to
// this part's first row and `wholeRows` to the rows in all.
std::vector<double> prepareRows(const Comm& c, const zelk::task::FileTaskSettings& s,
                                const std::string& weights, bool talk, long& wholeRows,
                                long& firstRow, TaskData& d) {
    const long learnRows = wholeRows; // before a reduction
    long rum = s.rum;
    for (long m = 0; m < d.labels; ++m) rum = std::min(rum, d.classSizes[static_cast<size_t>(m)]);
    if (rum > 0 && d.labels * rum < wholeRows) {
        reduceRows(c, rum, wholeRows, talk, d);
        wholeRows = rum * d.labels;
    }
    firstRow = before(c, d.learnSize);
    if (weights == "0") return {};
    std::vector<double> rowWeights = rangeWeights(c, s, weights, wholeRows, firstRow, talk, d);
    // weightsProblem as a chain in row order: the sum so far, or NaN once
    // a row was refused.
    std::vector<double> running{0.0};
    std::optional<TaskFailure> failure;
    const auto refuse = [&](std::size_t row, double value, const char* problem) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return TaskFailure(zelk::task::kExitBadInput,
                           "the weights file " + weights + ": the weight of learning row " +
                               std::to_string(row + 1) + " (" + text + "): " + problem);
    };
    chain(c, running, [&](std::vector<double>& sums) {
        if (std::isnan(sums[0])) return;
        std::size_t row = 0;
        if (const char* problem = zelk::classifier::weightsProblemAfter(
                rowWeights.data(), rowWeights.size(), row, sums[0])) {
            failure = refuse(static_cast<std::size_t>(firstRow) + row, rowWeights[row], problem);
            sums[0] = std::numeric_limits<double>::quiet_NaN();
        }
    });
    agree(c, failure);
    if (wholeRows > 0 && running[0] == 0.0)
        throw refuse(static_cast<std::size_t>(wholeRows - 1), 0.0,
                     zelk::classifier::kAllWeightsZero);
    if (talk && wholeRows < learnRows)
        zelk::task::hint("RUM reduced the learning set and the weights file gives its lines to "
                         "the drawn rows in their order, not to the rows drawn (the library's "
                         "help: no weights is supposed with RUM)");
    return rowWeights;
}

// The statistics of every row, from the chains over the processes; the
// deviation hints on rank 0 when `talk`, naming input j by inputName(j).
template <class InputName>
void wholeStatistics(const Comm& c, const zelk::task::FileTaskSettings& s, const TaskData& d,
                     long wholeRows, bool talk, InputName&& inputName,
                     zelk::classifier::FitRows::WholeSet& whole) {
    using zelk::metrics::Normalization;
    const long dim = d.inputs;
    const auto n = static_cast<size_t>(dim);
    const long rowLen = dim + 1;
    const double* rows = d.learnValues.data();
    // The metric and the normalization of the task's fit (fitLearningSet).
    const double metric =
        s.libraryRules && !zelk::metrics::namesMetric(s.metric) ? 2.0 : s.metric;
    const bool normalizes = zelk::metrics::normalizationOf(metric) != Normalization::AsGiven;
    const bool centreOnly = zelk::metrics::normalizationOf(metric) == Normalization::CentreOnly;
    const bool divides = zelk::metrics::normalizationOf(s.metric) == Normalization::Standardize;

    std::vector<long> own(static_cast<size_t>(d.labels), 0);
    for (long i = 0; i < d.learnSize; ++i) {
        const long k = zelk::support::classIndex(rows[i * rowLen + dim], d.labels);
        if (k >= 0) ++own[static_cast<size_t>(k)];
    }
    whole.count.assign(own.size(), 0);
    MPI_Allreduce(own.data(), whole.count.data(), static_cast<int>(own.size()), MPI_LONG, MPI_SUM,
                  c.comm);

    std::vector<double> means(n, 0.0), squares(n, 0.0);
    if (normalizes || divides) {
        chain(c, means, [&](std::vector<double>& sums) {
            zelk::classifier::addToMeans(rows, dim, d.learnSize, sums.data(), nullptr, 0);
            if (c.last()) zelk::classifier::finishMeans(sums.data(), dim, wholeRows);
        });
        chain(c, squares, [&](std::vector<double>& sums) {
            zelk::classifier::addToSquares(rows, dim, d.learnSize, means.data(), sums.data());
        });
    }
    if (divides) {
        std::vector<double> low(n, HUGE_VAL), high(n, -HUGE_VAL), lowest(n), highest(n);
        zelk::task::addToInputRanges(rows, d.learnSize, dim, low.data(), high.data());
        MPI_Allreduce(low.data(), lowest.data(), dim, MPI_DOUBLE, MPI_MIN, c.comm);
        MPI_Allreduce(high.data(), highest.data(), dim, MPI_DOUBLE, MPI_MAX, c.comm);
        if (talk)
            zelk::task::hintDeviations(lowest.data(), highest.data(), squares.data(), wholeRows,
                                       dim, inputName);
    }
    whole.meansDev.assign(2 * n, 0.0);
    if (normalizes) {
        std::copy(means.begin(), means.end(), whole.meansDev.begin());
        zelk::classifier::finishDeviations(squares.data(), dim, wholeRows, centreOnly);
        std::copy(squares.begin(), squares.end(), whole.meansDev.begin() + static_cast<long>(n));
    } else {
        std::fill(whole.meansDev.begin() + static_cast<long>(n), whole.meansDev.end(), 1.0);
    }

    // The classifier's own refusal of the metric, where a fit gives it.
    try {
        zelk::Options options;
        options.metric = metric;
        zelk::Classifier check(options);
    } catch (const zelk::InvalidArgument& e) {
        throw TaskFailure(zelk::task::kExitUsage, std::string("Metric: ") + e.what());
    }

    // The Mahalanobis second moments over the normalized rows, normalized a
    // block at a time: this process's rows stay as they were loaded.
    std::vector<double> moments = zelk::classifier::startMahalanobisMoments(dim, d.labels, metric);
    const double code = zelk::support::metricCode(metric);
    std::vector<std::size_t> singular;
    if (code == -1.0 || code == -2.0) {
        chain(c, moments, [&](std::vector<double>& sums) {
            constexpr long kBlock = 1024;
            std::vector<double> block(static_cast<size_t>(kBlock * rowLen));
            for (long first = 0; first < d.learnSize; first += kBlock) {
                const long count = std::min(kBlock, d.learnSize - first);
                std::copy_n(rows + first * rowLen, count * rowLen, block.data());
                if (normalizes)
                    zelk::classifier::applyNormalization(block.data(), dim, count,
                                                         whole.meansDev.data(),
                                                         whole.meansDev.data() + n);
                zelk::classifier::addToMahalanobisMoments(sums, block.data(), dim, count, d.labels,
                                                          metric, wholeRows, whole.count.data());
            }
        });
        // The moments are the same on every process, and so their factors.
        whole.factors = zelk::classifier::finishMahalanobisFactors(moments, dim, d.labels, metric,
                                                                   &singular);
    }
    if (code == -1.0) whole.report.singular_whole_set = !singular.empty();
    else whole.report.singular_classes = singular;
    if (talk) zelk::task::hintFitReport(whole.report, d, wholeRows, whole.count);
}

// The test rows' line and the statistics of every row.
template <class InputName>
void finishPart(const Comm& c, const zelk::task::FileTaskSettings& s, bool talk, long wholeRows,
                long firstRow, InputName&& inputName, ShardPart& part) {
    const TaskData& d = part.data;
    if (talk) {
        if (d.classItems == 1) std::printf("RadkuTST=%li  Labels=%li\n", d.testSize, d.labels);
        else std::printf("RadkuTST=%li  no labels\n", d.testSize);
    }
    part.whole.rows = static_cast<std::size_t>(wholeRows);
    part.whole.firstRow = static_cast<std::size_t>(firstRow);
    wholeStatistics(c, s, d, wholeRows, talk, inputName, part.whole);
}

} // namespace

ShardPart loadShard(MPI_Comm comm, const zelk::task::FileTaskSettings& s, bool speak) {
    const Comm c(comm);
    const bool talk = speak && c.rank == 0;
    const long fileType = zelk::task::effectiveFileType(s);
    if (fileType != 0 && fileType != 1 && fileType != zelk::task::kCsvFileType)
        throw TaskFailure(zelk::task::kExitUsage,
                          "Shard=1 reads learning files of file types 0 and 1 and FileType=csv; "
                          "FileType=" + std::to_string(fileType) +
                              " is read whole by every process: run it without Shard=1");
    const std::string weights = s.swei == "1" ? zelk::task::weightsFileName(s.learningFile) : s.swei;
    std::string headerText = "ZELK (1/i) method";
    if (weights != "0") headerText += " sample weighted";

    ShardPart part;
    TaskData& d = part.data;
    const long threads = zelk::support::classifierThreads();
    if (fileType == zelk::task::kCsvFileType) {
        // As loadCsvFiles loads the files, in the task's order.
        Range range = readRange(c, true, s);
        std::string testText;
        together(c, [&] { zelk::task::readInput(s, "test file", s.testFile, testText); });
        if (weights != "0")
            together(c, [&] { zelk::task::RangeFile(weights, weightsOpenMessage(s, weights)); });
        zelk::input::CsvLayout layout;
        const std::vector<std::string> classes = loadCsvRows(c, s, range, layout, d);
        std::string().swap(range.text);
        long wholeRows = sum(c, d.learnSize);
        if (talk) {
            std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:csv ",
                        headerText.c_str(), s.learningFile.c_str(), s.testFile.c_str(),
                        weights.c_str(), s.sweic, d.inputs);
            std::printf("RadkuSite=%li  Labels=%li\n", wholeRows, d.labels);
        }
        long firstRow = 0;
        part.weights = prepareRows(c, s, weights, talk, wholeRows, firstRow, d);
        together(c, [&] {
            zelk::input::CsvRows test;
            if (const zelk::input::CsvFault f =
                    zelk::input::readCsvTest(s.testFile, testText, layout, classes, test, threads))
                throw csvFailure(f);
            d.classItems = test.withClass ? 1 : 0;
            d.testSize = test.rows;
            d.testValues = std::move(test.values);
            part.unknown = std::move(test.unknown);
        });
        std::string().swap(testText);
        finishPart(c, s, talk, wholeRows, firstRow,
                   [&](long j) { return "the input " + layout.inputName(static_cast<size_t>(j)); },
                   part);
        return part;
    }
    // The inputs in the task's order: the learning file, the test file,
    // the weights file.
    Range range = readRange(c, false, s);
    std::string testText;
    together(c, [&] { zelk::task::readInput(s, "test file", s.testFile, testText); });
    // The weights file as the task opens it; read by ranges when its
    // weights are taken.
    if (weights != "0") together(c, [&] { zelk::task::RangeFile(weights, weightsOpenMessage(s, weights)); });

    d.inputs = learningInputs(c, s, fileType, range, talk);
    zelk::input::FileShape rangeShape;
    const zelk::input::FileShape learnShape =
        checkRanges(c, s, range, fileType, d.inputs, rangeShape);
    if (learnShape.rows == 0)
        throw TaskFailure(zelk::task::kExitBadInput,
                          "the learning file " + s.learningFile + " holds no row");
    zelk::input::FileShape testShape;
    together(c, [&] { testShape = zelk::task::checkTestText(s, fileType, testText, threads, d); });
    if (talk && fileType == 1 && learnShape.numericWords)
        zelk::task::hint("every class word of the learning file is a number: FileType=0 reads "
                         "files of numbers only");
    if (talk)
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:%li ",
                    headerText.c_str(), s.learningFile.c_str(), s.testFile.c_str(), weights.c_str(),
                    s.sweic, d.inputs, fileType);
    loadRangeRows(c, s, fileType, range, rangeShape, d);
    std::string().swap(range.text);
    long wholeRows = learnShape.rows;
    if (talk) std::printf("RadkuSite=%li  Labels=%li\n", wholeRows, d.labels);

    long firstRow = 0;
    part.weights = prepareRows(c, s, weights, talk, wholeRows, firstRow, d);
    together(c, [&] {
        zelk::task::loadTestRows(s.testFile, testText, fileType, testShape, threads, d);
        part.unknown = zelk::task::lackingTestClasses(testText, fileType, d);
    });
    std::string().swap(testText);
    finishPart(c, s, talk, wholeRows, firstRow,
               [](long j) { return "input " + std::to_string(j + 1); }, part);
    return part;
}

} // namespace zelk_mpi
