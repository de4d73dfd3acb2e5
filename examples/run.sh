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
# The editor's command runs through /bin/sh: the stand-in's path goes in
# single quotes, each quote within it written as '\'', so that any folder
# name reaches the shell as it is.
show="$top/examples/show"
quote="'\\''"
EDITOR="'${show//\'/$quote}'" VISUAL="" "$program"
echo "(report kept in $work/quorvet.txt)"
