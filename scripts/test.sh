#!/usr/bin/env bash
# Builds Sorvel and runs every test: the Windows program is cross-built and
# Wine set up for its tests; then a warnings-as-errors release build runs all
# tests, each fuzz target runs for a minute, and every test runs again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== Windows program"
scripts/windows.sh
# shellcheck disable=SC1091
. build/wine.env
windows=(-DSORVEL_WINDOWS_EXE="$SORVEL_WINDOWS_EXE" -DSORVEL_WINDOWS_DECODE_EXE="$SORVEL_WINDOWS_DECODE_EXE"
         -DSORVEL_WINE_LOADER="$SORVEL_WINE_LOADER"
         -DSORVEL_WINEPREFIX="$SORVEL_WINEPREFIX")

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON -DSORVEL_BUILD_TESTS=ON \
  -DSORVEL_BUILD_BENCHMARKS=ON "${windows[@]}" >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== fuzzing"
scripts/fuzz.sh "${SORVEL_FUZZ_SECONDS:-60}"

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON -DSORVEL_SANITIZE=ON \
  -DSORVEL_BUILD_TESTS=ON "${windows[@]}" >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
