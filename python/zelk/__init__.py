"""zelk: nearest-neighbour classification in which every learning row takes
part (the "ZELK (1/i) method"), its metrics, data files and numeric toolkit.

- ZelkClassifier: a scikit-learn estimator on the library's classifier.
- pairwise_distances, mahalanobis_factors, METRICS, metric_code: the metrics.
- load, save: the three data file formats.
- roc_curve and the goodness-of-fit statistics (ks_*, cvm_*, ad_*; ks_2samp
  and cvm_2samp compare two samples).
"""
from ._data import load, save
from ._version import __version__
from ._estimator import ZelkClassifier
from ._metrics import METRICS, metric_code, metric_name
from ._toolkit import (RocCurve, TwoSampleTest, ad_probability, ad_probability_power,
                       ad_statistic, cvm_2samp, cvm_probability, cvm_probability_table,
                       cvm_statistic, histogram, interpolate, ks_2samp, ks_difference,
                       ks_probability, ks_statistic, ks_test, mahalanobis_factors,
                       pairwise_distances, roc_curve)

__all__ = [
    "METRICS", "RocCurve", "TwoSampleTest", "ad_probability", "ad_probability_power",
    "ad_statistic", "cvm_2samp", "cvm_probability", "cvm_probability_table", "cvm_statistic",
    "histogram", "interpolate", "ks_2samp", "ks_difference", "ks_probability", "ks_statistic", "ks_test", "load",
    "mahalanobis_factors", "metric_code", "metric_name", "pairwise_distances", "roc_curve",
    "save", "ZelkClassifier", "__version__",
]
