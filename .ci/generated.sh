#!/usr/bin/env bash
# The generated tables in the sources (the power's tables, and the unit
# tests' table of MPFR's powers), each checked to be what its generator
# writes today: the test preset "generated", which the other test presets
# leave out.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
install_packages test

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quorvet_power_accuracy
ctest --preset generated
