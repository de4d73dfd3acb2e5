#!/usr/bin/env bash
# Prints command N (1 or 2) of the README's Quick start, exactly as the
# README writes it: the Nth indented line of that section, one line. CI
# runs them from here, so that what it checks is what a reader types, with
# bash -e -o pipefail, so that a failure of any of the command's parts
# fails the stage.
#
#   .ci/quick-start.sh N        prints command N
#   .ci/quick-start.sh --check  checks this reader: one line each for 1 and
#                               2, the two different, and no command 3
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:?usage: .ci/quick-start.sh N | --check}

if [ "$n" = --check ]; then
  first=$(bash "$0" 1)
  second=$(bash "$0" 2)
  for command in "$first" "$second"; do
    if [ "$(printf '%s\n' "$command" | wc -l)" -ne 1 ]; then
      printf 'quick-start.sh: a command of more than one line:\n%s\n' "$command" >&2
      exit 1
    fi
  done
  if [ "$first" = "$second" ]; then
    echo "quick-start.sh: commands 1 and 2 are the same" >&2
    exit 1
  fi
  if bash "$0" 3 >/dev/null 2>&1; then
    echo "quick-start.sh: a command 3, which the Quick start does not have" >&2
    exit 1
  fi
  echo "quick-start.sh: one command each for 1 and 2, different; none for 3"
  exit 0
fi

command=$(awk -v n="$n" '
  /^## / { inside = ($0 == "## Quick start") }
  inside { if (/^    [^ ]/) { found++; if (found == n) print substr($0, 5) } }' README.md)
if [ -z "$command" ]; then
  echo "README.md: the Quick start has no command $n" >&2
  exit 1
fi
printf '%s\n' "$command"
