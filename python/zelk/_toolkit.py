"""Distances between two sets of rows, the ROC evaluation and the
goodness-of-fit statistics of the library's toolkit, on numpy arrays."""
import collections
import fractions
import math

import numpy as np

from . import _zelk
from ._metrics import integer_code, metric_code


def _rows(a, name):
    a = np.asarray(a, dtype=np.float64)
    if a.ndim == 1:
        raise ValueError("%s must be a two-dimensional array (rows x inputs); reshape a single "
                         "row with reshape(1, -1)" % name)
    return a


def pairwise_distances(X, Y=None, metric="euclidean", p=2, y=None):
    """The distance of every row of X (the learning rows) from every row of Y
    (the test rows; X itself when None) under a metric name or code:
    D[i, j] = distance(X[i], Y[j]), the library's dispatcher as is. No
    normalization is applied.

    The Mahalanobis metrics measure through factors of X: "mahalanobis" (-1)
    one factor from the second moments of all rows of X about the origin,
    "mahalanobis_class" (-2) one per class from the rows of that class, chosen
    by the class of the row of X (y: a class index 0, 1, ... per row of X).
    The classifier centres its learning rows first; to get its distances,
    subtract X's column means from X and Y before the call. The factors
    themselves are given by ``mahalanobis_factors``.

    A metric marks a pair outside its domain by a negative distance (the
    hyperbolic metrics, Pearson's for constant rows); such values are
    returned as they are.
    """
    code = metric_code(metric, p)
    x = _rows(X, "X")
    yy = x if Y is None else _rows(Y, "Y")
    labels = None
    if code <= 0 and integer_code(code) == -2:
        if y is None:
            raise ValueError("the class-dependent Mahalanobis metric needs y, the class index "
                             "of every row of X")
        labels = _class_indices(y)
    return _zelk.pairwise(x, yy, code, labels)


def _class_indices(y):
    a = np.asarray(y)
    if a.ndim != 1 or not (np.issubdtype(a.dtype, np.integer) or a.dtype == bool):
        raise ValueError("y must be a one-dimensional array of class indices 0, 1, ...")
    return a.astype(np.int64)


def mahalanobis_factors(X, y=None):
    """The factor matrices of the Mahalanobis metrics: one (1 x d x d) from
    all rows of X, or with y (class indices) one per class (k x d x d). Each
    comes from the mean outer product of the rows (about the origin) by
    conjugation; a matrix without a usable pivot gives the identity. The
    distance through a factor Z is |Z (u - v)|."""
    return _zelk.mahalanobis_factors(_rows(X, "X"), None if y is None else _class_indices(y))


RocCurve = collections.namedtuple(
    "RocCurve",
    ["efficiency", "background", "threshold", "error", "rejection", "enrichment", "quality",
     "area", "min_error", "min_error_response", "misclassified", "auc"])
RocCurve.__doc__ = """The ROC evaluation of two-class responses.

efficiency, background: the curve (signal efficiency against background
    error), from the starting point (1, 1) over the corners to (0, 0).
threshold: the response at each point's cut, in the order the responses are
    sorted (ties keep their input order); the samples after the cut count as
    accepted. -inf for the starting point, the largest response for the end.
error, rejection, enrichment, quality: the classification error (mean of the
    signal loss and the background error), 1 / background, efficiency /
    background and efficiency * sqrt(1 / background) at the points (0 where
    the background error is 0; 1 for the starting point).
area: the library's area between the curve and the line of full
    efficiency (0 for a complete separation, 0.5 for the diagonal; the
    report's "area above the curve"), over the polyline through the curve's
    corner points only: it cuts the corners of the staircase, passes over
    the first and the last position, and is 0.5 also where every signal
    response lies below every background one. So 1 - area is not the
    usual AUC (see auc).
min_error: the smallest classification error over all cuts, reached first
    at the response min_error_response.
misclassified: min_error as a number of samples.
auc: the area under the ROC curve as scikit-learn's
    ``roc_auc_score(truth >= threshold, scores)`` computes it: the
    probability that a signal response lies above a background one, a tie
    counting half (1 for a complete separation, 0 for the reverse, 0.5 for
    responses that do not tell the classes apart). Computed here from the
    responses, not by the library. 1 - area lies above it where the classes
    overlap: by about 0.03 at 50 samples, 0.008 at 200, 0.001 at 2,000.

In other words: efficiency is the true-positive rate (recall, sensitivity),
background the false-positive rate (1 - specificity), rejection 1 / the
false-positive rate.
"""


def roc_curve(scores, truth, threshold=0.5):
    """Evaluate responses against true values; a sample whose true value is
    at least ``threshold`` is signal, any other (NaN too) background. Needs
    one sample of each kind. Returns a RocCurve."""
    s = np.asarray(scores, dtype=np.float64)
    t = np.asarray(truth, dtype=np.float64)
    fields = _zelk.roc(s, t, float(threshold))
    return RocCurve(*fields, _auc(s, t >= threshold))


def _auc(scores, signal):
    """The area under the ROC curve from the mean ranks of the responses (a
    tie counts half): (the ranks of the signal - their least sum) / pairs."""
    ranks = _midranks(scores.ravel())
    sig = signal.ravel()
    n_sig = int(np.count_nonzero(sig))
    n_bkg = sig.size - n_sig
    return float((ranks[sig].sum() - n_sig * (n_sig + 1) / 2.0) / (n_sig * n_bkg))


def _sorted(a):
    return np.sort(np.asarray(a, dtype=np.float64).ravel(), kind="stable")


def ks_difference(sample, reference):
    """The largest distance between the plotting positions k/(n+1) of the
    sample and the interpolated ones of the reference sample (both sorted
    here first); values closer than 1e-4 to the next are passed over. The
    reference stands for a distribution taken as known (KSdif): it is not
    the two-sample distance of ``ks_2samp``."""
    return _zelk.ks_difference(_sorted(sample), _sorted(reference))


def ks_statistic(n, difference):
    """The Kolmogorov-Smirnov statistic (0.12 + sqrt(n) + 0.11/sqrt(n)) * d."""
    return _zelk.ks_statistic(n, difference)


def ks_probability(statistic):
    """The probability of a Kolmogorov-Smirnov statistic at least this large
    (1 when the series does not settle, as for 0)."""
    return _zelk.ks_probability(statistic)


def ks_test(sample, reference):
    """ks_probability(ks_statistic(n, ks_difference(sample, reference))): the
    library's one-sample Kolmogorov-Smirnov test of a sample of n values
    against a reference that stands for a known distribution (interpolated
    between its sorted values; the sample size n alone enters the
    statistic). It is not a two-sample test: a reference that is itself a
    sample of about the sample's size makes it reject far more often than
    its level (about 20 % of same-distribution pairs at 5 %). To compare two
    samples, use ``ks_2samp``."""
    s = _sorted(sample)
    return float(ks_probability(ks_statistic(len(s), ks_difference(s, reference))))


def cvm_statistic(sample, reference):
    """The library's Cramer-von Mises statistic (CvMcrit) of a sample
    against a reference that stands for a known distribution (both sorted
    here first; the reference interpolated between its values). For two
    samples compared with each other, use ``cvm_2samp``."""
    return _zelk.cvm_statistic(_sorted(sample), _sorted(reference))


def cvm_probability(statistic):
    """The probability of a Cramer-von Mises statistic, closed formula
    1 - |0.989 - 1.094 t|^10 (not clamped)."""
    return _zelk.cvm_probability(statistic)


def cvm_probability_table(statistic):
    """The probability of a Cramer-von Mises statistic, interpolated in the
    library's 18-row table (0 at or below 0, 1 at or above 2)."""
    return _zelk.cvm_probability_table(statistic)


def ad_statistic(x, reference):
    """The weighted squared-difference (Anderson-Darling type) statistic of
    the distribution values x against the reference values at the same
    points (strictly between 0 and 1); the arrays are paired, not sorted.
    Both are distribution-function values (a sample's plotting positions and
    a known distribution's values there), not samples: this is not
    scipy.stats.anderson_ksamp, whose definition differs."""
    return _zelk.ad_statistic(np.asarray(x, dtype=np.float64),
                              np.asarray(reference, dtype=np.float64))


def ad_probability(statistic):
    """The probability of the statistic by the piecewise formula, in [0, 1]."""
    return _zelk.ad_probability(statistic)


def ad_probability_power(statistic):
    """The probability of the statistic by min(1, 0.09 |t + 0.35|^6.3)."""
    return _zelk.ad_probability_power(statistic)


def interpolate(x, xp, fp, start=0):
    """Linear interpolation of x in the ascending table (xp, fp), held at the
    end values outside it; the mean of the two ordinates at a repeated
    abscissa equal to x."""
    return _zelk.interpolate(float(x), np.asarray(xp, dtype=np.float64),
                             np.asarray(fp, dtype=np.float64), int(start))


def histogram(data, bins=None):
    """Count data into the library's bins.

    bins: None lets the library choose from the data (trunc(sqrt(n) / 2)
    bins from the smallest to the largest value), or (number, low, high).
    Returns (margins, counts), each of number + 2 values: counts[j] holds
    the values in [margins[j], margins[j+1]); interval 0 is the underflow
    (margins[0] = -1e33), the first regular margin lies 1e-4 of a bin below
    low, and interval `number` takes everything from its margin on, values
    at or above high included; counts[-1] is always 0.
    """
    d = np.asarray(data, dtype=np.float64).ravel()
    params = _zelk.histogram_params(d) if bins is None else tuple(float(v) for v in bins)
    return _zelk.histogram(d, *params)


TwoSampleTest = collections.namedtuple("TwoSampleTest", ["statistic", "pvalue"])
TwoSampleTest.__doc__ = """The result of a two-sample test: the statistic and
the probability of a statistic at least as large when both samples come from
one continuous distribution."""

# Up to this many samples of each size the Kolmogorov-Smirnov p-value is
# exact, as scipy.stats.ks_2samp's default takes it; above, asymptotic.
_KS_EXACT_ROWS = 10000
# Up to this product of the sizes the exact count is in whole numbers.
_KS_WHOLE_NUMBERS = 10 ** 6


def _two_samples(a, b):
    x = _sorted(a)
    y = _sorted(b)
    if len(x) == 0 or len(y) == 0:
        raise ValueError("both samples need at least one value")
    if not (np.all(np.isfinite(x)) and np.all(np.isfinite(y))):
        raise ValueError("the samples must hold finite numbers")
    return x, y


def _ks_outside(n, m, h):
    """The probability that a random path of n steps of one kind and m of
    the other (every order equally likely) reaches |i (L/n) - j (L/m)| >= h
    for the least common multiple L: P(D >= h / L)."""
    if n > m:
        n, m = m, n
    lcm = n * m // math.gcd(n, m)
    a, b = lcm // n, lcm // m
    whole = n * m <= _KS_WHOLE_NUMBERS
    row = np.zeros(m + 1, dtype=object if whole else np.float64)
    row[0] = 1
    log_scale = 0.0
    for i in range(n + 1):
        lo = max(0, (i * a - h) // b + 1)
        hi = min(m, -((-(i * a + h)) // b) - 1)
        new = np.zeros_like(row)
        new[lo:hi + 1] = np.cumsum(row[lo:hi + 1])
        row = new
        if not whole:
            top = row.max()
            row /= top
            log_scale += math.log(top)
    if whole:
        total = math.comb(n + m, n)
        return float(fractions.Fraction(total - int(row[m]), total))
    log_total = math.lgamma(n + m + 1) - math.lgamma(n + 1) - math.lgamma(m + 1)
    return min(1.0, max(0.0, -math.expm1(math.log(row[m]) + log_scale - log_total)))


def ks_2samp(a, b):
    """The two-sample Kolmogorov-Smirnov test of the samples a and b against
    each other (two-sided), as ``scipy.stats.ks_2samp(a, b)`` computes it:
    the statistic is the largest distance between the two empirical
    distribution functions, and the p-value the exact probability of a
    distance at least that large when both samples come from one continuous
    distribution (the count of the orderings of the pooled sample; up to
    10,000 values in each sample, as scipy's default). Larger samples get
    the asymptotic value ``ks_probability(ks_statistic(round(nm/(n+m)), d))``,
    where scipy takes the distribution of a one-sample statistic of that
    size: the two agree to about two digits there.

    ``ks_test`` is another test: it compares a sample with a reference
    taken as known exactly (the library's KSdif, KScrit and KSprob) and
    rejects far more often than its level when the reference is itself a
    sample of the same size.

    Returns TwoSampleTest(statistic, pvalue).
    """
    x, y = _two_samples(a, b)
    n, m = len(x), len(y)
    pooled = np.concatenate([x, y])
    d = float(np.max(np.abs(np.searchsorted(x, pooled, side="right") / n
                            - np.searchsorted(y, pooled, side="right") / m)))
    if max(n, m) > _KS_EXACT_ROWS:
        en = n * m / (n + m)
        p = float(ks_probability(ks_statistic(int(round(en)), d)))
        return TwoSampleTest(d, min(1.0, max(0.0, p)))
    lcm = n * m // math.gcd(n, m)
    h = int(round(d * lcm))
    if h == 0:
        return TwoSampleTest(d, 1.0)
    return TwoSampleTest(h / lcm, _ks_outside(n, m, h))


def _midranks(values):
    _, inverse, counts = np.unique(values, return_inverse=True, return_counts=True)
    last = np.cumsum(counts)
    return (last - (counts - 1) / 2.0)[inverse]


def _cvm_exact_sf(u, n, m):
    """P(U >= u) for Anderson's U over every ordering of n and m values:
    U = n * sum over the first sample's values of (the later sample's values
    before it)^2 + m * the same for the other sample."""
    start = (np.zeros(1, dtype=np.int64), np.ones(1))
    previous = None
    for i in range(n + 1):
        row = []
        for j in range(m + 1):
            parts = [start] if i == 0 and j == 0 else []
            if i > 0:
                v, c = previous[j]
                parts.append((v + n * j * j, c))
            if j > 0:
                v, c = row[j - 1]
                parts.append((v + m * i * i, c))
            values = np.concatenate([p[0] for p in parts])
            counts = np.concatenate([p[1] for p in parts])
            keys, inverse = np.unique(values, return_inverse=True)
            row.append((keys, np.bincount(inverse, weights=counts)))
        previous = row
    values, counts = previous[m]
    return float(counts[values >= u - 1e-9 * max(1.0, u)].sum() / math.comb(n + m, n))


def _exp_bessel_k_quarter(q):
    """exp(-q) K_{1/4}(q) = the integral over t >= 0 of
    exp(-q (1 + cosh t)) cosh(t / 4), by the trapezoidal rule (which is
    exact to rounding here: the integrand is smooth and falls off doubly
    exponentially)."""
    end = math.acosh(max(800.0 / q, 1.0)) + 1.0
    t = np.linspace(0.0, end, 4001)
    f = np.exp(-q * (1.0 + np.cosh(t))) * np.cosh(t / 4.0)
    return float((f.sum() - 0.5 * (f[0] + f[-1])) * (t[1] - t[0]))


def _cvm_limit_cdf(x):
    """The distribution function of the Cramer-von Mises statistic of an
    infinite sample (Csorgo and Faraway's series, its terms added until one
    falls below 1e-7)."""
    total, k = 0.0, 0
    while True:
        y = 4 * k + 1
        q = y * y / (16.0 * x)
        term = (math.exp(math.lgamma(k + 0.5) - math.lgamma(k + 1))
                / (math.pi ** 1.5 * math.sqrt(x)) * math.sqrt(y) * _exp_bessel_k_quarter(q))
        total += term
        if abs(term) < 1e-7:
            return total
        k += 1


def cvm_2samp(a, b):
    """The two-sample Cramer-von Mises test of the samples a and b against
    each other, as ``scipy.stats.cramervonmises_2samp(a, b)`` computes it:
    the statistic T of Anderson (1962) from the ranks of the pooled sample
    (equal values take their mean rank), and its p-value exact (every
    ordering of the pooled sample counted) when neither sample has more
    than 20 values, otherwise from the limiting distribution of the
    normalized statistic. At least two values per sample.

    ``cvm_statistic`` is another quantity: the library's statistic of a
    sample against a reference taken as known (CvMcrit), with its own
    probabilities ``cvm_probability`` and ``cvm_probability_table``.

    Returns TwoSampleTest(statistic, pvalue).
    """
    x, y = _two_samples(a, b)
    n, m = len(x), len(y)
    if n < 2 or m < 2:
        raise ValueError("both samples need at least two values")
    ranks = _midranks(np.concatenate([x, y]))
    u = n * float(np.sum((ranks[:n] - np.arange(1, n + 1)) ** 2))
    u += m * float(np.sum((ranks[n:] - np.arange(1, m + 1)) ** 2))
    k, size = n * m, n + m
    t = u / (k * size) - (4 * k - 1) / (6 * size)
    if max(n, m) <= 20:
        return TwoSampleTest(t, _cvm_exact_sf(u, n, m))
    et = (1 + 1 / size) / 6
    vt = (size + 1) * (4 * k * size - 3 * (n * n + m * m) - 2 * k) / (45 * size * size * 4 * k)
    tn = 1 / 6 + (t - et) / math.sqrt(45 * vt)
    p = 1.0 if tn < 0.003 else max(0.0, 1.0 - _cvm_limit_cdf(tn))
    return TwoSampleTest(t, p)
