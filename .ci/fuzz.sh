#!/usr/bin/env bash
# Fuzzing: builds the three libFuzzer targets of tests/fuzz (the reader, the
# renderer, the calculation with its report) with Clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, then runs each for a bounded time, starting
# from its seed corpus in tests/fuzz/corpus/<target>. Exits non-zero on any
# finding (crash, leak, sanitizer report, failed check); the input that shows
# it is left in build/fuzz/artifacts/<target>/.
#
#   QUORVET_FUZZ_SECONDS  time per target (default 60); the targets run side by side
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
install_packages fuzz

seconds=${QUORVET_FUZZ_SECONDS:-60}
build=build/fuzz
targets=(parameterFile render report)
# Reader inputs cross several buffer ends; renderer inputs are lists of
# checks; report inputs are the seven parameters (44 bytes).
declare -A maxLength=([parameterFile]=4096 [render]=1024 [report]=64)

echo "== fuzz build (Clang, libFuzzer, ASan, UBSan)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVET_FUZZ=ON -DQUORVET_TESTS=OFF -DQUORVET_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
for t in "${targets[@]}"; do
  # The corpus grown here stays in the build folder; the seeds are only read.
  rm -rf "$build/artifacts/$t"
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len="${maxLength[$t]}" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "== $t: FINDING (exit status $rc)"
    grep -v '^#[0-9]' "$build/$t.log" | tail -n 60
    for a in "$build/artifacts/$t"/*; do
      if [ -e "$a" ]; then echo "reproduce: $build/tests/fuzz/${t}_fuzz $a"; fi
    done
  else
    echo "== $t: ${runs:-?} executions in ${seconds} s, no finding"
  fi
done
exit "$status"
