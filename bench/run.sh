#!/usr/bin/env bash
# Builds a Release quorvet and measures it against its floors (bench/compare.py):
# the long report against a 1024-byte copy of the same bytes, the reader
# against a 1024-byte read of the same file, and peak memory; then checks
# the long report's bytes against their sha256 and the exact reference
# renderer. Prints the machine and a table of medians and ratios.
#
#     bench/run.sh [--runs N] [--reader-mib N] [--cpu N] [--keep]
#
# Installs what it needs first (scripts/install-packages.sh bench: the
# build's packages, libbenchmark-dev and python3); the work files (about
# 1.5 GB at most) go to a temporary folder under $TMPDIR.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"

"$source_dir/scripts/install-packages.sh" bench >&2

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUORVET_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target quorvet quorvet_bench quorvet_report_check >/dev/null

cc=${CC:-cc}
# The launcher's own pages count towards each command's peak: keep it static
# where the C library allows.
"$cc" -O2 -Wall -Wextra -static -o "$build_dir/launch" "$source_dir/bench/launch.c" 2>/dev/null ||
    "$cc" -O2 -Wall -Wextra -o "$build_dir/launch" "$source_dir/bench/launch.c"

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
echo "quorvet: $build_dir/quorvet, Release, $("$compiler" --version | head -n 1)"
exec python3 "$source_dir/bench/compare.py" \
    --quorvet "$build_dir/quorvet" \
    --launcher "$build_dir/launch" \
    --checker "$build_dir/bench/quorvet_report_check" \
    --golden "$source_dir/tests/fixtures/example/quorvet.txt" \
    "$@"
