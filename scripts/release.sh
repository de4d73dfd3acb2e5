#!/usr/bin/env bash
# scripts/release.sh OUTDIR: builds a release of the checked-out commit and
# writes into OUTDIR (new or empty):
#   quorvet_<version>-1_amd64.deb  Debian package, x86-64 Linux
#   quorvet_<version>-1_arm64.deb  Debian package, 64-bit ARM Linux
#   quorvet_<version>-1_i386.deb   Debian package, 32-bit x86 Linux
#   quorvet-<version>-win64.zip    Windows x64
#   quorvet-<version>-win32.zip    32-bit Windows
#   quorvet-<version>-win64.msi    Windows x64 installer (scripts/msi.py)
#   quorvet-<version>-win32.msi    32-bit Windows installer
#   quorvet-<version>.tar.gz       the sources (git archive)
#   SHA256SUMS                     sha256sum's list of the eight
#
# Everything is built from the commit (git archive of HEAD), not from the
# working tree, in a temporary folder, with SOURCE_DATE_EPOCH set to the
# commit's time. The same commit gives the same bytes in any folder, at any
# time, under any umask and locale; .ci/package.sh builds twice and
# compares. Only the program is compiled, without its tests.
#
# Needs cmake, g++, make, libfast-float-dev, dpkg-dev, file, git, the cross
# compilers g++-aarch64-linux-gnu, g++-i686-linux-gnu,
# g++-mingw-w64-x86-64-posix and g++-mingw-w64-i686-posix, and the runtime
# libraries of the other two architectures (libc6, libstdc++6 and
# libgcc-s1, :arm64 and :i386), against which dpkg-shlibdeps computes each
# package's dependencies. JOBS sets the number of parallel compile jobs.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
# The caller's umask, locale and time zone reach no archive: file modes,
# name order and the zips' local times are fixed here.
umask 022
export LC_ALL=C TZ=UTC
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

# The other architectures' libraries of the release's package list: without
# them no package's dependencies can be computed.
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
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "$0: note: uncommitted changes are not in the release, which is built from HEAD" >&2
fi

SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvet-release-XXXXXX")
trap 'rm -rf "$work"' EXIT

version=$(git -C "$top" show HEAD:CMakeLists.txt | sed -n 's/^project(quorvet VERSION \([0-9.]*\).*/\1/p')
if [ -z "$version" ]; then
  echo "$0: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
name=quorvet-$version
echo "== $name from commit $(git -C "$top" rev-parse HEAD)"

# git archive writes the commit's time on every entry, in the tree's order,
# owned by root; gzip -n writes no name or time of its own.
git -C "$top" archive --format=tar --prefix="$name/" HEAD >"$work/source.tar"
gzip -9n <"$work/source.tar" >"$out/$name.tar.gz"
tar -xf "$work/source.tar" -C "$work"
src=$work/$name

# target, CPack generator, configure options
release_build() {
  local target=$1 generator=$2 build=$work/build-$1
  shift 2
  echo "== $target"
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF -DQUORVET_MAP_PATHS=ON \
    "$@" >"$work/$target-configure.log" || { cat "$work/$target-configure.log" >&2; return 1; }
  cmake --build "$build" -j "$jobs"
  (cd "$build" && cpack -G "$generator" >"$work/$target-cpack.log") ||
    { cat "$work/$target-cpack.log" >&2; return 1; }
  local packages=("$build"/quorvet[-_]*."${generator,,}")
  if [ ${#packages[@]} -ne 1 ]; then
    echo "$0: $target: not one package: ${packages[*]}" >&2
    return 1
  fi
  cp "${packages[0]}" "$out/"
}

# The Linux packages link with the shared libraries; the Windows programs
# link statically and stand alone.
release_build amd64 DEB
release_build arm64 DEB -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" -DQUORVET_LINK_STATIC=OFF
release_build i386 DEB -DCMAKE_TOOLCHAIN_FILE="$src/cmake/i686-linux-gnu.cmake" -DQUORVET_LINK_STATIC=OFF
release_build win64 ZIP -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake"
release_build win32 ZIP -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-i686.cmake"
for target in win64 win32; do
  echo "== $target installer"
  python3 "$src/scripts/msi.py" "$work/build-$target" "$out" >/dev/null
done

# The names in byte order, whatever the caller's locale.
(cd "$out" && export LC_ALL=C && sha256sum -- ./* | sed 's| \./| |' >"$work/sums")
mv "$work/sums" "$out/SHA256SUMS"
echo "== $out"
cat "$out/SHA256SUMS"
