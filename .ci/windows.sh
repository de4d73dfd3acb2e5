#!/usr/bin/env bash
# The Windows build: cross-compiles quorvet.exe and its test helpers with
# MinGW-w64, builds the Linux program as the reference, and runs the Windows
# end-to-end suite under Wine. Every Wine process it started is ended
# before it exits; the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
install_missing cmake g++ make libgtest-dev libgmock-dev libfast-float-dev python3 util-linux g++-mingw-w64-x86-64 wine wine64

jobs=$(nproc)
echo "== the Linux program, for the reference reports"
cmake --preset default >/dev/null && cmake --build --preset default --target quorvet -j "$jobs"

echo "== quorvet.exe and the test helpers"
cmake --preset windows && cmake --build --preset windows -j "$jobs"

# The suite keeps its Wine prefix here; run as root it runs Wine as nobody.
wine_tmp=$(mktemp -d /tmp/quorvet-wine-XXXXXX)
wine_user=()
if [ "$(id -u)" -eq 0 ]; then wine_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
# The processes of this prefix, found by their environment.
wine_processes() {
  grep -lsaz "^WINEPREFIX=$wine_tmp/prefix\$" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
finish() {
  if [ -d "$wine_tmp/prefix" ]; then
    env WINEPREFIX="$wine_tmp/prefix" "${wine_user[@]}" wineserver -k >/dev/null 2>&1 || true
    env WINEPREFIX="$wine_tmp/prefix" "${wine_user[@]}" wineserver -w >/dev/null 2>&1 || true
    # The server is gone; its clients follow within moments.
    for _ in $(seq 50); do
      [ -z "$(wine_processes)" ] && break
      sleep 0.2
    done
    for pid in $(wine_processes); do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  rm -rf "$wine_tmp"
}
trap finish EXIT

echo "== the Windows end-to-end suite under Wine"
QUORVET_WINE_TMP="$wine_tmp" \
QUORVET_EXE="$PWD/build/windows/quorvet.exe" \
QUORVET_WIN32_HELPERS="$PWD/build/windows/tests/win32" \
QUORVET_LINUX_BINARY="$PWD/build/default/quorvet" \
  python3 -m unittest discover -s tests/e2e_windows -p 'test_*.py' -v
