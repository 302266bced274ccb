#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sorvel need, when
# they are missing. Runs apt-get as root, or through sudo for another user;
# when nothing is missing it needs neither.
# Usage: scripts/deps.sh [group ...], groups:
#   build    the Linux programs (the default), with libsoxr, the resampler
#   test     their tests and benchmarks (GoogleTest, Google Benchmark, strace, clang,
#            pkg-config, fusefat with dosfstools for the tests on a FAT file
#            system, locales for the Windows test in code page 932, and sox,
#            whose G.711 and VOX decoding the tests compare with)
#   bench    the benchmarks alone (Google Benchmark)
#   fuzz     the fuzz targets (clang)
#   windows  the 32-bit Windows program (MinGW-w64 cross-compiler)
#   sox      sox, which the benchmarks time against Sorvel, and espeak-ng, whose
#            voices give the benchmarks and the identification's labelled set speech;
#            and ffmpeg, whose decoding of Sorvel's Dialogic ADPCM wave files a test
#            checks (skipped without it)
#   corpus   the Debian data packages whose real recordings bench/identify_real.sh
#            makes its labelled set of headerless voice files from (telephone
#            prompts, wideband voices, music and instruments), and sox and
#            ffmpeg, which prepare and code them
#   soxr-source  Debian's source package of libsoxr, which scripts/soxr-mingw.sh
#            cross-builds for the Windows programs: dpkg-dev, and a deb-src
#            entry for this machine's Debian 12 mirror
#   package  the tools that make the packages (dpkg-shlibdeps, lintian, zip),
#            and Debian's Python headers and pybind11 for python3-sorvel
#   clean-root  debootstrap, which makes the clean Debian 12 root that the
#            packages are checked in
#   wine64   the 64-bit Windows build that stands in for it in the tests
#            where 32-bit Windows programs cannot run, and a 64-bit Wine
#   wine32   a 32-bit Wine to run the shipped 32-bit program, and Xvfb to show
#            its console windows on
#   qemu     QEMU's user-mode emulator from bookworm-backports, for a kernel
#            that runs no 32-bit code (Debian 12's own QEMU cannot start Wine)
#   python   the Python module and its tests: Debian's Python, pybind11,
#            pytest, NumPy, mypy, python3-build (wheel and sdist), and
#            scikit-build-core with the python3-packaging it needs from
#            bookworm-backports
# With --simulate first, it adds the apt sources and architectures the groups
# need and updates apt as it would, then only asks apt to simulate the install
# (apt-get install -s), which fails as the install would: the package check
# runs it in a clean Debian 12 root for the groups that take too long to
# install there.
set -euo pipefail

simulate=false
if [ "${1:-}" = --simulate ]; then simulate=true; shift; fi
[ $# -gt 0 ] || set -- build
usage="usage: $0 [--simulate] [build|test|bench|fuzz|windows|sox|corpus|soxr-source|package|clean-root|wine64|wine32|qemu|python ...]"
# The build's own packages, which most groups need too.
build_packages=(cmake g++ make pkg-config libsoxr-dev)
packages=()
want_i386=false
want_qemu=false
want_scikit_build=false
want_source=false
for what in "$@"; do
  case "$what" in
    build) packages+=("${build_packages[@]}") ;;
    test) packages+=("${build_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev strace clang libclang-rt-dev
                     fusefat dosfstools locales sox) ;;
    bench) packages+=("${build_packages[@]}" libbenchmark-dev) ;;
    fuzz) packages+=("${build_packages[@]}" clang libclang-rt-dev) ;;
    sox) packages+=(sox espeak-ng ffmpeg) ;;
    corpus) packages+=(sox libsox-fmt-all ffmpeg
                       asterisk-core-sounds-fr-wav asterisk-core-sounds-es-wav asterisk-core-sounds-it-wav
                       asterisk-prompt-fr-armelle
                       asterisk-core-sounds-fr-g722 asterisk-core-sounds-es-g722 asterisk-core-sounds-it-g722
                       hedgewars-data pingus-data tuxtype-data tecnoballz-data frozen-bubble-data
                       lmms-common) ;;
    soxr-source) packages+=(dpkg-dev); want_source=true ;;
    windows) packages+=(cmake make g++-mingw-w64-i686) ;;
    package) packages+=(cmake make dpkg-dev lintian zip python3-dev pybind11-dev) ;;
    clean-root) packages+=(debootstrap) ;;
    wine64) packages+=(cmake make g++-mingw-w64-x86-64 wine wine64) ;;
    wine32) packages+=(wine wine64 wine32:i386 xvfb); want_i386=true ;;
    qemu) want_qemu=true ;;
    # ninja-build: scikit-build-core asks for the ninja package from PyPI
    # unless a ninja program is on the PATH, and the build runs offline.
    python) packages+=(cmake g++ make ninja-build python3 python3-dev python3-venv python3-pip python3-pybind11
                       pybind11-dev python3-pytest python3-numpy python3-build python3-mypy)
            want_scikit_build=true ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

installed() {  # package[:arch]
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}
installed_at_least() {  # package, version
  installed "$1" && dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$1")" ge "$2"
}

# What is missing is worked out first, without root: a user without sudo
# runs the scripts once root has installed what they need.
missing=()
for package in "${packages[@]}"; do
  # Each package once, however many groups name it.
  case " ${missing[*]} " in *" $package "*) continue ;; esac
  installed "$package" || missing+=("$package")
done
sources=()   # apt sources to add: "type suite file name"
add_i386=false
if $want_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_i386=true
fi
# QEMU 10 and later from bookworm-backports: Debian 12's 7.2 does not know
# MAP_FIXED_NOREPLACE, and every Wine process then stalls for over a minute
# and fails to map its shared user data.
if $want_qemu && ! installed_at_least qemu-user-static 1:10; then
  sources+=("deb bookworm-backports bookworm-backports")
  missing+=(qemu-user-static/bookworm-backports)
fi
# Debian 12 itself has no scikit-build-core; bookworm-backports has 0.11,
# which needs python3-packaging 25 from there too (Debian 12 has 23). Both
# are named with their suite: a package named so takes only itself from
# backports, not what it depends on.
if $want_scikit_build && ! { installed python3-scikit-build-core && installed_at_least python3-packaging 25; }; then
  sources+=("deb bookworm-backports bookworm-backports")
  missing+=(python3-scikit-build-core/bookworm-backports python3-packaging/bookworm-backports)
fi
# An apt source is needed unless apt has it already.
has_source() {  # type, suite
  apt-get indextargets "Release: $2" "Target-Of: $1" | grep -q .
}
$want_source && sources+=("deb-src bookworm bookworm-sources")
new_sources=()
for source in "${sources[@]}"; do
  read -r type suite _ <<<"$source"
  case " ${new_sources[*]} " in *" $source "*) continue ;; esac
  has_source "$type" "$suite" || new_sources+=("$source")
done
if [ ${#missing[@]} -eq 0 ] && ! $add_i386 && [ ${#new_sources[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  command -v sudo >/dev/null || {
    echo "Installing ${missing[*]:-apt sources} needs root: run $0 $* as root" >&2
    exit 1
  }
fi
# Another apt run may hold the lock for a while; wait for it rather than fail.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }

if $add_i386; then
  echo "Adding the i386 architecture"
  $sudo dpkg --add-architecture i386
fi
# An apt source of this machine's own Debian mirror, the one its Debian 12
# packages come from.
for source in "${new_sources[@]}"; do
  read -r type suite file <<<"$source"
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Target-Of: deb' | awk 'NR == 1')
  mirror=${mirror:-http://deb.debian.org/debian/}
  echo "Adding $type $suite from $mirror"
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$type" "$mirror" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg |
    $sudo tee "/etc/apt/sources.list.d/$file.sources" >/dev/null
done

# apt's progress goes to a log; when something fails, apt's own account of
# why is shown: the unmet dependencies and its error lines (or, when it gave
# none, the end of the log).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_failed() {  # what failed
  local said
  said=$(awk '/unmet dependencies/ { unmet = 1 } unmet || /^(E|W|Err):/' "$log")
  if [ -n "$said" ]; then echo "$said" >&2; else tail -n 40 "$log" >&2; fi
  echo "$1 failed" >&2
  exit 1
}
apt_get update -q >"$log" 2>&1 || apt_failed "apt-get update"
[ ${#missing[@]} -gt 0 ] || exit 0
if $simulate; then
  echo "Simulating the install of: ${missing[*]}"
  apt_get install -s -q --no-install-recommends "${missing[@]}" >"$log" 2>&1 || apt_failed "Simulating the install of ${missing[*]}"
  exit 0
fi
echo "Installing: ${missing[*]}"
apt_get install -y -q --no-install-recommends "${missing[@]}" >"$log" 2>&1 || apt_failed "Installing ${missing[*]}"
