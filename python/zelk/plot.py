"""Pictures of a classification run as matplotlib functions; each draws into
``ax`` (a new figure's axes when None) and returns the axes."""
import numpy as np

from ._toolkit import histogram, roc_curve


def _axes(ax):
    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots()
    return ax


def roc(scores, truth, threshold=0.5, ax=None, label=None):
    """The ROC curve of responses against true values (signal: truth at or
    above threshold) as the library's ROC evaluation gives it: the
    true-positive rate (signal efficiency) against the false-positive rate
    (background efficiency), with the diagonal; the legend shows the area
    under the drawn curve (1 - the library's ``area``; the library joins the
    corners of its curve by straight lines, so scikit-learn's roc_auc_score
    can differ from it) and the smallest balanced error."""
    curve = scores if hasattr(scores, "efficiency") else roc_curve(scores, truth, threshold)
    text = "area under %.4f, lowest balanced error %.4f" % (1.0 - curve.area, curve.min_error)
    return roc_points(curve.background, curve.efficiency, ax=ax,
                      label=text if label is None else "%s: %s" % (label, text))


def roc_points(background, efficiency, ax=None, label=None):
    """A ROC curve from its points: the true-positive rate against the
    false-positive rate, with the diagonal (markers up to 60 points)."""
    ax = _axes(ax)
    many = len(background) > 60
    ax.plot(background, efficiency, marker=None if many else "o", markersize=3, label=label)
    ax.plot([0, 1], [0, 1], color="0.7", linestyle=":", linewidth=1)
    ax.set_xlim(0, 1)
    ax.set_ylim(0, 1.02)
    ax.set_xlabel("false-positive rate (background efficiency)")
    ax.set_ylabel("true-positive rate (signal efficiency)")
    ax.legend(loc="lower right", fontsize="small")
    return ax


def _steps(margins, counts, low, high):
    """The histogram as a step line, the open intervals drawn up to the data."""
    edges = np.array(margins, dtype=np.float64)
    edges[0] = min(low, edges[1])
    edges[-1] = max(high, edges[-2])
    if len(edges) > 2 and edges[1] <= edges[0]:
        edges, counts = edges[1:], counts[1:]  # an empty underflow
    return edges, np.append(counts[:-1], counts[-2])


def probability_histograms(probabilities, in_class, ax=None, labels=("rows of the class",
                                                                     "other rows"),
                           percent=True, max_bins=None):
    """Overlaid histograms of one class's probability for the rows of that
    class and for the other rows, in the bins the library's histogram routine
    chooses for all of them together (at most ``max_bins`` of them)."""
    ax = _axes(ax)
    p = np.asarray(probabilities, dtype=np.float64).ravel()
    mask = np.asarray(in_class, dtype=bool).ravel()
    bins = histogram(p)[0]
    number = len(bins) - 2
    if max_bins is not None:
        number = min(number, int(max_bins))
    low, high = (float(np.min(p)), float(np.max(p))) if len(p) else (0.0, 1.0)
    params = (number, low, high)
    for part, label, color in [(p[mask], labels[0], "C0"), (p[~mask], labels[1], "C3")]:
        margins, counts = histogram(part, params)
        if percent and len(part):
            counts = counts * 100.0 / len(part)
        edges, heights = _steps(margins, counts, low, high)
        ax.step(edges, heights, where="post", color=color, label="%s (%d)" % (label, len(part)))
        ax.fill_between(edges, heights, step="post", color=color, alpha=0.15)
    ax.set_xlabel("class probability")
    ax.set_ylabel("% of rows" if percent else "rows")
    ax.legend(fontsize="small")
    return ax


def confusion(true, found, classes=None, ax=None, annotate=True):
    """The confusion matrix as a coloured table: rows the true classes,
    columns the found ones, each cell its count (written in when
    ``annotate``)."""
    ax = _axes(ax)
    true = [str(t) for t in true]
    found = [str(f) for f in found]
    if classes is None:
        classes = list(dict.fromkeys(true + found))
    rows = list(classes) + [t for t in dict.fromkeys(true) if t not in classes]
    row_of = {r: i for i, r in enumerate(rows)}
    column_of = {c: j for j, c in enumerate(classes)}
    pairs = [(row_of[t], column_of[f]) for t, f in zip(true, found) if f in column_of]
    matrix = np.zeros((len(rows), len(classes)), dtype=int)
    if pairs:
        np.add.at(matrix, tuple(np.array(pairs).T), 1)
    ax.imshow(matrix, cmap="Blues", vmin=0, vmax=max(1, matrix.max()))
    if annotate:
        for (i, j), v in np.ndenumerate(matrix):
            ax.text(j, i, str(v), ha="center", va="center",
                    color="white" if v > matrix.max() / 2 else "black")
    small = len(classes) > 24
    ax.set_xticks(range(len(classes)), [c or "(none)" for c in classes], rotation=90 if small
                  else 30, fontsize="xx-small" if small else None)
    ax.set_yticks(range(len(rows)), [r or "(unknown)" for r in rows],
                  fontsize="xx-small" if small else None)
    ax.set_xlabel("found class")
    ax.set_ylabel("true class")
    return ax


def error_history(error_rates, labels=None, ax=None):
    """The error rate of every run (of a register), latest last."""
    ax = _axes(ax)
    rates = np.asarray(error_rates, dtype=np.float64)
    runs = np.arange(1, len(rates) + 1)
    ax.plot(runs, rates, marker="o")
    if labels is not None and len(labels) <= 12:
        ax.set_xticks(runs, labels, rotation=30, ha="right", fontsize="small")
    ax.set_xlabel("run")
    ax.set_ylabel("error rate")
    ax.set_ylim(bottom=0)
    return ax
