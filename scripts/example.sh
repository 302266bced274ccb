#!/usr/bin/env bash
# Builds Sorvel and converts the bundled example, examples/hello.wav, into
# examples/hello.vox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/example --target Sorvel -j"$(nproc)" >/dev/null
build/example/Sorvel 'examples/*.wav'
