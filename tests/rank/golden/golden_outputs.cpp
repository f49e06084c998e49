// Prints one line per run of the classifier: the metric code, the learning
// set, the thread count and a hash of the bits of every probability that
// predict_proba gives (or of the message it throws). The ranking layer is
// reshaped under the rule that no output bit changes: check.sh compares these
// lines, and those of the command, with the ones recorded in hashes.txt.
//
//   golden_outputs [large]   (large: the 140,000-row set too)
//   golden_outputs run CODE ROWS TESTS   (one fixed run on one thread, for
//                                         counting instructions per family)
#include "zelk/zelk.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}
constexpr std::uint64_t kSeed = 14695981039346656037ULL;

struct Random { // a fixed generator: the sets must not depend on the library's
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
    double unit() { return static_cast<double>(next() % 1000003) / 1000003.0; }
};

constexpr std::size_t kCols = 4;

// Small whole numbers in two inputs and quarter steps in a third give equal
// distances; every tenth row repeats an earlier one.
void makeRow(Random& r, double* x) {
    x[0] = static_cast<double>(r.next() % 6);
    x[1] = static_cast<double>(r.next() % 5);
    x[2] = 0.25 * static_cast<double>(r.next() % 4);
    x[3] = r.next() % 2 ? r.unit() * 3.0 : 1.0;
}

struct Set {
    std::vector<double> x;
    std::vector<long> y;
    std::vector<double> weights;
    std::size_t rows;
};

Set learningSet(std::size_t rows, std::uint64_t seed) {
    Set s;
    s.rows = rows;
    s.x.resize(rows * kCols);
    s.y.resize(rows);
    s.weights.resize(rows);
    Random r{seed};
    for (std::size_t i = 0; i < rows; ++i) {
        if (i >= 10 && i % 10 == 0) {
            const std::size_t from = r.next() % i;
            std::memcpy(&s.x[i * kCols], &s.x[from * kCols], kCols * sizeof(double));
        } else {
            makeRow(r, &s.x[i * kCols]);
        }
        s.y[i] = static_cast<long>(r.next() % 3);
        s.weights[i] = 0.5 + static_cast<double>(r.next() % 4);
    }
    return s;
}

// Test rows: fresh ones, one that coincides with a learning row, one within
// 1e-12 of another, and last the rows one at a time whose values lie far
// outside (huge, tiny, negative).
std::vector<double> testRows(const Set& learn, std::size_t fresh, std::uint64_t seed) {
    Random r{seed};
    std::vector<double> t((fresh + 2) * kCols);
    for (std::size_t i = 0; i < fresh; ++i) makeRow(r, &t[i * kCols]);
    std::memcpy(&t[fresh * kCols], &learn.x[5 * kCols], kCols * sizeof(double));
    std::memcpy(&t[(fresh + 1) * kCols], &learn.x[7 * kCols], kCols * sizeof(double));
    t[(fresh + 1) * kCols + 3] += 1e-12;
    return t;
}

const double kEdgeRows[][kCols] = {
    {1e150, 1.0, 0.5, 1.0},
    {1e-200, 1e-200, 0.0, 1e-300},
    {-3.0, -2.0, -0.25, -1.0},
    {2.0, 1.0, 0.25, 1e300},
};

const double kCodes[] = {
    1, 2, 3, 0.5, 1.5, 4, 2.5, 8.5, 0.3, 2.7, 12, 0.05, 2e6, 0.1,
    -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -15, -16, -17,
    -21, -22, -23, -24, -25, -0.5, -13, -14, -26, 0,
};

std::uint64_t predict(const zelk::Classifier& c, const double* rows, std::size_t n, std::uint64_t h) {
    std::vector<double> out(n * c.n_classes());
    try {
        c.predict_proba({rows, n, kCols}, out.data());
        return fnv(h, out.data(), out.size() * sizeof(double));
    } catch (const std::exception& e) {
        const std::string what = std::string("threw ") + e.what();
        return fnv(h, what.data(), what.size());
    }
}

void run(const char* name, const Set& learn, std::size_t fresh, bool weighted) {
    const std::vector<double> tests = testRows(learn, fresh, learn.rows + 17);
    for (double code : kCodes) {
        for (unsigned threads : {1u, 4u}) {
            std::uint64_t h = kSeed;
            try {
                zelk::Options o;
                o.metric = code;
                o.threads = threads;
                zelk::Classifier c(o);
                c.fit({learn.x.data(), learn.rows, kCols}, learn.y.data(), 3,
                      weighted ? learn.weights.data() : nullptr);
                h = predict(c, tests.data(), tests.size() / kCols, h);
                for (const auto& edge : kEdgeRows) h = predict(c, edge, 1, h);
            } catch (const std::exception& e) {
                const std::string what = std::string("threw ") + e.what();
                h = fnv(h, what.data(), what.size());
            }
            std::printf("%s metric=%.17g threads=%u %016llx\n", name, code, threads,
                        static_cast<unsigned long long>(h));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "run") == 0) {
        const Set learn = learningSet(std::stoul(argv[3]), 9);
        const std::vector<double> tests = testRows(learn, std::stoul(argv[4]), 10);
        zelk::Options o;
        o.metric = std::stod(argv[2]);
        o.threads = 1;
        zelk::Classifier c(o);
        c.fit({learn.x.data(), learn.rows, kCols}, learn.y.data(), 3, nullptr);
        std::printf("%016llx\n", static_cast<unsigned long long>(
                                     predict(c, tests.data(), tests.size() / kCols, kSeed)));
        return 0;
    }
    const bool large = argc > 1 && std::strcmp(argv[1], "large") == 0;
    run("rows=50", learningSet(50, 1), 40, false);
    run("rows=50w", learningSet(50, 2), 40, true);
    run("rows=3000", learningSet(3000, 3), 40, false);
    run("rows=3000w", learningSet(3000, 4), 40, true);
    if (large) run("rows=140000", learningSet(140000, 5), 9, false);
    return 0;
}
