#!/usr/bin/env bash
# Cross-builds both Windows programs, build/windows/Sorvel.exe and
# build/windows/Sorvel-decode.exe (32-bit console programs, statically
# linked, MinGW-w64, with libsoxr cross-built by scripts/soxr-mingw.sh into
# build/windows-soxr).
#
# With "test", also runs the Windows tests of a Linux test build (default
# build/release; configured and built here when missing) against those
# programs under a 32-bit Wine. Where this kernel runs no 32-bit code, QEMU's
# user-mode emulator runs them, registered with binfmt_misc for this run only.
# Where that cannot be set up, the tests run a 64-bit build of the same
# sources, in build/windows64, under a 64-bit Wine, and the run says so
# loudly. One Wine server is kept up for the whole run; it and the emulator's
# registration are removed when the run ends, however it ends.
# Writes build/wine.env (the Windows build directory, the Wine loader and
# prefix the tests use, and the display that Xvfb, where installed, gives
# Wine for the run) and build/windows-tested.txt (which programs ran).
#
# With "run", sets Wine up the same way, writes build/wine.env and runs the
# command given, with its variables in the command's environment, instead of
# the tests.
# Usage: scripts/windows.sh [test [test build directory]]
#        scripts/windows.sh run command [argument ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-build}
tests_build=${2:-build/release}
jobs=$(nproc)
usage="usage: $0 [test [test build directory]] | $0 run command [argument ...]"
case "$mode" in
  build | test) ;;
  run) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; shift; run_command=("$@") ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# Where the time goes, for the summary at the end.
phase_start=$SECONDS
times=()
end_phase() {  # name
  times+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}

scripts/deps.sh windows

# libsoxr is linked statically: cross-built once from Debian's source
# package and kept in the build folder beside the program's build
# (build/<preset>-soxr, which the preset names). The preset does not warn
# that the toolchain file went unused: CMake reads it on the first configure
# only.
cross_build() {  # toolchain file, preset (CMakePresets.json; the build goes into build/<preset>)
  scripts/soxr-mingw.sh "$1" "build/$2-soxr"
  cmake --preset "$2" >/dev/null
  cmake --build "build/$2" -j"$jobs"
  # The tests' launcher, which starts a program as a scheduled task or
  # Explorer does (tests/windows/launch.cpp); it is not in the zip.
  local triple
  triple=$(sed -n 's/^set(SORVEL_MINGW_TRIPLE \(.*\))$/\1/p' "$1")
  "$triple-g++-win32" -municode -O2 -static -Wall -Wextra -Werror -o "build/$2/launch.exe" tests/windows/launch.cpp
}
cross_build cmake/mingw-i686.cmake windows
end_phase "cross-build"
if [ "$mode" = build ]; then
  echo "Windows programs: $root/build/windows/Sorvel.exe and $root/build/windows/Sorvel-decode.exe"
  exit 0
fi

rm -f build/wine.env
# What the tests ran is left as the last test run wrote it.
[ "$mode" = run ] || rm -f build/windows-tested.txt
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
binfmt=/proc/sys/fs/binfmt_misc
entry=sorvel-i386-$$          # this run's own binfmt_misc entry
i386_magic=7f454c4601010100000000000000000002000300
mounted_binfmt=false
registered=false
servers=()                    # prefixes whose Wine server this run started
xvfb_pid=""                   # the display this run started for Wine

clean_up() {
  local prefix
  for prefix in "${servers[@]}"; do
    WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if $registered; then echo -1 | $sudo tee "$binfmt/$entry" >/dev/null || true; fi
  # Unmounted again only when no other run's entry is left in it.
  if $mounted_binfmt && [ "$(ls "$binfmt")" = "$(printf 'register\nstatus')" ]; then
    $sudo umount "$binfmt" || true
  fi
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A 91-byte 32-bit Linux program that exits with status 0: whether it runs
# tells whether this kernel, with what is registered, runs 32-bit code.
probe=build/probe-i386
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'\
'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'\
'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'\
'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'\
'\x5b\x00\x00\x00\x5b\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'\
'\x31\xdb\x31\xc0\x40\xcd\x80' > "$probe"
chmod +x "$probe"
runs_32_bit_code() { "$probe" 2>/dev/null; }

# Another run's emulator entry may vanish while this run still needs one.
other_i386_entry() { grep -lqs "magic $i386_magic" "$binfmt"/* 2>/dev/null; }

reason=""
register_emulator() {
  local qemu=/usr/bin/qemu-i386
  [ -x "$qemu" ] || qemu=/usr/bin/qemu-i386-static
  [ -x "$qemu" ] || { reason="qemu-i386 is not installed"; return 1; }
  if [ ! -e "$binfmt/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$binfmt" || { reason="binfmt_misc cannot be mounted"; return 1; }
    mounted_binfmt=true
  fi
  # F: the kernel opens the emulator now, so it runs in any mount namespace.
  printf '%s' ":$entry:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F" |
    $sudo tee "$binfmt/register" >/dev/null || { reason="binfmt_misc refused $qemu"; return 1; }
  registered=true
  echo "Registered $qemu for 32-bit x86 programs ($binfmt/$entry)"
}

# Starts a Wine server for the prefix, creating the prefix if needed, and
# checks that the Windows program starts in it. A failure shows Wine's output.
prepare_wine() {  # win32|win64, loader, Windows build directory
  export WINEDEBUG=-all WINEARCH=$1 WINELOADER=$2 WINEPREFIX=$root/build/wineprefix-$1
  local log=$root/build/wine-$1.log
  servers+=("$WINEPREFIX")
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the $1 Wine prefix $WINEPREFIX"
    local booted=true
    timeout 300 "$2" wineboot -i >"$log" 2>&1 || booted=false
    # The server writes the registry out when it ends.
    timeout 120 wineserver -w || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      reason="creating the $1 Wine prefix failed"; cat "$log"
      # Its server is found through the prefix: stop it before the prefix goes.
      timeout 30 wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      return 1
    fi
    if ! $booted; then
      # A 64-bit prefix also sets up 32-bit parts, which fail where 32-bit
      # code cannot run; the program's own run below decides.
      cat "$log"; echo "wineboot reported a failure creating the $1 prefix (output above)"
    fi
  fi
  # Kept up for the whole run: each program then starts in a fraction of a
  # second instead of several under the emulator.
  if ! wineserver -p >"$log" 2>&1; then
    reason="the Wine server did not start"; cat "$log"; return 1
  fi
  # Into a file, not a pipe: the first program started in the prefix also
  # starts Wine's services, which keep its output open while the server runs.
  (cd build && timeout 120 "$2" "$3/Sorvel.exe") >"$log" 2>&1 || true
  if [ "$(head -c 7 "$log")" != "Sorvel " ]; then
    reason="$3/Sorvel.exe does not start under $2"
    echo "It printed:"; head -c 4000 "$log"; echo
    return 1
  fi
  end_phase "Wine set-up"
}

set_up_32_bit() {
  if runs_32_bit_code && ! other_i386_entry; then
    scripts/deps.sh wine32 || { reason="the 32-bit Wine could not be installed"; return 1; }
    end_phase "packages"
    tested="the 32-bit programs in build/windows under a 32-bit Wine"
  else
    scripts/deps.sh wine32 qemu || { reason="QEMU or the 32-bit Wine could not be installed"; return 1; }
    end_phase "packages"
    register_emulator || return 1
    runs_32_bit_code || { reason="with QEMU registered, a 32-bit program still does not run"; return 1; }
    tested="the 32-bit programs in build/windows under a 32-bit Wine in QEMU's user-mode emulator"
  fi
  prepare_wine win32 /usr/lib/wine/wine "$root/build/windows"
}

shout() {
  local line
  echo "########################################################################"
  for line in "$@"; do echo "### $line"; done
  echo "########################################################################"
}

if ! set_up_32_bit; then
  tested="the 64-bit programs in build/windows64; THE 32-BIT PROGRAMS WERE NOT EXECUTED ($reason)"
  shout "THE 32-BIT WINDOWS PROGRAMS ARE NOT EXECUTED: $reason." \
        "The Windows tests run a 64-bit build of the same sources instead."
  end_phase "32-bit set-up (failed)"
  scripts/deps.sh wine64
  cross_build cmake/mingw-x86_64.cmake windows64
  end_phase "64-bit build and packages"
  prepare_wine win64 /usr/lib/wine/wine64 "$root/build/windows64" || { echo "Wine cannot be set up: $reason"; exit 1; }
  windows_build=$root/build/windows64
else
  windows_build=$root/build/windows
fi

# A display on which Wine shows a console's window, so that the tests can
# see a program wait for a key in a console of its own; none without Xvfb.
wine_display=""
if command -v Xvfb >/dev/null; then
  for number in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    if kill -0 "$xvfb_pid" 2>/dev/null; then wine_display=":$number"; break; fi
    xvfb_pid=""
  done
fi

# Quoted for the shell that sources it: a checkout's path may hold spaces.
printf 'export %s=%q\n' SORVEL_WINDOWS_BUILD "$windows_build" SORVEL_WINE_LOADER "$WINELOADER" \
  SORVEL_WINEPREFIX "$WINEPREFIX" SORVEL_WINE_DISPLAY "$wine_display" > build/wine.env

if [ "$mode" = run ]; then
  status=0
  (
    # shellcheck disable=SC1091
    . build/wine.env
    "${run_command[@]}"
  ) || status=$?
  exit $status
fi

echo "$tested" > build/windows-tested.txt

if [ ! -f "$tests_build/CMakeCache.txt" ]; then
  scripts/deps.sh test
  cmake --preset release -B "$tests_build" >/dev/null
fi
cmake --build "$tests_build" --target sorvel_tests -j"$jobs" >/dev/null
phase_start=$SECONDS
echo "== Windows tests: $tested"
status=0
(
  # shellcheck disable=SC1091
  . build/wine.env
  ctest --test-dir "$tests_build" --output-on-failure --no-tests=error -j"$jobs" -L windows --timeout 900
) || status=$?
end_phase "tests"
echo "Windows part: $(printf '%s, ' "${times[@]}")$SECONDS s in all"
if [ "$windows_build" != "$root/build/windows" ]; then
  shout "THE 32-BIT WINDOWS PROGRAMS WERE NOT EXECUTED: $reason." \
        "The Windows tests ran the programs in build/windows64, a 64-bit build of the same sources."
fi
exit $status
