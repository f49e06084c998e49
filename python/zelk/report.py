"""A report of a classification run: one self-contained HTML file with the
summary, the confusion matrix, per class the ROC curve and the probability
histograms, the reliability of the probabilities, and the error rate of the
runs of a register.

    python3 -m zelk report RESULTS [--register register.txt] [-o report.html]
    zelk-report RESULTS [--register register.txt] [-o report.html]

RESULTS is a results file of the zelk command: a header line, then per test
row its inputs, the true and the found class, one probability per class and
the row number, TAB-separated.

The same inputs give the same bytes: no dates, no random element ids. The
curves are thinned to what a picture shows, and beyond FIGURE_CLASSES classes
the per-class figures are a table only.
"""
import argparse
import collections
import html
import io
import math
import os
import re
import sys

import numpy as np

from . import _toolkit
from ._toolkit import roc_curve

#: the false-positive rates (background efficiencies) at which the report
#: reads off the true-positive rate (signal efficiency).
BACKGROUND_POINTS = (0.01, 0.10, 0.30)

#: up to this many classes: per class a ROC picture and histograms.
FIGURE_CLASSES = 24
#: up to this many classes: the confusion matrix with its counts written in.
ANNOTATED_CLASSES = 24
#: up to this many classes: the confusion matrix as a picture (beyond: the
#: most frequent confusions as a table).
MATRIX_CLASSES = 100
#: up to this many classes: one line per class in the reliability diagram.
RELIABILITY_CLASSES = 10
#: the reliability diagram's bins of predicted probability.
RELIABILITY_BINS = 10
#: the most bins of a drawn histogram (the library's choice grows with the rows).
HISTOGRAM_BINS = 50
#: a drawn curve keeps a point where it moves by this share of an axis.
CURVE_RESOLUTION = 1.0 / 500


class ReportError(Exception):
    """A file that cannot be reported on; the message says which and why."""


Results = collections.namedtuple("Results", ["path", "header", "inputs", "true", "found",
                                             "probabilities", "classes"])
Results.__doc__ = """A results file: the header line, the inputs (rows x inputs),
the true and found class strings per row (a true class the learning file
lacks is empty), the probabilities (rows x classes) and the class names of
the probability columns, in the file's order. Bytes that are not UTF-8 are
kept as surrogate escapes (shown as U+FFFD)."""

_HEADER = re.compile(r" : .*inputs=(\d+), FileType=(\d+)")


def _read_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        raise ReportError("%s: not a results file (not text)" % _shown(path))
    return data


def _lines(data):
    """The lines of a file's bytes; bytes that are not UTF-8 (a class word
    or a file name in another encoding) kept as surrogate escapes. Only
    "\n" ends a line (a class word may hold other control characters); a
    file written with "\r\n" is read too."""
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def _shown(text):
    """A string of a file as it can be shown: bytes that are not UTF-8
    become U+FFFD."""
    text = os.fsdecode(text) if isinstance(text, bytes) else str(text)
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _label(text):
    """A string as matplotlib draws it literally (a "$" starts no formula)."""
    return _shown(text).replace("$", r"\$")


def _column_names(path, probabilities, found, width):
    """The class of each probability column: the found class of the rows
    whose largest probability stands in it (the first strict maximum,
    starting from class 0 with a maximum of 0, as the command decides)."""
    p = np.where(np.isnan(probabilities), -np.inf, probabilities)
    column = np.argmax(p, axis=1) if width else np.zeros(len(found), dtype=np.intp)
    column[p.max(axis=1) <= 0] = 0
    code = {}
    word = np.array([code.setdefault(f, len(code)) for f in found], dtype=np.int64)
    words = list(code)
    pairs = np.unique(column.astype(np.int64) * len(words) + word)
    names = [None] * width
    for pair in pairs:
        j, w = divmod(int(pair), len(words))
        if names[j] is not None:
            raise ReportError("%s: column %d of the probabilities is found as both %r and %r"
                              % (_shown(path), j + 1, _shown(names[j]), _shown(words[w])))
        names[j] = words[w]
    return names


def _rows_slowly(path, rows, dim):
    """The numbers and class columns of the rows, read line by line; a row
    that is not of the form of a results file's is a ReportError naming it."""
    width = None
    numbers, true, found = [], [], []
    for number, line in enumerate(rows, start=1):
        fields = line.split("\t")
        k = len(fields) - dim - 3
        if k < 1 or (width is not None and k != width):
            raise ReportError("%s, row %d: %d fields, which fit no row of %d inputs and %s "
                              "classes" % (_shown(path), number, len(fields), dim,
                                           width if width is not None else "some"))
        width = k
        try:
            values = [float(v) for v in fields[:dim] + fields[dim + 2:]]
            row_number = int(fields[-1])
        except ValueError:
            raise ReportError("%s, row %d: a number was expected where the row holds text"
                              % (_shown(path), number)) from None
        if row_number != number:
            raise ReportError("%s, row %d: the row is numbered %d" % (_shown(path), number,
                                                                       row_number))
        numbers.append(values)
        true.append(fields[dim])
        found.append(fields[dim + 1])
    return np.array(numbers, dtype=np.float64), true, found


def read_results(path):
    """Read a results file of the zelk command; ReportError when it is none."""
    path = os.fspath(path)
    data = _read_bytes(path)
    header = _lines(data[:data.find(b"\n")] if b"\n" in data else data)[0]
    if not data.strip():
        raise ReportError("%s: the file is empty; a results file starts with its header line"
                          % _shown(path))
    match = _HEADER.search(header)
    if not match:
        raise ReportError("%s: not a results file; its first line is no results header "
                          "('program : text ... inputs=N, FileType=F')" % _shown(path))
    dim = int(match.group(1))
    # One pass in the compiled module; a row it cannot take (a number in a
    # form it does not read, or a flaw) is looked at again line by line.
    from . import _zelk
    numbers, true, found, bad = _zelk.read_results_rows(data, dim)
    if bad or numbers is None:
        rows = [line for line in _lines(data)[1:] if line.strip()]
        numbers, true, found = _rows_slowly(path, rows, dim)
    if not len(true):
        raise ReportError("%s: the results file holds no rows" % _shown(path))
    width = numbers.shape[1] - dim - 1
    probabilities = np.ascontiguousarray(numbers[:, dim:dim + width])
    names = _column_names(path, probabilities, found, width)
    named = set(names)
    missing = [t for t in dict.fromkeys(true) if t and t not in named]
    if names.count(None) == len(missing):
        # Classes never found: in the order the true classes first appear.
        for t in missing:
            names[names.index(None)] = t
    names = [n if n is not None else "class %d" % (j + 1) for j, n in enumerate(names)]
    return Results(path, header, np.ascontiguousarray(numbers[:, :dim]), true, found,
                   probabilities, names)


Run = collections.namedtuple("Run", ["program", "text", "learning_file", "test_file",
                                     "classes", "metric", "rows", "errors"])


def read_register(path):
    """The runs of a register file, oldest first; ReportError for a row that
    is not a register row."""
    path = os.fspath(path)
    runs = []
    for number, line in enumerate(_lines(_read_bytes(path)), start=1):
        if not line.strip():
            continue
        fields = line.split("\t")
        if len(fields) >= 10 and fields[2] == "SEL=":
            fields = fields[:2] + fields[4:]  # the row with a selector
        try:
            if len(fields) < 8:
                raise ValueError
            run = Run(fields[0], fields[1], fields[2], fields[3], int(fields[4]),
                      float(fields[5]), int(fields[6]), int(fields[7]))
            [int(v) for v in fields[8:]]
        except ValueError:
            raise ReportError("%s, line %d: not a row of the register (program, text, learning "
                              "file, test file, classes, metric, test rows, error counts)"
                              % (_shown(path), number)) from None
        runs.append(run)
    if not runs:
        raise ReportError("%s: the register holds no runs" % _shown(path))
    return runs


def _class_indices(results):
    """Per row the column of its true and of its found class (-1: none)."""
    column = {name: j for j, name in enumerate(results.classes)}
    true = np.array([column.get(t, -1) for t in results.true], dtype=np.int64)
    found = np.array([column.get(f, -1) for f in results.found], dtype=np.int64)
    return true, found


def efficiency_at(background, efficiency, at):
    """The true-positive rate (signal efficiency) of a ROC curve at a
    false-positive rate (background efficiency), on the straight lines
    between its points."""
    return float(np.interp(at, np.asarray(background)[::-1], np.asarray(efficiency)[::-1]))


def thin(x, y, resolution=CURVE_RESOLUTION):
    """The points of a curve that a picture can tell apart: of every run of
    points in one cell of a grid of the given resolution (a share of the
    axes' unit range), its first and its last; the ends always. The shape
    stays within one cell of the full curve."""
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if len(x) <= 2:
        return x, y
    cells = np.floor(x / resolution) * (1 << 20) + np.floor(y / resolution)
    change = np.flatnonzero(cells[1:] != cells[:-1])
    keep = np.unique(np.concatenate(([0, len(x) - 1], change, change + 1)))
    return x[keep], y[keep]


def auc(scores, truth):
    """The area under the ROC curve (AUC) from the ranks of the scores, equal
    scores sharing their ranks: the chance that a row of the class scores
    above a row of another class, ties counted half, as scikit-learn's
    roc_auc_score. (The library's ROC evaluation joins the corners of its
    curve by straight lines, so its area above the curve is not always
    1 - AUC.)"""
    s = np.nan_to_num(np.asarray(scores, dtype=np.float64), nan=-np.inf)
    return _toolkit._auc(s, np.asarray(truth, dtype=bool))


ClassCurve = collections.namedtuple("ClassCurve", ["auc", "area", "min_error",
                                                   "efficiencies", "background",
                                                   "efficiency"])
ClassCurve.__doc__ = """One class against the rest: the area under the ROC
curve (AUC, as scikit-learn's roc_auc_score), the library's area above its
curve, the smallest balanced error over all thresholds, the true-positive
rates at BACKGROUND_POINTS, and the library's curve thinned for drawing."""


def summary(results):
    """Rows, classes, errors, error rate, and per class its rows, precision and
    recall (NaN where the class is never found, or has no rows)."""
    true = np.array(results.true, dtype=object)
    found = np.array(results.found, dtype=object)
    errors = int(np.sum(true != found))
    t, f = _class_indices(results)
    k = len(results.classes)
    n_true = np.bincount(t[t >= 0], minlength=k)
    n_found = np.bincount(f[f >= 0], minlength=k)
    hits = np.bincount(t[(t == f) & (t >= 0)], minlength=k)
    per_class = [(name, int(n_true[j]),
                  hits[j] / n_found[j] if n_found[j] else math.nan,
                  hits[j] / n_true[j] if n_true[j] else math.nan)
                 for j, name in enumerate(results.classes)]
    return {"rows": len(true), "classes": k, "errors": errors,
            "error_rate": errors / len(true), "per_class": per_class}


def class_curves(results):
    """Per class (one against the rest) its name and ClassCurve; None where
    the class has no rows or all of them."""
    t, _ = _class_indices(results)
    out = []
    for j, name in enumerate(results.classes):
        truth = (t == j).astype(np.float64)
        if 0 < truth.sum() < len(truth):
            c = roc_curve(results.probabilities[:, j], truth, 0.5)
            area = float(c.area)
            out.append((name, ClassCurve(
                auc(results.probabilities[:, j], truth > 0), area, float(c.min_error),
                [efficiency_at(c.background, c.efficiency, b) for b in BACKGROUND_POINTS],
                *thin(c.background, c.efficiency))))
        else:
            out.append((name, None))
    return out


def _sigmoid_fit(f, t):
    """Platt's sigmoid 1 / (1 + exp(a f + b)) fitted to the targets t (0/1)
    by Newton's method on the log loss, with Platt's smoothed targets as
    scikit-learn's sigmoid calibration uses them."""
    positives = float(t.sum())
    negatives = len(t) - positives
    y = np.where(t > 0, (positives + 1) / (positives + 2), 1 / (negatives + 2))

    def loss(a, b):
        z = a * f + b
        return float(np.sum(np.logaddexp(0, z) - (1 - y) * z))

    a, b = 0.0, math.log((negatives + 1) / (positives + 1))
    current = loss(a, b)
    for _ in range(100):
        z = a * f + b
        p = np.exp(-np.logaddexp(0, z))  # 1 / (1 + exp(z))
        d = y - p
        w = p * (1 - p)
        ga, gb = float(np.dot(d, f)), float(d.sum())
        if abs(ga) < 1e-9 * len(f) and abs(gb) < 1e-9 * len(f):
            break
        haa, hab, hbb = float(np.dot(w, f * f)) + 1e-12, float(np.dot(w, f)), float(w.sum()) + 1e-12
        det = haa * hbb - hab * hab
        if det <= 0:
            break
        da, db = -(hbb * ga - hab * gb) / det, -(haa * gb - hab * ga) / det
        step = 1.0
        while step > 1e-10:
            trial = loss(a + step * da, b + step * db)
            if trial < current:
                break
            step /= 2
        if step <= 1e-10:
            break
        a, b, current = a + step * da, b + step * db, trial
    return a, b


def _log_loss(p_true):
    return float(-np.mean(np.log(np.clip(p_true, 1e-15, 1.0))))


def calibration(results):
    """The log loss of the probabilities as written, and after a sigmoid
    calibration per class (as scikit-learn's CalibratedClassifierCV with
    method="sigmoid" applies it, the columns scaled to sum to 1; two classes:
    the second column's sigmoid, the first 1 minus it), fitted on the even
    rows and measured on the odd ones and the other way round. Rows whose
    true class has no column are left out; None when no row remains."""
    t, _ = _class_indices(results)
    rows = np.flatnonzero(t >= 0)
    if len(rows) < 4:
        return None
    P = results.probabilities[rows]
    t = t[rows]
    k = P.shape[1]
    before = _log_loss(P[np.arange(len(rows)), t])
    halves = [np.arange(0, len(rows), 2), np.arange(1, len(rows), 2)]
    total = np.zeros(len(rows))
    at_true = np.zeros(len(rows))
    columns = [1] if k == 2 else range(k)
    for j in columns:
        f = np.nan_to_num(P[:, j])
        c = np.empty(len(rows))
        for fit, use in (halves, halves[::-1]):
            a, b = _sigmoid_fit(f[fit], (t[fit] == j).astype(np.float64))
            c[use] = np.exp(-np.logaddexp(0, a * f[use] + b))
        if k == 2:
            total[:] = 1.0
            at_true = np.where(t == 1, c, 1 - c)
        else:
            total += c
            at_true[t == j] = c[t == j]
    with np.errstate(invalid="ignore", divide="ignore"):
        after = _log_loss(np.where(total > 0, at_true / total, 1.0 / k))
    return {"rows": len(rows), "before": before, "after": after}


def reliability(results):
    """The reliability diagram's points: per bin of predicted probability the
    mean predicted probability and the observed share of rows of the class,
    over every class together and per class (for up to RELIABILITY_CLASSES
    classes); and the mean largest probability beside the accuracy."""
    t, f = _class_indices(results)
    P = results.probabilities
    k = P.shape[1]
    m = RELIABILITY_BINS
    pooled = np.zeros((3, m))
    per_class = []
    for j in range(k):
        p = np.nan_to_num(P[:, j])
        b = np.clip((p * m).astype(np.int64), 0, m - 1)
        counts = np.bincount(b, minlength=m)
        sums = np.bincount(b, weights=p, minlength=m)
        hits = np.bincount(b, weights=(t == j), minlength=m)
        pooled += (counts, sums, hits)
        if k <= RELIABILITY_CLASSES:
            per_class.append((results.classes[j], counts, sums, hits))
    confidence = float(np.mean(np.nan_to_num(P).max(axis=1))) if k else math.nan
    accuracy = float(np.mean(np.array(results.true, dtype=object)
                             == np.array(results.found, dtype=object)))
    return {"pooled": tuple(pooled), "per_class": per_class, "confidence": confidence,
            "accuracy": accuracy}


_HUNDREDTHS = re.compile(r"(\d\.\d\d)\d+")


class _Figures:
    """matplotlib figures as inline SVG with the same bytes for the same
    figure: no date, a fixed hash salt, and element ids numbered per page."""

    def __init__(self):
        try:
            import matplotlib
        except ImportError:
            raise ReportError("the report draws with matplotlib, which is not installed "
                              "(pip install matplotlib, or zelk[report])") from None
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        self.plt = plt
        self.count = 0

    def new(self, width, height):
        return self.plt.subplots(figsize=(width, height))

    def svg(self, fig):
        self.count += 1
        buffer = io.StringIO()
        with self.plt.rc_context({"svg.hashsalt": "zelk-report", "svg.fonttype": "none",
                                  "path.simplify": True}):
            fig.savefig(buffer, format="svg", bbox_inches="tight",
                        metadata={"Date": None, "Creator": None})
        self.plt.close(fig)
        text = buffer.getvalue()
        text = text[text.index("<svg"):]
        # Path data to a hundredth of a point: finer than any screen shows.
        text = re.sub(r' d="[^"]*"', lambda m: _HUNDREDTHS.sub(r"\1", m.group(0)), text)
        # The ids of one picture must not meet another's on the page.
        prefix = "f%d-" % self.count
        return re.sub(r'(\bid="|url\(#|href="#)', lambda m: m.group(1) + prefix, text)


def _number(v, digits=4):
    return "&ndash;" if v is None or (isinstance(v, float) and math.isnan(v)) else (
        "%.*f" % (digits, v))


def _e(text):
    return html.escape(_shown(text))


def _roc_picture(figures, name, curve):
    from . import plot
    fig, ax = figures.new(5, 4)
    plot.roc_points(curve.background, curve.efficiency, ax=ax, label="AUC %.4f" % curve.auc)
    ax.set_title("ROC: %s against the rest" % _label(name))
    return figures.svg(fig)


def _reliability_picture(figures, rel):
    fig, ax = figures.new(5.5, 4.5)
    ax.plot([0, 1], [0, 1], color="0.6", linestyle=":", linewidth=1,
            label="perfectly calibrated")
    curves = [("every class together", *rel["pooled"])] + rel["per_class"]
    for i, (name, counts, sums, hits) in enumerate(curves):
        used = counts > 0
        ax.plot(sums[used] / counts[used], hits[used] / counts[used], marker="o", markersize=3,
                linewidth=2.2 if i == 0 else 1, color="k" if i == 0 else "C%d" % (i % 10),
                label=_label(name))
    ax.set_xlim(0, 1)
    ax.set_ylim(0, 1)
    ax.set_xlabel("predicted probability of the class (mean in its bin)")
    ax.set_ylabel("observed share of rows of the class")
    ax.legend(fontsize="x-small", loc="upper left")
    return figures.svg(fig)


def _confusion(results, figures, k):
    """The confusion matrix: a picture with counts up to ANNOTATED_CLASSES
    classes, a picture without them up to MATRIX_CLASSES, beyond that the
    most frequent confusions as a table."""
    from . import plot
    if k <= MATRIX_CLASSES:
        side = min(12.0, 1.6 + (1.1 if k <= ANNOTATED_CLASSES else 0.12) * k)
        fig, ax = figures.new(side, side * 0.85)
        plot.confusion([_label(t) for t in results.true], [_label(f) for f in results.found],
                       [_label(c) for c in results.classes], ax=ax,
                       annotate=k <= ANNOTATED_CLASSES)
        return "<h2>Confusion matrix</h2><div class=figs>%s</div>" % figures.svg(fig)
    pairs = collections.Counter((t, f) for t, f in zip(results.true, results.found) if t != f)
    top = sorted(pairs.items(), key=lambda item: (-item[1], item[0]))[:30]
    rows = "".join("<tr><td class=l>%s</td><td class=l>%s</td><td>%d</td></tr>"
                   % (_e(t or "(a class the learning file lacks)"), _e(f), n)
                   for (t, f), n in top)
    return ("<h2>Most frequent confusions</h2><p>%d classes: too many for a readable "
            "matrix; the %d most frequent pairs of true and found class.</p>"
            "<table><tr><th class=l>true class</th><th class=l>found class</th><th>rows</th>"
            "</tr>%s</table>" % (k, len(top), rows))


_STYLE = ("<style>body{font-family:sans-serif;margin:2em;max-width:1100px}"
          "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;"
          "padding:4px 10px;text-align:right}th{background:#eee}td.l,th.l{text-align:left}"
          ".figs{display:flex;flex-wrap:wrap;gap:1em}.figs svg{max-width:520px;height:auto}"
          "p.note{max-width:800px}</style>")


def render(results, runs=None):
    """The report as one HTML text: the pictures are inline SVG; no script,
    nothing fetched from elsewhere; the same bytes for the same inputs."""
    from . import plot

    figures = _Figures()
    e = _e
    s = summary(results)
    k = s["classes"]
    parts = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
             "<title>Classification report: %s</title>" % e(os.path.basename(results.path)),
             _STYLE + "</head><body>",
             "<h1>Classification report</h1>",
             "<p>Results file <code>%s</code><br><small>%s</small></p>"
             % (e(results.path), e(results.header)),
             "<h2>Summary</h2><table><tr><th class=l>rows</th><td>%d</td></tr>"
             "<tr><th class=l>classes</th><td>%d</td></tr>"
             "<tr><th class=l>errors</th><td>%d</td></tr>"
             "<tr><th class=l>error rate</th><td>%s</td></tr></table>"
             % (s["rows"], k, s["errors"], _number(s["error_rate"])),
             "<p class=note>The probability columns of the results file, in their order: %s."
             "</p>" % ", ".join("%d&nbsp;<code>%s</code>" % (j, e(name))
                                for j, name in enumerate(results.classes, start=1))]

    curves = class_curves(results)
    parts.append("<h2>Per class, against the rest</h2>"
                 "<p class=note>AUC: the area under the ROC curve, the chance that a row of "
                 "the class gets a higher probability of it than a row of another class "
                 "(1: always, 0.5: no better than chance; equal probabilities count half, "
                 "as in scikit-learn's <code>roc_auc_score</code>). Lowest balanced error: the "
                 "mean of the two error rates at the best threshold on the class's "
                 "probability. True-positive rate (signal efficiency): the share of the "
                 "class's rows above a threshold set where the given share of the other rows "
                 "lies above it (false-positive rate, background efficiency).</p>"
                 "<table><tr><th class=l>class</th><th>rows</th><th>precision</th>"
                 "<th>recall</th><th>AUC</th><th>lowest balanced error</th>%s</tr>"
                 % "".join("<th>true-positive rate at %g&nbsp;%% false positives (signal eff. "
                           "at bkg. eff. %.2f)</th>" % (100 * b, b) for b in BACKGROUND_POINTS))
    for (name, n, precision, recall), (_, curve) in zip(s["per_class"], curves):
        cells = "<td class=l>%s</td><td>%d</td><td>%s</td><td>%s</td>" % (
            e(name), n, _number(precision), _number(recall))
        if curve is None:
            parts.append("<tr>%s<td colspan=%d>no ROC: the class has no rows or all of them"
                         "</td></tr>" % (cells, 2 + len(BACKGROUND_POINTS)))
        else:
            parts.append("<tr>%s<td>%s</td><td>%s</td>%s</tr>"
                         % (cells, _number(curve.auc), _number(curve.min_error),
                            "".join("<td>%s</td>" % _number(v) for v in curve.efficiencies)))
    parts.append("</table>")

    parts.append(_confusion(results, figures, k))

    rel = reliability(results)
    cal = calibration(results)
    parts.append("<h2>How far the probabilities can be trusted</h2><p class=note>The mean "
                 "largest probability of a row is %s, its share of rows whose class is found "
                 "%s. A row's probability of a class against the share of rows of that class "
                 "among those with about that probability: on the diagonal the "
                 "probabilities mean what they say; below it they promise too much, above "
                 "it too little.</p>" % (_number(rel["confidence"]), _number(rel["accuracy"])))
    if cal is not None:
        parts.append("<table><tr><th class=l>log loss (lower is better)</th><th>rows</th>"
                     "<th>value</th></tr><tr><td class=l>the probabilities as written</td>"
                     "<td>%d</td><td>%s</td></tr><tr><td class=l>after a sigmoid calibration "
                     "per class (fitted on every other row, measured on the rest)</td>"
                     "<td>%d</td><td>%s</td></tr></table><p class=note>The calibration is "
                     "what scikit-learn's <code>CalibratedClassifierCV(ZelkClassifier(), "
                     "method=\"sigmoid\")</code> applies to the classifier.</p>"
                     % (cal["rows"], _number(cal["before"]), cal["rows"],
                        _number(cal["after"])))
    parts.append("<div class=figs>%s</div>" % _reliability_picture(figures, rel))

    if k <= FIGURE_CLASSES:
        t, _ = _class_indices(results)
        for j, (name, curve) in enumerate(curves):
            parts.append("<h3>%s</h3><div class=figs>" % e(name))
            if curve is not None:
                parts.append(_roc_picture(figures, name, curve))
            fig, ax = figures.new(5, 4)
            plot.probability_histograms(results.probabilities[:, j], t == j, ax=ax,
                                        labels=("rows of %s" % _label(name), "other rows"),
                                        max_bins=HISTOGRAM_BINS)
            ax.set_title("probability of %s" % _label(name))
            parts.append(figures.svg(fig) + "</div>")
    else:
        parts.append("<p class=note>%d classes: the per-class figures are in the table "
                     "above; per-class pictures are drawn up to %d classes.</p>"
                     % (k, FIGURE_CLASSES))

    if runs:
        rates = [r.errors / r.rows if r.rows else math.nan for r in runs]
        fig, ax = figures.new(7, 3.5)
        plot.error_history(rates, ["%s %s" % (_label(os.path.basename(r.test_file)), r.metric)
                                   for r in runs], ax=ax)
        parts.append("<h2>Runs of the register</h2><div class=figs>%s</div>" % figures.svg(fig))
        parts.append("<table><tr><th>run</th><th class=l>test file</th><th>metric</th>"
                     "<th>rows</th><th>errors</th><th>error rate</th></tr>")
        for i, (r, rate) in enumerate(zip(runs, rates), start=1):
            parts.append("<tr><td>%d</td><td class=l>%s</td><td>%g</td><td>%d</td><td>%d</td>"
                         "<td>%s</td></tr>" % (i, e(r.test_file), r.metric, r.rows, r.errors,
                                               _number(rate)))
        parts.append("</table>")
    parts.append("</body></html>\n")
    return "\n".join(parts)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="zelk-report", description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    from ._version import __version__
    ap.add_argument("--version", action="version", version="zelk-report %s" % __version__)
    ap.add_argument("results", help="a results file of the zelk command")
    ap.add_argument("--register", help="the register of the runs (register.txt)")
    ap.add_argument("-o", "--output", help="the HTML file to write (default: the results "
                    "file's name with .html)")
    args = ap.parse_args(argv)
    output = args.output or os.path.splitext(args.results)[0] + ".html"
    try:
        results = read_results(args.results)
        runs = read_register(args.register) if args.register else None
        text = render(results, runs)
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)
    except (ReportError, OSError, ValueError, UnicodeError, MemoryError) as err:
        print("zelk-report: %s" % _shown(err), file=sys.stderr)
        return 1
    print("zelk-report: wrote %s" % _shown(output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
