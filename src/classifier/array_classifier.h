// The array classifier behind zelkbase, for the C entries that classify
// arrays.
#ifndef ZELK_CLASSIFIER_ARRAY_CLASSIFIER_H
#define ZELK_CLASSIFIER_ARRAY_CLASSIFIER_H

#include "zelk/zelk.hpp"

namespace zelk::classifier {

// zelkbase's computation with every argument of its own (the learning array
// normalized in place unless Repeated is 1), the rows committed through
// `control` in row order. No hook is called when there is no test row.
void classifyArrays(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
                    long classes, long LearnSamples, long TestSamples, long TAResp, double Metric,
                    long Repeated, long* Count, const double* weit,
                    const zelk::RowControl& control);

} // namespace zelk::classifier

#endif // ZELK_CLASSIFIER_ARRAY_CLASSIFIER_H
