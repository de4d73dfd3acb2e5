#!/usr/bin/env bash
# Runs quorvet on the bundled example in build/example/, showing the
# parameter file and then the report on the terminal instead of opening an
# editor. The report is Windows-1252 text; it is shown converted to UTF-8.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/build/example"
mkdir -p "$work"
cp "$top/examples/quorvet.ent" "$work/quorvet.ent"
cd "$work"
EDITOR="'$top/examples/show'" VISUAL="" "$top/build/default/quorvet"
echo "(report kept in $work/quorvet.txt)"
