"""zelk.load and zelk.save: the library's readers and their inverse."""
import os
import subprocess

import numpy as np
import pytest

import zelk


def test_iris_example_reads_as_the_command_reads_it(examples_dir):
    X, labels = zelk.load(os.path.join(examples_dir, "iris.lrn"))
    assert X.shape == (120, 4) and X.dtype == np.float64
    assert list(dict.fromkeys(labels)) == ["setosa", "versicolor", "virginica"]
    np.testing.assert_array_equal(X[0], [5.1, 3.5, 1.4, 0.2])


# Values whose text must read back as the same double: extremes, subnormals,
# negative zero and numbers with 17 significant digits.
AWKWARD = [1e-300, 5e-324, -0.0, 0.1 + 0.2, 1.7976931348623157e308, -123456789.01234567, 3.0]


@pytest.mark.parametrize("file_type, labels", [
    (0, [1.0, 2.5, 1.0]),
    (1, ["sig", "bkg", "sig"]),
    (2, ["s", "b", "s"]),
    (0, None),
    (1, None),
])
def test_save_then_load_gives_the_same_rows(tmp_path, rng, file_type, labels):
    X = rng.standard_normal((3, 7))
    X[:, :3] = np.array(AWKWARD[:3])
    X[0, 3:] = AWKWARD[3:]
    if file_type == 2:
        X[1, 2] = 0.0  # a sparse row leaves out its zeros
    path = tmp_path / "rows.txt"
    zelk.save(path, X, labels, file_type=file_type)
    got, got_labels = zelk.load(path, file_type=file_type, dim=7 if labels is None or
                                file_type == 2 else None)
    np.testing.assert_array_equal(got, X)
    assert np.array_equal(np.signbit(got), np.signbit(X)) or file_type == 2
    if labels is None:
        assert got_labels is None
    elif file_type == 0:
        assert got_labels == ["%g" % v for v in labels]
    else:
        assert got_labels == labels


@pytest.mark.parametrize("text, file_type, dim, rows, labels", [
    # Class marks that print alike with six digits are one class.
    ("1 2 1\n3 4 1.0\n5 6 2\n", 0, None, [[1, 2], [3, 4], [5, 6]], ["1", "1", "2"]),
    # File type 2 keeps two characters of the class string; absent inputs are 0.
    ("2 0.5 3 1 -1 -1 class1\n0 3 -1 -1 class2\n", 2, 4, [[0, 0, 0.5, 1], [3, 0, 0, 0]],
     ["cl", "cl"]),
    # Blank lines at the end are no rows; lines of numbers take a decimal
    # comma and semicolons between items.
    ("1,5;2 1\n3 4 2\n\n\n", 0, None, [[1.5, 2], [3, 4]], ["1", "2"]),
])
def test_load_follows_the_library_readers(tmp_path, text, file_type, dim, rows, labels):
    path = tmp_path / "f.txt"
    path.write_text(text)
    X, got = zelk.load(path, file_type=file_type, dim=dim)
    np.testing.assert_array_equal(X, rows)
    assert got == labels


@pytest.mark.parametrize("call, error, words", [
    (lambda d: zelk.load(d / "missing.lrn"), FileNotFoundError, "missing.lrn"),
    (lambda d: zelk.load(d, file_type=2, dim=3), IsADirectoryError, "directory"),
    (lambda d: zelk.load(d / "f", file_type=2), ValueError, "dim"),
    (lambda d: zelk.load(d / "f", file_type=3), ValueError, "file_type"),
    (lambda d: zelk.load(d / "f", dim=1), ValueError, "holds 3 items"),
    (lambda d: zelk.load(d / "empty"), ValueError, "holds no row"),
    (lambda d: zelk.save(d / "o", np.zeros((2, 2)), ["a b", "c"]), ValueError, "white space"),
    (lambda d: zelk.save(d / "o", np.zeros((2, 2)), ["ab", "abc"], 2), ValueError, "two"),
    (lambda d: zelk.save(d / "o", np.zeros((2, 2)), ["a"]), ValueError, "1 labels for 2 rows"),
    (lambda d: zelk.save(d / "o", np.zeros(2)), ValueError, "two-dimensional"),
    (lambda d: zelk.save(d / "no" / "o", np.zeros((1, 1))), FileNotFoundError, "o"),
])
def test_bad_files_and_arguments_raise(tmp_path, call, error, words):
    (tmp_path / "f").write_text("1 2 a\n")
    (tmp_path / "empty").write_text("")
    with pytest.raises(error, match=words):
        call(tmp_path)


# Files that zelk.load and the zelk command read alike: the same rows and
# classes, or the same refusal (the command's lines after "zelk: ").
@pytest.mark.parametrize("text, file_type, dim, rows, labels", [
    # A class more than the usual 100.
    ("".join("%d c%d\n" % (i, i) for i in range(101)), 1, None,
     [[i] for i in range(101)], ["c%d" % i for i in range(101)]),
    ("1 2 a\r\n3 4 b\r\n", 1, None, [[1, 2], [3, 4]], ["a", "b"]),
    ("1 2 a\n3 4 b", 1, None, [[1, 2], [3, 4]], ["a", "b"]),
    ("1 2 a\n\n3 4 b\n", 1, None, [[1, 2], [3, 4]], ["a", "b"]),
    ("1 2 1\n3 4 2.0\n", 0, None, [[1, 2], [3, 4]], ["1", "2"]),
    ("1 2 -1 -1 a\n0 3 -1 -1 b\n", 2, 2, [[0, 2], [3, 0]], ["a", "b"]),
    ("1 2 a\n3 x b\n5 6 a\n", 1, None, None, None),
    ("x y class\n1 2 a\n", 1, None, None, None),
    ("1 2 a\n\x00\x01 2 b\n", 1, None, None, None),
    ("1 2 a\n3 b\n", 1, None, None, None),
    ("1,2,a\n", 1, None, None, None),
    ("1 2 a\n", 0, None, None, None),
    ("7 1 -1 -1 a\n", 2, 4, None, None),
    ("", 1, None, None, None),
])
def test_load_reads_as_the_command_reads(tmp_path, text, file_type, dim, rows, labels):
    exe = os.environ.get("ZELK_EXE")
    if not exe:
        pytest.skip("ZELK_EXE names no zelk command (set by ctest)")
    (tmp_path / "f.lrn").write_bytes(text.encode("latin-1"))
    args = [exe, "f.lrn", "f.lrn", "FileType=%d" % file_type]
    if dim is not None:
        args.append("DIM=%d" % dim)
    run = subprocess.run(args, cwd=tmp_path, capture_output=True, text=True)
    path = tmp_path / "f.lrn"
    if rows is None:
        assert run.returncode == 3
        said = "\n".join(line[len("zelk: "):] for line in run.stderr.splitlines())
        with pytest.raises(ValueError) as refusal:
            zelk.load(path, file_type=file_type, dim=dim)
        assert str(refusal.value) == said.replace("f.lrn", str(path))
        return
    assert "RadkuSite=%d  Labels=%d" % (len(rows), len(set(labels))) in run.stdout
    X, got = zelk.load(path, file_type=file_type, dim=dim)
    np.testing.assert_array_equal(X, rows)
    assert got == labels


# The csv files a data frame or a spreadsheet writes, read by the command's
# own reader: what it reads, and what it refuses with the remedy.
@pytest.mark.parametrize("text, kwargs, rows, labels, refusal", [
    ("x,y,kind\n5.1,3.5,A\n4.9,3,B\n", {}, [[5.1, 3.5], [4.9, 3.0]], ["A", "B"], None),
    ("\ufeffx,kind\n1,A\n2,B\n", {}, [[1.0], [2.0]], ["A", "B"], None),
    (",x,kind\n0,1,A\n1,2,B\n2,3,A\n", {}, None, None, "index=False"),
    (",x,kind\n0,1,A\n1,2,B\n2,3,A\n", {"ignore_columns": [1]}, [[1.0], [2.0], [3.0]],
     ["A", "B", "A"], None),
    ("1,0.5,2.25\n2,1.5,3.75\n", {}, None, None, "not whole"),
    ("1,0.5,2.25\n2,1.5,3.75\n", {"class_column": 1}, [[0.5, 2.25], [1.5, 3.75]], ["1", "2"], None),
    ("1,2.5x,A\n3,4,B\n", {}, None, None, "line 1: field 2 '2.5x' is not a number"),
    ("1;2;A\n3;4;B\n", {}, None, None, "separated by ';'"),
    ("a,b\n1,2\n3,4\n", {"labelled": False}, [[1.0, 2.0], [3.0, 4.0]], None, None),
])
def test_csv_through_the_commands_reader(tmp_path, text, kwargs, rows, labels, refusal):
    path = tmp_path / "rows.csv"
    path.write_text(text, encoding="utf-8")
    if refusal is not None:
        with pytest.raises(ValueError, match=refusal.replace("(", r"\(")):
            zelk.load(path, file_type="csv", **kwargs)
        return
    X, got = zelk.load(path, file_type="csv", **kwargs)
    np.testing.assert_array_equal(X, rows)
    assert got == labels
