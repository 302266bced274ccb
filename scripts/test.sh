#!/usr/bin/env bash
# Builds Sorvel and runs every test: a warnings-as-errors release build runs
# the Linux tests; the Windows program is cross-built and its tests run under
# Wine (the 32-bit program, emulated where this kernel runs no 32-bit code);
# each fuzz target runs for a minute; and the Linux tests run again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test fuzz windows soxr-source   # one apt run for all four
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

echo "== all tests passed; the Windows tests ran $(cat build/windows-tested.txt)"
