#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (plus AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, and runs each target for SECONDS (default 60),
# starting from its seed corpus in fuzz/corpus/<target>. Prints one line per target and exits
# non-zero when any target crashes or breaks a property; the failing input is then in
# build-fuzz/fuzz-artifacts/<target>/ (add it to fuzz/corpus/<target>/ once it is fixed).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [SECONDS]   (whole seconds per target, default 60)" >&2
  exit 2
fi

# clang and its libFuzzer runtime; apt runs only when one is missing.
"$root/scripts/install-deps.sh" fuzz

dir="$root/build-fuzz"
targets=$(sed -n 's/^set(ZOVIZ_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/FuzzTargets.cmake")
cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVIZ_FUZZ=ON -DZOVIZ_BUILD_WINDOW=OFF -DZOVIZ_BUILD_TESTS=OFF -DZOVIZ_BUILD_BENCH=OFF >/dev/null
build_targets=()
for name in $targets; do build_targets+=(--target "fuzz_$name"); done
cmake --build "$dir" --parallel "$(nproc)" "${build_targets[@]}" >"$dir/fuzz-build.log" 2>&1 || {
  tail -n 40 "$dir/fuzz-build.log" >&2
  echo "fuzz: the build failed (log: $dir/fuzz-build.log)" >&2
  exit 1
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
printf '%-16s %12s %10s %8s %9s  %s\n' target runs exec/s corpus "rss MB" result
for name in $targets; do
  work="$dir/fuzz-work/$name"          # new inputs found in this run; the seeds stay untouched
  artifacts="$dir/fuzz-artifacts/$name"
  mkdir -p "$work" "$artifacts"
  log="$dir/fuzz-$name.log"
  status=0
  "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1 ||
    status=$?
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  corpus=$(sed -n 's/.*\(DONE\|INITED\|NEW\|REDUCE\|pulse\).* corp: \([0-9]*\).*/\2/p' "$log" | tail -n 1)
  result=ok
  if ((status != 0)); then
    result="FAILED (exit $status): $(ls -t "$artifacts" 2>/dev/null | head -n 1 | sed "s|^|$artifacts/|") log $log"
    failed=1
  fi
  printf '%-16s %12s %10s %8s %9s  %s\n' "$name" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${corpus:-?}" "$(stat peak_rss_mb)" "$result"
done
exit "$failed"
