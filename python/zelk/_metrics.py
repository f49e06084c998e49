"""The metric names of the package and the numeric codes of the library.

The names are the library's own table (``zelk::metric_names``, made from the
library's metric catalogue), which the command line's ``Metric=`` takes as
well.

A metric code is a float: a value above 0 is the exponent p of the Lp
distance; any other value selects a metric by trunc(code - 0.001), so -1.5
selects -1 and -25.9 selects -25. ``METRICS`` is the one table of names and
codes; ``metric_code`` turns a name or a code into the code the library
takes.
"""
import math
import numbers

from . import _zelk

#: name -> metric code of the library ("minkowski" takes its exponent from p):
#: the library's own table, which the command line's Metric= takes as well.
METRICS = dict(_zelk.metric_names())

#: the integer codes that select a metric of their own (the Lp exponents aside).
CODES = sorted((int(c) for c in METRICS.values() if c is not None and c < 0), reverse=True)

#: the codes whose distance needs the learning set's Mahalanobis factors.
MAHALANOBIS_CODES = tuple(int(code) for code, _, family, _ in _zelk.metric_catalogue()
                          if family == "mahalanobis")


def integer_code(code):
    """The integer code a non-positive metric code selects: trunc(code - 0.001),
    as the library computes it (a finite code only)."""
    return int(_zelk.integer_code(code))


def _names():
    return ", ".join(repr(n) for n in METRICS)


def metric_code(metric, p=2):
    """The library's metric code for a metric name (with p for "minkowski")
    or for a numeric code; ValueError for anything that selects no metric
    (where the library's zelkmain and zelkbase would use the default
    metric, Euclidean, as the command line refuses it too)."""
    if isinstance(metric, str):
        key = metric.lower()
        if key not in METRICS:
            raise ValueError(
                "unknown metric %r; the metrics are %s, or a numeric code: an Lp exponent "
                "above 0 or one of %s" % (metric, _names(), ", ".join(map(str, CODES))))
        if METRICS[key] is not None:
            return METRICS[key]
        if isinstance(p, bool) or not isinstance(p, numbers.Real) or not (
                math.isfinite(p) and p > 0):
            raise ValueError("p must be a finite number above 0 for the minkowski metric, "
                             "got %r" % (p,))
        return float(p)
    if isinstance(metric, bool) or not isinstance(metric, numbers.Real):
        raise ValueError("metric must be a name (%s) or a numeric code, got %r"
                         % (_names(), metric))
    code = float(metric)
    if not math.isfinite(code):
        raise ValueError("metric code must be finite, got %r" % (metric,))
    if code > 0 or integer_code(code) in CODES:
        return code
    raise ValueError(
        "metric code %r selects no metric; the codes are an Lp exponent above 0 or one of %s "
        "(names: %s)" % (metric, ", ".join(map(str, CODES)), _names()))


def metric_name(code):
    """The name of a metric code (the Lp exponents 1 and 2 have names of their
    own, every other exponent is "minkowski")."""
    code = float(code)
    if code > 0:
        return {1.0: "cityblock", 2.0: "euclidean"}.get(code, "minkowski")
    c = integer_code(code)
    for name, value in METRICS.items():
        if value is not None and value == c:
            return name
    raise ValueError("metric code %r selects no metric" % (code,))
