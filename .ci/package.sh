#!/usr/bin/env bash
# Installation and packages: checks the man page, installs a Release build
# with `cmake --install`, builds the Debian package and lints it, unpacks it
# into a temporary folder and runs the unpacked program on the example, and
# builds the Windows zip and checks what it holds. Nothing is installed on
# this machine; the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

. .ci/packages.sh
install_packages package
  g++-mingw-w64-x86-64

jobs=$(nproc)
work=$(mktemp -d /tmp/quorvet-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
golden="$top/tests/fixtures/example/quorvet.txt"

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

# Runs a quorvet binary on the example in a new folder with no editor and
# compares the report with the golden one.
run_example() {
  local binary=$1 dir
  dir=$(mktemp -d "$work/run-XXXXXX")
  cp examples/quorvet.ent "$dir/"
  (
    cd "$dir"
    VISUAL='' EDITOR=true "$binary"
  )
  cmp "$dir/quorvet.txt" "$golden"
}

echo "== the man page"
check_man_page doc/quorvet.1

echo "== a Release build without tests, installed with cmake --install"
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF >/dev/null
cmake --build build/package -j "$jobs"
cmake --install build/package --prefix "$work/installed" --strip >/dev/null
for f in bin/quorvet share/man/man1/quorvet.1 share/doc/quorvet/README.md \
         share/doc/quorvet/quorvet.ent share/doc/quorvet/copyright; do
  [ -f "$work/installed/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
run_example "$work/installed/bin/quorvet"

echo "== the Debian package"
rm -f build/package/quorvet_*.deb
(
  cd build/package
  cpack -G DEB
)
deb=$(ls build/package/quorvet_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
for field in Maintainer Description Depends; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "package without $field" >&2; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Section)" = science ] || { echo "package not in section science" >&2; exit 1; }
# The version is written in three places: the build, the changelog and the
# man page's title line.
version=$(dpkg-deb --field "$deb" Version)
head -n 1 doc/changelog.Debian | grep -qF "quorvet ($version)" \
  || { echo "doc/changelog.Debian does not begin with version $version" >&2; exit 1; }
grep -q "^\.TH QUORVET 1 .* \"quorvet ${version%-*}\"" doc/quorvet.1 \
  || { echo "doc/quorvet.1 does not name version ${version%-*}" >&2; exit 1; }
# lintian warns when run as root, and runs all the same; errors fail CI,
# the remaining tags are printed.
lintian --fail-on error --info --display-info --pedantic "$deb"

echo "== the unpacked package"
dpkg-deb -x "$deb" "$work/unpacked"
for f in usr/bin/quorvet usr/share/man/man1/quorvet.1.gz usr/share/doc/quorvet/copyright \
         usr/share/doc/quorvet/changelog.Debian.gz usr/share/doc/quorvet/quorvet.ent; do
  [ -f "$work/unpacked/$f" ] || { echo "not in the package: $f" >&2; exit 1; }
done
run_example "$work/unpacked/usr/bin/quorvet"
check_man_page "$work/unpacked/usr/share/man/man1/quorvet.1.gz"

echo "== the Windows zip"
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorvet quorvet_readme -j "$jobs"
rm -f build/windows/quorvet-*.zip
(
  cd build/windows
  cpack -G ZIP
)
python3 - build/windows/quorvet-*.zip <<'EOF'
import pathlib, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = sorted(archive.namelist())
print("\n".join(names))
folders = {name.split("/")[0] for name in names}
assert len(folders) == 1, f"not one folder: {folders}"
folder, = folders
expected = {f"{folder}/quorvet.exe", f"{folder}/README.txt", f"{folder}/quorvet.ent"}
assert set(names) == expected, f"the zip holds {names}"
exe = archive.read(f"{folder}/quorvet.exe")
assert exe[:2] == b"MZ", "quorvet.exe is not a Windows program"
readme = archive.read(f"{folder}/README.txt")
source = pathlib.Path("README.md").read_bytes()
assert readme.count(b"\n") == readme.count(b"\r\n") == source.count(b"\n"), "README.txt: not every line ends in CR LF"
assert readme.replace(b"\r\n", b"\n") == source, "README.txt is not the README"
assert archive.read(f"{folder}/quorvet.ent") == pathlib.Path("examples/quorvet.ent").read_bytes()
print("zip contents as expected")
EOF
