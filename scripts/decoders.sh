#!/usr/bin/env bash
# How faithfully each decoder on this machine plays back what Sorvel wrote:
# converts the bundled example, examples/hello.wav, with Sorvel, decodes the
# VOX file with Sorvel-decode and, when they are installed, with sox (plain
# and with `highpass 10`), libsndfile's sndfile-convert (Debian package
# sndfile-programs) and ffmpeg, and prints a Markdown table of each
# decode's signal-to-noise ratio against the original and its mean error in
# 16-bit steps. Usage: scripts/decoders.sh [wave file, 8 kHz mono 16-bit]
set -euo pipefail
cd "$(dirname "$0")/.."
original=${1:-examples/hello.wav}
scripts/deps.sh build
build=build/example
cmake --preset example >/dev/null
cmake --build "$build" --target Sorvel Sorvel-decode -j2 >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$original" "$scratch/original.wav"
"$build/Sorvel" "$scratch/original.wav" >/dev/null
vox=$scratch/original.vox
[ -s "$vox" ] || { echo "Sorvel did not convert $original" >&2; exit 1; }

# The offset of the first data chunk's samples in a wave file.
data_offset() {
  local file=$1 position=12 total id size
  total=$(stat -c %s "$file")
  while [ $((position + 8)) -le "$total" ]; do
    id=$(dd if="$file" bs=1 skip="$position" count=4 2>/dev/null)
    size=$(od -An --endian=little -t u4 -j $((position + 4)) -N 4 "$file" | tr -d ' ')
    if [ "$id" = data ]; then
      echo $((position + 8))
      return
    fi
    position=$((position + 8 + size + size % 2))
  done
  echo "no data chunk in $file" >&2
  return 1
}

# One sample per line.
samples() {
  od -An -v --endian=little -t d2 -j "$(data_offset "$1")" "$1" | tr -s ' ' '\n' | sed '/^$/d'
}

samples "$scratch/original.wav" > "$scratch/original.txt"

# Prints "SNR mean-error" of a decoded wave file against the original, over
# the samples both have.
compare() {
  samples "$1" > "$scratch/decoded.txt"
  paste "$scratch/original.txt" "$scratch/decoded.txt" | awk 'NF == 2 {
      error = $2 - $1; signal += $1 * $1; noise += error * error; sum += error; n++ }
    END { printf "%+.1f dB | %+.0f\n", 10 * log(signal / noise) / log(10), sum / n }'
}

echo "| decoder | SNR against the original | mean error (16-bit steps) |"
echo "|---|---|---|"

"$build/Sorvel-decode" "$vox" "$scratch/sorvel.wav"
echo "| Sorvel-decode | $(compare "$scratch/sorvel.wav") |"

if command -v sox >/dev/null; then
  version=$(sox --version | sed 's/.*SoX v//')
  sox -t vox -r 8000 "$vox" -b 16 -e signed-integer "$scratch/sox.wav"
  echo "| sox $version (\`sox -t vox -r 8000\`) | $(compare "$scratch/sox.wav") |"
  sox -t vox -r 8000 "$vox" -b 16 -e signed-integer "$scratch/sox-highpass.wav" highpass 10
  echo "| sox $version with \`highpass 10\` | $(compare "$scratch/sox-highpass.wav") |"
else
  echo "| sox | not installed | |"
fi

# libsndfile takes a file named .vox for 8 kHz mono Dialogic ADPCM.
if command -v sndfile-convert >/dev/null; then
  # Its usage text, printed with a failure status, names the library's version.
  version=$( (sndfile-info 2>&1 || true) | sed -n 's/^Using libsndfile-\(.*\)\.$/\1/p')
  sndfile-convert -pcm16 "$vox" "$scratch/sndfile.wav" >/dev/null
  echo "| libsndfile $version (\`sndfile-convert -pcm16\`) | $(compare "$scratch/sndfile.wav") |"
else
  echo "| libsndfile (sndfile-convert) | not installed | |"
fi

if command -v ffmpeg >/dev/null; then
  version=$(ffmpeg -version | sed -n '1s/^ffmpeg version \([^ ]*\).*/\1/p')
  ffmpeg -hide_banner -loglevel error -y -f u8 -ar 8000 -ac 1 -c:a adpcm_ima_oki -i "$vox" \
    -fflags +bitexact -map_metadata -1 -c:a pcm_s16le "$scratch/ffmpeg.wav"
  echo "| ffmpeg $version (\`-c:a adpcm_ima_oki\`) | $(compare "$scratch/ffmpeg.wav") |"
else
  echo "| ffmpeg | not installed | |"
fi
