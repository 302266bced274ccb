#!/usr/bin/env bash
# Builds Sorvel and runs every test: once in a warnings-as-errors release
# build, then each fuzz target for a minute, then every test again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON -DSORVEL_BUILD_TESTS=ON \
  -DSORVEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== fuzzing"
scripts/fuzz.sh "${SORVEL_FUZZ_SECONDS:-60}"

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON -DSORVEL_SANITIZE=ON \
  -DSORVEL_BUILD_TESTS=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
