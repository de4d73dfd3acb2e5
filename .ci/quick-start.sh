#!/usr/bin/env bash
# Prints command N (1 or 2) of the README's Quick start, exactly as the
# README writes it: the indented lines of that section, in order. CI runs
# them from here, so that what it checks is what a reader types.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:?usage: .ci/quick-start.sh N}
command=$(awk -v n="$n" '
  /^## / { inside = ($0 == "## Quick start") }
  inside { if (/^    [^ ]/) { found++; if (found == n) print substr($0, 5) } }' README.md)
if [ -z "$command" ]; then
  echo "README.md: the Quick start has no command $n" >&2
  exit 1
fi
printf '%s\n' "$command"
