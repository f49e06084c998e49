// Iris classified by a program that embeds the classifier (argument: the examples folder).
#include <zelk/zelk.hpp>
#include <cstdio>
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "examples";
    const zelk::Samples learn = zelk::read_samples(dir + "/iris.lrn");
    const zelk::Samples test = zelk::read_samples(dir + "/iris.tst", learn.classes);
    zelk::Classifier model; // Euclidean distance on normalized inputs, every core
    model.fit(learn.X(), learn.y.data(), learn.classes.size());
    std::vector<double> p(test.rows * model.n_classes());
    model.predict_proba(test.X(), p.data());
    for (std::size_t k = 0, c = model.n_classes(); k < test.rows; ++k)
        std::printf("%s %.17g %.17g %.17g\n", test.classes[test.y[k]].c_str(), p[c * k], p[c * k + 1], p[c * k + 2]);
}
