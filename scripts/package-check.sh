#!/usr/bin/env bash
# Checks the packages that scripts/package.sh made in build/packages the way a
# user meets them.
#
# The Debian package goes into a clean Debian 12 root, with
# `apt-get install ./sorvel_<version>_amd64.deb`, which fetches what it
# depends on from this machine's Debian mirror. There the installed
# /usr/bin/Sorvel converts the bundled example (examples/hello.wav), the
# installed Sorvel-decode decodes the result, both print the package's
# version, and `man -w` finds both manual pages. Then the package is purged,
# with what it pulled in, and the root must hold exactly the files it held
# before. The clean root (debootstrap's minbase with man-db) is made once and
# kept in build/clean-root; each run works on a fresh copy of it.
#
# The Windows zip is unpacked into a fresh folder, and there, under the Wine
# that scripts/windows.sh sets up, its Sorvel.exe converts the example and its
# Sorvel-decode.exe decodes the result, and both print the version.
#
# The Debian package and the zip must make the same VOX file of the example,
# and decode it into the same wave file.
#
# The codec's packages (libsorvel1, libsorvel-dev, python3-sorvel) go into
# another fresh copy of the clean root with sorvel, and a compiler and
# pkg-config from the mirror: there the README's C example
# (examples/raw2vox.c) is built with `pkg-config --cflags --libs sorvel`
# against the installed libsorvel-dev and run on the example's samples, and
# the README's Python example (examples/prompt_to_vox.py) and
# `python3 -m sorvel` run with Debian's python3; each must write the VOX file
# that the installed Sorvel writes. Then all are purged, with what they pulled
# in, and the root must hold exactly the files it held before.
#
# Then a fresh clone of this repository (its last commit) goes into another
# copy of the clean root, where the README's commands must work as they do
# for a newcomer: ./scripts/example.sh as root (installing the build group
# for real) and then as a user without sudo, each printing what the README
# shows, and every scripts/deps.sh group that the README's test command
# installs, simulated by apt (apt-get install -s).
# Runs as root (debootstrap, chroot), or through sudo for another user.
# Usage: scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
check_dir=build/package-check

failures=()
failed() { failures+=("$*"); echo "FAILED: $*"; }
fail() { echo "scripts/package-check.sh: $*" >&2; exit 1; }

# Whether a conversion of the example ended well: after its arrow line, a
# line of progress marks ending in " OK.". Lines under Wine end in CR LF; the
# CR is dropped.
converted_ok() {  # file with what the program printed
  tr -d '\r' < "$1" | grep -qx '\.* OK\.'
}

# The part that runs under Wine, started by scripts/windows.sh with
# build/wine.env's variables: runs the unpacked programs in their folder.
if [ "${1:-}" = --in-wine ]; then
  folder=$2 version=$3
  if [ "$SORVEL_WINDOWS_BUILD" != "$root/build/windows" ]; then
    echo "32-bit Windows programs cannot run here; Wine runs $SORVEL_WINDOWS_BUILD instead"
    exit 3
  fi
  export WINEDEBUG=-all WINELOADER=$SORVEL_WINE_LOADER WINEPREFIX=$SORVEL_WINEPREFIX
  cd "$folder"
  # Output into files, not pipes: Wine's services may keep a pipe open.
  wine_run() {  # name of the output file, program, arguments
    local printed=$1
    shift
    timeout --foreground 120 "$WINELOADER" "$@" >"$printed" 2>&1
  }
  status=0
  wine_run sorvel.out ./Sorvel.exe hello.wav || status=$?
  [ $status -eq 0 ] && converted_ok sorvel.out || { echo "Sorvel.exe hello.wav: status $status, printed:"; cat sorvel.out; exit 1; }
  wine_run decode.out ./Sorvel-decode.exe hello.vox hello-decoded.wav ||
    { echo "Sorvel-decode.exe hello.vox hello-decoded.wav failed, printing:"; cat decode.out; exit 1; }
  for program in Sorvel Sorvel-decode; do
    wine_run version.out "./$program.exe" --version || true
    printed=$(tr -d '\r' < version.out)
    [ "$printed" = "$program $version" ] || { echo "$program.exe --version printed \"$printed\", not \"$program $version\""; exit 1; }
  done
  rm -f sorvel.out decode.out version.out
  exit 0
fi

[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }
# debootstrap and chroot need root: another user runs this through sudo.
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root for debootstrap and chroot: run it as root"
  exec sudo "$root/scripts/package-check.sh"
fi

debs=(build/packages/sorvel_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single Debian package in build/packages: run scripts/package.sh first"
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)
zip_name=Sorvel-$version-win32
zip=build/packages/$zip_name.zip
[ -f "$zip" ] || fail "$zip is missing: run scripts/package.sh first"

phase_start=$SECONDS
times=()
end_phase() {  # name
  times+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}

scripts/deps.sh clean-root
mkdir -p "$check_dir"

# The Debian mirror of this machine's own Debian 12 packages, and its proxy
# if apt has one.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Target-Of: deb' | awk 'NR == 1')
mirror=${mirror:-http://deb.debian.org/debian/}
http_proxy=""
eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
[ -z "$http_proxy" ] || export http_proxy

clean_root=build/clean-root/bookworm
if [ "$(cat "$clean_root.ready" 2>/dev/null)" != "$mirror" ]; then
  echo "== Making a clean Debian 12 root in $clean_root from $mirror"
  rm -rf --one-file-system "$clean_root" "$clean_root.ready" "$clean_root.partial"
  mkdir -p "$(dirname "$clean_root")"
  if ! debootstrap --variant=minbase --include=man-db bookworm "$clean_root.partial" "$mirror" \
       >"$check_dir/debootstrap.log" 2>&1; then
    tail -n 40 "$check_dir/debootstrap.log"
    rm -rf --one-file-system "$clean_root.partial"
    fail "debootstrap failed (above; the whole log is $check_dir/debootstrap.log)"
  fi
  mv "$clean_root.partial" "$clean_root"
  echo "$mirror" > "$clean_root.ready"
fi
end_phase "clean root"

echo "== Debian package $deb in a clean Debian 12 root"
work=$check_dir/root
clean_up() {
  if mountpoint -q "$root/$work/proc"; then umount "$root/$work/proc" || true; fi
  rm -rf --one-file-system "$root/$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
rm -rf --one-file-system "$work"
rm -f "$check_dir/hello.vox" "$check_dir/hello-decoded.wav"
cp -a "$clean_root" "$work"

in_root() {
  chroot "$work" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive ${http_proxy:+http_proxy="$http_proxy"} "$@"
}
# Every file and directory of the root but the changing state of apt, the
# logs, the caches and /tmp.
root_files() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/cache \
    -o -path /var/log -o -path /var/lib/apt \) -prune -o -print | sort
}
log=$check_dir/apt.log
in_root_logged() {  # what, command...
  local what=$1
  shift
  in_root "$@" >"$log" 2>&1 || { cat "$log"; failed "$what"; return 1; }
}

in_root_logged "apt-get update" apt-get update -q || fail "the clean root cannot reach $mirror"
root_files > "$check_dir/files-before.txt"
cp "$deb" "$work/tmp/"
mkdir "$work/tmp/example"
cp examples/hello.wav "$work/tmp/example/"
if in_root_logged "apt-get install ./$(basename "$deb")" \
     sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb")"; then
  grep -E '^(Get|Setting up)' "$log" || true
  [ "$(in_root dpkg-query -W -f '${Status} ${Version}' sorvel)" = "install ok installed $version" ] ||
    failed "sorvel $version is not installed"
  for program in Sorvel Sorvel-decode; do
    where=$(in_root sh -c "command -v $program" || true)
    [ "$where" = "/usr/bin/$program" ] || failed "$program is found at \"$where\", not /usr/bin/$program"
    printed=$(in_root "/usr/bin/$program" --version 2>&1 || true)
    [ "$printed" = "$program $version" ] || failed "$program --version printed \"$printed\", not \"$program $version\""
    page=$(in_root man -w "$program" 2>&1 || true)
    [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || failed "man -w $program gives \"$page\""
  done
  in_root sh -c 'cd /tmp/example && /usr/bin/Sorvel hello.wav' >"$check_dir/sorvel.out" 2>&1 &&
    converted_ok "$check_dir/sorvel.out" || { cat "$check_dir/sorvel.out"; failed "/usr/bin/Sorvel hello.wav"; }
  in_root sh -c 'cd /tmp/example && Sorvel-decode hello.vox hello-decoded.wav' >"$check_dir/decode.out" 2>&1 ||
    { cat "$check_dir/decode.out"; failed "Sorvel-decode hello.vox hello-decoded.wav"; }
  cp "$work/tmp/example/hello.vox" "$work/tmp/example/hello-decoded.wav" "$check_dir/" 2>/dev/null || true
  echo "Converted and decoded the example: $(wc -c < "$work/tmp/example/hello.vox" 2>/dev/null || echo no) bytes of VOX"

  if in_root_logged "apt-get purge sorvel" apt-get purge -y -q sorvel &&
     in_root_logged "apt-get autoremove --purge" apt-get autoremove --purge -y -q; then
    [ -z "$(in_root dpkg-query -W -f '${Status}' sorvel 2>/dev/null)" ] || failed "sorvel is still known to dpkg after the purge"
    root_files > "$check_dir/files-after.txt"
    if ! diff "$check_dir/files-before.txt" "$check_dir/files-after.txt"; then
      failed "after the purge the root holds other files than before (above: < before, > after)"
    else
      echo "Purged: the root holds the files it held before"
    fi
  fi
fi
clean_up
end_phase "Debian package"

# ---- The codec's packages: the C library, its development files, the Python module ----
codec_packages_phase() {
  local names=(libsorvel1 libsorvel-dev python3-sorvel) name files=() tools=(gcc libc6-dev pkg-config)
  for name in "${names[@]}"; do
    files+=("build/packages/${name}_${version}_amd64.deb")
    [ -f "${files[-1]}" ] || { failed "${files[-1]} is missing: run scripts/package.sh first"; return; }
  done
  echo "== The codec's packages ${names[*]} in a clean Debian 12 root"
  work=$check_dir/codec-root
  rm -rf --one-file-system "$work"
  cp -a "$clean_root" "$work"
  in_root_logged "apt-get update" apt-get update -q || return
  root_files > "$check_dir/codec-files-before.txt"
  mkdir "$work/tmp/example"
  cp "$deb" "${files[@]}" "$work/tmp/"
  cp examples/hello.wav examples/raw2vox.c examples/prompt_to_vox.py "$work/tmp/example/"
  local debs=("./$(basename "$deb")")
  for name in "${files[@]}"; do debs+=("./$(basename "$name")"); done
  in_root_logged "apt-get install ${debs[*]} ${tools[*]}" \
    sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ${debs[*]} ${tools[*]}" || return
  grep -E '^Setting up (sorvel|libsorvel|python3-sorvel)' "$log" || true
  for name in "${names[@]}"; do
    [ "$(in_root dpkg-query -W -f '${Status} ${Version}' "$name")" = "install ok installed $version" ] ||
      failed "$name $version is not installed"
  done
  # What the installed Sorvel writes, and the samples it codes (the example's
  # data after its 46-byte header).
  in_root sh -c 'cd /tmp/example && Sorvel hello.wav >/dev/null && tail -c +47 hello.wav > hello.raw' ||
    failed "Sorvel hello.wav in the codec's root"
  local pc
  pc=$(in_root pkg-config --modversion sorvel 2>&1 || true)
  [ "$pc" = "$version" ] || failed "pkg-config --modversion sorvel gives \"$pc\", not $version"
  in_root sh -c 'cd /tmp/example && cc -std=c99 -Wall -Wextra -Werror raw2vox.c $(pkg-config --cflags --libs sorvel) \
                   -o raw2vox' \
    >"$check_dir/raw2vox.out" 2>&1 || { cat "$check_dir/raw2vox.out"; failed "building raw2vox.c with pkg-config"; }
  in_root sh -c 'cd /tmp/example && ./raw2vox < hello.raw > raw2vox.vox && cmp raw2vox.vox hello.vox' ||
    failed "raw2vox built against libsorvel-dev does not write what Sorvel writes"
  # The installed library (/lib is /usr/lib in Debian 12).
  local loaded
  loaded=$(in_root sh -c 'cd /tmp/example && ldd ./raw2vox' | grep libsorvel || true)
  grep -Eq '^\s*libsorvel\.so\.1 => (/usr)?/lib/x86_64-linux-gnu/libsorvel\.so\.1 ' <<<"$loaded" ||
    failed "raw2vox does not load the installed libsorvel.so.1: \"$loaded\""
  in_root sh -c 'cd /tmp/example && /usr/bin/python3 prompt_to_vox.py hello.wav python.vox &&
                 cmp python.vox hello.vox' \
    >"$check_dir/python.out" 2>&1 || { cat "$check_dir/python.out"; failed "the Python example with Debian's python3"; }
  in_root sh -c 'cd /tmp/example && /usr/bin/python3 -m sorvel hello.wav module.vox && cmp module.vox hello.vox' \
    >"$check_dir/python.out" 2>&1 || { cat "$check_dir/python.out"; failed "python3 -m sorvel"; }
  echo "Built and ran the C example with pkg-config, ran the Python example and python3 -m sorvel:" \
    "each wrote the VOX file Sorvel writes"
  rm -rf "$work/tmp/example"
  if in_root_logged "apt-get purge" apt-get purge -y -q sorvel "${names[@]}" "${tools[@]}" &&
     in_root_logged "apt-get autoremove --purge" apt-get autoremove --purge -y -q; then
    root_files > "$check_dir/codec-files-after.txt"
    if ! diff "$check_dir/codec-files-before.txt" "$check_dir/codec-files-after.txt"; then
      failed "after the codec's packages were purged the root holds other files than before (above)"
    else
      echo "Purged: the root holds the files it held before"
    fi
  fi
}
codec_packages_phase
clean_up
end_phase "codec packages"

echo "== Windows zip $zip under Wine"
unpacked=$check_dir/zip
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$root/$zip")
cp examples/hello.wav "$unpacked/$zip_name/"
wine_status=0
scripts/windows.sh run "$root/scripts/package-check.sh" --in-wine "$root/$unpacked/$zip_name" "$version" || wine_status=$?
zip_not_run=""
case $wine_status in
  0) echo "Ran both programs of the zip" ;;
  3) zip_not_run="THE ZIP'S 32-BIT PROGRAMS WERE NOT EXECUTED: this machine runs no 32-bit Windows program" ;;
  *) failed "the zip's programs under Wine" ;;
esac
if [ -z "$zip_not_run" ]; then
  for made in hello.vox hello-decoded.wav; do
    cmp "$check_dir/$made" "$unpacked/$zip_name/$made" ||
      failed "$made made by the zip's programs differs from the one the Debian package's made"
  done
fi
end_phase "Windows zip"

echo "== The README's commands in a fresh clone on a clean Debian 12 root"
# As a newcomer meets them. As root, ./scripts/example.sh in a fresh clone
# installs the build group for real, builds Sorvel and converts the example,
# and prints what the README's Quick start shows; then a user without sudo
# runs it again, which needs nothing installed. The other groups that the
# README's test command installs (about 1.5 GB with the 32-bit Wine) would
# take too long to install here: apt simulates each install as the scripts
# ask for it, adding the same apt sources and architecture, which fails
# where a real install would.
clone=/srv/sorvel
readme_shows() {  # the lines the README's Quick start shows the example printing
  awk '/^The first prints/ { shown = 1; next } shown && /^```$/ { if (inside) exit; inside = 1; next }
       inside { print }' README.md
}
cp -a "$clean_root" "$work"
mount -t proc proc "$work/proc"
if ! git -c safe.directory='*' clone -q --no-checkout "$root" "$work$clone" >"$log" 2>&1 ||
   ! git -c safe.directory='*' -C "$work$clone" checkout -q --detach "$(git -c safe.directory='*' rev-parse HEAD)" \
     >>"$log" 2>&1; then
  cat "$log"; failed "git clone of this repository into the clean root"
else
  status=0
  in_root sh -c "cd $clone && ./scripts/example.sh" >"$check_dir/example.out" 2>&1 || status=$?
  if [ $status -ne 0 ] || ! diff <(readme_shows) "$check_dir/example.out"; then
    cat "$check_dir/example.out"
    failed "./scripts/example.sh as root in a fresh clone (status $status) did not print what the README shows (above: < README, > printed)"
  else
    echo "As root, ./scripts/example.sh installed the build group and printed what the README shows"
  fi
  status=0
  in_root useradd -m newcomer >"$log" 2>&1 && in_root chown -R newcomer: "$clone" >>"$log" 2>&1 &&
    in_root runuser -u newcomer -- sh -c "cd $clone && ./scripts/example.sh" >"$check_dir/example.out" 2>&1 ||
    status=$?
  if [ $status -ne 0 ] || ! diff <(readme_shows | grep -v '^Installing: ') "$check_dir/example.out"; then
    cat "$log" "$check_dir/example.out"
    failed "./scripts/example.sh as a user without sudo after root (status $status; above: < README, > printed)"
  else
    echo "A user without sudo ran ./scripts/example.sh after root"
  fi
  # The groups in the order the test command's scripts ask for them:
  # scripts/test.sh, scripts/windows.sh (a 32-bit Wine, with QEMU where the
  # kernel runs no 32-bit code, else a 64-bit one), scripts/python-test.sh,
  # scripts/package.sh and this check.
  for groups in "test fuzz windows soxr-source package" "windows" "wine32" "wine32 qemu" "wine64" "python" \
                "build package" "clean-root"; do
    if in_root sh -c "cd $clone && scripts/deps.sh --simulate $groups" >"$check_dir/deps.out" 2>&1; then
      echo "scripts/deps.sh $groups: $(grep -h '^Simulating' "$check_dir/deps.out" || echo nothing to install)"
    else
      cat "$check_dir/deps.out"
      failed "scripts/deps.sh $groups in a clean root (simulated)"
    fi
  done
fi
clean_up
end_phase "README's commands"

echo "Package check: $(printf '%s, ' "${times[@]}")$SECONDS s in all"
if [ -n "$zip_not_run" ]; then
  echo "########################################################################"
  echo "### $zip_not_run"
  echo "########################################################################"
fi
if [ ${#failures[@]} -gt 0 ]; then
  echo "The package check failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
rm -rf "$unpacked"
echo "The packages of Sorvel $version passed"
