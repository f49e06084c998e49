// ZELK classifier: the rank scoring, the array and file-driven classifier
// entries and the help texts.
#ifndef ZELK_ZELK_H
#define ZELK_ZELK_H

#include "zelkFu.h"

// Help texts
void printversion();
void commonhelp();
void zelkhelp();
void zelkbasehelp();

void printmat(const double* A, long dim);

// Rank scoring: writes row kk of OutArra from the ordered neighbour records.
void ZELK(const double* LearnArra, double* OutArra, const TDist* Dist, long Dimension,
          long classes, long kk, const long* Count, double* S, long LearnSamples,
          const double* weit, long minCount);

// Array classifier
long zelkbase(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
              long classes, long LearnSamples, long TestSamples, long TAResp,
              double Metric, long Repeated, long* Count, const double* weit,
              const char* Message);
long zelkbase9(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
               long LearnSamples, long TestSamples, long TAResp, long* Count,
               const double* weit);
long zelkbase11(double* LearnArr, const double* TestArr, double* OutArr, long Dimension,
                long LearnSamples, long TestSamples, long TAResp, double Metric,
                long* Count, const double* weit, const char* Message);

// File-driven classification task
void zelkmain(const char* SouborSite, const char* TestFile, long FileType, long Vstupu,
              double Metric, long Repeat, const char* SWEI, long sweic,
              const char* txt2, const char* argv0, long RUM);
void zelkmain2p(const char* SouborSite, const char* TestFile);
void zelkmain3p(const char* SouborSite, const char* TestFile, double Metric);

#endif // ZELK_ZELK_H
