#!/usr/bin/env bash
# scripts/release-web.sh SOURCE BUILD OUTDIR: builds the page from the
# sources in SOURCE, in the new folder BUILD, with Debian's emscripten, and
# writes OUTDIR/quorvet-<version>-web.zip: one folder, quorvet-<version>-web,
# holding the page's files (index.html, page.css, page.js, quorvet.js) and
# LICENSE.txt. Called by scripts/release.sh with the sources of the
# commit; the same sources give the same bytes: SOURCE_DATE_EPOCH (else
# the time of the newest page file) is the time of every entry, the names
# are in byte order and every file has mode 0644.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE BUILD OUTDIR" >&2
  exit 2
fi
src=$1 build=$2 out=$3
version=$(sed -n 's/^project(quorvet VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
echo "== web"
# Debian's emscripten runs the machine's node, which must find Debian's
# node modules (acorn).
export NODE_PATH=/usr/share/nodejs
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVET_TESTS=OFF -DQUORVET_MAP_PATHS=ON >"$build.configure.log" ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j "${JOBS:-$(nproc)}"
cp "$src/LICENSE" "$build/page/LICENSE.txt"
python3 - "$build/page" "$out/quorvet-$version-web.zip" "quorvet-$version-web" <<'PYTHON'
import os, pathlib, sys, time, zipfile
page, archive, folder = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
files = sorted(p for p in page.iterdir() if p.is_file())
epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or max(p.stat().st_mtime for p in files))
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's times start in 1980
with zipfile.ZipFile(archive, "w") as zipped:
    for path in files:
        entry = zipfile.ZipInfo(f"{folder}/{path.name}", stamp)
        entry.external_attr = 0o100644 << 16
        entry.create_system = 3  # Unix, for the mode
        entry.compress_type = zipfile.ZIP_DEFLATED
        zipped.writestr(entry, path.read_bytes(), compresslevel=9)
PYTHON
