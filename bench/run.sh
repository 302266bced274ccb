#!/usr/bin/env bash
# End-to-end figures for Sorvel on this machine: one hour of speech-like
# 8 kHz mono converted and decoded back with Sorvel-decode; one hour of the
# 1 kHz test tone converted; 1,000 three-second prompts converted in one run;
# peak memory for an hour and for a 1 GiB input; ten minutes of a 48 kHz
# stereo master prepared for an 8 kHz board (-r 8000), timed alternately with
# sox doing the same, and the rate converter's measured pass band and alias
# rejection; and the hour, the tone, the prompts and the master at -r 8000
# with SORVEL_THREADS=1 against all cores, timed in turn; and the 1,000
# prompts' VOX files decoded to mu-law wave files by Sorvel-decode in one run
# (-t ulaw.wav -o DIR), timed in turn with a sox loop doing the same, and
# the same VOX files identified (--identify); the hour in turns with cp, sox
# and Sorvel on one thread and on all cores (the shortest of each); the
# prompts and the hour on one thread held to each of two processors; and the
# coder's variants on speech, tone, square waves and noise. Each other time
# is the median of several runs.
# Usage: bench/run.sh [directory to make the scratch files in]
# SORVEL_BASELINE=path/to/an/earlier/Sorvel adds rows that time it in turn
# against this build on one thread.
set -euo pipefail
# The scratch files go into a directory made here and removed at the end;
# a directory given on the command line only holds that one.
parent=$(realpath -m "${1:-${TMPDIR:-/tmp}}")
cd "$(dirname "$0")/.."
scripts/deps.sh bench sox >/dev/null
build=build/bench
cmake --preset bench >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
sorvel=$PWD/$build/Sorvel
decoder=$PWD/$build/Sorvel-decode
tool=$PWD/$build/bench/bench_tool
runs=5
# Runs of each side when two are timed in turn.
turns=${SORVEL_BENCH_TURNS:-11}
cores=$(nproc)

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/sorvel-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/prompts"

hour_samples=28800000
gib_samples=$(( (1 << 30) / 2 - 23 ))
"$tool" speech "$scratch/hour.wav" $hour_samples
"$tool" tone "$scratch/tone.wav" $hour_samples
"$tool" speech "$scratch/gib.wav" $gib_samples
"$tool" prompts "$scratch/prompts" 1000 24000

read -r hour_s hour_kib < <("$tool" measure $runs "$sorvel" "$scratch/hour.wav")
read -r tone_s _ < <("$tool" measure $runs "$sorvel" "$scratch/tone.wav")
read -r copy_s _ < <("$tool" measure $runs "$tool" copy "$scratch/hour.wav" "$scratch/copy.wav")
read -r coder_s _ < <("$tool" coder "$scratch/hour.wav" $runs)
read -r decode_s _ < <("$tool" measure $runs "$decoder" -f "$scratch/hour.vox" "$scratch/hour-decoded.wav")
read -r decoder_s _ < <("$tool" decoder "$scratch/hour.vox" $runs)
read -r prompts_s _ < <(cd "$scratch/prompts" && "$tool" measure $runs "$sorvel" '*.wav')
read -r _ gib_kib < <("$tool" measure 3 "$sorvel" "$scratch/gib.wav")

# The prompts' VOX files (made above) back to mu-law wave files: one run of
# Sorvel-decode on every core against one sox process per file.
mkdir -p "$scratch/decoded" "$scratch/sox-decoded"
decode_turns=${SORVEL_BENCH_DECODE_TURNS:-3}
read -r decode_batch_s sox_loop_s < <("$tool" alternate "$decode_turns" \
  bash -c '"$0" -f -t ulaw.wav -o "$1" "$2/*.vox" 2>/dev/null' "$decoder" "$scratch/decoded" "$scratch/prompts" --- \
  bash -c 'for f in "$0"/*.vox; do b=${f##*/}; sox -t vox -r 8000 "$f" -e u-law "$1/${b%.vox}.wav" || exit 1; done' \
    "$scratch/prompts" "$scratch/sox-decoded")
# The same VOX files identified: one run of Sorvel-decode --identify on
# every core, its report going nowhere.
read -r identify_s _ < <("$tool" measure $runs "$decoder" --identify "$scratch/prompts/*.vox")
read -r _ empty_kib < <("$tool" measure $runs "$sorvel")

# Ten minutes of a 48 kHz stereo master to 8 kHz: Sorvel and sox one after
# the other, so that a neighbour's load falls on both alike.
"$tool" master "$scratch/master.wav" 600
sorvel_runs=()
sox_runs=()
for _ in $(seq $runs); do
  read -r s k < <("$tool" measure 1 "$sorvel" -r 8000 "$scratch/master.wav")
  sorvel_runs+=("$s $k")
  read -r s k < <("$tool" measure 1 sox -D "$scratch/master.wav" -r 8000 -c 1 "$scratch/master-sox.vox")
  sox_runs+=("$s $k")
done
median_run() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1; if ($2 > k) k = $2 } END { print t[int((NR + 1) / 2)], k }'; }
read -r master_s master_kib < <(median_run "${sorvel_runs[@]}")
read -r sox_s sox_kib < <(median_run "${sox_runs[@]}")
sox_version=$(sox --version | sed 's/.*SoX v//')
# Memory does not grow with the file: one minute of the same master.
"$tool" master "$scratch/minute.wav" 60
read -r _ minute_kib < <("$tool" measure 1 "$sorvel" -r 8000 "$scratch/minute.wav")

one=(SORVEL_THREADS=1 "$sorvel")
all=(SORVEL_THREADS="$cores" "$sorvel")
read -r hour_one_s hour_all_s < <("$tool" alternate $turns "${one[@]}" "$scratch/hour.wav" --- "${all[@]}" "$scratch/hour.wav")
read -r tone_one_s tone_all_s < <("$tool" alternate $turns "${one[@]}" "$scratch/tone.wav" --- "${all[@]}" "$scratch/tone.wav")
read -r prompts_one_s prompts_all_s < <(cd "$scratch/prompts" && "$tool" alternate $turns "${one[@]}" '*.wav' --- "${all[@]}" '*.wav')
# The same two, each timed run right after an untimed one of its own: a
# processor that the one-thread run left idle may be slow to come back.
read -r hour_one_warm_s hour_all_warm_s < <("$tool" warm-alternate $turns "${one[@]}" "$scratch/hour.wav" --- \
  "${all[@]}" "$scratch/hour.wav")
read -r prompts_one_warm_s prompts_all_warm_s < <(cd "$scratch/prompts" && "$tool" warm-alternate $turns \
  "${one[@]}" '*.wav' --- "${all[@]}" '*.wav')
read -r master_one_s master_all_s < <("$tool" alternate $turns "${one[@]}" -r 8000 "$scratch/master.wav" --- \
  "${all[@]}" -r 8000 "$scratch/master.wav")
# The hour beside the floor and the usual tool, in turns in one run, the
# shortest of each: cp, sox writing its own VOX file, and Sorvel on one
# thread and on all cores.
hour_turns=${SORVEL_BENCH_HOUR_TURNS:-9}
read -r cp_s sox_hour_s hour_one_min_s hour_all_min_s < <("$tool" fastest "$hour_turns" \
  cp "$scratch/hour.wav" "$scratch/hour-copy.wav" --- \
  sox "$scratch/hour.wav" -t vox "$scratch/hour-sox.vox" --- \
  "${one[@]}" "$scratch/hour.wav" --- "${all[@]}" "$scratch/hour.wav")
# The prompts and the hour on one thread held to each of two processors in
# turn: a virtual machine's processors may differ in speed, which bounds
# what two threads can gain over one (the one-thread runs above run wherever
# the system puts them).
mapfile -t processors < <(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }' | head -2)
processor_rows=""
if [ "${#processors[@]}" -eq 2 ]; then
  first=(SORVEL_THREADS=1 taskset -c "${processors[0]}" "$sorvel")
  second=(SORVEL_THREADS=1 taskset -c "${processors[1]}" "$sorvel")
  read -r prompts_first_s prompts_second_s < <(cd "$scratch/prompts" && "$tool" alternate $turns \
    "${first[@]}" '*.wav' --- "${second[@]}" '*.wav')
  read -r hour_first_s hour_second_s < <("$tool" alternate $turns "${first[@]}" "$scratch/hour.wav" --- \
    "${second[@]}" "$scratch/hour.wav")
  processor_rows=$(awk -v a="${processors[0]}" -v b="${processors[1]}" -v pa="$prompts_first_s" -v pb="$prompts_second_s" \
      -v ha="$hour_first_s" -v hb="$hour_second_s" 'BEGIN {
    printf "| (t) 1,000 prompts, SORVEL_THREADS=1 held to processor %s / %s | %.3f / %.3f s (%.2f times) |\n", a, b, pa, pb, pb / pa
    printf "| (t) one hour, the same | %.3f / %.3f s (%.2f times) |\n", ha, hb, hb / ha
  }')
fi
baseline_rows=""
if [ -n "${SORVEL_BASELINE:-}" ]; then
  base=$(realpath "$SORVEL_BASELINE")
  read -r hour_base_s hour_now_s < <("$tool" alternate $turns "$base" "$scratch/hour.wav" --- "${one[@]}" "$scratch/hour.wav")
  read -r tone_base_s tone_now_s < <("$tool" alternate $turns "$base" "$scratch/tone.wav" --- "${one[@]}" "$scratch/tone.wav")
  read -r prompts_base_s prompts_now_s < <(cd "$scratch/prompts" && "$tool" alternate $turns "$base" '*.wav' --- "${one[@]}" '*.wav')
  read -r master_base_s master_now_s < <("$tool" alternate $turns "$base" -r 8000 "$scratch/master.wav" --- \
    "${one[@]}" -r 8000 "$scratch/master.wav")
  baseline_rows=$(awk -v hb="$hour_base_s" -v hn="$hour_now_s" -v tb="$tone_base_s" -v tn="$tone_now_s" \
      -v pb="$prompts_base_s" -v pn="$prompts_now_s" -v mb="$master_base_s" -v mn="$master_now_s" 'BEGIN {
    printf "| (t) one hour: baseline / SORVEL_THREADS=1 | %.3f / %.3f s (%+.1f%%) |\n", hb, hn, (hn / hb - 1) * 100
    printf "| (t) one hour of the tone: baseline / SORVEL_THREADS=1 | %.3f / %.3f s (%+.1f%%) |\n", tb, tn, (tn / tb - 1) * 100
    printf "| (t) 1,000 prompts: baseline / SORVEL_THREADS=1 | %.3f / %.3f s (%+.1f%%) |\n", pb, pn, (pn / pb - 1) * 100
    printf "| (t) ten minutes of the master, -r 8000: baseline / SORVEL_THREADS=1 | %.3f / %.3f s (%+.1f%%) |\n", mb, mn, (mn / mb - 1) * 100
  }')
fi

awk -v hs="$hour_s" -v ts="$tone_s" -v cs="$copy_s" -v ks="$coder_s" -v ds="$decode_s" -v dks="$decoder_s" -v ps="$prompts_s" \
    -v hk="$hour_kib" -v gk="$gib_kib" -v ek="$empty_kib" -v n=$hour_samples \
    -v ms="$master_s" -v mk="$master_kib" -v xs="$sox_s" -v xk="$sox_kib" -v xv="$sox_version" -v mmk="$minute_kib" \
    -v c="$cores" -v h1="$hour_one_s" -v hn="$hour_all_s" -v t1="$tone_one_s" -v tn="$tone_all_s" \
    -v p1="$prompts_one_s" -v pn="$prompts_all_s" -v m1="$master_one_s" -v mn="$master_all_s" \
    -v hw1="$hour_one_warm_s" -v hwn="$hour_all_warm_s" -v pw1="$prompts_one_warm_s" -v pwn="$prompts_all_warm_s" \
    -v db="$decode_batch_s" -v dl="$sox_loop_s" -v is="$identify_s" \
    -v hcp="$cp_s" -v hsx="$sox_hour_s" -v hm1="$hour_one_min_s" -v hmn="$hour_all_min_s" 'BEGIN {
  printf "| figure | measured |\n|---|---|\n"
  printf "| (a) one hour, 28.8 M samples: Sorvel wall time | %.3f s (%.0f M samples/s) |\n", hs, n / hs / 1e6
  printf "| (a) one hour of the 1 kHz test tone: Sorvel wall time | %.3f s (%.0f M samples/s) |\n", ts, n / ts / 1e6
  printf "| (a) copying the same file (floor) | %.3f s |\n", cs
  printf "| (a) coder alone on the same samples | %.3f s (end to end %.2f times the coder) |\n", ks, hs / ks
  printf "| (a) decoding the hour back: Sorvel-decode wall time | %.3f s (%.0f M samples/s, %.2f times the encoding) |\n", ds, n / ds / 1e6, ds / hs
  printf "| (a) decoder alone on the same codes | %.3f s (%.0f M samples/s) |\n", dks, n / dks / 1e6
  printf "| (b) 1,000 three-second prompts in one run | %.3f s (%.0f files/s) |\n", ps, 1000 / ps
  printf "| (b) the same prompts decoded to mu-law WAV: Sorvel-decode -t ulaw.wav -o DIR, one run / a sox %s loop | %.3f / %.3f s (%.0f times faster) |\n", xv, db, dl, dl / db
  printf "| (b) the same prompts identified: Sorvel-decode --identify, one run on %d cores | %.3f s (%.0f files/s) |\n", c, is, 1000 / is
  printf "| (c) peak memory: empty run | %d KiB |\n", ek
  printf "| (c) peak memory: one hour | %d KiB |\n", hk
  printf "| (c) peak memory: 1 GiB input | %d KiB |\n", gk
  printf "| (d) ten minutes of 48 kHz stereo 16-bit to 8 kHz: Sorvel -r 8000 | %.3f s, peak %d KiB |\n", ms, mk
  printf "| (d) peak memory of the same for one minute of the master | %d KiB |\n", mmk
  printf "| (d) the same: sox %s -D in.wav -r 8000 -c 1 out.vox | %.3f s, peak %d KiB (Sorvel %.1f times faster) |\n", xv, xs, xk, xs / ms
  printf "| (t) one hour: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, h1, hn, h1 / hn
  printf "| (t) one hour of the tone: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, t1, tn, t1 / tn
  printf "| (t) 1,000 prompts: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, p1, pn, p1 / pn
  printf "| (t) ten minutes of the master, -r 8000: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, m1, mn, m1 / mn
  printf "| (t) one hour, each run after an untimed one of its own: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, hw1, hwn, hw1 / hwn
  printf "| (t) 1,000 prompts, the same: SORVEL_THREADS=1 / %d | %.3f / %.3f s (%.2f times faster) |\n", c, pw1, pwn, pw1 / pwn
  printf "| (h) one hour, in turns, shortest of each: cp | %.3f s |\n", hcp
  printf "| (h) the same: sox %s in.wav -t vox out.vox | %.3f s |\n", xv, hsx
  printf "| (h) the same: Sorvel, SORVEL_THREADS=1 | %.3f s (%.1f times faster than sox, %.2f times cp) |\n", hm1, hsx / hm1, hm1 / hcp
  printf "| (h) the same: Sorvel, SORVEL_THREADS=%d | %.3f s (%.1f times faster than sox, %.2f times cp, %.2f times one thread) |\n", c, hmn, hsx / hmn, hmn / hcp, hm1 / hmn
}'
[ -z "$processor_rows" ] || echo "$processor_rows"
[ -z "$baseline_rows" ] || echo "$baseline_rows"
echo
"$PWD/$build/bench/resample_figures"
# The coder's variants (scalar, two streams, AVX2 and AVX-512 lanes, those
# this processor runs) on speech, a tone, square waves and noise.
echo
"$PWD/$build/bench/coder_bench" --benchmark_filter='^variant/' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true 2>/dev/null | sed -n '/^variants/,$p'
