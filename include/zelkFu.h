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
// qsort comparison of two TDist records by D (ascending); equal distances compare equal.
int TDistCompare(const void* arg1, const void* arg2);

// ---------------------------------------------------------------------------
// Text input: line and record readers, string helpers
// ---------------------------------------------------------------------------
// Reads one line of gg; item k (TAB/space/';' separated, ',' = decimal point) into a[k]. Returns the item count, -1 when no line.
long CtiRadek(FILE* gg, double* a);
// The same line read into a row that grows to hold every item of the line
// (new places are 0); use it wherever the longest line is not known.
long CtiRadek(FILE* gg, std::vector<double>& a);
// Reads dim numbers into a[0..dim-1], then one class word into label (20 chars). 0, or -1 when a number does not convert.
long CtiRadekAlabel(FILE* gg, double* a, long dim, char* label);
// Sparse row: (index, value) pairs into a zeroed a[0..dim-1] until a negative index, then a 2-char class word. 0, or -1.
long CtiRadekAlabel2(FILE* gg, double* a, long dim, char* label);
// Copies at most n chars of b from position shiftB to a from position shiftA, then terminates a.
void MYstrcpy(char* a, const char* b, long shiftA, long shiftB, long n);
// Copies the first min(strlen(s2), nn) chars of s2 to s1 and terminates; s1 == s2 cuts the text. Returns s1.
char* MYstrncpy(char* s1, const char* s2, size_t nn);
// 1 when a and b are equal texts (same length, same chars), else 0.
long MyStrCmp(const char* a, const char* b);

// Class label list
// Class index of label among the labels filled 20-char slots of labList; labels when absent.
long LabelIndex(const char* labList, const char* label, long labels);
// Copies slot index of labList (at most 19 chars) into label; labels is not used.
void LabelByIndex(const char* labList, char* label, long labels, long index);

// Data file scanning and loading
// First pass over file SouborSite of type FileType (0, 1, 2) with Vstupu inputs: RadkuSite = rows; when labels is 0 on entry, collects
// the class strings into labList (at most MaxClasses). a: the caller's row buffer. TAResp: class items per row (0 or 1).
void CountFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
               char* labList, long& RadkuSite, double* a, long MaxClasses, long TAResp);
// Second pass: fills NN with RadkuSite rows of Vstupu inputs + class index. Count[0] == 0 on entry: learning mode (counts rows
// per class into Count); otherwise test mode (class index of each row's string, or 0 when TAResp is 0).
void ReadFile(const char* SouborSite, long FileType, long Vstupu, long& labels,
              const char* labList, long& RadkuSite, double* a, double* NN,
              long* Count, long TAResp);

// Auxiliary file readers
// Number of lines from the stream's position to its end (blank lines not counted); -1 for an empty first line.
int FileRowsCount(FILE* ggg);
// Control number: the truncated first item of file "CNTRL"; 0 without the file, -1 for an unreadable first line.
long contrl();
// Skips emptyRows lines of gg, then fills rows x cols of Arr (row-major) from its lines; missing items are 0. Row count or -1.
int FillArray(FILE* gg, double* Arr, int rows, int cols, int emptyRows);

// ---------------------------------------------------------------------------
// Distance metrics
// ---------------------------------------------------------------------------
// The guarded power |x|^n through exp and log (0 for x == 0); used by the Lp metrics and the toolkit.
double Na(double x, double n);
// Distance of rows x (learning) and y (test) of Dimension inputs under metric code Metrics (p > 0: Lp; else the code table).
// ZCovMat: Mahalanobis factors (codes -1, -2); Class: x's class index (code -2 picks its block). Negative = argument invalid.
double distance(const double* x, const double* y, const double* ZCovMat,
                long Dimension, double Metrics, long Class);

// Coordinate-wise metrics
// Coordinate-wise metrics of rows x and y of Dimension inputs (codes -5, -6, -7, -8, -9, -12, -15, -16, -17).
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
// Correlations of x and y over Dimension inputs; each *Dist is 1 - its *Correl (codes -19 .. -25).
double GoodmanKruskalCorrel(const double* x, const double* y, long Dimension);
double GoodmanKruskalDist(const double* x, const double* y, long Dimension);
double KendallCorrel(const double* x, const double* y, long Dimension);
double KendallDist(const double* x, const double* y, long Dimension);
double SpearmanCorrel(const double* x, const double* y, long Dimension);
double SpearmanDist(const double* x, const double* y, long Dimension);
// suppressI: index of an input left out of the correlation (-1: none); 5 when undefined.
double PearsonCorrel(const double* x, const double* y, long Dimension, long suppressI);
double PearsonDist(const double* x, const double* y, long Dimension);
double JacknifeCorrel(const double* x, const double* y, long Dimension);
double JacknifeDist(const double* x, const double* y, long Dimension);
// Chord distance of the rows seen as vectors (0 .. 2) and the angle between them (radians).
double Orloci(const double* x, const double* y, long Dimension);
double Angular(const double* x, const double* y, long Dimension);

// Hyperbolic metrics
// Hyperbolic metrics: arccosh, and the Weierstrass and Cayley-Klein-Hilbert distances of x and y.
double arccosh(double x);
double Weierstrass(const double* x, const double* y, long Dimension);
double CayleyKleinHilbert(const double* x, const double* y, long Dimension);

// Mahalanobis metric
// Second-moment matrix (Dimension x Dimension, row-major) of the learning rows of class Class (-1: all rows) into CovMat.
void CovarMatrix(const double* LearnArr, long Dimension, long LearnSamples, long Class,
                 double* CovMat, const long* Count);
// Factors the matrix a (n x n) into z with pivots d, so that mahala(u, v, z, n) is the Mahalanobis distance; tol: smallest pivot.
void ainvl(double* z, double* d, const double* a, long n, double tol);
// Mahalanobis distance of u and v with the factor z of ainvl.
double mahala(const double* u, const double* v, const double* z, long n);
// mahala with the factor block of class Class in ZCovMat (Class < 0: the first block).
double MahalanobisDist(const double* x, const double* y, const double* ZCovMat,
                       long Dimension, long Class);

// ---------------------------------------------------------------------------
// Learning-set normalization
// ---------------------------------------------------------------------------
// Centres every input of LearnArr in place and divides it by its sample deviation (only centres for the Mahalanobis
// codes); MeansDev receives the Dimension means, then the Dimension divisors; Count the rows per class.
void normalize(double* LearnArr, long Dimension, long LearnSamples, long* Count,
               long classes, double* MeansDev, double Metrics);

// ---------------------------------------------------------------------------
// Reports: results file, register, progress and message files
// ---------------------------------------------------------------------------
// Writes the results file TestFile + ".RES": a header, then per test row the class string (true class) and the
// probabilities of Probab; CountErr[0] receives the misclassified rows. DME is not used; SEL only appears in the header.
void EvalWri(const char* program, const char* SouborSite, const char* TestFile,
             long FileType, long labels, long Vstupu, const double* TST, long RadkuTST,
             long* CountErr, const double* Probab, const char* labList,
             const char* text, double DME, long SEL, double Metrics);
// Replaces "message.txt" with Text.
void primsg(const char* Text);
// Replaces "howfar.txt" with the progress of row radek of RadkuTST rows.
void howfar(long RadkuTST, long radek);
// As howfar, with Text as a caption.
void howfarWhat(long RadkuTST, long radek, const char* Text);
// Appends the task's row (files, rows, classes, errors CountErr[0], metric) to "register.txt" and echoes it.
void regist(const char* program, const char* SouborSite, const char* TestFile,
            long RadkuTST, long labels, const long* CountErr, double Metrics,
            const char* text);
// As regist, with the selector SEL written; DME is not used.
void registLong(const char* program, const char* SouborSite, const char* TestFile,
                long RadkuTST, long labels, const long* CountErr, double Metrics,
                const char* text, double DME, long SEL);
// Writes i backspace characters to standard output.
void dizpet(long i);

// ---------------------------------------------------------------------------
// Numeric toolkit
// ---------------------------------------------------------------------------
// ROC evaluation
// ROC of Responses against TrueVal (signal: TrueVal >= threshold); sorts both in place. Per-cut curves into SigEffi, BackErr,
// ClasError, RejFact, Enrichm, QualFact; MinClasErr = {minimum error, its response, area}. Returns the minimum error as a count of samples (0 when refused).
long EvalROC(long Samples, double* Responses, double* TrueVal, double threshold,
             long* OrderNo, double* SigEffi, double* BackErr, double* ClasError,
             double* RejFact, double* Enrichm, double* QualFact, double* MinClasErr);

// Histograms
// Bin margins and counts of Data for p = {bins, lower edge, upper edge}; Margins and Bin hold bins + 2 values.
void EvalHisto(long Samples, const double* Data, double* Margins, double* Bin,
               const double* p);
// p from the data's extent.
void dataHistoParams(long Samples, const double* Data, double* p);
// Rounds p to nice bin parameters; Samples is not used.
void autHistoParams(long Samples, double* p);
// Writes Data's histogram to hh as a two-column step plot; p[0] == 0: automatic, 0 < p[0] < 1 or p[0] < 0: data extent.
void WriHisto(FILE* hh, long Samples, const double* Data, double* p);
// Two data sets over the bins of the first, three columns; percent of each set's size when norm100 > 0.
void WriDoubleHisto(FILE* hh, long Samples, const double* Data, long Samples2,
                    const double* Data2, double* p, long norm100);

// Goodness-of-fit statistics
// Linear interpolation of x in the ascending table (xrow, yrow) of rows points, searching from index from; interpolType is not used.
double interpolFast(double x, const double* xrow, const double* yrow, long rows,
                    long from, long interpolType);
// Goodness of fit of sample fx (n values) against reference sample ff (m values), both ascending: KS largest difference,
// its scaled statistic and probability; Cramer-von Mises statistic and probabilities; ADG on distribution values x vs ff0.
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
// Line fits: Huber and Tukey weight functions; least squares (slope, C), weighted (beta), robust (TuHu selects the weight);
// fits against the row number (ignore: points left out at both ends); the sag of the points from the line.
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
// Numerical derivatives of y(x) at point i of samples points: first (3- and 7-point), second (5- and 13-point).
double der3(const double* x, const double* y, long i, long samples);
double der7h(const double* x, const double* y, long i, long samples);
double dder5(const double* x, const double* y, long i, long samples);
double dder13h(const double* x, const double* y, long i, long samples);

// Random numbers, transforms and scalar helpers
// Scalars, random variates (the C library's rand, never seeded) and transforms.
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
// Fibonacci minimum search of FUNKCE(x, par, npar) on [a, b] with n evaluations; fcex receives the value at the result.
long FiboNo(long n, long* FiboNo2);
double WhereMinFceFibo(double (*FUNKCE)(double x, double* par, long npar), double a,
                       double b, long n, double* fcex, double* par, long npar);
// Solves a x = b in place (a: N x N row-major; b: the solution); DET the determinant; 0 when a pivot is below EPSILO.
long XXX200(double* a, double* b, long N, double EPSILO, double* DET);

#endif // ZELK_ZELKFU_H
