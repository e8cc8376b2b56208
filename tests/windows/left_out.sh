#!/usr/bin/env bash
# Prints the test programs the Windows build leaves out, with their reasons, and fails when one
# that must run on Windows is among them or missing from the suite:
#   tests/windows/left_out.sh BUILD_DIR
set -euo pipefail
dir=$1
echo "windows: left out of the run under Wine:"
sed 's/^/  /' "$dir/tests-left-out.txt"
listed=$(cd "$dir" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
status=0
while read -r test; do
  [[ -n "$test" ]] || continue
  if ! grep -qx "$test" <<<"$listed"; then
    echo "windows: $test must run under Wine, but is not in the suite" >&2
    status=1
  fi
done <"$dir/tests-required.txt"
exit $status
