// zelk._zelk.Classifier: the core's fitted classifier for the estimator.
// fit and predict run without the interpreter lock; a C-contiguous float64
// array reaches the core without a copy.
#include "module.h"

#include <zelk/zelk.hpp>

#include <pybind11/numpy.h>

#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

namespace {

using CArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using LongArray = py::array_t<long, py::array::c_style | py::array::forcecast>;

// The result carries the array's raw data pointer, so the array must outlive each use of it. The
// callers below pass their own argument, which lives until the call returns. Shape (5, 3) gives 5
// rows and 3 columns; any other number of dimensions is a ValueError that starts with `what`.
zelk::MatrixView view(const CArray& a, const char* what) {
    if (a.ndim() != 2) {
        throw py::value_error(std::string(what) + " must be a two-dimensional array");
    }
    return {a.data(), static_cast<std::size_t>(a.shape(0)), static_cast<std::size_t>(a.shape(1))};
}

// Matches the exact lower-case spelling; any other string, the empty one included, raises
// ValueError while the constructor's options are still being filled, before a classifier exists.
zelk::Normalization normalization(const std::string& name) {
    if (name == "auto") return zelk::Normalization::Automatic;
    if (name == "always") return zelk::Normalization::Always;
    if (name == "never") return zelk::Normalization::Never;
    throw py::value_error("normalization must be 'auto', 'always' or 'never', got '" + name + "'");
}

} // namespace

void bindClassifier(py::module_& m) {
    // A metric code or an argument the core cannot use is a ValueError; a
    // row outside the metric's domain is too (its message names the row).
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // A null pointer must not be rethrown. An exception that neither handler matches
            // leaves this function, and pybind11 then offers it to the other registered
            // translators.
            if (p) std::rethrow_exception(p);
        } catch (const zelk::InvalidArgument& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const zelk::InvalidDistance& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    py::class_<zelk::Classifier>(m, "Classifier")
        .def(py::init([](double metric, const std::string& norm, unsigned threads) {
                 zelk::Options options;
                 options.metric = metric;
                 options.normalization = normalization(norm);
                 options.threads = threads;
                 return zelk::Classifier(options);
             }),
             py::arg("metric"), py::arg("normalization"), py::arg("threads"))
        .def(
            "fit",
            [](zelk::Classifier& self, const CArray& X, const LongArray& y, std::size_t classes,
               py::object weightsArg) {
                const zelk::MatrixView x = view(X, "X");
                // The core gets y as a bare pointer without a length, so the match with the rows
                // of X has to be established here.
                if (y.ndim() != 1 || static_cast<std::size_t>(y.shape(0)) != x.rows) {
                    throw py::value_error("y must hold one class index per row of X");
                }
                // Declared outside the branch because the cast may create a new converted array:
                // this handle keeps the buffer behind w alive until the fit has returned.
                CArray weights;
                const double* w = nullptr;
                // None leaves w null, which is how the core is called without weights.
                if (!weightsArg.is_none()) {
                    weights = weightsArg.cast<CArray>();
                    if (weights.ndim() != 1 || static_cast<std::size_t>(weights.shape(0)) != x.rows) {
                        throw py::value_error("sample weights must hold one weight per row of X");
                    }
                    w = weights.data();
                }
                // All work on Python objects, casts and error checks included, comes before this
                // point. The lock is taken again when the lambda ends, also when the fit throws,
                // so the translator can set the Python error.
                py::gil_scoped_release release;
                self.fit(x, y.data(), classes, w);
            },
            py::arg("X"), py::arg("y"), py::arg("n_classes"), py::arg("weights"))
        .def(
            "predict_proba",
            [](const zelk::Classifier& self, const CArray& T) {
                const zelk::MatrixView t = view(T, "X");
                // One row per row of T and one column per class: 4 rows and 3 classes give 12
                // doubles, which the core writes directly into the array.
                py::array_t<double> out({static_cast<py::ssize_t>(t.rows),
                                         static_cast<py::ssize_t>(self.n_classes())});
                double* o = out.mutable_data();
                {
                    // The inner block ends the release before the array handle is returned, since
                    // handling it needs the lock.
                    py::gil_scoped_release release;
                    self.predict_proba(t, o);
                }
                return out;
            },
            py::arg("X"))
        .def(
            "predict",
            [](const zelk::Classifier& self, const CArray& T) {
                const zelk::MatrixView t = view(T, "X");
                // A plain vector can be filled without the lock; the NumPy array, whose size comes
                // from the result, is created only once the lock is held again.
                std::vector<long> found;
                {
                    py::gil_scoped_release release;
                    found = self.predict(t);
                }
                py::array_t<long> out(static_cast<py::ssize_t>(found.size()));
                std::copy(found.begin(), found.end(), out.mutable_data());
                return out;
            },
            py::arg("X"))
        .def_property_readonly(
            "singular_classes",
            [](const zelk::Classifier& self) { return self.fit_report().singular_classes; })
        .def_property_readonly(
            "singular_whole_set",
            [](const zelk::Classifier& self) { return self.fit_report().singular_whole_set; })
        .def_property_readonly("n_classes", &zelk::Classifier::n_classes)
        .def_property_readonly("n_features", &zelk::Classifier::n_features);
}
