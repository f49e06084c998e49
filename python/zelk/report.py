"""A report of a classification run: one self-contained HTML file with the
summary, the confusion matrix, per class the ROC curve and the probability
histograms, and the error rate of the runs of a register.

    python3 -m zelk report RESULTS [--register register.txt] [-o report.html]
    zelk-report RESULTS [--register register.txt] [-o report.html]

RESULTS is a results file of the zelk command: a header line, then per test
row its inputs, the true and the found class, one probability per class and
the row number, TAB-separated.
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

from ._toolkit import roc_curve

#: the background efficiencies at which the report reads off the signal efficiency.
BACKGROUND_POINTS = (0.01, 0.10, 0.30)


class ReportError(Exception):
    """A file that cannot be reported on; the message says which and why."""


Results = collections.namedtuple("Results", ["path", "header", "inputs", "true", "found",
                                             "probabilities", "classes"])
Results.__doc__ = """A results file: the header line, the inputs (rows x inputs),
the true and found class strings per row (a true class the learning file
lacks is empty), the probabilities (rows x classes) and the class names of
the probability columns."""

_HEADER = re.compile(r" : .*inputs=(\d+), FileType=(\d+)")


def _first_strict_max(row):
    # The found class as the results file decides it: the first strict
    # maximum, starting from class 0 with a maximum of 0.
    found, best = 0, 0.0
    for j, v in enumerate(row):
        if v > best:
            found, best = j, v
    return found


def read_results(path):
    """Read a results file of the zelk command; ReportError when it is none."""
    path = os.fspath(path)
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError:
        raise ReportError("%s: not a results file (not text)" % path) from None
    if not lines:
        raise ReportError("%s: the file is empty; a results file starts with its header line"
                          % path)
    match = _HEADER.search(lines[0])
    if not match:
        raise ReportError("%s: not a results file; its first line is no results header "
                          "('program : text ... inputs=N, FileType=F')" % path)
    dim = int(match.group(1))
    rows = [line for line in lines[1:] if line.strip()]
    if not rows:
        raise ReportError("%s: the results file holds no rows" % path)
    inputs, true, found, probabilities = [], [], [], []
    width = None
    for number, line in enumerate(rows, start=1):
        fields = line.split("\t")
        k = len(fields) - dim - 3
        if k < 1 or (width is not None and k != width):
            raise ReportError("%s, row %d: %d fields, which fit no row of %d inputs and %s "
                              "classes" % (path, number, len(fields), dim,
                                           width if width is not None else "some"))
        width = k
        try:
            values = [float(v) for v in fields[:dim]]
            probs = [float(v) for v in fields[dim + 2:dim + 2 + k]]
            row_number = int(fields[-1])
        except ValueError:
            raise ReportError("%s, row %d: a number was expected where the row holds text"
                              % (path, number)) from None
        if row_number != number:
            raise ReportError("%s, row %d: the row is numbered %d" % (path, number, row_number))
        inputs.append(values)
        true.append(fields[dim])
        found.append(fields[dim + 1])
        probabilities.append(probs)
    probabilities = np.array(probabilities, dtype=np.float64)
    # The name of each probability column: the found class of the rows whose
    # largest probability stands in that column.
    names = [None] * width
    for row, name in zip(probabilities, found):
        j = _first_strict_max(row)
        if names[j] is None:
            names[j] = name
        elif names[j] != name:
            raise ReportError("%s: column %d of the probabilities is found as both %r and %r"
                              % (path, j + 1, names[j], name))
    missing = [t for t in dict.fromkeys(true) if t and t not in names]
    if names.count(None) == len(missing):
        # Classes never found: in the order the true classes first appear.
        for t in missing:
            names[names.index(None)] = t
    names = [n if n is not None else "class %d" % (j + 1) for j, n in enumerate(names)]
    return Results(path, lines[0], np.array(inputs, dtype=np.float64).reshape(len(rows), dim),
                   true, found, probabilities, names)


Run = collections.namedtuple("Run", ["program", "text", "learning_file", "test_file",
                                     "classes", "metric", "rows", "errors"])


def read_register(path):
    """The runs of a register file, oldest first; ReportError for a row that
    is not a register row."""
    path = os.fspath(path)
    runs = []
    with open(path) as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, start=1):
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
                              % (path, number)) from None
        runs.append(run)
    if not runs:
        raise ReportError("%s: the register holds no runs" % path)
    return runs


def efficiency_at(curve, background):
    """The signal efficiency of a ROC curve at a background efficiency, on the
    straight lines between its points."""
    xs = np.asarray(curve.background)[::-1]
    ys = np.asarray(curve.efficiency)[::-1]
    return float(np.interp(background, xs, ys))


def summary(results):
    """Rows, classes, errors, error rate, and per class its rows, precision and
    recall (NaN where the class is never found, or has no rows)."""
    true = np.array(results.true, dtype=object)
    found = np.array(results.found, dtype=object)
    errors = int(np.sum(true != found))
    per_class = []
    for name in results.classes:
        hits = int(np.sum((true == name) & (found == name)))
        n_true = int(np.sum(true == name))
        n_found = int(np.sum(found == name))
        per_class.append((name, n_true, hits / n_found if n_found else math.nan,
                          hits / n_true if n_true else math.nan))
    return {"rows": len(true), "classes": len(results.classes), "errors": errors,
            "error_rate": errors / len(true), "per_class": per_class}


def class_curves(results):
    """Per class (one against the rest): the ROC curve of its probability and
    the signal efficiencies at BACKGROUND_POINTS; None where the class has no
    rows or all of them."""
    out = []
    for j, name in enumerate(results.classes):
        truth = np.array([t == name for t in results.true], dtype=np.float64)
        if 0 < truth.sum() < len(truth):
            curve = roc_curve(results.probabilities[:, j], truth, 0.5)
            out.append((name, curve, [efficiency_at(curve, b) for b in BACKGROUND_POINTS]))
        else:
            out.append((name, None, None))
    return out


def _svg(fig):
    buffer = io.StringIO()
    fig.savefig(buffer, format="svg", bbox_inches="tight")
    import matplotlib.pyplot as plt
    plt.close(fig)
    text = buffer.getvalue()
    return text[text.index("<svg"):]


def _number(v, digits=4):
    return "&ndash;" if v is None or (isinstance(v, float) and math.isnan(v)) else (
        "%.*f" % (digits, v))


def render(results, runs=None):
    """The report as one HTML text: the pictures are inline SVG; no script,
    nothing fetched from elsewhere."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from . import plot

    e = html.escape
    s = summary(results)
    parts = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
             "<title>Classification report: %s</title>" % e(os.path.basename(results.path)),
             "<style>body{font-family:sans-serif;margin:2em;max-width:1100px}"
             "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;"
             "padding:4px 10px;text-align:right}th{background:#eee}td.l,th.l{text-align:left}"
             ".figs{display:flex;flex-wrap:wrap;gap:1em}.figs svg{max-width:520px;height:auto}"
             "</style></head><body>",
             "<h1>Classification report</h1>",
             "<p>Results file <code>%s</code><br><small>%s</small></p>"
             % (e(results.path), e(results.header)),
             "<h2>Summary</h2><table><tr><th class=l>rows</th><td>%d</td></tr>"
             "<tr><th class=l>classes</th><td>%d</td></tr>"
             "<tr><th class=l>errors</th><td>%d</td></tr>"
             "<tr><th class=l>error rate</th><td>%s</td></tr></table>"
             % (s["rows"], s["classes"], s["errors"], _number(s["error_rate"])),
             "<table><tr><th class=l>class</th><th>rows</th><th>precision</th><th>recall</th>"
             "</tr>"]
    for name, n, precision, recall in s["per_class"]:
        parts.append("<tr><td class=l>%s</td><td>%d</td><td>%s</td><td>%s</td></tr>"
                     % (e(name), n, _number(precision), _number(recall)))
    parts.append("</table>")

    fig, ax = plt.subplots(figsize=(1.6 + 1.1 * s["classes"], 1.2 + 0.9 * s["classes"]))
    plot.confusion(results.true, results.found, results.classes, ax=ax)
    parts.append("<h2>Confusion matrix</h2><div class=figs>%s</div>" % _svg(fig))

    parts.append("<h2>Per class, against the rest</h2><table><tr><th class=l>class</th>"
                 "<th>area above the curve</th><th>min. error</th>%s</tr>"
                 % "".join("<th>signal eff. at bkg. %.2f</th>" % b for b in BACKGROUND_POINTS))
    curves = class_curves(results)
    for name, curve, effs in curves:
        if curve is None:
            parts.append("<tr><td class=l>%s</td><td colspan=%d>no ROC: the class has no rows "
                         "or all of them</td></tr>" % (e(name), 2 + len(BACKGROUND_POINTS)))
        else:
            parts.append("<tr><td class=l>%s</td><td>%s</td><td>%s</td>%s</tr>"
                         % (e(name), _number(curve.area), _number(curve.min_error),
                            "".join("<td>%s</td>" % _number(v) for v in effs)))
    parts.append("</table>")
    for j, (name, curve, _) in enumerate(curves):
        parts.append("<h3>%s</h3><div class=figs>" % e(name))
        if curve is not None:
            fig, ax = plt.subplots(figsize=(5, 4))
            plot.roc(curve, None, ax=ax, label=name)
            ax.set_title("ROC: %s against the rest" % name)
            parts.append(_svg(fig))
        fig, ax = plt.subplots(figsize=(5, 4))
        in_class = np.array([t == name for t in results.true])
        plot.probability_histograms(results.probabilities[:, j], in_class, ax=ax,
                                    labels=("rows of %s" % name, "other rows"))
        ax.set_title("probability of %s" % name)
        parts.append(_svg(fig) + "</div>")

    if runs:
        rates = [r.errors / r.rows if r.rows else math.nan for r in runs]
        fig, ax = plt.subplots(figsize=(7, 3.5))
        plot.error_history(rates, ["%s %s" % (os.path.basename(r.test_file), r.metric)
                                   for r in runs], ax=ax)
        parts.append("<h2>Runs of the register</h2><div class=figs>%s</div>" % _svg(fig))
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
        with open(output, "w") as f:
            f.write(text)
    except (ReportError, OSError) as err:
        print("zelk-report: %s" % err, file=sys.stderr)
        return 1
    print("zelk-report: wrote %s" % output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
