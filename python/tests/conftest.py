import os

import numpy as np
import pytest


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "conformance: scikit-learn's estimator checks (a test of their own in ctest)")


@pytest.fixture
def examples_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("ZELK_EXAMPLES_DIR",
                          os.path.join(here, os.pardir, os.pardir, "examples"))


@pytest.fixture
def rng():
    return np.random.default_rng(20261216)
