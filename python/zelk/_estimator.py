"""ZelkClassifier: the library's classifier as a scikit-learn estimator."""
import os
import warnings

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import _check_sample_weight, check_is_fitted

try:  # scikit-learn 1.6 and later: the public form of the input validation
    from sklearn.utils.validation import validate_data as _validate_data
except ImportError:  # older releases (Debian's 1.2): the estimator's own method
    def _validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)

from . import _zelk
from ._metrics import metric_code

#: normalization name -> the core's setting.
NORMALIZATIONS = {"auto": "auto", "always": "always", "never": "never"}


def _threads(n_jobs):
    """The core's thread count for scikit-learn's n_jobs: None is 1, -1 every
    core this process may run on (0 for the core, which counts the CPUs of
    the affinity mask), -2 all of them but one, and so on."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool) or not isinstance(n_jobs, (int, np.integer)) or n_jobs == 0:
        raise ValueError("n_jobs must be None, a positive number of threads or a negative "
                         "one (-1: every core), got %r" % (n_jobs,))
    if n_jobs > 0:
        return int(n_jobs)
    if n_jobs == -1:
        return 0
    return max(1, _usable_cpus() + 1 + int(n_jobs))


def _usable_cpus():
    """The CPUs of this process's affinity mask (what taskset or a batch
    system leaves it), as the core counts them."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _plain(label):
    """A label as Python writes it (numpy 2 writes np.str_('a') for 'a')."""
    return label.item() if isinstance(label, np.generic) else label


class ZelkClassifier(ClassifierMixin, BaseEstimator):
    """Nearest-neighbour classification in which every learning row takes
    part: the learning rows are ranked by their distance from a test row,
    each adds its weight divided by its rank to the score of its class, the
    scores are divided by the class sizes and scaled to sum to 1.

    Parameters
    ----------
    metric : str or float, default="euclidean"
        A name of ``zelk.METRICS`` (the names the command's ``Metric=`` takes
        too) or a numeric metric code (an Lp exponent above 0, or -1, -2, ...
        as listed there, Spearman's -25 included). A code that selects no
        metric (0, -13, ...) is a ValueError here and in the command; the
        library's zelkmain and zelkbase use the default, Euclidean, for it.
    p : float, default=2
        The exponent of the "minkowski" metric.
    normalization : {"auto", "always", "never"}, default="auto"
        "always": every input is centred on its learning-set mean and divided
        by its sample deviation (the Mahalanobis metrics: centred only);
        "auto": the same, except for the Clark and Canberra metrics (codes
        exactly -5 and -7), whose rows are used as given, as the ``zelk``
        command does; "never": the rows as given.
    n_jobs : int, default=None
        Threads of predict_proba: None is 1, -1 every core this process may
        run on (its affinity mask), -2 all but one. The results are
        the same for every number of threads.

    Attributes
    ----------
    classes_ : the class labels, sorted; the columns of predict_proba.
    n_features_in_, feature_names_in_ : as scikit-learn sets them.
    metric_code_ : the metric code the classifier uses.

    A test row within 1e-10 of learning rows (after normalization) gets the
    class distribution of those rows, their weights summed per class. The
    estimator keeps a copy of its learning set, which pickling stores.
    """

    def __init__(self, metric="euclidean", p=2, normalization="auto", n_jobs=None):
        self.metric = metric
        self.p = p
        self.normalization = normalization
        self.n_jobs = n_jobs

    def fit(self, X, y, sample_weight=None):
        """Learn the rows X with labels y (any kind scikit-learn accepts) and
        optional sample weights (default 1 each): finite, not negative, not
        all 0, and summing to less than half the largest float (else a
        ValueError names the row). A class-dependent Mahalanobis metric
        whose class has a singular second-moment matrix (fewer rows than
        inputs, or inputs that depend on one another) gives a UserWarning
        naming the class; the fit goes on."""
        code = metric_code(self.metric, self.p)
        if self.normalization not in NORMALIZATIONS:
            raise ValueError("normalization must be one of %s, got %r"
                             % (", ".join(map(repr, NORMALIZATIONS)), self.normalization))
        threads = _threads(self.n_jobs)
        X, y = _validate_data(self, X, y, dtype=np.float64, order="C", ensure_min_samples=2)
        check_classification_targets(y)
        classes, indices = np.unique(y, return_inverse=True)
        if len(y) >= 10 and 2 * len(classes) > len(y):
            warnings.warn("y has %d different values in %d rows: it looks like a feature or a "
                          "row name rather than a class (is y the right column?)"
                          % (len(classes), len(y)), UserWarning, stacklevel=2)
        weights = None
        if sample_weight is not None:
            weights = _check_sample_weight(sample_weight, X, dtype=np.float64, copy=True)
            if not np.all(np.isfinite(weights)) or np.any(weights < 0):
                raise ValueError("sample weights must be finite and not negative")
        indices = np.ascontiguousarray(indices, dtype=np.int64)
        self.classes_ = classes
        self.metric_code_ = code
        # What pickling stores: the learning set as fitted (a copy, so that
        # later changes to the caller's array do not reach it).
        self._learning = (np.array(X, copy=True), indices, weights)
        self._core, self._fit_threads = self._make_core(threads), threads
        self._warn_singular()
        return self

    def _warn_singular(self):
        # The Mahalanobis metrics with a singular second-moment matrix: the
        # fit goes on (the identity factor, i.e. Euclidean, where no pivot is
        # usable), but the answer for that class may mean little.
        counts = np.bincount(self._learning[1], minlength=len(self.classes_))
        for k in self._core.singular_classes:
            warnings.warn(
                "the second-moment matrix of class %r (%d learning rows, %d inputs) is "
                "singular or nearly so: the class-dependent Mahalanobis metric measures that "
                "class through the identity (the Euclidean distance) or a factor that magnifies "
                "rounding, which can win or lose it most test rows; 'mahalanobis', fewer inputs "
                "or more rows of the class avoid it"
                % (_plain(self.classes_[k]), counts[k], self.n_features_in_), UserWarning,
                stacklevel=3)
        if self._core.singular_whole_set:
            warnings.warn(
                "the second-moment matrix of the learning set (%d rows, %d inputs) is singular "
                "or nearly so: the Mahalanobis metric measures through the identity (the "
                "Euclidean distance) or a factor that magnifies rounding"
                % (len(self._learning[1]), self.n_features_in_), UserWarning, stacklevel=3)

    def _make_core(self, threads):
        X, indices, weights = self._learning
        core = _zelk.Classifier(self.metric_code_, NORMALIZATIONS[self.normalization], threads)
        core.fit(X, indices, len(self.classes_), weights)
        return core

    def _fitted_core(self):
        # n_jobs changed since fitting: a core with the new thread count (the
        # same results), made for this call.
        threads = _threads(self.n_jobs)
        return self._core if threads == self._fit_threads else self._make_core(threads)

    def _rows(self, X):
        check_is_fitted(self)
        return _validate_data(self, X, dtype=np.float64, order="C", reset=False)

    def predict_proba(self, X):
        """The class probabilities of every row of X, columns in the order of
        classes_."""
        rows = self._rows(X)
        return self._fitted_core().predict_proba(rows)

    def predict(self, X):
        """The class of the largest probability of every row (the first of
        equal ones)."""
        rows = self._rows(X)
        return self.classes_[self._fitted_core().predict(rows)]

    def __getstate__(self):
        # A copy: the base class may hand out the instance's own dictionary.
        state = dict(super().__getstate__())
        state.pop("_core", None)
        return state

    def __setstate__(self, state):
        super().__setstate__(state)
        if "_learning" in state:
            self._core = self._make_core(self._fit_threads)
