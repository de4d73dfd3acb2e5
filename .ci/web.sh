#!/usr/bin/env bash
# The page (the `web` preset): builds it with Debian's emscripten, compares
# its module, run under Node, byte for byte with the x86-64 GCC build on the
# same-bytes table and the random parameter files (tests/sameBytes/compare.py
# --web), then checks the page in headless Chromium driven by Selenium from
# a static server on 127.0.0.1 (tests/web/test_page.py), and keeps its
# screenshots in build/web-screens/. The exit status is non-zero when
# anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH="$PWD/tests/common"

. .ci/packages.sh
install_packages web

jobs=$(nproc)
echo "== the x86-64 GCC program, the reference"
build_reference

echo "== web: build"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"

echo "== web: the same bytes as x86-64 GCC, the page's module under Node"
python3 tests/sameBytes/compare.py build/default build/web --web

# Debian's python3, whose packages hold Selenium, whichever python3 comes
# first on PATH.
echo "== web: the page in headless Chromium"
/usr/bin/python3 tests/web/test_page.py -v
echo "screenshots in build/web-screens/"
