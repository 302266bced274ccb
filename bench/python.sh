#!/usr/bin/env bash
# The Python module against the C library on the same hour of speech-like
# 8 kHz samples that bench/run.sh converts (28.8 M samples): coding and
# decoding, in the calls the programs make and in one call for the whole
# hour. Times are processor time, which a neighbour's load changes far less
# than the time on the clock; the two programs run alternately, three rounds
# of five runs each, so that what load remains falls on both; each figure is
# the median.
# Usage: bench/python.sh [directory to make the scratch files in]
set -euo pipefail
parent=$(realpath -m "${1:-${TMPDIR:-/tmp}}")
cd "$(dirname "$0")/.."
scripts/deps.sh test >/dev/null
scripts/python-test.sh --install-only
build=build/bench
cmake --preset bench >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_tool library_bench >/dev/null

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/sorvel-python-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
hour_samples=28800000
"$build/bench/bench_tool" speech "$scratch/hour.wav" $hour_samples
for round in 1 2 3; do
  "$build/bench/library_bench" "$scratch/hour.wav" 5 >>"$scratch/c.txt"
  build/python/venv/bin/python bench/python_bench.py "$scratch/hour.wav" 5 >>"$scratch/python.txt"
done

awk -v n=$hour_samples '
  function median(list,    count, values, i, j, t) {
    count = split(list, values, " ")
    for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
    return values[int((count + 1) / 2)]
  }
  FNR == 1 { side++ }
  $1 != "check" { times[side, $1] = times[side, $1] " " $2 }
  END {
    split("code_calls code_whole decode_calls decode_whole", names, " ")
    label["code_calls"] = "coding the hour in calls of 64,000 samples"
    label["code_whole"] = "coding the hour in one call"
    label["decode_calls"] = "decoding the hour in calls of 8,192 bytes"
    label["decode_whole"] = "decoding the hour in one call"
    printf "| figure | C library | Python module | Python speed / C speed |\n|---|---|---|---|\n"
    for (k = 1; k <= 4; k++) {
      c = median(times[1, names[k]]); p = median(times[2, names[k]])
      printf "| %s | %.3f s (%.0f M samples/s) | %.3f s (%.0f M samples/s) | %.2f |\n", label[names[k]], c, n / c / 1e6, p, n / p / 1e6, c / p
    }
  }' "$scratch/c.txt" "$scratch/python.txt"
