// Times zelk::Classifier::predict_proba on a task given as raw float64
// files, for the comparison with the Python package (see predict_bench.py).
//
//   zelk_core_predict DIR THREADS REPEATS
//
// DIR holds X.bin (learning rows), y.bin (class indices as int64), T.bin
// (test rows), each preceded by two int64: rows and columns. Prints the
// least wall time of REPEATS calls of predict_proba in seconds and writes
// the probabilities of the last call to DIR/P_core.bin.
#include <zelk/zelk.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> readMatrix(const std::string& path, std::int64_t& rows, std::int64_t& cols) {
    std::ifstream in(path, std::ios::binary);
    std::int64_t shape[2] = {0, 0};
    if (!in.read(reinterpret_cast<char*>(shape), sizeof shape)) {
        throw std::runtime_error("cannot read " + path);
    }
    rows = shape[0];
    cols = shape[1];
    std::vector<T> data(static_cast<std::size_t>(rows * cols));
    if (!in.read(reinterpret_cast<char*>(data.data()),
                 static_cast<std::streamsize>(data.size() * sizeof(T)))) {
        throw std::runtime_error("cannot read the values of " + path);
    }
    return data;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zelk_core_predict DIR THREADS REPEATS\n";
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::int64_t n = 0, d = 0, yn = 0, yc = 0, m = 0, td = 0;
        const auto X = readMatrix<double>(dir + "/X.bin", n, d);
        const auto y64 = readMatrix<std::int64_t>(dir + "/y.bin", yn, yc);
        const auto T = readMatrix<double>(dir + "/T.bin", m, td);
        std::vector<long> y(y64.begin(), y64.end());
        const std::size_t classes = static_cast<std::size_t>(*std::max_element(y.begin(), y.end())) + 1;

        zelk::Options options;
        options.threads = static_cast<unsigned>(std::atoi(argv[2]));
        zelk::Classifier clf(options);
        clf.fit({X.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(d)}, y.data(),
                classes);
        std::vector<double> out(static_cast<std::size_t>(m) * classes);
        double best = 1e300;
        for (int r = 0; r < std::atoi(argv[3]); ++r) {
            const auto start = std::chrono::steady_clock::now();
            clf.predict_proba({T.data(), static_cast<std::size_t>(m), static_cast<std::size_t>(td)},
                              out.data());
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::ofstream res(dir + "/P_core.bin", std::ios::binary);
        res.write(reinterpret_cast<const char*>(out.data()),
                  static_cast<std::streamsize>(out.size() * sizeof(double)));
        if (!res) throw std::runtime_error("cannot write " + dir + "/P_core.bin");
        std::printf("%.6f\n", best);
    } catch (const std::exception& e) {
        std::cerr << "zelk_core_predict: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
