#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the C example of
# doc/library.md against the installed library the two ways its users do:
# with pkg-config, and with CMake's find_package(Sorvel) (shared and static).
# Each build must code the bundled example's samples exactly as the Sorvel
# program does.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR SORVEL_PROGRAM VERSION
set -euo pipefail
build=$1 source=$2 sorvel=$3 version=$4
example=$source/examples/raw2vox.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The library's guide shows the example file itself.
guide=$source/doc/library.md
awk '/^## C$/ { section = 1 } section && /^```c$/ { code = 1; next }
     code && /^```$/ { exit } code { print }' "$guide" >"$work/guide.c"
[ -s "$work/guide.c" ] || fail "doc/library.md shows no C example under '## C'"
cmp -s "$work/guide.c" "$example" || fail "doc/library.md's C example differs from examples/raw2vox.c"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name libsorvel.so.1)
[ -n "$library" ] || fail "libsorvel.so.1 not installed"
libdir=$(dirname "$library")
for file in "$prefix/include/sorvel.h" "$libdir/libsorvel.so" "$libdir/libsorvel.a" "$libdir/pkgconfig/sorvel.pc" \
            "$libdir/cmake/Sorvel/SorvelConfig.cmake" "$libdir/cmake/Sorvel/SorvelConfigVersion.cmake"; do
  [ -e "$file" ] || fail "$file not installed"
done

# What Sorvel writes for the bundled example, and the samples it codes (the
# file's data after its 46-byte header).
cp "$source/examples/hello.wav" "$work/"
(cd "$work" && "$sorvel" hello.wav >/dev/null)
tail -c +47 "$source/examples/hello.wav" >"$work/hello.raw"
expect_sorvels_output() {  # program
  LD_LIBRARY_PATH="$libdir" "$1" <"$work/hello.raw" >"$work/out.vox" || fail "$1 failed"
  cmp "$work/out.vox" "$work/hello.vox" || fail "$1 does not code as Sorvel does"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion sorvel)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion sorvel)"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/raw2vox" "$example" $(pkg-config --cflags --libs sorvel)
readelf -d "$work/raw2vox" | grep -q 'NEEDED.*\[libsorvel\.so\.1\]' || fail "the pkg-config build does not load libsorvel.so.1"
expect_sorvels_output "$work/raw2vox"
echo "pkg-config: built and ran the example against $library"

cmake -S "$source/tests/library/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DSORVEL_EXAMPLE="$example" -DSORVEL_EXPECTED_VERSION="$version" >/dev/null
cmake --build "$work/consumer" >/dev/null
readelf -d "$work/consumer/raw2vox_static" | grep -q 'NEEDED.*libsorvel' && fail "the static build loads libsorvel"
expect_sorvels_output "$work/consumer/raw2vox_shared"
expect_sorvels_output "$work/consumer/raw2vox_static"
echo "find_package(Sorvel): built and ran the example with Sorvel::sorvel and Sorvel::sorvel_static"
