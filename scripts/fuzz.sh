#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time, as many at a
# time as there are cores, from the seed
# corpus and the saved regression inputs. A crash fails the run and leaves its
# input in build/fuzz/artifacts/, where it stays, through later runs too,
# until you remove it: fix the fault, then move the input to
# tests/fuzz/regressions/<target>/, which every run replays.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh fuzz

build=build/fuzz
cmake --preset fuzz >/dev/null   # clang, ASan and UBSan, into build/fuzz
cmake --build "$build" -j"$(nproc)"

rm -rf "$build/seeds"
"$build/tests/fuzz/make_corpus" "$build/seeds"

# Inputs of earlier failures are kept; only what this run adds fails it.
artifacts="$build/artifacts"
mkdir -p "$artifacts"
mapfile -t earlier < <(ls -A "$artifacts")
if [ ${#earlier[@]} -gt 0 ]; then
  echo "Inputs of earlier failures in $artifacts, kept until you remove them:"
  printf '  %s\n' "${earlier[@]}"
fi
new_artifacts() {  # target
  comm -13 <(printf '%s\n' "${earlier[@]}" | sort) <(ls -A "$artifacts" | sort) | grep "^$1-" || true
}

targets=(convert adpcm vox_decoding identify plan)
for target in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/fuzz_$target" ]; then
    echo "fuzz_$target was not built: this compiler cannot link libFuzzer targets" >&2
    exit 1
  fi
done

# run_target TARGET: runs one fuzzer for the set time, its output in its log
# and its exit status in its .status file.
run_target() {
  local target=$1
  local corpus="$build/corpus/$target"   # grows from run to run
  mkdir -p "$corpus"
  # The conversion remembers every output it has written, so each iteration
  # allocates more than it frees, which would make libFuzzer run the leak
  # checker after every input; leaks are checked at exit in the sanitizer
  # test pass instead.
  local leaks=1
  [ "$target" = convert ] && leaks=0
  # Seeds and saved regressions, where the target has them.
  local inputs=() directory status=0
  for directory in "$build/seeds/$target" "tests/fuzz/regressions/$target"; do
    [ -d "$directory" ] && inputs+=("$directory")
  done
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -detect_leaks=$leaks -artifact_prefix="$artifacts/$target-" "$corpus" "${inputs[@]}" \
    >"$build/fuzz_$target.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz_$target.status"
}

# Each fuzzer runs on one core: as many at a time as there are cores.
running=()
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  run_target "$target" &
  running+=($!)
  if [ ${#running[@]} -ge "$(nproc)" ]; then
    wait "${running[0]}"
    running=("${running[@]:1}")
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  log="$build/fuzz_$target.log"
  echo "== fuzz_$target"
  grep -E '^(#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|Done|==[0-9]+==|SUMMARY|.*Test unit written)' \
    "$log" || true
  status=$(cat "$build/fuzz_$target.status")
  found=$(new_artifacts "$target")
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz_$target failed (exit status $status); its log: $log" >&2
    tail -n 30 "$log" >&2
    for input in $found; do echo "Its input: $artifacts/$input" >&2; done
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: no failure found"
