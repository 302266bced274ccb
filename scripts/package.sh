#!/usr/bin/env bash
# Makes the packages people install, in build/packages:
#   sorvel_<version>_amd64.deb  the Linux programs in /usr/bin, their manual
#                               pages, the copyright file and the changelog,
#                               made by CPack's DEB generator from a build of
#                               its own with Debian's hardening flags, its
#                               dependencies found by dpkg-shlibdeps; lintian
#                               must find no error and no warning in it
#   libsorvel1_<version>_amd64.deb, libsorvel-dev_<version>_amd64.deb,
#   python3-sorvel_<version>_amd64.deb
#                               the C library (the shared library under the
#                               multiarch directory, with a symbols file,
#                               packaging/libsorvel1.symbols), what programs
#                               are built against it with (header, static
#                               library, sorvel.pc, the CMake package) and the
#                               Python module built for Debian's python3 with
#                               its pybind11; made by dpkg-deb from builds of
#                               their own, lintian-clean as sorvel's
#   Sorvel-<version>-win32.zip  one folder with the 32-bit Windows programs of
#                               scripts/windows.sh, stripped, and README.txt
#                               (packaging/README-windows.txt, for Windows
#                               users), LICENSE.txt, libsoxr-notice.txt and
#                               LGPL-2.1.txt (libsoxr's licence) with CR LF
#                               line ends, and in source/ Sorvel's source
#                               archive and libsoxr's Debian source package
# <version> is the project's version in CMakeLists.txt. Both are made from
# the sources as they are; time stamps inside them are those of the last
# commit (or SOURCE_DATE_EPOCH when set), so the same sources give the same
# packages.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }
jobs=$(nproc)
out=build/packages
fail() { echo "scripts/package.sh: $*" >&2; exit 1; }

# What the zip carries besides the programs: fail before building anything.
license=LICENSE
soxr_notice=doc/libsoxr-notice.txt
# The zip's own README: plain text for Notepad, about the programs in it.
windows_readme=packaging/README-windows.txt
[ -f "$license" ] || fail "$license is missing: the packages carry the project's licence"
[ -f "$windows_readme" ] || fail "$windows_readme is missing: the zip carries it as README.txt"
[ -f "$soxr_notice" ] || fail "$soxr_notice is missing: the Windows programs are linked statically with libsoxr and the zip must carry its notice"
# The full text of libsoxr's licence, which goes with a program that holds
# the library (Debian's base-files installs it).
lgpl=/usr/share/common-licenses/LGPL-2.1
[ -f "$lgpl" ] || fail "$lgpl is missing: the zip must carry libsoxr's licence"

scripts/deps.sh build package

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

echo "== Debian package"
# Debian's own compiler and linker flags for packages, every hardening
# feature on; they also leave the build path (this directory) out of the
# programs.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
linux_build=build/package-linux
cmake --preset package-linux \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$linux_build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $linux_build/CPackConfig.cmake"
# The changelog's newest entry must be this version's.
first_entry=$(head -n 1 packaging/changelog)
case "$first_entry" in
  "sorvel ($version) "*) ;;
  *) fail "packaging/changelog begins with \"$first_entry\": add an entry for version $version at its top" ;;
esac
cmake --build "$linux_build" -j"$jobs"

rm -rf "$out"
mkdir -p "$out"
deb=sorvel_${version}_amd64.deb
(cd "$linux_build" && cpack -G DEB -B "$root/$linux_build/cpack" >/dev/null)
mv "$linux_build/cpack/$deb" "$out/$deb"
dpkg-deb --info "$out/$deb" control
dpkg-deb --contents "$out/$deb"
# Every tag lintian finds is shown; an error or a warning fails.
lintian_status=0
lintian_report=$(lintian --fail-on error,warning --display-info "$out/$deb" 2>&1) || lintian_status=$?
grep -v '^running with root privileges is not recommended!$' <<<"$lintian_report" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings in $deb (above)"
echo "lintian: no errors, no warnings"

# ---- The library's and the Python module's Debian packages ----
# Each is a tree staged with `cmake --install` (DESTDIR), its documentation
# files, and a DEBIAN folder of control files, packed by dpkg-deb.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb_arch=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer=$(sed -n 's/^set(CPACK_PACKAGE_CONTACT "\(.*\)")$/\1/p' cmake/packaging.cmake)
[ -n "$maintainer" ] || fail "no CPACK_PACKAGE_CONTACT in cmake/packaging.cmake"

# What dpkg-shlibdeps finds that the given ELF files need, for Depends.
shared_library_depends() {  # stage folder (libraries of it are its own), files...
  local stage=$1
  shift
  local scratch
  scratch=$(mktemp -d)
  mkdir "$scratch/debian"
  touch "$scratch/debian/control"
  (cd "$scratch" && dpkg-shlibdeps -O -l"$root/$stage/usr/lib/$multiarch" "${@/#/$root/}" 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
  rm -rf "$scratch"
}

# Puts a package's copyright file and changelog in place, gives every file
# the sources' time stamp and Debian's modes, writes md5sums and the control
# file, and packs it into $out.
pack_deb() {  # stage folder, package, section, depends, summary, description (lines of " text")
  local stage=$1 package=$2 section=$3 depends=$4 summary=$5 description=$6
  local doc=$stage/usr/share/doc/$package
  mkdir -p "$doc" "$stage/DEBIAN"
  cp packaging/copyright "$doc/copyright"
  gzip -9n < packaging/changelog > "$doc/changelog.gz"
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage/usr" -type f -exec chmod 0644 {} +
  local size
  size=$(du -k -s --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
  {
    echo "Package: $package"
    echo "Version: $version"
    echo "Architecture: $deb_arch"
    [ "$package" = python3-sorvel ] || echo "Multi-Arch: same"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    [ -z "$depends" ] || echo "Depends: $depends"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    printf '%s\n' "$description"
  } > "$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage"/DEBIAN/*
  for script in postinst prerm; do
    [ ! -f "$stage/DEBIAN/$script" ] || chmod 0755 "$stage/DEBIAN/$script"
  done
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/${package}_${version}_${deb_arch}.deb" >/dev/null
}

library_about=" libsorvel codes 16-bit linear samples into Dialogic ADPCM (VOX) streams, as
 telephony voice boards record them, and decodes such streams exactly as the
 boards play them, in memory, for programs of your own. It is the codec of
 the Sorvel programs: the same bytes for the same samples."

library_packages() {
  echo "== Debian packages of the library"
  local build=build/package-library stage=build/package-stage
  rm -rf "$stage"
  cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON -DSORVEL_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DSORVEL_PC_RELOCATABLE=OFF \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
  cmake --build "$build" -j"$jobs" --target sorvel sorvel_static
  local libdir=usr/lib/$multiarch
  for component in library development; do
    DESTDIR="$root/$stage/$component" cmake --install "$build" --component "$component" >/dev/null
  done
  # Stripped as Debian strips them (dh_strip).
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/library/$libdir"/libsorvel.so.1.*
  strip --strip-debug --remove-section=.comment --remove-section=.note --enable-deterministic-archives \
    "$stage/development/$libdir/libsorvel.a"

  # The exported functions are the ones packaging/libsorvel1.symbols records.
  local symbols=$stage/library/DEBIAN/symbols
  mkdir -p "$stage/library/DEBIAN"
  cp packaging/libsorvel1.symbols "$symbols"
  local exported recorded
  exported=$(nm -D --defined-only "$stage/library/$libdir"/libsorvel.so.1.* | awk '{ print $NF }' | sort)
  recorded=$(awk '/^ / { sub(/@Base$/, "", $1); print $1 }' packaging/libsorvel1.symbols | sort)
  if [ "$exported" != "$recorded" ]; then
    diff <(echo "$recorded") <(echo "$exported") || true
    fail "libsorvel.so.1 exports other functions than packaging/libsorvel1.symbols records (above: < recorded, > exported)"
  fi
  echo "libsorvel 1 libsorvel1 (>= $version)" > "$stage/library/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" > "$stage/library/DEBIAN/triggers"
  pack_deb "$stage/library" libsorvel1 libs \
    "$(shared_library_depends "$stage/library" "$stage/library/$libdir"/libsorvel.so.1.*)" \
    "Dialogic ADPCM (VOX) coder and decoder library" "$library_about
 .
 This package holds the shared library."
  pack_deb "$stage/development" libsorvel-dev libdevel "libsorvel1 (= $version)" \
    "Dialogic ADPCM (VOX) coder and decoder library - development files" "$library_about
 .
 This package holds what programs are built with: the header sorvel.h, the
 static library, sorvel.pc for pkg-config and the CMake package Sorvel."

  echo "== Debian package of the Python module"
  local python_build=build/package-python python_dir=lib/python3/dist-packages
  cmake -S python -B "$python_build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DSORVEL_WERROR=ON \
    -DPython_EXECUTABLE=/usr/bin/python3 -DCMAKE_INSTALL_PREFIX=/usr -DSORVEL_PYTHON_INSTALL_DIR="$python_dir" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
  cmake --build "$python_build" -j"$jobs"
  DESTDIR="$root/$stage/python" cmake --install "$python_build" >/dev/null
  local module
  module=$(echo "$stage/python/usr/$python_dir"/sorvel/_sorvel.*.so)
  [ -f "$module" ] || fail "no extension module installed in $stage/python/usr/$python_dir/sorvel"
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
  # The Python the module was built for, as Debian's packages depend on it.
  local python_version next
  python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  next=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % (sys.version_info[0], sys.version_info[1] + 1))')
  # Byte-compiled when installed and the compiled files removed with it, as
  # Debian's Python packages do.
  mkdir -p "$stage/python/DEBIAN"
  printf '#!/bin/sh\nset -e\nif command -v py3compile >/dev/null 2>&1; then\n\tpy3compile -p python3-sorvel\nfi\n' \
    > "$stage/python/DEBIAN/postinst"
  printf '#!/bin/sh\nset -e\nif command -v py3clean >/dev/null 2>&1; then\n\tpy3clean -p python3-sorvel\nelse\n%s\nfi\n' \
    "	find /usr/$python_dir/sorvel -name __pycache__ -type d -prune -exec rm -rf {} +" > "$stage/python/DEBIAN/prerm"
  pack_deb "$stage/python" python3-sorvel python \
    "python3 (>= $python_version~), python3 (<< $next), $(shared_library_depends "$stage/python" "$module")" \
    "Dialogic ADPCM (VOX) coding and decoding for Python 3" \
    " The module sorvel codes 16-bit samples (bytes, array('h'), NumPy int16) into
 Dialogic ADPCM (VOX) streams, as telephony voice boards record them, and
 decodes such streams exactly as the boards play them, with the codec of the
 Sorvel programs. It has type hints; python3 -m sorvel converts a wave file
 into a VOX file and back."

  local deb lintian_status
  for deb in libsorvel1 libsorvel-dev python3-sorvel; do
    deb=$out/${deb}_${version}_${deb_arch}.deb
    dpkg-deb --info "$deb" control
    dpkg-deb --contents "$deb"
    lintian_status=0
    lintian_report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || lintian_status=$?
    grep -v '^running with root privileges is not recommended!$' <<<"$lintian_report" || true
    [ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings in $deb (above)"
    echo "lintian: no errors, no warnings in $(basename "$deb")"
  done
}
library_packages

echo "== Windows zip"
scripts/windows.sh
name=Sorvel-$version-win32
folder=$out/$name
mkdir "$folder"
for program in Sorvel Sorvel-decode; do
  i686-w64-mingw32-strip -o "$folder/$program.exe" "build/windows/$program.exe"
  # Nothing but what every Windows has: the programs import only these.
  imports=$(i686-w64-mingw32-objdump -p "$folder/$program.exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort | xargs)
  [ "$imports" = "KERNEL32.dll SHELL32.dll msvcrt.dll" ] ||
    fail "$program.exe imports $imports, not only KERNEL32.dll SHELL32.dll msvcrt.dll"
done
# Text files as Windows' own editors show them: CR LF line ends.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
crlf "$windows_readme" "$folder/README.txt"
crlf "$license" "$folder/LICENSE.txt"
crlf "$soxr_notice" "$folder/libsoxr-notice.txt"
crlf "$lgpl" "$folder/LGPL-2.1.txt"
# Both programs hold libsoxr linked statically: the source that relinks them
# with another libsoxr, and libsoxr's own, go with them (libsoxr-notice.txt).
# The sources as they are, uncommitted changes to tracked files included,
# dated as the sources, so that the same sources give the same archive.
mkdir -p "$folder/source/libsoxr"
sources=$(GIT_AUTHOR_DATE="$SOURCE_DATE_EPOCH +0000" GIT_COMMITTER_DATE="$SOURCE_DATE_EPOCH +0000" git stash create)
git archive --format=tar.gz --prefix="Sorvel-$version/" -o "$folder/source/Sorvel-$version-source.tar.gz" \
  "${sources:-HEAD}"
cp build/windows-soxr/source/* "$folder/source/libsoxr/"
files=(Sorvel.exe Sorvel-decode.exe README.txt LICENSE.txt libsoxr-notice.txt LGPL-2.1.txt
       "source/Sorvel-$version-source.tar.gz")
for soxr_source in "$folder"/source/libsoxr/*; do files+=("source/libsoxr/${soxr_source##*/}"); done
# Each file with the time stamp of the sources and no extra fields (access
# and change times), in this order.
chmod 0755 "$folder"/*.exe
chmod 0644 "$folder"/*.txt "$folder"/source/*.tar.gz "$folder"/source/libsoxr/*
touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$folder/}"
(cd "$out" && TZ=UTC zip -q -X -D -9 "$name.zip" "${files[@]/#/$name/}")
rm -r "$folder"
cmake -E tar tvf "$out/$name.zip"

echo "== packages of Sorvel $version:"
ls -l "$out/$deb" "$out"/libsorvel1_*.deb "$out"/libsorvel-dev_*.deb "$out"/python3-sorvel_*.deb "$out/$name.zip"
