"""The library's three data file formats to and from numpy arrays.

Reading goes through the library's own scan and load (the ones the ``zelk``
command uses), so Python and the command see a file the same way.
"""
import math
import os

import numpy as np

from . import _zelk


def load(path, file_type=1, dim=None, labelled=None, class_column=None, ignore_columns=None):
    """Read a data file into (X, labels).

    file_type 0: lines of numbers, the inputs then a numeric class mark (its
      class string is the mark written with six significant digits, so 1 and
      1.0 are one class); 1: the inputs then a class word; 2: sparse rows of
      (index, value) pairs ended by -1 -1, then a class string of which two
      characters count; "csv": comma-separated values read by the command's
      own reader (FileType=csv), with the same checks.
    dim: the number of inputs. Types 0 and 1 take it from the first line as
      the command does (its items less one); type 2 needs it.
    labelled: whether the rows carry a class item. By default a file of type
      0 or 1 does when its first line holds dim + 1 items and does not when it
      holds dim; type 2 rows always do; a csv file does unless labelled=False.
    class_column, ignore_columns (csv only): as the command's ClassColumn=
      and IgnoreColumns=: the class column by header name or number from 1
      (default the last), and the columns that are neither input nor class
      (names or numbers, in a list or separated by commas).

    A csv file the command refuses raises ValueError with the reason and the
    remedy: a data frame's index written as an unnamed first column (write it
    with ``to_csv(..., index=False)`` or pass ``ignore_columns=[1]``), a class
    column (not named by class_column) of fractional numbers or with more
    distinct values than half the rows, a first row of numbers with a typo.

    Files of type 0, 1 and 2 go through the command's own check and load:
    the rows and classes are those ``zelk`` reads (any number of classes),
    and a file it refuses raises ValueError with the command's message (its
    remedy on a line of its own, after "hint: ").

    Returns X, a float64 array of rows x dim, and the list of the rows' class
    strings (None for a file without class items).
    """
    if file_type == "csv":
        if dim is not None:
            raise ValueError("a csv file gives its own dimension: dim is not used with it")
        if ignore_columns is None:
            ignore = ""
        elif isinstance(ignore_columns, (str, int)):
            ignore = str(ignore_columns)
        else:
            ignore = ",".join(str(c) for c in ignore_columns)
        return _zelk.load_csv(os.fspath(path), "" if class_column is None else str(class_column),
                              ignore, True if labelled is None else bool(labelled))
    if class_column is not None or ignore_columns is not None:
        raise ValueError("class_column and ignore_columns are used with file_type=\"csv\" only")
    x, labels = _zelk.load(os.fspath(path), int(file_type), None if dim is None else int(dim),
                           labelled)
    return x, labels


def _number(v):
    # repr gives the shortest text that reads back as the same double.
    return repr(float(v))


def _word(label, file_type):
    text = str(label)
    if not text or any(c.isspace() for c in text):
        raise ValueError("class string %r is empty or holds white space" % (text,))
    if len(text) > 19:
        raise ValueError("class string %r is longer than 19 characters" % (text,))
    if file_type == 2 and len(text) > 2:
        raise ValueError("file type 2 keeps two characters of a class string; %r would "
                         "be read as %r" % (text, text[:2]))
    return text


def save(path, X, labels=None, file_type=1):
    """Write rows (and their classes) as a data file of the given type.

    Numbers are written as the shortest text that reads back as the same
    double, so ``load`` returns X exactly. file_type 0 needs numeric class
    marks; 1 class words; 2 writes every non-zero input as an (index, value)
    pair, needs class strings of at most two characters and labels. Without
    labels (types 0 and 1) only the inputs are written.
    """
    x = np.asarray(X, dtype=np.float64)
    if x.ndim != 2:
        raise ValueError("X must be a two-dimensional array, got %d dimension(s)" % x.ndim)
    if file_type not in (0, 1, 2):
        raise ValueError("file_type must be 0, 1 or 2, got %r" % (file_type,))
    if labels is None and file_type == 2:
        raise ValueError("every row of a file of type 2 ends with a class string: give labels")
    if labels is not None:
        labels = list(labels)
        if len(labels) != x.shape[0]:
            raise ValueError("%d labels for %d rows" % (len(labels), x.shape[0]))
    lines = []
    for i, row in enumerate(x):
        if file_type == 2:
            items = ["%d %s" % (j, _number(v)) for j, v in enumerate(row) if v != 0]
            items.append("-1 -1")
        else:
            items = [_number(v) for v in row]
        if labels is not None:
            if file_type == 0:
                mark = float(labels[i])
                if not math.isfinite(mark):
                    raise ValueError("class mark %r is not a finite number" % (labels[i],))
                items.append(_number(mark))
            else:
                items.append(_word(labels[i], file_type))
        lines.append("\t".join(items) + "\n")
    with open(os.fspath(path), "w") as f:
        f.writelines(lines)
