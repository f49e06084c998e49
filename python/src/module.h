// The parts of the compiled module zelk._zelk, each binding its own names.
#ifndef ZELK_PYTHON_MODULE_H
#define ZELK_PYTHON_MODULE_H

#include <pybind11/pybind11.h>

// zelk._zelk.Classifier on the core's zelk::Classifier.
void bindClassifier(pybind11::module_& m);
// zelk._zelk.read_results_rows, the report's reader of results files.
void bindResults(pybind11::module_& m);

#endif // ZELK_PYTHON_MODULE_H
