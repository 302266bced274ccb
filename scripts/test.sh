#!/usr/bin/env bash
# Builds Sorvel and runs every test: a warnings-as-errors release build runs
# the Linux tests; the Windows program is cross-built and its tests run under
# Wine (the 32-bit program, emulated where this kernel runs no 32-bit code);
# each fuzz target runs for a minute; the Linux tests run again under
# AddressSanitizer and UndefinedBehaviorSanitizer; and the packages are made
# (scripts/package.sh) and, with SORVEL_PACKAGE_CHECK=1, checked
# (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test fuzz windows package   # one apt run for all
jobs=$(nproc)
# The Windows suites (WindowsProgram, WindowsDecoder, ...) run once, by
# scripts/windows.sh against the Windows programs.
windows_tests='^Windows[A-Za-z]*\.'

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON -DSORVEL_BUILD_TESTS=ON \
  -DSORVEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs" -E "$windows_tests"

echo "== Windows program"
rm -f build/windows-tested.txt
scripts/windows.sh test build/release

echo "== fuzzing"
scripts/fuzz.sh "${SORVEL_FUZZ_SECONDS:-60}"

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON -DSORVEL_SANITIZE=ON \
  -DSORVEL_BUILD_TESTS=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -E "$windows_tests"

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
