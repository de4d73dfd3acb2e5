#!/usr/bin/env bash
# Installation and releases: checks the man page, installs a Release build
# with `cmake --install` and runs the installed program on the example, then
# builds the release (scripts/release.sh) twice, in different folders, at
# different times, under a different umask, locale and time zone, and
# compares the two byte for byte (diffoscope explains any difference).
# Then each artifact is checked on its own platform: every Debian package
# is linted, unpacked and its program run on the example (natively, under
# qemu-aarch64, or as a 32-bit x86 program), with the libraries it loads
# checked against its Depends; every zip's contents are checked and its
# program run under Wine where this Wine can run it. Nothing is installed
# from the packages on this machine; the exit status is non-zero when
# anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

# The packages' dependencies are computed against the libraries of their
# own architecture, so those are installed next to this machine's own.
for arch in arm64 i386; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
done
. .ci/packages.sh
install_packages package

jobs=$(nproc)
work=$(mktemp -d /tmp/quorvet-package-XXXXXX)
wine_prefix=$work/wine-prefix
finish() {
  if [ -d "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$wine_prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# The example and its golden report: the checkout's, and then, for the
# release, which is built from the commit, the commit's.
sources=$top

# A man page that renders without a single warning; man's own exit status
# says nothing about warnings, so its standard error is what counts.
check_man_page() {
  local page=$1 rendered
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings" | col -b)
  if [ -s "$work/man-warnings" ]; then
    echo "man page $page: warnings:" >&2
    cat "$work/man-warnings" >&2
    return 1
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || { echo "man page $page: no section $section" >&2; return 1; }
  done
}

# run_example COMMAND...: runs the command (a quorvet program, after any
# emulator) on the example in a new folder, with no editor, and compares
# the report with the golden one.
run_example() {
  local dir
  dir=$(mktemp -d "$work/run-XXXXXX")
  cp "$sources/examples/quorvet.ent" "$dir/"
  (
    cd "$dir"
    VISUAL='' EDITOR=true "$@"
  )
  cmp "$dir/quorvet.txt" "$sources/tests/fixtures/example/quorvet.txt"
}

echo "== a Release build without tests, installed with cmake --install"
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF >/dev/null
cmake --build build/package -j "$jobs"
cmake --install build/package --prefix "$work/installed" --strip >/dev/null
for f in bin/quorvet share/man/man1/quorvet.1 share/doc/quorvet/README.md \
         share/doc/quorvet/quorvet.ent share/doc/quorvet/copyright; do
  [ -f "$work/installed/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
run_example "$work/installed/bin/quorvet"

echo "== the man page"
check_man_page "$work/installed/share/man/man1/quorvet.1"

echo "== the release, built twice"
first=$work/first
second=$work/second-build/elsewhere/out
mkdir -p "$work/second-tmp"
JOBS=$jobs scripts/release.sh "$first"
(
  umask 077
  export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=Pacific/Kiritimati TMPDIR=$work/second-tmp
  JOBS=$(( (jobs + 1) / 2 )) scripts/release.sh "$second"
)
LC_ALL=C ls "$first" >"$work/first-names"
LC_ALL=C ls "$second" >"$work/second-names"
diff "$work/first-names" "$work/second-names"
different=()
while read -r artifact; do
  cmp "$first/$artifact" "$second/$artifact" || different+=("$artifact")
done <"$work/first-names"
if [ ${#different[@]} -gt 0 ]; then
  for artifact in "${different[@]}"; do
    diffoscope --text - "$first/$artifact" "$second/$artifact" || true
  done
  echo "not reproducible: ${different[*]}" >&2
  exit 1
fi
echo "the two builds are byte for byte the same"

echo "== SHA256SUMS"
version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(quorvet VERSION \([0-9.]*\).*/\1/p')
expected=(quorvet-"$version"-win32.msi quorvet-"$version"-win32.zip quorvet-"$version"-win64.msi
          quorvet-"$version"-win64.zip quorvet-"$version".tar.gz
          quorvet_"$version"-1_amd64.deb quorvet_"$version"-1_arm64.deb quorvet_"$version"-1_i386.deb)
diff <(printf '%s\n' "${expected[@]}") <(awk '{ print $2 }' "$first/SHA256SUMS")
(
  cd "$first"
  sha256sum --check --strict SHA256SUMS
)
tar -xzf "$first/quorvet-$version.tar.gz" -C "$work"
sources=$work/quorvet-$version

# The package's file that holds a library the program loads: dpkg's
# database names some under /lib, some under /usr/lib.
owner() {
  dpkg -S "$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || dpkg -S "/usr$1"
}

# check_deb ARCH [EMULATOR...]
check_deb() {
  local arch=$1 deb unpacked binary interpreter depends library package
  shift
  deb=$first/quorvet_${version}-1_$arch.deb
  echo "== the Debian package for $arch"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  for field in Maintainer Description Depends; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "$deb: no $field" >&2; return 1; }
  done
  [ "$(dpkg-deb --field "$deb" Section)" = science ] || { echo "$deb: not in section science" >&2; return 1; }
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || { echo "$deb: not for $arch" >&2; return 1; }
  # lintian warns when run as root, and runs all the same; errors fail CI,
  # the remaining tags are printed.
  lintian --fail-on error --info --display-info --pedantic "$deb"

  unpacked=$work/unpacked-$arch
  dpkg-deb -x "$deb" "$unpacked"
  for f in usr/bin/quorvet usr/share/man/man1/quorvet.1.gz usr/share/doc/quorvet/copyright \
           usr/share/doc/quorvet/changelog.Debian.gz usr/share/doc/quorvet/quorvet.ent \
           usr/share/doc/quorvet/README.md; do
    [ -f "$unpacked/$f" ] || { echo "$deb: no $f" >&2; return 1; }
  done
  binary=$unpacked/usr/bin/quorvet
  file "$binary" | grep -q 'dynamically linked' || { echo "$deb: program not dynamically linked" >&2; return 1; }
  # Every library the program loads belongs to a package it depends on,
  # and every package it depends on gives it a library.
  interpreter=$(readelf -l "$binary" | sed -n 's/.*program interpreter: \(.*\)\]$/\1/p')
  depends=$(dpkg-deb --field "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
  "$@" "$interpreter" --list "$binary" | tee "$work/libraries-$arch"
  while read -r library; do
    package=$(owner "$library" | cut -d: -f1)
    grep -qx "$package" <<<"$depends" || { echo "$deb: $library ($package) not in Depends" >&2; return 1; }
    echo "$package" >>"$work/used-$arch"
  done < <(sed -n 's/.* => \(\/[^ ]*\) .*/\1/p' "$work/libraries-$arch")
  while read -r package; do
    grep -qx "$package" "$work/used-$arch" || { echo "$deb: depends on $package, which it does not load" >&2; return 1; }
  done <<<"$depends"
  run_example "$@" "$binary"
  check_man_page "$unpacked/usr/share/man/man1/quorvet.1.gz"
  # The version, written once in the build, in the changelog and the man page.
  zcat "$unpacked/usr/share/doc/quorvet/changelog.Debian.gz" | head -n 1 | grep -qF "quorvet ($version-1) " ||
    { echo "$deb: the changelog does not begin with version $version-1" >&2; return 1; }
  zcat "$unpacked/usr/share/man/man1/quorvet.1.gz" | grep -q "^\.TH QUORVET 1 .* \"quorvet $version\"" ||
    { echo "$deb: the man page does not name version $version" >&2; return 1; }
}

check_deb amd64
check_deb arm64 qemu-aarch64 -L /
check_deb i386

# check_zip NAME MACHINE: the zip's contents; MACHINE is the PE header's
# machine field of its program (0x8664 x86-64, 0x14c 32-bit x86).
check_zip() {
  local zip=$first/quorvet-$version-$1.zip
  echo "== the Windows zip $1"
  python3 - "$zip" "$2" "$sources" <<'EOF'
import pathlib, struct, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
machine = int(sys.argv[2], 16)
sources = pathlib.Path(sys.argv[3])
names = sorted(archive.namelist())
print("\n".join(names))
folders = {name.split("/")[0] for name in names}
assert len(folders) == 1, f"not one folder: {folders}"
folder, = folders
expected = {f"{folder}/{n}" for n in ("quorvet.exe", "README.txt", "copyright.txt", "LICENSE.txt", "quorvet.ent")}
assert set(names) == expected, f"the zip holds {names}"
exe = archive.read(f"{folder}/quorvet.exe")
assert exe[:2] == b"MZ", "quorvet.exe is not a Windows program"
pe = struct.unpack_from("<I", exe, 0x3C)[0]
assert exe[pe:pe + 4] == b"PE\0\0", "quorvet.exe has no PE header"
found = struct.unpack_from("<H", exe, pe + 4)[0]
assert found == machine, f"quorvet.exe is for machine {found:#x}, not {machine:#x}"
for text, source in (("README.txt", "README.md"), ("copyright.txt", "doc/copyright"), ("LICENSE.txt", "LICENSE")):
    data = archive.read(f"{folder}/{text}")
    original = (sources / source).read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n") == original.count(b"\n"), f"{text}: not every line ends in CR LF"
    assert data.replace(b"\r\n", b"\n") == original, f"{text} is not {source}"
assert archive.read(f"{folder}/quorvet.ent") == (sources / "examples/quorvet.ent").read_bytes()
print("zip contents as expected")
EOF
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unzipped-$1"
}

check_zip win64 0x8664
check_zip win32 0x14c

# The editor's command interpreter does not exist: quorvet's run goes on
# without it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d" WINEPREFIX=$wine_prefix
wineboot -i >/dev/null 2>&1
echo "== the zip's x64 program under Wine"
COMSPEC='Z:\nonexistent\interpreter.exe' run_example wine "$work/unzipped-win64/quorvet-$version-win64/quorvet.exe"
# Debian's wine64 alone does not run 32-bit programs (it says wine32 is
# missing, and exits with status 0 all the same); with wine32:i386
# installed, the 32-bit program runs on the example too.
echo "== the zip's 32-bit program under Wine"
if dpkg -s wine32:i386 >/dev/null 2>&1; then
  COMSPEC='Z:\nonexistent\interpreter.exe' run_example wine "$work/unzipped-win32/quorvet-$version-win32/quorvet.exe"
else
  echo "no wine32: the 32-bit program's PE header is checked above, and it is not run"
fi
