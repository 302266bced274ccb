#!/usr/bin/env bash
# Builds Sorvel and runs every test: a warnings-as-errors release build runs
# the Linux tests; the Windows programs are cross-built and their tests run
# under Wine (the 32-bit programs, emulated where this kernel runs no 32-bit
# code); each fuzz target runs for half a minute; the Linux tests run again under
# AddressSanitizer and UndefinedBehaviorSanitizer; the threads' tests run
# under ThreadSanitizer; the Python module's tests run, plain and under the
# sanitizers (scripts/python-test.sh); and the packages are made
# (scripts/package.sh) and, with SORVEL_PACKAGE_CHECK=1, installed and run on
# a clean system (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test fuzz windows soxr-source package   # one apt run for all
jobs=$(nproc)
# The tests labelled windows (the suites WindowsProgram, WindowsDecoder, ...)
# run once, by scripts/windows.sh against the Windows programs.

# Configures and builds a warnings-as-errors build with its tests by its
# preset (CMakePresets.json; the build goes into build/<preset>), then runs its
# Linux tests: every test but those labelled windows.
linux_pass() {  # title, preset
  echo "== $1"
  cmake --preset "$2" >/dev/null
  cmake --build "build/$2" -j"$jobs"
  ctest --preset "$2" -j"$jobs"
}

linux_pass "release build" release

echo "== Windows programs"
rm -f build/windows-tested.txt
scripts/windows.sh test build/release

echo "== fuzzing"
scripts/fuzz.sh "${SORVEL_FUZZ_SECONDS:-30}"

linux_pass "sanitizer build" sanitize

# The threads' tests once more under ThreadSanitizer: the batch pool, the long
# files coded in segments and the interruption of a parallel batch.
echo "== thread sanitizer build"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j"$jobs" --target sorvel_thread_tests
# Without address randomisation: Debian 12's ThreadSanitizer cannot map its
# shadow memory on kernels that randomise more address bits.
setarch "$(uname -m)" -R ctest --preset tsan -j"$jobs"

# The Python module: its own build, virtual environment and sanitizer pass.
scripts/python-test.sh

echo "== packages"
scripts/package.sh
# Installed and run on a clean Debian 12 root and under Wine only with
# SORVEL_PACKAGE_CHECK=1 (CI sets it): the root takes a minute or two to make.
if [ "${SORVEL_PACKAGE_CHECK:-0}" = 1 ]; then
  scripts/package-check.sh
else
  echo "The packages were made, not installed and run (SORVEL_PACKAGE_CHECK=1 does that)"
fi

echo "== all tests passed; the Windows tests ran $(cat build/windows-tested.txt)"
