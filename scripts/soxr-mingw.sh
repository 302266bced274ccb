#!/usr/bin/env bash
# Cross-builds libsoxr, the resampler Sorvel links, as a static library for
# Windows with MinGW-w64, from Debian 12's own source package (apt-get source
# libsoxr), so that the Windows programs stay single static files.
# The result is kept in the build folder and reused while it is there:
#   PREFIX/include/soxr.h and PREFIX/lib/libsoxr.a, and the source package
#   it was built from in PREFIX/source
# Usage: scripts/soxr-mingw.sh TOOLCHAIN-FILE PREFIX
#   e.g. scripts/soxr-mingw.sh cmake/mingw-i686.cmake build/soxr-mingw-i686
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: $0 TOOLCHAIN-FILE PREFIX" >&2; exit 2; }
toolchain=$(realpath "$1")
prefix=$(realpath -m "$2")

# Built again when the toolchain files (compiler, arithmetic flags) change.
stamp=$(cat "$toolchain" "$(dirname "$toolchain")/mingw-common.cmake" | sha256sum | cut -c1-16)
if [ -f "$prefix/lib/libsoxr.a" ] && [ -f "$prefix/include/soxr.h" ] && [ -d "$prefix/source" ] &&
   [ "$(cat "$prefix/toolchain.stamp" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi

scripts/deps.sh windows soxr-source
work=$prefix.work
rm -rf "$work"
mkdir -p "$work"
echo "Cross-building libsoxr from Debian's source package into $prefix"
# apt-get source downloads the .dsc and its archives and unpacks them with
# dpkg-source; as root it warns that it cannot drop to the _apt user.
(cd "$work" && apt-get source -qq libsoxr >"$work/source.log" 2>&1) || {
  cat "$work/source.log"; echo "apt-get source libsoxr failed"; exit 1; }
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsoxr-*' | head -n 1)
[ -n "$source_dir" ] || { echo "no libsoxr source tree in $work"; exit 1; }

# Only the library, without OpenMP (a static program would need the
# MinGW OpenMP runtime), its tests, examples or the libsamplerate bindings.
if ! { cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
         -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
         -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF &&
       cmake --build "$work/build" -j"$(nproc)" &&
       cmake --install "$work/build"; } >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log"
  echo "Building libsoxr for Windows failed (log: $work/build.log)"
  exit 1
fi
# The source licence and the source package go with the library: the zip
# carries the source of the libsoxr in its programs (libsoxr-notice.txt).
cp "$source_dir/COPYING.LGPL" "$prefix/COPYING.LGPL" 2>/dev/null || true
rm -rf "$prefix/source"
mkdir -p "$prefix/source"
cp "$work"/libsoxr_*.dsc "$work"/libsoxr_*.tar.* "$prefix/source/"
echo "$stamp" > "$prefix/toolchain.stamp"
rm -rf "$work"
echo "libsoxr for Windows: $prefix/lib/libsoxr.a"
