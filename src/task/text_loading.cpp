// The text formats of a file task: the checking pass over the text read,
// then the loaders.
#include "task/text_loading.h"

#include "task/task_failure.h"

#include "zelk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelk::task {

// File types 0, 1 and 2: the checking pass, then the loaders.
void loadTextFiles(const FileTaskSettings& s, long fileType,
                   const std::string& learnText, const std::string& testText,
                   const std::string& weights, const std::string& text, bool speak,
                   TaskData& d, std::vector<zelk::input::UnknownClass>& unknown,
                   const std::function<void()>& beforeTest) {
    const char* learn = s.learningFile.c_str();
    const char* test = s.testFile.c_str();
    if (fileType != 2) {
        const long items = zelk::input::firstLineItemCount(learnText);
        if (items < 1) {
            zelk::input::FileShape shape;
            check(zelk::input::checkDataFile(s.learningFile, "learning file", learnText, fileType, 0,
                                           1, shape));
            throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile + " holds no row");
        }
        d.inputs = items - 1;
        if (d.inputs == 0)
            throw TaskFailure(kExitBadInput,
                              s.learningFile + ", line 1: one item, a class without inputs",
                              learnText.substr(0, learnText.find('\n')).find(',') !=
                                      std::string::npos
                                  ? "the file looks comma-separated: FileType=csv reads it"
                                  : "");
    } else if (s.dim < 0) {
        if (speak)
            std::printf("Input error: You have to state the dimension using DIM=... named "
                        "parameter when using FileType=2.\n");
        throw TaskFailure(kExitUsage, "FileType=2 needs the dimension: DIM=...");
    } else {
        d.inputs = s.dim;
    }
    zelk::input::FileShape learnShape;
    check(zelk::input::checkDataFile(s.learningFile, "learning file", learnText, fileType, d.inputs,
                                   1, learnShape));
    if (learnShape.rows == 0)
        throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile + " holds no row");
    const long testItems = zelk::input::firstLineItemCount(testText);
    // A row of pairs always ends in its class word, however many items its
    // first line happens to hold.
    d.classItems = fileType == 2 ? 1 : testItems - d.inputs;
    if (fileType != 2 && testItems >= 0 && d.classItems != 0 && d.classItems != 1)
        throw TaskFailure(kExitBadInput,
                          s.testFile + ", line 1: " + std::to_string(testItems) +
                              " items, but the learning rows hold " + std::to_string(d.inputs) +
                              " inputs and a class: a test row needs " +
                              std::to_string(d.inputs) + " or " + std::to_string(d.inputs + 1) +
                              " items");
    zelk::input::FileShape testShape;
    check(zelk::input::checkDataFile(s.testFile, "test file", testText, fileType, d.inputs,
                                   fileType == 2 ? 1 : d.classItems, testShape));
    if (testShape.rows == 0)
        throw TaskFailure(kExitBadInput, "the test file " + s.testFile + " holds no row");
    if (speak && fileType == 1 && learnShape.numericWords)
        hint("every class word of the learning file is a number: FileType=0 reads files of "
             "numbers only");

    if (speak)
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:%li ",
                    text.c_str(), learn, test, weights.c_str(), s.sweic, d.inputs, fileType);

    // Room for every class of the file: the label list holds as many slots
    // as the check found classes, at least the usual 100.
    const long maxClasses = std::max(kMaxClasses, learnShape.classes);
    d.labelList.assign(static_cast<size_t>(maxClasses * kLabLen), '\0');
    // The value row shared by every line read of the task.
    std::vector<double> a(static_cast<size_t>(std::max(kRowItems, d.inputs + 2)), 0.0);
    d.labels = 0;
    CountFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
              maxClasses, 1);
    if (speak) std::printf("RadkuSite=%li  Labels=%li\n", d.learnSize, d.labels);
    if (d.learnSize != learnShape.rows || d.labels != learnShape.classes)
        throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile +
                                             " was read differently by the check and the loader");
    d.learnValues.assign(static_cast<size_t>((d.inputs + 1) * d.learnSize), 0.0);
    d.classSizes.assign(static_cast<size_t>(maxClasses), 0);
    ReadFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
             d.learnValues.data(), d.classSizes.data(), 1);
    beforeTest();
    CountFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
              maxClasses, d.classItems);
    if (d.testSize != testShape.rows)
        throw TaskFailure(kExitBadInput, "the test file " + s.testFile +
                                             " was read differently by the check and the loader");
    d.testValues.assign(static_cast<size_t>((d.inputs + 1) * d.testSize), 0.0);
    ReadFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
             d.testValues.data(), d.classSizes.data(), d.classItems);
    // Test rows of a class the learning file lacks carry the index `labels`.
    bool lacking = false;
    for (long i = 0; i < d.testSize && d.classItems == 1 && !lacking; ++i)
        lacking = d.testValues[static_cast<size_t>(i * (d.inputs + 1) + d.inputs)] ==
                  static_cast<double>(d.labels);
    if (lacking) {
        std::vector<std::string> known;
        for (long c = 0; c < d.labels; ++c)
            known.emplace_back(d.labelList.data() + c * kLabLen,
                               strnlen(d.labelList.data() + c * kLabLen, kLabLen - 1));
        unknown = zelk::input::unknownClasses(testText, fileType, d.inputs, known);
    }
}

} // namespace zelk::task
