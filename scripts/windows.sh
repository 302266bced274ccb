#!/usr/bin/env bash
# Cross-builds the Windows program, build/windows/Sorvel.exe (32-bit console,
# statically linked), and prepares Wine to run the Windows tests. Where this
# machine can run 32-bit code the tests run that program under a 32-bit Wine;
# where it cannot (a kernel without 32-bit emulation), they run a 64-bit build
# of the same sources, build/windows64/Sorvel.exe, under a 64-bit Wine.
# Writes build/wine.env for scripts/test.sh. Usage: scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
jobs=$(nproc)

cross_build() {  # toolchain file, build directory
  cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1" -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON \
    -DSORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$2" -j"$jobs"
}
cross_build cmake/mingw-i686.cmake build/windows
cross_build cmake/mingw-x86_64.cmake build/windows64

# A 91-byte 32-bit Linux program that exits with status 0: whether it runs
# tells whether this kernel runs 32-bit code at all.
runs_32_bit_code() {
  local probe=build/probe-i386
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'\
'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'\
'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'\
'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'\
'\x5b\x00\x00\x00\x5b\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'\
'\x31\xdb\x31\xc0\x40\xcd\x80' > "$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null
}

if runs_32_bit_code; then
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends wine32:i386
  fi
  exe=$PWD/build/windows/Sorvel.exe
  loader=/usr/lib/wine/wine
  arch=win32
else
  echo "This kernel does not run 32-bit code: the Windows tests run the 64-bit build."
  exe=$PWD/build/windows64/Sorvel.exe
  loader=/usr/lib/wine/wine64
  arch=win64
fi

prefix=$PWD/build/wineprefix-$arch
if [ ! -f "$prefix/system.reg" ]; then
  WINEDEBUG=-all WINEARCH=$arch WINEPREFIX="$prefix" WINELOADER=$loader timeout 300 "$loader" wineboot -i \
    >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" timeout 60 wineserver -w || true
fi
cat > build/wine.env <<ENV
SORVEL_WINDOWS_EXE=$exe
SORVEL_WINDOWS_DECODE_EXE=$(dirname "$exe")/Sorvel-decode.exe
SORVEL_WINE_LOADER=$loader
SORVEL_WINEPREFIX=$prefix
ENV
echo "Windows program: $PWD/build/windows/Sorvel.exe; Windows tests run $exe"
