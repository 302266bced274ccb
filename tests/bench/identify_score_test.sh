#!/usr/bin/env bash
# bench/identify_score.py's verdicts on a labelled set of eight files: the
# kind with and without the start index, unsure and not-audio answers, the
# rate, a quoted name with a comma, a held-out file kept out of the tune
# split, and an identification CSV whose columns are in another order, with
# one more, and CRLF line ends. Exits 77 (skipped) without python3.
# Usage: identify_score_test.sh SOURCE_DIR
set -euo pipefail
source=$1
command -v python3 >/dev/null || { echo "python3 not found: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$work/out"; exit 1; }

cat >"$work/labels.csv" <<'CSV'
path,kind,start_index,rate,material,source,variant,coder,duration_s,split
tune/x/a.vox,dialogic-adpcm,16,8000,telephone-speech,fr/a,as-is,sorvel,3.500,tune
tune/x/b.vox,dialogic-adpcm,16,8000,telephone-speech,fr/b,short,sorvel,1.000,tune
tune/y/c.vox,multiply-adpcm,0,6000,music,m/c,as-is,sox-vox,12.000,tune
tune/y/d.ul,ulaw,,11025,dtmf,d/d,as-is,sox-ulaw,2.000,tune
tune/y/e.u8,pcm8,,8000,noise,n/e,quiet,sox-u8,6.000,tune
tune/y/f.al,alaw,,16000,wideband-speech,w/f,clipped,sox-alaw,4.000,tune
"tune/y/g,1.pcm",pcm16,,6000,hum,h/g,as-is,sox-s16,8.000,tune
heldout/z/h.vox,dialogic-adpcm,16,8000,telephone-speech,fr/h,as-is,sorvel,3.000,heldout
CSV
# As Sorvel-decode writes it, less some columns, reordered, with one of its own.
printf '%s\r\n' \
  'rate,file,extra,kind,likeliest,rate_unsure,start_step_index,rate_confidence' \
  '8000,tune/x/a.vox,q,dialogic-adpcm,dialogic-adpcm,no,16,0.970' \
  '8000,tune/x/b.vox,q,dialogic-adpcm,dialogic-adpcm,no,0,0.700' \
  '6000,tune/y/c.vox,q,unsure,multiply-adpcm,yes,0,0.400' \
  '8000,tune/y/d.ul,q,ulaw,ulaw,no,,0.990' \
  '8000,tune/y/e.u8,q,not-audio,pcm8,no,,0.990' \
  '11025,tune/y/f.al,q,pcm8,pcm8,no,,0.850' \
  '6000,"tune/y/g,1.pcm",q,pcm16,pcm16,no,,0.500' \
  '11025,heldout/z/h.vox,q,alaw,alaw,no,,0.990' >"$work/identify.csv"

python3 "$source/bench/identify_score.py" -v "$work/labels.csv" "$work/identify.csv" >"$work/out" 2>&1 \
  || fail "the scorer failed"
expect() {  # a line the output must hold, whole
  grep -qxF -- "$1" "$work/out" || fail "no line: $1"
}
expect '## Identification of the tune split: 7 files from 7 sources'
# kind: a, d, g right; c (unsure), e (not-audio) unsure; b (index 0), f wrong.
# rate: a, b, g right; c (rate_unsure), e (not audio) unsure; d, f wrong.
expect '| all | 7 | 3 (42.9 %) | 2 (28.6 %) | **2 (28.6 %)** | 3 (42.9 %) | 2 (28.6 %) | **2 (28.6 %)** |'
expect '| sorvel | 2 | 1 (50.0 %) | 0 (0.0 %) | **1 (50.0 %)** | 2 (100.0 %) | 0 (0.0 %) | 0 (0.0 %) |'
expect '| 16000 | 1 | 0 (0.0 %) | 0 (0.0 %) | **1 (100.0 %)** | 0 (0.0 %) | 0 (0.0 %) | **1 (100.0 %)** |'
# Speech of 3 s or more: a and f.
expect '| all | 2 | 1 (50.0 %) | 0 (0.0 %) | **1 (50.0 %)** | 1 (50.0 %) | 0 (0.0 %) | **1 (50.0 %)** |'
# The rate answers given, by confidence: g 50 %, b 70 %, f 85 %, a and d 97 and 99 %.
expect '| < 60 % | 1 | 1 | 100.0 % |'
expect '| 60-80 % | 1 | 1 | 100.0 % |'
expect '| 80-95 % | 1 | 0 | 0.0 % |'
expect '| 95-100 % | 2 | 1 | 50.0 % |'
expect '| tune/x/b.vox | dialogic-adpcm index 16 | dialogic-adpcm index 0 | - |'
expect '| tune/y/d.ul | 11025 Hz | 8000 Hz | 99 % |'
expect '| tune/y/f.al | alaw | pcm8 | - |'
grep -q 'heldout/z/h.vox' "$work/out" && fail "a held-out file is scored in the tune split"

python3 "$source/bench/identify_score.py" --split heldout "$work/labels.csv" "$work/identify.csv" >"$work/out" 2>&1 \
  || fail "the scorer failed on the held-out split"
expect '| all | 1 | 0 (0.0 %) | 0 (0.0 %) | **1 (100.0 %)** | 0 (0.0 %) | 0 (0.0 %) | **1 (100.0 %)** |'
echo "identify_score.py: each verdict as labelled"
