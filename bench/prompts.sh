#!/usr/bin/env bash
# Figures of the prompt preparation (-l, -b, -t):
#   - the active speech levels of a set of prompts of different loudness
#     (espeak-ng voices at amplitudes from 10 to 200, a quiet recording 30 dB
#     down and a hot one driven into clipping), before and after
#     Sorvel -r 8000 -l -19, each output decoded by Sorvel-decode and measured
#     by Sorvel's meter (bench/prompt_figures); with SORVEL_P56_REFERENCE set
#     to another P.56 meter taking raw 16-bit files (such as ITU-T G.191's
#     actlevel), its levels of the same files beside them;
#   - the telephone band filter's response, measured with tones;
#   - the cost of -b, -l -19 and -t (and -n, for comparison) on ten minutes
#     of a 48 kHz stereo master, each timed in turn with -r 8000 alone.
# Usage: bench/prompts.sh [directory to make the scratch files in]
# SORVEL_BENCH_BUILD=DIR uses that build (configured with the benchmarks)
# instead of making build/bench.
set -euo pipefail
parent=$(realpath -m "${1:-${TMPDIR:-/tmp}}")
cd "$(dirname "$0")/.."
scripts/deps.sh bench sox >/dev/null
build=${SORVEL_BENCH_BUILD:-build/bench}
[ -n "${SORVEL_BENCH_BUILD:-}" ] || cmake --preset bench >/dev/null
cmake --build "$build" -j"$(nproc)" --target Sorvel Sorvel-decode bench_tool prompt_figures >/dev/null
sorvel=$PWD/$build/Sorvel
decoder=$PWD/$build/Sorvel-decode
tool=$PWD/$build/bench/bench_tool
figures=$PWD/$build/bench/prompt_figures
turns=${SORVEL_BENCH_TURNS:-7}

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/sorvel-prompts.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/in" "$scratch/vox" "$scratch/out"

# The prompts: five voices, each at its own amplitude.
texts=("Thank you for calling. Please listen carefully, as our menu options have changed."
       "Press one for sales, or two for support. To hear these options again, press star."
       "Your call is important to us. Please stay on the line."
       "Sorry, that is not a valid choice. Please try again."
       "Goodbye.")
voices=(en en+f3 en+m3 en-us+f2 en+m7)
amplitudes=(10 30 60 100 200)
for i in 0 1 2 3 4; do
  for a in "${amplitudes[@]}"; do
    espeak-ng -v "${voices[$i]}" -a "$a" -w "$scratch/in/v$i-a$a.wav" "${texts[$i]}"
  done
done
# A quiet recording (30 dB down) and a hot one (driven 12 dB into clipping).
sox "$scratch/in/v0-a100.wav" "$scratch/in/quiet.wav" vol 0.0316
sox "$scratch/in/v1-a100.wav" "$scratch/in/hot.wav" vol 4 2>/dev/null

"$sorvel" -r 8000 -l -19 -o "$scratch/vox" "$scratch/in/*.wav" >"$scratch/sorvel.txt"
"$decoder" -f -o "$scratch/out" "$scratch/vox/*.vox" >/dev/null 2>&1

"$figures" level "$scratch"/in/*.wav >"$scratch/before.txt"
"$figures" level "$scratch"/out/*.wav >"$scratch/after.txt"
reference() {
  if [ -z "${SORVEL_P56_REFERENCE:-}" ]; then echo "-"; return; fi
  sox "$1" -t raw -e signed -b 16 -c 1 "$scratch/ref.raw"
  "$SORVEL_P56_REFERENCE" -q -sf "$(soxi -r "$1")" "$scratch/ref.raw" 2>/dev/null |
    awk '{ for (i = 1; i < NF; i++) if ($i == "ActLev[dB]:") printf "%.3f", $(i + 1) + 6.18 }'
}
echo "| prompt | before (dBm0) | after -l -19 (dBm0) | reference meter before / after | result line |"
echo "|---|---|---|---|---|"
while read -r path level _; do
  name=$(basename "$path" .wav)
  after=$(awk -v n="$scratch/out/$name.wav" '$1 == n { print $2 }' "$scratch/after.txt")
  line=$(grep -A1 "/$name.wav ->" "$scratch/sorvel.txt" | tail -1 | sed 's/^\.* //')
  echo "| $name | $level | $after | $(reference "$path") / $(reference "$scratch/out/$name.wav") | $line |"
done <"$scratch/before.txt"
awk '{ print $2 }' "$scratch/before.txt" | sort -n | awk '{ v[NR] = $1 } END { printf "\nbefore: %.2f to %.2f dBm0 (spread %.2f dB)\n", v[1], v[NR], v[NR] - v[1] }'
# After: every prompt, and those the peak did not hold below the target.
short=$(grep -B1 "short of" "$scratch/sorvel.txt" | grep -o '[^/]*\.wav ->' | sed 's/\.wav ->//' || true)
awk -v short="$short" 'BEGIN { split(short, s, "\n"); for (i in s) skip[s[i]] = 1 }
  { n = $1; sub(/.*\//, "", n); sub(/\.wav$/, "", n); all[++k] = $2; if (!(n in skip)) free[++f] = $2 }
  END {
    lo = hi = all[1]; for (i = 1; i <= k; i++) { if (all[i] < lo) lo = all[i]; if (all[i] > hi) hi = all[i] }
    printf "after: %.2f to %.2f dBm0 (spread %.2f dB), every prompt\n", lo, hi, hi - lo
    lo = hi = free[1]; worst = 0
    for (i = 1; i <= f; i++) { if (free[i] < lo) lo = free[i]; if (free[i] > hi) hi = free[i]; d = free[i] + 19; if (d < 0) d = -d; if (d > worst) worst = d }
    printf "after: %.2f to %.2f dBm0, the %d not limited by their peak: at most %.2f dB from -19\n", lo, hi, f, worst
  }' "$scratch/after.txt"

echo
"$figures" band

# The cost of each option on the master, in turn with -r 8000 alone: the
# least wall time and the least processor time (user and system) of the
# turns, which a loaded machine spoils least.
"$tool" master "$scratch/master.wav" 600
timed() {  # command ...: prints wall and processor seconds
  /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%s %.2f\n", $1, $2 + $3 }'
}
echo
echo "| ten minutes of 48 kHz stereo to 8 kHz, least of $turns turns | -r 8000 alone: wall / processor | with the option | cost: wall / processor |"
echo "|---|---|---|---|"
for option in "-b" "-l -19" "-t" "-b -l -19 -t" "-n"; do
  rows=""
  for _ in $(seq "$turns"); do
    # shellcheck disable=SC2086
    rows+="$(timed "$sorvel" -r 8000 "$scratch/master.wav") $(timed "$sorvel" -r 8000 $option "$scratch/master.wav")"$'\n'
  done
  printf '%s' "$rows" | awk -v o="$option" '
    NR == 1 || $1 < pw { pw = $1 } NR == 1 || $2 < pc { pc = $2 }
    NR == 1 || $3 < ow { ow = $3 } NR == 1 || $4 < oc { oc = $4 }
    END { printf "| %s | %.3f / %.2f s | %.3f / %.2f s | %+.0f%% / %+.0f%% |\n", o, pw, pc, ow, oc, (ow / pw - 1) * 100, (oc / pc - 1) * 100 }'
done

# Instructions executed (valgrind's callgrind, where installed), which the
# machine's load does not change, on one minute of the master.
if command -v valgrind >/dev/null; then
  "$tool" master "$scratch/minute.wav" 60
  instructions() {  # options ...
    # shellcheck disable=SC2068
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$sorvel" -r 8000 $@ "$scratch/minute.wav" 2>&1 >/dev/null |
      awk '/Collected :/ { print $NF }'
  }
  plain=$(instructions)
  echo
  echo "| one minute of the master to 8 kHz | instructions | against -r 8000 alone |"
  echo "|---|---|---|"
  echo "| -r 8000 alone | $plain | |"
  for option in "-b" "-l -19" "-t" "-b -l -19 -t" "-n"; do
    # shellcheck disable=SC2086
    count=$(instructions $option)
    awk -v o="$option" -v c="$count" -v p="$plain" 'BEGIN { printf "| %s | %d | %+.1f%% |\n", o, c, (c / p - 1) * 100 }'
  done
fi
