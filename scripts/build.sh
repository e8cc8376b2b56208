#!/usr/bin/env bash
# Configures and builds the project in a build folder.
#   scripts/build.sh [DIR] [cmake args...] [-- TARGET...]
# Without targets, everything the configuration enables is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
cmake_args=()
while (($#)) && [[ "$1" != "--" ]]; do
  cmake_args+=("$1")
  shift
done
targets=()
if (($#)); then
  shift
  for target in "$@"; do targets+=(--target "$target"); done
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
