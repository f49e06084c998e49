// Each key family's ranking against the plain path on rows the fuzzer
// chooses: values from a palette of ties, zeros, signed zeros, huge, tiny,
// subnormal, infinite and not-a-number values (or raw bits), learning rows
// repeated or equal to a test row. The first bytes choose the metric code,
// the inputs (up to 55, past the crossover of the keys from cross
// products), the row counts, the sort (radix or bucket) and whether the
// test rows are keyed one at a time or in a block. A ranker may hand a row
// back (Plain); otherwise its early exit must be the plain path's
// (tests/support/plain_rank.h), and a ranked row must carry exactly the
// exchange sort's order of the exact distances. Any difference aborts.
#include "metrics/catalogue.h"
#include "rank/family_table.h"
#include "rank/ranker.h"
#include "rank/shortcut_switch.h"

#include "plain_rank.h"
#include "zelkFu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The input, read byte by byte (zeros past its end).
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    double value() {
        static const double kPalette[] = {
            0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 0.5, 1e-10, 1e-9, 1e150, -1e150, 1e300, 1e-300,
            4.9e-324, 2.2e-308, std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
            1.0 + 0x1p-52, 1.0 - 0x1p-53, 0.1, 0.2, 0.3, 7.0};
        constexpr std::size_t kCount = sizeof kPalette / sizeof kPalette[0];
        const std::uint8_t b = next();
        if (b < 200) return kPalette[b % kCount];
        if (b < 240) return static_cast<double>(static_cast<int>(next()) - 128) / 16.0;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | next();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void check(const zelk::rank::Ranker& ranker, zelk::rank::RankOutcome got,
           const zelktest::PlainRank& want, long n) {
    using zelk::rank::RankOutcome;
    if (got == RankOutcome::Plain) return;
    if (want.failed) std::abort();
    if ((got == RankOutcome::TooClose) != want.tooClose) std::abort();
    if (got == RankOutcome::TooClose) return;
    for (long k = 0; k < n; ++k)
        if (ranker.index(k) != want.order[static_cast<std::size_t>(k)]) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zelk::rank::RankOutcome;
    using zelk::rank::Ranker;
    // Lp exponents and every code of the metric catalogue.
    static const std::vector<double> kMetrics = [] {
        std::vector<double> codes = {2.0, 1.0, 3.0, 0.5, 1.5, 4.0, 2.7, 0.1, 0.3, 0.7, 3.3, 9.0, 70.0};
        for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue)
            if (zelk::metrics::isTableRow(row)) codes.push_back(row.code);
        return codes;
    }();
    const auto kMetricCount = static_cast<long>(kMetrics.size());
    Bytes in(data, size);
    const double metric = kMetrics[static_cast<std::size_t>(in.next() % kMetricCount)];
    // Mostly few inputs; now and then as many as the Euclidean keys from
    // cross products take (family_table.h).
    const std::uint8_t dimByte = in.next();
    const long dim = dimByte >= 232 ? zelk::rank::kCrossProductInputs + dimByte % 24 : dimByte % 7;
    const long n = in.next() % 80;
    const std::uint8_t how = in.next();
    const long tests = 1 + how % 5;
    const bool block = (how & 8) != 0;
    const bool bucketed = (how & 16) != 0;
    const long classes = 3;

    std::vector<double> learn(static_cast<std::size_t>(n * (dim + 1)));
    std::vector<long> classOf(static_cast<std::size_t>(n + 1));
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(tests),
                                          std::vector<double>(static_cast<std::size_t>(dim)));
    for (auto& row : rows)
        for (double& v : row) v = in.value();
    for (long i = 0; i < n; ++i) {
        double* x = &learn[static_cast<std::size_t>(i * (dim + 1))];
        const std::uint8_t kind = in.next();
        if (kind < 40 && i > 0) { // a repeated learning row
            std::memcpy(x, &learn[static_cast<std::size_t>((kind % i) * (dim + 1))],
                        sizeof(double) * static_cast<std::size_t>(dim));
        } else if (kind < 60) { // a test row itself
            const auto& row = rows[static_cast<std::size_t>(kind % tests)];
            std::copy(row.begin(), row.end(), x);
        } else {
            for (long j = 0; j < dim; ++j) x[j] = in.value();
        }
        x[dim] = static_cast<double>(i % classes);
        classOf[static_cast<std::size_t>(i)] = static_cast<long>(in.next() % 4) - 1;
    }
    std::vector<double> factors(static_cast<std::size_t>(classes * dim * dim + 1));
    for (double& f : factors) f = static_cast<double>(static_cast<int>(in.next()) - 128) / 64.0;

    zelk::rank::setBucketedSortRows(bucketed ? 1 : 0);
    std::vector<Ranker> rankers;
    rankers.reserve(static_cast<std::size_t>(tests));
    for (long b = 0; b < tests; ++b)
        rankers.emplace_back(metric, dim, n, factors.data(), classOf.data());
    std::vector<zelktest::PlainRank> want;
    for (const auto& row : rows)
        want.push_back(zelktest::plainRank(learn, dim, n, row.data(), metric, factors.data(),
                                 classOf.data()));
    if (block) {
        // Keyed side by side (four lanes where the family has them), then
        // each ordered in turn.
        std::vector<Ranker*> pointers;
        std::vector<const double*> rowPointers;
        for (long b = 0; b < tests; ++b) {
            pointers.push_back(&rankers[static_cast<std::size_t>(b)]);
            rowPointers.push_back(rows[static_cast<std::size_t>(b)].data());
        }
        std::vector<RankOutcome> outcomes(static_cast<std::size_t>(tests), RankOutcome::Plain);
        Ranker::keysOfBlock(pointers.data(), rowPointers.data(), tests, learn.data(), dim + 1, n,
                            outcomes.data());
        for (long b = 0; b < tests; ++b) {
            Ranker& r = rankers[static_cast<std::size_t>(b)];
            if (outcomes[static_cast<std::size_t>(b)] == RankOutcome::Ranked)
                r.finish(learn.data(), dim + 1, n, rowPointers[static_cast<std::size_t>(b)]);
            check(r, outcomes[static_cast<std::size_t>(b)], want[static_cast<std::size_t>(b)], n);
        }
    } else {
        // One ranker over every row, as a worker uses it.
        for (long b = 0; b < tests; ++b) {
            const RankOutcome got =
                rankers[0].rank(learn.data(), dim + 1, n, rows[static_cast<std::size_t>(b)].data());
            check(rankers[0], got, want[static_cast<std::size_t>(b)], n);
        }
    }
    zelk::rank::setBucketedSortRows(0);
    return 0;
}
