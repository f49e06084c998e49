// The results file of a classification task: written next to the test file
// with the extension ".RES", a header line and one line per test row (the
// inputs, the true and the found class, the class probabilities and the row
// number); a short line per row on standard output; the number of rows
// found in another class than their own in CountErr[0].
#include "zelkFu.h"

#include "input/text_scan.h"
#include "support/codes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Appends `value` as "%lg" writes it (`fast`: see zelkinput::lgByToChars).
void appendValue(std::string& line, double value, bool fast) {
    char text[64];
    const int n = zelkinput::formatLg(value, text, sizeof text, fast);
    if (n > 0) line.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// The test file name up to its last period (directories included), then
// ".RES"; a name without a period, or whose last period is its first
// character, is kept whole. Any length is allowed.
std::string resultsName(const char* testFile) {
    const char* dot = std::strrchr(testFile, '.');
    std::string name = (dot == nullptr || dot == testFile) ? std::string(testFile)
                                                           : std::string(testFile, dot);
    name += ".RES";
    return name;
}

// The class string of a class index; an index outside the list (a test row
// whose class the learning file lacks) has none and gives an empty text.
void classString(const char* labList, long labels, long index, char* label) {
    if (index >= 0 && index < labels) {
        LabelByIndex(labList, label, labels, index);
    } else {
        label[0] = '\0';
    }
}


} // namespace

void EvalWri(const char* program, const char* SouborSite, const char* TestFile,
             long FileType, long labels, long Vstupu, const double* TST, long RadkuTST,
             long* CountErr, const double* Probab, const char* labList,
             const char* text, double /*DME: accepted, not used*/, long SEL, double Metrics) {
    const std::string name = resultsName(TestFile);
    FILE* res = std::fopen(name.c_str(), "wt");
    if (res == nullptr) {
        std::fputs("Cannot open file of Results.\n", stderr);
        std::exit(1);
    }

    if (Metrics != 0.0) {
        std::fprintf(res,
                     "%s : %s SEL=%li, lrn file=%s, tst file=%s, inputs=%li, FileType=%li, "
                     "Metrics=%lg\n",
                     program, text, SEL, SouborSite, TestFile, Vstupu, FileType, Metrics);
    } else {
        std::fprintf(res, "%s : %s SEL=%li, lrn file=%s, tst file=%s, inputs=%li, FileType=%li\n",
                     program, text, SEL, SouborSite, TestFile, Vstupu, FileType);
    }

    CountErr[0] = 0;
    // A negative number of inputs gives the rows no layout: no row is read.
    // A negative number of classes is no class at all.
    const long rows = Vstupu < 0 ? 0 : RadkuTST;
    const long classes = labels > 0 ? labels : 0;
    char labela[zelkinput::kLabLen];
    char labelXresult[zelkinput::kLabLen];
    const bool fast = zelkinput::lgByToChars();
    std::string line; // a row's line of the results file
    for (long r = 0; r < rows; ++r) {
        const double* row = TST + r * (Vstupu + 1);
        const double* prob = Probab + r * classes;
        const double soll = row[Vstupu];

        // The first strict maximum over the classes, starting from class 0
        // with a maximum of 0.
        long found = 0;
        double best = 0.0;
        for (long j = 0; j < classes; ++j) {
            if (prob[j] > best) {
                best = prob[j];
                found = j;
            }
        }
        if (std::fabs(static_cast<double>(found) - soll) > 0.1) ++CountErr[0];

        classString(labList, labels, zelk::support::classIndex(soll, labels), labela);
        classString(labList, labels, found, labelXresult);
        // The line as "%lg\t" per input, "%s\t%s\t" for the classes, "%lg\t"
        // per class probability and "%li\n" for the row number write it.
        line.clear();
        for (long k = 0; k < Vstupu; ++k) {
            appendValue(line, row[k], fast);
            line += '\t';
        }
        line.append(labela).append(1, '\t').append(labelXresult).append(1, '\t');
        for (long j = 0; j < classes; ++j) {
            appendValue(line, prob[j], fast);
            line += '\t';
        }
        char number[24];
        line.append(number, std::to_chars(number, number + sizeof number, r + 1).ptr);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), res);
        std::printf("%s%c%s%c%li\n", labela, '\t', labelXresult, '\t', r + 1);
    }
    std::fclose(res);
}
