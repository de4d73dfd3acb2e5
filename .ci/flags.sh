#!/usr/bin/env bash
# Every compiler flag that could change a floating-point result, given in
# CMAKE_CXX_FLAGS (after -O2 -march=native, so that the processor's
# fused multiply-add is there to be used), for GCC and for Clang, with the
# project's float flags (QUORVET_FLOAT_FLAGS) on and off: 32 builds. Each
# is either refused when it is configured (cmake/floatingPoint.cmake), or
# builds the program and quorvet_batch and gives the same bytes as the
# default build (tests/sameBytes/compare.py). The table below says which
# and why; a build that does otherwise fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH="$PWD/tests/common"

. .ci/packages.sh
install_packages flags

# compiler  flag  float flags  outcome  why
#
# With the float flags on, the numeric sources' compile lines end with
# -ffp-contract=off -fno-fast-math, which turn every flag of the list off
# again, and every link line ends with -fno-fast-math
# -fno-unsafe-math-optimizations, which keep crtfastmath.o out, except
# after -Ofast as the last -O.
# With them off, src/process/doubleRounding.h refuses what GCC announces
# in its macros, and its optimize pragma ends with no-fast-math; Clang
# announces less, but its precise float_control pragma undoes
# reassociation, reciprocals and ignored signed zeros.
table="
gcc   -ffast-math                 on  same     compile and link lines turn it off again
gcc   -ffast-math                 off refused  __FAST_MATH__
gcc   -Ofast                      on  refused  the link would take crtfastmath.o (-Ofast cannot be undone on the link line)
gcc   -Ofast                      off refused  __FAST_MATH__
gcc   -funsafe-math-optimizations on  same     -fno-fast-math turns it off
gcc   -funsafe-math-optimizations off refused  __ASSOCIATIVE_MATH__, __RECIPROCAL_MATH__, __NO_SIGNED_ZEROS__
gcc   -fassociative-math          on  same     -fno-fast-math turns it off
gcc   -fassociative-math          off same     no macro (GCC ignores it for the file), but the optimize pragma would apply it: its no-fast-math turns it off
gcc   -freciprocal-math           on  same     -fno-fast-math turns it off
gcc   -freciprocal-math           off refused  __RECIPROCAL_MATH__
gcc   -ffinite-math-only          on  same     -fno-fast-math turns it off
gcc   -ffinite-math-only          off refused  __FINITE_MATH_ONLY__
gcc   -fno-signed-zeros           on  same     -fno-fast-math turns it off
gcc   -fno-signed-zeros           off refused  __NO_SIGNED_ZEROS__
gcc   -ffp-contract=fast          on  same     -ffp-contract=off follows it
gcc   -ffp-contract=fast          off same     the optimize pragma turns contraction off in the numeric sources
clang -ffast-math                 on  same     compile and link lines turn it off again
clang -ffast-math                 off refused  __FAST_MATH__
clang -Ofast                      on  refused  the link would take crtfastmath.o (-Ofast cannot be undone on the link line)
clang -Ofast                      off refused  __FAST_MATH__
clang -funsafe-math-optimizations on  same     -fno-fast-math turns it off
clang -funsafe-math-optimizations off same     no macro; the precise float_control pragma turns it off
clang -fassociative-math          on  same     -fno-fast-math turns it off
clang -fassociative-math          off same     no macro; the precise float_control pragma turns it off
clang -freciprocal-math           on  same     -fno-fast-math turns it off
clang -freciprocal-math           off same     no macro; the precise float_control pragma turns it off
clang -ffinite-math-only          on  same     -fno-fast-math turns it off
clang -ffinite-math-only          off refused  __FINITE_MATH_ONLY__
clang -fno-signed-zeros           on  same     -fno-fast-math turns it off
clang -fno-signed-zeros           off same     no macro; the precise float_control pragma turns it off
clang -ffp-contract=fast          on  same     -ffp-contract=off follows it
clang -ffp-contract=fast          off refused  Clang contracts across every pragma: the compile line shows it
"

jobs=$(nproc)
echo "== the reference: the default build's program and quorvet_batch"
build_reference >/dev/null

declare -A compilers=([gcc]=g++ [clang]=clang++)
failed=()
rm -rf build/flags
mkdir -p build/flags
while read -r compiler flag float outcome why; do
  [ -n "$compiler" ] || continue
  name="$compiler $flag, float flags $float"
  dir="build/flags/$compiler${flag//=/-}-$float"
  rm -rf "$dir"
  echo "== $name: expected $outcome ($why)"
  if ! cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="${compilers[$compiler]}" -DCMAKE_BUILD_TYPE= \
    "-DCMAKE_CXX_FLAGS=-O2 -march=native $flag" "-DQUORVET_FLOAT_FLAGS=${float^^}" -DQUORVET_TESTS=ON \
    >"$dir.log" 2>&1; then
    if [ "$outcome" = refused ] && grep -q "the build would change floating-point results" "$dir.log"; then
      echo "refused, as expected"
    else
      sed -n '/CMake Error/,$p' "$dir.log"
      failed+=("$name (refused)")
    fi
    continue
  fi
  if [ "$outcome" = refused ]; then
    failed+=("$name (configured, but should be refused)")
    continue
  fi
  if ! cmake --build "$dir" --target quorvet quorvet_batch -j "$jobs" >"$dir.log" 2>&1; then
    tail -20 "$dir.log"
    failed+=("$name (build)")
  elif ! python3 tests/sameBytes/compare.py build/default "$dir"; then
    failed+=("$name (same bytes)")
  fi
done <<<"$table"

if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "every build refused or the same bytes, as the table says"
