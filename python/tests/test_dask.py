"""The estimator over Dask: probabilities of a Dask array's blocks on worker
processes, and cross-validation through joblib's Dask backend, bit for bit the
local run's. Skipped where dask and distributed are not installed."""
import numpy as np
import pytest

import zelk


@pytest.fixture(scope="module")
def client():
    pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    # Two worker processes of one thread each: the estimator's own threads
    # (n_jobs) then share the cores without oversubscribing them.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def task(rng):
    X = rng.standard_normal((300, 4))
    y = np.array(["a", "b", "c"])[rng.integers(0, 3, 300)]
    X[y == "b"] += 0.8
    return X, y, rng.standard_normal((1000, 4))


def test_map_blocks_on_two_workers_equals_the_local_run(client, task):
    import dask.array as da
    X, y, T = task
    clf = zelk.ZelkClassifier(metric="cityblock").fit(X, y)
    blocks = da.from_array(T, chunks=(128, -1))
    proba = blocks.map_blocks(clf.predict_proba, dtype=np.float64,
                              chunks=(blocks.chunks[0], (len(clf.classes_),)))
    got = proba.compute()
    assert len(client.scheduler_info()["workers"]) == 2
    np.testing.assert_array_equal(got, clf.predict_proba(T))


def test_joblib_dask_backend_cross_validation_equals_the_local_run(client, task):
    from joblib import parallel_backend
    from sklearn.model_selection import cross_val_predict
    X, y, _ = task
    clf = zelk.ZelkClassifier(metric="hassanat")
    local = cross_val_predict(clf, X, y, cv=5, method="predict_proba")
    with parallel_backend("dask"):
        remote = cross_val_predict(clf, X, y, cv=5, method="predict_proba", n_jobs=-1)
    np.testing.assert_array_equal(remote, local)
