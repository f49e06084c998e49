// The C++ interface of ZELK: a fitted nearest-neighbour classifier with no
// side effects.
//
// Every learning row takes part in the answer for a test row: the learning
// rows are ranked by their distance from the test row, each adds its weight
// divided by its rank to the score of its class, the class scores are divided
// by the class sizes and scaled to sum to 1.
//
// Nothing here prints, reads or writes a file, or reads an environment
// variable; the caller owns every array it passes and none of them is changed
// (except the output array). Errors are exceptions derived from zelk::Error.
#ifndef ZELK_ZELK_HPP
#define ZELK_ZELK_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk {

// A matrix in the caller's memory, row-major: rows x cols doubles.
struct MatrixView {
    const double* data;
    std::size_t rows;
    std::size_t cols;
};

enum class Normalization {
    Automatic, // as the file-driven task: every metric code except exactly -5 and -7
    Always,    // centre every input on its learning-set mean and divide by its
               // sample deviation (codes -1 and -2: centre only)
    Never,     // the rows as given
};

struct Options {
    double metric = 2.0; // the metric code: p > 0 is the Lp exponent p; -1 .. -12,
                         // -15 .. -17, -21 .. -25 select the other metrics (the code
                         // of a value v <= 0 is trunc(v - 0.001))
    Normalization normalization = Normalization::Automatic;
    unsigned threads = 0; // worker threads of predict_proba; 0: one per CPU the calling
                          // thread may run on (its affinity mask)
};

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// The base of every error this interface throws.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// An argument that cannot be used: a dimension mismatch, no learning rows, a
// class index out of range, a negative or non-finite weight, a null array, a
// metric code that selects no metric.
class InvalidArgument : public Error {
public:
    explicit InvalidArgument(const std::string& what) : Error(what) {}
};

// predict_proba or predict called before fit.
class NotFitted : public Error {
public:
    NotFitted();
};

// The metric gave a negative distance: the test row lies outside the metric's
// domain. The rows before it were written.
class InvalidDistance : public Error {
public:
    InvalidDistance(std::size_t row, double distance);
    std::size_t row() const { return row_; }        // 0-based test row
    double distance() const { return distance_; } // the negative distance

private:
    std::size_t row_;
    double distance_;
};

// ---------------------------------------------------------------------------
// Per-row control of a predict_proba run
// ---------------------------------------------------------------------------

enum class RowOutcome {
    Scored,          // ranked against every learning row and scored
    Coinciding,      // within 1e-10 of one or more learning rows: the class
                     // distribution of those rows (see predict_proba)
    InvalidDistance, // the metric gave a negative distance; nothing was computed
};

// What became of one test row.
struct RowReport {
    std::size_t row;             // 0-based test row
    RowOutcome outcome;
    double distance;             // InvalidDistance: the negative distance; else 0
    const double* probabilities; // the row's n_classes probabilities; null for
                                 // InvalidDistance and for a Coinciding row when
                                 // write_coinciding is false (not computed then)
};

// Hooks called in row order on the thread that called predict_proba, however
// many threads compute the rows. Every hook may be empty. A hook may throw;
// the exception leaves predict_proba after the workers have stopped.
struct RowControl {
    // Before row k is committed. false stops the run: row k and the later rows
    // are not written, and predict_proba returns normally.
    std::function<bool(std::size_t row)> before_row;
    // After row k was written into the output (or left, see below). false
    // stops the run: the later rows are not written. With this hook set, an
    // InvalidDistance row is reported here (its output row left as it was)
    // instead of thrown.
    std::function<bool(const RowReport& report)> after_row;
    // false: a Coinciding row's output row is left as the caller provided it,
    // the way the array classifier zelkbase does.
    bool write_coinciding = true;
};

// Commits one row the way predict_proba does: before_row, then the row's
// probabilities into out_row (n_classes values) by the rules above, then
// after_row (or, without it, InvalidDistance is thrown). Returns false when
// the run stops. For runners that compute rows elsewhere (another process)
// and commit them in order with the same hooks.
bool commit_row(const RowControl& control, const RowReport& report, double* out_row,
                std::size_t n_classes);

// ---------------------------------------------------------------------------
// The classifier
// ---------------------------------------------------------------------------

namespace classifier {
struct FitRows; // the library's own entry for rows it loaded itself
}

// What fit found in a learning set that it prepares all the same.
struct FitReport {
    // Metric code -2: the classes (indices) whose second-moment matrix is
    // singular or nearly so: fewer learning rows than inputs, or inputs that
    // depend on one another within the class. A matrix without a usable
    // pivot gets the identity factor, so its class is measured by the
    // Euclidean distance instead, which can win or lose that class most test
    // rows; a nearly singular one magnifies rounding noise.
    std::vector<std::size_t> singular_classes;
    // Metric code -1: the same of the one matrix of the whole learning set.
    bool singular_whole_set = false;
};

class Classifier {
public:
    // Throws InvalidArgument for a metric code that selects no metric.
    explicit Classifier(Options options = {});

    // Learns X (rows x n_features) with classes y[i] in 0 .. n_classes-1 and
    // weights (one per row, finite and >= 0, not all 0, their sum below half
    // the largest double so that no class score overflows;
    // nullptr: every weight 1). The
    // arrays are copied and prepared once (normalized rows, means and
    // deviations, Mahalanobis factors for -1 and -2, class counts); the
    // caller's arrays are never changed. A class without learning rows gives
    // not-a-number probabilities, as its score is divided by its size 0.
    void fit(MatrixView X, const long* y, std::size_t n_classes, const double* weights = nullptr);

    // out: T.rows x n_classes(), row-major; every row is written. A test row
    // within 1e-10 of one or more learning rows (a repeated sample) gets the
    // class distribution of those coinciding rows: their weights summed per
    // class and scaled to sum to 1 (when those weights are all 0, each
    // coinciding row counts 1), the answer distance-weighted nearest
    // neighbours give an exact match. Every other row is scored by rank.
    // Rows are independent; the call is const and may run from several
    // threads at once on one fitted object. The threads' working memory
    // (some 40 bytes per learning row and thread) is kept by the fitted
    // object for the next call, as many sets as threads ran at once. Throws
    // InvalidDistance at the first row the metric cannot measure.
    void predict_proba(MatrixView T, double* out) const;
    // The same, with the per-row hooks of `control`.
    void predict_proba(MatrixView T, double* out, const RowControl& control) const;

    // The index of the largest probability per row, the first on ties (a row of
    // not-a-number probabilities gives 0).
    std::vector<long> predict(MatrixView T) const;

    // What the last fit found (empty before fit). Nothing is printed: the
    // command line and the Python package turn it into a hint or a warning.
    const FitReport& fit_report() const;

    std::size_t n_classes() const;  // 0 before fit
    std::size_t n_features() const; // 0 before fit
    const Options& options() const { return options_; }

    struct Model; // the prepared learning set, shared by copies of a fitted object

private:
    friend struct classifier::FitRows;

    Options options_;
    std::shared_ptr<const Model> model_;
};

// ---------------------------------------------------------------------------
// Samples from a text file
// ---------------------------------------------------------------------------

// Samples read by read_samples.
struct Samples {
    std::vector<double> values;       // rows x cols, row-major
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<long> y;              // the class index of each row
    std::vector<std::string> classes; // the class words, by index
    MatrixView X() const { return {values.data(), rows, cols}; }
};

// Reads the text file `path` (the only function here that touches a file,
// and only the one it is given): one sample per line, its numbers, then its
// class word, separated by tabs or spaces; blank lines are skipped and every
// line must hold as many numbers as the first. A class word gets the next
// index when it first appears, after the words of `classes` (pass the
// learning samples' words to read a test file with the same indices).
// Throws Error when the file cannot be read, InvalidArgument for a line that
// does not fit.
Samples read_samples(const std::string& path, std::vector<std::string> classes = {});

// Reads a data file of the command's file type 0 (numbers, then a numeric
// class mark written with six significant digits), 1 (numbers, then a class
// word) or 2 (sparse pairs of index and value ended by -1 -1, then a class
// string of which two characters count) with the check and the loader the
// command uses: the same rows, the classes in order of first appearance, and
// the same refusals. `dim`: the inputs of a row; -1 takes them from the first
// line (types 0 and 1), type 2 needs them. `labelled` false: rows without a
// class item (types 0 and 1), y stays empty. Throws Error when the file
// cannot be read, InvalidArgument for a file the command refuses; what()
// is the text the command writes after "zelk: ", then on a line of its own
// "hint: " and the remedy where there is one.
Samples read_data(const std::string& path, int file_type = 1, long dim = -1,
                  bool labelled = true);

// Which columns of a comma-separated file are what (read_csv).
struct CsvColumns {
    std::string class_column;   // a header name or a number from 1; empty: the last column
    std::string ignore_columns; // header names or numbers from 1, separated by commas
    bool labelled = true;       // false: the rows carry no class, every column is an input
};

// Reads the comma-separated file `path` as the command reads a learning file
// with FileType=csv (ClassColumn=, IgnoreColumns=): an optional header line,
// a byte-order mark skipped, the classes in order of first appearance. The
// command's checks refuse what it refuses: a data frame's unnamed index
// column, a class column (not named in `columns`) of fractional numbers or of
// more distinct values than half the rows, a first row of numbers with a
// flaw, class words with a TAB or a line end. Numbers are read in the C
// conventions whatever the locale. Throws Error when the file cannot be read,
// InvalidArgument (the message, then "; " and the remedy where there is one)
// for a file the command refuses.
Samples read_csv(const std::string& path, const CsvColumns& columns = {});

// The distance between two rows of n values under a metric code, without a
// learning set; codes -1 and -2 need one (their factors) and throw
// InvalidArgument, as does a code that selects no metric. A negative result
// means the rows lie outside the metric's domain.
double distance(double metric, const double* x, const double* y, std::size_t n);

// A metric by the name the command line (Metric=hassanat) and the Python
// package take, and its code; "minkowski" has the code NaN, as its exponent
// is given as the code itself.
struct MetricName {
    const char* name;
    double code;
};

// Every metric name, in the order the help lists them.
const std::vector<MetricName>& metric_names();

} // namespace zelk

#endif // ZELK_ZELK_HPP
