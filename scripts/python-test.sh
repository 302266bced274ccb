#!/usr/bin/env bash
# Builds the Python module (python/) with Debian's own Python 3 the way it is
# shipped: `python3 -m build` makes the sdist and, from it, the wheel, offline
# (in build/python/dist); the wheel is installed into a fresh virtual
# environment, build/python/venv, that sees Debian's pybind11,
# scikit-build-core, pytest, NumPy and mypy, and the tests run there, from the
# repository's root and from python/. Then the module is built again with
# AddressSanitizer and UndefinedBehaviorSanitizer and the same tests run with
# the sanitizer runtime loaded into Python.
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

dist=build/python/dist
mkdir -p build/python
rm -rf "$dist" "$venv"
# --no-isolation: nothing is fetched; what the build needs comes from Debian.
echo "== sdist and wheel"
"$python" -m build --no-isolation --outdir "$dist" --config-setting=cmake.define.SORVEL_WERROR=ON ./python >"$dist.log" 2>&1 ||
  { cat "$dist.log"; echo "python3 -m build failed (above)"; exit 1; }
ls -l "$dist"
"$python" -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-index --no-deps "$dist"/sorvel-*.whl
[ "${1:-}" = --install-only ] && exit 0

echo "== Python module"
"$venv/bin/python" -m pytest -p no:cacheprovider -q python/tests
(cd python && "../$venv/bin/python" -m pytest -p no:cacheprovider -q -k "vectors or signature")

echo "== Python module under the sanitizers"
cmake -S python -B build/python/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON -DSORVEL_SANITIZE=ON \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build build/python/sanitize -j"$jobs"
# Python itself is not built with the sanitizers: their runtime is loaded
# first, and the leak check is off, since the interpreter keeps objects
# alive at exit by design.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" ASAN_OPTIONS=detect_leaks=0 \
  PYTHONPATH=build/python/sanitize/package "$python" -m pytest -p no:cacheprovider -q python/tests
