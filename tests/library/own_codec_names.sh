#!/usr/bin/env bash
# A program that defines functions under the names the codec uses inside
# (tests/library/own_codec_names.cpp) keeps them, and the library keeps its
# own, linked with the static and with the shared library; and the static
# library makes nothing global but the public functions.
# Usage: own_codec_names.sh CXX SOURCE_DIR STATIC_LIBRARY SHARED_LIBRARY INCLUDE_DIR
set -euo pipefail
cxx=$1 source=$2 static=$3 shared=$4 include=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

program=$source/tests/library/own_codec_names.cpp
"$cxx" -std=c++20 -Wall -Wextra -Werror -I"$include" -o "$work/with_static" "$program" "$static" \
  || fail "linking with $static"
"$work/with_static" || fail "linked with the static library"
"$cxx" -std=c++20 -Wall -Wextra -Werror -I"$include" -o "$work/with_shared" "$program" \
  -L"$(dirname "$shared")" -lsorvel -Wl,-rpath,"$(dirname "$shared")" || fail "linking with $shared"
"$work/with_shared" || fail "linked with the shared library"

# Defined and global in the static library: the public functions and nothing else.
others=$(nm --defined-only --extern-only "$static" | awk 'NF == 3 { print $3 }' | grep -v '^sorvel_' || true)
[ -z "$others" ] || fail "$static makes more than the public functions global:
$(echo "$others" | c++filt | head -20)"
echo "own adpcm_decode and adpcm_encode kept beside both libraries; $static makes only sorvel_* global"
