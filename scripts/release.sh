#!/usr/bin/env bash
# scripts/release.sh OUTDIR: builds a release of the checked-out commit and
# writes into OUTDIR (new or empty), for version V of project() (the
# Debian package is native: its version is V too):
#   quorvet-V.tar.gz               the sources (git archive), debian/ included
#   quorvet_V_ARCH.deb             Debian package (amd64, arm64, i386)
#   quorvet-dbgsym_V_ARCH.deb      its debug symbols
#   quorvet_V_ARCH.buildinfo       what built it (dpkg-genbuildinfo)
#   quorvet_V_ARCH.changes         the build's files and checksums
#   quorvet-V-win64.zip            Windows x64
#   quorvet-V-win32.zip            32-bit Windows
#   quorvet-V-win64.msi            Windows x64 installer (scripts/msi.py)
#   quorvet-V-win32.msi            32-bit Windows installer
#   quorvet-V-web.zip              the page (scripts/release-web.sh)
#   SHA256SUMS                     sha256sum's list of all of them
#
# Everything is built from the commit (git archive of HEAD), not from the
# working tree, in a temporary folder. The Debian packages are built by
# dpkg-buildpackage from the archive's debian/, each on its own copy of the
# sources; the zips by CMake and CPack. The same commit gives the same bytes
# whoever builds it, wherever, whenever: the script runs in an environment
# of its own (fixed PATH, locale, time zone and umask, an empty HOME, no git
# configuration but the repository's), and SOURCE_DATE_EPOCH is the date
# of debian/changelog's latest entry, as dpkg-buildpackage takes it.
# .ci/package.sh builds twice, as two users, and compares.
#
# Refuses to build a version that has no entry in CHANGELOG.md and in
# debian/changelog, or whose entries there disagree.
#
# Needs the packages of `scripts/install-packages.sh release` (the arm64
# and i386 architectures added first, for their runtime libraries, against
# which each package's dependencies are computed). JOBS sets the number of
# parallel compile jobs of the zips; each Debian package builds one compile
# at a time (dpkg-buildpackage would write a job count into the .buildinfo),
# the three side by side.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

# Nothing of the caller's environment but the job count and the folder for
# temporary files reaches the build: the script starts again in a fixed one.
if [ "${QUORVET_RELEASE_ENVIRONMENT:-}" != fixed ]; then
  umask 022
  exec env -i QUORVET_RELEASE_ENVIRONMENT=fixed PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LC_ALL=C.UTF-8 TZ=UTC JOBS="${JOBS:-$(nproc)}" TMPDIR="${TMPDIR:-/tmp}" \
    /bin/bash --noprofile --norc "$0" "$@"
fi

out=$1
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$JOBS
work=$(mktemp -d "$TMPDIR/quorvet-release-XXXXXX")
finish() {
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  wait
  rm -rf "$work"
}
trap finish EXIT
# No git configuration of the user's or the system's: a clone's own settings
# are overridden where they touch an archive (line ends, the tar umask).
mkdir "$work/home"
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git_() { git -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 -C "$top" "$@"; }

# The other architectures' runtime libraries of the release's package list:
# without them no package's dependencies can be computed.
# shellcheck source=scripts/install-packages.sh
. "$top/scripts/install-packages.sh"
missing=()
for p in $(packages_for release); do
  if [[ $p == *:* ]] && ! dpkg -s "$p" >/dev/null 2>&1; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$0: missing ${missing[*]}; install them with" >&2
  echo "  dpkg --add-architecture arm64; dpkg --add-architecture i386" >&2
  echo "  scripts/install-packages.sh release" >&2
  exit 1
fi

mkdir -p "$out"
if [ -n "$(ls -A "$out")" ]; then
  echo "$0: $out is not empty" >&2
  exit 1
fi
out=$(cd "$out" && pwd)
if [ -n "$(git_ status --porcelain --untracked-files=no)" ]; then
  echo "$0: note: uncommitted changes are not in the release, which is built from HEAD" >&2
fi

version=$(git_ show HEAD:CMakeLists.txt | sed -n 's/^project(quorvet VERSION \([0-9.]*\).*/\1/p')
if [ -z "$version" ]; then
  echo "$0: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
name=quorvet-$version
echo "== $name from commit $(git_ rev-parse HEAD)"

# git archive writes the commit's time on every entry, in the tree's order,
# owned by root, each text file as committed (.gitattributes); gzip -n
# writes no name or time of its own.
git_ archive --format=tar --prefix="$name/" HEAD >"$work/source.tar"
tar -xf "$work/source.tar" -C "$work"
src=$work/$name

# Each version of debian/changelog, with its date as a day (UTC), must be
# one of CHANGELOG.md ("## VERSION - YYYY-MM-DD"), and the other way round;
# the latest must be this version.
changelog_entries() {
  awk '/^quorvet \(/ { v = $2; gsub(/[()]/, "", v); sub(/-[^-]*$/, "", v) }
       /^ -- / { sub(/.*>  /, ""); print v "\t" $0 }' "$src/debian/changelog" |
    while IFS=$'\t' read -r entry date; do
      printf '%s %s\n' "$entry" "$(date -u -d "$date" +%F)"
    done
}
changelog_entries >"$work/debian-entries"
sed -n 's/^## \([0-9][0-9.]*\) - \([0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\)$/\1 \2/p' "$src/CHANGELOG.md" >"$work/entries"
latest=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
if ! grep -q "^$version " "$work/entries" || [ "${latest%-*}" != "$version" ]; then
  echo "$0: version $version has no entry in CHANGELOG.md and at the top of debian/changelog" >&2
  echo "  (debian/changelog's latest is $latest)" >&2
  exit 1
fi
if ! diff -u --label CHANGELOG.md --label debian/changelog "$work/entries" "$work/debian-entries" >&2; then
  echo "$0: CHANGELOG.md and debian/changelog do not have the same entries and dates" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
build_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")

# ---- the steps, one an artifact ----------------------------------------

source_archive() {
  echo "== the sources"
  gzip -9n <"$work/source.tar" >"$out/$name.tar.gz"
}

# debian_package ARCH: dpkg-buildpackage on a copy of the sources of its
# own, cross-building for another architecture than this machine's. The
# .buildinfo's Build-Date, the one line that would name the moment of the
# build, is the changelog entry's date (the .changes, made after it, lists
# the file as changed).
debian_package() {
  local arch=$1 dir=$work/deb-$1 cross=() debversion=$latest
  echo "== the Debian package for $arch"
  mkdir "$dir"
  tar -xf "$work/source.tar" -C "$dir"
  [ "$arch" = "$(dpkg --print-architecture)" ] || cross=(-a "$arch")
  (
    cd "$dir/$name"
    dpkg-buildpackage -us -uc -b "${cross[@]}" \
      --hook-changes="sed -i 's/^Build-Date: .*/Build-Date: $build_date/' ../quorvet_${debversion}_$arch.buildinfo" \
      >"$work/deb-$arch.log" 2>&1
  ) || { cat "$work/deb-$arch.log" >&2; return 1; }
  cp "$dir"/quorvet_"$debversion"_"$arch".{deb,buildinfo,changes} "$dir"/quorvet-dbgsym_"$debversion"_"$arch".deb "$out/"
}

# windows_zip NAME TOOLCHAIN: CMake and CPack's zip, whose entries' Unix
# owner is then made root's: CPack writes the builder's uid and gid there.
windows_zip() {
  local target=$1 build=$work/build-$1 zip
  echo "== the Windows zip $target"
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF -DQUORVET_MAP_PATHS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$2" >"$work/$target-configure.log" ||
    { cat "$work/$target-configure.log" >&2; return 1; }
  cmake --build "$build" -j "$jobs" >"$work/$target-build.log" || { cat "$work/$target-build.log" >&2; return 1; }
  (cd "$build" && cpack -G ZIP >"$work/$target-cpack.log") || { cat "$work/$target-cpack.log" >&2; return 1; }
  zip=$build/$name-$target.zip
  [ -f "$zip" ] || { echo "$0: $target: no $zip" >&2; return 1; }
  python3 - "$zip" <<'EOF'
# Zero the uid and gid of every Info-ZIP Unix extra field (0x7875) and
# PKWARE Unix field (0x000d), in the local headers and the central
# directory; the fields keep their sizes, so nothing else moves.
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())

def zero_owners(start, length):
    end = start + length
    while start + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, start)
        body = start + 4
        if tag == 0x7875:
            uid_size = data[body + 1]
            data[body + 2:body + 2 + uid_size] = bytes(uid_size)
            gid_at = body + 2 + uid_size
            gid_size = data[gid_at]
            data[gid_at + 1:gid_at + 1 + gid_size] = bytes(gid_size)
        elif tag == 0x000D:
            data[body + 8:body + 12] = bytes(4)
        start = body + size

end = data.rfind(b"PK\x05\x06")
count, directory_size, directory = struct.unpack_from("<HII", data, end + 10)
at = directory
for _ in range(count):
    assert data[at:at + 4] == b"PK\x01\x02"
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
    local, = struct.unpack_from("<I", data, at + 42)
    zero_owners(at + 46 + name_length, extra_length)
    assert data[local:local + 4] == b"PK\x03\x04"
    local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
    zero_owners(local + 30 + local_name, local_extra)
    at += 46 + name_length + extra_length + comment_length
open(path, "wb").write(data)
EOF
  cp "$zip" "$out/"
}

# The Debian packages, one compile at a time each, build side by side with
# the rest; a step is one more line.
in_background() {
  "$@" &
  background+=($!)
}
background=()
source_archive
in_background debian_package amd64
in_background debian_package arm64
in_background debian_package i386
windows_zip win64 mingw-w64-x86_64.cmake
windows_zip win32 mingw-w64-i686.cmake
for target in win64 win32; do
  echo "== the Windows installer $target"
  python3 "$src/scripts/msi.py" "$work/build-$target" "$out" >/dev/null
done
"$src/scripts/release-web.sh" "$src" "$work/build-web" "$out"
for pid in "${background[@]}"; do
  wait "$pid"
done

# The names in byte order, whatever the caller's locale.
(cd "$out" && LC_ALL=C sha256sum -- ./* | sed 's| \./| |' >"$work/sums")
mv "$work/sums" "$out/SHA256SUMS"
echo "== $out"
cat "$out/SHA256SUMS"
