// The pieces of a sharded run's classification (zelk-mpi with Shard=1) that
// need no MPI: each process holds one contiguous range of the learning rows,
// fitted with the whole set's statistics (FitRows::fitPart); per test row
//
//   1. it measures its rows (ShardRows::measure) and, unless a row decides
//      the test row on its own (a negative distance, or one below 1e-10:
//      the first such row in row order over all processes decides), orders
//      them as the classifier orders the whole set: by distance, equal
//      distances by row number, and a distance that is not a number never
//      moves and no row crosses it. That order over all rows is the order of
//      the keys (segment, distance, row): the segment of a row is twice the
//      number of such rows before it (over all processes), plus one for such
//      a row itself, which is then alone in its segment;
//   2. P - 1 splitters are chosen from a regular sample of every process's
//      ordered keys (sampleKeys, splittersOf); every process sends each
//      row to the process of its splitter interval (intervalCounts);
//   3. process j merges what it got (mergeRanked); the rank of its first row
//      is the number of rows the processes before it got;
//   4. the class sums are formed as a chain in rank order (addRankTerms):
//      process j takes the sums of process j - 1 and adds weight / rank for
//      its rows in order, the very additions of one process; the last
//      finishes the probabilities (finishScores).
// A decided test row: a negative distance makes it invalid, a distance below
// 1e-10 a coinciding row, whose distribution is the weights of the rows
// within 1e-10 from it on (coincidingRows), summed in row order.
#ifndef ZELK_MPI_SHARD_EXCHANGE_H
#define ZELK_MPI_SHARD_EXCHANGE_H

#include "zelkFu.h"

#include "classifier/classify_rows.h"
#include "classifier/neighbour_order.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk_mpi {

// A learning row's place in the order of one test row, and what its
// process sends of it.
struct RankedRow {
    double d;          // its distance
    double w;          // its weight
    std::int64_t seg;  // its segment (see above)
    std::int64_t row;  // its row number in the whole set
    std::int64_t cls;  // its scoring class (-1: none)
};

// What a process sends of a row to another: the distance, the segment and
// the class (16 bytes); the weight goes beside it, and only when the set has
// weights. The receiver puts the sender's rank where the row number was:
// equal distances are then in row order, since the processes hold
// contiguous ranges in rank order, and each sender's rows come in order.
struct WireRow {
    double d;
    std::uint32_t seg;
    std::int32_t cls;
};

// Whether a lies before b in the order of the whole set.
inline bool rankedBefore(const RankedRow& a, const RankedRow& b) {
    if (a.seg != b.seg) return a.seg < b.seg;
    // A row whose distance is not a number is alone in its segment.
    if (a.d != b.d && (a.seg & 1) == 0) return a.d < b.d;
    return a.row < b.row;
}

// What decides a test row on one process: its first row (in row order)
// with a negative distance or one below 1e-10.
enum class Decision : std::int64_t { None = 0, Coinciding = 1, Invalid = 2 };

struct RowDecision {
    Decision kind = Decision::None;
    std::int64_t row = -1; // in the whole set
    double distance = 0.0;
};

// One process's learning rows, measured and ordered against test rows.
class ShardRows {
public:
    // `set`: the part's prepared rows (FitRows::preparedSet of its fit);
    // `firstRow`: the number of its first row in the whole set; `threads`:
    // the most threads that measure the rows of one test row, each given at
    // least `workPerThread` terms (learning rows times inputs).
    ShardRows(const zelk::classifier::PreparedSet& set, long firstRow, long threads = 1,
              long workPerThread = 50000);

    const zelk::classifier::PreparedSet& set() const { return set_; }
    long firstRow() const { return first_; }

    // Normalizes the test row `test` (dimension inputs) as the classifier
    // does, measures the rows up to the first that decides it and returns
    // that one, if any.
    RowDecision measure(const double* test);

    // After measure() decided nothing: orders the rows and returns them in
    // order with their segments counted from 0 (ordered()); nanRows() is the
    // number of rows whose distance is not a number.
    void order();
    std::vector<RankedRow>& ordered() { return ordered_; }
    long nanRows() const { return nanRows_; }

    // The rows within 1e-10 of the last test row measured, from row `from`
    // (of the whole set) on, in row order: their scoring classes and
    // weights (the weight 1 where the set has none).
    void coincidingRows(long from, std::vector<std::int64_t>& classes,
                        std::vector<double>& weights) const;

private:
    // Measures rows from .. to-1 into dist_ up to the first that decides.
    RowDecision measureRows(long from, long to);

    const zelk::classifier::PreparedSet set_;
    long first_;
    long threads_;
    long workPerThread_;
    std::vector<double> row_;
    std::vector<TDist> dist_;
    zelk::classifier::NeighbourOrder sorter_;
    std::vector<RankedRow> ordered_;
    long nanRows_ = 0;
};

// Shifts the segments of ordered rows by the rows whose distance is not a
// number on the processes before.
void shiftSegments(std::vector<RankedRow>& rows, long nanBefore);

// `count` keys at regular places of the ordered rows (none when there are
// no rows): the sample a process gives towards the splitters.
std::vector<RankedRow> sampleKeys(const std::vector<RankedRow>& ordered, int count);

// The `parts` - 1 splitters from the samples of every process.
std::vector<RankedRow> splittersOf(std::vector<RankedRow> samples, int parts);

// The number of ordered rows in each interval of the splitters: interval j
// holds the keys after splitter j - 1, up to and including splitter j.
std::vector<long> intervalCounts(const std::vector<RankedRow>& ordered,
                                 const std::vector<RankedRow>& splitters);

// `rows` as they are sent, into `wire` and (when `weights` is given) their
// weights into `weights`.
void packRows(const std::vector<RankedRow>& rows, std::vector<WireRow>& wire,
              std::vector<double>* weights);

// Rows received from process `source` (`weights`: theirs, or nullptr for
// weights of 1), appended to `rows`.
void unpackRows(const WireRow* wire, const double* weights, std::size_t n, int source,
                std::vector<RankedRow>& rows);

// The most learning rows a sharded run takes: the segments are sent in 32
// bits.
constexpr std::size_t kMaxShardRows = 0x7fffffff;

// Orders the rows a process got from every process: runs[p] rows from
// process p, one after the other, each run in order.
void mergeRanked(std::vector<RankedRow>& rows, const std::vector<int>& runs);

// Adds the scoring terms of `rows` (in rank order, the first at rank
// firstRank + 1) into the class sums S, as the classifier adds them.
void addRankTerms(const std::vector<RankedRow>& rows, long firstRank, long classes, double* S);

// The probabilities of the class sums S, as the classifier makes them.
void finishScores(long classes, const long* count, const double* S, double* out);

// The distribution of a coinciding test row from its rows' classes and
// weights in row order, as the classifier makes it.
void coincidingScores(long classes, const std::vector<std::int64_t>& rowClasses,
                      const std::vector<double>& rowWeights, double* out);

} // namespace zelk_mpi

#endif // ZELK_MPI_SHARD_EXCHANGE_H
