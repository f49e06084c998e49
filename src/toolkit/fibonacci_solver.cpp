// Fibonacci search for the minimum of a function on an interval, and a
// Gauss-Jordan solver without row exchanges.
#include "zelkFu.h"

#include <cmath>

long FiboNo(long n, long* FiboNo2) {
    if (n <= 1) {
        *FiboNo2 = 0;
        return 1;
    }
    // F(46) is the largest that fits a signed 32-bit integer.
    if (n > 45) n = 45;
    long prev = 1, cur = 1; // F(1), F(2)
    long beforePrev = 0;
    for (long k = 2; k <= n; ++k) { // cur becomes F(k + 1)
        beforePrev = prev;
        const long next = prev + cur;
        prev = cur;
        cur = next;
    }
    *FiboNo2 = beforePrev; // F(n - 1)
    return cur;
}

double WhereMinFceFibo(double (*FUNKCE)(double x, double* par, long npar), double a,
                       double b, long n, double* fcex, double* par, long npar) {
    long fin2 = 0;
    const long fin = FiboNo(n, &fin2);
    double xstr = b - (b - a) * static_cast<double>(fin2) / static_cast<double>(fin);
    double fxstr = FUNKCE(xstr, par, npar);

    // The answer is the last probe and its value; with n <= 1 there is no
    // probe after the first point, and both stay 0.
    double x = 0.0;
    double fx = 0.0;
    for (long i = 1; i < n; ++i) {
        x = a + b - xstr;
        fx = FUNKCE(x, par, npar);
        if (fxstr > fx) {
            if (x < xstr) b = xstr;
            else a = xstr;
            xstr = x;
            fxstr = fx;
        } else {
            if (x < xstr) a = x;
            else b = x;
        }
    }
    *fcex = fx;
    return x;
}

long XXX200(double* a, double* b, long N, double EPSILO, double* DET) {
    if (N <= 0) return 1;
    *DET = 1.0;
    for (long k = 0; k < N; ++k) {
        double* rowK = a + k * N;
        if (std::fabs(rowK[k]) < EPSILO) return 0;
        *DET = rowK[k] * *DET;
        const double d = 1.0 / rowK[k];
        for (long i = k; i < N; ++i) rowK[i] = rowK[i] * d;
        b[k] = b[k] * d;
        for (long j = 0; j < N; ++j) {
            if (j == k) continue;
            double* rowJ = a + j * N;
            const double e = rowJ[k];
            for (long i = k; i < N; ++i) rowJ[i] = rowJ[i] - rowK[i] * e;
            b[j] = b[j] - e * b[k];
        }
    }
    return 1;
}
