// Small scalar helpers and the matrix printer offered under two names.
#include "zelk.h"

#include <cmath>
#include <cstdio>

double Na2(double x) { return x * x; }

// Zero of either sign counts as positive; NaN as negative.
double sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }

double frac(double x) { return x - std::floor(x); }

// Always ten rows of dim values: A must hold 10 * dim values.
void printmatf(const double* A, long dim) {
    for (long r = 0; r < 10; ++r) {
        for (long c = 0; c < dim; ++c) std::printf("%10lg  ", A[r * dim + c]);
        std::printf("\n");
    }
}

void printmat(const double* A, long dim) { printmatf(A, dim); }
