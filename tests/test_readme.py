"""The README is run, not trusted: its Python blocks in the order printed, its
quickstart output against the real one, its test command against CI's."""

import re
import subprocess
import sys
import traceback
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
README = (ROOT / "README.md").read_text(encoding="utf-8")
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)


def blocks(lang):
    """(first line number, text) of every fenced block of that language."""
    return [(README.count("\n", 0, m.start()) + 2, m[2]) for m in FENCE.finditer(README) if m[1] == lang]


def test_python_blocks_run_in_order_in_one_session(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    found = blocks("python")
    assert found, "no python block in README.md"
    namespace = {"__name__": "__readme__"}
    for line, code in found:
        try:
            exec(compile(code, f"README.md, block at line {line}", "exec"), namespace)
        except Exception:
            pytest.fail(f"the README block at line {line} fails when run after the ones above it:\n"
                        + traceback.format_exc())


def test_setup_commands_are_the_two_ci_relies_on():
    commands = blocks("")[0][1].splitlines()
    assert commands == ["pip install . && python examples/quickstart.py",
                        "pip install '.[test]' && python -m pytest"]
    ci = [ln.strip() for ln in (ROOT / ".ci" / "run").read_text().splitlines() if ln.strip()]
    # CI's closing command is the README's test command, so its last line is
    # that command's summary.
    assert any(commands[1] in ln for ln in ci[-3:]), ci[-3:]


def normalised(text):
    """Lines with the items of each name list sorted: ties may come in another order."""
    out = []
    for ln in text.strip().splitlines():
        head, sep, rest = ln.partition(": ") if ln.startswith("  ") and ": " in ln else ("", "", ln)
        for joiner in (" -> ", ", "):
            if joiner in rest:
                rest = joiner.join(sorted(rest.split(joiner)))
                break
        out.append(head + sep + rest)
    return sorted(out)


def test_quickstart_output_is_the_one_printed(tmp_path):
    printed = next(text for _, text in blocks("") if text.startswith("Discovered "))
    real = subprocess.run([sys.executable, str(ROOT / "examples" / "quickstart.py")], cwd=tmp_path,
                          capture_output=True, text=True, check=True).stdout
    assert normalised(real) == normalised(printed)
