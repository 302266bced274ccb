#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time from the seed
# corpus and the saved regression inputs. A crash fails the run and leaves its
# input in build/fuzz/artifacts/; add it to tests/fuzz/regressions/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh fuzz

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVEL_WERROR=ON \
  -DSORVEL_SANITIZE=ON -DSORVEL_BUILD_FUZZERS=ON -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$build/seeds" "$build/artifacts"
mkdir -p "$build/artifacts"
"$build/tests/fuzz/make_corpus" "$build/seeds"

for target in convert adpcm; do
  corpus="$build/corpus/$target"   # grows from run to run
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "$build/seeds/$target" "tests/fuzz/regressions/$target" 2>&1 |
    grep -E '^(#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|Done|==[0-9]+==|SUMMARY|.*Test unit written)' || true
  # grep swallowed the exit status: a crash leaves an artifact behind.
  if compgen -G "$build/artifacts/$target-*" >/dev/null; then
    echo "fuzz_$target found a failure:"; ls "$build/artifacts/"
    exit 1
  fi
done
echo "fuzzing: no failure found"
