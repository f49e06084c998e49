// zelkbase and its fixed-argument forms: the array classifier
// (classifier/array_classifier.h) with the running row number on standard
// output, the progress file, the stop file "ctrl" and the failure message;
// a test row repeating a learning row is left unwritten.
#include "zelk.h"

#include "classifier/array_classifier.h"
#include "task/array_entries.h"
#include "task/console_rows.h"

long zelk::task::classifyArrays(double* LearnArr, const double* TestArr, double* OutArr,
                                long Dimension, long classes, long LearnSamples, long TestSamples,
                                long TAResp, double Metric, long Repeated, long* Count,
                                const double* weit, const char* Message, bool writeCoinciding) {
    // What a watcher sees of the rows, done in row order on the calling
    // thread whichever thread computed the row.
    ConsoleRows console(ConsoleRows::Settings{}, TestSamples, Metric, Message);
    zelk::classifier::classifyArrays(LearnArr, TestArr, OutArr, Dimension, classes, LearnSamples,
                                     TestSamples, TAResp, Metric, Repeated, Count, weit,
                                     console.control(writeCoinciding));
    return console.finishEntry();
}

long zelkbase(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
              long classes, long LearnSamples, long TestSamples, long TAResp,
              double Metric, long Repeated, long* Count, const double* weit,
              const char* Message) {
    // A row repeating a learning row is left unwritten.
    return zelk::task::classifyArrays(LearnArr, TestArr, OutArr, Dimension, classes,
                                      LearnSamples, TestSamples, TAResp, Metric, Repeated, Count,
                                      weit, Message, false);
}

long zelkbase9(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
               long LearnSamples, long TestSamples, long TAResp, long* Count,
               const double* weit) {
    return zelkbase(LearnArr, TestArr, OutArr, Dimension, 2, LearnSamples, TestSamples, TAResp,
                    -12, 0, Count, weit, "zelk");
}

long zelkbase11(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
                long LearnSamples, long TestSamples, long TAResp, double Metric,
                long* Count, const double* weit, const char* Message) {
    return zelkbase(LearnArr, TestArr, OutArr, Dimension, 2, LearnSamples, TestSamples, TAResp,
                    Metric, 0, Count, weit, Message);
}
