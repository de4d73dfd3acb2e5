#!/usr/bin/env bash
# The edit-run-view loop with real editors: vim and nano in tmux on the
# Linux build, and Notepad under Wine in a virtual display on the Windows
# build (tests/editors/). The captured report screens and the Notepad
# screenshots are kept in build/editor-screens/. Every process the tests
# started is ended before this script exits; the exit status is non-zero
# when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Python suites and scripts share tests/common/quorvet_testing.py.
export PYTHONPATH="$PWD/tests/common"

. .ci/packages.sh
install_packages editors

jobs=$(nproc)
# The programs alone: the packages of the editors purpose build them, and
# not the tests of the presets that test.
echo "== the Linux program"
cmake --preset program >/dev/null
cmake --build --preset program -j "$jobs"
echo "== quorvet.exe"
cmake -S . -B build/editors-windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVET_TESTS=OFF >/dev/null
cmake --build build/editors-windows --target quorvet -j "$jobs"

screens="$PWD/build/editor-screens"
rm -rf "$screens"
mkdir -p "$screens"
editor_tmp=$(mktemp -d /tmp/quorvet-editors-XXXXXX)
chmod 755 "$editor_tmp"
pids="$editor_tmp/started"
# Should a test be killed before its own clean-up, what it started is
# ended here: the recorded tmux servers and displays, and the processes of
# the Wine prefixes in this folder.
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  if [ -f "$pids" ]; then
    while read -r pid name; do
      # The name guards against a number taken meanwhile by another process.
      comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
      if [[ $comm == "$name"* ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
    done <"$pids"
  fi
  grep -lsaz "^WINEPREFIX=$editor_tmp/" /proc/[0-9]*/environ | cut -d/ -f3 | while read -r pid; do
    kill -KILL "$pid" 2>/dev/null || true
  done || true
  rm -rf "$editor_tmp"
}
trap finish EXIT

status=0
echo "== vim and nano in tmux"
QUORVET_STARTED_PIDS="$pids" QUORVET_EDITOR_SCREENS="$screens" \
QUORVET_BINARY="$PWD/build/program/quorvet" \
  timeout -k 10 300 python3 -m unittest discover -s tests/editors -p 'test_terminal_editors.py' -v || status=1
echo "== Notepad under Wine"
QUORVET_STARTED_PIDS="$pids" QUORVET_EDITOR_SCREENS="$screens" QUORVET_WINE_TMP="$editor_tmp" \
QUORVET_EXE="$PWD/build/editors-windows/quorvet.exe" \
  fixed_layout timeout -k 10 900 python3 -m unittest discover -s tests/editors -p 'test_notepad.py' -v || status=1
echo "== the editors' screens, kept in $screens:"
ls -l "$screens"
exit "$status"
