#!/usr/bin/env bash
# Checks every shell script of the project with shellcheck: the CI scripts,
# the examples, the benchmark driver and any shell script among the tests.
# Any finding, at any severity, fails.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
install_packages lint

scripts=(.ci/run .ci/*.sh scripts/*.sh examples/*.sh examples/show bench/*.sh)
while IFS= read -r -d '' script; do
  scripts+=("$script")
done < <(find tests -name '*.sh' -print0)
shellcheck --external-sources --severity=style "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts, no finding"
