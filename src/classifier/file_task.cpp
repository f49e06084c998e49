// The file-driven classification task: two file names in, a results file, a
// register row and a progress file out.
#include "zelk.h"

#include "classifier/file_task.h"
#include "classifier/zeroed_array.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kRowItems = 10010;   // the shared value row of the task
constexpr long kMaxClasses = 100;
constexpr long kLabLen = 20;
constexpr long kErrorCounters = 20;

// The weights file named after the learning file: the name up to its last
// period (directories included in the search), then ".wei"; a name whose last
// period is its first character gives "s.wei".
std::string weightsFileName(const std::string& learningFile) {
    const auto dot = learningFile.rfind('.');
    std::string base;
    if (dot == std::string::npos) base = learningFile;
    else if (dot == 0) base = "s";
    else base = learningFile.substr(0, dot);
    return base + ".wei";
}

// The number of items on the first line of a data file.
long firstLineItems(const char* fileName, std::vector<double>& a) {
    FILE* f = std::fopen(fileName, "rt");
    if (f == nullptr) {
        std::fprintf(stderr, "Procedure CountFile: Cannot open file to read %s.\n", fileName);
        std::exit(1);
    }
    const long items = CtiRadek(f, a);
    std::fclose(f);
    return items;
}

// Reduces the learning set to rum rows per class, drawn with replacement
// from the standard generator, class by class; returns the new row count.
long reduceLearningSet(double* NN, long RadkuSite, long Vstupu, long labels, long rum) {
    const long rowLen = Vstupu + 1;
    zelk_classifier::ZeroedArray NN2(static_cast<size_t>(labels * rum * rowLen));
    double* out = NN2.data();
    for (long m = 0; m < labels; ++m) {
        for (long taken = 0; taken < rum;) {
            const double r = static_cast<double>(std::rand());
            const double index = std::trunc(r * static_cast<double>(RadkuSite) / 2147483647.0);
            // Only the generator's largest value gives the index RadkuSite,
            // which names no row: such a draw is passed over like a row of
            // another class, and the next draw follows.
            if (!(index < static_cast<double>(RadkuSite))) continue;
            const double* row = NN + static_cast<long>(index) * rowLen;
            if (std::trunc(row[Vstupu]) != static_cast<double>(m)) continue;
            std::memcpy(out, row, static_cast<size_t>(rowLen) * sizeof(double));
            out += rowLen;
            ++taken;
        }
    }
    std::printf("Reduced learning set to %li samples/class, %li classes, %li inputs.\n", rum,
                labels, Vstupu);
    std::memcpy(NN, NN2.data(), NN2.size() * sizeof(double));
    return rum * labels;
}

// One weight per learning row: item sweic (1-based) of line j of the weights
// file, as an absolute value; a missing line or item gives 1. A sweic below 1
// names no item of any line, so every weight is then 1.
std::vector<double> readWeights(const std::string& weightsFile, long rows, long sweic,
                                std::vector<double>& a) {
    std::vector<double> weit(static_cast<size_t>(rows), 1.0);
    if (weightsFile == "0") return weit;
    FILE* f = std::fopen(weightsFile.c_str(), "rt");
    if (f == nullptr) {
        std::fprintf(stderr, "Cannot open file to read %s.\n", weightsFile.c_str());
        std::exit(1);
    }
    for (long j = 0; j < rows; ++j) {
        const long items = CtiRadek(f, a);
        if (sweic >= 1 && items >= sweic) weit[static_cast<size_t>(j)] = std::fabs(a[static_cast<size_t>(sweic - 1)]);
    }
    std::fclose(f);
    return weit;
}

} // namespace

namespace zelk_classifier {

const std::vector<ExitStatusText>& exitStatusTexts() {
    static const std::vector<ExitStatusText> texts = {
        {kExitDone, "every test row classified; results written"},
        {kExitFileFailure, "a file could not be opened, read or written, or the results would "
                           "replace an input file"},
        {kExitUsage, "a parameter error; nothing was read or written"},
        {kExitBadInput, "a learning or test file that cannot be used as it is (the message "
                        "names the file and the line)"},
        {kExitInvalidDistance, "the metric gave an invalid distance; no results were written"},
        {kExitStopped, "stopped through the stop file; the results hold the rows classified "
                       "before the stop"},
    };
    return texts;
}

long effectiveFileType(const FileTaskSettings& settings) {
    if (settings.fileType >= 0) return settings.fileType;
    const std::string& name = settings.learningFile;
    const std::string csv = ".csv";
    if (name.size() > csv.size() && name.compare(name.size() - csv.size(), csv.size(), csv) == 0)
        return kCsvFileType;
    return 0;
}

} // namespace zelk_classifier

void zelkmain(const char* SouborSite, const char* TestFile, long FileType, long Vstupu,
              double Metric, long /*Repeat: accepted, not used*/, const char* SWEI, long sweic,
              const char* /*txt2: accepted, not used*/, const char* argv0, long RUM) {
    std::printf("\nZELK start. ");

    const std::string weights = std::strcmp(SWEI, "1") == 0 ? weightsFileName(SouborSite)
                                                            : std::string(SWEI);
    std::string text = "ZELK (1/i) method";
    if (weights != "0") text += " sample weighted";

    // The value row shared by every line read of the task.
    std::vector<double> a(kRowItems, 0.0);

    if (FileType != 2) {
        const long items = firstLineItems(SouborSite, a);
        // A first line without items would make the dimension negative.
        if (items < 1) {
            std::fflush(stdout);
            std::fprintf(stderr, "Input error: the first line of the learning file %s holds no items.\n",
                         SouborSite);
            std::exit(1);
        }
        Vstupu = items - 1;
    } else if (Vstupu < 0) {
        // Only -1 means "not given"; any other negative dimension is just as
        // unusable, so it gets the same message.
        std::printf("Input error: You have to state the dimension using DIM=... named parameter "
                    "when using FileType=2.\n");
        std::exit(1);
    }
    // Every row of the task is read through the shared value row.
    if (static_cast<size_t>(Vstupu) + 1 > a.size()) a.resize(static_cast<size_t>(Vstupu) + 1, 0.0);

    const long testItems = firstLineItems(TestFile, a);

    std::printf("\n%s: NNfile:%s TestFile:%s SWEI=%s sweic=%li NoOfInputs:%li FileType:%li ",
                text.c_str(), SouborSite, TestFile, weights.c_str(), sweic, Vstupu, FileType);

    std::vector<char> labList(static_cast<size_t>(kMaxClasses * kLabLen), '\0');
    long labels = 0;
    long RadkuSite = 0;
    CountFile(SouborSite, FileType, Vstupu, labels, labList.data(), RadkuSite, a.data(),
              kMaxClasses, 1);
    std::printf("RadkuSite=%li  Labels=%li\n", RadkuSite, labels);

    const long rowLen = Vstupu + 1;
    zelk_classifier::ZeroedArray NN(static_cast<size_t>(rowLen * RadkuSite));
    std::vector<long> Count(static_cast<size_t>(kMaxClasses), 0);
    ReadFile(SouborSite, FileType, Vstupu, labels, labList.data(), RadkuSite, a.data(), NN.data(),
             Count.data(), 1);

    // Reduction to RUM rows per class.
    for (long m = 0; m < labels; ++m) RUM = std::min(RUM, Count[static_cast<size_t>(m)]);
    if (RUM > 0 && labels * RUM < RadkuSite)
        RadkuSite = reduceLearningSet(NN.data(), RadkuSite, Vstupu, labels, RUM);

    const std::vector<double> weit = readWeights(weights, RadkuSite, sweic, a);

    const long TAResp = testItems - Vstupu;
    long RadkuTST = 0;
    CountFile(TestFile, FileType, Vstupu, labels, labList.data(), RadkuTST, a.data(),
              kMaxClasses, TAResp);
    // Rows that a load or the classifier leaves unwritten (a short file, a
    // test row that coincides with a learning row, the rows after a stop)
    // hold zeros rather than undefined values.
    zelk_classifier::ZeroedArray TST(static_cast<size_t>(rowLen * RadkuTST));
    zelk_classifier::ZeroedArray Probab(static_cast<size_t>(labels * RadkuTST));
    ReadFile(TestFile, FileType, Vstupu, labels, labList.data(), RadkuTST, a.data(), TST.data(),
             Count.data(), TAResp);

    if (TAResp == 1) std::printf("RadkuTST=%li  Labels=%li\n", RadkuTST, labels);
    else std::printf("RadkuTST=%li  no labels\n", RadkuTST);

    // Clark and Canberra rows are used as they are, without normalization;
    // the comparison is on the metric value itself.
    const long noNormalization = (Metric == -5.0 || Metric == -7.0) ? 1 : 0;

    const long result = zelkbase(NN.data(), TST.data(), Probab.data(), Vstupu, labels, RadkuSite,
                                 RadkuTST, 1, Metric, noNormalization, Count.data(), weit.data(),
                                 SouborSite);
    if (result < 1) {
        std::vector<long> CountErr(static_cast<size_t>(kErrorCounters), 0);
        EvalWri(argv0, SouborSite, TestFile, FileType, labels, Vstupu, TST.data(), RadkuTST,
                CountErr.data(), Probab.data(), labList.data(), text.c_str(), 0.0, 0, Metric);
        for (long e = 1; e <= 15; ++e) CountErr[static_cast<size_t>(e)] = 0;
        regist(argv0, SouborSite, TestFile, RadkuTST, labels, CountErr.data(), Metric, text.c_str());
    }
    std::printf("\nZELK ready.\n");
    std::fflush(stdout);
}

void zelkmain2p(const char* SouborSite, const char* TestFile) {
    zelkmain(SouborSite, TestFile, 1, 0, -12, 0, "0", 1, "zelk method 2 par (Hass metric)",
             "zelk2p", 0);
}

void zelkmain3p(const char* SouborSite, const char* TestFile, double Metric) {
    zelkmain(SouborSite, TestFile, 1, 0, Metric, 0, "0", 1, "ZELK with controlled Metric",
             "zelk3p", 0);
}
