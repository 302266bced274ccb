#!/usr/bin/env bash
# How often the identification is right on real recordings: makes (once) a
# labelled set of about 3,000 headerless voice files in DIR from recordings
# in Debian's data packages (telephone prompts, wideband voices, music and
# instruments) and from sox's synth (DTMF, call-progress tones, SIT, hum,
# noise), each prepared at 6000, 8000, 11025 and 16000 Hz, as is, short,
# quiet, clipped or after 5 s of silence or faint noise, and coded by Sorvel,
# by sox's VOX writer or written raw by sox as mu-law, A-law, 8-bit unsigned
# or 16-bit linear; then identifies every file with this tree's
# Sorvel-decode and prints the tables of the tune split (and of the held-out
# split with --heldout) by bench/identify_score.py.
# A quarter of the sources, whole, are held out, by a hash of their names:
# tune on the tune split only.
# Usage: bench/identify_real.sh [-v] [--heldout] [--remake] [DIR]   (DIR: /work/corpus)
#   -v        list the wrong answers
#   --remake  make the set again although DIR/labels.csv exists
set -euo pipefail
verbose=()
heldout=false
remake=false
while [ $# -gt 0 ]; do
  case "$1" in
    -v) verbose=(-v) ;;
    --heldout) heldout=true ;;
    --remake) remake=true ;;
    -*) echo "usage: $0 [-v] [--heldout] [--remake] [DIR]" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
dir=$(realpath -m "${1:-/work/corpus}")
cd "$(dirname "$0")/.."
root=$PWD
build=${SORVEL_BENCH_BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build/release ]; then cmake --preset release >/dev/null
  else cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; fi
fi
cmake --build "$build" -j"$(nproc)" --target Sorvel Sorvel-decode >/dev/null
sorvel=$root/$build/Sorvel
decode=$root/$build/Sorvel-decode

if $remake || [ ! -f "$dir/labels.csv" ]; then
  scripts/deps.sh corpus >/dev/null
  mkdir -p "$dir"
  # The set is made beside its place and put there whole, so a half-made
  # set is never taken for one.
  staging=$(mktemp -d "$dir.making.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  python3 bench/identify_real_set.py "$sorvel" "$staging"
  if $remake; then rm -rf "${dir:?}/tune" "${dir:?}/heldout" "${dir:?}/labels.csv"; fi
  mv "$staging/tune" "$staging/heldout" "$dir/"
  mv "$staging/labels.csv" "$dir/labels.csv"
  rm -rf "$staging"
  trap - EXIT
fi

# One pattern per folder, from the set's folder, so the CSV's names are the
# labels' paths.
cd "$dir"
patterns=()
for folder in tune/*/ heldout/*/; do patterns+=("${folder}*"); done
csv=$(mktemp "${TMPDIR:-/tmp}/identify-real.XXXXXX.csv")
trap 'rm -f "$csv"' EXIT
"$decode" --identify --csv "$csv" "${patterns[@]}" >/dev/null
python3 "$root/bench/identify_score.py" "${verbose[@]}" --split tune labels.csv "$csv"
if $heldout; then
  echo
  python3 "$root/bench/identify_score.py" "${verbose[@]}" --split heldout labels.csv "$csv"
fi
