#!/usr/bin/env bash
# Runs quorvet on the bundled example in build/example/, showing the
# parameter file and then the report on the terminal instead of opening an
# editor. The report is Windows-1252 text; it is shown converted to UTF-8.
#   examples/run.sh [PROGRAM]   (default: build/program/quorvet, the Quick start's build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$top/build/program/quorvet}")
work="$top/build/example"
mkdir -p "$work"
cp "$top/examples/quorvet.ent" "$work/quorvet.ent"
cd "$work"
EDITOR="'$top/examples/show'" VISUAL="" "$program"
echo "(report kept in $work/quorvet.txt)"
