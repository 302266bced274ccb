#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sorvel need, when
# they are missing. Runs apt-get as root, or through sudo for another user.
# Usage: scripts/deps.sh [group ...], groups:
#   build    the Linux programs (the default), with libsoxr, the resampler
#   test     their tests and benchmarks (GoogleTest, Google Benchmark, strace, clang,
#            pkg-config, and fusefat with dosfstools for the tests on a FAT
#            file system)
#   bench    the benchmarks alone (Google Benchmark)
#   fuzz     the fuzz targets (clang)
#   windows  the 32-bit Windows program (MinGW-w64 cross-compiler)
#   sox      sox, which the benchmarks time against Sorvel, and espeak-ng, whose
#            voices give the benchmarks and the identification's labelled set speech
#   soxr-source  Debian's source package of libsoxr, which scripts/soxr-mingw.sh
#            cross-builds for the Windows programs: dpkg-dev, and a deb-src
#            entry for this machine's Debian 12 mirror
#   package  the tools that make the packages (dpkg-shlibdeps, lintian, zip)
#   clean-root  debootstrap, which makes the clean Debian 12 root that the
#            packages are checked in
#   wine64   the 64-bit Windows build that stands in for it in the tests
#            where 32-bit Windows programs cannot run, and a 64-bit Wine
#   wine32   a 32-bit Wine to run the shipped 32-bit program
#   qemu     QEMU's user-mode emulator from bookworm-backports, for a kernel
#            that runs no 32-bit code (Debian 12's own QEMU cannot start Wine)
#   python   the Python module and its tests: Debian's Python, pybind11,
#            pytest, NumPy and scikit-build-core from bookworm-backports
set -euo pipefail

[ $# -gt 0 ] || set -- build
packages=()
want_i386=false
want_qemu=false
want_scikit_build=false
want_source=false
for what in "$@"; do
  case "$what" in
    build) packages+=(cmake g++ make pkg-config libsoxr-dev) ;;
    test) packages+=(cmake g++ make pkg-config libsoxr-dev libgtest-dev libgmock-dev libbenchmark-dev strace clang
                     libclang-rt-dev fusefat dosfstools) ;;
    bench) packages+=(cmake g++ make pkg-config libsoxr-dev libbenchmark-dev) ;;
    fuzz) packages+=(cmake g++ make pkg-config libsoxr-dev clang libclang-rt-dev) ;;
    sox) packages+=(sox espeak-ng) ;;
    soxr-source) packages+=(dpkg-dev); want_source=true ;;
    windows) packages+=(cmake make g++-mingw-w64-i686) ;;
    package) packages+=(cmake make dpkg-dev lintian zip) ;;
    clean-root) packages+=(debootstrap) ;;
    wine64) packages+=(cmake make g++-mingw-w64-x86-64 wine wine64) ;;
    wine32) packages+=(wine wine64 wine32:i386); want_i386=true ;;
    qemu) want_qemu=true ;;
    python) packages+=(cmake g++ make python3 python3-dev python3-venv python3-pip python3-pybind11 pybind11-dev
                       python3-pytest python3-numpy)
            want_scikit_build=true ;;
    *) echo "usage: $0 [build|test|bench|fuzz|windows|sox|soxr-source|package|clean-root|wine64|wine32|qemu|python ...]" >&2; exit 2 ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  command -v sudo >/dev/null || { echo "Installing packages needs root: run $0 $* as root" >&2; exit 1; }
fi
# Another apt run may hold the lock for a while; wait for it rather than fail.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }

installed() {  # package[:arch]
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

# QEMU 10 and later from bookworm-backports: Debian 12's 7.2 does not know
# MAP_FIXED_NOREPLACE, and every Wine process then stalls for over a minute
# and fails to map its shared user data.
emulator_ok() {
  installed qemu-user-static &&
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user-static)" ge 1:10
}

# Adds an apt source of this machine's own Debian mirror, the one its Debian
# 12 packages come from, unless apt has it already: `deb` or `deb-src`, a
# suite, and the name of the file under /etc/apt/sources.list.d.
add_apt_source() {  # type, suite, file name
  apt-get indextargets "Release: $2" "Target-Of: $1" | grep -q . && return 0
  local mirror
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Target-Of: deb' | awk 'NR == 1')
  mirror=${mirror:-http://deb.debian.org/debian/}
  echo "Adding $1 $2 from $mirror"
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$1" "$mirror" "$2" /usr/share/keyrings/debian-archive-keyring.gpg |
    $sudo tee "/etc/apt/sources.list.d/$3.sources" >/dev/null
  need_update=true
}

missing=()
need_update=false
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if $want_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture"
  $sudo dpkg --add-architecture i386
fi
if $want_qemu && ! emulator_ok; then
  add_apt_source deb bookworm-backports bookworm-backports
  missing+=(qemu-user-static/bookworm-backports)
fi
# Debian 12 itself has no scikit-build-core; bookworm-backports has 0.11.
if $want_scikit_build && ! installed python3-scikit-build-core; then
  add_apt_source deb bookworm-backports bookworm-backports
  missing+=(python3-scikit-build-core/bookworm-backports)
fi
$want_source && add_apt_source deb-src bookworm bookworm-sources
if [ ${#missing[@]} -eq 0 ]; then
  if $need_update; then apt_get update -qq || { echo "apt-get update failed"; exit 1; }; fi
  exit 0
fi

echo "Installing: ${missing[*]}"
# apt's progress goes to a log, shown in full when something fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "Installing ${missing[*]} failed" >&2
  exit 1
fi
