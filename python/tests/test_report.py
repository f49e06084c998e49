"""The report of a classification run: its numbers, its rendering, its errors."""
import html
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from zelk import report

HEADER = "zelk : ZELK (1/i) method SEL=0, lrn file=a.lrn, tst file=a.tst, inputs=1, FileType=1, " \
         "Metrics=2\n"


def write_results(path, true, probabilities, classes):
    """A results file as the command writes it, one input per row."""
    lines = [HEADER]
    for i, (t, p) in enumerate(zip(true, probabilities), start=1):
        found, best = 0, 0.0
        for j, v in enumerate(p):
            if v > best:
                found, best = j, v
        lines.append("%g\t%s\t%s\t%s\t%d\n" % (i * 0.5, t, classes[found],
                                               "\t".join("%g" % v for v in p), i))
    path.write_text("".join(lines))
    return path


def two_classes(scores_of_s, true):
    return [[s, 1 - s] for s in scores_of_s], true


# (probabilities of class "s" per row, true classes; the ROC of "s" against
# the rest worked out by hand: area above the curve, minimum error, signal
# efficiency at background 0.01, 0.10, 0.30)
ROC_CASES = {
    "complete separation": ([0.9, 0.8, 0.3, 0.2], ["s", "s", "b", "b"], 0.0, 0.0, [1, 1, 1]),
    "reversed scores": ([0.2, 0.3, 0.8, 0.9], ["s", "s", "b", "b"], 0.5, 0.5,
                        [0.01, 0.10, 0.30]),
    # Equal scores keep their input order: s b s b gives the corner (0.5, 0.5).
    "ties": ([0.6, 0.6, 0.6, 0.6], ["s", "b", "s", "b"], 0.5, 0.5, [0.01, 0.10, 0.30]),
    # Sorted: b b s s b s. The corners (background, efficiency) are (1/3, 1)
    # and (0, 1/3); the smallest error, (1 - 1 + 1/3) / 2, is at the second.
    "overlap": ([0.9, 0.7, 0.8, 0.4, 0.2, 0.1], ["s", "s", "b", "s", "b", "b"],
                (1 / 3) * 0.5 * (2 - 1 - 1 / 3), 1 / 6,
                [1 / 3 + 0.01 * 2, 1 / 3 + 0.10 * 2, 1 / 3 + 0.30 * 2]),
}


@pytest.mark.parametrize("name", ROC_CASES)
def test_roc_figures_of_the_report(tmp_path, name):
    scores, true, area, min_error, effs = ROC_CASES[name]
    probs = [[s, 1 - s] for s in scores]
    results = report.read_results(write_results(tmp_path / "r.RES", true, probs, ["s", "b"]))
    assert results.classes == ["s", "b"]
    curve_name, curve = report.class_curves(results)[0]
    assert curve_name == "s"
    assert curve.area == pytest.approx(area, abs=1e-12)
    assert curve.min_error == pytest.approx(min_error, abs=1e-12)
    np.testing.assert_allclose(curve.efficiencies, effs, atol=1e-12)
    # The AUC users know (the library's corners joined by straight lines
    # differ from it where a step of the curve holds both kinds of rows).
    from sklearn.metrics import roc_auc_score
    want = roc_auc_score([t == "s" for t in true], scores)
    assert curve.auc == pytest.approx(want, abs=1e-12)
    # The page shows the same figures: AUC, error, rates.
    row = "<td>%.4f</td><td>%.4f</td>%s</tr>" % (
        want, min_error, "".join("<td>%.4f</td>" % v for v in effs))
    assert row in report.render(results)


def test_summary_counts_errors_precision_and_recall(tmp_path):
    # True a a a b b c x (x: a class the learning file lacks); found a a b b a c a.
    true = ["a", "a", "a", "b", "b", "c", ""]
    found = [0, 0, 1, 1, 0, 2, 0]
    probs = [[0.1] * 3 for _ in true]
    for p, f in zip(probs, found):
        p[f] = 0.8
    results = report.read_results(write_results(tmp_path / "r.RES", true, probs, "abc"))
    s = report.summary(results)
    assert (s["rows"], s["classes"], s["errors"]) == (7, 3, 3)
    assert s["error_rate"] == pytest.approx(3 / 7)
    assert s["per_class"] == [("a", 3, pytest.approx(2 / 4), pytest.approx(2 / 3)),
                              ("b", 2, pytest.approx(1 / 2), pytest.approx(1 / 2)),
                              ("c", 1, 1.0, 1.0)]


def test_a_class_never_found_takes_the_free_column(tmp_path):
    probs = [[0.7, 0.2, 0.1], [0.2, 0.7, 0.1], [0.6, 0.1, 0.3]]
    path = write_results(tmp_path / "r.RES", ["a", "b", "c"], probs, "abc")
    assert report.read_results(path).classes == ["a", "b", "c"]


def run_report(*args, cwd=None):
    import zelk
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(zelk.__file__)))
    return subprocess.run([sys.executable, "-m", "zelk", "report", *map(str, args)],
                          capture_output=True, text=True, env=env, cwd=cwd)


@pytest.fixture
def iris_like(tmp_path, rng):
    """A three-class results file and a register of three runs."""
    classes = ["setosa", "versicolor", "virginica"]
    true = [classes[i % 3] for i in range(60)]
    probs = rng.dirichlet([1, 1, 1], size=60)
    probs[np.arange(60), np.arange(60) % 3] += 1.5
    probs /= probs.sum(axis=1, keepdims=True)
    res = write_results(tmp_path / "iris.RES", true, probs, classes)
    reg = tmp_path / "register.txt"
    reg.write_text("zelk\tZELK (1/i) method\tiris.lrn\tiris.tst\t3\t 2.00\t30\t2\n"
                   "zelk\tZELK (1/i) method\tiris.lrn\tiris.tst\t3\t-1.00\t30\t1\t0\t0\n"
                   "zelk\tZELK\tSEL=\t4\tiris.lrn\tiris.tst\t3\t-12.00\t30\t3\n")
    return res, reg


def test_register_runs_are_read_in_order(iris_like):
    runs = report.read_register(iris_like[1])
    assert [(r.metric, r.rows, r.errors) for r in runs] == [(2, 30, 2), (-1, 30, 1),
                                                            (-12, 30, 3)]


def test_the_report_renders_in_a_browser(tmp_path, iris_like):
    res, reg = iris_like
    out = tmp_path / "report.html"
    done = run_report(res, "--register", reg, "-o", out)
    assert done.returncode == 0, done.stderr
    text = out.read_text()
    # Self-contained: the matrix, the reliability diagram, per class two
    # pictures and the register's, inline; nothing fetched, no script.
    assert text.count("<svg") == 1 + 1 + 3 * 2 + 1
    for fetched in ("<script", 'src="http', 'href="http', "url(http", "@import"):
        assert fetched not in text
    browser = shutil.which("chromium")
    if browser is None:
        pytest.skip("chromium is not installed")
    shot = tmp_path / "shot.png"
    try:
        subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                        "--hide-scrollbars", "--window-size=1200,3600",
                        "--screenshot=%s" % shot, out.as_uri()],
                       capture_output=True, timeout=120, cwd=tmp_path)
    except (OSError, subprocess.TimeoutExpired) as err:
        pytest.skip("chromium could not start: %s" % err)
    if not shot.exists():
        pytest.skip("chromium wrote no screenshot")
    import matplotlib.image
    image = matplotlib.image.imread(str(shot))[:, :, :3]
    # The pictures: blue (signal, matrix) and red (background) pixels in every
    # third of the page's height that holds figures.
    blue = (image[:, :, 2] > 0.5) & (image[:, :, 0] < 0.3)
    red = (image[:, :, 0] > 0.6) & (image[:, :, 1] < 0.3) & (image[:, :, 2] < 0.3)
    rows_blue = np.nonzero(blue.any(axis=1))[0]
    assert blue.sum() > 2000 and red.sum() > 200
    assert rows_blue.max() - rows_blue.min() > 1500  # figures down the page


@pytest.mark.parametrize("make, words", [
    (lambda d: d / "missing.RES", "No such file"),
    (lambda d: (d / "e.RES", (d / "e.RES").write_text(""))[0], "empty"),
    (lambda d: (d / "l.RES", (d / "l.RES").write_text("5.1\t3.5\tsetosa\n"))[0],
     "not a results file"),
    (lambda d: (d / "h.RES", (d / "h.RES").write_text(HEADER))[0], "no rows"),
    (lambda d: (d / "s.RES", (d / "s.RES").write_text(HEADER + "1\ta\ta\t0.5\t0.5\t1\n"
                                                      "2\tb\tb\t0.5\t2\n"))[0], "row 2"),
    (lambda d: (d / "t.RES", (d / "t.RES").write_text(HEADER + "1\ta\ta\tx\t0.5\t1\n"))[0],
     "row 1: a number"),
])
def test_bad_results_files_give_a_message_and_status_1(tmp_path, make, words):
    done = run_report(make(tmp_path), cwd=tmp_path)
    assert done.returncode == 1
    assert words in done.stderr and done.stderr.startswith("zelk-report: ")
    assert not list(tmp_path.glob("*.html"))


def test_a_register_with_foreign_rows_is_refused(tmp_path, iris_like):
    res, reg = iris_like
    reg.write_text(reg.read_text() + "a line of something else\n")
    done = run_report(res, "--register", reg, "-o", tmp_path / "r.html")
    assert done.returncode == 1 and "line 4: not a row of the register" in done.stderr


def test_the_package_has_the_projects_one_version():
    import importlib.metadata
    import zelk
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, os.pardir, os.pardir, "CMakeLists.txt")) as f:
        project = re.search(r"project\(\s*zelk\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert zelk.__version__ == project
    try:  # installed by pip: the metadata says the same
        assert importlib.metadata.version("zelk") == project
    except importlib.metadata.PackageNotFoundError:
        pass  # the build tree or the CMake install: no metadata


@pytest.mark.parametrize("args, status, stream, words", [
    ((), 2, "stderr", "usage"),
    (("--help",), 0, "stdout", "usage"),
    (("--version",), 0, "stdout", "zelk "),
    (("report", "--version"), 0, "stdout", "zelk-report "),
])
def test_usage_help_and_version(args, status, stream, words):
    import zelk
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(zelk.__file__)))
    done = subprocess.run([sys.executable, "-m", "zelk", *args], capture_output=True,
                          text=True, env=env)
    assert done.returncode == status and words in getattr(done, stream)
    if "--version" in args:
        assert zelk.__version__ in done.stdout


def random_results(path, rng, rows, k):
    """A results file of rows test rows and k classes whose probabilities
    lean towards the true class."""
    classes = ["class %d" % j for j in range(k)]
    t = rng.integers(0, k, rows)
    p = rng.dirichlet(np.ones(k), size=rows)
    p[np.arange(rows), t] += 0.5
    p = np.round(p / p.sum(axis=1, keepdims=True), 5)  # written exactly by %g
    return write_results(path, [classes[j] for j in t], p, classes)


def test_the_same_inputs_give_the_same_bytes(tmp_path, iris_like):
    res, reg = iris_like
    pages = []
    for seed in ("1", "2"):  # another string hashing: no set order may show
        out = tmp_path / ("r%s.html" % seed)
        import zelk
        env = dict(os.environ, PYTHONHASHSEED=seed,
                   PYTHONPATH=os.path.dirname(os.path.dirname(zelk.__file__)))
        done = subprocess.run([sys.executable, "-m", "zelk", "report", str(res), "--register",
                               str(reg), "-o", str(out)], capture_output=True, env=env)
        assert done.returncode == 0, done.stderr
        pages.append(out.read_bytes())
    assert pages[0] == pages[1]
    text = pages[0].decode()
    ids = re.findall(r'\bid="([^"]+)"', text)
    assert len(ids) == len(set(ids))  # the pictures' ids do not meet on the page
    assert set(re.findall(r'(?:url\(#|href="#)([^)"]+)', text)) <= set(ids)
    assert "<dc:date>" not in text and "Matplotlib v" not in text  # no date, no version


def test_200000_rows_read_as_pandas_reads_them_give_a_page_under_a_megabyte(tmp_path, rng):
    res = random_results(tmp_path / "big.RES", rng, 200_000, 5)
    results = report.read_results(res)
    assert results.probabilities.shape == (200_000, 5)
    pd = pytest.importorskip("pandas")
    frame = pd.read_csv(res, sep="\t", skiprows=1, header=None)
    np.testing.assert_array_equal(results.probabilities, frame.iloc[:, 3:8].to_numpy())
    assert results.true == frame[1].tolist() and results.found == frame[2].tolist()
    done = run_report(res, "-o", tmp_path / "big.html")
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "big.html").stat().st_size < 1_000_000


def test_300_classes_give_tables_and_the_pictures_that_stay_readable(tmp_path, rng):
    res = random_results(tmp_path / "many.RES", rng, 6000, 300)
    done = run_report(res, "-o", tmp_path / "many.html")
    assert done.returncode == 0, done.stderr
    text = (tmp_path / "many.html").read_text()
    assert text.count("<svg") == 1  # the reliability diagram only
    assert "Most frequent confusions" in text
    assert text.count("<td class=l>class 299</td>") == 1  # the per-class table


def test_thinned_curves_keep_their_shape(rng):
    steps = rng.random(100_000) < 0.5
    x = 1 - np.cumsum(steps) / steps.sum()
    y = 1 - np.cumsum(~steps) / (~steps).sum()
    tx, ty = report.thin(x, y)
    assert len(tx) < 3000 and (tx[0], ty[0], tx[-1], ty[-1]) == (x[0], y[0], x[-1], y[-1])
    # Every point of the curve lies within one cell of the last kept point
    # before it.
    kept = np.flatnonzero(np.isin(x + 1j * y, tx + 1j * ty))
    before = kept[np.searchsorted(kept, np.arange(len(x)), side="right") - 1]
    assert np.max(np.abs(x - x[before])) <= report.CURVE_RESOLUTION
    assert np.max(np.abs(y - y[before])) <= report.CURVE_RESOLUTION


def test_reliability_and_the_log_loss_before_and_after_a_sigmoid_calibration(tmp_path, rng):
    from sklearn.metrics import log_loss
    # Under-confident: the true class always leads, but only by a little.
    k, rows = 4, 4000
    t = rng.integers(0, k, rows)
    p = np.full((rows, k), 0.2)
    p[np.arange(rows), t] = 0.4
    classes = list("abcd")
    results = report.read_results(write_results(tmp_path / "u.RES", [classes[j] for j in t],
                                                p, classes))
    cal = report.calibration(results)
    assert cal["before"] == pytest.approx(log_loss(t, p, labels=range(k)))
    assert cal["after"] < 0.05 < cal["before"]
    rel = report.reliability(results)
    assert (rel["confidence"], rel["accuracy"]) == (pytest.approx(0.4), 1.0)
    counts, sums, hits = rel["pooled"]
    np.testing.assert_array_equal(counts[[2, 4]], [3 * rows, rows])
    np.testing.assert_allclose(hits[[2, 4]] / counts[[2, 4]], [0, 1])
    assert "How far the probabilities can be trusted" in report.render(results)


def test_the_sigmoid_fit_finds_a_known_sigmoid(rng):
    f = rng.random(200_000)
    t = (rng.random(len(f)) < 1 / (1 + np.exp(-6 * f + 2))).astype(np.float64)
    a, b = report._sigmoid_fit(f, t)
    assert (a, b) == (pytest.approx(-6, abs=0.15), pytest.approx(2, abs=0.06))


@pytest.mark.parametrize("true, found, register_name", [
    ([b"$", b"$$", b"$"], [b"$", b"$$", b"$$"], b"t\xe9st\xff.tst"),
    ([b"<b>&", b"a b", b"\xff\xfe"], [b"<b>&", b"a b", b"\xff\xfe"], b"plain.tst"),
])
def test_any_class_word_and_file_name_the_command_writes(tmp_path, true, found, register_name):
    classes = list(dict.fromkeys(found))
    lines = [HEADER.encode()]
    for i, (tw, fw) in enumerate(zip(true, found), start=1):
        p = ["0.2"] * len(classes)
        p[classes.index(fw)] = "0.7"
        lines.append(b"%d\t%s\t%s\t%s\t%d\n" % (i, tw, fw, "\t".join(p).encode(), i))
    res = tmp_path / "w.RES"
    res.write_bytes(b"".join(lines))
    reg = tmp_path / "register.txt"
    reg.write_bytes(b"zelk\tZELK (1/i) method\ta.lrn\t%s\t%d\t 2.00\t3\t1\n"
                    % (register_name, len(classes)))
    done = run_report(res, "--register", reg, "-o", tmp_path / "w.html")
    assert done.returncode == 0 and not done.stderr, done.stderr
    text = (tmp_path / "w.html").read_text(encoding="utf-8")
    shown = [html.escape(c.decode("utf-8", "replace")) for c in classes]
    # The probability columns' classes, in the file's order.
    assert ", ".join("%d&nbsp;<code>%s</code>" % (j, c) for j, c in enumerate(shown, 1)) in text
    assert html.escape(register_name.decode("utf-8", "replace")) in text
