#!/usr/bin/env bash
# Makes the packages people install, in build/packages:
#   sorvel_<version>_amd64.deb  the Linux programs in /usr/bin, their manual
#                               pages, the copyright file and the changelog,
#                               made by CPack's DEB generator from a build of
#                               its own with Debian's hardening flags, its
#                               dependencies found by dpkg-shlibdeps; lintian
#                               must find no error and no warning in it
#   Sorvel-<version>-win32.zip  one folder with the 32-bit Windows programs of
#                               scripts/windows.sh, stripped, and README.txt
#                               (packaging/windows-readme.txt, for Windows
#                               users), LICENSE.txt, libsoxr-notice.txt and
#                               LGPL-2.1.txt (libsoxr's licence) with CR LF
#                               line ends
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
[ -f "$license" ] || fail "$license is missing: the packages carry the project's licence"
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
crlf packaging/windows-readme.txt "$folder/README.txt"
crlf "$license" "$folder/LICENSE.txt"
crlf "$soxr_notice" "$folder/libsoxr-notice.txt"
crlf "$lgpl" "$folder/LGPL-2.1.txt"
files=(Sorvel.exe Sorvel-decode.exe README.txt LICENSE.txt libsoxr-notice.txt LGPL-2.1.txt)
# Each file with the time stamp of the sources and no extra fields (access
# and change times), in this order.
chmod 0755 "$folder"/*.exe
chmod 0644 "$folder"/*.txt
touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$folder/}"
(cd "$out" && TZ=UTC zip -q -X -D -9 "$name.zip" "${files[@]/#/$name/}")
rm -r "$folder"
cmake -E tar tvf "$out/$name.zip"

echo "== packages of Sorvel $version:"
ls -l "$out/$deb" "$out/$name.zip"
