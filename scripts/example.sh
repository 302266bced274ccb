#!/usr/bin/env bash
# Builds Sorvel and converts the bundled example, examples/hello.wav, into
# examples/hello.vox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target Sorvel -j"$(nproc)" >/dev/null
build/release/Sorvel 'examples/*.wav'
