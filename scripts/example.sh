#!/usr/bin/env bash
# Builds Sorvel and converts the bundled example, examples/hello.wav, into
# examples/hello.vox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset example >/dev/null   # into build/example
cmake --build build/example --target Sorvel -j"$(nproc)" >/dev/null
build/example/Sorvel 'examples/*.wav'
