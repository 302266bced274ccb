#!/usr/bin/env bash
# Builds the Python module (python/) with Debian's own Python 3, installs it
# offline into a virtual environment, build/python/venv, that sees Debian's
# pybind11, scikit-build-core, pytest and NumPy, and runs its tests; then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the same tests with the sanitizer runtime loaded into Python.
# Usage: scripts/python-test.sh [--install-only]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh python
# Debian's Python, whatever python3 is first on the PATH (a pyenv build, say).
python=/usr/bin/python3
jobs=$(nproc)
venv=build/python/venv
# No compiled files in the source tree (python/tests, examples).
export PYTHONDONTWRITEBYTECODE=1

[ -x "$venv/bin/python" ] || "$python" -m venv --system-site-packages "$venv"
# --no-index: nothing is fetched; what the build needs comes from Debian.
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index --no-deps \
  --config-settings=build-dir="$PWD/build/python/wheel" --config-settings=cmake.define.SORVEL_WERROR=ON ./python
[ "${1:-}" = --install-only ] && exit 0

echo "== Python module"
"$venv/bin/python" -m pytest -p no:cacheprovider -q python/tests

echo "== Python module under the sanitizers"
cmake -S python -B build/python/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON -DSORVEL_SANITIZE=ON \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build build/python/sanitize -j"$jobs"
# Python itself is not built with the sanitizers: their runtime is loaded
# first, and the leak check is off, since the interpreter keeps objects
# alive at exit by design.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" ASAN_OPTIONS=detect_leaks=0 \
  PYTHONPATH=build/python/sanitize/package "$python" -m pytest -p no:cacheprovider -q python/tests
