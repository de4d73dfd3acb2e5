#!/usr/bin/env bash
# The Windows builds: cross-compiles quorvet.exe, its unit tests and the
# end-to-end suite's helpers with MinGW-w64, for x64 and for 32-bit
# Windows, builds the Linux program as the reference, and runs under Wine
# (the 32-bit programs under its 32-bit half, wine32) both builds' unit
# tests, which read back each program's version resource and manifest, and
# the byte-for-byte comparison with the Linux build (tests/sameBytes); then
# it makes both installers and installs, upgrades and uninstalls each
# (tests/e2e_windows/installer.py), and runs the Windows end-to-end suite
# on the x64 program. Every Wine process it started is ended before it
# exits; the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Python suites and scripts share tests/common/quorvet_testing.py.
export PYTHONPATH="$PWD/tests/common"

. .ci/packages.sh
install_packages windows

jobs=$(nproc)
echo "== the Linux program, for the reference reports"
build_reference

echo "== quorvet.exe, the unit tests and the test helpers, x64 and 32-bit"
for preset in windows windows-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# Two Wine prefixes: the end-to-end suite's, where every program runs as
# nobody when this runs as root (Wine run by root would write to read-only
# files), and one of this user's own for the unit tests and the comparison,
# which read the build folders directly.
wine_tmp=$(mktemp -d /tmp/quorvet-wine-XXXXXX)
# The command that runs a program as that user, from the suites' helpers.
read -ra wine_user < <(python3 -c 'import quorvet_testing, shlex; print(shlex.join(quorvet_testing.as_user([])))')
own_prefix="$wine_tmp/own-prefix"
# The processes of a prefix, found by their environment.
wine_processes() {
  grep -lsaz "^WINEPREFIX=$1\$" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
end_wine() {
  local prefix=$1
  shift
  [ -d "$prefix" ] || return 0
  env WINEPREFIX="$prefix" "$@" wineserver -k >/dev/null 2>&1 || true
  env WINEPREFIX="$prefix" "$@" wineserver -w >/dev/null 2>&1 || true
  # The server is gone; its clients follow within moments.
  for _ in $(seq 50); do
    if [ -z "$(wine_processes "$prefix")" ]; then break; fi
    sleep 0.2
  done
  for pid in $(wine_processes "$prefix"); do kill -KILL "$pid" 2>/dev/null || true; done
}
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  end_wine "$wine_tmp/prefix" "${wine_user[@]}"
  end_wine "$own_prefix"
  rm -rf "$wine_tmp"
}
trap finish EXIT

status=0
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
WINEPREFIX="$own_prefix" fixed_layout wineboot -i >/dev/null 2>&1
# Wine puts the ComSpec of the prefix's registry in the place of the
# COMSPEC a program is given: without this, every run would start Wine's
# own cmd.exe, and through it Wine's Notepad, in place of the stand-in.
WINEPREFIX="$own_prefix" fixed_layout wine reg delete \
  'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v ComSpec /f >/dev/null
fake_comspec="$PWD/build/windows/tests/win32/fakeComspec.exe"
for build in windows windows-i686; do
  echo "== $build: the unit tests and the version resource under Wine"
  WINEPREFIX="$own_prefix" fixed_layout ctest --test-dir "build/$build" --output-on-failure || status=1
  echo "== $build: the same bytes as the Linux build"
  # The interpreter is the test suite's stand-in, which starts nothing;
  # compare.py checks that every run went through it.
  WINEPREFIX="$own_prefix" QUORVET_EMULATOR=wine QUORVET_COMSPEC="Z:${fake_comspec//\//\\}" \
    fixed_layout python3 tests/sameBytes/compare.py build/default "build/$build" || status=1
done

# Each installer of this version, and one of the next, made from the same
# build, installed over it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
next_version=${version%.*}.$((${version##*.} + 1))
installers="$wine_tmp/installers"
for build in windows windows-i686; do
  echo "== $build: the installer of $version and of $next_version, installed, upgraded and uninstalled"
  python3 scripts/msi.py "build/$build" "$installers" >/dev/null
  python3 scripts/msi.py "build/$build" "$installers" --version "$next_version" >/dev/null
  system=$(sed -n 's/^set(CPACK_SYSTEM_NAME "\(.*\)")$/\1/p' "build/$build/CPackConfig.cmake")
  WINEPREFIX="$own_prefix" fixed_layout python3 tests/e2e_windows/installer.py "$installers/quorvet-$version-$system.msi" \
    "$installers/quorvet-$next_version-$system.msi" "$version" "$next_version" "$fake_comspec" || status=1
done
end_wine "$own_prefix"

echo "== the Windows end-to-end suite under Wine"
QUORVET_WINE_TMP="$wine_tmp" \
QUORVET_EXE="$PWD/build/windows/quorvet.exe" \
QUORVET_WIN32_HELPERS="$PWD/build/windows/tests/win32" \
QUORVET_LINUX_BINARY="$PWD/build/default/quorvet" \
  fixed_layout python3 -m unittest discover -s tests/e2e_windows -p 'test_*.py' -v || status=1
exit "$status"
