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
//
// The order of step 1 is the exact ranking shortcut's (rank/ranker.h: the
// classifier's own order, from surrogate keys, exact distances only where
// the keys cannot tell rows apart) wherever the shortcut decides the test
// row, the plain measuring and sorting elsewhere. One process alone (P = 1)
// sends nothing and scores the shortcut's order at once, as the classifier
// does.
//
// The keyed exchange. Under the Lp surrogate keys (Ranker::lpSurrogate:
// not the cross products, whose bound depends on the part's greatest row)
// a part of several sends keys, not distances, where every process's
// shortcut ranked the test row (no row then decides it, and every distance
// is a number, so every segment is 0). Why it is exact. The key K of a row
// is the same function of the learning row and the normalized test row on
// every process (the whole set's means and deviations, the same arithmetic;
// any order of the key's sums is within the proof's bound), and the chain
// factor F depends only on the code and the dimension. For any two rows a,
// b in the keys' range, fl(K_a F) < K_b gives D_a < D_b (point 6 of
// rank/lp_keys.cpp uses only the bounds of the two rows). So
//   - each process's rows are in their exact order (the shortcut's);
//   - the splitters are rows of the samples with their exact distances
//     (measured by their owners) and keys; a row is placed against a
//     splitter by the keys where they decide, by its exact distance (then
//     measured) where they do not; the rows before a splitter are a prefix
//     of the exact order, found by a binary search;
//   - the receiver merges the runs of the senders; rows of different
//     senders whose keys do not decide their order (neither fl(K_a F) <
//     K_b nor fl(K_b F) < K_a) are "open": every such pair is found by a
//     sweep of the rows in key order (the nearest row of another sender on
//     either side), their exact distances asked of their owners (a second,
//     small exchange), and the merge compares keys where they decide,
//     otherwise (both rows open) the exact distances, equal ones by sender,
//     which is row order. Every comparison agrees with the exact order, so
//     the merge of exactly ordered runs is the exact order.
// Where some process's shortcut did not rank the test row, the others
// measure every row's exact distance (measureExact) and the exchange sends
// distances, as it does under the other codes; the switch `keys` of
// ShardRows keeps that path for every row (the oracle of the tests).
#ifndef ZELK_MPI_SHARD_EXCHANGE_H
#define ZELK_MPI_SHARD_EXCHANGE_H

#include "zelkFu.h"

#include "classifier/classify_rows.h"
#include "classifier/neighbour_order.h"
#include "rank/ranker.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A row of the keyed exchange (see above), in the exact order of its
// process, or as received.
struct KeyedRow {
    double key;       // its surrogate key
    double d;         // its exact distance where measured, else -1
    std::int64_t row; // its row number in the whole set; received: its sender
    std::int64_t cls; // its scoring class (-1: none)
    double w;         // its weight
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
    // least `workPerThread` terms (learning rows times inputs). The rows are
    // ordered by the exact ranking shortcut (rank/ranker.h) wherever it
    // decides the test row (see above). `alone`: the part is the whole set
    // (one process), so no key is ever compared with another process's and
    // no row's distance needs to be measured where the shortcut ranks.
    // `keys`: a part of several sends keys where the keyed exchange
    // applies (see above); false sends the exact distances always.
    ShardRows(const zelk::classifier::PreparedSet& set, long firstRow, long threads = 1,
              long workPerThread = 50000, bool alone = false, bool keys = true);

    const zelk::classifier::PreparedSet& set() const { return set_; }
    long firstRow() const { return first_; }

    // The most test rows keysAhead() takes (0 where the shortcut is not
    // taken).
    long blockRows() const { return static_cast<long>(lanes_.size()); }

    // Computes the shortcut's keys of the test rows tests, tests + stride,
    // ... (`rows` of them, at most blockRows() taken), in one pass over the
    // learning rows where the metric's keys take a block of rows, as the
    // classifier's do; measure() of these rows, in this order, then uses
    // them.
    void keysAhead(const double* tests, long stride, long rows);

    // Normalizes the test row `test` (dimension inputs) as the classifier
    // does, measures the rows up to the first that decides it and returns
    // that one, if any.
    RowDecision measure(const double* test);

    // Whether the shortcut ranked the last test row measured: its order is
    // then made. A part that is the whole set measured no distance for it,
    // and addShortcutTerms() scores it; the others measured every row's.
    bool shortcutRanked() const { return ranked_; }

    // After the shortcut ranked the test row on a part that is the whole
    // set: adds the scoring terms of every
    // row in its order (the first at rank 1) into the class sums S, as the
    // classifier adds them.
    void addShortcutTerms(long classes, double* S) const;

    // Whether the shortcut ranked the last test row measured for the keyed
    // exchange: no distance is measured yet.
    bool keyedOnly() const { return ranked_ && keyed_; }

    // After keyedOnly(): the rows in their exact order with their keys
    // (keyedRows(), distances unmeasured), the chain factor of the keys,
    // and the exact distance of the row at place k (measured once).
    void orderKeys();
    std::vector<KeyedRow>& keyedRows() { return keyedRows_; }
    double chainFactor() const { return ranker_->chainFactor(); }
    double exactAt(long k);

    // After keyedOnly(), where another process's shortcut did not rank the
    // test row: measures every row's exact distance, so that order() gives
    // the rows with their distances.
    void measureExact();

    // After measure() decided nothing (and, on a part that is the whole
    // set, the shortcut did not rank the test row): orders the rows and returns them in order with their
    // segments counted from 0 (ordered()); nanRows() is the number of rows
    // whose distance is not a number.
    void order();
    std::vector<RankedRow>& ordered() { return ordered_; }
    long nanRows() const { return nanRows_; }

    // The rows within 1e-10 of the last test row measured, from row `from`
    // (of the whole set) on, in row order: their scoring classes and
    // weights (the weight 1 where the set has none).
    void coincidingRows(long from, std::vector<std::int64_t>& classes,
                        std::vector<double>& weights) const;

private:
    // The test row normalized as the classifier normalizes it.
    void normalize(const double* test, double* row) const;
    // work(thread, from, to) over the places 0 .. n-1, each thread its range
    // in order.
    template <class Work>
    void inRanges(Work&& work) const;
    long threadsFor() const;
    // Measures rows from .. to-1 into dist_ up to the first that decides.
    RowDecision measureRows(long from, long to);

    const zelk::classifier::PreparedSet set_;
    long first_;
    long threads_;
    long workPerThread_;
    bool alone_;
    bool keyed_ = false; // the keyed exchange applies (see above)
    std::vector<double> row_;
    std::vector<TDist> dist_;
    std::vector<double> exact_; // the distances of the rows the shortcut ranked, in row order
    zelk::classifier::NeighbourOrder sorter_;
    std::vector<RankedRow> ordered_;
    std::vector<KeyedRow> keyedRows_;
    std::vector<double> keys_; // the keys, in row order
    long nanRows_ = 0;
    // The shortcut's rankers (none where it is not taken), one per test row
    // of a block of keys (keysAhead): the row, its outcome, where it came
    // from.
    struct Lane {
        std::vector<double> row;
        std::unique_ptr<zelk::rank::Ranker> ranker;
        zelk::rank::RankOutcome keyed = zelk::rank::RankOutcome::Plain;
        const double* test = nullptr;
    };
    std::vector<Lane> lanes_;
    long ahead_ = 0; // the lanes keysAhead() filled
    long next_ = 0;  // the next of them measure() takes
    // The ranker of the last test row measured, and whether it ranked it.
    zelk::rank::Ranker* ranker_ = nullptr;
    bool ranked_ = false;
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

// The keyed exchange (see above). The sample a process gives towards the
// splitters: `count` rows at regular places of its order, as sampleKeys
// takes them, with their exact distances (segment 0), and their keys.
void sampleKeyed(ShardRows& rows, int count, std::vector<RankedRow>& sample,
                 std::vector<double>& keys);

// The keys of the splitters, found among the samples (by row number).
std::vector<double> splitterKeys(const std::vector<RankedRow>& splitters,
                                 const std::vector<RankedRow>& samples,
                                 const std::vector<double>& sampleKeys);

// intervalCounts for the keyed rows of `rows`, exact distances measured
// only where the keys do not place a row against a splitter.
std::vector<long> keyedIntervalCounts(ShardRows& rows, const std::vector<RankedRow>& splitters,
                                      const std::vector<double>& keys);

// packRows and unpackRows for keyed rows: the key goes where the distance
// went; a received row's distance is unmeasured (-1).
void packKeyed(const std::vector<KeyedRow>& rows, std::vector<WireRow>& wire,
               std::vector<double>* weights);
void unpackKeyed(const WireRow* wire, const double* weights, std::size_t n, int source,
                 std::vector<KeyedRow>& rows);

// The merge of the keyed rows received (runs[p] from process p, one after
// the other, each in order) under the chain factor F.
class KeyedMerge {
public:
    // The open rows: asks[p] are the places, within p's run and ascending,
    // whose exact distances are needed.
    void open(const std::vector<KeyedRow>& rows, const std::vector<int>& runs, double F,
              std::vector<std::vector<int>>& asks);
    // After open(), the open rows' distances filled in: the rows in the
    // order of the whole set, into `out` (segments 0, the sender as the row),
    // as mergeRanked orders rows.
    void order(const std::vector<KeyedRow>& rows, std::vector<RankedRow>& out);

private:
    struct Entry {
        double key;
        std::uint32_t sender;
        std::uint32_t at; // its place in the rows received
    };
    std::vector<Entry> byKey_; // the rows in key order
    std::vector<char> open_;
    double F_ = 1.0;
};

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
