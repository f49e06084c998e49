// Built with contraction allowed, unlike the library: the multiply-adds here
// must come out fused, which shows that the library check would see them.
double fusedScalar(double a, double b, double c) { return a * b + c; }

void fusedVector(double* x, const double* y, double a, int n) {
    for (int i = 0; i < n; ++i) x[i] += a * y[i];
}
