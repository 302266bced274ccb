#!/usr/bin/env bash
# How often the identification is right, and how fast it is: makes three
# labelled sets of headerless voice files (the tuning set, a held-out set and
# a fresh set, each of other voices, sentences and signal parameters) from espeak-ng voices and
# the project's test signals, each coded by Sorvel (Dialogic ADPCM from step
# index 16), by sox's VOX writer (the multiply arithmetic from index 0) and
# written raw by sox as mu-law, A-law, 8-bit unsigned and 16-bit linear, each
# at 6000 and 8000 samples per second; prints each set's table of right,
# unsure and wrong answers;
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
mkdir -p "$scratch/prompts-wav" "$scratch/prompts"

# The sets of sources: the tuning set, on which the identification's
# thresholds and its model of speech's pitch and spectrum were set, and a
# held-out set of other voices, other sentences and the test signals with
# other parameters, on which nothing was set (its rows were read to see what
# its misses were).
tuning_voices=(en en-us+f2 en-gb-x-rp+m3 de+f4 fr es+m2 it+f1 nl pt+m7 sv+f3)
tuning_sentences=(
  "Thank you for calling."
  "Please hold while we connect your call."
  "Your call is important to us. Please stay on the line and the next agent will answer."
  "For billing press one, for technical support press two, to hear these options again press nine."
  "We are sorry, all of our representatives are busy at the moment. Please try again later, or leave a message after the tone."
)
held_out_voices=(en-gb-scotland+m1 en-us-nyc+f5 en-029+m4 de+m6 fr-be+f1 es-419+m5 it+m1 pl+f5 cs+m4 da+m6)
held_out_sentences=(
  "Welcome to the service desk."
  "Please enter your account number followed by the hash key."
  "Our offices are open Monday to Friday from eight in the morning until six in the evening."
  "If you know the extension of the person you wish to reach, you may dial it at any time during this message."
  "Thank you for your patience. Your estimated waiting time is less than three minutes. Please stay on the line, or you will lose your place in the queue."
)

# A third set, made after the held-out set's rows had been looked at in
# turn: other voices, sentences and signal parameters again.
fresh_voices=(en-gb-x-gbcwmd+m2 en-us+m5 en-gb+f3 fi+m3 hu+f2 ro+m7 sk+f1 tr+m2 pt-br+f4 nb+m1)
fresh_sentences=(
  "Press star to return to the main menu."
  "Your payment has been received. Thank you."
  "To speak with an operator, please stay on the line. Calls may be recorded for training purposes."
  "The number you have dialled is not in service. Please check the number and try again."
  "Good morning and welcome. Our lines are busy right now, but your call will be answered in turn by the first available member of our team."
)

# make_set NAME SIGNALS VOICES... -- SENTENCES...: the sources (sentences in
# each voice, and the test signals of one or three seconds), each at each
# rate through each coder, and the labels: path, kind, start index, rate,
# source, speech or signal.
make_set() {
  local name=$1 signals=$2
  shift 2
  local voices=() sentences=()
  while [ "$1" != "--" ]; do voices+=("$1"); shift; done
  shift
  sentences=("$@")
  local dir=$scratch/$name
  mkdir -p "$dir/sources" "$dir/set"
  local n=0 voice sentence rate source base what out
  for voice in "${voices[@]}"; do
    for sentence in "${sentences[@]}"; do
      n=$((n + 1))
      espeak-ng -v "$voice" -w "$dir/sources/speech_$n.wav" "$sentence"
    done
  done
  "$tool" signals "$dir/sources" "$signals"
  local list=$dir/labels.txt
  : >"$list"
  for rate in 6000 8000; do
    mkdir -p "$dir/sorvel-$rate"
    "$sorvel" -r $rate -o "$dir/sorvel-$rate" "$dir/sources/*.wav" >/dev/null
    for source in "$dir"/sources/*.wav; do
      base=$(basename "$source" .wav)
      what=signal
      case "$base" in speech_*) what=speech ;; esac
      out=$dir/set/$base-$rate
      mv "$dir/sorvel-$rate/$base.vox" "$out.sorvel.vox"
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
  echo
  echo "## The $name set: $(wc -l <"$list") files from $(ls "$dir/sources" | wc -l) sources"
  echo
  "$tool" score "$list" "${verbose[@]}"
}

make_set tuning tuning "${tuning_voices[@]}" -- "${tuning_sentences[@]}"
make_set held-out held-out "${held_out_voices[@]}" -- "${held_out_sentences[@]}"
make_set fresh fresh "${fresh_voices[@]}" -- "${fresh_sentences[@]}"

# Speed: 1,000 three-second speech-like prompts coded by Sorvel.
"$bench_tool" prompts "$scratch/prompts-wav" 1000 24000
"$sorvel" -o "$scratch/prompts" "$scratch/prompts-wav/*.wav" >/dev/null
read -r files per_second per_file_ms < <("$tool" speed "$scratch/prompts" "$(nproc)" 5)
echo
echo "| figure | measured |"
echo "|---|---|"
echo "| identification of $files three-second prompts on $(nproc) threads | $per_second files/s ($per_file_ms ms of processor time a file) |"
