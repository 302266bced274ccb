#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sorvel need, when
# they are missing. Usage: scripts/deps.sh [build|test|fuzz|windows]
set -euo pipefail

what=${1:-test}
packages=(cmake g++ make)
case "$what" in
  build) ;;
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev strace clang libclang-rt-dev) ;;
  fuzz) packages+=(clang libclang-rt-dev) ;;
  windows) packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64) ;;
  *) echo "usage: $0 [build|test|fuzz|windows]"; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
