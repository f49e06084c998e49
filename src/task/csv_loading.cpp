// Comma-separated files of a file task.
#include "task/csv_loading.h"

#include "task/task_failure.h"

#include "support/threads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelk::task {

// Comma-separated files: an optional header line, the class in the last
// column or the one ClassColumn names; the test file may lack that column.
void loadCsvFiles(const FileTaskSettings& s, const std::string& learnText,
                  const std::string& testText, const std::string& weights,
                  const std::string& text, bool speak, TaskData& d,
                  zelk::input::CsvLayout& layout, std::vector<zelk::input::UnknownClass>& unknown,
                  const std::function<void()>& beforeTest) {
    // Turns a reader's fault into the exception that ends the task: status 2 becomes the usage
    // exit, another fault the bad-input exit. Without a fault it does nothing.
    const auto check = [](const zelk::input::CsvFault& f) {
        if (f) throw TaskFailure(f.status == 2 ? kExitUsage : kExitBadInput, f.message, f.hint);
    };
    zelk::input::CsvChoice choice;
    choice.classColumn = s.classColumn;
    choice.ignoreColumns = s.ignoreColumns;
    zelk::input::CsvRows learn;
    std::vector<std::string> classes;
    // The callback sizes d.learnValues when the reader asks for n places, so the values land there
    // directly without a second copy.
    check(zelk::input::readCsvLearning(
        s.learningFile, learnText, choice, layout, learn, classes,
        [&d](std::size_t n) {
            d.learnValues.assign(n, 0.0);
            return d.learnValues.data();
        },
        zelk::support::classifierThreads()));
    d.inputs = static_cast<long>(layout.inputColumns.size());
    d.learnSize = learn.rows;
    d.labels = static_cast<long>(classes.size());
    // Each name gets a slot of kLabLen bytes, zero-filled so that a shorter name ends in a null.
    // At least one slot exists even without classes.
    d.labelList.assign(static_cast<size_t>(std::max(d.labels, 1L) * kLabLen), '\0');
    for (size_t c = 0; c < classes.size(); ++c)
        std::memcpy(d.labelList.data() + c * kLabLen, classes[c].data(), classes[c].size());
    // A row is its inputs followed by its class index stored as a double: with 3 inputs, row 2 has
    // its class at 2 * 4 + 3 = 11.
    const long rowLen = d.inputs + 1;
    d.classSizes.assign(static_cast<size_t>(std::max(d.labels, 1L)), 0);
    for (long i = 0; i < d.learnSize; ++i)
        ++d.classSizes[static_cast<size_t>(d.learnValues[static_cast<size_t>(i * rowLen + d.inputs)])];

    // Printed before beforeTest, so RadkuSite counts the rows as read, not what that callback may
    // leave of them.
    if (speak) {
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:csv ",
                    text.c_str(), s.learningFile.c_str(), s.testFile.c_str(), weights.c_str(),
                    s.sweic, d.inputs);
        std::printf("RadkuSite=%li  Labels=%li\n", d.learnSize, d.labels);
    }
    beforeTest();

    zelk::input::CsvRows test;
    // Takes the layout and class list found in the learning file, so both files share column
    // choices and class indices.
    check(zelk::input::readCsvTest(s.testFile, testText, layout, classes, test,
                                   zelk::support::classifierThreads()));
    d.classItems = test.withClass ? 1 : 0;
    d.testSize = test.rows;
    d.testValues = std::move(test.values);
    unknown = std::move(test.unknown);
}

} // namespace zelk::task
