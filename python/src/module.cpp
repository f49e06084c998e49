// The compiled part of the Python package zelk: the data files through the
// library's own readers, the metric dispatcher over two sets of rows, the ROC
// evaluation, the goodness-of-fit statistics and the fitted classifier.
//
// Arrays come in as C-contiguous float64; pybind11 passes such an array
// through without a copy and converts any other array once. Everything that
// can take long runs without the interpreter lock.
#include "module.h"

#include "zelk.h"
#include "zelkFu.h"
#include "zelk/zelk.hpp"
#include "metrics/catalogue.h"
#include "support/codes.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

using CArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using LongArray = py::array_t<long, py::array::c_style | py::array::forcecast>;

// Rows x columns of a two-dimensional array, or a ValueError naming `what`.
std::pair<size_t, size_t> shape2(const CArray& a, const char* what) {
    if (a.ndim() != 2) {
        throw py::value_error(std::string(what) + " must be a two-dimensional array, got " +
                              std::to_string(a.ndim()) + " dimension(s)");
    }
    return {static_cast<size_t>(a.shape(0)), static_cast<size_t>(a.shape(1))};
}

size_t length1(const CArray& a, const char* what) {
    if (a.ndim() != 1) {
        throw py::value_error(std::string(what) + " must be a one-dimensional array, got " +
                              std::to_string(a.ndim()) + " dimension(s)");
    }
    return static_cast<size_t>(a.shape(0));
}

// The library's readers end the process when a file cannot be opened; the
// package asks first and raises the interpreter's own error instead.
void requireReadable(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        errno = EISDIR;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    FILE* f = std::fopen(path.c_str(), "rt");
    if (f == nullptr) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Data files
// ---------------------------------------------------------------------------

// The number of items on the first line of a file, as the command counts them
// to find the dimension (-1 when the first line is empty or the file is).
long firstLineItems(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rt");
    if (f == nullptr) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    std::vector<double> a;
    const long items = CtiRadek(f, a);
    std::fclose(f);
    return items;
}

// Reads a data file through zelk::read_data, the command's check and loader
// of a learning file (labelled) or a test file without class items
// (unlabelled); its refusals are ValueErrors with the command's message.
// Returns the rows and one class string per row (None when unlabelled).
py::tuple loadFile(const std::string& path, long fileType, py::object dimArg,
                   py::object labelledArg) {
    if (fileType < 0 || fileType > 2) {
        throw py::value_error("file_type must be 0, 1 or 2, got " + std::to_string(fileType));
    }
    requireReadable(path);
    long dim = -1;
    bool labelled = true;
    if (fileType == 2) {
        if (dimArg.is_none()) {
            throw py::value_error("file type 2 holds sparse rows: give their length with dim=...");
        }
        dim = dimArg.cast<long>();
        if (!labelledArg.is_none() && !labelledArg.cast<bool>()) {
            throw py::value_error("every row of a file of type 2 ends with a class string");
        }
    } else if (dimArg.is_none() && (labelledArg.is_none() || labelledArg.cast<bool>())) {
        // Read as the command reads its learning file, the dimension from
        // the first line and its refusals included.
    } else {
        const long items = firstLineItems(path);
        if (items < 1) {
            throw py::value_error("the first line of " + path + " holds no items");
        }
        dim = dimArg.is_none() ? items - 1 : dimArg.cast<long>();
        const long extra = items - dim;
        if (labelledArg.is_none()) {
            if (extra != 0 && extra != 1) {
                throw py::value_error("the first line of " + path + " holds " +
                                      std::to_string(items) + " items: dim=" + std::to_string(dim) +
                                      " leaves room for neither no class item nor one");
            }
            labelled = extra == 1;
        } else {
            labelled = labelledArg.cast<bool>();
        }
    }
    const bool ownDim = fileType != 2 && dimArg.is_none() && labelled;
    if (dim < 0 && !ownDim)
        throw py::value_error("dim must not be negative, got " + std::to_string(dim));
    zelk::Samples samples;
    try {
        py::gil_scoped_release release;
        samples = zelk::read_data(path, static_cast<int>(fileType), ownDim ? -1 : dim, labelled);
    } catch (const zelk::Error& e) {
        throw py::value_error(e.what());
    }
    py::array_t<double> x({static_cast<py::ssize_t>(samples.rows),
                           static_cast<py::ssize_t>(samples.cols)});
    auto xm = x.mutable_unchecked<2>();
    for (std::size_t r = 0; r < samples.rows; ++r)
        for (std::size_t j = 0; j < samples.cols; ++j)
            xm(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(j)) =
                samples.values[r * samples.cols + j];
    py::object classes = py::none();
    if (labelled) {
        py::list strings;
        for (const long k : samples.y) strings.append(samples.classes.at(static_cast<size_t>(k)));
        classes = strings;
    }
    return py::make_tuple(x, classes);
}

// Reads a comma-separated file with the command's reader (zelk::read_csv):
// the rows, one class string per row (None when unlabelled).
py::tuple loadCsv(const std::string& path, const std::string& classColumn,
                  const std::string& ignoreColumns, bool labelled) {
    requireReadable(path);
    zelk::CsvColumns columns;
    columns.class_column = classColumn;
    columns.ignore_columns = ignoreColumns;
    columns.labelled = labelled;
    zelk::Samples samples;
    {
        py::gil_scoped_release release;
        samples = zelk::read_csv(path, columns);
    }
    py::array_t<double> x({static_cast<py::ssize_t>(samples.rows),
                           static_cast<py::ssize_t>(samples.cols)});
    std::copy(samples.values.begin(), samples.values.end(), x.mutable_data());
    if (!labelled) return py::make_tuple(x, py::none());
    py::list strings;
    for (const long k : samples.y) strings.append(samples.classes.at(static_cast<size_t>(k)));
    return py::make_tuple(x, strings);
}

// ---------------------------------------------------------------------------
// Metrics
// ---------------------------------------------------------------------------

// The learning rows with a class value after the inputs, the layout that
// CovarMatrix reads.
std::vector<double> withClass(const double* a, size_t rows, size_t cols, const long* y) {
    std::vector<double> out(rows * (cols + 1));
    for (size_t r = 0; r < rows; ++r) {
        std::memcpy(out.data() + r * (cols + 1), a + r * cols, cols * sizeof(double));
        out[r * (cols + 1) + cols] = y != nullptr ? static_cast<double>(y[r]) : 0.0;
    }
    return out;
}

// The Mahalanobis factors of a learning set: one block for code -1 (over all
// rows), one per class for code -2, each from the rows' second moments about
// the origin (CovarMatrix) conjugated by ainvl with the classifier's tolerance.
std::vector<double> factorBlocks(const double* a, size_t rows, size_t cols, const long* y,
                                 long classes) {
    const size_t block = cols * cols;
    const long blocks = y == nullptr ? 1 : classes;
    std::vector<double> cov(block * static_cast<size_t>(blocks) + 1, 0.0);
    std::vector<double> z(cov.size(), 0.0);
    std::vector<double> d(block + 1, 0.0);
    const std::vector<double> learn = withClass(a, rows, cols, y);
    std::vector<long> count(static_cast<size_t>(blocks), 0);
    if (y != nullptr) {
        for (size_t r = 0; r < rows; ++r) ++count[static_cast<size_t>(y[r])];
    }
    const long dim = static_cast<long>(cols);
    for (long k = 0; k < blocks; ++k) {
        double* c = cov.data() + static_cast<size_t>(k) * block;
        CovarMatrix(learn.data(), dim, static_cast<long>(rows), y == nullptr ? -1 : k, cov.data(),
                    count.data());
        ainvl(z.data() + static_cast<size_t>(k) * block, d.data(), c, dim, 1e-6);
    }
    z.resize(block * static_cast<size_t>(blocks));
    return z;
}

// Checks the class indices of code -2 and returns their number.
long classCount(const LongArray& y, size_t rows) {
    if (y.ndim() != 1 || static_cast<size_t>(y.shape(0)) != rows) {
        throw py::value_error("y must hold one class index per row of the learning set (" +
                              std::to_string(rows) + ")");
    }
    long classes = 0;
    const long* p = y.data();
    for (size_t r = 0; r < rows; ++r) {
        if (p[r] < 0) throw py::value_error("class indices in y must not be negative");
        classes = std::max(classes, p[r] + 1);
    }
    return classes;
}

py::array_t<double> mahalanobisFactors(const CArray& a, py::object yArg) {
    const auto [rows, cols] = shape2(a, "X");
    LongArray y;
    long classes = 1;
    const long* yp = nullptr;
    if (!yArg.is_none()) {
        y = yArg.cast<LongArray>();
        classes = classCount(y, rows);
        yp = y.data();
    }
    std::vector<double> z;
    {
        py::gil_scoped_release release;
        z = factorBlocks(a.data(), rows, cols, yp, classes);
    }
    const long blocks = yp == nullptr ? 1 : classes;
    py::array_t<double> out({static_cast<py::ssize_t>(blocks), static_cast<py::ssize_t>(cols),
                             static_cast<py::ssize_t>(cols)});
    if (!z.empty()) std::memcpy(out.mutable_data(), z.data(), z.size() * sizeof(double));
    return out;
}

py::array_t<double> pairwise(const CArray& a, const CArray& b, double metric, py::object yArg) {
    const auto [rowsA, colsA] = shape2(a, "X");
    const auto [rowsB, colsB] = shape2(b, "Y");
    if (colsA != colsB) {
        throw py::value_error("X has " + std::to_string(colsA) + " features but Y has " +
                              std::to_string(colsB));
    }
    const long code = zelk::metrics::selectedTableCode(metric);
    LongArray y;
    const long* yp = nullptr;
    long classes = 1;
    if (code == zelk::metrics::kMahalanobisPerClass) {
        if (yArg.is_none()) {
            throw py::value_error("the class-dependent Mahalanobis metric needs the class index "
                                  "of every row of X (y=...)");
        }
        y = yArg.cast<LongArray>();
        classes = classCount(y, rowsA);
        yp = y.data();
    }
    py::array_t<double> out({static_cast<py::ssize_t>(rowsA), static_cast<py::ssize_t>(rowsB)});
    double* o = out.mutable_data();
    const double* pa = a.data();
    const double* pb = b.data();
    {
        py::gil_scoped_release release;
        std::vector<double> z(1, 0.0);
        if (code == zelk::metrics::kMahalanobisWholeSet ||
            code == zelk::metrics::kMahalanobisPerClass)
            z = factorBlocks(pa, rowsA, colsA, yp, classes);
        const long dim = static_cast<long>(colsA);
        for (size_t i = 0; i < rowsA; ++i) {
            const long cls = yp != nullptr ? yp[i] : 0;
            for (size_t j = 0; j < rowsB; ++j) {
                o[i * rowsB + j] =
                    distance(pa + i * colsA, pb + j * colsA, z.data(), dim, metric, cls);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// ROC evaluation
// ---------------------------------------------------------------------------

py::tuple roc(const CArray& scores, const CArray& truth, double threshold) {
    const size_t n = length1(scores, "scores");
    if (length1(truth, "truth") != n) {
        throw py::value_error("scores and truth differ in length (" + std::to_string(n) + " and " +
                              std::to_string(truth.shape(0)) + ")");
    }
    std::vector<double> resp(scores.data(), scores.data() + n);
    std::vector<double> tv(truth.data(), truth.data() + n);
    std::vector<long> order(n + 1, 0);
    std::vector<std::vector<double>> c(6, std::vector<double>(n + 1, 0.0));
    double minErr[3] = {0.0, 0.0, 0.0};
    long signal = 0;
    for (double t : tv) signal += t >= threshold ? 1 : 0;
    const long background = static_cast<long>(n) - signal;
    if (n < 2 || signal == 0 || background == 0) {
        throw py::value_error("a ROC curve needs at least one signal sample (truth >= " +
                              std::to_string(threshold) +
                              ") and one background sample; got " + std::to_string(signal) +
                              " and " + std::to_string(background));
    }
    long errors = 0;
    {
        py::gil_scoped_release release;
        errors = EvalROC(static_cast<long>(n), resp.data(), tv.data(), threshold, order.data(),
                         c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(),
                         c[5].data(), minErr);
    }
    // The curve: the starting point, the retained corners and the closing
    // point, the first index after 0 whose efficiency is 0.
    size_t points = 1;
    while (points < n && c[0][points] != 0.0) ++points;
    ++points;
    // The cut of each retained corner: the sorted position j whose signal and
    // background counts give its efficiency and background error.
    std::vector<double> cut(points, 0.0);
    cut[0] = -INFINITY;
    for (size_t k = 1; k + 1 < points; ++k) {
        const double s = std::round((1.0 - c[0][k]) * static_cast<double>(signal));
        const double b = std::round((1.0 - c[1][k]) * static_cast<double>(background));
        const long j = static_cast<long>(s + b) - 1;
        cut[k] = resp.at(static_cast<size_t>(j));
    }
    cut[points - 1] = resp[n - 1];
    auto arr = [points](const std::vector<double>& v) {
        py::array_t<double> o(static_cast<py::ssize_t>(points));
        std::memcpy(o.mutable_data(), v.data(), points * sizeof(double));
        return o;
    };
    return py::make_tuple(arr(c[0]), arr(c[1]), arr(cut), arr(c[2]), arr(c[3]), arr(c[4]),
                          arr(c[5]), minErr[2], minErr[0], minErr[1], errors);
}

// ---------------------------------------------------------------------------
// Goodness of fit
// ---------------------------------------------------------------------------

double ksDifference(const CArray& sample, const CArray& reference) {
    const size_t n = length1(sample, "sample");
    const size_t m = length1(reference, "reference");
    return KSdif(static_cast<long>(n), static_cast<long>(m), sample.data(), reference.data());
}

double cvmStatistic(const CArray& sample, const CArray& reference) {
    const size_t n = length1(sample, "sample");
    const size_t m = length1(reference, "reference");
    if (n < 1) throw py::value_error("the sample must hold at least one value");
    return CvMcrit(static_cast<long>(n), static_cast<long>(m), sample.data(), reference.data());
}

double adStatistic(const CArray& x, const CArray& f0) {
    const size_t n = length1(x, "x");
    if (length1(f0, "reference") != n) {
        throw py::value_error("x and reference differ in length");
    }
    if (n < 1) throw py::value_error("x must hold at least one value");
    return ADGcrit(static_cast<long>(n), x.data(), f0.data());
}

double interpolate(double x, const CArray& xrow, const CArray& yrow, long from) {
    const size_t rows = length1(xrow, "xp");
    if (length1(yrow, "fp") != rows) throw py::value_error("xp and fp differ in length");
    if (rows < 1) throw py::value_error("the table must hold at least one row");
    return interpolFast(x, xrow.data(), yrow.data(), static_cast<long>(rows), from, 0);
}

// ---------------------------------------------------------------------------
// Histograms
// ---------------------------------------------------------------------------

// The bins the library chooses for data: trunc(sqrt(n) / 2) bins from the
// smallest to the largest value.
py::tuple histogramParams(const CArray& data) {
    const size_t n = length1(data, "data");
    double p[3] = {0.0, 0.0, 0.0};
    dataHistoParams(static_cast<long>(n), data.data(), p);
    return py::make_tuple(p[0], p[1], p[2]);
}

// The margins and counts of data in the bins (bins, low, high): interval 0
// is the underflow, the last takes everything from the last regular margin on.
py::tuple histogram(const CArray& data, double bins, double low, double high) {
    const size_t n = length1(data, "data");
    const double whole = std::trunc(bins + 0.001);
    if (!(whole >= 0.0 && whole <= 1e7)) {
        throw py::value_error("the number of bins must lie between 0 and 1e7");
    }
    const size_t k = static_cast<size_t>(whole) + 2;
    py::array_t<double> margins(static_cast<py::ssize_t>(k));
    py::array_t<double> counts(static_cast<py::ssize_t>(k));
    const double p[3] = {bins, low, high};
    EvalHisto(static_cast<long>(n), data.data(), margins.mutable_data(), counts.mutable_data(), p);
    return py::make_tuple(margins, counts);
}

// ---------------------------------------------------------------------------
// The specified array classifier, for comparisons in the tests
// ---------------------------------------------------------------------------

// zelkbase on copies of the caller's arrays: returns the probabilities (rows
// it leaves unwritten are NaN) and its result code. It prints row numbers,
// reads "ctrl" and writes "howfar.txt" in the current directory.
py::tuple referenceClassify(const CArray& learn, const CArray& test, long classes, double metric,
                            py::object weightsArg, long repeated) {
    const auto [rows, cols] = shape2(learn, "learn");
    const auto [testRows, testCols] = shape2(test, "test");
    if (cols < 1 || testCols + 1 != cols) {
        throw py::value_error("learn needs the inputs and a class column; test the inputs");
    }
    std::vector<double> l(learn.data(), learn.data() + rows * cols);
    std::vector<double> w(rows, 1.0);
    if (!weightsArg.is_none()) {
        const CArray wa = weightsArg.cast<CArray>();
        if (length1(wa, "weights") != rows) throw py::value_error("one weight per learning row");
        std::memcpy(w.data(), wa.data(), rows * sizeof(double));
    }
    if (classes < 1) throw py::value_error("classes must be at least 1");
    std::vector<long> count(static_cast<size_t>(classes), 0);
    for (size_t r = 0; r < rows; ++r) {
        const double c = l[r * cols + cols - 1];
        if (!(c >= 0.0 && c < static_cast<double>(classes)) || c != std::trunc(c)) {
            throw py::value_error("the class column must hold class indices 0 .. classes - 1");
        }
        ++count[static_cast<size_t>(c)];
    }
    py::array_t<double> out({static_cast<py::ssize_t>(testRows), static_cast<py::ssize_t>(classes)});
    double* o = out.mutable_data();
    std::fill(o, o + testRows * static_cast<size_t>(classes), NAN);
    long result = 0;
    {
        py::gil_scoped_release release;
        result = zelkbase(l.data(), test.data(), o, static_cast<long>(testCols), classes,
                          static_cast<long>(rows), static_cast<long>(testRows), 0, metric,
                          repeated, count.data(), w.data(), "python");
        std::fflush(stdout);
    }
    return py::make_tuple(out, result);
}

} // namespace

// pybind11 3 takes module options after the variable; giving one (the
// default: the module needs the interpreter lock) keeps its variadic macro
// free of -Wpedantic's empty-argument warning.
#if PYBIND11_VERSION_MAJOR >= 3
PYBIND11_MODULE(_zelk, m, py::mod_gil_used()) {
#else
PYBIND11_MODULE(_zelk, m) {
#endif
    m.doc() = "Compiled part of the zelk package; use the functions of zelk itself.";

    m.def("load", &loadFile, py::arg("path"), py::arg("file_type"), py::arg("dim"),
          py::arg("labelled"));
    m.def("load_csv", &loadCsv, py::arg("path"), py::arg("class_column"),
          py::arg("ignore_columns"), py::arg("labelled"));
    m.def("metric_names", [] {
        py::list names;
        for (const zelk::MetricName& n : zelk::metric_names())
            names.append(py::make_tuple(n.name, std::isnan(n.code) ? py::object(py::none())
                                                                   : py::object(py::float_(n.code))));
        return names;
    });
    // The metric catalogue, row by row: code (None: any Lp exponent), name,
    // key family and normalization.
    m.def("metric_catalogue", [] {
        using zelk::metrics::Family;
        using zelk::metrics::Normalization;
        py::list rows;
        for (const zelk::metrics::CatalogueRow& row : zelk::metrics::kCatalogue) {
            const char* family = row.family == Family::Lp            ? "lp"
                                 : row.family == Family::Angle       ? "angle"
                                 : row.family == Family::Mahalanobis ? "mahalanobis"
                                                                     : "exact";
            const char* normalization = row.normalization == Normalization::Standardize ? "standardize"
                                        : row.normalization == Normalization::CentreOnly
                                            ? "centre"
                                            : "as given";
            rows.append(py::make_tuple(std::isnan(row.code) ? py::object(py::none())
                                                            : py::object(py::float_(row.code)),
                                       row.name, family, normalization));
        }
        return rows;
    });
    m.def("integer_code", &zelk::support::metricCode, py::arg("code"));
    m.def("pairwise", &pairwise, py::arg("X"), py::arg("Y"), py::arg("metric"), py::arg("y"));
    m.def("mahalanobis_factors", &mahalanobisFactors, py::arg("X"), py::arg("y"));
    m.def("roc", &roc, py::arg("scores"), py::arg("truth"), py::arg("threshold"));

    m.def("ks_difference", &ksDifference, py::arg("sample"), py::arg("reference"));
    m.def("ks_statistic", py::vectorize([](long n, double d) { return KScrit(n, d); }),
          py::arg("n"), py::arg("difference"));
    m.def("ks_probability", py::vectorize(&KSprob), py::arg("statistic"));
    m.def("cvm_statistic", &cvmStatistic, py::arg("sample"), py::arg("reference"));
    m.def("cvm_probability", py::vectorize(&CvMprob), py::arg("statistic"));
    m.def("cvm_probability_table",
          py::vectorize([](double t) { return CvMprob50(t, 0); }), py::arg("statistic"));
    m.def("ad_statistic", &adStatistic, py::arg("x"), py::arg("reference"));
    m.def("ad_probability", py::vectorize(&ADGprob), py::arg("statistic"));
    m.def("ad_probability_power", py::vectorize(&ADGprobM), py::arg("statistic"));
    m.def("interpolate", &interpolate, py::arg("x"), py::arg("xp"), py::arg("fp"),
          py::arg("start"));

    m.def("histogram_params", &histogramParams, py::arg("data"));
    m.def("histogram", &histogram, py::arg("data"), py::arg("bins"), py::arg("low"),
          py::arg("high"));

    bindClassifier(m);
    bindResults(m);

    m.def("reference_classify", &referenceClassify, py::arg("learn"), py::arg("test"),
          py::arg("classes"), py::arg("metric"), py::arg("weights"), py::arg("repeated"));
}
