// One call of the array classifier zelkbase with everything it leaves behind,
// for the tests that compare a run against an expected one or against the
// plain form of a speed-up.
#ifndef ZELK_TEST_CLASSIFIER_TASK_H
#define ZELK_TEST_CLASSIFIER_TASK_H

#include "zelk.h"

#include "bits.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelktest {

// The arguments of one call.
struct ClassifierTask {
    std::vector<double> learn; // rows of dim inputs, then the class
    std::vector<double> test;  // rows of dim inputs, then taResp responses
    long dim = 1;
    long classes = 2;
    long taResp = 0;
    double metric = 2;
    long repeated = 0;
    std::vector<long> count;  // empty: a 0 for each class
    std::vector<double> weit; // empty: a 1 for each learning row
    std::string message = "msg";

    long learnSamples() const { return static_cast<long>(learn.size()) / (dim + 1); }
    long testSamples() const { return static_cast<long>(test.size()) / (dim + taResp); }
    // The classifier's measure of the work of one row.
    double rowWork() const { return static_cast<double>(learnSamples()) * static_cast<double>(dim); }
};

// What a call leaves behind besides the changes to the task's arrays.
struct ClassifierRun {
    long result = 0;
    std::string out;            // standard output
    std::vector<double> probab; // the output array, `untouched` wherever it was not written
    std::string howfar;         // the progress file "howfar.txt", or "(none)"
};

// Calls zelkbase on the task in the current directory. The task's learning
// rows and counts are left as the call leaves them (normalized, counted);
// empty counts and weights are filled in first.
inline ClassifierRun runClassifier(ClassifierTask& t, double untouched = sentinel()) {
    if (t.count.empty()) t.count.assign(static_cast<size_t>(t.classes > 0 ? t.classes : 0), 0);
    if (t.weit.empty()) t.weit.assign(static_cast<size_t>(t.learnSamples()), 1.0);
    ClassifierRun r;
    r.probab.assign(static_cast<size_t>(t.testSamples() * (t.classes > 0 ? t.classes : 1)),
                    untouched);
    testing::internal::CaptureStdout();
    r.result = zelkbase(t.learn.data(), t.test.data(), r.probab.data(), t.dim, t.classes,
                        t.learnSamples(), t.testSamples(), t.taResp, t.metric, t.repeated,
                        t.count.data(), t.weit.data(), t.message.c_str());
    r.out = testing::internal::GetCapturedStdout();
    r.howfar = std::filesystem::exists("howfar.txt") ? readFile("howfar.txt") : "(none)";
    return r;
}

} // namespace zelktest

#endif // ZELK_TEST_CLASSIFIER_TASK_H
