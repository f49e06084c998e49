// zelk::Classifier: the learning set copied and prepared once by fit, then
// classified against by any number of const predict_proba calls.
#include "zelk/zelk.hpp"

#include "zelkFu.h"

#include "classifier/classify_rows.h"
#include "rank/ranker.h"
#include "classifier/fit_rows.h"
#include "classifier/weight_sums.h"
#include "support/fingerprint.h"
#include "support/threads.h"
#include "metrics/catalogue.h"
#include "metrics/metric_codes.h"
#include "support/large_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zelk {

namespace {

// A number as "%.17g" writes it: every bit of it, and short for whole numbers.
std::string number(double x) {
    // The longest result has a sign, 17 digits, a point and an exponent such as e-308, 24
    // characters in all, so nothing is cut off.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The codes a metric value may select, for the message that refuses one.
std::string metricCodes() {
    using namespace zelk::metrics;
    // By the rule in the last part of the message, -3 gives trunc(-3.001) = -3 and 0 gives
    // trunc(-0.001) = 0, so a whole code selects itself.
    return "p > 0 (the Lp metric with exponent p), " + std::to_string(kMahalanobisWholeSet) +
           " and " + std::to_string(kMahalanobisPerClass) +
           " (Mahalanobis over the whole set and per class), " +
           tableCodeRuns(kMahalanobisPerClass - 1) +
           "; a value v <= 0 selects the code trunc(v - 0.001)";
}

void checkMetric(double metric) {
    if (!zelk::metrics::namesMetric(metric))
        throw InvalidArgument("metric code " + number(metric) +
                              " selects no metric; the codes are " + metricCodes());
}

// Shared by fit, predict_proba and checkRows. A null pointer passes when there are no rows or no
// columns, since nothing is read then.
void checkMatrix(const MatrixView& m, const char* name) {
    if (m.data == nullptr && m.rows > 0 && m.cols > 0)
        throw InvalidArgument(std::string(name) + " has " + std::to_string(m.rows) + " x " +
                              std::to_string(m.cols) + " values but no data");
    // Keeps rows x (cols + 1) within half the range of long, the extra column being the class
    // stored after each learning row. The limit is divided instead of the sizes multiplied, so the
    // test itself cannot overflow.
    if (m.cols != 0 && m.rows > std::numeric_limits<long>::max() / 2 / (m.cols + 1))
        throw InvalidArgument(std::string(name) + " is too large");
}

// Always and Never override the metric; Automatic leaves the switch and asks the catalogue. Both
// prepare and fitPart decide through this function, so a part is normalized exactly when the whole
// set was.
bool normalizes(const Options& options) {
    switch (options.normalization) {
    case Normalization::Always: return true;
    case Normalization::Never: return false;
    case Normalization::Automatic: break;
    }
    // The file-driven task's choice: the catalogue's metrics that compare
    // the rows as they are (Clark and Canberra, given by their codes exactly).
    return zelk::metrics::normalizationOf(options.metric) !=
           zelk::metrics::Normalization::AsGiven;
}

} // namespace

NotFitted::NotFitted() : Error("the classifier is not fitted: call fit first") {}

// The distance is written with number() because a fixed six-decimal form would show a value such
// as -1e-12 as -0.000000.
InvalidDistance::InvalidDistance(std::size_t row, double distance)
    : Error("test row " + std::to_string(row) + ": the metric gives the negative distance " +
            number(distance) + ", the row lies outside the metric's domain"),
      row_(row), distance_(distance) {}

// The prepared learning set; immutable once made.
struct Classifier::Model {
    std::size_t features = 0;
    std::size_t classes = 0;
    zelk::support::LargeVector<double> learn; // normalized rows, features + 1 values each (the class last)
    // The means of the features, then as many deviations; 0 and 1 when the rows are not
    // normalized.
    std::vector<double> meansDev;
    // Mahalanobis metrics need features x features values per block, with one block for the whole
    // set or one per class.
    std::vector<double> factors;
    std::vector<long> classOf;
    std::vector<double> weights; // empty: every weight 1
    // Learning rows per class. After fitPart these are the counts of the whole set, not of the
    // rows held here.
    std::vector<long> count;
    // Holds raw pointers into the vectors above, so none of them may be resized once finishModel
    // has run, and the model must stay at its address.
    zelk::classifier::PreparedSet set{};
    // Built from set, which in turn points back to it.
    zelk::classifier::LearningRows rankerRows; // read by every worker's ranker
    // The workers' memory, kept from one predict_proba to the next (and
    // shared, under its lock, by concurrent calls and by copies).
    std::unique_ptr<zelk::classifier::RowScratchPool> scratch;
    FitReport report;
};

// The metric is checked here once, so fit and predict_proba can rely on it naming one.
Classifier::Classifier(Options options) : options_(options) { checkMetric(options_.metric); }

namespace {

// The checks of a learning set of `rows` rows, its class indices and weights.
void checkLearning(std::size_t rows, const long* y, std::size_t n_classes, const double* weights) {
    if (rows == 0) throw InvalidArgument("no learning rows");
    if (y == nullptr) throw InvalidArgument("no class indices (y is null)");
    // The upper bound protects the later conversion of the class count to long.
    if (n_classes == 0 || n_classes > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        throw InvalidArgument("the number of classes must be at least 1");
    for (std::size_t i = 0; i < rows; ++i) {
        // prepare uses the class index as a position in the count array, so a value outside the
        // range would write past its end. With 3 classes only 0, 1 and 2 pass.
        if (y[i] < 0 || static_cast<std::size_t>(y[i]) >= n_classes)
            throw InvalidArgument("class index " + std::to_string(y[i]) + " of learning row " +
                                  std::to_string(i) + " is out of range 0 .. " +
                                  std::to_string(n_classes - 1));
    }
    if (weights != nullptr) {
        // Set by weightsProblem to the row at fault, which the message then names.
        std::size_t row = 0;
        if (const char* problem = zelk::classifier::weightsProblem(weights, rows, row))
            throw InvalidArgument("weight " + number(weights[row]) + " of learning row " +
                                  std::to_string(row) + ": " + problem);
    }
}

// Prepares a model whose learn array holds the rows (features, then the
// class index as a double) as given: normalizes them and makes the rest.
void prepare(Classifier::Model& model, const Options& options, std::size_t features,
             std::size_t rowCount, const long* y, std::size_t n_classes, const double* weights);

// The part of prepare after the statistics: the classes, weights and what
// the classification reads.
void finishModel(Classifier::Model& model, const Options& options, std::size_t rowCount,
                 const long* y, const double* weights);

// The checks of a learning matrix of rowCount rows of features + 1 values
// held in `rows`.
void checkRows(const zelk::support::LargeVector<double>& rows, std::size_t rowCount,
               std::size_t features) {
    // Comes before the product below, which it keeps from overflowing.
    checkMatrix({rows.data(), rowCount, features}, "the learning matrix");
    const std::size_t rowLen = features + 1;
    // More values than needed are accepted; placeClasses cuts them off.
    if (rows.size() < rowCount * rowLen)
        throw InvalidArgument("the learning rows hold " + std::to_string(rows.size()) +
                              " values, fewer than " + std::to_string(rowCount) + " rows of " +
                              std::to_string(rowLen));
}

// Puts the class indices into their places in the rows and lets go of what
// lies past rowCount rows.
void placeClasses(zelk::support::LargeVector<double>& rows, std::size_t rowCount,
                  std::size_t features, const long* y) {
    const std::size_t rowLen = features + 1;
    // The surplus has to go because fingerprint hashes the whole vector, and leftover values would
    // change the result for the same learning set.
    rows.resize(rowCount * rowLen);
    // The rows must already be spaced features + 1 apart. With 3 features the class of row 2 goes
    // to index 2 * 4 + 3 = 11.
    for (std::size_t i = 0; i < rowCount; ++i)
        rows[i * rowLen + features] = static_cast<double>(y[i]);
}

} // namespace

// Builds the new model aside and stores it in the last step, so a call that throws leaves the
// earlier fit usable.
void Classifier::fit(MatrixView X, const long* y, std::size_t n_classes, const double* weights) {
    checkMatrix(X, "the learning matrix");
    checkLearning(X.rows, y, n_classes, weights);

    auto model = std::make_shared<Model>();
    const std::size_t rowLen = X.cols + 1;
    // A copy is needed because normalization rewrites the rows in place and the caller's matrix is
    // read-only.
    model->learn.resize(X.rows * rowLen);
    for (std::size_t i = 0; i < X.rows; ++i) {
        // The source rows are X.cols apart, the stored ones X.cols + 1. With 3 columns, row 1 is
        // read from 3 .. 5 and written to 4 .. 6, and its class goes to 7.
        std::copy(X.data + i * X.cols, X.data + (i + 1) * X.cols, model->learn.data() + i * rowLen);
        model->learn[i * rowLen + X.cols] = static_cast<double>(y[i]);
    }
    prepare(*model, options_, X.cols, X.rows, y, n_classes, weights);
    model_ = std::move(model);
}

// Does the work of Classifier::fit without copying the matrix: the caller's vector becomes the
// model's own. The checks run before the move, so a refused call leaves that vector as it was.
void classifier::FitRows::fit(Classifier& c, zelk::support::LargeVector<double>&& rows,
                              std::size_t rowCount, std::size_t features, const long* y,
                              std::size_t n_classes, const double* weights) {
    checkRows(rows, rowCount, features);
    checkLearning(rowCount, y, n_classes, weights);

    auto model = std::make_shared<Classifier::Model>();
    model->learn = std::move(rows);
    // Must precede prepare, which expects each row to end with its class.
    placeClasses(model->learn, rowCount, features, y);
    prepare(*model, c.options_, features, rowCount, y, n_classes, weights);
    c.model_ = std::move(model);
}

// Fits on a slice of a learning set but takes means, deviations, counts and factors from the whole
// set, so each value is normalized as it would be there. Statistics made from the slice alone
// would give other distances.
void classifier::FitRows::fitPart(Classifier& c, zelk::support::LargeVector<double>&& rows,
                                  std::size_t rowCount, std::size_t features, const long* y,
                                  std::size_t n_classes, const double* weights,
                                  const WholeSet& whole) {
    checkRows(rows, rowCount, features);
    // The part's own checks; what needs every row (the sum of the weights,
    // weights all 0) was checked over the whole set.
    if (whole.rows == 0) throw InvalidArgument("no learning rows");
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow. With 100 rows in the whole set and firstRow 90, 10 rows pass and 11 do not.
    if (whole.firstRow > whole.rows || rowCount > whole.rows - whole.firstRow)
        throw InvalidArgument("the part's rows " + std::to_string(whole.firstRow) + " .. " +
                              std::to_string(whole.firstRow + rowCount) +
                              " lie outside the learning set's " + std::to_string(whole.rows));
    // A part may be empty, which checkLearning would refuse. The weights are withheld from it
    // because it would also refuse a part whose weights are all 0, though other parts may have
    // positive ones.
    if (rowCount > 0) checkLearning(rowCount, y, n_classes, nullptr);
    if (weights != nullptr) {
        for (std::size_t i = 0; i < rowCount; ++i)
            if (!(std::isfinite(weights[i]) && weights[i] >= 0.0))
                throw InvalidArgument("weight " + number(weights[i]) + " of learning row " +
                                      std::to_string(whole.firstRow + i) +
                                      ": a weight must be a finite number >= 0");
    }
    // meansDev holds two values per feature, so 5 features need 10.
    if (whole.meansDev.size() != 2 * features || whole.count.size() != n_classes)
        throw InvalidArgument("the whole set's statistics are for " +
                              std::to_string(whole.meansDev.size() / 2) + " inputs and " +
                              std::to_string(whole.count.size()) + " classes, not " +
                              std::to_string(features) + " and " + std::to_string(n_classes));
    const long code = zelk::metrics::selectedTableCode(c.options_.metric);
    const bool mahalanobis = code == zelk::metrics::kMahalanobisWholeSet ||
                             code == zelk::metrics::kMahalanobisPerClass;
    // Per-class Mahalanobis has one block of factors for each class: 3 classes and 4 features take
    // 3 * 16 = 48 values, the whole-set form 16.
    const std::size_t blocks = code == zelk::metrics::kMahalanobisPerClass
                                   ? std::max<std::size_t>(n_classes, 1)
                                   : 1;
    // At least one value is expected even with no features, where the product is 0.
    if (mahalanobis && whole.factors.size() != std::max<std::size_t>(blocks * features * features, 1))
        throw InvalidArgument("the whole set's Mahalanobis factors hold " +
                              std::to_string(whole.factors.size()) + " values");

    auto model = std::make_shared<Classifier::Model>();
    model->learn = std::move(rows);
    placeClasses(model->learn, rowCount, features, y);
    // prepare is not run for a part, so the fields it would set are filled here; finishModel reads
    // both sizes.
    model->features = features;
    model->classes = n_classes;
    model->meansDev = whole.meansDev;
    model->count = whole.count;
    // The normalization of each value as normalize() makes it.
    if (normalizes(c.options_)) {
        const double* mean = model->meansDev.data();
        const double* dev = mean + features;
        const std::size_t rowLen = features + 1;
        for (std::size_t r = 0; r < rowCount; ++r) {
            double* row = model->learn.data() + r * rowLen;
            // A value of 7 with mean 4 and deviation 2 becomes 1.5. The loop ends before the class
            // at the end of the row, which must stay a plain index.
            for (std::size_t j = 0; j < features; ++j) row[j] = (row[j] - mean[j]) / dev[j];
        }
    }
    // Other codes read no factor: the single zero a fit keeps for them.
    model->factors = mahalanobis ? whole.factors : std::vector<double>(1, 0.0);
    model->report = whole.report;
    // Runs after the last change to the vectors, because it stores their addresses.
    finishModel(*model, c.options_, rowCount, y, weights);
    c.model_ = std::move(model);
}

// Collects from a fitted classifier what fitPart needs to fit slices of the same learning set. The
// statistics are copied, so they outlive the classifier.
classifier::FitRows::WholeSet classifier::FitRows::wholeSet(const Classifier& c) {
    if (!c.model_) throw NotFitted();
    const Classifier::Model& m = *c.model_;
    WholeSet whole;
    // This counts the rows the classifier holds, so it must have been fitted on the full set and
    // not on a part.
    whole.rows = static_cast<std::size_t>(m.set.learnSamples);
    // A part that starts further on needs its own firstRow set before fitPart.
    whole.firstRow = 0;
    whole.meansDev = m.meansDev;
    const long code = zelk::metrics::selectedTableCode(c.options_.metric);
    // Left empty for other metrics; fitPart does not read it for them.
    if (code == zelk::metrics::kMahalanobisWholeSet || code == zelk::metrics::kMahalanobisPerClass)
        whole.factors = m.factors;
    whole.count = m.count;
    whole.report = m.report;
    return whole;
}

// The reference points into the model and is valid only while a classifier still holds that model;
// a new fit of c replaces c's share.
const classifier::PreparedSet& classifier::FitRows::preparedSet(const Classifier& c) {
    if (!c.model_) throw NotFitted();
    return c.model_->set;
}

// Hashes the options that shape the model and the prepared arrays; an unfitted classifier gives 0.
// The thread count is left out, so classifiers differing only in it agree. The pointers in set are
// left out too, as they differ between equal models.
std::uint64_t classifier::FitRows::fingerprint(const Classifier& c) {
    if (!c.model_) return 0;
    const Classifier::Model& m = *c.model_;
    zelk::support::Fingerprint f;
    f.add(c.options_.metric);
    f.add(static_cast<int>(c.options_.normalization));
    f.add(m.features);
    f.add(m.classes);
    f.add(m.learn.data(), m.learn.size());
    f.add(m.meansDev.data(), m.meansDev.size());
    f.add(m.factors.data(), m.factors.size());
    f.add(m.classOf.data(), m.classOf.size());
    // Empty when every weight is 1, so fitting with no weights and with all weights 1 adds the
    // same here.
    f.add(m.weights.data(), m.weights.size());
    f.add(m.count.data(), m.count.size());
    return f.value();
}

namespace {

void prepare(Classifier::Model& model, const Options& options, std::size_t features,
             std::size_t rowCount, const long* y, std::size_t n_classes, const double* weights) {
    const long dim = static_cast<long>(features);
    const long rows = static_cast<long>(rowCount);
    const long classes = static_cast<long>(n_classes);
    model.features = features;
    model.classes = n_classes;
    model.count.assign(n_classes, 0);
    model.meansDev.assign(2 * features, 0.0);
    // The two branches must leave the same things filled: count and meansDev.
    if (normalizes(options)) {
        // Gets no y: the classes it counts are those at the ends of the rows.
        normalize(model.learn.data(), dim, rows, model.count.data(), classes,
                  model.meansDev.data(), options.metric);
    } else {
        // With the means left at 0 and the deviations at 1, applying (x - mean) / dev leaves a
        // value unchanged.
        std::fill(model.meansDev.begin() + static_cast<std::ptrdiff_t>(features),
                  model.meansDev.end(), 1.0);
        for (std::size_t i = 0; i < rowCount; ++i) ++model.count[static_cast<std::size_t>(y[i])];
    }
    std::vector<std::size_t> singular;
    // Comes after normalization because the factors must fit the rows as they are stored and
    // compared.
    model.factors = zelk::classifier::mahalanobisFactors(model.learn.data(), dim, rows, classes,
                                                        options.metric, model.count.data(),
                                                        &singular);
    // The same list is read in two ways: for the whole-set metric only whether it is empty
    // matters, otherwise its entries are kept as classes.
    if (zelk::metrics::selectedTableCode(options.metric) == zelk::metrics::kMahalanobisWholeSet)
        model.report.singular_whole_set = !singular.empty();
    else
        model.report.singular_classes = std::move(singular);
    finishModel(model, options, rowCount, y, weights);
}

// The common end of prepare and fitPart. It expects learn, meansDev, factors, count and both sizes
// to be final, since the set made here points at them.
void finishModel(Classifier::Model& model, const Options& options, std::size_t rowCount,
                 const long* y, const double* weights) {
    const std::size_t features = model.features;
    const long dim = static_cast<long>(features);
    const long rows = static_cast<long>(rowCount);
    const long classes = static_cast<long>(model.classes);
    model.classOf.assign(y, y + rowCount);
    // Weights are stored only if one differs from 1: {1, 1, 1} leaves the vector empty, while {1,
    // 0.5, 1} keeps all three.
    if (weights != nullptr && std::any_of(weights, weights + rowCount, [](double w) { return w != 1.0; }))
        model.weights.assign(weights, weights + rowCount);

    model.set = zelk::classifier::PreparedSet{
        model.learn.data(),
        dim,
        classes,
        rows,
        options.metric,
        model.meansDev.data(),
        model.meansDev.data() + features,
        model.factors.data(),
        model.classOf.data(),
        model.weights.empty() ? nullptr : model.weights.data(),
        model.count.data()};
    model.rankerRows = zelk::classifier::rankerRowsOf(model.set);
    // Possible only now, as rankerRows is itself made from the set.
    model.set.rankerRows = &model.rankerRows;
    // Made last, from the completed set: predict_proba hands classifyRows only this pool, so the
    // learning set reaches it that way.
    model.scratch = std::make_unique<zelk::classifier::RowScratchPool>(model.set);
}

} // namespace

void Classifier::predict_proba(MatrixView T, double* out) const {
    predict_proba(T, out, RowControl{});
}

// Only reads the model, apart from the scratch pool with its own lock, so several calls may run at
// once. out needs room for T.rows x n_classes values.
void Classifier::predict_proba(MatrixView T, double* out, const RowControl& control) const {
    if (!model_) throw NotFitted();
    const Model& model = *model_;
    checkMatrix(T, "the test matrix");
    if (T.cols != model.features)
        throw InvalidArgument("the test rows have " + std::to_string(T.cols) +
                              " inputs, the learning rows " + std::to_string(model.features));
    // Returns before out is looked at, so a null out is accepted when there are no test rows.
    if (T.rows == 0) return;
    if (out == nullptr) throw InvalidArgument("no output array (out is null)");
    // 0 asks for as many threads as there are usable CPUs; a larger request is cut to kMaxThreads
    // before the conversion to long.
    const long threads =
        options_.threads == 0
            ? zelk::support::usableCpus()
            : static_cast<long>(std::min<unsigned long>(options_.threads,
                                                        zelk::support::kMaxThreads));
    zelk::classifier::classifyRows(*model.scratch,
                                  {T.data, static_cast<long>(T.rows), static_cast<long>(T.cols)},
                                  out, threads, control);
}

// Picks for each row the class with the highest score from predict_proba.
std::vector<long> Classifier::predict(MatrixView T) const {
    if (!model_) throw NotFitted();
    const std::size_t classes = model_->classes;
    std::vector<double> proba(T.rows * classes);
    predict_proba(T, proba.data());
    std::vector<long> best(T.rows, 0);
    for (std::size_t k = 0; k < T.rows; ++k) {
        const double* row = proba.data() + k * classes;
        for (std::size_t c = 1; c < classes; ++c)
            if (row[c] > row[best[k]]) best[k] = static_cast<long>(c);
    }
    return best;
}

const FitReport& Classifier::fit_report() const {
    // Lives for the whole program, so a reference can be returned even when nothing is fitted.
    static const FitReport none;
    return model_ ? model_->report : none;
}

std::size_t Classifier::n_classes() const { return model_ ? model_->classes : 0; }

std::size_t Classifier::n_features() const { return model_ ? model_->features : 0; }

namespace classifier {

// Checks the weights of a complete learning set: the running check started from a sum of 0, then
// the test that needs every row.
const char* weightsProblem(const double* weights, std::size_t rows, std::size_t& row) {
    double sum = 0.0;
    if (const char* problem = weightsProblemAfter(weights, rows, row, sum)) return problem;
    // No weight is negative at this point, so the sum is 0 only if each weight is. The last row is
    // reported, as that is where it becomes certain: row 3 of 4.
    if (rows > 0 && sum == 0.0) {
        row = rows - 1;
        return kAllWeightsZero;
    }
    return nullptr;
}

// Adds to the caller's sum, so the weights can be checked in successive pieces by passing the same
// variable on. row counts within the piece, and all weights being 0 is left to the caller.
const char* weightsProblemAfter(const double* weights, std::size_t rows, std::size_t& row,
                                double& sum) {
    // No class score can overflow while the sum of all weights stays below
    // this: a score is at most its class's weights summed.
    const double limit = std::numeric_limits<double>::max() / 2;
    // The loop runs on the caller's variable, so an early return leaves it at the row at fault.
    for (row = 0; row < rows; ++row) {
        const double w = weights[row];
        if (!(std::isfinite(w) && w >= 0.0)) return "a weight must be a finite number >= 0";
        sum += w;
        // An addition that overflows gives infinity, which is above the limit too and is caught
        // here.
        if (sum > limit)
            return "the weights up to this row sum to more than half the largest double, so "
                   "the class scores could overflow";
    }
    return nullptr;
}

} // namespace classifier

const std::vector<MetricName>& metric_names() {
    // Built on the first call and kept, in the order of the catalogue; the language makes this
    // initialization safe with concurrent callers.
    static const std::vector<MetricName> names = [] {
        std::vector<MetricName> list;
        for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue)
            list.push_back({row.name, row.code});
        return list;
    }();
    return names;
}

// Compares two rows as given, with no normalization and no learning set behind them.
double distance(double metric, const double* x, const double* y, std::size_t n) {
    checkMetric(metric);
    // Positive values are exponents of the Lp metric, so a Mahalanobis code can only come from a
    // value of 0 or less.
    if (metric <= 0.0) {
        const long code = zelk::metrics::selectedTableCode(metric);
        if (code == zelk::metrics::kMahalanobisWholeSet ||
            code == zelk::metrics::kMahalanobisPerClass)
            throw InvalidArgument("metric code " + number(metric) +
                                  " (Mahalanobis) needs the factors of a learning set; "
                                  "use a Classifier");
    }
    // Null rows are accepted when n is 0.
    if (n > 0 && (x == nullptr || y == nullptr)) throw InvalidArgument("a row is null");
    // The leading :: selects the global function; a plain name would find this four-argument one
    // and not compile.
    return ::distance(x, y, nullptr, static_cast<long>(n), metric, 0);
}

} // namespace zelk
