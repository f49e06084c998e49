"""Distances between two sets of rows, the ROC evaluation and the
goodness-of-fit statistics of the library's toolkit, on numpy arrays."""
import collections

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
     "area", "min_error", "min_error_response", "misclassified"])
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
area: the area between the curve and the line of full efficiency (0 for a
    complete separation, 0.5 for the diagonal).
min_error: the smallest classification error over all cuts, reached first
    at the response min_error_response.
misclassified: min_error as a number of samples.
"""


def roc_curve(scores, truth, threshold=0.5):
    """Evaluate responses against true values; a sample whose true value is
    at least ``threshold`` is signal, any other (NaN too) background. Needs
    one sample of each kind. Returns a RocCurve."""
    s = np.asarray(scores, dtype=np.float64)
    t = np.asarray(truth, dtype=np.float64)
    return RocCurve(*_zelk.roc(s, t, float(threshold)))


def _sorted(a):
    return np.sort(np.asarray(a, dtype=np.float64).ravel(), kind="stable")


def ks_difference(sample, reference):
    """The largest distance between the plotting positions k/(n+1) of the
    sample and the interpolated ones of the reference sample (both sorted
    here first); values closer than 1e-4 to the next are passed over."""
    return _zelk.ks_difference(_sorted(sample), _sorted(reference))


def ks_statistic(n, difference):
    """The Kolmogorov-Smirnov statistic (0.12 + sqrt(n) + 0.11/sqrt(n)) * d."""
    return _zelk.ks_statistic(n, difference)


def ks_probability(statistic):
    """The probability of a Kolmogorov-Smirnov statistic at least this large
    (1 when the series does not settle, as for 0)."""
    return _zelk.ks_probability(statistic)


def ks_test(sample, reference):
    """ks_probability(ks_statistic(n, ks_difference(sample, reference)))."""
    s = _sorted(sample)
    return float(ks_probability(ks_statistic(len(s), ks_difference(s, reference))))


def cvm_statistic(sample, reference):
    """The Cramer-von Mises statistic of a sample against a reference sample
    (both sorted here first)."""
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
    points (strictly between 0 and 1); the arrays are paired, not sorted."""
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
