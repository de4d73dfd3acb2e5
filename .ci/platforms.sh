#!/usr/bin/env bash
# The other builds of Linux:
#   clang-libcxx   x86-64 with Clang and libc++
#   linux-aarch64  AArch64, its tests run under qemu-user
#   linux-i686     32-bit x86 with SSE2 doubles, linked statically, run natively
#   native-fast    x86-64 GCC for this processor with -ffp-contract=fast,
#                  compared byte for byte only
# Each Linux build runs its whole test suite, then the byte-for-byte
# comparison with the x86-64 GCC build (tests/sameBytes/compare.py). Every
# build is tried; the exit status is non-zero when any of them failed.
# Both Windows builds are .ci/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# The Python suites and scripts share tests/common/quorvet_testing.py.
export PYTHONPATH="$PWD/tests/common"

. .ci/packages.sh
install_packages platforms

jobs=$(nproc)
echo "== the x86-64 GCC program, the reference"
build_reference

# Configures and builds one preset. Called where its failure is recorded
# and the next build tried, so set -e does not act inside: each step
# returns on its own failure.
build_preset() {
  cmake --preset "$1" >/dev/null || return
  cmake --build --preset "$1" -j "$jobs" || return
}

declare -A emulator=([linux-aarch64]="qemu-aarch64 -L /usr/aarch64-linux-gnu")
failed=()
for preset in clang-libcxx linux-aarch64 linux-i686; do
  echo "== $preset: build and test"
  if ! build_preset "$preset"; then
    failed+=("$preset (build)")
    continue
  fi
  ctest --preset "$preset" -j "$((jobs * 2))" || failed+=("$preset (tests)")
  echo "== $preset: the same bytes as x86-64 GCC"
  QUORVET_EMULATOR="${emulator[$preset]:-}" python3 tests/sameBytes/compare.py build/default "build/$preset" ||
    failed+=("$preset (same bytes)")
done

# The numeric sources forbid contraction and fast math themselves: a build
# for this processor with contraction asked for everywhere, and without the
# project's own floating-point flags, gives the same bytes.
echo "== native-fast: -O3 -march=native -ffp-contract=fast, the same bytes as x86-64 GCC"
if ! cmake -S . -B build/native-fast -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -march=native -ffp-contract=fast" -DQUORVET_FLOAT_FLAGS=OFF -DQUORVET_TESTS=ON >/dev/null; then
  failed+=("native-fast (configure)")
elif ! cmake --build build/native-fast --target quorvet quorvet_batch -j "$jobs"; then
  failed+=("native-fast (build)")
elif ! python3 tests/sameBytes/compare.py build/default build/native-fast; then
  failed+=("native-fast (same bytes)")
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
