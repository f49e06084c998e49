// ZELK function library: the neighbour record, text input, class labels,
// distance metrics, normalization, report writers and the numeric toolkit.
#ifndef ZELK_ZELKFU_H
#define ZELK_ZELKFU_H

#include <cstddef>
#include <cstdio>
#include <vector>

// ---------------------------------------------------------------------------
// Neighbour record and its comparison callback
// ---------------------------------------------------------------------------
struct TDist {
    double D;   // distance of the learning row from the current test row
    long I;     // index of the learning row
    long V;     // carried along, never set or read
    double der; // carried along, never set or read
};
int TDistCompare(const void* arg1, const void* arg2);

// ---------------------------------------------------------------------------
// Text input: line and record readers, string helpers
// ---------------------------------------------------------------------------
long CtiRadek(FILE* gg, double* a);
// The same line read into a row that grows to hold every item of the line
// (new places are 0); use it wherever the longest line is not known.
long CtiRadek(FILE* gg, std::vector<double>& a);
long CtiRadekAlabel(FILE* gg, double* a, long dim, char* label);
long CtiRadekAlabel2(FILE* gg, double* a, long dim, char* label);
void MYstrcpy(char* a, const char* b, long shiftA, long shiftB, long n);
char* MYstrncpy(char* s1, const char* s2, size_t nn);
long MyStrCmp(const char* a, const char* b);

// Class label list
long LabelIndex(const char* labList, const char* label, long labels);
void LabelByIndex(const char* labList, char* label, long labels, long index);

// Data file scanning and loading
void CountFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
               char* labList, long& RadkuSite, double* a, long MaxClasses, long TAResp);
void ReadFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
              const char* labList, long& RadkuSite, double* a, double* NN,
              long* Count, long TAResp);

// Auxiliary file readers
int FileRowsCount(FILE* ggg);
long contrl();
int FillArray(FILE* gg, double* Arr, int rows, int cols, int emptyRows);

// ---------------------------------------------------------------------------
// Distance metrics
// ---------------------------------------------------------------------------
double Na(double x, double n);
double distance(const double* x, const double* y, const double* ZCovMat,
                long Dimension, double Metrics, long Class);

// Coordinate-wise metrics
double Clark(const double* x, const double* y, long Dimension);
double Lorentz(const double* x, const double* y, long Dimension);
double Canberra(const double* x, const double* y, long Dimension);
double BrayCurtis(const double* x, const double* y, long Dimension);
double Intersection(const double* x, const double* y, long Dimension);
double Hassanat(const double* x, const double* y, long Dimension);
double Ha2(const double* x, const double* y, long Dimension);
double Haha(const double* x, const double* y, long Dimension);
double Ha22(const double* x, const double* y, long Dimension);

// Correlation and angle metrics
double GoodmanKruskalCorrel(const double* x, const double* y, long Dimension);
double GoodmanKruskalDist(const double* x, const double* y, long Dimension);
double KendallCorrel(const double* x, const double* y, long Dimension);
double KendallDist(const double* x, const double* y, long Dimension);
double SpearmanCorrel(const double* x, const double* y, long Dimension);
double SpearmanDist(const double* x, const double* y, long Dimension);
double PearsonCorrel(const double* x, const double* y, long Dimension, long suppressI);
double PearsonDist(const double* x, const double* y, long Dimension);
double JacknifeCorrel(const double* x, const double* y, long Dimension);
double JacknifeDist(const double* x, const double* y, long Dimension);
double Orloci(const double* x, const double* y, long Dimension);
double Angular(const double* x, const double* y, long Dimension);

// Hyperbolic metrics
double arccosh(double x);
double Weierstrass(const double* x, const double* y, long Dimension);
double CayleyKleinHilbert(const double* x, const double* y, long Dimension);

// Mahalanobis metric
void CovarMatrix(const double* LearnArr, long Dimension, long LearnSamples, long Class,
                 double* CovMat, const long* Count);
void ainvl(double* z, double* d, const double* a, long n, double tol);
double mahala(const double* u, const double* v, const double* z, long n);
double MahalanobisDist(const double* x, const double* y, const double* ZCovMat,
                       long Dimension, long Class);

// ---------------------------------------------------------------------------
// Learning-set normalization
// ---------------------------------------------------------------------------
void normalize(double* LearnArr, long Dimension, long LearnSamples, long* Count,
               long classes, double* MeansDev, double Metrics);

// ---------------------------------------------------------------------------
// Reports: results file, register, progress and message files
// ---------------------------------------------------------------------------
void EvalWri(const char* program, const char* SouborSite, const char* TestFile,
             long FileType, long labels, long Vstupu, const double* TST, long RadkuTST,
             long* CountErr, const double* Probab, const char* labList,
             const char* text, double DME, long SEL, double Metrics);
void primsg(const char* Text);
void howfar(long RadkuTST, long radek);
void howfarWhat(long RadkuTST, long radek, const char* Text);
void regist(const char* program, const char* SouborSite, const char* TestFile,
            long RadkuTST, long labels, const long* CountErr, double Metrics,
            const char* text);
void registLong(const char* program, const char* SouborSite, const char* TestFile,
                long RadkuTST, long labels, const long* CountErr, double Metrics,
                const char* text, double DME, long SEL);
void dizpet(long i);

// ---------------------------------------------------------------------------
// Numeric toolkit
// ---------------------------------------------------------------------------
// ROC evaluation
long EvalROC(long Samples, double* Responses, double* TrueVal, double threshold,
             long* OrderNo, double* SigEffi, double* BackErr, double* ClasError,
             double* RejFact, double* Enrichm, double* QualFact, double* MinClasErr);

// Histograms
void EvalHisto(long Samples, const double* Data, double* Margins, double* Bin,
               const double* p);
void dataHistoParams(long Samples, const double* Data, double* p);
void autHistoParams(long Samples, double* p);
void WriHisto(FILE* hh, long Samples, const double* Data, double* p);
void WriDoubleHisto(FILE* hh, long Samples, const double* Data, long Samples2,
                    const double* Data2, double* p, long norm100);

// Goodness-of-fit statistics
double interpolFast(double x, const double* xrow, const double* yrow, long rows,
                    long from, long interpolType);
double KSdif(long n, long m, const double* fx, const double* ff);
double KScrit(long n, double ksdif);
double KSprob(double alam);
double CvMcrit(long n, long m, const double* fx, const double* ff);
double CvMprob(double tkn);
double CvMprob50(double CSvM, long count);
double ADGcrit(long n, const double* x, const double* ff0);
double ADGprob(double tkn);
double ADGprobM(double tkn);

// Line fitting
double HuPsi(double x);
double TuPsi(double x);
double LinRegXY(const double* X, const double* Y, double* slope, double* C, long N,
                double* residu);
double WLReg2(const double* X, const double* Y, const double* W, double* beta, long N,
              double* residu);
double TuHuLReg2(const double* X, const double* Y, double* beta, long N, double* residu,
                 double eps, long TuHu);
double LinRegCountX(const double* X, double* slope, double* C, long N, long ignore);
double LinRegCount3med(const double* X, double* slope, double* C, long N, long ignore);
double Sagginess(const double* X, const double* slope, const double* C, long N,
                 long ignore);

// Numerical derivatives
double der3(const double* x, const double* y, long i, long samples);
double der7h(const double* x, const double* y, long i, long samples);
double dder5(const double* x, const double* y, long i, long samples);
double dder13h(const double* x, const double* y, long i, long samples);

// Random numbers, transforms and scalar helpers
double Na2(double x);
double sign(double x);
double frac(double x);
double NormDist01();
double Gam(long a);
double BetaDist(long a, long b);
void MyRandomize();
double Sigmoida(double x, double MinZ, double MaxZ);
double InvSigmo(double x, double MinZ, double MaxZ);
double ParetoCDF(double x, double xm, double k);
double ParetoCDFsh2zero(double x, double xm, double k);
double WeibullCDF(double x, double lambda, double k);
void printmatf(const double* A, long dim);

// Fibonacci minimum search and linear solver
long FiboNo(long n, long* FiboNo2);
double WhereMinFceFibo(double (*FUNKCE)(double x, double* par, long npar), double a,
                       double b, long n, double* fcex, double* par, long npar);
long XXX200(double* a, double* b, long N, double EPSILO, double* DET);

#endif // ZELK_ZELKFU_H
