#!/usr/bin/env bash
# Coverage: builds the "coverage" preset (gcov counters, -O0), runs the whole
# ctest suite, unit and end-to-end, and prints line and branch coverage of
# src/calc, src/files, src/process and src/platform/posix, per file and in
# total, then every branch never taken. Branches that only exist for thrown
# exceptions, and those the compiler can prove unreachable, are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
install_packages coverage

build=build/coverage
echo "== coverage build"
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$(nproc)"
find "$build" -name '*.gcda' -delete

# Run as root, the end-to-end suite runs the program as nobody too, and that
# user may not be able to reach the checkout at all (a clone under a folder
# only root may enter). So every run writes its counters under a folder of
# its own in /tmp that every user may write (GCOV_PREFIX, the full path kept
# below it), libgcov merging the runs' counts file by file; the counters are
# copied back beside the build's notes afterwards. libgcov's complaints go
# to a file there too, never into the standard error that the tests read.
counters=$(mktemp -d /tmp/quorvet-coverage-XXXXXX)
trap 'rm -rf "$counters"' EXIT
chmod 777 "$counters"
errors="$counters/gcov-errors.log"
: >"$errors"
chmod 666 "$errors"
echo "== test suite"
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 2))}
(umask 0000; GCOV_PREFIX="$counters/tree" GCOV_PREFIX_STRIP=0 GCOV_ERROR_FILE="$errors" ctest --preset coverage)
if [ -s "$errors" ]; then
  echo "counters were lost:"
  cat "$errors"
  exit 1
fi
# Below the prefix, each counter file sits at its object's full path.
(cd "$counters/tree"; find . -name '*.gcda' -print0 | while IFS= read -r -d '' f; do cp "$f" "/${f#./}"; done)

# The program ends with _exit, which this build wraps to write the counters
# first; the entry runs only in the end-to-end suite, so its count shows
# that the wrap works.
entry=$(gcovr -r . --object-directory "$build" -f src/quorvet.cpp --json-summary 2>/dev/null |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["line_covered"])')
if [ "${entry:-0}" -eq 0 ]; then
  echo "no counts from the end-to-end runs of the program"
  exit 1
fi

trace="$build/coverage.json"
gcovr -r . --object-directory "$build" -f src/calc/ -f src/files/ -f src/process/ -f src/platform/posix/ \
  --exclude-throw-branches --exclude-unreachable-branches --json -o "$trace"
echo "== line coverage"
gcovr -a "$trace"
echo "== branch coverage"
gcovr -a "$trace" --branches
echo "== branches never taken (file:line: branch numbers of the line's branches)"
python3 - "$trace" <<'EOF'
import json
import sys

for entry in json.load(open(sys.argv[1]))["files"]:
    with open(entry["file"], encoding="latin-1") as f:
        source = f.read().split("\n")
    for line in entry["lines"]:
        branches = line["branches"]
        never = [i for i, b in enumerate(branches) if b["count"] == 0]
        if never and not line.get("gcovr/noncode"):
            number = line["line_number"]
            print(f"{entry['file']}:{number}: {never} of {len(branches)}  {source[number - 1].strip()}")
EOF
