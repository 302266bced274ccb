#!/usr/bin/env bash
# How often the identification is right, and how fast it is: makes a labelled
# set of headerless voice files from espeak-ng voices and the project's test
# signals, each coded by Sorvel (Dialogic ADPCM from step index 16), by sox's
# VOX writer (the multiply arithmetic from index 0) and written raw by sox as
# mu-law, A-law, 8-bit unsigned and 16-bit linear, each at 6000 and 8000
# samples per second; prints the table of right, unsure and wrong answers;
# then times the identification of 1,000 three-second prompts coded by Sorvel
# on every core (median of five runs).
# Usage: bench/identify_accuracy.sh [-v] [directory to make the scratch files in]
set -euo pipefail
verbose=()
if [ "${1:-}" = "-v" ]; then verbose=(-v); shift; fi
parent=$(realpath -m "${1:-${TMPDIR:-/tmp}}")
cd "$(dirname "$0")/.."
scripts/deps.sh bench sox >/dev/null
build=${SORVEL_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target Sorvel identify_bench bench_tool >/dev/null
sorvel=$PWD/$build/Sorvel
tool=$PWD/$build/bench/identify_bench
bench_tool=$PWD/$build/bench/bench_tool

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/sorvel-identify.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/sources" "$scratch/set" "$scratch/prompts-wav" "$scratch/prompts"

# The sources: sentences of one to five seconds in several voices and
# languages, and the test signals (one and three seconds).
voices=(en en-us+f2 en-gb-x-rp+m3 de+f4 fr es+m2 it+f1 nl pt+m7 sv+f3)
sentences=(
  "Thank you for calling."
  "Please hold while we connect your call."
  "Your call is important to us. Please stay on the line and the next agent will answer."
  "For billing press one, for technical support press two, to hear these options again press nine."
  "We are sorry, all of our representatives are busy at the moment. Please try again later, or leave a message after the tone."
)
n=0
for voice in "${voices[@]}"; do
  for sentence in "${sentences[@]}"; do
    n=$((n + 1))
    espeak-ng -v "$voice" -w "$scratch/sources/speech_$n.wav" "$sentence"
  done
done
"$tool" signals "$scratch/sources"

# Each source at each rate through each coder, and the labels: path, kind,
# start index, rate, source, speech or signal.
list=$scratch/labels.txt
: >"$list"
for rate in 6000 8000; do
  mkdir -p "$scratch/sorvel-$rate"
  "$sorvel" -r $rate -o "$scratch/sorvel-$rate" "$scratch/sources/*.wav" >/dev/null
  for source in "$scratch"/sources/*.wav; do
    base=$(basename "$source" .wav)
    what=signal
    case "$base" in speech_*) what=speech ;; esac
    out=$scratch/set/$base-$rate
    mv "$scratch/sorvel-$rate/$base.vox" "$out.sorvel.vox"
    echo "$out.sorvel.vox dialogic-adpcm 16 $rate Sorvel $what" >>"$list"
    sox -V1 "$source" -r $rate -c 1 -t vox "$out.sox.vox"
    echo "$out.sox.vox multiply-adpcm 0 $rate sox-vox $what" >>"$list"
    sox -V1 "$source" -r $rate -c 1 -t ul "$out.ul"
    echo "$out.ul ulaw - $rate sox-ulaw $what" >>"$list"
    sox -V1 "$source" -r $rate -c 1 -t al "$out.al"
    echo "$out.al alaw - $rate sox-alaw $what" >>"$list"
    sox -V1 "$source" -r $rate -c 1 -t u8 "$out.u8"
    echo "$out.u8 pcm8 - $rate sox-u8 $what" >>"$list"
    sox -V1 "$source" -r $rate -c 1 -t s16 "$out.s16"
    echo "$out.s16 pcm16 - $rate sox-s16 $what" >>"$list"
  done
done
echo "Labelled set: $(wc -l <"$list") files from $(ls "$scratch/sources" | wc -l) sources"
"$tool" score "$list" "${verbose[@]}"

# Speed: 1,000 three-second speech-like prompts coded by Sorvel.
"$bench_tool" prompts "$scratch/prompts-wav" 1000 24000
"$sorvel" -o "$scratch/prompts" "$scratch/prompts-wav/*.wav" >/dev/null
read -r files per_second per_file_ms < <("$tool" speed "$scratch/prompts" "$(nproc)" 5)
echo
echo "| figure | measured |"
echo "|---|---|"
echo "| identification of $files three-second prompts on $(nproc) threads | $per_second files/s ($per_file_ms ms of processor time a file) |"
