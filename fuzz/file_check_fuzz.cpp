// The checking pass over a data file, for each file type: a file it lets
// through must give the loader exactly the rows it counted. The check and
// the load in parts on several threads give what one thread and the file
// loaders give.
#include "input/file_check.h"
#include "input/text_load.h"
#include "zelkFu.h"

#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelkfuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const long fileType = data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    long dim = data[1] % 8;
    if (fileType != 2) {
        const long items = zelk::input::firstLineItemCount(text);
        if (items < 1) return 0;
        dim = items - 1;
    }
    zelk::input::FileShape shape;
    const zelk::input::FileProblem problem =
        zelk::input::checkDataFile("d.txt", "learning file", text, fileType, dim, 1, shape);
    // Parts as small as a line or two, on three threads.
    const std::size_t least = data[1] / 8;
    zelk::input::FileShape inParts;
    const zelk::input::FileProblem partsProblem =
        zelk::input::checkDataFile("d.txt", "learning file", text, fileType, dim, 1, inParts, 3, least);
    if (partsProblem.message != problem.message || partsProblem.hint != problem.hint ||
        partsProblem.status != problem.status || inParts.rows != shape.rows ||
        inParts.classes != shape.classes || inParts.numericWords != shape.numericWords)
        std::abort();
    if (problem || shape.rows == 0) return 0;
    // Let through: the loader reads the same rows and classes.
    zelkfuzz::writeFile("d.txt", text);
    const long maxClasses = shape.classes + 1;
    std::vector<char> labList(static_cast<size_t>(maxClasses * 20), '\0');
    std::vector<double> a(size / 2 + 10016, 0.0);
    long labels = 0;
    long rows = 0;
    CountFile("d.txt", fileType, dim, labels, labList.data(), rows, a.data(), maxClasses, 1);
    if (rows != shape.rows || labels != shape.classes) std::abort();
    if (fileType == 2) return 0;
    std::vector<double> values(static_cast<size_t>(rows * (dim + 1)), 0.0);
    std::vector<long> counts(static_cast<size_t>(maxClasses), 0);
    ReadFile("d.txt", fileType, dim, labels, labList.data(), rows, a.data(), values.data(),
             counts.data(), 1);
    std::vector<char> partsList(labList.size(), '\0');
    std::vector<double> partsValues;
    std::vector<long> partsCounts(counts.size(), 0);
    long partsLabels = 0;
    const long partsRows = zelk::input::loadTextRows(
        text, {fileType, dim, 1, true}, partsLabels, partsList.data(), maxClasses,
        [&partsValues](std::size_t n) {
            partsValues.assign(n, 0.0);
            return partsValues.data();
        },
        partsCounts.data(), 3, least);
    if (partsRows != rows || partsLabels != labels || partsList != labList ||
        partsCounts != counts || partsValues.size() != values.size() ||
        std::memcmp(partsValues.data(), values.data(), values.size() * sizeof(double)) != 0)
        std::abort();
    return 0;
}
