#!/usr/bin/env bash
# Formats every C++ file in the repository with clang-format and .clang-format.
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   changes nothing; lists the files that differ and fails if any do
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=${1:-fix}
case "$mode" in
  fix | --check) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || {
  echo "format: clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
  exit 2
}

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [[ "$mode" == fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi

differ=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if ((${#differ[@]})); then
  echo "format: ${#differ[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "format: run scripts/format.sh to format them" >&2
  exit 1
fi
echo "format: all ${#files[@]} C++ files match .clang-format"
