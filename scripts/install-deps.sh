#!/usr/bin/env bash
# Installs the Debian packages the project needs, asking dpkg first: apt-get runs only when
# something is missing. Usage: scripts/install-deps.sh [run|test|screenshot|all]   (default: all)
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libudev-dev libssl-dev openssl
  libgtest-dev libbenchmark-dev libcli11-dev
  fonts-wqy-microhei
)
run_packages=(xvfb xauth)
test_packages=(xvfb xauth clang libclang-rt-14-dev)
screenshot_packages=(xvfb xauth x11-utils imagemagick fonts-wqy-microhei)

case "${1:-all}" in
  run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  screenshot) wanted=("${screenshot_packages[@]}") ;;
  all) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" "${screenshot_packages[@]}") ;;
  *) echo "usage: $0 [run|test|screenshot|all]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# A package may be listed twice (run and test); keep each once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
