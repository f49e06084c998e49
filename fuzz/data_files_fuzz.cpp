// The scan and the load of a data file of each file type, as a learning file
// and then as a test file. The first bytes choose the file type, the
// dimension and whether the test rows carry a class.
#include "zelkFu.h"

#include "fuzz_support.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelkfuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const long fileType = data[0] % 3;
    const long dim = data[1] % 8;
    const long testClass = data[2] % 2;
    zelkfuzz::writeFile("d.txt", std::string(reinterpret_cast<const char*>(data) + 3, size - 3));

    const long maxClasses = 100;
    std::vector<char> labList(static_cast<size_t>(maxClasses * 20), '\0');
    std::vector<double> a(size / 2 + 10016, 0.0);
    long labels = 0;
    long rows = 0;
    CountFile("d.txt", fileType, dim, labels, labList.data(), rows, a.data(), maxClasses, 1);
    std::vector<double> nn(static_cast<size_t>((dim + 1) * (rows > 0 ? rows : 1)), 0.0);
    std::vector<long> count(static_cast<size_t>(maxClasses) + 1, 0);
    ReadFile("d.txt", fileType, dim, labels, labList.data(), rows, a.data(), nn.data(),
             count.data(), 1);
    if (labels == 0) return 0;
    long testRows = 0;
    CountFile("d.txt", fileType, dim, labels, labList.data(), testRows, a.data(), maxClasses,
              testClass);
    std::vector<double> tst(static_cast<size_t>((dim + 1) * (testRows > 0 ? testRows : 1)), 0.0);
    count[0] = count[0] > 0 ? count[0] : 1; // the test mode
    ReadFile("d.txt", fileType, dim, labels, labList.data(), testRows, a.data(), tst.data(),
             count.data(), testClass);
    return 0;
}
