// The classification step of a sharded run (see shard_engine.h).
#include "mpi/shard_engine.h"

#include "classifier/classify_rows.h"
#include "classifier/fit_rows.h"
#include "mpi/row_distribution.h"
#include "mpi/shard_exchange.h"
#include "support/codes.h"
#include "support/fingerprint.h"
#include "support/threads.h"
#include "task/learning_set.h"
#include "task/task_failure.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace zelk_mpi {

namespace {

std::size_t count(long n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// What every process tells all the others of one test row, before the
// exchange: whether rank 0 goes on, the row of its own that decides the test
// row (if any), how many of its distances are not a number, whether it takes
// part in the keyed exchange (shard_exchange.h), and its sample towards the
// splitters (with their keys after them where it does).
struct RowNews {
    std::int64_t stop = 0;          // rank 0: 1 when the run ends here
    std::int64_t decision = 0;      // a Decision
    std::int64_t decisionRow = -1;
    double decisionDistance = 0.0;
    std::int64_t nanRows = 0;
    std::int64_t keyed = 0;         // 1: the shortcut ranked the row, keys only
    std::int64_t samples = 0;       // valid entries of the sample that follows
};

// An MPI type of `bytes` bytes, freed with the object.
class ByteType {
public:
    explicit ByteType(std::size_t bytes) {
        MPI_Type_contiguous(static_cast<int>(bytes), MPI_BYTE, &type_);
        MPI_Type_commit(&type_);
    }
    ~ByteType() { MPI_Type_free(&type_); }
    ByteType(const ByteType&) = delete;
    ByteType& operator=(const ByteType&) = delete;
    MPI_Datatype get() const { return type_; }

private:
    MPI_Datatype type_ = MPI_DATATYPE_NULL;
};

// The options of the task's classifier, as the task fits its whole set.
zelk::Options taskOptions(const zelk::task::FileTaskSettings& s) {
    zelk::Options options;
    options.metric = s.metric;
    options.normalization = zelk::Normalization::Automatic;
    options.threads = static_cast<unsigned>(zelk::support::classifierThreads());
    return options;
}

constexpr int kChainTag = 78;
constexpr int kScoresTag = 79;
constexpr int kCoincidingTag = 80;

// ZELK_MPI_SHARD_KEYS=0: a part of several always sends exact distances (the
// keyed exchange's oracle).
bool keyedExchange() {
    const char* text = std::getenv("ZELK_MPI_SHARD_KEYS");
    return !(text != nullptr && std::string(text) == "0");
}

// The byte counts and places of an exchange from counts per process.
void placesOf(const std::vector<int>& counts, std::vector<int>& at) {
    at.resize(counts.size());
    int sum = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
        at[r] = sum;
        sum += counts[r];
    }
}

} // namespace

ShardPart slicePart(const zelk::task::TaskData& d, const std::vector<double>& rowWeights,
                    const zelk::classifier::FitRows::WholeSet& whole, int rank, int size) {
    const auto n = static_cast<std::size_t>(d.learnSize);
    const std::size_t from = n * static_cast<std::size_t>(rank) / static_cast<std::size_t>(size);
    const std::size_t to = n * (static_cast<std::size_t>(rank) + 1) / static_cast<std::size_t>(size);
    const std::size_t rowLen = static_cast<std::size_t>(d.inputs) + 1;
    ShardPart part;
    part.data.inputs = d.inputs;
    part.data.labels = d.labels;
    part.data.labelList = d.labelList;
    part.data.classSizes = d.classSizes;
    part.data.classItems = d.classItems;
    part.data.testSize = d.testSize;
    part.data.testValues = d.testValues;
    part.data.learnSize = static_cast<long>(to - from);
    part.data.learnValues.assign(d.learnValues.data() + from * rowLen,
                                 d.learnValues.data() + to * rowLen);
    if (!rowWeights.empty())
        part.weights.assign(rowWeights.begin() + static_cast<std::ptrdiff_t>(from),
                            rowWeights.begin() + static_cast<std::ptrdiff_t>(to));
    part.whole = whole;
    part.whole.firstRow = from;
    return part;
}

ShardEngine::ShardEngine(MPI_Comm comm, ShardSource source) : MpiEngine(comm), source_(source) {
    MPI_Comm_size(comm_, &size_);
}

void ShardEngine::load(const zelk::task::FileTaskSettings& s, bool speak, zelk::task::TaskData& d,
                       std::vector<double>& rowWeights,
                       std::vector<zelk::input::UnknownClass>& unknown) {
    ShardPart part = loadShard(comm_, s, speak);
    d = std::move(part.data);
    rowWeights = std::move(part.weights);
    unknown = std::move(part.unknown);
    whole_ = std::move(part.whole);
}

bool ShardEngine::loads(const zelk::task::FileTaskSettings& s) const {
    // The loading of ranges reads file types 0 and 1 and CSV; type 2 (whose
    // rows may go on over line ends) is loaded whole by every process and
    // sliced.
    const long type = zelk::task::effectiveFileType(s);
    return source_ == ShardSource::Load && (type == 0 || type == 1 || type == zelk::task::kCsvFileType);
}

std::unique_ptr<zelk::Classifier> ShardEngine::fit(const zelk::task::FileTaskSettings& s,
                                                   zelk::task::TaskData& d,
                                                   std::vector<double>& rowWeights, bool speak) {
    if (!loads(s)) {
        // The whole set fitted here, as zelk fits it (with its hints), and
        // only this process's range kept, fitted again with its statistics.
        const zelk::task::TaskData raw = d;
        const std::vector<double> weights = rowWeights;
        const std::unique_ptr<zelk::Classifier> all =
            zelk::task::fitLearningSet(s, d, rowWeights, speak);
        ShardPart part = slicePart(raw, weights, zelk::classifier::FitRows::wholeSet(*all),
                                   rank_, size_);
        d = std::move(part.data);
        rowWeights = std::move(part.weights);
        whole_ = std::move(part.whole);
    }
    const long rowLen = d.inputs + 1;
    std::vector<long> y(count(d.learnSize));
    for (long i = 0; i < d.learnSize; ++i)
        y[count(i)] = zelk::support::classIndex(d.learnValues[count(i * rowLen + d.inputs)],
                                                d.labels);
    std::unique_ptr<zelk::Classifier> classifier;
    try {
        classifier = std::make_unique<zelk::Classifier>(taskOptions(s));
    } catch (const zelk::InvalidArgument& e) {
        throw zelk::task::TaskFailure(zelk::task::kExitUsage, std::string("Metric: ") + e.what());
    }
    try {
        zelk::classifier::FitRows::fitPart(*classifier, std::move(d.learnValues),
                                           count(d.learnSize), count(d.inputs), y.data(),
                                           count(d.labels),
                                           rowWeights.empty() ? nullptr : rowWeights.data(),
                                           whole_);
    } catch (const zelk::InvalidArgument& e) {
        throw zelk::task::TaskFailure(zelk::task::kExitBadInput,
                                      std::string("the learning set cannot be used: ") + e.what());
    }
    return classifier;
}

void ShardEngine::classify(const zelk::Classifier& fitted, zelk::MatrixView test, double* out,
                           const zelk::RowControl& control) {
    if (!met_) meet(true);
    // The processes hold other learning rows, but the same test rows, the
    // same options and the same statistics of the whole set.
    zelk::support::Fingerprint task;
    task.add(fitted.options().metric);
    task.add(test.cols);
    task.add(test.data, test.rows * test.cols);
    task.add(whole_.rows);
    task.add(whole_.meansDev.data(), whole_.meansDev.size());
    task.add(whole_.factors.data(), whole_.factors.size());
    task.add(whole_.count.data(), whole_.count.size());
    agree(task.value());
    if (whole_.rows > kMaxShardRows)
        throw zelk::task::TaskFailure(zelk::task::kExitBadInput,
                                      "Shard=1 takes at most " + std::to_string(kMaxShardRows) +
                                          " learning rows");

    const zelk::classifier::PreparedSet& set = zelk::classifier::FitRows::preparedSet(fitted);
    const long classes = set.classes;
    const std::size_t width = count(classes);
    const int P = size_;
    const int samples = P - 1;
    const unsigned given = fitted.options().threads;
    const long threads = given > 0 ? std::min(static_cast<long>(given), zelk::support::kMaxThreads)
                                   : zelk::support::usableCpus();
    // One process holds the whole set: its order is never merged with
    // another's, so where the ranking shortcut orders it no row's distance
    // is measured.
    ShardRows rows(set, static_cast<long>(whole_.firstRow), threads, 50000, P == 1,
                   keyedExchange());
    const ByteType rowType(sizeof(WireRow));
    // Whether any process's rows have weights other than 1: their weights
    // then travel with them.
    int weightedHere = set.weights != nullptr ? 1 : 0, weightedAnywhere = 0;
    MPI_Allreduce(&weightedHere, &weightedAnywhere, 1, MPI_INT, MPI_MAX, comm_);
    const bool weighted = weightedAnywhere != 0;
    std::vector<WireRow> sendWire, recvWire;
    std::vector<double> sendWeights, recvWeights;
    const std::size_t newsBytes =
        sizeof(RowNews) + count(samples) * (sizeof(RankedRow) + sizeof(double));
    std::vector<unsigned char> mine(newsBytes), all(newsBytes * count(P));
    std::vector<double> S(width), scores(width);
    std::vector<RankedRow> received, gathered;
    std::vector<long> counts(count(P) * count(P));
    std::vector<int> sendCounts(count(P)), sendAt(count(P)), recvCounts(count(P)), recvAt(count(P));
    std::vector<std::int64_t> rowClasses;
    std::vector<double> rowWeights;
    const auto newsOf = [&](int r) {
        return reinterpret_cast<const RowNews*>(all.data() + count(r) * newsBytes);
    };
    const auto sampleOf = [&](int r) {
        return reinterpret_cast<const RankedRow*>(all.data() + count(r) * newsBytes +
                                                  sizeof(RowNews));
    };
    const auto sampleKeysOf = [&](int r) {
        return reinterpret_cast<const double*>(all.data() + count(r) * newsBytes +
                                               sizeof(RowNews) +
                                               count(samples) * sizeof(RankedRow));
    };
    std::vector<double> sampleKeys;
    std::vector<KeyedRow> keyedReceived;
    KeyedMerge keyedMerge;
    std::vector<std::vector<int>> asks;
    std::vector<int> askCounts(count(P)), askAt(count(P)), toldCounts(count(P)), toldAt(count(P));
    std::vector<int> askFlat, told;
    std::vector<double> answers, answered;

    // The chain: the sums of the ranks before, then this process's terms
    // (`merged`, the first at rank firstRank + 1); the last process finishes
    // the probabilities and rank 0 gets them.
    const auto chainScores = [&](const std::vector<RankedRow>& merged, long firstRank) {
        if (rank_ == 0) std::fill(S.begin(), S.end(), 0.0);
        else
            MPI_Recv(S.data(), static_cast<int>(width), MPI_DOUBLE, rank_ - 1, kChainTag, comm_,
                     MPI_STATUS_IGNORE);
        addRankTerms(merged, firstRank, classes, S.data());
        if (rank_ + 1 < P) {
            MPI_Send(S.data(), static_cast<int>(width), MPI_DOUBLE, rank_ + 1, kChainTag, comm_);
        } else {
            finishScores(classes, set.count, S.data(), scores.data());
            if (rank_ != 0)
                MPI_Send(scores.data(), static_cast<int>(width), MPI_DOUBLE, 0, kScoresTag,
                         comm_);
        }
        if (rank_ == 0 && P > 1)
            MPI_Recv(scores.data(), static_cast<int>(width), MPI_DOUBLE, P - 1, kScoresTag,
                     comm_, MPI_STATUS_IGNORE);
    };

    // Sends each process the rows packed in sendWire (and sendWeights) of its
    // interval, `own` rows to each, into recvWire (and recvWeights), and
    // returns the rank before this process's first row.
    const auto sendRows = [&](const std::vector<long>& own) {
        std::vector<long> padded(count(P), 0);
        std::copy(own.begin(), own.end(), padded.begin());
        MPI_Allgather(padded.data(), P, MPI_LONG, counts.data(), P, MPI_LONG, comm_);
        long firstRank = 0;
        for (int src = 0; src < P; ++src)
            for (int dst = 0; dst < rank_; ++dst)
                firstRank += counts[count(src) * count(P) + count(dst)];
        for (int r = 0; r < P; ++r) {
            sendCounts[count(r)] = static_cast<int>(padded[count(r)]);
            recvCounts[count(r)] = static_cast<int>(counts[count(r) * count(P) + count(rank_)]);
        }
        placesOf(sendCounts, sendAt);
        placesOf(recvCounts, recvAt);
        const int got = recvAt[count(P - 1)] + recvCounts[count(P - 1)];
        recvWire.resize(count(got));
        MPI_Alltoallv(sendWire.data(), sendCounts.data(), sendAt.data(), rowType.get(),
                      recvWire.data(), recvCounts.data(), recvAt.data(), rowType.get(), comm_);
        if (weighted) {
            recvWeights.resize(count(got));
            MPI_Alltoallv(sendWeights.data(), sendCounts.data(), sendAt.data(), MPI_DOUBLE,
                          recvWeights.data(), recvCounts.data(), recvAt.data(), MPI_DOUBLE,
                          comm_);
        }
        return firstRank;
    };

    // Rank 0's hooks: before_row asked before each row's exchange, so that a
    // stop ends every process at once; the rest at its commit.
    zelk::RowControl commitHooks = control;
    commitHooks.before_row = nullptr;
    bool ended = false;          // rank 0: no further row is to be committed
    std::exception_ptr error;    // what rank 0's hooks threw
    bool forwarded = false;

    for (std::size_t k = 0; k < test.rows; ++k) {
        RowNews news;
        if (rank_ == 0) {
            takeForwardedSignals(comm_);
            try {
                if (!ended && control.before_row && !control.before_row(k)) ended = true;
            } catch (...) {
                error = std::current_exception();
                ended = true;
            }
            news.stop = ended ? 1 : 0;
        }
        // Every process measures its rows; one that decides nothing orders
        // them. The shortcut's keys are computed for a block of rows at once.
        const long block = std::max(rows.blockRows(), 1L);
        if (k % static_cast<std::size_t>(block) == 0)
            rows.keysAhead(test.data + k * test.cols, static_cast<long>(test.cols),
                           static_cast<long>(std::min(test.rows - k,
                                                      static_cast<std::size_t>(block))));
        const RowDecision decided = rows.measure(test.data + k * test.cols);
        news.decision = static_cast<std::int64_t>(decided.kind);
        news.decisionRow = decided.row;
        news.decisionDistance = decided.distance;
        std::vector<RankedRow> sample;
        sampleKeys.clear();
        if (decided.kind == Decision::None && !ended && !(P == 1 && rows.shortcutRanked())) {
            if (rows.keyedOnly()) {
                rows.orderKeys();
                news.keyed = 1;
                sampleKeyed(rows, samples, sample, sampleKeys);
            } else {
                rows.order();
                news.nanRows = rows.nanRows();
                sample = zelk_mpi::sampleKeys(rows.ordered(), samples);
            }
        }
        news.samples = static_cast<std::int64_t>(sample.size());
        std::copy_n(reinterpret_cast<const unsigned char*>(&news), sizeof news, mine.data());
        if (!sample.empty())
            std::copy_n(reinterpret_cast<const unsigned char*>(sample.data()),
                        sample.size() * sizeof(RankedRow), mine.data() + sizeof(RowNews));
        if (!sampleKeys.empty())
            std::copy_n(reinterpret_cast<const unsigned char*>(sampleKeys.data()),
                        sampleKeys.size() * sizeof(double),
                        mine.data() + sizeof(RowNews) + count(samples) * sizeof(RankedRow));
        MPI_Allgather(mine.data(), static_cast<int>(newsBytes), MPI_BYTE, all.data(),
                      static_cast<int>(newsBytes), MPI_BYTE, comm_);
        if (newsOf(0)->stop != 0) break;

        // The first deciding row over all processes, in row order.
        int decider = -1;
        for (int r = 0; r < P; ++r) {
            const RowNews& n = *newsOf(r);
            if (n.decision != 0 && (decider < 0 || n.decisionRow < newsOf(decider)->decisionRow))
                decider = r;
        }
        bool allKeyed = true;
        for (int r = 0; r < P; ++r) allKeyed = allKeyed && newsOf(r)->keyed != 0;
        zelk::RowReport report{k, zelk::RowOutcome::Scored, 0.0, nullptr};
        if (decider >= 0 &&
            static_cast<Decision>(newsOf(decider)->decision) == Decision::Invalid) {
            report.outcome = zelk::RowOutcome::InvalidDistance;
            report.distance = newsOf(decider)->decisionDistance;
        } else if (decider >= 0) {
            report.outcome = zelk::RowOutcome::Coinciding;
            if (control.write_coinciding) {
                // The rows within 1e-10, gathered on rank 0 in row order.
                rows.coincidingRows(static_cast<long>(newsOf(decider)->decisionRow), rowClasses,
                                    rowWeights);
                int n = static_cast<int>(rowClasses.size());
                std::vector<int> sizes(count(P));
                MPI_Gather(&n, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, comm_);
                if (rank_ == 0) {
                    std::vector<std::int64_t> allClasses;
                    std::vector<double> allWeights;
                    for (int r = 0; r < P; ++r) {
                        const std::size_t m = count(r == 0 ? n : sizes[count(r)]);
                        const std::size_t at = allClasses.size();
                        allClasses.resize(at + m);
                        allWeights.resize(at + m);
                        if (r == 0) {
                            std::copy(rowClasses.begin(), rowClasses.end(), allClasses.begin() + static_cast<std::ptrdiff_t>(at));
                            std::copy(rowWeights.begin(), rowWeights.end(), allWeights.begin() + static_cast<std::ptrdiff_t>(at));
                        } else if (m > 0) {
                            MPI_Recv(allClasses.data() + at, static_cast<int>(m), MPI_INT64_T, r,
                                     kCoincidingTag, comm_, MPI_STATUS_IGNORE);
                            MPI_Recv(allWeights.data() + at, static_cast<int>(m), MPI_DOUBLE, r,
                                     kCoincidingTag, comm_, MPI_STATUS_IGNORE);
                        }
                    }
                    coincidingScores(classes, allClasses, allWeights, scores.data());
                    report.probabilities = scores.data();
                } else if (n > 0) {
                    MPI_Send(rowClasses.data(), n, MPI_INT64_T, 0, kCoincidingTag, comm_);
                    MPI_Send(rowWeights.data(), n, MPI_DOUBLE, 0, kCoincidingTag, comm_);
                }
            }
        } else if (P == 1 && rows.shortcutRanked()) {
            // One process, its rows ranked by the shortcut: scored in their
            // order, as the classifier scores them, with nothing to exchange.
            std::fill(S.begin(), S.end(), 0.0);
            rows.addShortcutTerms(classes, S.data());
            finishScores(classes, set.count, S.data(), scores.data());
            report.probabilities = scores.data();
        } else if (allKeyed) {
            // The keyed exchange (shard_exchange.h): the splitters from the
            // exact samples, the rows sent with their keys, the open rows'
            // distances asked of their owners, the merge and the chain.
            gathered.clear();
            std::vector<double> gatheredKeys;
            for (int r = 0; r < P; ++r)
                for (std::int64_t j = 0; j < newsOf(r)->samples; ++j) {
                    gathered.push_back(sampleOf(r)[j]);
                    gatheredKeys.push_back(sampleKeysOf(r)[j]);
                }
            const std::vector<RankedRow> splitters = splittersOf(gathered, P);
            const std::vector<long> own = keyedIntervalCounts(
                rows, splitters, splitterKeys(splitters, gathered, gatheredKeys));
            packKeyed(rows.keyedRows(), sendWire, weighted ? &sendWeights : nullptr);
            const long firstRank = sendRows(own);
            keyedReceived.clear();
            for (int r = 0; r < P; ++r)
                unpackKeyed(recvWire.data() + recvAt[count(r)],
                            weighted ? recvWeights.data() + recvAt[count(r)] : nullptr,
                            count(recvCounts[count(r)]), r, keyedReceived);
            // The open rows: asked of their senders by their places in what
            // each sent here, answered with their exact distances.
            const double F = rows.chainFactor();
            keyedMerge.open(keyedReceived, recvCounts, F, asks);
            askFlat.clear();
            for (int r = 0; r < P; ++r) {
                askCounts[count(r)] = static_cast<int>(asks[count(r)].size());
                askFlat.insert(askFlat.end(), asks[count(r)].begin(), asks[count(r)].end());
            }
            placesOf(askCounts, askAt);
            MPI_Alltoall(askCounts.data(), 1, MPI_INT, toldCounts.data(), 1, MPI_INT, comm_);
            placesOf(toldCounts, toldAt);
            const int asked = toldAt[count(P - 1)] + toldCounts[count(P - 1)];
            told.resize(count(asked));
            MPI_Alltoallv(askFlat.data(), askCounts.data(), askAt.data(), MPI_INT, told.data(),
                          toldCounts.data(), toldAt.data(), MPI_INT, comm_);
            answers.resize(count(asked));
            for (int r = 0; r < P; ++r)
                for (int j = toldAt[count(r)]; j < toldAt[count(r)] + toldCounts[count(r)]; ++j)
                    answers[count(j)] = rows.exactAt(sendAt[count(r)] + told[count(j)]);
            answered.resize(askFlat.size());
            MPI_Alltoallv(answers.data(), toldCounts.data(), toldAt.data(), MPI_DOUBLE,
                          answered.data(), askCounts.data(), askAt.data(), MPI_DOUBLE, comm_);
            for (int r = 0; r < P; ++r)
                for (int j = 0; j < askCounts[count(r)]; ++j)
                    keyedReceived[count(recvAt[count(r)] + asks[count(r)][count(j)])].d =
                        answered[count(askAt[count(r)] + j)];
            keyedMerge.order(keyedReceived, received);
            chainScores(received, firstRank);
            report.probabilities = scores.data();
        } else {
            // Ranked: the segments over all processes, the splitters, the
            // exchange, the merge and the chain of class sums. A process
            // whose shortcut ranked the row for the keyed exchange measures
            // its distances now (its sample was exact already).
            if (rows.keyedOnly()) {
                rows.measureExact();
                rows.order();
            }
            long nanBefore = 0;
            gathered.clear();
            long shift = 0;
            for (int r = 0; r < P; ++r) {
                const RowNews& n = *newsOf(r);
                if (r == rank_) nanBefore = shift;
                for (std::int64_t j = 0; j < n.samples; ++j) {
                    RankedRow key = sampleOf(r)[j];
                    key.seg += 2 * static_cast<std::int64_t>(shift);
                    gathered.push_back(key);
                }
                shift += static_cast<long>(n.nanRows);
            }
            std::vector<RankedRow>& ordered = rows.ordered();
            shiftSegments(ordered, nanBefore);
            const std::vector<RankedRow> splitters = splittersOf(gathered, P);
            const std::vector<long> own = intervalCounts(ordered, splitters);
            packRows(ordered, sendWire, weighted ? &sendWeights : nullptr);
            const long firstRank = sendRows(own);
            received.clear();
            for (int r = 0; r < P; ++r)
                unpackRows(recvWire.data() + recvAt[count(r)],
                           weighted ? recvWeights.data() + recvAt[count(r)] : nullptr,
                           count(recvCounts[count(r)]), r, received);
            mergeRanked(received, recvCounts);
            chainScores(received, firstRank);
            report.probabilities = scores.data();
        }
        if (rank_ == 0) {
            try {
                if (!zelk::commit_row(commitHooks, report, out + k * width, width)) ended = true;
            } catch (...) {
                error = std::current_exception();
                ended = true;
            }
        } else {
            forwardStopSignal(comm_, forwarded);
        }
    }
    settleForwardedSignals(comm_, rank_);
    if (error) std::rethrow_exception(error);
}

} // namespace zelk_mpi
