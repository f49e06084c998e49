// The text formats of a file task: the checking pass over the text read,
// then the loaders.
#include "task/text_loading.h"

#include "task/task_failure.h"

#include "input/text_load.h"
#include "support/threads.h"
#include "zelk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelk::task {

// Turns the texts of the learning and the test file into the number tables of TaskData. The count
// of inputs comes first, since both checks and both loads depend on it; then both texts are
// checked before either is loaded. The learning rows must be loaded before the test rows, whose
// classes are looked up in the label list they build. Each loader first reads the text in memory
// and compares the outcome with the check's shape; on a mismatch it falls back to CountFile and
// ReadFile on the file itself. Input that cannot be used ends in a TaskFailure.
long textInputs(const FileTaskSettings& s, long fileType, const std::string& learnText,
                bool speak) {
    // A row of pairs does not show its dimension by its item count, so it must come from DIM=; a
    // negative s.dim means that none was given.
    if (fileType == 2) {
        if (s.dim >= 0) return s.dim;
        if (speak)
            std::printf("Input error: You have to state the dimension using DIM=... named "
                        "parameter when using FileType=2.\n");
        throw TaskFailure(kExitUsage, "FileType=2 needs the dimension: DIM=...");
    }
    const long items = zelk::input::firstLineItemCount(learnText);
    // The full check runs first so that a specific flaw is reported where there is one; a text
    // that passes it is refused as empty. This branch never returns a count.
    if (items < 1) {
        zelk::input::FileShape shape;
        check(zelk::input::checkDataFile(s.learningFile, "learning file", learnText, fileType, 0, 1,
                                         shape));
        throw TaskFailure(kExitBadInput, "the learning file " + s.learningFile + " holds no row");
    }
    // The last item is the class, so a single item leaves no inputs. A first line such as
    // 5.1,3.5,A that counted as one item holds a comma and earns the csv advice.
    if (items == 1)
        throw TaskFailure(kExitBadInput,
                          s.learningFile + ", line 1: one item, a class without inputs",
                          learnText.substr(0, learnText.find('\n')).find(',') != std::string::npos
                              ? "the file looks comma-separated: FileType=csv reads it"
                              : "");
    // Five items on the first line give 4 inputs and the class.
    return items - 1;
}

zelk::input::FileShape checkTextRows(const std::string& name, const std::string& role,
                                     const std::string& text, long fileType, long inputs,
                                     long classItems, long threads) {
    zelk::input::FileShape shape;
    check(zelk::input::checkDataFile(name, role, text, fileType, inputs, classItems, shape,
                                     threads));
    // A text can pass the check and still hold no row; refusing it here lets callers rely on at
    // least one row.
    if (shape.rows == 0) throw TaskFailure(kExitBadInput, "the " + role + " " + name + " holds no row");
    return shape;
}

// Needs d.inputs set and the shape that the check gave for this same text: the shape sizes the
// label list and is what the loaded counts must match.
void loadLearningRows(const std::string& name, const std::string& text, long fileType,
                      const zelk::input::FileShape& shape, long threads, bool speak, TaskData& d) {
    const char* learn = name.c_str();
    // Room for every class of the file: the label list holds as many slots
    // as the check found classes, at least the usual 100.
    const long maxClasses = std::max(kMaxClasses, shape.classes);
    // One flat block with kLabLen characters for each class; the zero fill leaves unused slots as
    // empty strings.
    d.labelList.assign(static_cast<size_t>(maxClasses * kLabLen), '\0');
    // The value row of the line read.
    std::vector<double> a(static_cast<size_t>(std::max(kRowItems, d.inputs + 2)), 0.0);
    d.labels = 0;
    d.classSizes.assign(static_cast<size_t>(maxClasses), 0);
    // From the checked text in memory, on every thread; where that reading
    // is not the check's, the loaders read the file.
    const bool fromText =
        zelk::input::loadTextRows(text, {fileType, d.inputs, 1, true}, d.labels,
                                  d.labelList.data(), maxClasses,
                                  [&d](size_t n) {
                                      // The loader states how many values it needs and writes
                                      // straight into d.learnValues, so the vector must not be
                                      // resized while it runs.
                                      d.learnValues.assign(n, 0.0);
                                      return d.learnValues.data();
                                  },
                                  d.classSizes.data(), threads) == shape.rows &&
        d.labels == shape.classes;
    if (fromText) {
        d.learnSize = shape.rows;
    } else {
        // The reading in memory may have left labels and class sizes behind; without this reset
        // CountFile would start from them.
        d.labels = 0;
        std::fill(d.labelList.begin(), d.labelList.end(), '\0');
        std::fill(d.classSizes.begin(), d.classSizes.end(), 0);
        // The file is read twice on this path: this pass finds the row count, which sizes the
        // table that ReadFile fills below.
        CountFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
                  maxClasses, 1);
    }
    if (speak) std::printf("RadkuSite=%li  Labels=%li\n", d.learnSize, d.labels);
    // After a reading from memory both counts already agree, so this can only stop the fallback,
    // and does so before its table is allocated.
    if (d.learnSize != shape.rows || d.labels != shape.classes)
        throw TaskFailure(kExitBadInput, "the learning file " + name +
                                             " was read differently by the check and the loader");
    if (!fromText) {
        // Each row takes its inputs plus one place for the class: 150 rows of 4 inputs make 750
        // values.
        d.learnValues.assign(static_cast<size_t>((d.inputs + 1) * d.learnSize), 0.0);
        ReadFile(learn, fileType, d.inputs, d.labels, d.labelList.data(), d.learnSize, a.data(),
                 d.learnValues.data(), d.classSizes.data(), 1);
    }
}

// Call it only after loadLearningRows, because the labels and the label list must already be
// filled.
void loadTestRows(const std::string& name, const std::string& text, long fileType,
                  const zelk::input::FileShape& shape, long threads, TaskData& d) {
    const char* test = name.c_str();
    // Recovers the number of slots from the block's size, so it stays equal to the maxClasses used
    // when the list was made.
    const long maxClasses = static_cast<long>(d.labelList.size()) / kLabLen;
    std::vector<double> a(static_cast<size_t>(std::max(kRowItems, d.inputs + 2)), 0.0);
    // Only the row count is compared here. A class missing from the learning file is no mismatch;
    // lackingTestClasses looks for those afterwards.
    const bool testFromText =
        zelk::input::loadTextRows(text, {fileType, d.inputs, d.classItems, false}, d.labels,
                                  d.labelList.data(), maxClasses,
                                  [&d](size_t n) {
                                      d.testValues.assign(n, 0.0);
                                      return d.testValues.data();
                                  },
                                  nullptr, threads) == shape.rows;
    if (testFromText) {
        d.testSize = shape.rows;
    } else {
        CountFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
                  maxClasses, d.classItems);
        // Tested before the allocation, so the table is sized by a row count that the check
        // confirmed.
        if (d.testSize != shape.rows)
            throw TaskFailure(kExitBadInput, "the test file " + name +
                                                 " was read differently by the check and the loader");
        // The class place is kept in every row even when d.classItems is 0, so the row width is
        // the same as in the learning table.
        d.testValues.assign(static_cast<size_t>((d.inputs + 1) * d.testSize), 0.0);
        ReadFile(test, fileType, d.inputs, d.labels, d.labelList.data(), d.testSize, a.data(),
                 d.testValues.data(), d.classSizes.data(), d.classItems);
    }
}

// Sets d.classItems before the rows are checked, as the check and the later load both depend on
// it.
zelk::input::FileShape checkTestText(const FileTaskSettings& s, long fileType,
                                     const std::string& testText, long threads, TaskData& d) {
    const long testItems = zelk::input::firstLineItemCount(testText);
    // A row of pairs always ends in its class word, however many items its
    // first line happens to hold.
    d.classItems = fileType == 2 ? 1 : testItems - d.inputs;
    // With 4 inputs, 5 items give 1 class item and 4 give 0, while 6 would give 2 and are refused.
    // A negative item count passes by and is left to checkTextRows.
    if (fileType != 2 && testItems >= 0 && d.classItems != 0 && d.classItems != 1)
        throw TaskFailure(kExitBadInput,
                          s.testFile + ", line 1: " + std::to_string(testItems) +
                              " items, but the learning rows hold " + std::to_string(d.inputs) +
                              " inputs and a class: a test row needs " +
                              std::to_string(d.inputs) + " or " + std::to_string(d.inputs + 1) +
                              " items");
    return checkTextRows(s.testFile, "test file", testText, fileType, d.inputs,
                         fileType == 2 ? 1 : d.classItems, threads);
}

// File types 0, 1 and 2: the checking pass, then the loaders.
void loadTextFiles(const FileTaskSettings& s, long fileType,
                   const std::string& learnText, const std::string& testText,
                   const std::string& weights, const std::string& text, bool speak,
                   TaskData& d, std::vector<zelk::input::UnknownClass>& unknown,
                   const std::function<void()>& beforeTest) {
    d.inputs = textInputs(s, fileType, learnText, speak);
    // The check and the load take every thread.
    const long threads = zelk::support::classifierThreads();
    // Checking both texts before loading either means that a flawed test file is refused without
    // the learning rows being loaded first.
    const zelk::input::FileShape learnShape =
        checkTextRows(s.learningFile, "learning file", learnText, fileType, d.inputs, 1, threads);
    const zelk::input::FileShape testShape = checkTestText(s, fileType, testText, threads, d);
    if (speak && fileType == 1 && learnShape.numericWords)
        hint("every class word of the learning file is a number: FileType=0 reads files of "
             "numbers only");

    // The line is left open at its end: the row count that loadLearningRows prints next continues
    // it.
    if (speak)
        std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:%li ",
                    text.c_str(), s.learningFile.c_str(), s.testFile.c_str(), weights.c_str(),
                    s.sweic, d.inputs, fileType);
    loadLearningRows(s.learningFile, learnText, fileType, learnShape, threads, speak, d);
    // At this point the learning rows are complete in `d`, while the test rows are checked but not
    // yet loaded.
    beforeTest();
    loadTestRows(s.testFile, testText, fileType, testShape, threads, d);
    unknown = lackingTestClasses(testText, fileType, d);
}

std::vector<zelk::input::UnknownClass> lackingTestClasses(const std::string& testText,
                                                          long fileType, const TaskData& d) {
    // Test rows of a class the learning file lacks carry the index `labels`.
    bool lacking = false;
    // Known classes have the indices 0 to labels - 1, so with 3 classes a 3 marks an unknown one.
    // The class follows the inputs: for row 2 with 4 inputs it is value 2 * 5 + 4 = 14. Without a
    // class item the loop does not run, and the first hit ends it.
    for (long i = 0; i < d.testSize && d.classItems == 1 && !lacking; ++i)
        lacking = d.testValues[static_cast<size_t>(i * (d.inputs + 1) + d.inputs)] ==
                  static_cast<double>(d.labels);
    // Spares the second pass over the text in the usual case that every class is known.
    if (!lacking) return {};
    std::vector<std::string> known;
    for (long c = 0; c < d.labels; ++c) known.push_back(d.className(static_cast<size_t>(c)));
    // The table holds only the index, so the words, first lines and row counts of the unknown
    // classes have to come from the text again.
    return zelk::input::unknownClasses(testText, fileType, d.inputs, known);
}

} // namespace zelk::task
