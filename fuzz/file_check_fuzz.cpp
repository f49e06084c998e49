// The checking pass over a data file, for each file type: a file it lets
// through must give the loader exactly the rows it counted.
#include "input/file_check.h"
#include "zelkFu.h"

#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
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
    if (zelk::input::checkDataFile("d.txt", "learning file", text, fileType, dim, 1, shape) ||
        shape.rows == 0)
        return 0;
    // Let through: the loader reads the same rows and classes.
    zelkfuzz::writeFile("d.txt", text);
    const long maxClasses = shape.classes + 1;
    std::vector<char> labList(static_cast<size_t>(maxClasses * 20), '\0');
    std::vector<double> a(size / 2 + 10016, 0.0);
    long labels = 0;
    long rows = 0;
    CountFile("d.txt", fileType, dim, labels, labList.data(), rows, a.data(), maxClasses, 1);
    if (rows != shape.rows || labels != shape.classes) std::abort();
    return 0;
}
