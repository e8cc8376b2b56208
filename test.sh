#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh              the test suite
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" test

dir="$root/build"
extra=()
if [[ "${1:-}" == "--sanitize" ]]; then
  dir="$root/build-sanitize"
  extra=(-DZOVIZ_SANITIZE=ON -DZOVIZ_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"
fi
"$root/scripts/build.sh" "$dir" "${extra[@]}"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
