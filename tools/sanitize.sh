#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UndefinedBehaviorSanitizer (GCC)
# and runs the whole test suite under it; fails on any sanitizer report.
# Usage, from anywhere: bash tools/sanitize.sh [extra pytest arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VENMORA_SANITIZE_BUILD:-$root/build-sanitize}"
python="${PYTHON:-python3}"

# GCC only: its runtimes are the ones preloaded below.
export CC=gcc CXX=g++

if [ ! -x "$build/venv/bin/python" ]; then
    "$python" -m venv "$build/venv"
fi
venv_python="$build/venv/bin/python"
"$venv_python" -m pip install -q cmake ninja pytest numpy

"$venv_python" -m cmake -S "$root" -B "$build/cmake" -G Ninja \
    -DCMAKE_MAKE_PROGRAM="$build/venv/bin/ninja" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENMORA_SANITIZE=ON -DVENMORA_BUILD_MODULE=ON -DVENMORA_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$venv_python" >/dev/null
"$venv_python" -m cmake --build "$build/cmake"

# A package directory of its own, so an installed venmora cannot shadow this build.
pkg="$build/pythonpath"
rm -rf "$pkg"
mkdir -p "$pkg/venmora"
cp -R "$root"/python/venmora/. "$pkg/venmora/"
cp "$build"/cmake/_core*.so "$pkg/venmora/"

reports="$build/reports"
rm -rf "$reports"
mkdir -p "$reports"

# Reports go to files as well as aborting: one from a child process, or an abort
# that a test swallowed, still fails the run below.
asan="abort_on_error=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
asan_rt="$(g++ -print-file-name=libasan.so)"
ubsan_rt="$(g++ -print-file-name=libubsan.so)"
status=0

# The C++ test programs reach core paths the module does not; LeakSanitizer on.
ASAN_OPTIONS="$asan" "$build/venv/bin/ctest" --test-dir "$build/cmake" --output-on-failure || status=$?

# CPython keeps objects alive until exit that LeakSanitizer would report, so leaks
# are tools/leak_check.py's job here. Python objects go through malloc so that
# ASan also sees overruns and use-after-free of the objects the binding handles.
(
    cd "$root"
    LD_PRELOAD="$asan_rt:$ubsan_rt" PYTHONMALLOC=malloc PYTHONPATH="$pkg" ASAN_OPTIONS="detect_leaks=0:$asan" \
        "$venv_python" -m pytest -p no:cacheprovider "$root/tests" "$@"
) || status=$?

# The module under test must be this build, not an installed one.
if ! LD_PRELOAD="$asan_rt:$ubsan_rt" PYTHONPATH="$pkg" ASAN_OPTIONS=detect_leaks=0 \
    "$venv_python" -c "import sys, venmora._core as c; sys.exit(not c.__file__.startswith('$pkg/'))"; then
    echo "sanitize: the tests did not load the sanitized module" >&2
    status=1
fi

if compgen -G "$reports/*" >/dev/null; then
    for f in "$reports"/*; do
        echo "== $f" >&2
        cat "$f" >&2
    done
    echo "sanitize: sanitizer reports above" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize: tests failed (exit $status)" >&2
    exit "$status"
fi
echo "sanitize: no sanitizer report"
