"""Fixtures of the upperlim module's tests: synthetic tables written once per session."""
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def tables(tmp_path_factory):
    """A directory holding the seven synthetic table files."""
    writer = os.environ.get("UPPERLIM_WRITE_TABLES")
    if not writer:
        pytest.fail("UPPERLIM_WRITE_TABLES must name the synthetic table writer (ctest sets it)")
    d = tmp_path_factory.mktemp("tables")
    subprocess.run([writer, str(d)], check=True)
    return d
