// The C entries that classify arrays (zelkbase and its fixed-argument
// forms): the array classifier with the console hooks.
#ifndef ZELK_TASK_ARRAY_ENTRIES_H
#define ZELK_TASK_ARRAY_ENTRIES_H

namespace zelk::task {

// zelkbase with every argument and effect of its own (the learning array
// normalized in place unless Repeated is 1, the stop file, the row numbers,
// the failure message, the progress file, the results 0 and 9), and one
// choice: `writeCoinciding` false leaves the output row of a test row within
// 1e-10 of a learning row as it was (zelkbase); true gives it the class
// distribution of the coinciding learning rows, as zelk::Classifier does.
long classifyArrays(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
                    long classes, long LearnSamples, long TestSamples, long TAResp, double Metric,
                    long Repeated, long* Count, const double* weit, const char* Message,
                    bool writeCoinciding);

} // namespace zelk::task

#endif // ZELK_TASK_ARRAY_ENTRIES_H
