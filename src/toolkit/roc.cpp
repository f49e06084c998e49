// ROC evaluation of the responses of a two-class classifier: the samples are
// ordered by response, every position is a cut, and the per-cut efficiencies
// are thinned to the corners of the ROC curve.
#include "zelkFu.h"

#include <cmath>
#include <utility>

namespace {

// The three arrays that travel together through the sort, and a scratch row
// of the same length for each of them.
struct SortRows {
    double* resp;
    double* truth;
    long* order;
    double* scratchResp;
    double* scratchTruth;
    double* scratchOrder;
};

// End of the run of non-falling responses that starts at lo (no NaN in
// [lo, end)).
long runEnd(const double* resp, long lo, long end) {
    long k = lo + 1;
    while (k < end && !(resp[k - 1] > resp[k])) ++k;
    return k;
}

// Merges the adjacent runs [lo, mid) and [mid, hi) in place. Only the left run
// is copied out; on equal responses the left one goes first, which keeps the
// merge stable. The order numbers are parked in a double row: they are at
// most the number of samples, far below 2^53, so they come back exactly.
void mergeRuns(const SortRows& r, long lo, long mid, long hi) {
    for (long k = lo; k < mid; ++k) {
        r.scratchResp[k] = r.resp[k];
        r.scratchTruth[k] = r.truth[k];
        r.scratchOrder[k] = static_cast<double>(r.order[k]);
    }
    long left = lo, right = mid, out = lo;
    while (left < mid && right < hi) {
        if (r.resp[right] < r.scratchResp[left]) {
            r.resp[out] = r.resp[right];
            r.truth[out] = r.truth[right];
            r.order[out] = r.order[right];
            ++right;
        } else {
            r.resp[out] = r.scratchResp[left];
            r.truth[out] = r.scratchTruth[left];
            r.order[out] = static_cast<long>(r.scratchOrder[left]);
            ++left;
        }
        ++out;
    }
    for (; left < mid; ++left, ++out) {
        r.resp[out] = r.scratchResp[left];
        r.truth[out] = r.scratchTruth[left];
        r.order[out] = static_cast<long>(r.scratchOrder[left]);
    }
    // What is left of the right run is already in its place.
}

// Natural merge sort of [lo, end): adjacent runs are merged until one is left.
// Already ordered input costs a single scan.
void sortSegment(const SortRows& r, long lo, long end) {
    for (;;) {
        bool merged = false;
        long start = lo;
        while (start < end) {
            const long mid = runEnd(r.resp, start, end);
            if (mid == end) break;
            const long hi = runEnd(r.resp, mid, end);
            mergeRuns(r, start, mid, hi);
            merged = true;
            start = hi;
        }
        if (!merged) return;
    }
}

// Orders the samples by response, ascending, equal responses in input order.
// The defined order is that of an adjacent exchange sort that exchanges only
// on a strictly greater left response. A NaN response fails every comparison,
// so such an exchange sort never moves it and nothing ever passes it: the NaNs
// stay where they are and each stretch between them ends stably sorted. This
// builds exactly that permutation with a stable O(N log N) merge per stretch.
void sortByResponse(const SortRows& r, long n) {
    long lo = 0;
    while (lo < n) {
        if (std::isnan(r.resp[lo])) {
            ++lo;
            continue;
        }
        long end = lo + 1;
        while (end < n && !std::isnan(r.resp[end])) ++end;
        sortSegment(r, lo, end);
        lo = end;
    }
}

// The same order by adjacent exchanges, in place: for callers whose output
// rows cannot serve as three separate scratch rows.
void exchangeSort(double* resp, double* truth, long* order, long n) {
    for (long last = n - 2; last >= 0; --last) {
        bool exchanged = false;
        for (long j = 0; j <= last; ++j) {
            if (resp[j] > resp[j + 1]) {
                std::swap(resp[j], resp[j + 1]);
                std::swap(truth[j], truth[j + 1]);
                std::swap(order[j], order[j + 1]);
                exchanged = true;
            }
        }
        if (!exchanged) return;
    }
}

} // namespace

long EvalROC(long Samples, double* Responses, double* TrueVal, double threshold,
             long* OrderNo, double* SigEffi, double* BackErr, double* ClasError,
             double* RejFact, double* Enrichm, double* QualFact, double* MinClasErr) {
    const long n = Samples;
    if (n <= 0) return 0;

    long sum1tot = 0;
    for (long i = 0; i < n; ++i) {
        OrderNo[i] = i + 1;
        if (TrueVal[i] >= threshold) ++sum1tot; // a NaN true value is background
    }
    if (!(sum1tot > 0 && n > 1 && sum1tot < n)) return 0;

    // Every index of SigEffi, BackErr and ClasError is written by the pass
    // below, so until then they serve the sort as scratch rows. A caller that
    // wants only the minimum may hand in one row for several outputs (or an
    // input row): then they cannot hold three rows, and the sort works in place.
    const double* rows[] = {Responses, TrueVal, SigEffi, BackErr, ClasError};
    bool separate = true;
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) separate = separate && rows[a] != rows[b];
    if (separate)
        sortByResponse(SortRows{Responses, TrueVal, OrderNo, SigEffi, BackErr, ClasError}, n);
    else
        exchangeSort(Responses, TrueVal, OrderNo, n);

    const double signals = static_cast<double>(sum1tot);
    const double backgrounds = static_cast<double>(n - sum1tot);
    MinClasErr[0] = 1e33;
    long sum1 = 0;
    for (long i = 0; i < n; ++i) {
        if (TrueVal[i] >= threshold) ++sum1;
        const double sigEff = 1.0 - static_cast<double>(sum1) / signals;
        SigEffi[i] = sigEff;
        const double bckErr = 1.0 - static_cast<double>(i + 1 - sum1) / backgrounds;
        BackErr[i] = bckErr;
        ClasError[i] = (1.0 - sigEff + bckErr) * 0.5;
        if (ClasError[i] < MinClasErr[0]) {
            MinClasErr[0] = ClasError[i];
            MinClasErr[1] = Responses[i];
        }
        if (bckErr != 0.0) {
            RejFact[i] = 1.0 / bckErr;
            Enrichm[i] = sigEff / bckErr;
            QualFact[i] = sigEff * std::sqrt(1.0 / bckErr);
        } else {
            RejFact[i] = 0.0;
            Enrichm[i] = 0.0;
            QualFact[i] = 0.0;
        }
    }

    // The curve starts at the point where everything is accepted.
    BackErr[0] = SigEffi[0] = RejFact[0] = Enrichm[0] = QualFact[0] = ClasError[0] = 1.0;

    // Keep the corners where a step in background error turns into a step in
    // signal efficiency. rocCount never exceeds j, so no copy overwrites an
    // index that is still to be compared.
    long rocCount = 1;
    for (long j = 1; j <= n - 2; ++j) {
        if (BackErr[j] < BackErr[j - 1] && SigEffi[j] > SigEffi[j + 1]) {
            BackErr[rocCount] = BackErr[j];
            SigEffi[rocCount] = SigEffi[j];
            RejFact[rocCount] = RejFact[j];
            Enrichm[rocCount] = Enrichm[j];
            QualFact[rocCount] = QualFact[j];
            ClasError[rocCount] = ClasError[j];
            ++rocCount;
        }
    }

    // Closing point: nothing accepted.
    BackErr[rocCount] = SigEffi[rocCount] = RejFact[rocCount] = 0.0;
    Enrichm[rocCount] = QualFact[rocCount] = 0.0;
    ClasError[rocCount] = 1.0;

    // Area between the polyline and the line of full signal efficiency.
    double area = 0.0;
    for (long j = 1; j <= rocCount; ++j)
        area += (BackErr[j - 1] - BackErr[j]) * 0.5 * (2.0 - SigEffi[j - 1] - SigEffi[j]);
    MinClasErr[2] = area;

    // MinClasErr[0] lies in [0, 1], so the product stays within 0 .. n + 0.0001.
    return static_cast<long>(static_cast<double>(n) * MinClasErr[0] + 0.0001);
}
