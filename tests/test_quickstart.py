"""The quickstart runs on the bundled example and type-checks against the stubs."""

import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


def test_quickstart_runs(tmp_path):
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "quickstart.py")], cwd=tmp_path,
                         capture_output=True, text=True, check=True).stdout
    assert out.startswith("Discovered 17 resources and 19 dependencies")
    assert "Simulated outage of 'api': 11 nodes in the cascade" in out
    assert (tmp_path / "venmora-example.dot").read_text().startswith("digraph {\n")


def test_quickstart_type_checks(tmp_path):
    pytest.importorskip("mypy")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path),
         str(ROOT / "examples" / "quickstart.py")],
        capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
