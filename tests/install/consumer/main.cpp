#include <zelk.h>
#include <zelk/zelk.hpp>

#include <cstdio>

int main() {
    printversion();
    // Four learning rows whose classes in rank order are 0, 1, 0, 1.
    const double learn[] = {0, 0, 0, 1, 0, 0, 0, 1};
    const TDist dist[] = {{0.1, 0, 0, 0}, {0.2, 1, 0, 0}, {0.3, 2, 0, 0}, {0.4, 3, 0, 0}};
    const long count[] = {2, 2};
    const double weights[] = {1, 1, 1, 1};
    double sums[2];
    double out[2];
    ZELK(learn, out, dist, 1, 2, 0, count, sums, 4, weights, 0);
    std::printf("%g %g\n", out[0], out[1]);

    // The C++ interface: one input, classes 0 near 0 and 1 near 5.
    const double X[] = {0, 1, 4, 5};
    const long y[] = {0, 0, 1, 1};
    const double T[] = {0.5, 4.5};
    zelk::Classifier model;
    model.fit({X, 4, 1}, y, 2);
    const std::vector<long> classes = model.predict({T, 2, 1});
    std::printf("%ld %ld\n", classes[0], classes[1]);
    return 0;
}
